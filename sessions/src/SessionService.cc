#include "tw/sessions/StartupScan.h"
#include "tw/sessions/SessionService.h"
#include "tw/sessions/OpenObjectsReport.h"
#include "tw/sessions/DBObjects.h"
#include "tw/sessions/FormTarget.h"
#include "tw/sessions/RegistrationForm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "tw/comm/CDLink.h"
#include "tw/foundation/PStr.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/LinkStatus.h"
#include "tw/comm/Transports.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/DatagramModule.h"
#include "tw/sessions/DirectoryAccounts.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/LineConnector.h"
#include "tw/sessions/LineSessions.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SysIDTable.h"
#include "tw/sessions/NotifyTable.h"
#include "tw/sessions/SessionEnd.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/TcpModule.h"
#include "tw/sessions/Transfer.h"

namespace tw::sessions {

using kernel::SessionRecord;

namespace {

// Dispatcher rounds at most in one turn of a session task while a transfer streams: some
// 32 KB of download blocks (half the local pipe's ring, which wakes its reader once a turn),
// or as many upload blocks taken in, a packet a round. A turn of them takes well under a
// millisecond.
constexpr int kStreamRounds = 64;

// The number of the server's local pipe: 0, or the TW_PIPENUM of the environment, so that
// servers of separate installations on one machine each have a pipe of their own.
long ServerPipeNumber() {
    const char* env = std::getenv("TW_PIPENUM");
    if (!env || !*env) return 0;
    char* end = nullptr;
    long n = std::strtol(env, &end, 10);
    return end && *end == 0 && n >= 0 && n <= 0x7FFFFFFF ? n : 0;
}

int YieldToOthers() {
    kernel::TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 1);
    return 0;
}

// The text of "NetInfo" on the system volume; false when there is none.
bool ReadNetInfo(std::string* text) { return kernel::ReadSystemVolumeFile(nullptr, "NetInfo", text) == 0; }
// The session's slot in the kernel's table, or null.
kernel::SessionSlot* SlotOf(const SessionRecord& s) {
    for (int i = 0; i < kernel::sessionCount; ++i)
        if (kernel::SessionAt(i).record == &s) return &kernel::SessionAt(i);
    return nullptr;
}

// Runs the gateway call the scheduler reserved the session for (GateHold); the session is
// idle again afterwards and waits for its line as before.
void RunGatewayCall(SessionRecord& s) {
    s.awaitingLink = 0;
    kernel::MailTransfer().GatewayStart(s);
    if (s.state != kernel::kSessIdle) {
        kernel::ErrorLog("Not idle after gateway", 0);
        s.state = kernel::kSessIdle;
    }
    s.gateway = 0;
}

// Opens a serial, modem or pipe session's line and waits for a peer, retrying failed
// set-ups; true with the connected line in s.link, false when the server or the session stops.
// *turned: the line is a gateway call of this server's that the partner's run took over.
bool ConnectLine(SessionRecord& s, bool* turned) {
    if (s.lineKind == kernel::kLineToolbox || s.lineKind == kernel::kLineToolboxSerial) {
        kernel::ErrorLogf("Session %d: communications-toolbox lines are not available here", long(s.number), 0);
        kernel::SessionHooks stand;
        stand.SessionHooks::SessionTask(s);
        return false;
    }
    kernel::SessionSlot* slot = SlotOf(s);
    const char* text = slot && slot->comm ? static_cast<const char*>(slot->comm) : "";
    SessionDescription d;
    std::memset(&d, 0, sizeof d);
    if (slot) std::memcpy(&d, slot->info, sizeof d);
    bool pipe = s.connType == kConnPipe;
    bool modem = !pipe && LineHasModem(text);
    std::string setup = pipe ? std::string(text) + " PIPENUM " + std::to_string(ServerPipeNumber()) + " ORIG 0"
                             : BuildConnectText(d, text, modem);
    // A modem line that names a modem description takes its commands from it; the others use
    // a built-in modem (MODEM above 1) or none.
    std::string modemText;
    if (std::string name = pipe || !modem ? std::string() : LineModemName(text); !name.empty()) {
        PString pname = {std::uint8_t(name.size())};
        std::memcpy(pname + 1, name.data(), name.size());
        std::int16_t id = 0;
        if (Result r = ModemTable::Server().FindModem(pname, &id)) {
            kernel::ErrorLogf("FindModem %s", name.c_str(), r);
        } else if (const std::string* description = ModemTable::Server().Description(id)) {
            modemText = *description;
        }
    }
    s.directLine = modem ? 0 : 1;
    LineConnector line(s.connType, setup, modem, modemText);
    line.onReportedFailure = [&](int notice) {
        // The administrator is mailed; without mail transfer the notice goes to the error log.
        Result r = kernel::MailTransfer().MTAAdminNotice(notice);
        char subject[100], line[160];
        kernel::LookupMessage(notice, 1, subject, sizeof subject);
        kernel::FormatTextf(line, sizeof line, "Session %d: %s", int(s.number), subject);
        kernel::ErrorLog(line, r);
    };
    while (kernel::serverRunning && !s.removal) {
        // Control messages wait for no peer; the hang-up flag sets the line up anew.
        SessRunControlMessages();
        // A gateway call reserved on this line uses the port itself: the line is dropped for
        // it and set up again afterwards.
        if (s.state == kernel::kSessGateHold) {
            line.Restart();
            RunGatewayCall(s);
            // The partner's run took the call's line over: the session answers it on that line.
            if (s.link) {
                *turned = true;
                return true;
            }
            continue;
        }
        s.awaitingLink = 1;
        if (s.hangUp) {
            s.hangUp = 0;
            line.Restart();
        }
        LineConnector::Outcome o = line.Step();
        if (o == LineConnector::kConnected) {
            s.awaitingLink = 0;
            s.link = line.Take().release();
            s.lineKind = pipe ? kernel::kLineNetwork : kernel::kLineSerial;
            s.protocol = pipe ? kConnPipe : 0;
            return true;
        }
        std::int64_t wake = o == LineConnector::kFailed ? line.RetryAt() : platform::NowTicks() + 1;
        kernel::TaskYieldIdle(std::uint64_t(wake));
    }
    s.awaitingLink = 0;
    return false;
}

// The sixth connection-trace category (the five others are the link trace keys
// ShowDebugFlags prints): the link's packet counters when a line drops.
constexpr std::uint8_t kLinkStatsSwitch = 0x01;
// Ticks a dropping line has to end its connection in order.
constexpr std::int64_t kCloseTicks = 600;
// Where the system profile keeps the server's site name.
constexpr std::size_t kSiteNameOffset = 1164;

// Gives the other tasks n ticks (less when the server stops).
void PauseTicks(std::int64_t n) {
    const std::int64_t until = platform::NowTicks() + n;
    while (kernel::serverRunning && platform::NowTicks() < until) kernel::TaskYieldIdle(std::uint64_t(until));
}

// The baud index of a line's speed class as its link reports it: 0 to 8, or 100 for none.
std::int32_t LinkBaudIndex(comm::CTWP* link) {
    comm::LinkStatusRecord status{};
    std::int32_t flags = 0;
    if (!link || link->Poll(flags, &status) != 0 || status.speedClass > 8) return 100;
    return status.speedClass;
}

}  // namespace

