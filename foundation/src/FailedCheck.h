// Reporting of failed internal checks of the container and stream classes.
#pragma once

namespace tw::foundation::detail {

// Reports "Assertion failed: <text>, file <source>, line <line>".
void ReportFailedCheck(const char* text, const char* source, int line);

// Returns ok; reports text with source and line when it is false.
inline bool Check(bool ok, const char* text, const char* source, int line) {
    if (!ok) ReportFailedCheck(text, source, line);
    return ok;
}

}  // namespace tw::foundation::detail

// Evaluates to cond; reports the given expression text and source name when false.
#define TWF_CHECK(cond, text, source) ::tw::foundation::detail::Check((cond), text, source, __LINE__)
