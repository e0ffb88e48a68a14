// twscript: a headless client of the object protocol on the communications
// stack. It connects over TCP, runs a script of requests with the results it
// expects, prints every reply, and can run the script on many connections at once.
//
//   twscript [-n clients] [-t seconds] [-r retries] host port script-file
//   twscript [-n clients] [-t seconds] [-r retries] -l KIND KEYS script-file
//
// -t bounds the time without progress (60 s by default): when no client has finished a step
// for that long, the clients still running fail, naming the step they wait at. A long script
// that keeps moving runs to its end.
// With -r a client whose line ends before it could log in (the server had no session
// free) connects again, up to that many times, 100 ms apart.
// With -l the connection is of kind KIND (4 serial line, 15 local pipe, 6
// AppleTalk, 5 IPX, 8 TCP) with the link settings KEYS, e.g. -l 4 'PORT "/dev/ttyS0"
// MODEM 0 ORIG 1', -l 6 'SERVER "Main Office"' or -l 8 'SERVER host TCPREMPORT port
// TWPLKPSZ 512'.
//
// Script lines (blank lines and lines starting with # are skipped):
//   login USER PASSWORD [version V] [flags F] [expect RC]   request 4, waits for reply 4
//                                  ("-" is an empty password; "%d" in either becomes
//                                  the client's number, 1 to N)
//   register LAST FIRST [tel T] [fax F] [expect RC]  request 50 (auto-registration; id and
//                                  password made by the server; "_" in T and F is a blank),
//                                  waits for reply 50
//   request CODE [expect RC]       a request with an empty body; waits for its reply
//                                  (48 is the client's poll: the server echoes it)
//   send CODE                      a request with an empty body; no reply awaited (before
//                                  "closed", a line that ends while it is sent counts as
//                                  that step: the server may end it on reading the request)
//   wait CODE [expect RC]          waits for a reply of CODE (keep-alive 48, warning 38, new
//                                  mail 54); one that came while an earlier step ran counts
//   logout [expect RC]             request 5, waits for reply 5
//   closed                         waits until the server ends the connection
//   drop                           ends the connection without a word
//   upload OBJID FILE [type T] [rsrc RFILE] [expect RC]
//                                  request 21 into the open container OBJID, then the file's
//                                  bytes (and RFILE's as its resource fork) as requests 10;
//                                  waits for the reply 10 after the last
//   download OBJID INDEX FILE [resume FORK OFFSET] [rsrc RFILE] [expect RC]
//                                  request 22 (42 with resume) for item INDEX of OBJID; writes
//                                  the data fork to FILE (appends when resuming), the resource
//                                  fork to RFILE, and waits for the end of data
//   password OLD NEW [expect RC]   request 33
//   notice TEXT                    request 39 (no reply)
//   control SELECTOR [ARG] [expect RC]  request 53
//   sync                           waits until every client still running reached this step
// An OBJID of "$" is the ObjID of the last open reply (7, 21, 22, 27, 42, 43, 60) received,
// "$VAR" a variable saved by a call; after a login $desktop holds the desktop's ObjID from
// the login reply.
//   call ..., post ..., await ..., collect ...   requests on objects (ObjectSteps.h); "%d" in
//                                  their fields and files becomes the client's number
// Exit status: 0 when every client ran its script as expected, 1 otherwise.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tw/comm/CDLSerial.h"
#include "tw/comm/CSerPipe.h"
#include "tw/comm/CSerWTCP.h"
#include "tw/comm/CSessWTCP.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/LoginRecord.h"
#include "tw/comm/TransferRecords.h"
#include "tw/comm/RegisterRecord.h"
#include "tw/comm/Transports.h"
#include "ObjectSteps.h"

