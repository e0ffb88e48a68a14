// The user and administration requests of a logged-in session: changing the
// password (33), broadcasting a notice (39), the administrators' control
// requests (53) and the user operations (64, 65).
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::sessions {

// Privilege bits: [0] bit 6 change the password, [1] bit 6 manage users.
inline constexpr std::uint8_t kPrivChangePassword = 0x40;
inline constexpr std::uint8_t kPrivManageUsers = 0x40;

// Control request selectors.
enum : int {
    kCtlAudit = 0,
    kCtlFastShutDown = 1,
    kCtlPoliteShutDown = 2,
    kCtlReadSystemProfile = 3,
    kCtlRestart = 4,
    kCtlForceLogoff = 5,
    kCtlDisable = 6,
    kCtlEnable = 7,
    kCtlWriteSystemProfile = 8,
    kCtlResetModems = 9,
    kCtlGatewayStop = 10,
};

// Request 33 (body: old password at 0, new password at 13, Pascal strings of at most 12
// characters): reply 33 with 0, 1030 (no privilege, or an empty new password the system
// profile does not allow), 1035 (old password wrong) or the directory's code.
Result SessChangePassword(const std::uint8_t* body);
// Request 39 (body: a Pascal string of at most 100 characters): from an administrator,
// queues the text for every session (each then sends its client reply 39); from anyone
// else nothing. No reply; 0.
Result SessBroadcastNotice(const std::uint8_t* body);
// Request 53 (body: selector, then its arguments): reply 53 with the result (1029 for a
// user who is not an administrator, 1017 for an unknown selector).
Result SessControlRequest(const std::uint8_t* body);
// Requests 64 and 65 (body: object type at 0, client tag at 6, user id at 8): 64 writes the
// user's entry and profile back through the user administration, 65 removes the user; reply
// with the result and the client tag (64 only on failure). 1017 for another object type,
// 1030 without the manage-users privilege, 1003 for no such user, the directory's code.
Result SessUserRequest(int code, const std::uint8_t* body);

}  // namespace tw::sessions
