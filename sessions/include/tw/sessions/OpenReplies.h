// Announcing an open object to the client: the open reply (36 bytes) that tells
// the client an ObjID, its object kind, the request it answers, the form and
// the data length, and the object's rights, sent with the object queued so that
// its contents follow from the send queue.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// Reply kinds of an announced object: a form, a document.
inline constexpr int kAnnounceForm = 12;
inline constexpr int kAnnounceDocument = 22;
// The tag of an announcement no request asked for.
inline constexpr std::int16_t kUnaskedTag = -1;

// The 36-byte open reply into reply (zeroed first): result 0; at 2 the kind as a client of
// version is told it (a form as every form is told, 17 from 1672 and 12 before; a document 22
// from 1915 and 5 before); at 4 the ObjID; at 6 the tag; at 10 the form; at 12 the data length;
// at 30 the object's rights as an open tells them.
void FillOCBOpenReply(const kernel::OCB& ocb, int kind, std::uint32_t version, int form, std::uint32_t length,
                      std::int16_t tag, std::uint8_t* reply);

// Prepares ocb's send state, gives it the session's next ObjID and the tag, queues it to be
// sent and sends its open reply as replyCode (7 answering an open, 60 unasked). 0, 1002 without
// an ObjID, or the send's code.
Result SendOCBOpenReply(kernel::OCB& ocb, int kind, int replyCode, int form, std::uint32_t length,
                        std::int16_t tag);
// A form announced unasked (reply 60): the server's forms kept in memory.
Result SendOCBCounts(kernel::OCB& ocb);

}  // namespace tw::sessions