namespace {

using tw::Result;
using tw::comm::CTWP;

struct Step {
    std::string verb;
    int code = 0;
    std::string user, password;
    int version = 2200;
    int flags = 0x20;
    bool checkResult = false;
    int expect = 0;
    std::string objId;           // a number, or "$"
    int index = 0;
    std::string file, text, rsrcFile;
    std::string telephone, fax;
    int arg = 0, fork = 0, offset = 0;
    twscript::ObjectStep object;
};

bool ParseScript(const std::string& path, std::vector<Step>& steps) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Step s;
        if (!(words >> s.verb) || s.verb[0] == '#') continue;
        if (twscript::IsObjectVerb(s.verb)) {
            std::vector<std::string> rest;
            for (std::string w; words >> w;) rest.push_back(w);
            if (!twscript::ParseObjectStep(s.verb, rest, s.object, &s.code, &s.checkResult, &s.expect)) {
                std::fprintf(stderr, "twscript: bad step '%s'\n", line.c_str());
                return false;
            }
            steps.push_back(s);
            continue;
        }
        if (s.verb == "login") {
            words >> s.user >> s.password;
            if (s.password == "-") s.password.clear();
            s.code = 4;
        } else if (s.verb == "request" || s.verb == "send" || s.verb == "wait") {
            words >> s.code;
            // Message 0 is the line's own poll and never travels: its header would read as a
            // link control packet.
            if (s.code < 1 || s.code > 127) {
                std::fprintf(stderr, "twscript: no message %d on the line (1 to 127)\n", s.code);
                return false;
            }
        } else if (s.verb == "logout") {
            s.code = 5;
        } else if (s.verb == "upload") {
            words >> s.objId >> s.file;
            s.code = tw::comm::kUploadNew;
        } else if (s.verb == "download") {
            words >> s.objId >> s.index >> s.file;
            s.code = tw::comm::kDownload;
        } else if (s.verb == "password") {
            words >> s.user >> s.password;
            if (s.user == "-") s.user.clear();
            if (s.password == "-") s.password.clear();
            s.code = 33;
        } else if (s.verb == "notice") {
            std::getline(words >> std::ws, s.text);
            s.code = 39;
        } else if (s.verb == "control") {
            words >> s.arg;
            s.code = 53;
        } else if (s.verb == "register") {
            words >> s.user >> s.password;  // last and first name
            s.code = tw::comm::kRegisterType;
        } else if (s.verb != "closed" && s.verb != "drop" && s.verb != "sync") {
            std::fprintf(stderr, "twscript: unknown step '%s'\n", s.verb.c_str());
            return false;
        }
        std::string key;
        while (words >> key) {
            if (key == "expect") {
                words >> s.expect;
                s.checkResult = true;
            } else if (key == "version") {
                words >> s.version;
            } else if (key == "flags") {
                words >> s.flags;
            } else if (key == "type") {
                words >> s.arg;
            } else if (key == "rsrc") {
                words >> s.rsrcFile;
            } else if (key == "tel" || key == "fax") {
                std::string text;
                words >> text;
                for (char& ch : text)
                    if (ch == '_') ch = ' ';
                (key == "tel" ? s.telephone : s.fax) = text;
            } else if (key == "resume") {
                words >> s.fork >> s.offset;
                s.code = tw::comm::kDownloadResume;
            } else if (s.verb == "control") {
                s.index = std::atoi(key.c_str());
            }
        }
        steps.push_back(s);
    }
    return true;
}

// How many replies a client keeps for later await steps before it drops the oldest.
constexpr std::size_t kHeldReplies = 1024;

// One fork of a download on its way to disk: the blocks go to a temporary file beside the
// target as they come, through one reused buffer, so a large download never sits whole in
// memory (fresh memory for every block costs a page fault per page). The target is replaced,
// or appended to, only once the whole fork has come; a download that fails leaves it as it was.
class Spool {
public:
    Spool(const std::string& target, int client)
        : temp_(target + ".part-" + std::to_string(getpid()) + "-" + std::to_string(client)) {}
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool() {
        if (file_) std::fclose(file_);
        if (opened_) std::remove(temp_.c_str());
    }
    // Opens the temporary file; false when it cannot be made.
    bool Open() {
        file_ = std::fopen(temp_.c_str(), "wb");
        if (!file_) return false;
        opened_ = true;
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 18);
        return true;
    }
    void Add(const std::uint8_t* data, std::size_t n) {
        bytes_ += n;
        if (file_ && n && std::fwrite(data, 1, n, file_) != n) good_ = false;
    }
    std::size_t Bytes() const { return bytes_; }
    // Moves what came to target (after its present contents with append); false when a write
    // failed.
    bool Commit(const std::string& target, bool append) {
        if (!file_) return false;
        bool ok = good_ && std::fflush(file_) == 0;
        std::fclose(file_);
        file_ = nullptr;
        if (!ok) return false;
        if (!append) {
            if (std::rename(temp_.c_str(), target.c_str()) != 0) return false;
            opened_ = false;
            return true;
        }
        std::ifstream in(temp_, std::ios::binary);
        std::ofstream out(target, std::ios::binary | std::ios::app);
        if (out && bytes_) out << in.rdbuf();
        return bool(out);
    }

