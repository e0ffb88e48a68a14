// The server's error log and debug print. Every log line goes to the console,
// to an attached remote monitor and, when one is open, to the log file (a server
// without a console window still keeps its log).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

struct ObjSpec;

// Where console text goes: the console window when the program has one.
// Null sink: standard output.
using ConsoleSink = void (*)(const char* text, void* context);
void SetConsoleSink(ConsoleSink sink, void* context);
// Writes text to the console as it stands.
void ConsoleWrite(const char* text);
// printf to the console ("%#s" takes a Pascal string).
void ConsolePrintf(const char* format, ...);

// Formats as printf with "%#s" for a Pascal string into out (always terminated);
// the length the whole text needs.
int FormatText(char* out, std::size_t size, const char* format, va_list args);
int FormatTextf(char* out, std::size_t size, const char* format, ...);

// The session log's field separator: what its settings give (a blank with the separator
// switched off), a comma until they are read.
char SessionLogSeparator();
void SetSessionLogSeparator(char separator);
// Formats a session-log text as FormatTextf does, the format's commas turned into the
// separator; commas inside the arguments stay as they are.
int FormatSessionLogText(char* out, std::size_t size, const char* format, ...);

// The message text of list, index (1-based string lists); writes a C string into out.
using MessageLookup = void (*)(int list, int index, char* out, std::size_t size);
void SetMessageLookup(MessageLookup lookup);
// String index of list as a C string in out; "" when there is none.
void LookupMessage(int list, int index, char* out, std::size_t size);
// The message of an error number by its range, cut to 100 characters; "" when none.
void ErrorMessageText(Result errorNumber, char* out, std::size_t size);
// The error number whose message that list and index hold (the inverse of the ranges above);
// 0 when they belong to no error range (negative numbers included).
Result ErrorNumberOfMessage(int list, int index);

// Logging switch: off is 0 turns logging on, anything else off. Starts off.
void SetErrorLogging(int off);
bool ErrorLoggingOn();
// Debug level of the trace lines (initially 2).
std::int32_t DebugLevel();
void SetDebugLevel(std::int32_t level);

// One log line: date, time, text, the error's message, the session and user.
void ErrorLog(const char* text, Result errorNumber);
// ErrorLog(text, 0).
void LogLine(const char* text);
// Formats and logs; always 0.
int DBPrint(const char* format, ...);
// Formats with one argument and logs with errorNumber.
void ErrorLogf(const char* format, long argument, Result errorNumber);
void ErrorLogf(const char* format, const char* argument, Result errorNumber);
// ErrorLog and the path of the FID named by spec ("Bad FID: (v,f)" for a bad name).
void ReportBadFID(const ObjSpec& spec, const char* text, Result errorNumber);
void ReportBadFIDf(const ObjSpec& spec, Result errorNumber, const char* format, ...);
// ReportBadFIDf on the specifier of kind 2 made from the object reference.
void ReportBadFIDSpec(const ObjSpec& objectRef, Result errorNumber, const char* format, ...);
// The console command interpreter's debug print: formats (at most 603 characters) and writes
// the text to the interpreter's terminal (nothing without one).
void DebugLogPrintf(const char* format, ...);
// A log line for the current session with its line speed; nothing without a link.
void SessLog(const char* format, ...);

// How ReportBadFID names the file of a FID (the FID system's path); null: none known.
using FIDPathFn = bool (*)(const ObjSpec& spec, char* out, std::size_t size);
void SetFIDPathLookup(FIDPathFn fn);

// Today's daily file name: "05Mar98.TXT" with the year, "05Mar.TXT" without.
void MakeDailyLogName(unsigned char* out, bool withYear);

// The optional log file (a native path); 0, or 4111 when it cannot be opened.
Result OpenLogFile(const char* path);
void CloseLogFile();
// Closes an open log file, or opens the last one again; 0 or the open's code.
Result ToggleLogFile();

// Appends "MM/DD/YYYY hh:mm:ss.cc text" to fileName, creating it owner-only;
// 0, or -1 when it cannot be opened or written.
int AppendErrorLog(const char* fileName, const char* text);

// The administrator's name (upper case, compared whole), set at start-up.
void SetAdministratorName(const unsigned char* name);
// The administrator's directory CID (0: not known). Once known, the administrator is the
// session whose user has that CID, whatever its display name has become.
void SetAdministratorCid(std::uint32_t cid);
// The administrator as the server holds it: its CID (0 while not known) and its name (a
// Pascal string, empty while not set). Never fail.
std::uint32_t AdministratorCid();
const unsigned char* AdministratorName();
// 1 the administrator, 3 a user with the top privilege bit, 5 no session, else 0 with
// *resultOut = 1029.
int CheckAdminRights(Result* resultOut);
// 1 when name is the administrator's, 3 when privileges (may be null) has the top bit.
int IsAdminName(const unsigned char* name, const std::uint8_t* privileges);
// Not 0 when the Pascal name is the reserved folder name (string 2720), compared without case.
int IsReservedName(const unsigned char* name);
// 0 when CheckAdminRights gives 0; 1 when name is the administrator's or the rights
// check gave 1; else *resultOut = 1029 and 0.
int CheckAdminOrName(Result* resultOut, const unsigned char* name);

}  // namespace tw::kernel
