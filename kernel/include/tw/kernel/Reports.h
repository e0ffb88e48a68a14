// The server's reports on the console and in text files: the sessions list, the
// open-file table's listing and check, the statistics report (console and
// "Stats.txt"), and the text files of the system volume that hold them.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::kernel {

struct SessionRecord;

// The sessions list on the console: "%d Sessions:", "%d Network sessions", a line a session.
void ListSessions();
// "Sess %d: " and "Idle" or "Active  State=%d LastResult=%#s" for the session.
void SessionStatusLine(const SessionRecord& session, ConstStringPtr lastResult);
// The connection word of a session ("Direct", "Modem", "LAN", "PIPE", "CLUI", ...).
const char* ConnectionWord(const SessionRecord& session);

// The open-file table, a line an entry, then its opens and closes; yields between entries.
void ListOpenFiles();
// Checks every entry's slot and reference count against the sessions' open objects; prints
// the faults when the previous check was clean, "CBs now OK" when it was not and this one is.
// The number of faults found.
int CheckOpenFiles();

// The statistics report of a statistics record (268 bytes), as text.
std::string StatisticsReport(const std::uint8_t* record);
// The running server's statistics report on the console.
void ShowStatistics();
// Writes the statistics text file at path (a host path): a heading with the date and the
// server's start, the statistics report and the open-file table; 0 or the file's code.
Result WriteStatisticsFile(const char* path);
// Remembers the server time the server started at, for the statistics heading.
void NoteServerStart(std::uint32_t serverTime);

// Creates the text file at path when missing (type 'TEXT', creator 'ttxt'); 0, 1002 when no
// file object can be made, or the file layer's code.
Result OpenSystemTextFile(const char* path);
// The date and time of a server time as one Pascal string ("12/31/98 11:59:00 PM").
void FormatDateTimeP(std::uint32_t seconds, StringPtr out);
// A date that may be unset, as a text shows it: the date and the time as FormatDateTimeP
// writes them ("%#s %#s"), or "Never" for 0.
void FormatDateOrNever(StringPtr out, std::uint32_t seconds);

}  // namespace tw::kernel
