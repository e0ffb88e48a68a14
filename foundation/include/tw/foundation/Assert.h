// Assertions: a failed check prints
// "Assertion failed: <expression>, file <source>, line <n>" and asks the
// user whether to end the program, go on, or stop in the debugger.
#pragma once

namespace tw::foundation {

// Reports a failed assertion (see above). Returns when the user chooses to
// go on (or the debugger continues); ends the process on "Yes".
void AssertFailed(const char* expression, const char* source, int line);

// The report depth: above 0 while an assertion or crash box is showing.
int ReportDepth();
void RaiseReportDepth();
void LowerReportDepth();

// The file name of a path, for the source name of an assertion.
const char* SourceName(const char* path);

}  // namespace tw::foundation

// Checks expr; on failure reports it with this file's name.
#define TW_ASSERT(expr) \
    ((expr) ? (void)0 : ::tw::foundation::AssertFailed(#expr, ::tw::foundation::SourceName(__FILE__), __LINE__))
// Checks expr; on failure reports it with the given source name.
#define TW_ASSERT_IN(expr, source) ((expr) ? (void)0 : ::tw::foundation::AssertFailed(#expr, source, __LINE__))
