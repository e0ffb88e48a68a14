// The engine's trace log: once switched on (EnableTrace), every message is
// written as local time "hh:mm:ss " and the text, one line each.
#pragma once

#include <functional>
#include <string_view>

namespace tw::spell {

// Where trace lines go (default: standard error); the line has no line end. An empty sink restores the default.
void SetTraceSink(std::function<void(std::string_view line)> sink);

// True once the trace log is switched on.
bool TraceEnabled();

// Writes one message (printf format) when tracing is on.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tw::spell
