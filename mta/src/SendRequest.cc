// The send request of a logged-in session: the message named by the request
// goes to the queue, and the answer 0 means it is in the journal.
#include "tw/mta/SendRequest.h"

#include <cstring>
#include <vector>

#include "MtaText.h"
#include "tw/directory/DirectoryServices.h"
#include "tw/directory/NameID.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/mta/ItemCopy.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MsgCB.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/ContainerRequests.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemBroadcast.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/ReadHistory.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SessionLog.h"

namespace tw::mta {

namespace {

// The sender entry of the session's user: from the directory, else from the session.
NameID SessionSender(const kernel::SessionRecord& s) {
    NameID from{};
    directory::ODEntry record{};
    int status = 0;
    if (s.userId && directory::ODIsOpen() && directory::ODFindByUserID(s.userId, &status, &record, 0) == 0 &&
        status != 0) {
        directory::FillDirEntryInfo(record, &from);
        SetEntryLink(from, record.link);
        return from;
    }
    int n = s.userName[0] > 39 ? 39 : s.userName[0];
    from.name[0] = std::uint8_t(n);
    std::memcpy(from.name + 1, s.userName + 1, std::size_t(n));
    from.id = s.userId;
    from.number = std::uint16_t(s.homeVolume);
    from.kind = kRcptPerson;
    return from;
}

// The message a request names: item index of the open container objId, or, with index -1, the
// open message objId itself. *container and *index name the item that stands for it where the
// session has that container open (else null and -1). 0 or the resolution's code.
Result ResolveMessage(std::int32_t objId, std::int32_t index, kernel::ObjSpec* spec, kernel::OCB** container,
                      std::int32_t* at) {
    *container = nullptr;
    *at = -1;
    kernel::OCB* self = index == -1 && objId > 0 ? sessions::FindOCBByNumber(objId, nullptr) : nullptr;
    if (self && self->ofr && sessions::IsDocumentType(self->objType)) {
        *spec = self->ofr->spec;
        spec->kind = std::int16_t(self->objType);
        *container = sessions::ContainerOfItem(*self);
        if (*container) *at = self->itemIndex;
        return 0;
    }
    kernel::ItemRec item{};
    Result r = sessions::ResolveItemRef(objId, index, spec, container, &item);
    if (r == 0 && *container) *at = index;
    return r;
}

// The writer's item of a message: where it was named, else searched in the writer's mailbox from
// the newest item.
struct WriterItem {
    kernel::OCB* container = nullptr;
    std::int32_t index = -1;
    std::uint32_t offset = 0;
    kernel::ItemRec rec{};
};

bool NamesMessage(const kernel::ItemRec& rec, const kernel::ObjSpec& spec) {
    return rec.objFile == spec.fileNumber && rec.objVolume == spec.volume &&
           std::memcmp(rec.objName, spec.name, std::size_t(spec.name[0]) + 1) == 0;
}

bool FindWriterItem(const kernel::ObjSpec& spec, kernel::OCB* container, std::int32_t index, WriterItem* out) {
    if (container && container->ofr && index >= 0 &&
        kernel::ReadItemRec(*container->ofr, index, &out->offset, out->rec) == 0 && NamesMessage(out->rec, spec)) {
        out->container = container;
        out->index = index;
        return true;
    }
    kernel::OCB* mailbox = nullptr;
    if (!kernel::FindOwnMailboxOCB(&mailbox) || !mailbox->ofr) return false;
    const kernel::DirHeader& d = kernel::DirHeaderOf(mailbox->ofr);
    for (std::int32_t at = std::int32_t(d.count1) + d.count2 - 1; at >= 0; --at)
        if (kernel::ReadItemRec(*mailbox->ofr, at, &out->offset, out->rec) == 0 && NamesMessage(out->rec, spec) &&
            !(out->rec.flags & sessions::kItemDeleted)) {
            out->container = mailbox;
            out->index = at;
            return true;
        }
    return false;
}

// Writes the writer's item back and shows it at once in the writer's windows of its container
// and in those of other sessions.
void ShowWriterItem(WriterItem& item) {
    if (kernel::WriteItemRec(*item.container->ofr, item.offset, item.rec) != 0) return;
    sessions::TellSessionOfItem(*item.container, item.index);
    sessions::BroadcastItemChange(*item.container, item.index);
}

// The writer's item of a message that went out carries the sent mark and shows whom it went to
// (the first name of its lists).
void ShowSentItem(kernel::OCB& message, WriterItem& item) {
    const kernel::DocHeader& h = kernel::DocHeaderOf(message.ofr);
    const int list = h.count4 ? 4 : h.count5 ? 5 : 14;
    NameID first{};
    if (kernel::ObjReadData(message.ofr, message.objType, list, 0, sizeof first, &first) == 0) {
        char name[64];
        RecipientDisplayName(first, name, sizeof name, int(sizeof item.rec.text) - 1);
        std::memset(item.rec.text, 0, sizeof item.rec.text);
        item.rec.text[0] = std::uint8_t(std::strlen(name));
        std::memcpy(item.rec.text + 1, name, item.rec.text[0]);
        kernel::GetToName(message, item.rec);  // the date and size as sent
    }
    item.rec.flags |= kernel::kItemSent;
    ShowWriterItem(item);
}

// Takes a sent message back: its writer only, while no recipient has read it. The items go out of
// the recipients' containers through the queue, and the message is at once the writer's to change
// and send again.
Result UnsendMessage(const kernel::SessionRecord& s, const kernel::ObjSpec& spec, WriterItem* item, bool found) {
    kernel::OCB* message = nullptr;
    if (Result r = kernel::ObjOpen(spec, &message, 3, 0, 0)) return r;
    kernel::DocHeader& h = kernel::DocHeaderOf(message->ofr);
    NameID author{};
    std::memcpy(&author, h.author, sizeof author);
    Result r = 0;
    if (author.id != s.userId) r = 1030;
    else if (!h.sentTime && !(found && (item->rec.flags & kernel::kItemSent))) r = kUnsendNotSent;
    else if (MTAReadByOthers(*message, author.id)) r = kUnsendRead;
    else if (ServerQueue().Count() >= ServerQueue().Capacity()) r = 1024;
    // The unsend's entry carries the sent time it takes back: a recipient who reads the message
    // before the queue runs keeps it, and the message is then sent as it was.
    else r = MTASubmitFile(spec, 0, h.sentTime ? h.sentTime : platform::NowServerTime(), 0, nullptr, true, 0, 1, 0,
                           false);
    if (r == 0) {
        // Sent again later, it is a new sending, not a re-delivery.
        h.sentTime = 0;
        message->ofr->headerChanged = true;
        if (Result f = kernel::ObjFlush(message, nullptr, nullptr)) kernel::ErrorLog("Unsend", f);
        if (found) {
            item->rec.flags = std::uint16_t(item->rec.flags & ~kernel::kItemSent);
            ShowWriterItem(*item);
        }
    }
    kernel::CloseObjDefault(message, kernel::kUnlinkNone);
    return r;
}

// Approves an item held for approval in a conference (elsewhere the mark only flags an item, such
// as urgent mail in a mailbox): one who may post unheld there clears its mark,
// and the item shows as any other in every session's windows of the container. False when the
// request names no held item of a container, so that it is a send or unsend as usual; *result is
// 0 or 1030 (no right to approve there) or the write's code.
bool ApproveHeldItem(kernel::OCB* container, std::int32_t index, Result* result) {
    if (!container || !container->ofr || index < 0 || container->objType != kernel::kObjConference) return false;
    kernel::ItemRec rec{};
    std::uint32_t offset = 0;
    if (kernel::ReadItemRec(*container->ofr, index, &offset, rec) != 0 || !(rec.flags & sessions::kItemHeld) ||
        (rec.flags & sessions::kItemDeleted))
        return false;
    if (!(container->rightsWord & sessions::kRightPostUnheld)) {
        *result = 1030;
        return true;
    }
    rec.flags = std::uint16_t(rec.flags & ~sessions::kItemHeld);
    *result = kernel::WriteItemRec(*container->ofr, offset, rec);
    if (*result == 0) *result = kernel::ObjFlush(container, nullptr, nullptr);
    if (*result == 0) {
        sessions::TellSessionOfItem(*container, index);
        sessions::BroadcastItemChange(*container, index);
    }
    return true;
}

}  // namespace

Result SendMessageRequest(const kernel::SessionRecord& s, std::int32_t objId, std::int32_t index, std::uint16_t flags) {
    kernel::ObjSpec spec{};
    kernel::OCB* container = nullptr;
    std::int32_t at = -1;
    if (Result r = ResolveMessage(objId, index, &spec, &container, &at)) return r;
    // A send of an item held for approval (a conference's item) is its approval.
    if (Result approved = 0; !(flags & kSendUnsend) && ApproveHeldItem(container, at, &approved)) return approved;
    if (spec.kind != kernel::kObjMessage && spec.kind != kernel::kObjFormDoc) return 1014;
    WriterItem item;
    const bool found = FindWriterItem(spec, container, at, &item);
    if (flags & kSendUnsend) return UnsendMessage(s, spec, &item, found);
    if (!(s.rights[0] & kPrivSend)) return 1030;
    // A full queue turns the send away before the message is touched: a sender who tries
    // again costs no write.
    if (ServerQueue().Count() >= ServerQueue().Capacity()) return 1024;
    kernel::OCB* message = nullptr;
    if (Result r = kernel::ObjOpen(spec, &message, 3, 0, 0)) return r;
    kernel::DocHeader& h = kernel::DocHeaderOf(message->ofr);
    Result r = 0;
    // Only its writer sends a message: one received from another is not his to send. Queued and
    // not yet delivered, the message has its sent mark but no sent time yet.
    if (h.ownerId != 0 && h.ownerId != s.userId) r = 1078;
    else if (h.sentTime || (found && (item.rec.flags & kernel::kItemSent)) || MTAUnsendPending(spec)) r = 1026;
    else if (h.count4 + h.count5 + h.count14 == 0) r = 1077;
    if (r == 0) {
        // The sender is the session's user, whatever the client wrote.
        NameID from = SessionSender(s);
        std::memcpy(h.author, &from, sizeof from);
        // The envelope's options as the client set them: a receipt on delivery (bit 1 of the
        // first byte), no non-delivery notice (bit 4 of the second).
        const std::uint8_t first = std::uint8_t(h.optionWord), second = std::uint8_t(h.optionWord >> 8);
        if (first & kOptionDeliveryReceipt) h.docFlags |= kernel::kMsgReceiptWanted;
        if (second & kOptionNoNDN) h.msgFlags2 |= kernel::kMsgNoNDN;
        message->ofr->headerChanged = true;
        r = kernel::ObjFlush(message, nullptr, nullptr);
    }
    if (r == 0) r = MTASubmitSent(spec, platform::NowServerTime());
    if (r == 0 && found) ShowSentItem(*message, item);
    kernel::CloseObjDefault(message, kernel::kUnlinkNone);
    return r;
}

namespace {

// The name records of a source's name list, less those naming the user or already in `have`.
Result OtherNames(kernel::OCB* source, int dataType, std::uint32_t user, std::vector<NameID>& have,
                  std::vector<NameID>* out) {
    const kernel::DocHeader& h = kernel::DocHeaderOf(source->ofr);
    const std::int64_t bytes = kernel::DataPartLength(h, dataType);
    const std::size_t count = bytes > 0 ? std::size_t(bytes) / sizeof(NameID) : 0;
    std::vector<NameID> names(count);
    if (count)
        if (Result r = kernel::ObjReadData(source->ofr, source->objType, dataType, 0,
                                           std::int32_t(count * sizeof(NameID)), names.data()))
            return r;
    for (const NameID& n : names) {
        if (n.id == user && (n.kind == kRcptPerson || n.kind == kRcptPerson5)) continue;
        bool seen = false;
        for (const NameID& h2 : have) seen = seen || (h2.id == n.id && h2.number == n.number && h2.kind == n.kind);
        if (seen) continue;
        have.push_back(n);
        out->push_back(n);
    }
    return 0;
}

}  // namespace

Result ReplyOrForwardRequest(kernel::SessionRecord& s, bool forward, std::int32_t objId, std::int32_t index,
                             kernel::OCB** out, bool replyAll) {
    *out = nullptr;
    if (!(s.rights[0] & kPrivSend)) return 1030;
    kernel::ObjSpec spec{};
    kernel::OCB* parent = nullptr;
    std::int32_t at = -1;
    if (Result r = ResolveMessage(objId, index, &spec, &parent, &at)) return r;
    if (spec.kind != kernel::kObjMessage && spec.kind != kernel::kObjFormDoc) return 1040;
    kernel::OCB* source = nullptr;
    if (kernel::ObjOpen(spec, &source, 3, 0, 0) != 0) return 1036;
    // The new message goes to the user's mailbox when it is open, else beside the source.
    kernel::OCB* container = nullptr;
    if (!kernel::FindOwnMailboxOCB(&container)) container = parent;
    if (!container) {
        kernel::CloseObjDefault(source, kernel::kUnlinkNone);
        return 1005;
    }
    if (kernel::ObjectStore().WriteProtected(container->ofr->spec.volume)) {
        kernel::CloseObjDefault(source, kernel::kUnlinkNone);
        return 1042;
    }
    const kernel::DocHeader src = kernel::DocHeaderOf(source->ofr);
    unsigned char subject[82];
    PrefixedSubject(forward ? 9 : 6, src.subject, subject);
    unsigned char name[32];
    SetPascal(name, 31, std::string(reinterpret_cast<const char*>(subject + 1), subject[0]).c_str());
    kernel::ItemRec newItem{};
    kernel::OCB* made = nullptr;
    int flag = 0;
    Result r = kernel::ObjCreate(kernel::kObjMessage, name, src.formId, &container, &newItem, &made, false, s.userId,
                                 &flag, 0, nullptr, false);
    NameID from = SessionSender(s);
    if (r == 0) {
        kernel::DocHeader& h = kernel::DocHeaderOf(made->ofr);
        std::memcpy(h.author, &from, sizeof from);
        std::memcpy(h.subject, subject, sizeof h.subject);
        // dated when made, as a new message is: the envelope's date
        h.modDate = platform::NowServerTime();
        h.replyValues[0] = src.replyValues[0];
        h.replyValues[1] = src.replyValues[1];
        made->ofr->headerChanged = true;
        if (forward) {
            r = CopyMessageParts(source, made);
        } else {
            // The reply goes to the sender of the source message; to all: to its other names too.
            std::vector<NameID> to(1), cc, have;
            std::memcpy(&to[0], src.author, sizeof(NameID));
            have.push_back(to[0]);
            if (replyAll) r = OtherNames(source, 4, s.userId, have, &to);
            if (r == 0 && replyAll) r = OtherNames(source, 5, s.userId, have, &cc);
            if (r == 0)
                r = kernel::ObjWriteAt(made->ofr, kernel::DataTypeOffset(h, 4, true),
                                       std::int32_t(to.size() * sizeof(NameID)), to.data());
            if (r == 0) h.count4 = std::uint16_t(to.size());
            if (r == 0 && !cc.empty())
                r = kernel::ObjWriteAt(made->ofr, kernel::DataTypeOffset(h, 5, true),
                                       std::int32_t(cc.size() * sizeof(NameID)), cc.data());
            if (r == 0) h.count5 = std::uint16_t(cc.size());
        }
        if (r == 0) r = kernel::ObjFlush(made, nullptr, nullptr);
    }
    if (r == 0) r = AddHistoryRecord(source, forward ? kHistoryForward : kHistoryReply, from, platform::NowServerTime());
    kernel::CloseObjDefault(source, kernel::kUnlinkNone);
    if (r == 0) r = sessions::QueueNewOCB(*made);
    // its data begins with its own item, whose name is the subject's head: the client that asked
    // for it has no item record of it yet
    if (r == 0) made->sendState = sessions::kSendCurrentItem;
    if (r) {
        if (made) {
            kernel::ObjSpec gone = made->ofr->spec;
            std::int32_t at = made->itemIndex;
            kernel::CloseObj(made, made->list, 0, 0);
            if (at >= 0) kernel::ObjServices().RemoveItemRec(*container, at);
            kernel::ObjServices().DropFileReference(gone);
        }
        return r;
    }
    // the new message's item shows at once in the writer's windows of that container, and in
    // those of other sessions
    if (made->itemIndex >= 0) {
        sessions::TellSessionOfItem(*container, made->itemIndex);
        sessions::BroadcastItemChange(*container, made->itemIndex);
    }
    auto& log = sessions::SessionLog::Server();
    int event = forward ? 12 : 11;
    if (log.Wants(event)) {
        char subjectText[96];
        PascalToC(src.subject, subjectText, sizeof subjectText);
        log.Write(event, "%s,%ld,%s", subjectText, long(made->objID), forward ? "MsgForward" : "MsgReply");
    }
    *out = made;
    return 0;
}

namespace {

Result HandleSend(int code, const std::uint8_t* body) {
    kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return 1005;
    sessions::BodyReader in(body);
    std::int16_t objId = in.Word(0), index = in.Word(2);
    std::uint16_t flags = std::uint16_t(in.Word(4));
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Send ObjID=%d Index=%d\n", int(objId), int(index));
    const Result r = SendMessageRequest(*s, objId, index, flags);
    // The writer's open message shows its envelope as sent (its author and date) before the
    // answer comes.
    if (r == 0 && !(flags & kSendUnsend) && index == -1 && objId > 0)
        if (kernel::OCB* self = sessions::FindOCBByNumber(objId, nullptr);
            self && self->ofr && sessions::IsDocumentType(self->objType))
            sessions::SendEnvelope(*self);
    return sessions::SendResultReply(code, r);
}

// Requests 25 and 24 (body: ObjID, item index, and for 25 the reply kind): the reply or forward's new message, open in the
// send queue; the answer carries the result, the new ObjID and the object type.
Result HandleReplyForward(int code, const std::uint8_t* body) {
    kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return 1005;
    sessions::BodyReader in(body);
    kernel::OCB* made = nullptr;
    // the reply's kind (word 4): 1 replies to all
    Result r = ReplyOrForwardRequest(*s, code == kForwardRequest, in.Word(0), in.Word(2), &made,
                                     code == kReplyRequest && in.Word(4) == 1);
    std::uint8_t reply[sessions::kBodySize] = {};
    std::int16_t result = std::int16_t(r);
    std::memcpy(reply, &result, 2);
    if (made) {
        std::uint16_t id = made->objID;
        std::uint16_t type = kernel::kObjMessage;
        std::memcpy(reply + 2, &id, 2);
        std::memcpy(reply + 4, &type, 2);
    }
    return sessions::SendReplyLength(sessions::LinkOf(*s), code, 6, reply);
}

}  // namespace

void InstallMailRequests() {
    sessions::SetRequestHandler(kSendRequest, HandleSend);
    sessions::SetRequestHandler(kReplyRequest, HandleReplyForward);
    sessions::SetRequestHandler(kForwardRequest, HandleReplyForward);
    sessions::SetItemCopier(CopyItem);
}

}  // namespace tw::mta
