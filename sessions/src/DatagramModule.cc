#include "tw/sessions/DatagramModule.h"

#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Statistics.h"
#include "tw/kernel/Task.h"

namespace tw::sessions {

namespace {
constexpr int kAppleTalkKind = 6;
constexpr int kIpxKind = 5;
const char* FamilyName(bool ipx) { return ipx ? "IPX" : "AppleTalk"; }
}  // namespace

DatagramModule& DatagramModule::Server() {
    static DatagramModule module;
    return module;
}

void DatagramModule::Open(const NetInfo& info, const std::string& server) {
    Shutdown();
    stopped_ = false;
    struct Want {
        bool on;
        bool ipx;
        std::unique_ptr<comm::DgramListener>* slot;
    } wants[] = {{info.appleTalk != 0, false, &appleTalk_}, {info.ipx != 0, true, &ipx_}};
    for (const Want& w : wants) {
        if (!w.on) continue;
        auto listener = std::make_unique<comm::DgramListener>();
        if (Result r = listener->Open(w.ipx ? kIpxKind : kAppleTalkKind, server, "")) {
            char text[80];
            kernel::FormatTextf(text, sizeof text, "Could not open %s listener:", FamilyName(w.ipx));
            kernel::ErrorLog(text, r);
            continue;
        }
        kernel::ConsolePrintf("TWP: %s Protocol Module [Server: %s]\n", FamilyName(w.ipx), server.c_str());
        *w.slot = std::move(listener);
    }
}

bool DatagramModule::Listening(bool ipx) const {
    const auto& l = ipx ? ipx_ : appleTalk_;
    return l && l->IsOpen();
}

void DatagramModule::Accept() {
    if (stopped_) return;
    Poll(appleTalk_, false);
    if (!stopped_) Poll(ipx_, true);
}

void DatagramModule::Poll(std::unique_ptr<comm::DgramListener>& listener, bool ipx) {
    if (!listener || !listener->IsOpen()) return;
    // A caller waits while a session is still getting ready.
    if (!FindFreeNetSession() && NetSessionAboutToWait()) return;
    std::unique_ptr<comm::CTWP> accepted;
    bool refused = false;
    Result linkError = 0;
    if (Result r = listener->Accept(accepted, [] { return FindFreeNetSession() != nullptr; }, &refused, &linkError)) {
        // A listener that fails stays down until the server restarts the service.
        kernel::ErrorLogf("GetATConnect: %d", long(r), 0);
        Shutdown();
        stopped_ = true;
        return;
    }
    if (refused) {
        // The client was told no session is free.
        ++refused_;
        kernel::StatAddServer(kernel::kStatRejected, 1);
        kernel::ErrorLog("No network sessions available.", 0);
    }
    if (linkError) {
        // A session was free, but its link could not be opened: the session stays free.
        char text[48];
        kernel::FormatTextf(text, sizeof text, "Could not open %s session:", FamilyName(ipx));
        kernel::ErrorLog(text, linkError);
    }
    if (!accepted) return;
    kernel::SessionRecord* s = FindFreeNetSession();
    if (!s) return;
    s->link = accepted.release();
    s->lineKind = kernel::kLineNetwork;
    s->protocol = ipx ? 5 : 1;
    s->connectClass = kernel::kSessConnHold;
    kernel::TaskNoteWork();
}

void DatagramModule::Shutdown() {
    appleTalk_.reset();
    ipx_.reset();
}

}  // namespace tw::sessions
