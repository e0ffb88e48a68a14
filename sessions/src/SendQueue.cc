/*
 * Sends a session's open objects to its client in small steps. Objects enter the send queue when
 * they are new, when the client moves them there or when a refresh timer finds them changed; each
 * background poll then takes the head of the queue one step further. Progress lives in the OCB
 * (sendState, blockCounter, dataOffset, sendFlags), so a poll can stop anywhere and the next one
 * goes on. After its last part an object gets an end of data and moves to the open list, where its
 * refresh timer is watched. The code works on currentSession, which must be set first.
 */
#include "tw/sessions/SendQueue.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "tw/comm/CDLink.h"
#include "tw/comm/CTWP.h"
#include "tw/directory/PrivGroups.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/platform/Clock.h"
#include "WireFields.h"
#include "tw/sessions/DBObjects.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/Transfer.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/SessionStats.h"
#include "tw/sessions/WireItemFlags.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

static_assert(kDataHeadSize + comm::kMaxPacketSize <= kBodySize, "a data block and its head fit one message");

namespace {

constexpr std::int32_t kFirstObjID = 10;
constexpr std::int32_t kLastObjID = 32767;
constexpr std::int32_t kServerObjID = 32765;
// Send flag: every part has gone out; the end of data follows.
constexpr std::uint16_t kAllSent = 0x8000;


}  // namespace

// The bytes are copied into a zero-filled buffer of kBodySize, so the link is handed a full-size
// body however short the message is. A length outside 0 to kBodySize is clamped, not refused.
Result SendUnmapped(int code, const void* body, int length) {
    if (!currentSession) return comm::kLinkFailed;
    comm::CTWP* link = LinkOf(*currentSession);
    if (!link) return comm::kLinkFailed;
    std::uint8_t buf[kBodySize] = {};
    length = std::clamp(length, 0, kBodySize);
    std::memcpy(buf, body, std::size_t(length));
    return link->SendWithLength(code, buf, length, true);
}

namespace {

// The item records of the open objects go out on the session's own link.
class LinkReplies : public kernel::SessionReplies {
public:
    bool Present() const override { return true; }
    // The records' names are kept as host text: they go out as wire text.
    Result SendReply(int kind, const void* body, std::size_t size) override {
        std::uint8_t out[kBodySize] = {};
        size = std::min<std::size_t>(size, kBodySize);
        std::memcpy(out, body, size);
        // Only a message long enough to hold the whole record is converted; a shorter one goes out
        // as it came. The work is done on the copy, so the caller's record keeps its host text.
        if ((kind == kernel::kReplyItemRec || kind == kernel::kReplyCurrentItem) &&
            size >= sizeof(kernel::ItemRecMessage)) {
            kernel::ItemRecMessage m;
            std::memcpy(&m, out, sizeof m);
            ItemToWireText(m.wire);
            std::memcpy(out, &m, sizeof m);
        } else if ((kind == kernel::kReplyACLRec || kind == kernel::kReplyBackLink) &&
                   size >= sizeof(kernel::ListRecMessage)) {
            comm::TranslatePStrOut(out + offsetof(kernel::ListRecMessage, name));
        }
        return SendUnmapped(kind, out, int(size));
    }
    // Names in access lists and back links come from the directory.
    int LookupUser(std::uint32_t userId, std::uint8_t* kind, StringPtr name) override {
        return DirectoryUser(userId, kind, name);
    }
    void GroupName(int index, StringPtr name) override { directory::PrivGroupName(index, name); }
    // The unread bit the sender's test gave, the chat, own-mailbox and bit-10 rules.
    void FillWireFlags(const kernel::ItemRec& rec, kernel::WireItemRec& wire) override {
        FillWireItemRec(rec, WireFactsFor(rec, (wire.flags & kernel::kWireUnread) ? 1 : 0), wire);
    }
};

// A running sum (FNV-1a) over the wire form of the item records a container sent.
std::uint32_t AddItemSum(std::uint32_t sum, std::int32_t index, const kernel::ItemRec& rec, bool unread) {
    kernel::WireItemRec wire{};
    kernel::ItemRecToWire(rec, wire);
    if (unread) wire.flags |= kernel::kWireUnread;
    FillWireItemRec(rec, WireFactsFor(rec, unread ? 1 : 0), wire);
    // A sum of 0 means nothing has been added yet and is replaced by the FNV start value, so a
    // container that sent no items keeps 0. The index is mixed in with the record, so an item that
    // only changes place also changes the sum.
    std::uint32_t h = sum ? sum : 2166136261u;
    auto mix = [&h](const void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const std::uint8_t*>(p)[i]) * 16777619u;
    };
    mix(&index, sizeof index);
    mix(&wire, sizeof wire);
    return h;
}