private:
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool opened_ = false;  // the temporary file exists
    bool good_ = true;
    std::size_t bytes_ = 0;
};

struct Client {
    int id = 0;
    std::unique_ptr<CTWP> link;
    std::size_t step = 0;
    bool sent = false;  // the current step's request has gone
    bool done = false;
    bool failed = false;
    bool heard = false;  // the last run took a message off the link
    bool waiting = false;  // at a sync step
    std::map<int, int> early;  // replies no step took yet, by code
    // Replies that came while another step ran, oldest first: an await takes its match from
    // here before reading the link, since the server's events race the caller's own replies.
    std::deque<std::pair<int, std::vector<std::uint8_t>>> held;
    int lastObjId = 0;               // of the last open reply
    int version = 0;                 // the client version of its last login
    // The transfer of the current step.
    int transferId = -1;             // the server's ObjID once the first reply came
    std::vector<std::uint8_t> bytes; // the file going up
    std::vector<std::uint8_t> rsrc;  // its resource fork
    std::unique_ptr<Spool> downData, downRsrc;  // the forks coming down
    twscript::Vars vars;
    int retries = 0;  // connections made again after the server ended the line before login
    std::chrono::steady_clock::time_point retryAt{};
};

// The stack's last log lines (link failures, retries, a peer gone), for the report of a
// client that fails; the clients share one stack log, so they are shown as they came.
std::deque<std::string> gStackLog;
constexpr std::size_t kStackLogLines = 12;

// How each client connects, and how often it connects again (-r).
int gKind = 8;
std::string gKeys;
int gRetries = 0;

// Makes the client's connection; false (with the failure printed) when it cannot be made.
bool Connect(Client& c) {
    tw::comm::LinkSettings settings;
    settings.keys1 = gKeys.c_str();
    if (Result r = tw::comm::CreateTWPConnection(c.link, gKind, settings, {}, 0)) {
        std::printf("client %d: FAILED to connect: %d\n", c.id, int(r));
        return false;
    }
    return true;
}

// The descriptor that becomes readable when the client's line has something for it: the
// socket of a TCP line, the process's wake-up socket for a pipe; -1 for other lines.
int Fd(const Client& c) {
    if (!c.link) return -1;
    auto* s = dynamic_cast<tw::comm::CSessWTCP*>(c.link->Session());
    if (s && s->Tcp()) return s->Tcp()->Socket();
    auto* line = dynamic_cast<tw::comm::CDLSerial*>(c.link->Link());
    if (line && dynamic_cast<tw::comm::CSerPipe*>(line->Device())) return tw::comm::CSerPipe::WakeFd();
    return -1;
}

void PutPString(std::uint8_t* field, const std::string& s, std::size_t max) {
    std::size_t n = s.size() < max ? s.size() : max;
    field[0] = std::uint8_t(n);
    std::memcpy(field + 1, s.data(), n);
}

// The text with each "%d" replaced by the number.
std::string WithNumber(std::string text, int number) {
    const std::string n = std::to_string(number);
    for (std::size_t at = text.find("%d"); at != std::string::npos; at = text.find("%d", at + n.size()))
        text.replace(at, 2, n);
    return text;
}

std::int16_t Word(const std::uint8_t* b, int off) {
    std::int16_t v;
    std::memcpy(&v, b + off, 2);
    return v;
}
std::uint32_t Long(const std::uint8_t* b, int off) {
    std::uint32_t v;
    std::memcpy(&v, b + off, 4);
    return v;
}

