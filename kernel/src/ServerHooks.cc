// The stand-ins of the later server subsystems, and the record of which are installed.
#include "tw/kernel/ServerHooks.h"

#include <cstring>

#include "tw/kernel/Log.h"
#include "tw/kernel/Reports.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"

namespace tw::kernel {

namespace {
DirectoryHooks gDirectoryStandIn;
SessionHooks gSessionStandIn;
TransferHooks gTransferStandIn;
DirectoryHooks* gDirectory = nullptr;
SessionHooks* gSessions = nullptr;
TransferHooks* gTransfer = nullptr;
}  // namespace

Result SessionHooks::ProcessSerial(bool countOnly, int* count) {
    if (countOnly) {
        if (count) *count = 0;
        return 0;
    }
    // The local-pipe session, numbered after the (no) serial sessions.
    std::uint8_t info[kSessionInfoSize] = {};
    info[0] = 1;
    Result r = SessCreate(info, nullptr, 15, nullptr);
    if (r != 0) ErrorLog("Session (Pipe) could not be created", r);
    return 0;
}

void SessionHooks::SessionTask(SessionRecord& session) {
    // No line to set up: the session waits for the server to stop.
    while (serverRunning && !session.removal) TaskYieldIdle(~std::uint64_t(0));
}

// The reports are the kernel's own, over its session records, open-file table and statistics.
Result SessionHooks::WriteServerStatistics(const char* path) { return kernel::WriteStatisticsFile(path); }
void SessionHooks::ListSessions() { kernel::ListSessions(); }
void SessionHooks::ShowStatistics() { kernel::ShowStatistics(); }
void SessionHooks::ListOpenFiles() {
    kernel::ListOpenFiles();
    kernel::CheckOpenFiles();
}

void TransferHooks::GatewayShutdownAll() {
    // No gateway runs and no session is to be told: the server stops.
    serverRunning = 0;
}

void TransferHooks::GatewayStart(SessionRecord& session) {
    session.gateway = 0;
    session.state = kSessIdle;
}

DirectoryHooks& Directory() { return gDirectory ? *gDirectory : gDirectoryStandIn; }
SessionHooks& SessionSetup() { return gSessions ? *gSessions : gSessionStandIn; }
TransferHooks& MailTransfer() { return gTransfer ? *gTransfer : gTransferStandIn; }

DirectoryHooks* SetDirectoryHooks(DirectoryHooks* hooks) {
    DirectoryHooks* old = gDirectory;
    gDirectory = hooks;
    return old;
}
SessionHooks* SetSessionHooks(SessionHooks* hooks) {
    SessionHooks* old = gSessions;
    gSessions = hooks;
    return old;
}
TransferHooks* SetTransferHooks(TransferHooks* hooks) {
    TransferHooks* old = gTransfer;
    gTransfer = hooks;
    return old;
}

void ReportStandIns() {
    if (!Directory().Present())
        LogLine("Not available yet: user directory, database extensions and audits (no users)");
    if (!SessionSetup().Present())
        LogLine("Not available yet: sessions and protocol modules (no client connections)");
    if (!MailTransfer().Present())
        LogLine("Not available yet: mail transfer, gateways and multi-site routes (no delivery)");
}

}  // namespace tw::kernel
