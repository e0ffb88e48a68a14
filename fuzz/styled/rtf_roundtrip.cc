// Builds random styled runs from the input, writes them as RTF and reads them back.
#include <cstdio>
#include <cstdlib>

#include "tw/styled/Diagnostics.h"
#include "tw/styled/StyledSpan.h"

namespace {
void Quiet(const std::string&) {}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::styled::SetDiagnosticSink(Quiet);
    static const tw::styled::FixedFontList fonts{{{1, "Arial"}, {3, "Courier New"}, {4, "Odd;{Name}\\\xe9"}}};
    tw::styled::StyledSpan span;
    std::size_t i = 0;
    while (i + 8 <= size) {
        const std::uint8_t* p = data + i;
        std::size_t n = 1 + p[0] % 16;
        i += 8;
        n = std::min(n, size - i);
        if (n == 0) break;
        static const std::int16_t fontNumbers[] = {1, 3, 4, 9};
        auto style = tw::styled::MakeStyle(fontNumbers[p[1] % 4], std::uint16_t(p[2] & 0x2F),
                                           std::int16_t(2 + (p[3] | p[4] << 8) % 999), p[5], p[6], p[7]);
        if (style.Font == 9) style.Font = 1;  // a font outside the list is written as the default one
        span.Append(reinterpret_cast<const char*>(data + i), std::int32_t(n), style);
        i += n;
    }
    tw::styled::StyledSpan back;
    if (!tw::styled::RtfToSpan(tw::styled::SpanToRtf(span, fonts), back, fonts) || !(back == span)) {
        std::fprintf(stderr, "RTF round trip lost something\n");
        std::abort();
    }
    return 0;
}