void PrintReply(const Client& c, int code, const std::uint8_t* b) {
    switch (code) {
        case 4:
            // The session-start record.
            std::printf("client %d: reply 4 rc %d desktop %d admin %d previous %u seconds %u ui %d server %d "
                        "rights %08x autoregister %d\n",
                        c.id, Word(b, 0), Word(b, 2), Word(b, 4), Long(b, 6), Long(b, 14), Word(b, 20), Word(b, 22),
                        Long(b, 28), Word(b, 32));
            break;
        case 5:
            std::printf("client %d: reply 5 rc %d session %u total %u remaining %d\n", c.id, Word(b, 0), Long(b, 2),
                        Long(b, 6), int(Long(b, 10)));
            break;
        case 50:
            std::printf("client %d: reply 50 rc %d user %.*s password %.*s\n", c.id, Word(b, 0), b[2] > 15 ? 15 : b[2],
                        reinterpret_cast<const char*>(b + 3), b[18] > 12 ? 12 : b[18],
                        reinterpret_cast<const char*>(b + 19));
            break;
        case 8:
            std::printf("client %d: reply 8 object %d type %d index %d\n", c.id, Word(b, 0), Word(b, 2), Word(b, 4));
            break;
        case 54:
            // New mail: the wire item record of the new item, its name at 15.
            std::printf("client %d: reply 54 item %.*s\n", c.id, b[34 + 15] > 31 ? 31 : b[34 + 15],
                        reinterpret_cast<const char*>(b + 34 + 16));
            break;
        case 38:
            std::printf("client %d: reply 38 rc %d reason %d lead %d\n", c.id, Word(b, 0), Word(b, 2), Word(b, 4));
            break;
        default:
            std::printf("client %d: reply %d rc %d\n", c.id, code, Word(b, 0));
    }
}

// The object step as the client runs it: "%d" in its fields and file is the client's number.
twscript::ObjectStep OwnStep(const twscript::ObjectStep& step, int number) {
    twscript::ObjectStep own = step;
    for (std::string& f : own.fields) f = WithNumber(f, number);
    own.file = WithNumber(own.file, number);
    return own;
}

