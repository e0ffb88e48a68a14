/*
 * Writes the session log, one line per event with date, time, user, event name and text. Reload
 * takes new settings and opens the file they name; while no file is open, Write does nothing, so
 * callers need not check for one. The layouts are written with commas, which are swapped for the
 * configured separator just before formatting.
 */
#include "tw/sessions/SessionLog.h"

#include <cstdarg>
#include <cstring>

#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/Clock.h"
#include "tw/platform/HostPath.h"
#include "tw/sessions/ServerTime.h"

namespace tw::sessions {

using kernel::SessionRecord;

namespace {

void ReplaceCommas(std::string& s, char separator) {
    for (char& c : s)
        if (c == ',') c = separator;
}

std::string VFormat(const char* format, va_list args) {
    char buf[1024];
    kernel::FormatText(buf, sizeof buf, format, args);
    return buf;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = VFormat(format, args);
    va_end(args);
    return s;
}

}  // namespace

// The words are not in rising order: 14400 is index 7, after 38400, so the table must keep its
// order. An index outside it gives an empty word.
const char* BaudWord(int baudIndex) {
    static const char* const kWords[] = {"300", "1200", "2400", "4800", "9600", "19200", "38400", "14400", "57600"};
    return baudIndex >= 0 && baudIndex < 9 ? kWords[baudIndex] : "";
}

SessionLog& SessionLog::Server() {
    static SessionLog log;
    return log;
}

// The separator is settled before the file opens, so the first line already uses it; with
// separatorOn off it is a space.
void SessionLog::Reload(const SessionLogSettings& settings) {
    Close();
    settings_ = settings;
    if (!settings_.separatorOn) settings_.separator = ' ';
    // The lines the store, mail transfer and the directory hand over are formatted with it.
    kernel::SetSessionLogSeparator(settings_.separator);
    Open();
}

// An empty file name or mode 0 leaves the log closed, and so does a failure on the way, with path_
// empty. The daily name is worked out here only: Write keeps to the open file past midnight until
// Open runs again.
void SessionLog::Open() {
    Close();
    if (settings_.fileName.empty() || settings_.mode == 0) return;
    std::string leaf = settings_.fileName;
    if (settings_.mode == 1) {
        // A new file each day: the daily name of the server's clock.
        unsigned char name[64];
        kernel::MakeDailyLogName(name, true);
        // The name is a Pascal string, with its length in the first byte.
        leaf.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    std::string folder = settings_.folder;
    if (folder.empty()) {
        // The post office's "LogFiles", whose stored path is a portable one.
        const kernel::ServerStore& store = kernel::SystemStore();
        char path[1024];
        if (!store.folders[kernel::kFolderLogFiles] ||
            kernel::FidGetPath(kernel::SystemVolume(), store.folders[kernel::kFolderLogFiles], nullptr, path,
                               sizeof path) != 0)
            return;
        std::string portable = std::string(path) + "\\" + leaf;
        if (platform::ResolveHostPath(portable.c_str(), path_) != 0) {
            path_.clear();
            return;
        }
    } else {
        if (folder.back() != '/') folder += '/';
        path_ = folder + leaf;
    }
    // Append mode keeps the lines of earlier runs.
    file_ = std::fopen(path_.c_str(), "a");
    if (!file_) path_.clear();
}

void SessionLog::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    path_.clear();
}

// The upper bound keeps the event number inside the events table, and event 0 is never wanted.
bool SessionLog::Wants(int event) const {
    return file_ && event > 0 && event < int(sizeof settings_.events) && settings_.events[event];
}

void SessionLog::Write(int event, const char* format, ...) {
    if (!file_) return;
    CalendarFields f;
    MacSecondsToDate(platform::NowServerTime(), &f);
    std::string date = Format("%02d/%02d/%04d", f.month, f.day, f.year);
    std::string time = Format("%02d:%02d:%02d", f.hour, f.minute, f.second);
    std::string user = "Server";
    // The comparison relies on the logged-in state and those after it having the higher values;
    // other sessions log as "Server".
    if (const SessionRecord* s = kernel::currentSession; s && s->state >= kernel::kSessLoggedIn)
        user.assign(reinterpret_cast<const char*>(s->userName + 1), s->userName[0]);
    std::string fmt = format ? format : "";
    // Only the format's commas change, before the arguments go in, so a comma inside a user's text
    // stays a comma.
    ReplaceCommas(fmt, settings_.separator);
    va_list args;
    va_start(args, format);
    std::string text = VFormat(fmt.c_str(), args);
    va_end(args);
    char name[64] = "";
    // Names come from two message lists split at 1000: event 1002 is entry 2 of list 1150.
    if (event <= 1000)
        kernel::LookupMessage(1140, event, name, sizeof name);
    else
        kernel::LookupMessage(1150, event - 1000, name, sizeof name);
    std::string line = "%s,%s,%s,%s,%s\n";
    ReplaceCommas(line, settings_.separator);
    // The texts go in as arguments, so a percent sign in them is printed as it stands.
    std::fprintf(file_, line.c_str(), date.c_str(), time.c_str(), user.c_str(), name, text.c_str());
    if (settings_.flushEachLine) std::fflush(file_);
}

// Writes event 1001 with eight fields. Numbers outside the known ones give "?" for the platform
// and an empty field for line or protocol, so the columns keep their places.
void SessionLog::DescribeSession(const SessionRecord& s, const char* peerAddress) {
    static const char* const kPlatforms[] = {"?", "Mac", "VT100", "Windows", "DOS", "UNIX", "Gateway", "MAPI"};
    const char* iface = s.cluiFlag ? "CLUI" : s.clientGateway ? "Gateway" : "GUI";
    const char* platform = s.platform >= 1 && s.platform <= 7 ? kPlatforms[s.platform] : "?";
    const char* line = s.lineKind == 0   ? "Serial"
                       : s.lineKind == 2 ? "LAN"
                       : s.lineKind == 3 ? "CTB"
                       : s.lineKind == 4 ? "CTBSerial"
                                         : "";
    const char* proto = "";
    // The protocol is named only for network lines; on the others the field stays empty.
    if (s.lineKind == kernel::kLineNetwork) {
        proto = s.protocol == 1 ? "AppleTalk" : s.protocol == 5 ? "IPX" : s.protocol == 8 ? "TCP/IP" : s.protocol == 15 ? "Local" : "";
    }
    // Session numbers count from 1 (the session table's index + 1).
    Write(1001, "%s,%s,%s,%d,%s,%d,%s,%s", iface, platform, line, int(s.number), BaudWord(s.baudIndex),
          int(s.clientVersion), proto, peerAddress ? peerAddress : "");
}

}  // namespace tw::sessions