std::string ConfiguredServerName() {
    // The system profile's site name (Pascal, at most 23 characters), blanks trimmed.
    const std::uint8_t* site = kernel::ServerSysProfile().bytes + kSiteNameOffset;
    PString name = {std::uint8_t(std::min<int>(site[0], 23))};
    std::memcpy(name + 1, site + 1, name[0]);
    foundation::PStrTrimSpaces(name);
    return name[0] ? std::string(reinterpret_cast<const char*>(name + 1), name[0]) : "Tarnwick";
}

void PrintLinkStats(comm::CTWP* link) {
    comm::CDLink* line = link ? link->Link() : nullptr;
    if (!line) return;
    comm::LinkStatusRecord status{};
    std::int32_t flags = 0;
    if (line->GetStatus(flags, &status) != 0) return;
    std::uint32_t n[std::size(status.stats)];  // copied out: the record is packed
    std::memcpy(n, status.stats, sizeof n);
    kernel::ConsolePrintf("Pkt: %ld tx %ld to %ld nak %ld rx %ld err %ld dup %ld oos\n", long(n[comm::kStatAcks]),
                          long(n[comm::kStatRetries]), long(n[comm::kStatNacks]), long(n[comm::kStatGood]),
                          long(n[comm::kStatBadCheck]), long(n[comm::kStatDuplicates]), long(n[comm::kStatOutOfSeq]));
}

int SessionService::NetworkSessionCount(int groups) {
    if (groups <= 0) return 0;
    std::string text;
    bool found = ReadNetInfo(&text);
    return ParseNetworkSessions(found ? text.c_str() : nullptr);
}

