// What the fake server sends a chat: data replies and counted strings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeServer.h"

namespace tw::client::testing {

// A data reply of the object: head, then the bytes.
inline std::vector<std::uint8_t> Data(std::int16_t obj, int type, int index, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> b(8 + bytes.size(), 0);
    Put16(b.data(), 0, obj);
    Put16(b.data(), 2, type);
    Put16(b.data(), 4, index);
    std::copy(bytes.begin(), bytes.end(), b.begin() + 8);
    return b;
}

// A counted string: its length byte, then its characters.
inline std::vector<std::uint8_t> Counted(const std::string& s) {
    std::vector<std::uint8_t> b{std::uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

}  // namespace tw::client::testing
