// Chat over the wire: a session creates a private chat (request 13 of object type
// 14), invites users by inserting their name records into it (request 10 with data
// type 4), sends messages into it (request 10 with any other data type), and an
// invited session joins by opening its invitation (request 7 on the invitation's
// ObjID). Texts go by request 58 (Chat.h).
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// The data type of a chat insert that invites the user its name record names.
inline constexpr int kChatInviteData = 4;

// Request 13 for object type 14: a new private chat in memory, which the session joins
// (its member names and join follow as data replies). Reply 13: result (1030 without the
// chat right or for a user who may not create, 1002 without memory), client tag, ObjID.
Result SessCreateChat(const std::uint8_t* body);
// Whether request 10 naming objId goes to a chat of the session.
bool IsChatTarget(std::int32_t objId);
// Request 10 on a chat (body: ObjID, data type, index, offset, length, data at 12): data
// type 4 invites the user its 58-byte name record names (by user id text, else by id) and
// replies 10 with the result (1003 no such user, 1030, 1051, 1052); any other data type
// sends the bytes as a message to every member, with a reply 10 only on failure (1017 too
// long). The send's result.
Result SessChatInsert(const std::uint8_t* body);
// The open of the chat an invitation OCB names: true when objId names an invitation of the
// session, with *r 0 and *ocb the chat's new OCB (queued to be sent), or *r 1030 when the
// chat has closed meanwhile.
bool OpenInvitedChat(std::int32_t objId, kernel::OCB** ocb, Result* r);

}  // namespace tw::sessions