bool SessionService::StartProtocolModules() {
    std::string text;
    bool found = ReadNetInfo(&text);
    NetInfo info = ParseNetInfo(found ? text.c_str() : nullptr);
    int count = ParseNetworkSessions(found ? text.c_str() : nullptr);
    comm::InstallTransports();
    kernel::DBPrint("NETBUFS %d NETQ %d ENET %d", 6 * count + 4, count, 0);
    TcpModule::Server().Open(info, count, kernel::perSessionMemory);
    DatagramModule::Server().Open(info, ConfiguredServerName());
    int first = kernel::sessionCount + 1;
    for (int i = 0; i < count; ++i) {
        std::uint8_t desc[kernel::kSessionInfoSize] = {};
        std::int16_t number = std::int16_t(first + i);
        std::memcpy(desc, &number, sizeof number);
        if (Result r = kernel::SessCreate(desc, nullptr, 2, nullptr)) {
            char line[64];
            kernel::FormatTextf(line, sizeof line, "Session %d (LAN) could not be created:", int(number));
            kernel::ErrorLog(line, r);
        }
    }
    return TcpModule::Server().OpenCount() > 0 || DatagramModule::Server().Listening(false) ||
           DatagramModule::Server().Listening(true);
}

Result SessionService::NotifyTableInit(int users) { return NotifyTable::Server().Init(users); }
void SessionService::NotifyTableExpire() { NotifyTable::Server().Expire(); }
void SessionService::NotifyTableDump() { NotifyTable::Server().Dump(); }

std::uint32_t SessionService::TCPMemoryNeeded() { return TcpModule::Server().MemoryNeeded(); }
void SessionService::TCPShutdown() {
    TcpModule::Server().Shutdown();
    DatagramModule::Server().Shutdown();
}
void SessionService::TCPReopenPorts() { TcpModule::Server().Reopen(); }
void SessionService::ATPollConnections() {
    TcpModule::Server().Accept();
    DatagramModule::Server().Accept();
}
void SessionService::TCPReleasePort(SessionRecord& s) { TcpModule::Server().Release(s); }

Result SessionService::ProcessSerial(bool countOnly, int* count) { return sessions::ProcessSerial(countOnly, count); }

void SessionService::SessionTask(SessionRecord& s) {
    // A gateway call of this server's whose line the partner's run took over: the session
    // answers that run on the line as it is (state Gateway, before its login).
    bool turned = false;
    if (s.connType == kConnSerial || s.connType == kConnPipe) {
        if (!ConnectLine(s, &turned)) return;
    } else if (s.connType != 2) {
        kernel::SessionHooks::SessionTask(s);
        return;
    }
    // Only a session whose task waits here takes a connection: one still closing its last
    // connection's objects would lose the new one at its reset.
    s.awaitingLink = 1;
    while (kernel::serverRunning && !s.removal && !s.link) {
        if (s.state == kernel::kSessGateHold) {
            RunGatewayCall(s);
            turned = s.link != nullptr;
            s.awaitingLink = 1;
            continue;
        }
        kernel::TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 60);
    }
    s.awaitingLink = 0;
    if (!s.link) return;
    // While the line's buffers are full, the other sessions run.
    if (comm::CDLink* link = LinkOf(s)->Link()) link->SetWaitHook(YieldToOthers);
    // The line's speed, as its link reports it (a network link reports none).
    s.baudIndex = LinkBaudIndex(LinkOf(s));
    std::uint32_t now = platform::NowServerTime();
    s.timeNow = now;
    s.timeNext = now + 15;
    s.pollCounter = 0;
    s.cluiFlag = 0;
    s.loginPrompted = 0;
    s.gatewayHandshake = 0;
    s.autoRegister = 0;
    s.noProfileSave = 0;
    s.loginFailures = 0;
    s.beforeLogin = 0;
    s.usedTime = 0xFFFFFFFFu;
    s.idleTimeout = 0;
    // A network connection starts as its protocol module handed it over: from the
    // command-line port as a command-line peer, else held until it logs in. A line starts
    // connected.
    s.state = kernel::kSessConnected;
    if (s.connType == 2)
        s.state = s.connectClass == kernel::kSessConnCLUI ? kernel::kSessConnCLUI : kernel::kSessConnHold;
    if (turned) s.state = kernel::kSessGateway;
    s.cluiFlag = s.state == kernel::kSessConnCLUI ? 1 : 0;
}

