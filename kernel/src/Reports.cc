// The server's reports: sessions, the open-file table, the statistics.
#include "tw/kernel/Reports.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tw/foundation/DateTime.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Statistics.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"

namespace tw::kernel {

namespace {

// Indexed by a session's state, so the order must follow the state values; ListSessions checks the
// range of eight first.
constexpr const char* kStateWords[] = {"Idle",    "GateHold", "Connected", "Gateway",
                                       "ConnHold", "ConnCLUI", "LoggedIn",  "LogoutWarn"};
// Indexed by connKind. A kind of 5 gives "Modem (Comm Toolbox)".
constexpr const char* kKindWords[] = {"Direct", "Modem", "LAN", "PIPE", "CLUI", "Modem (Comm Toolbox)",
                                      "Communications Toolbox"};
constexpr std::int16_t kConnNetwork = 2;
constexpr std::int16_t kConnPipe = 15;

// Server time of the current start, the "since" date in WriteStatisticsFile.
std::uint32_t gStartTime = 0;
// The previous open-file check found faults.
bool gCheckFaulty = false;

// The references the sessions' open objects hold on ofr: one for each object open on it and
// one for each object whose parent it is.
int CountReferences(const OFR* ofr) {
    // Recounts from the sessions' own lists, independently of ofr->refs, so that CheckOpenFiles
    // can compare the two.
    int refs = 0;
    for (int i = 0; i < sessionCount; ++i) {
        const SessionRecord* s = SessionAt(i).record;
        if (!s) continue;
        // An object sits on either the open list or the send queue, so both are walked. One whose
        // ofr and parentOfr are both this file adds 2.
        for (void* head : {s->openList, s->sendQueue})
            for (const OCB* o = static_cast<const OCB*>(head); o; o = o->next) refs += (o->ofr == ofr) + (o->parentOfr == ofr);
    }
    return refs;
}

// Appends a formatted line ("%#s" takes a Pascal string).
void AppendLine(std::string& out, const char* format, ...) {
    // Bounds each call's formatted text, so callers pass one short line at a time; the string
    // itself may grow freely.
    char line[160];
    va_list ap;
    va_start(ap, format);
    FormatText(line, sizeof line, format, ap);
    va_end(ap);
    out += line;
}

// The walk ends at the first slot for which OpenFileAt gives null. With yield set, other tasks run
// between slots and may change the table, so each entry is fetched afresh and not used after the
// yield.
std::string OpenFilesReport(bool yield) {
    std::string out;
    for (std::size_t slot = 0; OFR* ofr = OpenFileAt(slot); ++slot) {
        AppendLine(out, "%3d %4ld %#20s %d refs\n", int(slot), long(ofr->fileNumber), ofr->spec.name, int(ofr->refs));
        if (yield) TaskYield();
    }
    // Read after the walk, so the totals can include opens and closes made by other tasks during
    // the yields.
    AppendLine(out, "Total Opens  = %ld\n", OpenFileTotalsNow().opens);
    AppendLine(out, "Total Closes = %ld\n", OpenFileTotalsNow().closes);
    return out;
}

}  // namespace

// The connection type decides first, then the client gateway flag, and connKind only after both.
// The session ProcessSerial creates with type 15 is thus "PIPE" whatever its kind; a kind outside
// 0 to 6 reads "Direct".
const char* ConnectionWord(const SessionRecord& s) {
    if (s.connType == kConnNetwork) return "LAN";
    if (s.connType == kConnPipe) return "PIPE";
    if (s.clientGateway) return "CLUI";
    return s.connKind >= 0 && s.connKind < 7 ? kKindWords[s.connKind] : "Direct";
}

void ListSessions() {
    // Counted in a pass of its own because the total is printed ahead of the rows.
    int network = 0;
    for (int i = 0; i < sessionCount; ++i)
        if (const SessionRecord* s = SessionAt(i).record; s && s->connType == kConnNetwork) ++network;
    ConsolePrintf("%d Sessions:\n", int(sessionCount));
    ConsolePrintf("%d Network sessions\n", network);
    const std::uint32_t now = platform::NowServerTime();
    for (int i = 0; i < sessionCount; ++i) {
        const SessionSlot& slot = SessionAt(i);
        const SessionRecord* s = slot.record;
        if (!s) continue;
        const char* state = s->state >= 0 && s->state < 8 ? kStateWords[s->state] : "?";
        // Stays an empty Pascal string until the session is logged in, which leaves the name
        // column blank.
        PString name = {0};
        if (s->state >= kSessLoggedIn) std::memcpy(name, s->userName, sizeof name);
        char text[32 + 1];
        // The length byte serves as the precision, since a Pascal string has no terminator. The
        // buffer cuts a 40-byte name to 32, the column's width.
        std::snprintf(text, sizeof text, "%.*s", int(name[0]), reinterpret_cast<const char*>(name + 1));
        ConsolePrintf("%-3d: %-32s %s %-10s", int(s->number), text, ConnectionWord(*s), state);
        // The bracketed figure is the seconds passed since slot.timeNow, which InitSessTimers
        // sets.
        if (s->state >= kSessLoggedIn)
            ConsolePrintf(" '%#s' [%lds]\n", s->userName, long(now - slot.timeNow));
        else
            ConsolePrintf("\n");
    }
}

// lastResult is a Pascal string and may be null, which prints as empty.
void SessionStatusLine(const SessionRecord& s, ConstStringPtr lastResult) {
    ConsolePrintf("Sess %d: ", int(s.number));
    static const unsigned char kNone[1] = {0};
    if (s.state == kSessIdle)
        ConsolePrintf("Idle\n");
    else
        ConsolePrintf("Active  State=%d LastResult=%#s\n", int(s.state), lastResult ? lastResult : kNone);
}

void ListOpenFiles() { ConsoleWrite(OpenFilesReport(true).c_str()); }

// Returns the number of faults found, printed or not. One slot can add two: a wrong self-reference
// and a wrong count.
int CheckOpenFiles() {
    int faults = 0;
    // The faults are printed only when the previous check was clean.
    const bool print = !gCheckFaulty;
    for (std::size_t slot = 0; OFR* ofr = OpenFileAt(slot); ++slot) {
        const int n = int(slot);
        if (ofr->slot != n) {
            ++faults;
            if (print) DBPrint("OFT[%d] has bad self-ref=%d", n, int(ofr->slot));
        }
        // A file still in the table must have at least one reference, so zero or less is a fault
        // without recounting. Only positive counts are compared with what the sessions hold.
        if (ofr->refs <= 0) {
            ++faults;
            if (print) DBPrint("OFT[%d] has refcount=%d", n, int(ofr->refs));
        } else if (int held = CountReferences(ofr); held != ofr->refs) {
            ++faults;
            if (print) DBPrint("OFT[%d] has refcount=%d should be %d", n, int(ofr->refs), held);
        }
    }
    // Reported once, on the first clean pass after a faulty one. Updating the flag must come after
    // this test, which needs the previous result.
    if (gCheckFaulty && faults == 0) DBPrint("CBs now OK");
    gCheckFaulty = faults != 0;
    return faults;
}

// r is the raw statistics record. Each group prints its plain counters, then its connect time,
// which is kept in seconds and shown as a duration.
std::string StatisticsReport(const std::uint8_t* r) {
    static const char* const kHeads[kStatGroups] = {"Telecom statistics:\n", "\nNetwork statistics:\n",
                                                    "\nCLUI statistics:\n"};
    static const char* const kNames[kStatCounters - 1] = {
        " Total Logins", " Total Opens", " Total Closes", " Total Creates", " Total Submits",
        " Total DirSearches", " Total Failed UIs", " Total Timeouts", " Bytes Uploaded", " Bytes Downloaded"};
    std::string out;
    for (int g = 0; g < kStatGroups; ++g) {
        out += kHeads[g];
        for (int c = 0; c < kStatCounters - 1; ++c)
            AppendLine(out, "%-18s= %lu\n", kNames[c], (unsigned long)RecordGet32(r, StatOffset(g, c)));
        char duration[80];
        FormatDuration(RecordGet32(r, StatOffset(g, kStatConnectSeconds)), duration, sizeof duration);
        AppendLine(out, "%-18s= %s\n", " Total Connect", duration);
    }
    out += "\nServer statistics:\n";
    // These three are 16-bit fields and the rest 32-bit, the same split StatAddServer writes by.
    AppendLine(out, "Recoveries        = %d\n", int(RecordGet16(r, kStatRecoveries)));
    AppendLine(out, "Rejected sessions = %d\n", int(RecordGet16(r, kStatRejected)));
    AppendLine(out, "Write protects    = %d\n", int(RecordGet16(r, kStatWriteProtects)));
    AppendLine(out, "Autoregisters     = %ld\n", long(RecordGet32(r, kStatAutoregisters)));
    AppendLine(out, "Users added       = %ld\n", long(RecordGet32(r, kStatUsersAdded)));
    AppendLine(out, "Users deleted     = %ld\n", long(RecordGet32(r, kStatUsersDeleted)));
    AppendLine(out, "Total Deliveries  = %ld\n", long(RecordGet32(r, kStatDeliveries)));
    return out;
}

void ShowStatistics() { ConsoleWrite(StatisticsReport(SystemStore().stats).c_str()); }

// Changes only the record in memory; WriteStatistics puts it on disk. An unknown group or counter
// is ignored, and a sum past 32 bits wraps.
void StatAdd(int group, int counter, std::uint32_t n) {
    if (group < 0 || group >= kStatGroups || counter < 0 || counter >= kStatCounters) return;
    std::uint8_t* r = SystemStore().stats;
    RecordPut32(r, StatOffset(group, counter), RecordGet32(r, StatOffset(group, counter)) + n);
}

// The enum value is itself the offset in the record. A new 16-bit counter must join the test
// below, or the 32-bit write would also overwrite the two bytes beside it. A 16-bit counter at
// 65535 wraps to 0.
void StatAddServer(StatServer counter, std::uint32_t n) {
    std::uint8_t* r = SystemStore().stats;
    if (counter == kStatRecoveries || counter == kStatRejected || counter == kStatWriteProtects || counter == kStatStarts)
        RecordPut16(r, counter, std::uint16_t(RecordGet16(r, counter) + n));
    else
        RecordPut32(r, counter, RecordGet32(r, counter) + n);
}

void NoteServerStart(std::uint32_t serverTime) { gStartTime = serverTime; }

// Builds "date time" as a Pascal string; out needs room for 256 bytes.
void FormatDateTimeP(std::uint32_t seconds, StringPtr out) {
    PString date, time;
    foundation::IUDateString(seconds, 0, date);
    foundation::IUTimeString(seconds, 1, time);
    std::size_t n = 0;
    auto add = [&](const unsigned char* p, std::size_t len) {
        // Clips to the space left, so n never passes 255 and still fits the length byte. A date of
        // 8 and a time of 11 give a length of 20.
        std::size_t k = std::min<std::size_t>(len, 255 - n);
        std::memcpy(out + 1 + n, p, k);
        n += k;
    };
    add(date + 1, date[0]);
    add(reinterpret_cast<const unsigned char*>(" "), 1);
    add(time + 1, time[0]);
    out[0] = std::uint8_t(n);
}

// Zero seconds stands for no date at all and gives "Never", length 5, without a terminator.
void FormatDateOrNever(StringPtr out, std::uint32_t seconds) {
    if (seconds != 0) return FormatDateTimeP(seconds, out);
    static constexpr char kNever[] = "Never";
    out[0] = std::uint8_t(sizeof kNever - 1);
    std::memcpy(out + 1, kNever, sizeof kNever - 1);
}

// Makes sure the file exists and leaves it closed. A new file is marked as text; an existing one
// keeps its contents and type. Returns 1002 when memory runs out.
Result OpenSystemTextFile(const char* path) {
    auto* file = new (std::nothrow) CFIDFile;
    if (!file) return 1002;
    Result r = file->SetPathC(path);
    if (r == 0 && !file->Exists()) {
        r = file->Create();
        foundation::CFileInfo info{};
        // The current information is read first so that SetInfo changes only the type and creator.
        if (r == 0) r = file->GetInfo(&info);
        if (r == 0) {
            info.fileType = FourCC("TEXT");
            info.creator = FourCC("ttxt");
            r = file->SetInfo(&info);
        }
    }
    delete file;
    return r;
}

// Creates the file if needed, builds the whole report in memory, then replaces the old contents.
// Returns the first error met.
Result WriteStatisticsFile(const char* path) {
    if (Result r = OpenSystemTextFile(path)) return r;
    PString now, since;
    FormatDateTimeP(platform::NowServerTime(), now);
    FormatDateTimeP(gStartTime, since);
    std::string text = "Tarnwick Server Statistics\n\n";
    AppendLine(text, "Statistics as of %#s,", now);
    AppendLine(text, " since %#s\n\n", since);
    text += StatisticsReport(SystemStore().stats);
    text += "\nOpen files:\n";
    // No yield here, so the table is listed without letting another task in between slots.
    text += OpenFilesReport(false);
    // Host text files keep CR LF line ends.
    std::string host;
    // Only a guess at the carriage returns to be added, one for every 16 characters; the string
    // still grows if there are more.
    host.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') host += '\r';
        host += c;
    }
    CFIDFile file;
    Result r = file.SetPathC(path);
    if (r == 0) r = file.Open(foundation::fsRead | foundation::fsWrite, foundation::kShareRead);
    if (r != 0) return r;
    // Emptied first, so a shorter report leaves no tail of the previous one.
    r = file.SetEOF(0);
    if (r == 0) file.Seek(0, 0);
    if (r == 0) r = file.Write(host.data(), std::int32_t(host.size()));
    // Closed even when the write failed; the earlier error takes precedence over the one from
    // closing.
    Result closed = file.Close(1);
    return r ? r : closed;
}

}  // namespace tw::kernel