std::int32_t ItemCount(OCB& ocb) {
    if (!ocb.ofr) return 0;
    const kernel::DirHeader& h = kernel::DirHeaderOf(ocb.ofr);
    return std::int32_t(h.count1) + h.count2;
}

// One item record of a container; *done after the last.
Result SendContainerStep(OCB& ocb, bool* done) {
    // A single record is sent and the object goes straight back to the open list, without an end
    // of data; *done stays false.
    if (ocb.sendState == kSendCurrentItem) {
        Result r = kernel::SendCurrentItemRec(ocb);
        MoveToOpenList(ocb);
        return r;
    }
    std::int32_t count = ItemCount(ocb);
    // The end is found on a poll that sends no record, which lets SessBackgroundSend finish the
    // object in that same poll.
    if (ocb.blockCounter >= count) {
        *done = true;
        return 0;
    }
    // With 5 items and reverse set, blockCounter 0 reads item 4 and blockCounter 4 reads item 0.
    // The record goes out under this index, not under the counter.
    std::int32_t index = ocb.reverse ? count - 1 - ocb.blockCounter : ocb.blockCounter;
    // Counted before the read, so a deleted item uses up its poll and the walk still reaches the
    // end.
    ++ocb.blockCounter;
    Result r = kernel::ReadOCBItemRec(ocb, index);
    // Deleted items are not listed.
    if (r == 0 && !(ocb.itemRec.flags & kItemDeleted)) {
        bool unread = ItemUnread(ocb, ocb.itemRec);
        ocb.itemSum = AddItemSum(ocb.itemSum, index, ocb.itemRec, unread);
        r = kernel::SendItemRecs(ocb.objID, index, ocb, unread);
    }
    return r;
}

// The sum of what the container's item list would send now.
std::uint32_t ContainerSum(OCB& ocb) {
    std::uint32_t sum = 0;
    const std::int32_t count = ItemCount(ocb);
    for (std::int32_t i = 0; i < count; ++i) {
        // An unreadable item gives a value that can't equal itemSum, so RefreshTimedOCBs takes the
        // container as changed and sends it again.
        if (kernel::ReadOCBItemRec(ocb, i) != 0) return ~ocb.itemSum;
        if (!(ocb.itemRec.flags & kItemDeleted)) sum = AddItemSum(sum, i, ocb.itemRec, ItemUnread(ocb, ocb.itemRec));
    }
    return sum;
}

}  // namespace

bool HasItemRecords(int type) {
    return type == kernel::kObjDeskTop || type == kernel::kObjConference || type == kernel::kObjFolder ||
           type == kernel::kObjExternalFolder;
}

kernel::SessionReplies& SessionLinkReplies() {
    static LinkReplies replies;
    return replies;
}

// Ids that NextObjID never hands out. The upper bound keeps an id positive in the signed 16-bit
// words that requests carry.
bool ReservedObjID(std::int32_t id) { return id < kFirstObjID || id == kServerObjID || id > kLastObjID; }

// Searches from the session's nextObjId, wrapping from 32767 to 10 and passing over ids in use on
// the open list or the send queue. After 32764 is given out, for instance, nextObjId is 32765,
// which is reserved, so the next call tries 32766. Returns 0 when a full round finds no free id; 0
// is itself reserved, so it can't be mistaken for one.
std::uint16_t NextObjID(kernel::SessionRecord& s) {
    std::int32_t id = s.nextObjId;
    for (std::int32_t tries = 0; tries <= kLastObjID; ++tries, ++id) {
        if (id > kLastObjID) id = kFirstObjID;
        if (ReservedObjID(id)) continue;
        bool used = false;
        for (void* head : {s.openList, s.sendQueue})
            for (OCB* o = static_cast<OCB*>(head); o && !used; o = o->next) used = o->objID == id;
        if (used) continue;
        s.nextObjId = std::uint16_t(id + 1 > kLastObjID ? kFirstObjID : id + 1);
        return std::uint16_t(id);
    }
    return 0;
}

