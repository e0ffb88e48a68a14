// Field data as the server writes it, for tests of form documents: entries of a run (field id and
// length, big-endian, then the typed datum), and the alert the client queued last.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/foundation/Messages.h"

namespace tw::client::testing {

// One entry of a field-data run.
inline std::vector<std::uint8_t> Entry(int id, const std::vector<std::uint8_t>& datum) {
    std::vector<std::uint8_t> e{std::uint8_t(id >> 8), std::uint8_t(id), std::uint8_t(datum.size() >> 8),
                                std::uint8_t(datum.size())};
    e.insert(e.end(), datum.begin(), datum.end());
    return e;
}
// A text datum (type 0, a length byte, the text).
inline std::vector<std::uint8_t> TextDatum(const std::string& s) {
    std::vector<std::uint8_t> d(3 + s.size(), 0);
    d[2] = std::uint8_t(s.size());
    std::copy(s.begin(), s.end(), d.begin() + 3);
    return d;
}
// The entries one after another.
inline std::vector<std::uint8_t> Run(const std::vector<std::vector<std::uint8_t>>& entries) {
    std::vector<std::uint8_t> run;
    for (const auto& e : entries) run.insert(run.end(), e.begin(), e.end());
    return run;
}
// The code of the alert queued first (taken), 0 when none waits.
inline Result TakeAlert() {
    int kind;
    Result code = 0;
    PString text;
    return foundation::TakePendingAlert(&kind, &code, text) ? code : 0;
}

}  // namespace tw::client::testing
