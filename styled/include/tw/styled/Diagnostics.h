// Where the styled text code writes its console lines and broken-invariant
// reports. By default they go to the debug output; tests capture them.
#pragma once

#include <string>

namespace tw::styled {

using DiagnosticSink = void (*)(const std::string& text);

// Routes console output of this library to `sink` (null: back to the debug output).
void SetDiagnosticSink(DiagnosticSink sink);
// printf-style console output; returns nothing.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Reports "Assertion failed: <expr>, file <source>, line <n>" on the console and returns false.
bool ReportBroken(const char* expression, const char* source, int line);

}  // namespace tw::styled

// Evaluates to true when expr holds; otherwise reports `text` with the editor's source name and evaluates to false.
#define TW_STYLED_CHECK(expr, text) ((expr) ? true : ::tw::styled::ReportBroken(text, "CSTYLEED", __LINE__))