// *inQueue is written only when the object is found, so callers set it to 0 beforehand. A negative
// number, as a signed request word may give, finds nothing.
OCB* FindOCBByNumber(std::int32_t objId, int* inQueue) {
    if (objId < 0 || objId > 0xFFFF) return nullptr;
    OCB* o = kernel::FindSessObject(objId);
    if (o && inQueue) *inQueue = o->list == kernel::kUnlinkSendQueue ? 1 : 0;
    return o;
}

// Rewinds an object so that it is sent again from its first part. kAllSent has to go too, or the
// next poll would send only the end of data; the other send flags stay. The type decides the first
// state, and SessBackgroundSend picks its branch by type and this state.
void ResetSendState(OCB& ocb) {
    ocb.sendFlags &= std::uint16_t(~kAllSent);
    ocb.blockCounter = 0;
    ocb.dataOffset = 0;
    ocb.itemSum = 0;
    if (HasItemRecords(ocb.objType))
        ocb.sendState = 0;
    else if (ocb.objType == kernel::kObjFile || ocb.objType == kernel::kObjFile35)
        ocb.sendState = kSendData;
    else if (IsDocumentType(ocb.objType))
        ocb.sendState = FirstDocumentState(ocb);
    else if (ocb.objType == kObjHistory)
        ocb.sendState = kPartHistory;
    else
        ocb.sendState = kSendEnvelope;
}

// The id is chosen first, so an object that gets none (1002) keeps its old id, state and list. It
// is unlinked before linking because it may already be on a list.
Result QueueNewOCB(OCB& ocb) {
    if (!ocb.session) return comm::kLinkFailed;
    std::uint16_t id = NextObjID(*ocb.session);
    if (id == 0) return 1002;
    ocb.objID = id;
    ResetSendState(ocb);
    kernel::UnlinkSessionOCB(&ocb);
    kernel::LinkSessionOCB(&ocb, kernel::kUnlinkSendQueue);
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Linking OCB[%d] into OCBQ\n", int(id));
    return 0;
}

void MoveToOpenList(OCB& ocb) {
    kernel::UnlinkSessionOCB(&ocb);
    kernel::LinkSessionOCB(&ocb, kernel::kUnlinkOpenList);
}

// Takes the object out and links it again on the list it was on, without rewinding it: one that is
// half sent goes on where it stopped. Success sends no reply; only an unknown id is answered.
Result SessSetTopPriority(const std::uint8_t* body) {
    BodyReader in(body);
    std::int32_t id = in.Word(0);
    int inQueue = 0;
    OCB* ocb = FindOCBByNumber(id, &inQueue);
    if (!ocb) return SendResultReply(18, 1005);
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Set ObjID %d to top priority\n", int(id));
    int list = ocb->list;
    kernel::UnlinkSessionOCB(ocb);
    kernel::LinkSessionOCB(ocb, list);
    currentSession->topObjId = id;
    return 0;
}

// Direction 0 takes an object off the send queue, 1 puts it back. The rewind happens on the way
// in, so an object stopped halfway is sent from its start when it returns. A move to where the
// object already is, or another direction, changes nothing and is still answered with 0.
Result SessMoveOCB(const std::uint8_t* body) {
    BodyReader in(body);
    int inQueue = 0;
    OCB* ocb = FindOCBByNumber(in.Word(0), &inQueue);
    if (!ocb) return SendResultReply(66, 1005);
    std::int16_t direction = in.Word(2);
    if (direction == 0 && inQueue) {
        MoveToOpenList(*ocb);
    } else if (direction == 1 && !inQueue) {
        ResetSendState(*ocb);
        kernel::UnlinkSessionOCB(ocb);
        kernel::LinkSessionOCB(ocb, kernel::kUnlinkSendQueue);
    }
    return SendResultReply(66, 0);
}

