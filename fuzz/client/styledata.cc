// The style data reader over any bytes: it never reads past them, and what it
// decodes holds together (rising run starts, style numbers that exist).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tw/client/StyleData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> exact(data, data + size);
    tw::client::DecodedStyles d;
    if (tw::client::ReadStyleData(exact.data(), exact.size(), d) != tw::client::StyleDataError::kNone) {
        if (!d.runs.empty() || !d.styles.empty()) std::abort();
        return 0;
    }
    if (d.runs.empty() || d.runs.back().start != tw::client::kRunTableEnd) std::abort();
    for (std::size_t i = 0; i + 1 < d.runs.size(); ++i) {
        if (std::size_t(d.runs[i].style) >= d.styles.size()) std::abort();
        if (i > 0 && d.runs[i].start < d.runs[i - 1].start) std::abort();
    }
    for (const auto& s : d.styles)
        if (s.size < 0 || s.size > 255 || (s.face & 0x80)) std::abort();
    return 0;
}
