// Debug output: the console and the console log, and the developer's
// debugger output.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace tw::foundation {

// printf-style output to the console log when it is open and, while the
// debug level is not 0, to standard output (the console); a format ending
// in a line feed flushes what it wrote to. Returns the character count
// written to the last target, 0 when there was none.
int DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// DebugPrintf on an argument list; consoleOnly skips the log file.
int DebugVPrintf(const char* format, va_list args, bool consoleOnly);

// The debug level (DEBUG of the program's settings); output reaches the
// console only while it is not 0.
int DebugLevel();
void SetDebugLevel(int level);

// The open console log DebugPrintf copies into, or null. The log module
// owns the file.
std::FILE* DebugLogFile();
void SetDebugLogFile(std::FILE* file);

// Writes text to the debugger output (standard error).
void DebugOutput(const char* text);
// True when a debugger is tracing the process.
bool IsDebuggerAttached();
// Stops in the debugger when one is attached; does nothing otherwise.
void DebugBreak();
// Formats the text, writes it to the debugger output and the console log,
// and stops in the debugger only when one is attached, so that bad data
// from a peer never stops the program. Returns the character count.
int DebugBreakPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tw::foundation