Result SessCloseObject(const std::uint8_t* body) {
    BodyReader in(body);
    std::int16_t id = in.Word(0);
    bool keep = in.Word(2) != 0;
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Close object %d\n", int(id));
    int inQueue = 0;
    OCB* ocb = FindOCBByNumber(id, &inQueue);
    Result r = 1005;
    if (ocb) {
        // These three are still handed the object, so they must run before CloseObj.
        CloseChatObject(*ocb);
        CloseDBResult(*ocb);
        ForgetListExpansion(*ocb);
        // The update is skipped only when the client asks for it and is at version 1700 or later;
        // an older client with the same word set still gets it.
        bool update = !(keep && currentSession->clientVersion >= 1700);
        r = kernel::CloseObj(ocb, ocb->list, update ? 1 : 0, 0);
        StatCount(*currentSession, kernel::kStatCloses);
    } else {
        // None of the session's objects: perhaps a display of the remote-access gateway.
        r = kernel::MailTransfer().RAWindowClosed(id);
    }
    std::uint8_t reply[4] = {};
    Put16(reply, r);
    Put16(reply + 2, id);
    std::uint8_t full[kBodySize] = {};
    std::memcpy(full, reply, sizeof reply);
    return SendReplyLength(LinkOf(*currentSession), 12, sizeof reply, full);
}

// Sends one block of an object's data and moves its offset on. With blocks of 500 and 1200 bytes
// of data, the calls send 500, 500 and 200, and the third sets *last. Data of exactly 1000 bytes
// ends with its second block, and empty data goes out as a head alone that is already the last.
Result SendObjectData(OCB& ocb, bool* last) {
    *last = false;
    bool document = IsDocumentType(ocb.objType);
    if (ocb.sendState != kSendData && !(document && (ocb.sendState == kPartSecond || ocb.sendState == kPartResource)))
        return 1017;
    comm::CTWP* link = currentSession ? LinkOf(*currentSession) : nullptr;
    if (!link) return comm::kLinkFailed;
    // At least 1, so that the offset advances on every call, and at most what fits behind the head
    // in one message.
    std::int32_t block = std::clamp(link->GetPacketSize(), 1, kBodySize - kDataHeadSize);
    std::int32_t length = 0, header = 0;
    if (document) {
        // A document sends its body or its second stream, each a part of its own.
        if (!ocb.ofr) return 4104;
        const kernel::DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
        const std::uint32_t part = ocb.sendState == kSendData     ? std::uint32_t{h.length6}
                                   : ocb.sendState == kPartSecond ? std::uint32_t{h.length32}
                                                                  : std::uint32_t{h.length35};
        length = std::int32_t(std::min<std::uint32_t>(part, 0x7FFFFFFF));
    } else if (Result r = kernel::ObjDataLength(ocb.ofr, &length, &header)) {
        return r;
    }
    std::int32_t start = ocb.dataOffset;
    std::int32_t n = block;
    if (start + block >= length) {
        n = std::max(length - start, 0);
        *last = true;
    }
    std::uint8_t body[kBodySize] = {};
    if (n > 0) {
        if (kernel::DebugLevel() >= 5) kernel::DBPrint("Reading %ld bytes from offset %ld\n", long(n), long(start));
        Result r = document ? kernel::ObjReadData(ocb.ofr, ocb.objType, ocb.sendState, start, n, body + kDataHeadSize)
                            : kernel::ObjReadAt(ocb.ofr, header + start, n, body + kDataHeadSize);
        if (r != 0) return r;
    }
    Put16(body, ocb.objID);
    Put16(body + 2, ocb.sendState);
    Put16(body + 4, ocb.blockCounter);
    Put16(body + 6, 0);
    // The top bit marks the last block: 200 final bytes go out as 0x80C8.
    Put16(body + 8, n | (*last ? 0x8000 : 0));
    ocb.dataOffset += block;
    ++ocb.blockCounter;
    Result sent = SendUnmapped(kReplyData, body, kDataHeadSize + n);
    if (sent == 0 && currentSession) StatCount(*currentSession, kernel::kStatDownloaded, std::uint32_t(n));
    return sent;
}

