/*
 * Formats printf-style text, sends log lines to their outputs and decides administrator rights for
 * the current session. FormatText does the formatting for the variadic functions here. DBPrint,
 * ErrorLogf, SessLog and the bad-FID reports end in ErrorLog, which adds date, error text and
 * session, then passes the line to the remote echo, the console and the log file if one is open.
 * Settings live in file-level variables: logging must be switched on, and the message lookup and
 * administrator identity installed, before the functions that use them give full results.
 */
#include "tw/kernel/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "KernelClock.h"
#include "tw/foundation/PStr.h"
#include "tw/kernel/CommandInterpreter.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/SessionRecord.h"

namespace tw::kernel {
namespace {

ConsoleSink gSink = nullptr;
void* gSinkContext = nullptr;
MessageLookup gLookup = nullptr;
FIDPathFn gFIDPath = nullptr;
// Starts at 0, so ErrorLog and the functions built on it write nothing until SetErrorLogging(0) is
// called; its argument means off.
std::int32_t gLogging = 0;
std::int32_t gDebugLevel = 2;
int gLogFd = -1;
// Outlives CloseLogFile so that ToggleLogFile can reopen the same file.
std::string gLogPath;
unsigned char gAdminName[256] = {0};

// Text formatted into a buffer of this size is cut at 1023 characters.
constexpr int kLogBuffer = 1024;

void Append(std::string& out, const char* format, ...) {
    char buf[kLogBuffer];
    va_list args;
    va_start(args, format);
    FormatText(buf, sizeof buf, format, args);
    va_end(args);
    out += buf;
}

// out must hold 256 bytes: up to 255 characters and the terminator. A null p gives an empty
// string.
void PToC(const unsigned char* p, char* out) {
    std::size_t n = p ? p[0] : 0;
    if (n) std::memcpy(out, p + 1, n);
    out[n] = 0;
}

// Compares case as well, so both sides must be in the same case. gAdminName is stored in upper
// case.
bool PEqualExact(const unsigned char* a, const unsigned char* b) {
    return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

// write may accept part of the text, so the loop carries on from where it stopped.
void WriteAll(int fd, const char* text, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w <= 0) return;  // the log reports nothing of its own failures
        text += w;
        n -= std::size_t(w);
    }
}

}  // namespace

// ---- Console ----

void SetConsoleSink(ConsoleSink sink, void* context) {
    gSink = sink;
    gSinkContext = context;
}