int ObjIdOf(const Client& c, const Step& s) {
    if (s.objId == "$") return c.lastObjId;
    if (!s.objId.empty() && s.objId[0] == '$') {
        auto v = c.vars.find(s.objId.substr(1));
        return v == c.vars.end() ? 0 : int(v->second);
    }
    return std::atoi(s.objId.c_str());
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Builds the request body of a transfer or administration step; false when the step's
// file cannot be read.
bool BuildRequest(Client& c, const Step& s, std::uint8_t* body) {
    if (s.verb == "upload") {
        if (!ReadFile(s.file, c.bytes)) return false;
        c.rsrc.clear();
        if (!s.rsrcFile.empty() && !ReadFile(s.rsrcFile, c.rsrc)) return false;
        tw::comm::UploadRequest req{};
        req.objId = std::int16_t(ObjIdOf(c, s));
        req.index = -1;
        req.objType = std::int16_t(s.arg);
        std::string leaf = s.file.substr(s.file.find_last_of('/') + 1);
        PutPString(req.info.name, leaf, 31);
        req.info.dataLength = std::uint32_t(c.bytes.size());
        req.info.rsrcLength = std::uint32_t(c.rsrc.size());
        std::memcpy(body, &req, sizeof req);
    } else if (s.verb == "download") {
        c.downData.reset();
        c.downRsrc.reset();
        tw::comm::DownloadRequest req{};
        req.objId = std::int16_t(ObjIdOf(c, s));
        req.index = std::int16_t(s.index);
        req.resumeFork = std::int16_t(s.fork);
        req.resumeOffset = s.offset;
        std::memcpy(body, &req, sizeof req);
    } else if (s.verb == "password") {
        PutPString(body, s.user, 12);
        PutPString(body + 13, s.password, 12);
    } else if (s.verb == "notice") {
        PutPString(body, s.text, 100);
    } else if (s.verb == "control") {
        std::int16_t selector = std::int16_t(s.arg);
        std::uint32_t argument = std::uint32_t(s.index);
        std::memcpy(body, &selector, 2);
        std::memcpy(body + 2, &argument, 4);
    }
    c.transferId = -1;
    return true;
}

// Sends the file of an upload as requests 10, its data fork, then its resource fork (the
// last block marked); 0 or the send error. A client below version 2400 sends blocks of at most
// 255 bytes, the length in the length word's low byte and the last-block flag in its high byte.
Result SendUploadData(Client& c) {
    const bool flagByte = c.version > 0 && c.version < 2400;
    const std::size_t most = flagByte ? 255 : std::size_t(tw::comm::kMaxUploadData);
    const std::vector<std::uint8_t>* forks[] = {&c.bytes, &c.rsrc};
    for (int k = 0; k < 2; ++k) {
        const std::vector<std::uint8_t>& bytes = *forks[k];
        if (k == 1 && bytes.empty()) break;
        const bool lastFork = k == 1 || c.rsrc.empty();
        std::size_t at = 0;
        do {
            std::size_t n = std::min<std::size_t>(bytes.size() - at, most);
            std::uint8_t body[tw::comm::kMaxMessage] = {};
            tw::comm::UploadDataHead head{};
            head.objId = std::int16_t(c.transferId);
            head.fork = k == 0 ? tw::comm::kForkData : tw::comm::kForkResource;
            const bool last = lastFork && at + n == bytes.size();
            head.length = std::uint16_t(n | (last ? (flagByte ? 0x0100 : tw::comm::kLastBlock) : 0));
            std::memcpy(body, &head, sizeof head);
            if (n) std::memcpy(body + sizeof head, bytes.data() + at, n);
            if (Result r = c.link->Send(tw::comm::kInsertData, body, false)) return r;
            at += n;
        } while (at < bytes.size());
    }
    return 0;
}

// A reply during a transfer step: 1 when the step is over (*rc its result), 0 to go on
// waiting, -1 on a failure already reported.
int TransferReply(Client& c, const Step& s, int type, const std::uint8_t* b, int* rc) {
    if (s.verb == "upload") {
        if (type == s.code) {
            *rc = Word(b, 0);
            if (*rc != 0) return 1;
            c.transferId = Word(b, 2);
            if (Result r = SendUploadData(c)) {
                std::printf("client %d: upload send error %d\n", c.id, int(r));
                return -1;
            }
            return 0;
        }
        if (type == tw::comm::kInsertData && Word(b, 2) == c.transferId) {
            *rc = Word(b, 0);
            std::printf("client %d: uploaded %zu bytes\n", c.id, c.bytes.size());
            return 1;
        }
        return 0;
    }
    // download
    if (type == s.code) {
        *rc = Word(b, 0);
        if (*rc != 0) return 1;
        c.transferId = Word(b, 2);
        c.downData = std::make_unique<Spool>(s.file, c.id);
        c.downRsrc = std::make_unique<Spool>(s.rsrcFile.empty() ? s.file + ".rsrc" : s.rsrcFile, c.id);
        // A resource fork nobody asked for is counted, not kept.
        if (!c.downData->Open() || (!s.rsrcFile.empty() && !c.downRsrc->Open())) {
            std::printf("client %d: cannot write beside %s\n", c.id, s.file.c_str());
            return -1;
        }
        return 0;
    }
    if (type == 8 && Word(b, 0) == c.transferId && c.downData &&
        (Word(b, 2) == tw::comm::kForkData || Word(b, 2) == tw::comm::kForkResource)) {
        std::uint16_t length = std::uint16_t(Word(b, 8)) & 0x7FFF;
        (Word(b, 2) == tw::comm::kForkData ? *c.downData : *c.downRsrc).Add(b + 10, length);
        return 0;
    }
    if (type == 24 && Word(b, 0) == c.transferId && c.downData) {
        bool written = c.downData->Commit(s.file, s.fork != 0);
        if (!s.rsrcFile.empty()) written = c.downRsrc->Commit(s.rsrcFile, false) && written;
        std::printf("client %d: downloaded %zu bytes and %zu of the resource fork\n", c.id, c.downData->Bytes(),
                    c.downRsrc->Bytes());
        c.downData.reset();
        c.downRsrc.reset();
        *rc = written ? 0 : -1;
        return 1;
    }
    return 0;
}

bool IsTransfer(const Step& s) { return s.verb == "upload" || s.verb == "download"; }

// Steps one client through its script.
void Run(Client& c, const std::vector<Step>& steps) {
    if (c.done) return;
    auto fail = [&](const char* what) {
        std::printf("client %d: FAILED at step %zu (%s): %s\n", c.id, c.step + 1, steps[c.step].verb.c_str(), what);
        for (const std::string& line : gStackLog) std::printf("client %d:   stack log: %s\n", c.id, line.c_str());
        c.failed = c.done = true;
    };
    if (c.step >= steps.size()) {
        c.done = true;
        return;
    }
    const Step& s = steps[c.step];
    if (!c.link) {
        // Connecting again after a refusal, once its pause is over.
        if (std::chrono::steady_clock::now() < c.retryAt) return;
        if (!Connect(c)) c.failed = c.done = true;
        return;
    }
    // The line ended before the login's answer (the server had no session free): with -r
    // the client connects again after a pause.
    auto again = [&]() {
        if (c.step != 0 || c.retries >= gRetries) return false;
        ++c.retries;
        c.sent = false;
        c.link.reset();
        c.retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        return true;
    };
    if (Result r = c.link->Idle()) {
        if (again()) return;
        if (s.verb == "closed") {
            std::printf("client %d: closed by the server\n", c.id);
            ++c.step;
            c.done = c.step >= steps.size();
            return;
        }
        char text[64];
        std::snprintf(text, sizeof text, "line error %d", int(r));
        return fail(text);
    }
    std::int32_t flags = 0;
    c.link->Poll(flags, nullptr);
    if (c.link->State() != tw::comm::kTWPConnected) return;
    if (!c.sent) {
        // A call answered "busy" goes again once its pause is over.
        if (c.retryAt != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() < c.retryAt) return;
        std::uint8_t body[tw::comm::kMaxMessage] = {};
        if (s.verb == "drop") {
            std::printf("client %d: drops the line\n", c.id);
            c.link.reset();
            c.done = true;
            return;
        }
        if (s.verb == "register") {
            auto* rec = reinterpret_cast<tw::comm::RegisterRecord*>(body);
            PutPString(rec->lastName, WithNumber(s.user, c.id), 23);
            PutPString(rec->firstName, WithNumber(s.password, c.id), 23);
            if (!s.telephone.empty() || !s.fax.empty()) {
                unsigned char none[1] = {0}, tel[256] = {0}, fax[256] = {0};
                PutPString(tel, s.telephone, 255);
                PutPString(fax, s.fax, 255);
                if (!tw::comm::PutRegisterTexts(rec->address, none, tel, fax)) return fail("the texts do not fit");
            }
        }
        if (s.verb == "login") {
            auto* rec = reinterpret_cast<tw::comm::LoginRecord*>(body);
            PutPString(rec->userId, WithNumber(s.user, c.id), 15);
            PutPString(rec->password, WithNumber(s.password, c.id), 13);
            rec->uiVersion = 13;
            rec->clientVersion = std::int16_t(s.version);
            c.version = s.version;
            rec->flags = std::uint8_t(s.flags);
        }
        if (!BuildRequest(c, s, body)) return fail("cannot read the file");
        if (s.verb == "call" || s.verb == "post") {
            std::string error;
            if (!twscript::BuildObjectBody(OwnStep(s.object, c.id), c.vars, body, &error)) return fail(error.c_str());
        }
        if (s.verb == "sync") {
            c.waiting = true;
            return;
        }
        if (s.verb == "wait" && !s.checkResult && c.early[s.code] > 0) {
            --c.early[s.code];
            ++c.step;
            c.done = c.step >= steps.size();
            return;
        }
        if (s.verb != "wait" && s.verb != "closed" && s.verb != "collect" && s.verb != "await") {
            if (Result r = c.link->Send(s.code, body, false)) {
                if (again()) return;
                // A send reads the line after writing to it, so a server that ends the line on
                // reading this request (a logout before login) can end it within the call.
                if (s.verb == "send" && r == tw::comm::kLinkFailed && c.step + 1 < steps.size() &&
                    steps[c.step + 1].verb == "closed") {
                    std::printf("client %d: closed by the server\n", c.id);
                    c.step += 2;
                    c.done = c.step >= steps.size();
                    return;
                }
                char text[64];
                std::snprintf(text, sizeof text, "send error %d", int(r));
                return fail(text);
            }
        }
        c.sent = true;
        if (s.verb == "send" || s.verb == "notice" || s.verb == "post") {
            ++c.step;
            c.sent = false;
            return;
        }
    }
    // finish: the step took the reply body; false when its result is not the one expected.
    auto finish = [&](const std::uint8_t* body) {
        if (s.verb == "call" || s.verb == "await") twscript::SaveFromReply(s.object, c.vars, body);
        if (s.checkResult && Word(body, 0) != s.expect) {
            char text[64];
            std::snprintf(text, sizeof text, "result %d, expected %d", Word(body, 0), s.expect);
            fail(text);
            return;
        }
        ++c.step;
        c.sent = false;
        c.done = c.step >= steps.size();
    };
    auto hold = [&](int type, const std::uint8_t* body) {
        if (c.held.size() >= kHeldReplies) c.held.pop_front();
        c.held.emplace_back(type, std::vector<std::uint8_t>(body, body + tw::comm::kMaxMessage));
    };
    if (s.verb == "await") {
        for (auto it = c.held.begin(); it != c.held.end(); ++it) {
            if (it->first != s.code || !twscript::MatchReply(OwnStep(s.object, c.id), c.vars, it->second.data()))
                continue;
            std::vector<std::uint8_t> body = std::move(it->second);
            c.held.erase(it);
            std::printf("client %d: took an earlier reply %d\n", c.id, s.code);
            return finish(body.data());
        }
    }
    for (;;) {
        std::uint8_t buf[tw::comm::kMaxMessage];
        int type = 0;
        bool packed = false;
        Result r = c.link->Receive(type, buf, packed);
        if (r) {
            if (s.verb == "closed") {
                std::printf("client %d: closed by the server\n", c.id);
                ++c.step;
                c.sent = false;
                c.done = c.step >= steps.size();
                return;
            }
            char text[64];
            std::snprintf(text, sizeof text, "receive error %d", int(r));
            return fail(text);
        }
        if (type == 0) return;
        c.heard = true;
        // The login reply names the desktop, whose items follow unasked.
        if (type == 4 && Word(buf, 0) == 0) c.vars["desktop"] = Word(buf, 2);
        if (type == 7 || type == 21 || type == 22 || type == 27 || type == 42 || type == 43 || type == 60)
            if (Word(buf, 0) == 0) c.lastObjId = Word(buf, type == 7 || type == 60 ? 4 : 2);
        if (IsTransfer(s)) {
            if (type != 8) PrintReply(c, type, buf);
            int rc = 0;
            int over = TransferReply(c, s, type, buf, &rc);
            if (over < 0) return fail("transfer");
            if (over == 0) continue;
            if (s.checkResult ? rc != s.expect : rc != 0) {
                char text[64];
                std::snprintf(text, sizeof text, "result %d, expected %d", rc, s.checkResult ? s.expect : 0);
                return fail(text);
            }
            ++c.step;
            c.sent = false;
            c.done = c.step >= steps.size();
            return;
        }
        if (s.verb == "collect") {
            if (!twscript::CollectReply(OwnStep(s.object, c.id), c.vars, type, buf)) {
                if (type != 8 && type != 24) {
                    PrintReply(c, type, buf);
                    ++c.early[type];
                }
                continue;
            }
            std::printf("client %d: collected %s\n", c.id, s.object.objId.c_str());
            ++c.step;
            c.sent = false;
            c.done = c.step >= steps.size();
            return;
        }
        PrintReply(c, type, buf);
        if (s.verb == "closed") continue;
        if (type != s.code) {
            ++c.early[type];
            hold(type, buf);
            continue;
        }
        if (s.verb == "await" && !twscript::MatchReply(OwnStep(s.object, c.id), c.vars, buf)) {
            hold(type, buf);
            continue;
        }
        if (s.verb == "call" && s.object.busy && Word(buf, 0) == s.object.busy) {
            c.sent = false;
            c.retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            return;
        }
        return finish(buf);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 1;
    int seconds = 60;
    int i = 1;
    int kind = 8;
    std::string keys;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        if (i + 1 >= argc) break;
        if (std::strcmp(argv[i], "-n") == 0) clients = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "-t") == 0) seconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "-r") == 0) gRetries = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "-l") == 0 && i + 2 < argc) {
            kind = std::atoi(argv[i + 1]);
            keys = argv[i + 2];
            ++i;
        }
    }
    // TCP by host and port, unless -l 8 gives the link's keys itself.
    const bool byAddress = kind == 8 && keys.empty();
    const int operands = byAddress ? 3 : 1;
    if (argc - i != operands || clients < 1) {
        std::fprintf(stderr,
                     "usage: twscript [-n clients] [-t seconds] [-r retries] host port script-file\n"
                     "       twscript [-n clients] [-t seconds] [-r retries] -l kind keys script-file\n");
        return 2;
    }
    if (byAddress) keys = std::string("SERVER ") + argv[i] + " MODEM 0 TCPREMPORT " + argv[i + 1];
    const char* scriptFile = argv[i + operands - 1];
    std::vector<Step> steps;
    if (!ParseScript(scriptFile, steps)) {
        std::fprintf(stderr, "twscript: cannot read the script %s\n", scriptFile);
        return 2;
    }
    // Line by line, so a test can follow the clients while they run.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    tw::comm::InstallTransports();
    tw::comm::SetCommLogSink([](const char* line) {
        if (gStackLog.size() == kStackLogLines) gStackLog.pop_front();
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        gStackLog.push_back(std::move(text));
    });
    std::vector<Client> all(static_cast<std::size_t>(clients));
    gKind = kind;
    gKeys = keys;
    for (int k = 0; k < clients; ++k) {
        Client& c = all[std::size_t(k)];
        c.id = k + 1;
        if (!Connect(c)) c.failed = c.done = true;
    }
    // The bound is on the time without progress: a server that stops answering fails loudly,
    // however long the script ran before.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::size_t progress = 0;
    for (;;) {
        std::size_t now = 0;
        for (const Client& c : all) now += c.step + (c.done ? 1 : 0);
        if (now != progress) {
            progress = now;
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        }
        bool all_done = true;
        // Input a link has already taken in, part of a packet, wakes no poll.
        bool input_held = false;
        std::vector<pollfd> fds;
        for (Client& c : all) {
            // Steps that finish at once, and input the link already holds, run on
            // without waiting for the next poll round.
            for (;;) {
                const std::size_t step = c.step;
                const bool sent = c.sent;
                c.heard = false;
                Run(c, steps);
                if (c.done || (c.step == step && c.sent == sent && !c.heard)) break;
            }
            if (!c.done) {
                all_done = false;
                if (int fd = Fd(c); fd >= 0) fds.push_back({fd, POLLIN, 0});
                if (c.link && c.link->Link() && c.link->Link()->InputWaiting()) input_held = true;
            }
        }
        if (all_done) break;
        // A sync step ends once every client still running waits at one.
        bool all_waiting = true;
        for (const Client& c : all) all_waiting &= c.done || c.waiting;
        if (all_waiting)
            for (Client& c : all)
                if (!c.done) {
                    c.waiting = c.sent = false;
                    ++c.step;
                    c.done = c.step >= steps.size();
                }
        if (all_waiting) continue;
        if (std::chrono::steady_clock::now() > deadline) {
            for (Client& c : all)
                if (!c.done) {
                    std::printf("client %d: FAILED: no progress at step %zu (%s) within %d s (line state %d)\n",
                                c.id, c.step + 1, steps[c.step].verb.c_str(), seconds,
                                c.link ? int(c.link->State()) : -9);
                    c.failed = true;
                }
            break;
        }
        poll(fds.data(), fds.size(), input_held ? 0 : 5);
        // The pipe's wake-ups are taken here: nothing else reads them in this program.
        if (int wake = kind == 15 ? tw::comm::CSerPipe::WakeFd() : -1; wake >= 0) {
            std::uint8_t b;
            while (recv(wake, &b, 1, MSG_DONTWAIT) == 1) {
            }
        }
    }
    int failed = 0;
    for (const Client& c : all) failed += c.failed;
    std::printf("twscript: %d of %d clients ran the script\n", clients - failed, clients);
    std::fflush(stdout);
    return failed ? 1 : 0;
}
