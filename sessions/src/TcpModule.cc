/*
 * Reads the network settings, listens on the TCP ports they name and gives incoming connections to
 * idle network sessions. Open makes a handler for each wanted port through AddPort and OpenPort,
 * and a handler stays even when its port could not be opened. Accept doesn't wait for callers, so
 * it has to be called again and again; it ties a connection to a session and counts it on the
 * port's handler. Release takes that count back when the session is done. Drop and Reopen bring
 * failed listeners back.
 */
#include "tw/sessions/TcpModule.h"

#include <cstring>

#include "tw/comm/CTWP.h"
#include "tw/foundation/KeyWords.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"

namespace tw::sessions {

using kernel::SessionRecord;

namespace {

using foundation::KeyWord;
// The first number after the type is the byte offset in NetInfo and must follow that record's
// layout. A text of up to 8 characters takes 9 bytes with its length byte, so 2 is followed by 11,
// 20, 29, 38 and then 47. The 16-bit value at the odd offset 47 means the record has no padding.
constexpr KeyWord kNetInfoKeys[] = {
    {"IPX", foundation::kKeyInt16, 0, 0, 0},
    {"IPXAUTO", foundation::kKeyInt16, 47, 0, 0},
    {"IPXNETWORK", foundation::kKeyPString, 2, 8, 0},
    {"IPXNET8022", foundation::kKeyPString, 11, 8, 0},
    {"IPXNET8137", foundation::kKeyPString, 20, 8, 0},
    {"IPXNET8023", foundation::kKeyPString, 29, 8, 0},
    {"IPXNETSNAP", foundation::kKeyPString, 38, 8, 0},
    {"TCPCLUIPORT", foundation::kKeyInt16, 53, 0, 0},
    {"TCPGUIPORT", foundation::kKeyInt16, 55, 0, 0},
    {"TCPGUIPORT2", foundation::kKeyInt16, 57, 0, 0},
    {"TCPRGUIPORT", foundation::kKeyInt16, 59, 0, 0},
    {"TCPTWPPORT", foundation::kKeyInt16, 61, 0, 0},
    {"TCPPOPPORT", foundation::kKeyInt16, 63, 0, 0},
    {"WORKOFFLINE", foundation::kKeyInt16, 65, 0, 0},
    {"APPLETALK", foundation::kKeyInt16, 67, 0, 0},
    {"", 0, 0, 0, 0},
};

// Gives the keyword parser a record to write into, with the value at offset 0.
struct SessionsKey {
    std::int16_t sessions;
};
constexpr KeyWord kSessionsKeys[] = {
    {"NETSESSIONS", foundation::kKeyInt16, 0, 0, 0},
    {"", 0, 0, 0, 0},
};

}  // namespace

// Defaults go in first, so a keyword missing from the text, or a null text, keeps them. Ports not
// set here stay 0, which Open takes as not wanted.
NetInfo ParseNetInfo(const char* text) {
    NetInfo n;
    std::memset(&n, 0, sizeof n);
    n.ipx = 1;
    n.ipxAuto = 1;
    n.cluiPort = 3003;
    n.guiPort = 3000;
    n.appleTalk = 1;
    if (text) foundation::ParseKeywordText(text, kNetInfoKeys, &n, false);
    return n;
}

// Without a setting there are 10 sessions. The result is held between 1 and kMaxSessions, so 0 or
// -5 gives 1.
int ParseNetworkSessions(const char* text) {
    SessionsKey k{10};
    if (text) foundation::ParseKeywordText(text, kSessionsKeys, &k, false);
    int n = k.sessions;
    return n < 1 ? 1 : n > kernel::kMaxSessions ? kernel::kMaxSessions : n;
}

// Adds a tenth of the memory above 70000, rounded down to an even number: 100015 gives 3001, then
// 3000, so 13000 in all. From 610000 on the result stays at 64000.
long ReceiveBufferSize(long memory) {
    long size = 10000;
    if (memory > 70000) {
        long more = (memory - 70000) / 10;
        more &= ~1L;
        size += more;
    }
    return size > 64000 ? 64000 : size;
}

// Reads a Pascal string: "1F" gives 1 * 16 + 15 = 31. One character that is no hex digit makes the
// whole result 0, the same as an empty string. Beyond eight digits only the last eight count.
std::uint32_t HexPStrToLong(ConstStringPtr text) {
    std::uint32_t v = 0;
    for (int i = 1; i <= text[0]; ++i) {
        int c = text[i], d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return 0;
        v = v * 16 + std::uint32_t(d);
    }
    return v;
}

TcpModule& TcpModule::Server() {
    static TcpModule module;
    return module;
}

int TcpModule::OpenCount() const {
    int n = 0;
    for (const Handler& h : handlers_) n += h.link && h.link->IsOpen();
    return n;
}

// 0 stands for an index out of range as well as for a port that is not open.
std::uint16_t TcpModule::ListeningPort(int i) const {
    if (i < 0 || i >= int(handlers_.size()) || !handlers_[std::size_t(i)].link) return 0;
    return handlers_[std::size_t(i)].link->Port();
}

// Fails only when the handler table is full. A port that cannot be opened still returns 0, because
// its handler remains for Reopen to try again.
Result TcpModule::AddPort(std::uint16_t port, bool connectHook, bool linkForm, int sessionLimit) {
    if (handlers_.size() >= std::size_t(kMaxPortHandlers)) {
        kernel::ErrorLog("TW/TCP: Max protocol handlers exceeded", 0);
        return 1018;
    }
    Handler h;
    h.port = port;
    h.connectHook = connectHook;
    h.linkForm = linkForm;
    // The limit holds for each port by itself: two ports with a limit of 10 may take 20
    // connections together, if there are sessions for them.
    h.sessionLimit = std::uint32_t(sessionLimit);
    handlers_.push_back(std::move(h));
    // Opens the stored handler, since h was moved from. Growing the vector may also move the
    // others, so no reference to a handler may be kept across AddPort.
    OpenPort(handlers_.back());
    return 0;
}

void TcpModule::Open(const NetInfo& info, int sessionLimit, long memoryPerSession) {
    // Set before the ports are added, because OpenPort passes it to each listener.
    rxBuffer_ = ReceiveBufferSize(memoryPerSession);
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("TW/TCP: Receive buffer size = %ld\n", rxBuffer_);
    struct Want {
        std::uint16_t port;
        bool hook, form;
    } wants[] = {{info.cluiPort, true, false},
                 {info.guiPort, false, false},
                 {info.guiPort2, false, false},
                 {info.twpPort, false, true},
                 {info.remoteGuiPort, false, false}};
    std::string ports;
    bool standard = false;
    for (const Want& w : wants) {
        if (!w.port || AddPort(w.port, w.hook, w.form, sessionLimit) != 0) continue;
        // The settings ask for the standard port: a handler is made for it, whether or not it
        // opened (a port that could not be opened was logged; it is tried again at each reopen).
        if (w.port == kStandardPort) standard = true;
        // Only a port that opened has a link, so the console line lists just those.
        if (handlers_.back().link) ports += " " + std::to_string(w.port);
    }
    kernel::ConsolePrintf("TWP: TCP/IP Protocol Module v1.12 [Ports:%s]\n", ports.c_str());
    if (!handlers_.empty() && !standard) kernel::ErrorLog("TWP: Warning: Standard TWP/TCP port 510 is not in use", 0);
}

void TcpModule::OpenPort(Handler& h) {
    if (!h.link) h.link = std::make_unique<comm::TcpListener>();
    std::string keys = "TCPRXBUF " + std::to_string(rxBuffer_);
    if (Result r = h.link->Open(h.port, h.linkForm ? 9 : 8, keys)) {
        char text[96];
        kernel::FormatTextf(text, sizeof text, "TW/TCP: Could not open TCP port %d [id=%d]", int(h.port), int(r));
        kernel::ErrorLog(text, 0);
        // A handler without a link is one whose port is not open; AcceptOne, Reopen and
        // ListeningPort rely on this.
        h.link.reset();
        return;
    }
    // A port asked as 0 keeps the one the system gave, so that reopening finds it again.
    if (h.port == 0) h.port = h.link->Port();
}

// Replaces a listener whose accept failed. Only the first failure of a row is logged as dropped; a
// connection taken or a Reopen starts the row anew.
void TcpModule::Drop(Handler& h, Result code) {
    if (h.failures == 0) {
        char text[96];
        kernel::FormatTextf(text, sizeof text, "TW/TCP: Incoming connection dropped on port %d. (%d)", int(h.port),
                            int(code));
        kernel::ErrorLog(text, 0);
    }
    h.link.reset();
    std::uint32_t before = h.failures++;
    // The first 100 failures in a row each open the port again. The 101st finds the count at 100
    // and leaves the port without a link, so AcceptOne passes it over until Reopen.
    if (before >= 100) {
        char text[64];
        kernel::FormatTextf(text, sizeof text, "TW/TCP: Port %d is broken.", int(h.port));
        kernel::ErrorLog(text, 0);
        return;
    }
    OpenPort(h);
}

// Tells AcceptOne whether waiting is worth it: true when some network session will soon be free,
// though it can't take a caller yet.
bool NetSessionAboutToWait() {
    for (int i = 0; i < kernel::sessionCount; ++i) {
        kernel::SessionSlot& slot = kernel::SessionAt(i);
        SessionRecord* s = slot.record;
        // Idle and not yet waiting: starting up, letting its last connection's line go (the
        // line is still there then) or closing what that connection left.
        if (s && slot.connType == 2 && s->state == kernel::kSessIdle && !s->removal && !s->awaitingLink) return true;
    }
    return false;
}

// Only finds a session, without reserving it. The caller must set its link at once, as that is
// what keeps the next search from returning the same one.
SessionRecord* FindFreeNetSession() {
    for (int i = 0; i < kernel::sessionCount; ++i) {
        kernel::SessionSlot& slot = kernel::SessionAt(i);
        SessionRecord* s = slot.record;
        if (s && slot.connType == 2 && s->state == kernel::kSessIdle && !s->link && !s->removal && s->awaitingLink)
            return s;
    }
    return nullptr;
}

void TcpModule::Accept() {
    for (Handler& h : handlers_) {
        // Every connection waiting is taken at once: a caller that waits too long for
        // the answer to its parameters goes on with defaults the server does not share.
        for (int n = 0; n < kernel::kMaxSessions; ++n) {
            // True also comes back for a caller that was turned away, so those behind it are still
            // looked at in this round.
            if (!AcceptOne(h)) break;
        }
    }
}

bool TcpModule::AcceptOne(Handler& h) {
    if (!h.link || !h.link->IsOpen()) return false;
    // A caller waits while a session is still getting ready (at start-up, or closing what its
    // last connection left): it is taken on a later round.
    if (!FindFreeNetSession() && NetSessionAboutToWait()) return false;
    std::unique_ptr<comm::CTWP> accepted;
    // Drop may destroy and replace h.link, so nothing may be done with the old listener
    // afterwards.
    if (Result r = h.link->Accept(accepted)) {
        Drop(h, r);
        return false;
    }
    // Nobody is waiting: this is no failure, and the failure count stays as it is.
    if (!accepted) return false;
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("TW/TCP: Incoming connection on port %d - ", int(h.port));
    // Both the port's own limit and a free session are needed. Otherwise the connection, already
    // accepted, is closed again below.
    SessionRecord* s = h.connections < h.sessionLimit ? FindFreeNetSession() : nullptr;
    if (s) {
        kernel::DBPrint("Accepted by Session %d\n", int(s->number));
        // The session owns the connection from here on.
        s->link = accepted.release();
        s->lineKind = kernel::kLineNetwork;
        s->protocol = 8;
        // Release finds the handler to count down by this port, so it must be the handler's own
        // number.
        s->port = h.port;
        s->connectClass = h.connectHook ? kernel::kSessConnCLUI : kernel::kSessConnHold;
        ++h.connections;
        kernel::TaskNoteWork();
    } else {
        accepted.reset();
        kernel::ErrorLog("TW/TCP: No network sessions available.", 0);
    }
    // Even a caller turned away shows that the listener works.
    h.failures = 0;
    return true;
}

// Clearing the port at the end makes a second call for the same connection do nothing, so it is
// counted down once.
void TcpModule::Release(SessionRecord& s) {
    if (!s.port) return;
    for (Handler& h : handlers_) {
        if (h.port == s.port && h.connections > 0) {
            --h.connections;
            break;
        }
    }
    s.port = 0;
}

// Gives ports marked as broken another 100 tries; listeners that are open are left alone.
void TcpModule::Reopen() {
    for (Handler& h : handlers_) {
        h.failures = 0;
        if (!h.link || !h.link->IsOpen()) OpenPort(h);
    }
}

// Closes the listeners and forgets the counts, but doesn't touch the sessions. A later Release
// finds no handler and just clears the session's port.
void TcpModule::Shutdown() {
    for (Handler& h : handlers_) h.link.reset();
    handlers_.clear();
}

}  // namespace tw::sessions
