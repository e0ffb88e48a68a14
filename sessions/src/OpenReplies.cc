/*
 * Tells a client about an opened object. SendOCBCounts gathers length and form id for an
 * announcement nobody asked for, and SendOCBOpenReply queues the object, has FillOCBOpenReply lay
 * out the bytes and sends them.
 */
#include "tw/sessions/OpenReplies.h"

#include <cstring>

#include "WireFields.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions {

using kernel::OCB;

void FillOCBOpenReply(const OCB& ocb, int kind, std::uint32_t version, int form, std::uint32_t length,
                      std::int16_t tag, std::uint8_t* reply) {
    // The caller's buffer must hold kOpenReplySize bytes; those not set below go out as zero.
    std::memset(reply, 0, kOpenReplySize);
    // The two announce kinds are turned into real object types before ToldObjType sees them; other
    // kinds pass unchanged.
    const int told = kind == kAnnounceForm ? kernel::kObjFormDoc : kind == kAnnounceDocument ? kernel::kObjDocument : kind;
    reply[2] = ToldObjType(told, version, false);
    Put16(reply + 4, ocb.objID);
    Put16(reply + 6, tag);
    Put16(reply + 10, form);
    Put32(reply + 12, length);
    Put32(reply + 30, OpenReplyFlags(ocb, nullptr));
}

Result SendOCBOpenReply(OCB& ocb, int kind, int replyCode, int form, std::uint32_t length, std::int16_t tag) {
    kernel::SessionRecord* s = ocb.session;
    if (!s) return comm::kLinkFailed;
    // Queued first: if that fails, the client is never told of the object.
    if (Result r = QueueNewOCB(ocb)) return r;
    std::uint8_t reply[kBodySize] = {};
    FillOCBOpenReply(ocb, kind, s->clientVersion, form, length, tag, reply);
    return SendReplyLength(LinkOf(*s), replyCode, kOpenReplySize, reply);
}

Result SendOCBCounts(OCB& ocb) {
    std::int32_t length = 0, header = 0;
    // A failed length lookup doesn't stop the announcement, which then gives length 0.
    if (kernel::ObjDataLength(ocb.ofr, &length, &header) != 0) length = 0;
    const int form = ocb.ofr ? kernel::DocHeaderOf(ocb.ofr).formId : 0;
    return SendOCBOpenReply(ocb, kAnnounceForm, kReplyUnsolicitedOpen, form, std::uint32_t(length), kUnaskedTag);
}

}  // namespace tw::sessions
