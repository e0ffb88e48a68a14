// Field-data reassembly over any bytes cut at any points: every entry handed on
// lies within what was given, and each datum decodes within its own bytes.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tw/client/FieldData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // the first byte says where the pieces are cut: every (first byte + 1) bytes
    std::size_t step = std::size_t(data[0]) + 1;
    std::vector<std::uint8_t> rest(data + 1, data + size);
    std::size_t handed = 0;
    tw::client::FieldDataStream s([&](std::int32_t, const std::uint8_t* d, std::size_t n) {
        handed += n + 4;
        if (handed > rest.size() || n < 2) std::abort();
        std::vector<std::uint8_t> exact(d, d + n);
        tw::client::FieldDatum datum;
        if (tw::client::DecodeFieldDatum(exact.data(), exact.size(), datum) &&
            (datum.bytes.size() > exact.size() || (datum.isText && datum.bytes.size() > tw::client::kMaxFieldText)))
            std::abort();
    });
    for (std::size_t at = 0; at < rest.size(); at += step) {
        std::vector<std::uint8_t> piece(rest.begin() + std::ptrdiff_t(at),
                                        rest.begin() + std::ptrdiff_t(std::min(rest.size(), at + step)));
        s.Append(piece.data(), piece.size());
    }
    std::size_t left = s.Finish();
    if (left > rest.size()) std::abort();
    return 0;
}
