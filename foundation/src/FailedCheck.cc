/*
 * Writes a failed check to standard error and returns, so the caller carries on.
 */
#include "FailedCheck.h"

#include <cstdio>

namespace tw::foundation::detail {

void ReportFailedCheck(const char* text, const char* source, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", text, source, line);
}

}  // namespace tw::foundation::detail
