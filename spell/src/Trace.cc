/*
 * Formats printf-style messages, puts the platform clock's local time in front and passes them to
 * one shared sink, or to stderr when none is set. Nothing is emitted before tracing is enabled.
 */
#include "tw/spell/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "tw/platform/Clock.h"
#include "tw/spell/Engine.h"

namespace tw::spell {
namespace {
bool gEnabled = false;
std::function<void(std::string_view)> gSink;
}  // namespace

void SetTraceSink(std::function<void(std::string_view)> sink) { gSink = std::move(sink); }

bool TraceEnabled() { return gEnabled; }

void EnableTrace() { gEnabled = true; }

void Trace(const char* format, ...) {
    if (!gEnabled) return;
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::time_t now = static_cast<std::time_t>(tw::platform::CurrentClock().UnixSeconds());
    std::tm local{};
    localtime_r(&now, &local);
    char line[600];
    // The time and its space take nine characters, which TraceLines cuts off again with substr(9).
    std::snprintf(line, sizeof line, "%02d:%02d:%02d %s", local.tm_hour, local.tm_min, local.tm_sec, text);
    if (gSink) {
        gSink(line);
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
}

}  // namespace tw::spell
