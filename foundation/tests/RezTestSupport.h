// Helpers of the resource-file tests: handles and Pascal strings from text,
// and the independent reader (python3-fonttools) run on a file's bytes.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tw/testsupport/TempFolder.h"
#include "tw/foundation/Handles.h"
#include "tw/testsupport/RunCommand.h"

namespace tw::testing {

using Pascal = std::array<unsigned char, 256>;

inline Pascal P(const std::string& s) {
    Pascal p{};
    p[0] = static_cast<unsigned char>(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

inline std::string FromP(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p) + 1, p[0]); }

inline tw::LBHandle H(const std::string& bytes) {
    tw::LBHandle h = 0;
    tw::foundation::PtrToHand(bytes.data(), &h, static_cast<std::uint32_t>(bytes.size()));
    return h;
}

inline std::string Bytes(tw::LBHandle h) {
    std::string out(tw::foundation::GetHandleSize(h), '\0');
    std::uint32_t n = static_cast<std::uint32_t>(out.size());
    if (tw::foundation::GetHandleData(h, out.data(), &n) != 0) out.clear();
    return out;
}

inline std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Output of a command (standard output only).
inline std::string Run(const std::string& command) {
    int status = 0;
    return tw::testing::RunCommand(command, &status);
}

// The listing of rezread.py for a resource file held in bytes.
inline std::string ReadOutside(const std::string& bytes) {
    TempFolder tmp;
    tmp.Put("file.rsrc", bytes);
    return Run("/usr/bin/python3 " TW_SOURCE_DIR "/foundation/tests/rezread.py '" + (tmp / "file.rsrc") + "'");
}

inline std::string ReadOutside(const std::vector<std::uint8_t>& bytes) {
    return ReadOutside(std::string(bytes.begin(), bytes.end()));
}

}  // namespace tw::testing
