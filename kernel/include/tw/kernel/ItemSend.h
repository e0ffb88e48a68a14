// Sending item, access-list and back-link records of open objects to the current
// session's client, and finding a session's open objects. The replies go out
// through the sessions' reply layer (SessionReplies), which the sessions subsystem
// installs; the directory answers who the users in the lists are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"

namespace tw::kernel {

struct OCB;

// Reply kinds of the records sent here.
enum : int { kReplyItemRec = 8, kReplyCurrentItem = 27, kReplyACLRec = 29, kReplyBackLink = 30 };

// What the item senders need of the sessions and the directory.
class SessionReplies {
public:
    virtual ~SessionReplies() = default;
    virtual bool Present() const { return false; }
    // Sends a reply of that kind with the body to the current session's client: 0 or the
    // send's code. The stand-in has no client: 1017.
    virtual Result SendReply(int kind, const void* body, std::size_t size) { return 1017; }
    // The session's last filter of an item about to be sent: true drops it.
    virtual bool DropItem(OCB& object, const WireItemRec& wire) { return false; }
    // The session's flag bits of an item's wire record, its unread bit already set by the
    // caller's test: the stand-in leaves the record as it is.
    virtual void FillWireFlags(const ItemRec& rec, WireItemRec& wire) {}
    // The directory's answer on a user id: 1 with its kind and name (at most 23 characters),
    // 0 when the user is gone, -1 when the directory cannot tell (the stand-in).
    virtual int LookupUser(std::uint32_t userId, std::uint8_t* kind, StringPtr name) { return -1; }
    // The name of privilege group index (empty when unknown).
    virtual void GroupName(int index, StringPtr name) { name[0] = 0; }
};
SessionReplies& Replies();
// Installs the reply layer (null: back to the stand-in); returns the previous one.
SessionReplies* SetSessionReplies(SessionReplies* replies);

// The item message: the object number, the message code, the index, 0, the wire record and
// the item's status byte (folders: the record's byte 142, 7 for a reserved top folder).
struct TW_PACKED ItemRecMessage {
    std::uint16_t objNumber;
    std::uint16_t code;
    std::uint16_t index;
    std::uint16_t zero;
    WireItemRec wire;
    std::uint8_t status;
};
TW_ASSERT_SIZE(ItemRecMessage, 98);

// The body of an access-list or back-link reply: the object, the record's index, then the
// record with the kind and name of the user or group it names.
struct TW_PACKED ListRecMessage {
    std::uint16_t objNumber;
    std::uint16_t index;
    std::uint8_t kind;
    std::uint8_t flags;
    std::uint32_t id;
    std::uint32_t value;  // the rights word, or the linked item's index
    std::uint16_t id2;
    std::uint8_t name[24];
};
TW_ASSERT_SIZE(ListRecMessage, 40);

// The wire kind an item of that kind has for a client of that version.
std::uint8_t WireKindFor(std::uint8_t kind, std::uint32_t clientVersion);

// Sends object's item record (its item buffer) as item index of open object objNumber, unread
// or not: 0 without sending for a hidden item or one the session drops, else the send's code.
Result SendItemRecs(std::uint16_t objNumber, std::int32_t index, OCB& object, bool unread);
// Sends the open object's own item record (read from its parent, refreshed for storage-map
// types) as reply 27: 0, the read's or the send's code; 1020 without a parent.
Result SendCurrentItemRec(OCB& ocb);
// Sends the next access-list record (*index, then *index + 1) of the open container as reply
// 29; *done = 1 after the last. Sends nothing and returns 0 while the file is locked.
// A record of a user the directory says is gone is marked purged (written back) and sent with
// kind 1 and no name. 0, or the read's, write's or send's code.
Result SendACLRec(OCB& ocb, std::int32_t* index, int* done);
// The same over the back-link object "BackLink" beside the object (reply 30; a missing one
// is an empty list); the object stays open between calls and is closed at the end.
Result SendBackLinkRec(OCB& ocb, std::int32_t* index, int* done);
// Called as an object closes: closes the back-link object still open for its list, and
// forgets it where it is itself the back-link object of another's list.
void ForgetBackLinks(const OCB& ocb);
// Reads item n of the open object into its item buffer by the object's type: a folder of a
// volume or the volume list, a search result's records, else the container's item records.
// 0, 1020 past the end, or the read's code.
Result ReadOCBItemRec(OCB& ocb, std::int32_t n);
// The current session's open object numbered number: its open list first, then its send
// queue; null when none (or no current session).
OCB* FindSessObject(std::int32_t number);

}  // namespace tw::kernel