void ConsoleWrite(const char* text) {
    if (gSink) {
        gSink(text, gSinkContext);
    } else {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

void ConsolePrintf(const char* format, ...) {
    char buf[kLogBuffer];
    va_list args;
    va_start(args, format);
    FormatText(buf, sizeof buf, format, args);
    va_end(args);
    ConsoleWrite(buf);
}

// ---- Formatting ----

int FormatText(char* out, std::size_t size, const char* format, va_list args) {
    // The whole result is built here before being cut to size, which lets the function return the
    // full length.
    std::string text;
    char piece[512];
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            text += *p++;
            continue;
        }
        // Remembered so that an unknown or unfinished conversion can be copied out as written.
        const char* start = p++;
        if (*p == '%') {
            text += '%';
            ++p;
            continue;
        }
        std::string spec = "%";
        bool pascal = false;
        while (*p && std::strchr("-+ #0", *p)) {
            if (*p == '#') pascal = true;  // kept for the numeric conversions below
            spec += *p++;
        }
        // Holds the values of * for width and precision. They come before the value in the
        // argument list and so must be fetched first: "%*.*f" takes two ints and then a double.
        int stars[2];
        int nstars = 0;
        auto number = [&]() {
            if (*p == '*') {
                stars[nstars++] = va_arg(args, int);
                spec += *p++;
            } else {
                while (*p >= '0' && *p <= '9') spec += *p++;
            }
        };
        number();
        if (*p == '.') {
            spec += *p++;
            number();
        }
        // Kept apart from spec because it selects the type fetched by va_arg. The h and hh forms
        // use the int branch, since such arguments are promoted to int.
        std::string length;
        while (*p && std::strchr("hlLqjzt", *p)) length += *p++;
        char conv = *p;
        // The format ends inside a conversion, so the rest is copied as text: "50%" comes out as
        // 50%.
        if (!conv) {
            text += start;
            break;
        }
        ++p;
        // Hands one conversion to snprintf with the collected flags, widths and length. Each piece
        // is cut at 511 characters.
        auto emit = [&](auto value) {
            std::string f = spec + length + conv;
            if (nstars == 2) {
                std::snprintf(piece, sizeof piece, f.c_str(), stars[0], stars[1], value);
            } else if (nstars == 1) {
                std::snprintf(piece, sizeof piece, f.c_str(), stars[0], value);
            } else {
                std::snprintf(piece, sizeof piece, f.c_str(), value);
            }
            text += piece;
        };
        switch (conv) {
        case 'd':
        case 'i':
            // The type fetched must match what the caller passed, or later arguments would be read
            // from the wrong place.
            if (length == "l") emit(va_arg(args, long));
            else if (length == "ll" || length == "q" || length == "j") emit(va_arg(args, long long));
            else if (length == "z" || length == "t") emit(va_arg(args, long));
            else emit(va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (length == "l") emit(va_arg(args, unsigned long));
            else if (length == "ll" || length == "q" || length == "j") emit(va_arg(args, unsigned long long));
            else if (length == "z" || length == "t") emit(va_arg(args, unsigned long));
            else emit(va_arg(args, unsigned int));
            break;
        case 'c':
            emit(va_arg(args, int));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            if (length == "L") emit(va_arg(args, long double));
            else emit(va_arg(args, double));
            break;
        case 'p':
            emit(va_arg(args, void*));
            break;
        case 's': {
            if (pascal) {
                // "%#s": a Pascal string.
                const unsigned char* ps = va_arg(args, const unsigned char*);
                char c[256];
                PToC(ps, c);
                std::string f;
                // # has no defined meaning for %s in the C library, so it is removed while the
                // other flags and the width stay: "%-#10s" becomes "%-10s".
                for (char ch : spec)
                    if (ch != '#') f += ch;
                spec = f;
                // An l left here would make snprintf expect a wide string.
                length.clear();
                emit(static_cast<const char*>(c));
            } else {
                const char* s = va_arg(args, const char*);
                // A plain "%s" goes in whole: the piece buffer would cut it at 511 characters.
                if (spec == "%" && nstars == 0) text += s ? s : "(null)";
                else emit(s ? s : "(null)");
            }
            break;
        }
        default:
            // Unknown conversion: keep its text, consume nothing.
            text.append(start, std::size_t(p - start));
            break;
        }
    }
    // With size 0 nothing is written, and out may then be null. Otherwise the text is cut to size
    // - 1 characters and terminated.
    if (size > 0) {
        std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(out, text.data(), n);
        out[n] = 0;
    }
    // The length before cutting, so a result of size or more tells the caller that text was lost.
    return int(text.size());
}

int FormatTextf(char* out, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatText(out, size, format, args);
    va_end(args);
    return n;
}

namespace {
char gSessionLogSeparator = ',';
}  // namespace

char SessionLogSeparator() { return gSessionLogSeparator; }
void SetSessionLogSeparator(char separator) { gSessionLogSeparator = separator; }

int FormatSessionLogText(char* out, std::size_t size, const char* format, ...) {
    std::string fields = format ? format : "";
    // Replaces commas in the format before the arguments go in, so commas inside values survive.
    // With ; as separator, "%s,%d" with "a,b" and 3 gives a,b;3.
    for (char& c : fields)
        if (c == ',') c = gSessionLogSeparator;
    va_list args;
    va_start(args, format);
    int n = FormatText(out, size, fields.c_str(), args);
    va_end(args);
    return n;
}

// ---- Messages ----

void SetMessageLookup(MessageLookup lookup) { gLookup = lookup; }

// Leaves an empty string when no lookup is installed. The last byte is forced to zero, so the text
// is terminated whatever the lookup wrote.
void LookupMessage(int list, int index, char* out, std::size_t size) {
    if (size == 0) return;
    out[0] = 0;
    if (gLookup) gLookup(list, index, out, size);
    out[size - 1] = 0;
}

// Leaves out empty when the number belongs to no range or no lookup is installed.
void ErrorMessageText(Result n, char* out, std::size_t size) {
    if (size == 0) return;
    out[0] = 0;
    int list = 0, index = 0;
    // Each range maps to a message list and an index in it: 1029 becomes list 1001, index 29, and
    // 4105 becomes list 1240, index 6. Negative numbers use their absolute value, so -43 becomes
    // list 1050, index 43.
    if (n >= 1000 && n <= 1598) list = 1001, index = n - 1000;
    else if (n >= 1599 && n <= 1699) list = 5002, index = n - 1598;
    else if (n >= 3000 && n <= 3998) list = 1070, index = n - 3000;
    else if (n >= 2000 && n <= 2099) list = 1030, index = n - 1999;
    else if (n >= 4000 && n <= 4098) list = 1020, index = n - 4000;
    else if (n >= 4100 && n <= 4198) list = 1240, index = n - 4099;
    else if (n < 0) list = 1050, index = -int(std::int16_t(n));
    if (!list || !gLookup) return;
    char text[256] = {0};
    gLookup(list, index, text, sizeof text);
    text[100] = 0;  // messages are cut to 100 characters
    std::snprintf(out, size, "%s", text);
}

// The inverse of the mapping in ErrorMessageText: list 1240, index 6 gives 4105. List 1050, used
// for negative numbers, is not covered and gives 0, as does an index outside its list. Change both
// functions together.
Result ErrorNumberOfMessage(int list, int index) {
    switch (list) {
        case 1001: return index >= 0 && index <= 598 ? 1000 + index : 0;
        case 5002: return index >= 1 && index <= 101 ? 1598 + index : 0;
        case 1070: return index >= 0 && index <= 998 ? 3000 + index : 0;
        case 1030: return index >= 1 && index <= 100 ? 1999 + index : 0;
        case 1020: return index >= 0 && index <= 98 ? 4000 + index : 0;
        case 1240: return index >= 1 && index <= 99 ? 4099 + index : 0;
        default: return 0;
    }
}

// ---- The log ----

void SetErrorLogging(int off) { gLogging = off == 0 ? 1 : 0; }
bool ErrorLoggingOn() { return gLogging != 0; }
std::int32_t DebugLevel() { return gDebugLevel; }
void SetDebugLevel(std::int32_t level) { gDebugLevel = level; }

// Builds two forms of the line: the console and the file get it whole, while the remote echo gets
// it piece by piece and without the session number. An errorNumber of 0 leaves out the error text.
void ErrorLog(const char* text, Result errorNumber) {
    if (!gLogging) return;
    DateFields d{};
    Sessions().MacSecondsToDate(NowSeconds(), d);
    std::string console, echo;
    Append(echo, "[%d/%d/%02d %d:%02d:%02d] %s", d.month, d.day, d.year % 100, d.hour, d.minute,
           d.second, text ? text : "");
    console = echo;
    Transfer().RemoteLogEcho(echo.c_str());
    if (errorNumber != 0) {
        char message[128];
        ErrorMessageText(errorNumber, message, sizeof message);
        std::string piece;
        Append(piece, " Error %d - %s ", int(errorNumber), message);
        console += piece;
        Transfer().RemoteLogEcho(piece.c_str());
    }
    if (SessionRecord* s = currentSession) {
        const char* prefix = s->clientGateway ? "C-" : s->gateway ? "Gateway-" : "";
        Append(console, " %sSess %d", prefix, int(s->number));
        // The name is added only from the logged-in state on.
        if (s->state >= kSessLoggedIn) {
            std::string piece;
            Append(piece, " User '%#s'", s->userName);
            console += piece;
            Transfer().RemoteLogEcho(piece.c_str());
        }
    }
    // Added after the pieces have been cut to length, so even an overlong entry ends its line.
    console += "\n";
    Transfer().RemoteLogEcho("\n");
    ConsoleWrite(console.c_str());
    if (gLogFd >= 0) WriteAll(gLogFd, console.data(), console.size());
}

void LogLine(const char* text) { ErrorLog(text, 0); }

int DBPrint(const char* format, ...) {
    if (!gLogging) return 0;
    char buf[kLogBuffer];
    va_list args;
    va_start(args, format);
    FormatText(buf, sizeof buf, format, args);
    va_end(args);
    // ErrorLog inserts the text through %s, so a percent sign in the finished text is not
    // formatted again.
    ErrorLog(buf, 0);
    return 0;
}

void ErrorLogf(const char* format, long argument, Result errorNumber) {
    char buf[kLogBuffer];
    FormatTextf(buf, sizeof buf, format, argument);
    ErrorLog(buf, errorNumber);
}

void ErrorLogf(const char* format, const char* argument, Result errorNumber) {
    char buf[kLogBuffer];
    FormatTextf(buf, sizeof buf, format, argument);
    ErrorLog(buf, errorNumber);
}

void SetFIDPathLookup(FIDPathFn fn) { gFIDPath = fn; }

// Logs the error, then prints the object's path on the console; the path line does not go to the
// log file.
void ReportBadFID(const ObjSpec& spec, const char* text, Result errorNumber) {
    if (!gLogging) return;
    ErrorLog(text, errorNumber);
    char path[300];
    // A name length above 23, a missing lookup or a failed one falls back to showing volume and
    // file number.
    if (spec.name[0] > 23 || !gFIDPath || !gFIDPath(spec, path, sizeof path)) {
        std::snprintf(path, sizeof path, "Bad FID: (%d,%ld)", int(spec.volume),
                      long(spec.fileNumber));
    }
    unsigned char p[256];
    std::size_t n = std::strlen(path);
    // The length must fit the single length byte of a Pascal string.
    if (n > 255) n = 255;
    p[0] = std::uint8_t(n);
    std::memcpy(p + 1, path, n);
    ConsolePrintf("          Path: (%#s)\n", p);
}

namespace {
void ReportBadFIDv(const ObjSpec& spec, Result errorNumber, const char* format, va_list args) {
    char buf[kLogBuffer];
    FormatText(buf, sizeof buf, format, args);
    ReportBadFID(spec, buf, errorNumber);
}
}  // namespace

void ReportBadFIDf(const ObjSpec& spec, Result errorNumber, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportBadFIDv(spec, errorNumber, format, args);
    va_end(args);
}

void ReportBadFIDSpec(const ObjSpec& objectRef, Result errorNumber, const char* format, ...) {
    ObjSpec spec{};
    // The reference is first turned into a full spec, whereas ReportBadFIDf uses the spec it is
    // given.
    SetObjSpec(objectRef, 2, spec);
    va_list args;
    va_start(args, format);
    ReportBadFIDv(spec, errorNumber, format, args);
    va_end(args);
}

// Writes to the interpreter's terminal and does nothing when there is none. It does not depend on
// the logging switch, and text is cut at 603 characters.
void DebugLogPrintf(const char* format, ...) {
    char buf[604];
    va_list args;
    va_start(args, format);
    FormatText(buf, sizeof buf, format, args);
    va_end(args);
    if (CliTerminal* terminal = ConsoleInterpreter().terminal) terminal->Write(buf);
}

void SessLog(const char* format, ...) {
    SessionRecord* s = currentSession;
    if (!s) return;
    int speed = 100;
    // A session whose link speed cannot be obtained logs nothing at all.
    if (!Sessions().SessionLinkSpeed(*s, &speed)) return;
    char buf[kLogBuffer];
    va_list args;
    va_start(args, format);
    FormatText(buf, sizeof buf, format, args);
    va_end(args);
    static const char* const kSpeeds[] = {"300",   "1200",  "2400",  "4800", "9600",
                                          "19200", "38400", "14400", "57600"};
    std::string line = buf;
    // 100 is the preset for no particular speed. Values 0 to 8 index the nine entries of kSpeeds,
    // so 4 adds " @9600 baud"; the range check must follow any change to the table.
    if (s->connType != 2 && speed != 100 && speed >= 0 && speed < 9) {
        line += " @";
        line += kSpeeds[speed];
        line += " baud";
    }
    ErrorLog(line.c_str(), 0);
}

void MakeDailyLogName(unsigned char* out, bool withYear) {
    static const char* const kMonths = "x Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    DateFields d{};
    Sessions().MacSecondsToDate(NowSeconds(), d);
    // Each month takes four characters after the two leading ones: March is at 2 + 2 * 4 = 10, and
    // %3.3s takes just its three letters.
    const char* month = kMonths + 2 + (d.month - 1) * 4;
    char name[32];
    if (withYear) {
        std::snprintf(name, sizeof name, "%02u%3.3s%02u.TXT", unsigned(d.day), month,
                      unsigned(d.year % 100));
    } else {
        std::snprintf(name, sizeof name, "%02u%3.3s.TXT", unsigned(d.day), month);
    }
    std::size_t n = std::strlen(name);
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, name, n);
}

