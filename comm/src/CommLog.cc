/*
 * Formats a printf-style line, cut at 511 characters to fit its buffer, and hands it to the
 * installed sink, or to the debug output when the sink is empty.
 */
#include "tw/comm/CommLog.h"

#include <cstdarg>
#include <cstdio>

#include "tw/foundation/Debug.h"

namespace tw::comm {
namespace {
CommLogSink& Sink() {
    static CommLogSink sink;
    return sink;
}
}  // namespace

void SetCommLogSink(CommLogSink sink) { Sink() = std::move(sink); }

void CommLog(const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (Sink())
        Sink()(line);
    else
        foundation::DebugPrintf("%s\n", line);
}

}  // namespace tw::comm