// Ends the sending of an object. Clients before version 1675 get the end of data message only when
// it is forced. The object leaves the send queue even if that message fails, so it can't hold up
// the ones behind it.
Result SessOCBDone(OCB& ocb, bool force, Result error) {
    Result r = 0;
    if (force || (currentSession && currentSession->clientVersion >= 1675)) {
        std::uint8_t head[8] = {};
        Put16(head, ocb.objID);
        Put16(head + 2, kReplyEndOfData);
        Put16(head + 6, std::int16_t(error));
        r = SendUnmapped(kReplyEndOfData, head, sizeof head);
    }
    MoveToOpenList(ocb);
    return r;
}

// Tells whether the session could send more right now, without changing anything. Gateway clients
// are left out; SessBackgroundSend asks their link through Poll instead.
bool SendQueueStreams(const kernel::SessionRecord& s) {
    if ((s.state != kernel::kSessLoggedIn && s.state != kernel::kSessLogoutWarn) || s.clientGateway) return false;
    auto* head = static_cast<OCB*>(s.sendQueue);
    comm::CTWP* link = LinkOf(s);
    comm::CDLink* line = link ? link->Link() : nullptr;
    if (!head || !line || link->State() != comm::kTWPConnected) return false;
    // A database result streams while its extension has parts ready; one that waits for its
    // extension lets the other sessions run.
    bool ready = true;
    // Only a check that succeeds and finds nothing ready stops the stream; one that fails lets it
    // run on to the next step.
    if (IsDBResult(*head) && DBBackgroundReady(*head, &ready) == 0 && !ready) return false;
    return line->TxFree() > 0 && !line->OutputHeld();
}

// Does one step for the head of the send queue. The order of the tests matters: kAllSent is looked
// at first, as a finished object must not send another part, and chats, database results and
// downloads return through their own steps before the general branches by type.
Result SessBackgroundSend() {
    kernel::SessionRecord* s = currentSession;
    if (!s) return 0;
    OCB* ocb = static_cast<OCB*>(s->sendQueue);
    if (!ocb) {
        s->beforeLogin = 1;
        return 0;
    }
    if (s->clientGateway) {
        std::int32_t flags = 2;
        comm::CTWP* link = LinkOf(*s);
        if (!link || link->Poll(flags, nullptr) != 0 || !(flags & 2)) return 0;
    }
    if (ocb->sendFlags & kSendBeforeLogin) s->beforeLogin = 1;
    // The end of data goes out on a poll of its own.
    if (ocb->sendFlags & kAllSent) return SessOCBDone(*ocb, (ocb->readState & 0x80) != 0);
    if (ocb->objType == kernel::kObjChat || ocb->objType == 15) return SendChatStep(*ocb);
    if (IsDBResult(*ocb)) return SendDBStep(*ocb);
    if (IsDownloadState(*ocb)) {
        bool gone = false;
        Result r = SendDownloadStep(*ocb, &gone);
        // With gone set the object must not be touched any more, so it is closed here only when
        // the step failed and left it in place.
        if (r != 0 && !gone) {
            ForgetTransfer(*ocb);
            kernel::CloseObj(ocb, ocb->list, 0, 0);
        }
        return r;
    }
    Result r = 0;
    // sent is set by the branches that may have put something on the link in this poll; it decides
    // below whether the end of data must wait for the next one.
    bool done = false, sent = false;
    int type = ocb->objType;
    if (type < 0 || type >= kernel::kObjTypeCount) {
        kernel::ErrorLog("DriveRet: Unknown ObjType", 0);
        // Ends as an empty object, which takes it off the queue instead of meeting the same error
        // on each poll.
        done = true;
    } else if (HasItemRecords(type)) {
        r = SendContainerStep(*ocb, &done);
    } else if (IsDocumentType(type)) {
        bool force = false;
        r = SendDocumentStep(*ocb, &done, &force);
        sent = true;
    } else if (IsListType(type)) {
        r = SendListStep(*ocb, &done);
        sent = true;
    } else if (type == kObjHistory) {
        // A history object: the history records of its document, one a poll.
        std::int32_t pos = ocb->blockCounter;
        r = SendHistoryRec(*ocb, &pos, &done, false);
        ocb->blockCounter = pos;
        sent = true;
    } else if (type == kernel::kObjText && ocb->sendState == kSendEnvelope) {
        // A text starts at its envelope (which holds nothing), then its data.
        r = SendEnvelope(*ocb);
        // Later polls take the kSendData branch. The counters restart so that the first data block
        // is number 0 at offset 0.
        ocb->sendState = kSendData;
        ocb->blockCounter = 0;
        ocb->dataOffset = 0;
    } else if (ocb->sendState == kSendData) {
        r = SendObjectData(*ocb, &done);
        sent = true;
    } else {
        // Parts of this type that have no sender go out as an empty object.
        done = true;
    }
    if (r != 0) {
        if (kernel::DebugLevel() >= 5)
            kernel::DBPrint("Error sending data item Obj%d[%d,%d]\n", int(ocb->objID), int(ocb->sendState),
                            int(ocb->blockCounter));
        // The reader learns that the object came short, and why.
        SessOCBDone(*ocb, false, r);
        return r;
    }
    // A step may have moved the object to the open list itself, and then there is nothing left to
    // end.
    if (!done || ocb->list != kernel::kUnlinkSendQueue) return 0;
    // The desktop is sent again when its items change (a CLUI or gateway session only reads
    // it once).
    if (type == kernel::kObjDeskTop) {
        if (!s->cluiFlag && !s->clientGateway) SetOCBRefresh(*ocb, kDesktopRefresh);
        // Later refreshes of the desktop then no longer set beforeLogin through this flag.
        ocb->sendFlags &= std::uint16_t(~kSendBeforeLogin);
    }
    if (!sent) return SessOCBDone(*ocb, false);
    // Something went out in this poll, so the end of data is left to the next one, which finds
    // this flag.
    ocb->sendFlags |= kAllSent;
    return 0;
}

