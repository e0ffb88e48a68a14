// The sessions as the server kernel reaches them: the session hooks of the
// kernel (network sessions, their task, dispatch, end, the TCP module, the
// session log and statistics), installed over the kernel's stand-in.
#pragma once

#include <string>

#include "tw/kernel/ServerHooks.h"

namespace tw::comm {
class CTWP;
}

namespace tw::sessions {

class SessionService : public kernel::SessionHooks {
public:
    bool Present() const override { return true; }
    int NetworkSessionCount(int groups) override;
    Result NotifyTableInit(int users) override;
    void NotifyTableExpire() override;
    void NotifyTableDump() override;
    bool StartProtocolModules() override;
    Result ProcessSerial(bool countOnly, int* count) override;
    std::uint32_t TCPMemoryNeeded() override;
    void TCPShutdown() override;
    void TCPReopenPorts() override;
    void ATPollConnections() override;
    void TCPReleasePort(kernel::SessionRecord& session) override;
    void SessionTask(kernel::SessionRecord& session) override;
    void SessDispatch(kernel::SessionRecord& session) override;
    void SessEnd(kernel::SessionRecord& session, int reason, bool saveProfile) override;
    void SessCloseLink(kernel::SessionRecord& session) override;
    void QueueNoticeAll(int kind, const char* text) override;
    void SendServerNotice(const char* text) override;
    void OpenSessionLog() override;
    void CloseSessionLog() override;
    void ListOpenFiles() override;
    // The start-up scan of the administrator's work folders (StartupScan.h).
    void CheckFilesLeftOpen() override;
    void DesktopItemLinked(std::uint32_t userId, kernel::OCB& desktop, std::int32_t index) override;
};

// The server name the datagram listeners advertise: the site name of the system profile, or
// "Tarnwick" when none is set.
std::string ConfiguredServerName();

// Prints the link's packet counters ("Pkt: ... oos"); nothing without a link.
void PrintLinkStats(comm::CTWP* link);

// Installs the sessions into the server kernel (once per process).
void InstallSessions();

}  // namespace tw::sessions
