// The TCP/IP protocol module: the server's network settings ("NetInfo"), up to
// ten listening ports, and the hand-over of each accepted connection to a free
// network session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/comm/TcpListener.h"

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

inline constexpr int kMaxPortHandlers = 10;
inline constexpr std::uint16_t kStandardPort = 510;

// The network settings record of "NetInfo".
struct TW_PACKED NetInfo {
    std::int16_t ipx;            // 0
    std::uint8_t ipxNetwork[9];  // 2
    std::uint8_t ipxNet8022[9];  // 11
    std::uint8_t ipxNet8137[9];  // 20
    std::uint8_t ipxNet8023[9];  // 29
    std::uint8_t ipxNetSnap[9];  // 38
    std::int16_t ipxAuto;        // 47
    std::uint8_t spare49[4];
    std::uint16_t cluiPort;      // 53
    std::uint16_t guiPort;       // 55
    std::uint16_t guiPort2;      // 57
    std::uint16_t remoteGuiPort; // 59
    std::uint16_t twpPort;       // 61
    std::uint16_t popPort;       // 63
    std::int16_t workOffline;    // 65
    std::int16_t appleTalk;      // 67
};
TW_ASSERT_SIZE(NetInfo, 69);

// The record with its defaults, then the values of text (a missing file: text null).
NetInfo ParseNetInfo(const char* text);
// The number of network sessions the text asks for (key NETSESSIONS; 10 when absent,
// at least 1, at most 250).
int ParseNetworkSessions(const char* text);
// The receive buffer of a listening port for the memory each session has: 10000 bytes,
// plus a tenth of what lies above 70000 (even), at most 64000 in all.
long ReceiveBufferSize(long memoryPerSession);
// A Pascal string of hexadecimal digits as a number; 0 for any other character.
std::uint32_t HexPStrToLong(ConstStringPtr text);

class TcpModule {
public:
    static TcpModule& Server();

    // Makes and opens the handlers for the non-zero ports (command-line, GUI, GUI 2,
    // protocol, remote GUI), each limited to sessionLimit connections. Logs what it made.
    void Open(const NetInfo& info, int sessionLimit, long memoryPerSession);
    // Adds one handler and opens it: 0, or 1018 beyond the tenth (logged).
    Result AddPort(std::uint16_t port, bool connectHook, bool linkForm, int sessionLimit);
    // One poll of every open handler: accepted connections go to free network sessions.
    void Accept();
    // Gives back the connection session s came in on.
    void Release(kernel::SessionRecord& s);
    // Opens every closed handler again and clears the failure counts.
    void Reopen();
    // Closes every handler.
    void Shutdown();
    std::uint32_t MemoryNeeded() const { return 100000u * std::uint32_t(handlers_.size()); }
    int HandlerCount() const { return int(handlers_.size()); }
    // The handlers that are listening.
    int OpenCount() const;
    // The port handler i listens on (the real one after opening port 0); 0 when closed.
    std::uint16_t ListeningPort(int i) const;

private:
    struct Handler {
        std::uint16_t port = 0;
        std::unique_ptr<comm::TcpListener> link;
        std::uint32_t failures = 0;
        bool connectHook = false;
        bool linkForm = false;
        std::uint32_t sessionLimit = 0;
        std::uint32_t connections = 0;
    };
    void OpenPort(Handler& h);
    // Takes one waiting connection of h: false when none waited (or the port failed).
    bool AcceptOne(Handler& h);
    void Drop(Handler& h, Result code);

    std::vector<Handler> handlers_;
    long rxBuffer_ = 10000;
};

// The free network session (Idle, no line, its task waiting for one), or null.
kernel::SessionRecord* FindFreeNetSession();
// Whether a network session is idle but its task is not yet waiting for a line (it starts up,
// lets its last connection's line go, or closes what that connection left): a caller then
// waits a round.
bool NetSessionAboutToWait();

}  // namespace tw::sessions