// Zero seconds stops the object's timer. The session's refreshOCBs is not cleared here;
// RefreshTimedOCBs does that once it finds no timer left.
void SetOCBRefresh(OCB& ocb, std::uint32_t seconds) {
    ocb.refreshInterval = seconds;
    ocb.refreshStamp = platform::NowServerTime();
    if (ocb.session && seconds) ocb.session->refreshOCBs = 1;
}

// Nothing is sent at once: a changed folder gets a timer, and the next timed check compares its
// items. A timer already running keeps its stamp, so repeated changes don't put the check off.
void OCBMarkChanged(OCB& ocb) {
    if (ocb.objType == kernel::kObjFolder && !ocb.refreshInterval) SetOCBRefresh(ocb, kDesktopRefresh);
}

void RefreshTimedOCBs(std::uint32_t now) {
    kernel::SessionRecord* s = currentSession;
    if (!s || !s->refreshOCBs) return;
    bool timers = false;
    for (OCB* o = static_cast<OCB*>(s->openList); o;) {
        // Taken before the object may be linked into the send queue, after which o->next no longer
        // leads through the open list.
        OCB* next = o->next;
        if (o->refreshInterval) {
            timers = true;
            // The signed difference survives a wrap of the clock: from stamp 0xFFFFFFF0 to now
            // 0x10 is 32 seconds. A stamp later than now gives a negative number and is not yet
            // due.
            if (std::int32_t(now - o->refreshStamp) >= std::int32_t(o->refreshInterval)) {
                o->refreshStamp = now;
                // A container whose items read the same as when they were sent stays as it is.
                if (!(HasItemRecords(o->objType) && ContainerSum(*o) == o->itemSum)) {
                    std::uint16_t id = o->objID;
                    ResetSendState(*o);
                    o->objID = id;
                    kernel::UnlinkSessionOCB(o);
                    // Linked directly, not through QueueNewOCB, which would give the object a new
                    // id.
                    kernel::LinkSessionOCB(o, kernel::kUnlinkSendQueue);
                }
            }
        }
        o = next;
    }
    // Timers of objects still being sent count too; otherwise the flag would drop while they are
    // in the queue and their refresh would stop.
    for (OCB* o = static_cast<OCB*>(s->sendQueue); o && !timers; o = o->next) timers = o->refreshInterval != 0;
    s->refreshOCBs = timers ? 1 : 0;
}

}  // namespace tw::sessions
