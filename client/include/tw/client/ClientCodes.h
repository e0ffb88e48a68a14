// Connection states, message codes, commands and result codes of the client.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/comm/MessageCodes.h"

namespace tw::client {

// Connection states of the application.
enum ConnState : std::int32_t {
    kStateOffline = 0,
    kStateLoggedIn = 1,
    kStateOpening = 2,      // the link is being opened
    kStateLoginSent = 3,
    kStateRetryWait = 6,    // waiting to retry
    kStateLoginDialog = 7,  // login refused with an offer: the dialog closes on success
    kStateLinkLost = 8,     // the link failed under us; offline until the next connect
};

// The protocol's message codes (kMsgLogin, kMsgOpen, ...) are comm's.
using namespace comm::codes;

// Requests of messages: forward, reply, send (and unsend); the object whose window the user
// works in (no answer unless the server has no such object).
enum : int {
    kMsgTopObject = 18,
    kMsgForwardRequest = 24,
    kMsgReplyRequest = 25,
    kMsgSendRequest = 26,
    kMsgFormTarget = 57,  // what an item or a directory entry's form stands for (action 0: the form)
};

// Commands of the client's menus.
enum : std::int32_t {
    kCmdLogin = 330,
    kCmdLogoff = 331,
    kCmdConnectionSettings = 332,  // File > Connection Settings...
    kCmdAfterLogin = 0x119,
    kCmdLogoffWarning = 0x11B,
    kCmdAdminMenuFailed = 0x11D,
    kCmdEndOfSession = 0x11F,   // shows the end-of-session box
    kCmdShowAlert = 0x121,      // shows the alert that waits (windowed client)
    kCmdFirstConnection = 7000,
};

// Result codes of the client.
enum : Result {
    kRcOffline = 1010,
    kRcPlatform = 1073,
    kRcNotAdmitted = 1076,
    kRcNoUser = 1003,
    kRcLinkFailed = 1027,
    kRcLinkBusy = 4006,        // link failure, progress 10
    kRcLinkRefused = 4007,     // progress 12
    kRcLinkNoAnswer = 4008,    // progress 11
    kRcLinkFailedOther = 4009,
    kRcLoginTimeout = 4037,
    kRcCloseTimeout = 4041,
    kRcLinkNoCarrier = 4044,   // progress 13
    kRcUnexpectedReply = 4047,
    kRcServerNotFound = 4077,
    kRcServerNotStarted = 4078,
    kRcNoFileObject = 4108,
    kRcFileNotFound = 4105,
    kRcRingFull = 4121,        // a program limit: no room for another pending request
    kRcLogoffWarning = 1049,   // the session ends soon
    kRcReplyTimeout = 4037,    // no reply in time
};

// Ticks: 16 ms each, 60 to the second as the connection code counts them.
// The menu resource whose first submenu is the administration menu.
inline constexpr std::int32_t kAdminMenuId = 1200;

inline constexpr std::uint32_t kTicksPerSecond = 60;
inline constexpr std::uint32_t kLoginTimeoutTicks = 1801;
inline constexpr std::uint32_t kLogoffWaitTicks = 300;
inline constexpr std::uint32_t kCloseWaitTicks = 1200;
inline constexpr std::uint32_t kReplyTimeoutTicks = 6900;

// The client's own versions in the login record.
inline constexpr std::int16_t kClientVersion = 3500;
inline constexpr std::uint8_t kLoginFlags = 0x80 | 0x20 | 3;

}  // namespace tw::client
