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

}  // namespace tw::mta
