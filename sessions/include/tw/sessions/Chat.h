// Chat: every session that opens a chat object becomes a member; joining,
// leaving, texts and messages reach every member's session as control messages
// (kind 9) that each session turns into data replies for its client. A member
// invites a logged-in user, whose session gets an invitation object (type 15,
// control message kind 10).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct OCB;
struct SessionRecord;
}  // namespace tw::kernel

namespace tw::sessions {

// Chat operations.
enum : int { kChatText = 0, kChatJoined = 1, kChatLeft = 2, kChatMessage = 100 };
// Data types of the chat replies.
enum : int { kDataChatEvent = 22, kDataChatName = 23, kDataInvitation = 25 };
// Reply code of the unrequested open of an invitation.
inline constexpr int kReplyUnsolicitedOpen = 60;
// The longest text of a text event, and of a message's bytes (a data reply's body).
inline constexpr int kChatTextMax = 231;
inline constexpr int kChatMessageMax = 532 - 10;
// The session's right to chat: bit 5 of its first privilege byte.
inline constexpr std::uint8_t kPrivChat = 0x20;

// The index of the session user's entry in the chat's member table; -1 when not a member.
int ChatFindMember(const kernel::OCB& ocb);
// The number of members of the chat the OCB has open.
int ChatMemberCount(const kernel::OCB& ocb);
// Makes the current session a member and announces it (operation 1): 0, 1014 for an OCB
// that is no chat, 1002 without memory.
Result ChatJoin(kernel::OCB& ocb);
// Queues the event (operation, data) for every member's session, the sender's included:
// 0, 1030 when the session is no member, 1017 for data longer than the event allows.
Result ChatOp(kernel::OCB& ocb, int operation, const void* data, std::size_t size);
// A message (operation 100): data type, index and the bytes, at most kChatMessageMax.
Result ChatMessage(kernel::OCB& ocb, std::int16_t dataType, std::int16_t index, const void* bytes,
                   std::size_t length);
// At the close of a chat OCB: announces operation 2 and removes the member; an invitation
// OCB forgets its invitation. Nothing for other OCBs.
void CloseChatObject(kernel::OCB& ocb);
// Records the kind a chat was made with (0 plain text, else the code of the client extension
// that serves it); nothing for an OCB that is no chat.
void SetChatKind(const kernel::OCB& ocb, std::uint16_t kind);
// The kind of the chat the OCB has open; 0 when none was recorded.
std::uint16_t ChatKind(const kernel::OCB& ocb);
// At the end of a session's login: it leaves every chat (the others see operation 2)
// and no member entry names the session any more.
void ChatSessionEnds(kernel::SessionRecord& session);
// Request 58 (body: ObjID, kind, text as a Pascal string at 4): kind 0 sends the text to
// every member without a reply; reply 58 with 1005, 1014 or 1017 on failure.
Result SessChatRequest(const std::uint8_t* body);
// Invites the logged-in user userId into the chat: 0, 1030 without the chat right, 1051
// when the user is not logged in, 1052 for a client below version 1550, 1002 without memory.
Result ChatInvite(std::uint32_t userId, kernel::OCB& chat);
// Runs a chat control message (kind 9 or 10) of the current session.
void RunChatNotice(int kind, const std::uint8_t* data, std::size_t size);
// The background sender's step for a chat (member names, then the join) or an invitation
// (its details) in the send queue. 0 or the send's result.
Result SendChatStep(kernel::OCB& ocb);
// Whether the chat spec names has members (it is open in some session).
bool ChatIsOpen(const kernel::ObjSpec& spec);
// The user id of member `index` of the chat the OCB has open; false outside the member count.
bool ChatMemberUser(const kernel::OCB& ocb, int index, std::uint32_t* userId);
// The user id of whoever sent the invitation OCB; false when the OCB is no invitation.
bool InvitationInviter(const kernel::OCB& ocb, std::uint32_t* userId);
// The chat an invitation OCB names; false when the OCB is no invitation.
bool InvitationChat(const kernel::OCB& ocb, kernel::ObjSpec* chat);

}  // namespace tw::sessions
