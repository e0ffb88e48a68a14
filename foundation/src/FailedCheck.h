// Reporting of failed internal checks.
#pragma once

#include "tw/foundation/Assert.h"

namespace tw::foundation::detail {

// Prints "Assertion failed: <text>, file <source>, line <line>" to the error output only.
void ReportFailedCheck(const char* text, const char* source, int line);

// Returns ok; prints text with source and line when it is false.
inline bool Check(bool ok, const char* text, const char* source, int line) {
    if (!ok) ReportFailedCheck(text, source, line);
    return ok;
}

// Returns ok; reports a failed assertion of text in source (AssertFailed) when it is false.
inline bool Assert(bool ok, const char* text, const char* source, int line) {
    if (!ok) AssertFailed(text, source, line);
    return ok;
}

}  // namespace tw::foundation::detail

// Evaluates to cond; prints the expression text and source name when false.
#define TWF_CHECK(cond, text, source) ::tw::foundation::detail::Check((cond), text, source, __LINE__)
// Evaluates to cond; a failed assertion (with its box) of the expression text and source name when false.
#define TWF_ASSERT(cond, text, source) ::tw::foundation::detail::Assert((cond), text, source, __LINE__)
