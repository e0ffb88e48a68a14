// The mail requests of a logged-in session.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct SessionRecord;
struct OCB;
}

namespace tw::mta {

inline constexpr int kSendRequest = 26;
inline constexpr int kReplyRequest = 25;
inline constexpr int kForwardRequest = 24;
// Bit of the send request's flags: take the sent message back (clear: send it, which needs the
// send privilege).
inline constexpr std::uint16_t kSendUnsend = 0x0001;
// Answers of a refused unsend: the message has not been sent; a recipient has read it.
inline constexpr int kUnsendNotSent = 1087;
inline constexpr int kUnsendRead = 1088;
// Bits of the envelope's option word that sending takes into the message's flags: a receipt on
// delivery (first byte), no non-delivery notice (second byte).
inline constexpr std::uint8_t kOptionDeliveryReceipt = 0x02;
inline constexpr std::uint8_t kOptionNoNDN = 0x10;
// The session's privilege bit of sending (first privilege byte).
inline constexpr std::uint8_t kPrivSend = 0x01;

// Sends the message item index of the session's open object objId (index -1: the open message
// objId itself): its sender becomes the session's user, the envelope's receipt and no-notice
// options become the message's flags, it goes to the queue, and the writer's item gets the sent
// mark. 0 once it is in the queue's journal; 1014 not a message, 1030 no send privilege, 1026
// already sent, 1077 no recipients, the resolution's codes (1005, 1020), 1024 queue full, or the
// store's code.
// With kSendUnsend in flags it takes the message back instead: only its writer may (1030), only
// when it was sent (kUnsendNotSent) and no recipient has read it (kUnsendRead). The unsend goes to
// the queue, which takes the recipients' items out; the message loses its sent time and the
// writer's item its sent mark at once, so it can be changed and sent again.
Result SendMessageRequest(const kernel::SessionRecord& s, std::int32_t objId, std::int32_t index, std::uint16_t flags);
// Makes the reply to (or the forward of) the message item index of the session's open object
// objId: a new message in the user's open mailbox (else beside the source) with the prefixed
// subject, addressed to the source's sender (reply) or carrying the source's text (forward), a
// history record on the source, the session-log line, and the new OCB at the head of the send
// queue in *made. 0; 1030 no send privilege, 1040 not a message, 1036 the source cannot be
// opened, 1042 write-protected, the resolution's and the store's codes (nothing left behind).
// A reply to all (replyAll) is also addressed to the source's To and Cc names, less the user.
Result ReplyOrForwardRequest(kernel::SessionRecord& s, bool forward, std::int32_t objId, std::int32_t index,
                             kernel::OCB** made, bool replyAll = false);
// Installs the request handlers in the sessions' dispatcher.
void InstallMailRequests();

}  // namespace tw::mta
