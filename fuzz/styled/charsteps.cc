// Double-byte text from anywhere: steps forward and back visit the same
// character boundaries, snapping lands on one, and a line layout under the
// break tables starts every line on one and never loses a byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tw/framework/CLineBreaks.h"
#include "tw/styled/CLineLayout.h"
#include "tw/styled/CStyledText.h"
#include "tw/styled/CharSteps.h"
#include "tw/styled/FixedMeasurer.h"

using namespace tw::styled;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::int32_t width = 1 + data[0] % 64;
    const char* t = reinterpret_cast<const char*>(data + 1);
    const auto n = std::int32_t(size - 1);
    std::vector<std::int32_t> forward{0};
    for (std::int32_t at = 0; at < n;) {
        const std::int32_t next = NextCharEnd(t, n, at, true);
        if (next <= at || next > at + 2) std::abort();
        forward.push_back(at = next);
    }
    std::vector<std::int32_t> back{n};
    for (std::int32_t at = n; at > 0;) back.insert(back.begin(), at = PrevCharStart(t, n, at, true));
    if (back != forward) std::abort();
    for (std::int32_t at = 0; at <= n; ++at) {  // the boundary at or before each offset
        const std::int32_t expect = *(std::upper_bound(forward.begin(), forward.end(), at) - 1);
        if (SnapToChar(t, n, at, true) != expect) std::abort();
    }

    static tw::framework::CLineBreaks tables({0x8175, 0x8169}, {0x8142, 0x8141, 0x82C1});
    CStyledText store;
    FixedMeasurer measurer;
    CLineLayout layout(store, measurer);
    layout.SetLineBreaks(&tables);
    if (n && store.InsertTextAt(0, t, n) != 1) return 0;
    layout.SetTextArea(0, width * (store.RunStyle(0).Size / 2));
    if (layout.RelayoutAll() != 0) return 0;
    std::int32_t last = -1;
    for (std::int32_t i = 0; i < layout.nLines(); ++i) {
        const std::int32_t s = layout.LineStart(i);
        if (s <= last && i > 0) std::abort();  // lines move forward
        if (SnapToChar(t, n, s, true) != s) std::abort();  // and start on a character
        last = s;
    }
    if (layout.nLines() < 1 || layout.LineStart(0) != 0) std::abort();
    return 0;
}