void SessionService::SessDispatch(SessionRecord& s) {
    // A line told to hang up (the modems reset) before anyone logged in drops its peer; the
    // session task then sets the line up again.
    if (s.hangUp) {
        s.hangUp = 0;
        if (s.lineKind != kernel::kLineNetwork && s.state >= kernel::kSessConnected &&
            s.state <= kernel::kSessConnCLUI) {
            kernel::LogLine("Line reset: hanging up");
            EndConnection(true);
            return;
        }
    }
    sessions::SessDispatch();
    // While a transfer streams, the turn goes on with further rounds, each one receive and
    // at most one reply: a download's polls send a block each, an upload's rounds take the
    // blocks that have arrived. The other sessions wait no longer than kStreamRounds rounds.
    // A download's blocks of the turn leave the device together. (The first round is not
    // gathered: a request that came between turns, a logout among them, is answered at once.)
    if (kernel::currentSession != &s) return;
    if (UploadStreams(s)) {
        for (int n = 1; n < kStreamRounds && kernel::currentSession == &s && UploadStreams(s); ++n)
            sessions::SessDispatch();
        return;
    }
    // The parts of any object in the send queue stream the same way: a message's envelope,
    // names, blocks and end of data go in one turn instead of one turn each.
    auto streams = [&s] { return DownloadStreams(s) || SendQueueStreams(s); };
    if (!streams()) return;
    comm::CDLink* line = LinkOf(s)->Link();
    line->GatherOutput(true);
    for (int n = 1; n < kStreamRounds && kernel::currentSession == &s && streams(); ++n) sessions::SessDispatch();
    // The connection may have ended meanwhile (its link, and the socket, are gone then).
    if (LinkOf(s) && LinkOf(s)->Link() == line) line->GatherOutput(false);
}

void SessionService::SessEnd(SessionRecord& s, int reason, bool saveProfile) {
    if (!saveProfile) s.noProfileSave = 1;
    sessions::SessEnd(reason == 0, reason != 0);
}

void SessionService::SessCloseLink(SessionRecord& s) {
    comm::CTWP* link = LinkOf(s);
    if (!link) return;
    if (kernel::Switches().categories & kLinkStatsSwitch) PrintLinkStats(link);
    // An orderly end: what was sent (the last reply) leaves before the line drops, also
    // while the server stops (its sessions' logout replies are the last things sent).
    link->Disconnect();
    std::int64_t deadline = platform::NowTicks() + kCloseTicks;
    while (link->State() != comm::kTWPDisconnected && platform::NowTicks() < deadline) {
        if (link->Idle()) break;
        kernel::TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 1);
    }
    // A serial line settles before it is let go, and again after. A network connection
    // (the local pipe too) has no line to settle: it is let go at once. Held open but no
    // longer read, its peer's last packets would reset it; and a session held back would be
    // missing for the next caller and for a gateway run asked for meanwhile.
    const bool line = s.lineKind != kernel::kLineNetwork;
    if (line) PauseTicks(60);
    delete link;
    s.link = nullptr;
    if (line) PauseTicks(30);
}

void SessionService::QueueNoticeAll(int kind, const char* text) {
    kernel::BroadcastNotice(kind, text, text ? strnlen(text, kNoticeTextSize - 1) + 1 : 0);
}
void SessionService::SendServerNotice(const char* text) { QueueNoticeAll(4, text); }
// Start-up and the daily maintenance read the stored settings again and open the day's file.
void SessionService::OpenSessionLog() { ReloadSessionLogSettings(); }
void SessionService::CloseSessionLog() { SessionLog::Server().Close(); }
// The open-file table with its check, then which session holds what open.
void SessionService::CheckFilesLeftOpen() { sessions::CheckFilesLeftOpen(); }

void SessionService::ListOpenFiles() {
    kernel::SessionHooks::ListOpenFiles();
    PrintAllSessionObjects();
}

namespace {
// The conference SysID table is read at start-up and saved at shut-down and by the
// maintenance task; the rest of mail transfer keeps the kernel's defaults.
class SysIDTableHooks : public kernel::TransferHooks {
public:
    Result SysIDTableReadWrite(std::int16_t volume, std::uint32_t folder, bool read) override {
        return SysIDTable::Server().ReadWrite(volume, folder, read, false);
    }
    Result ConfTableSetNewest(std::int16_t volume, std::uint32_t folder, std::uint32_t newest) override {
        return SetConferenceNewest(volume, folder, newest);
    }
};
}  // namespace

void InstallSessions() {
    static SessionService service;
    static SysIDTableHooks transfer;
    kernel::SetTransferHooks(&transfer);
    static DirectoryAccounts accounts;
    kernel::SetSessionHooks(&service);
    SetLoginDirectory(&accounts);
    kernel::SetSessionReplies(&SessionLinkReplies());
    static SessionObjectServices objects;
    kernel::SetObjectServices(&objects);
    InstallUnreadServices();
    InstallSessionLogHooks();
    InstallRegistrationForms();
    InstallEntryForms();
    InstallDBSessionData();
}

}  // namespace tw::sessions
