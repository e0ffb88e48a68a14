// Trace and error lines of the communications stack.
#pragma once

#include <functional>

namespace tw::comm {

// Receives each finished line (without a trailing line break unless the
// format had one).
using CommLogSink = std::function<void(const char* line)>;

// Routes the stack's lines to sink; an empty sink restores the default
// (the debug output: console and console log).
void SetCommLogSink(CommLogSink sink);

// Formats one line printf-style and hands it to the sink.
void CommLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tw::comm
