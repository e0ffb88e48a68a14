// The session user's identity as a client asks for it: an open request of the
// pseudo-object -3 for its data type 20 is answered with one data reply
// (ObjID -3, data type 20) carrying the user's name, initials and last name as
// stored form fields, then the open reply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"

namespace tw::sessions {

// The pseudo-object of the identity, and the part a client opens it for.
inline constexpr std::int16_t kIdentityObjID = -3;
inline constexpr std::int16_t kIdentityPart = 20;
// Field ids of the identity: those of the directory entry's form.
inline constexpr std::uint16_t kIdentityName = 1004;      // the name the user logs in with (23)
inline constexpr std::uint16_t kIdentityInitials = 1003;  // 3
inline constexpr std::uint16_t kIdentityLast = 1001;      // the last name (23)
// The identity's packed fields are at most this long.
inline constexpr std::size_t kIdentityMax = 232;

// The identity's fields of the current session's user packed into out (at most kIdentityMax
// bytes), texts as the wire carries them: *length. 0, 1005 without a logged-in user, or 1002.
Result PackUserIdentity(std::uint8_t* out, std::size_t* length);

// Sends the identity's data reply. Not sent (1005) to a line session (connection type 4) of a
// client before 3400, which does not know the reply. 0, or the code.
Result SendUserIdentity();

// Request 7 on ObjID -3: index 20 sends the identity, then the open reply (result, ObjID -3,
// index); any other index, or an identity that cannot be sent, is answered 1005 alone.
Result OpenUserIdentity(int replyCode, std::int16_t index);

}  // namespace tw::sessions
