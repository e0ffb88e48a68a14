// The server's record of one session, and the pointer to the running task's one.
// The sessions subsystem owns the record's life; the kernel reads and writes the
// fields below (quota, state, user) on the running session's behalf.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

// Session state words: before login 2 to 5, logged in 6 and 7.
enum SessionState : std::int16_t {
    kSessIdle = 0,        // no line or no peer
    kSessGateHold = 1,    // reserved for an outgoing gateway call
    kSessConnected = 2,   // a peer is connected and has not logged in
    kSessGateway = 3,     // an outgoing gateway call ended its protocol part before login
    kSessConnHold = 4,    // connected, login refused; the peer may try again
    kSessConnCLUI = 5,    // a command-line user is connected
    kSessLoggedIn = 6,    // a user is logged in
    kSessLogoutWarn = 7,  // logged in; the logoff warning has been sent
};

// Line kinds (SessionRecord::lineKind).
enum : std::int32_t { kLineSerial = 0, kLineNetwork = 2, kLineToolbox = 3, kLineToolboxSerial = 4 };

struct SessionRecord {
    std::int16_t number = 0;
    std::int16_t state = kSessIdle;
    void* openList = nullptr;         // open objects
    void* sendQueue = nullptr;        // objects waiting to be sent
    void* link = nullptr;             // the communication link, null when none
    std::int16_t clientGateway = 0;   // a client-gateway session
    void* clientGatewayLink = nullptr;
    std::int16_t gateway = 0;         // a gateway session
    std::int16_t removal = 0;
    std::uint16_t userNumber = 0;
    std::uint32_t userId = 0;
    std::uint32_t afterUserId = 0;    // the field after the user id (own-mailbox value)
    PString userName = {0};
    std::uint8_t privileges = 0;
    std::uint32_t clientVersion = 0;
    std::int16_t connType = 0;
    std::int16_t connKind = 0;
    std::int32_t memoryInUse = 0;
    std::int32_t memoryQuota = 0;
    void* privateHeap = nullptr;
    LBHandle unreadTable = 0;
    std::uint32_t uploaded = 0;       // bytes the session uploaded
    std::uint32_t usedTime = 0;       // the time-limit expiry (server time)
    std::uint32_t timeNow = 0;        // last activity (server time)
    std::uint32_t timeNext = 0;       // next keep-alive: last activity + 15

    // Protocol state.
    std::int32_t topObjId = 0;        // object last raised to the top of a list
    std::uint16_t nextObjId = 10;     // the ObjID the next opened object gets
    std::int16_t profileVolume = 0;   // the user's profile
    std::uint32_t profileFile = 0;
    std::int32_t beforeLogin = 0;     // a request is handled in a state before login
    std::uint32_t loginTime = 0;      // server time
    std::int32_t directLine = 0;      // the line has no modem
    // The user.
    std::uint8_t userKind = 0;
    std::int16_t homeVolume = 0;
    PString password = {0};           // at most 12 characters
    std::uint8_t rights[4] = {};      // the user's privilege bytes
    void* profile = nullptr;          // the user's 940-byte profile while logged in
    // Session services.
    void* controlList = nullptr;      // pending control messages, run oldest first
    void* mailboxOCB = nullptr;       // the user's mailbox, opened at login; null once closed
    void* desktopOCB = nullptr;       // the user's desktop, opened at login (ObjID 0 names it); null once closed
    std::int16_t mailboxVolume = 0;   // the mailbox's folder (its "ENInfo" is the container)
    std::uint32_t mailboxFolder = 0;
    std::int32_t awaitingLink = 0;    // the session's task waits for a module to hand it a line
    std::int32_t stopFlag = 0;        // the session task ends at its next round
    std::int32_t cluiFlag = 0;        // the peer speaks the command-line interface
    std::int32_t dispatchSuspended = 0;
    std::int32_t loginPrompted = 0;
    // Client and line.
    std::int32_t uiVersion = 0;
    std::uint8_t fieldMode = 0;       // how form fields go out, as the login asked (comm::kFieldMode...)
    std::int32_t platform = 0;        // 1 Mac, 2 VT100, 3 Windows, 4 DOS, 5 UNIX, 6 Gateway, 7 MAPI
    std::int32_t gatewayHandshake = 0;
    std::int32_t gatewayIndex = 0;
    std::int32_t autoRegister = 0;    // logged in only to register a new user
    std::int32_t noProfileSave = 0;
    std::int32_t mailOnly = 0;        // the user's preferences: mail only (no chat invitations)
    std::int16_t sessionListPlacement[4] = {};  // where the client last placed the session list's window
    std::int32_t hangUp = 0;
    std::int32_t lineKind = kLineSerial;
    std::int16_t protocol = 0;        // network lines: 1 AppleTalk, 5 IPX, 8 TCP/IP, 15 local pipe
    std::int32_t baudIndex = 100;     // 100: no speed known
    std::int32_t failedSetups = 0;
    std::int32_t loginFailures = 0;   // logins refused since the connection came
    std::uint16_t port = 0;           // the listening port a TCP session came in on
    std::int32_t connectClass = 0;
    // Time keeping.
    std::int32_t pollCounter = 0;
    std::int32_t idleTimeout = 0;     // seconds; applied when above 15
    std::int32_t refreshOCBs = 0;
    void* stats = nullptr;            // the statistics group the session counts in
    std::uint32_t messagesSubmitted = 0;  // messages this session handed to mail transfer
    std::uint8_t remoteNameFlags = 0; // flags of the session's remote name (1: gateway status watched)
};

// The running task's session; null in the system tasks and outside the scheduler.
// Every task switch sets it (TaskTimerInit names it to the kernel).
extern SessionRecord* currentSession;

}  // namespace tw::kernel
