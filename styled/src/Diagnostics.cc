/*
 * Formats printf-style messages and hands them to the installed sink, or to DebugPrintf when there
 * is none; ReportBroken sends failed checks the same way.
 */
#include "tw/styled/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "tw/foundation/Debug.h"

namespace tw::styled {

namespace {
DiagnosticSink gSink = nullptr;
}

void SetDiagnosticSink(DiagnosticSink sink) { gSink = sink; }

void ConsolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its va_list, so the writing pass needs its own.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> buf(n > 0 ? n + 1 : 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    if (gSink)
        gSink(std::string(buf.data(), n > 0 ? n : 0));
    else
        tw::foundation::DebugPrintf("%s", buf.data());
}

// Returns false so that a failed check can decide a condition directly.
bool ReportBroken(const char* expression, const char* source, int line) {
    ConsolePrintf("Assertion failed: %s, file %s, line %d\n", expression, source, line);
    return false;
}

}  // namespace tw::styled
