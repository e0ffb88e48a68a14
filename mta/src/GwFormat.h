// printf-style formatting into a std::string for the gateway's log and console lines.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tw::mta {

// The formatted text, cut at 511 characters.
inline std::string GwFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string GwFormat(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// The gateway's files of one entry a line: calls fn with each whole line of text, in order,
// without its newline. A torn last line (no newline after it) is no entry.
template <class Fn>
void ForEachWholeLine(const std::string& text, Fn fn) {
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        fn(text.substr(at, end - at));
}

}  // namespace tw::mta
