// Reads arbitrary bytes as RTF; what was read must survive a write and a second read unchanged.
#include <cstdio>
#include <cstdlib>

#include "tw/styled/Diagnostics.h"
#include "tw/styled/StyledSpan.h"

namespace {
void Quiet(const std::string&) {}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::styled::SetDiagnosticSink(Quiet);
    static const tw::styled::FixedFontList fonts{{{1, "Arial"}, {3, "Courier New"}}};
    tw::styled::StyledSpan span, again;
    tw::styled::RtfToSpan(std::string(reinterpret_cast<const char*>(data), size), span, fonts);
    if (!tw::styled::RtfToSpan(tw::styled::SpanToRtf(span, fonts), again, fonts) || !(again == span)) {
        std::fprintf(stderr, "what was read does not survive writing\n");
        std::abort();
    }
    return 0;
}