// The previous file is closed first, so a failed open leaves no log file in use. The remembered
// path changes only on success.
Result OpenLogFile(const char* path) {
    CloseLogFile();
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 4111;
    gLogFd = fd;
    gLogPath = path;
    return 0;
}

void CloseLogFile() {
    if (gLogFd >= 0) close(gLogFd);
    gLogFd = -1;
}

// Closes an open log, or reopens the last one opened. If none has been opened yet there is no
// path, and the result is 4104.
Result ToggleLogFile() {
    if (gLogFd >= 0) {
        CloseLogFile();
        return 0;
    }
    if (gLogPath.empty()) return 4104;
    // A copy, because OpenLogFile assigns to gLogPath from the pointer it is given.
    std::string path = gLogPath;
    return OpenLogFile(path.c_str());
}

// Works apart from the main log: it ignores the logging switch and opens and closes the named file
// on each call. It adds no newline, so text must bring its own. The result reflects opening and
// closing, not a failed write.
int AppendErrorLog(const char* fileName, const char* text) {
    int fd = open(fileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    DateFields d{};
    SecondsToDateFields(NowSeconds(), d);
    // Ticks are 16 ms, so 100 ticks make 1600 ms, or 160 hundredths, which leaves 60.
    unsigned hundredths = unsigned(NowTicks() * 16 / 10 % 100);
    char line[kLogBuffer];
    int n = std::snprintf(line, sizeof line, "%02d/%02d/%04d %2d:%02d:%02d.%02u %s", d.month,
                          d.day, d.year, d.hour, d.minute, d.second, hundredths, text ? text : "");
    if (n < 0) n = 0;
    // snprintf returns the length the full text would have had, which can exceed what the buffer
    // holds.
    if (n >= int(sizeof line)) n = int(sizeof line) - 1;
    WriteAll(fd, line, std::size_t(n));
    return close(fd) == 0 ? 0 : -1;
}

// ---- Administrator checks ----

namespace {
std::uint32_t gAdminCid = 0;  // the administrator's directory CID, 0 while not known
}  // namespace

void SetAdministratorName(const unsigned char* name) {
    // Kept whole: a name cut short would let another user's longer name pass as the
    // administrator's, and lock out an administrator whose name is longer.
    std::size_t n = name[0];
    // The length is at most 255, so the name fits the 256-byte buffer.
    gAdminName[0] = std::uint8_t(n);
    for (std::size_t i = 0; i < n; ++i)
        gAdminName[1 + i] = std::uint8_t(std::toupper(name[1 + i]));
}

void SetAdministratorCid(std::uint32_t cid) { gAdminCid = cid; }
std::uint32_t AdministratorCid() { return gAdminCid; }
const unsigned char* AdministratorName() { return gAdminName; }

// Returns 5 without a session, 1 for the administrator, 3 for a user with privilege bit 0x80, and
// 0 with 1029 in *resultOut for anyone else. Callers may test for nonzero, but 1 alone means the
// administrator.
int CheckAdminRights(Result* resultOut) {
    *resultOut = 0;
    SessionRecord* s = currentSession;
    if (!s) return 5;
    // Once the CID is known it decides alone, and the name comparison below is not reached.
    if (gAdminCid != 0) {
        // The display name can be changed at login; the CID cannot.
        if (s->userId == gAdminCid) return 1;
        if (s->privileges & 0x80) return 3;
        *resultOut = 1029;
        return 0;
    }
    unsigned char user[16];
    std::size_t n = s->userName[0] > 15 ? 15 : s->userName[0];
    user[0] = std::uint8_t(n);
    for (std::size_t i = 0; i < n; ++i) user[1 + i] = std::uint8_t(std::toupper(s->userName[1 + i]));
    if (PEqualExact(user, gAdminName)) return 1;
    if (s->privileges & 0x80) return 3;
    *resultOut = 1029;
    return 0;
}

// Checks a given name and privileges instead of the session. The name must already be in upper
// case to match; either pointer may be null, which skips its test.
int IsAdminName(const unsigned char* name, const std::uint8_t* privileges) {
    if (name && PEqualExact(name, gAdminName)) return 1;
    if (privileges && (*privileges & 0x80)) return 3;
    return 0;
}

int IsReservedName(const unsigned char* name) {
    if (!name) return 0;
    char text[64];
    LookupMessage(0, 2721, text, sizeof text);  // string resource 2720
    PString reserved;
    std::size_t n = std::min<std::size_t>(std::strlen(text), 255);
    reserved[0] = std::uint8_t(n);
    std::memcpy(reserved + 1, text, n);
    // Without the n test, an empty name would match when the lookup yields no text.
    return n != 0 && foundation::PStrCompareNoCase(name, reserved) == 0 ? 1 : 0;
}

// Narrows CheckAdminRights to yes or no: results 3 and 5 pass only if name also equals the
// administrator's name exactly. On a plain refusal, *resultOut has already been set by that call.
int CheckAdminOrName(Result* resultOut, const unsigned char* name) {
    int rights = CheckAdminRights(resultOut);
    if (rights == 0) return 0;
    if (rights == 1 || (name && PEqualExact(name, gAdminName))) return 1;
    *resultOut = 1029;
    return 0;
}

}  // namespace tw::kernel
