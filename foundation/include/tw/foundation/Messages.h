// Message strings, result-code texts, message boxes and deferred alerts, and
// the chain of open resource files.
//
// Strings are addressed like string lists: list L, index I (from 1) is string
// id L * 16 + I - 1 of the program's own resources. Result code N has the text
// of list (N / 100) * 10, index N % 100 (code 4105 is string 6564).
//
// The chain has four slots, searched A, B, D, C for lookups: A the current
// document's file, B a second document file, C the program's own resources,
// D the preferences file. Enumeration, release and purging never ask B.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CResFile.h"

namespace tw::foundation {

struct ResModule;

// ---- strings ----

// The module strings come from (the program's own until one is set; null: the program's).
void SetStringModule(ResModule* module);
// String list, index -> string id.
constexpr std::uint32_t StringId(int list, int index) { return std::uint32_t(list * 16 + index - 1); }
// String id of result code N.
constexpr std::uint32_t MessageStringId(std::int32_t code) {
    return StringId(code / 100 * 10, code % 100);
}

// The string as a Pascal string (cut to 255); "STR#list:index" when there is none.
void GetIndString(StringPtr dest, int list, int index);
// The string as a C string of at most size - 1 characters; 1 found, 0 not (dest emptied).
int GetIndCString(char* dest, int list, int index, std::size_t size);
// As GetIndCString, then converted to a Pascal string in dest (size bytes with the length byte).
int GetIndStringPascal(StringPtr dest, int list, int index, std::size_t size);
// The text of result code code into dest ("STR#list:index" when missing).
void GetMessageIndString(Result code, StringPtr dest);
// Loads the string (at most 512 characters) as a printf format ("%#s" takes a Pascal string)
// and fills it with the arguments into dest, cut to 255; 1 found, 0 missing or a format with a
// conversion that stores into an argument (%n) or is unknown (dest empty).
int FormatIndString(StringPtr dest, int list, int index, ...);
int VFormatIndString(StringPtr dest, int list, int index, va_list args);
// As FormatIndString into a C string of size bytes.
int FormatIndCString(char* dest, std::size_t size, int list, int index, ...);
int VFormatIndCString(char* dest, std::size_t size, int list, int index, va_list args);

// ---- message lines, boxes and alerts ----

// Separator kinds of FormatMessageLine.
enum : int { kLineBreaks = 0, kBlanks = 1 };
// Builds "code1 text, code2 text, text, [code1:code2]" with the separator (kind 1 a blank, kind
// 0 two line feeds) into dest of size bytes; codes of 0 are left out, and so is the tag when
// both are 0. Returns dest.
char* FormatMessageLine(int separatorKind, Result code1, Result code2, const char* text, char* dest,
                        std::size_t size);
// ShowMessageAlertKind with code 1 = 0 and the Pascal text (may be null).
int ShowMessageAlert(Result code, ConstStringPtr text);
// Logs "Msg: <line>" and shows the line in an OK box with an empty title; a box beyond the
// third nested one is only logged (answer 0). Returns the box's answer.
int ShowMessageAlertKind(Result code1, Result code2, const char* text);
// Answers of ShowMessageBox.
enum : int { kAnswerOk = 0, kAnswerCancel = 1, kAnswerYes = 2, kAnswerNo = 3 };
// A box with button set 0 OK, 1 OK Cancel, 2 Yes No, 3 Yes No Cancel and the title (null: the
// program's title, string list 161 index 1); the answer above, 0 and nothing shown for other sets.
int ShowMessageBox(const char* text, const char* title, int buttonSet);

// Remembers one alert for the program's idle work to show (the parameter copied; null as empty).
void QueueAlert(Result code, ConstStringPtr parameter);
void QueueAlertKind(int kind, Result code, ConstStringPtr parameter);
// Takes the pending alert: true with its kind, code and parameter (256-byte buffer), clearing it.
bool TakePendingAlert(int* kind, Result* code, StringPtr parameter);

// Receives formatted report lines in place of the debug output (null: back to the debug output).
using MessageHook = void (*)(const char* line);
void SetMessageHook(MessageHook hook);
// Formats the text (bounded, "%#s" a Pascal string), builds the message line with blanks and hands it to the hook, or
// prints it through the debug output.
void ReportMessage(Result code1, Result code2, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---- the chain of resource files ----

void SetCurResFile(CResFile* file);    // slot A
void SetAuxResFile(CResFile* file);    // slot B
void SetAppResFile(CResFile* file);    // slot C
void SetPrefsResFile(CResFile* file);  // slot D
CResFile* GetCurResFile();
CResFile* GetAuxResFile();
CResFile* GetAppResFile();
CResFile* GetPrefsResFile();

// The handle from the first file (A, B, D, C) that has the resource; 0 when none.
LBHandle GetResource(std::uint32_t type, std::int32_t id);
LBHandle GetNamedResource(std::uint32_t type, ConstStringPtr name);
// Asks A, D and C in turn to enumerate type (0: every type); returns how many resources were offered.
int EnumResources(std::uint32_t type, ResourceCallback callback, void* context);
// Offers the handle to A, D and C until one releases it; 0 or 4705.
Result ReleaseResource(LBHandle h);
// Asks A, D and C to purge their unlocked resources.
void PurgeResources();
// 1 when A, D or C holds the handle as one of its resources, else 0.
int ResChainOwnsHandle(LBHandle h);

// Puts the program's own resources to work: a CWinResFile over the embedded container in slot C,
// strings from it for the start-up shell, the 'CHST' 128 character tables through the chain, and
// the chain as the resource source of handle streams. False when no container is embedded.
bool InstallAppResources();

}  // namespace tw::foundation
