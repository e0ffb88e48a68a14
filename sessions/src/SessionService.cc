#include "tw/sessions/SessionService.h"

#include <cstring>
#include <string>

#include "tw/comm/CTWP.h"
#include "tw/comm/Transports.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/DirectoryAccounts.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/NotifyTable.h"
#include "tw/sessions/SessionEnd.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/TcpModule.h"

namespace tw::sessions {

using kernel::SessionRecord;

namespace {
int YieldToOthers() {
    kernel::TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 1);
    return 0;
}

// The text of "NetInfo" on the system volume; false when there is none.
bool ReadNetInfo(std::string* text) { return kernel::ReadSystemVolumeFile(nullptr, "NetInfo", text) == 0; }
}  // namespace

int SessionService::NetworkSessionCount(int groups) {
    if (groups <= 0) return 0;
    std::string text;
    bool found = ReadNetInfo(&text);
    return ParseNetworkSessions(found ? text.c_str() : nullptr);
}

void SessionService::StartProtocolModules() {
    std::string text;
    bool found = ReadNetInfo(&text);
    NetInfo info = ParseNetInfo(found ? text.c_str() : nullptr);
    int count = ParseNetworkSessions(found ? text.c_str() : nullptr);
    comm::InstallTransports();
    kernel::DBPrint("NETBUFS %d NETQ %d ENET %d", 6 * count + 4, count, 0);
    TcpModule::Server().Open(info, count, kernel::perSessionMemory);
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
}

Result SessionService::NotifyTableInit(int users) { return NotifyTable::Server().Init(users); }
void SessionService::NotifyTableExpire() { NotifyTable::Server().Expire(); }
void SessionService::NotifyTableDump() { NotifyTable::Server().Dump(); }

std::uint32_t SessionService::TCPMemoryNeeded() { return TcpModule::Server().MemoryNeeded(); }
void SessionService::TCPShutdown() { TcpModule::Server().Shutdown(); }
void SessionService::TCPReopenPorts() { TcpModule::Server().Reopen(); }
void SessionService::ATPollConnections() { TcpModule::Server().Accept(); }
void SessionService::TCPReleasePort(SessionRecord& s) { TcpModule::Server().Release(s); }

void SessionService::SessionTask(SessionRecord& s) {
    if (s.connType != 2) {
        kernel::SessionHooks::SessionTask(s);
        return;
    }
    while (kernel::serverRunning && !s.removal && !s.link)
        kernel::TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 60);
    if (!s.link) return;
    // While the line's buffers are full, the other sessions run.
    if (comm::CDLink* link = LinkOf(s)->Link()) link->SetWaitHook(YieldToOthers);
    std::uint32_t now = platform::NowServerTime();
    s.timeNow = now;
    s.timeNext = now + 15;
    s.pollCounter = 0;
    s.cluiFlag = 0;
    s.loginPrompted = 0;
    s.gatewayHandshake = 0;
    s.autoRegister = 0;
    s.noProfileSave = 0;
    s.beforeLogin = 0;
    s.usedTime = 0xFFFFFFFFu;
    s.idleTimeout = 0;
    s.state = kernel::kSessConnected;
}

void SessionService::SessDispatch(SessionRecord&) { sessions::SessDispatch(); }

void SessionService::SessEnd(SessionRecord& s, int reason, bool saveProfile) {
    if (!saveProfile) s.noProfileSave = 1;
    sessions::SessEnd(reason == 0, reason != 0);
}

void SessionService::SessCloseLink(SessionRecord& s) {
    comm::CTWP* link = LinkOf(s);
    if (!link) return;
    // An orderly end: what was sent (the last reply) leaves before the line drops.
    link->Disconnect();
    std::int64_t deadline = platform::NowTicks() + 180;
    while (link->State() != comm::kTWPDisconnected && platform::NowTicks() < deadline) {
        if (link->Idle()) break;
        kernel::TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 1);
    }
    delete link;
    s.link = nullptr;
}

void SessionService::QueueNoticeAll(int kind, const char* text) {
    kernel::BroadcastNotice(kind, text, text ? strnlen(text, kNoticeTextSize - 1) + 1 : 0);
}
void SessionService::SendServerNotice(const char* text) { QueueNoticeAll(4, text); }
void SessionService::OpenSessionLog() { SessionLog::Server().Open(); }
void SessionService::CloseSessionLog() { SessionLog::Server().Close(); }

void InstallSessions() {
    static SessionService service;
    static DirectoryAccounts accounts;
    kernel::SetSessionHooks(&service);
    SetLoginDirectory(&accounts);
}

}  // namespace tw::sessions
