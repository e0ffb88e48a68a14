#include "tw/sessions/ReadHistory.h"

#include "ProfileFields.h"

#include <algorithm>
#include <cstring>

#include "tw/kernel/Attachment.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StorageMap.h"
#include "tw/kernel/StoredObject.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/ObjectOpen.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

// The record's fields: kind, flags, date, the name (23 characters in 24 bytes), the user id.
constexpr int kHistDateAt = 2;
constexpr int kHistNameAt = 6;
constexpr int kHistNameMax = 23;
constexpr int kHistUserAt = 30;
// Flag of a record the others do not see: its user is a blind recipient (list 14).
constexpr std::uint8_t kHistoryPrivate = 0x01;

// Send flag: the reader's history record has been added for this open object.
constexpr std::uint16_t kReadNoted = 0x0200;

// Receipt kinds: read by a user, read by a calling server.
constexpr int kReceiptRead = 1;
constexpr int kReceiptReadByGateway = 3;
// Document flag bit 7: a calling server asks for a receipt when it reads the message.
constexpr std::uint8_t kGatewayReceiptWanted = 0x80;
// Item flag: the sender's own copy of a message, which asks for nothing.
constexpr std::uint16_t kItemSenderCopy = 0x2000;

// A reading of a message that asks for a receipt sends one to its author.
void SendReadReceipt(OCB& document, const directory::NameID& who) {
    const kernel::SessionRecord* s = currentSession;
    if (!s || !document.ofr || (document.itemRec.flags & kItemSenderCopy)) return;
    const std::uint8_t flags = kernel::DocHeaderOf(document.ofr).docFlags;
    // The writer reading the message tells the writer nothing.
    directory::NameID author{};
    std::memcpy(&author, kernel::DocHeaderOf(document.ofr).author, sizeof author);
    if (author.id != 0 && author.id == who.id) return;
    int kind = 0;
    if (s->clientGateway)
        kind = (flags & kGatewayReceiptWanted) ? kReceiptReadByGateway : 0;
    else
        kind = (flags & kernel::kMsgReceiptWanted) ? kReceiptRead : 0;
    if (kind == 0) return;
    if (Result r = kernel::MailTransfer().SendReceipt(document, kind, &who)) kernel::ErrorLog("Read receipt", r);
}

}  // namespace

void UserNameRecord(std::uint8_t* out) {
    directory::NameID n{};
    kernel::SessionRecord* s = currentSession;
    int len = std::min<int>(s->userName[0], sizeof n.name - 1);
    n.name[0] = std::uint8_t(len);
    std::memcpy(n.name + 1, s->userName + 1, std::size_t(len));
    n.number = s->userNumber;
    n.id = s->userId;
    n.kind = 1;
    std::memcpy(out, &n, sizeof n);
}

bool UserInList14(OCB& document, std::uint32_t userId) {
    if (!document.ofr || userId == 0 || !IsDocumentType(document.ofr->objType)) return false;
    const kernel::DocHeader& h = kernel::DocHeaderOf(document.ofr);
    for (std::int32_t i = 0; i < h.count14; ++i) {
        directory::NameID entry;
        if (kernel::ObjReadData(document.ofr, document.ofr->objType, kPartNamesOwn, i * std::int32_t(sizeof entry),
                                sizeof entry, &entry) != 0)
            return false;
        if (entry.kind != kNameMailList && entry.id == userId) return true;
    }
    return false;
}

Result AddHistoryRecord(OCB& document, int kind, const directory::NameID& who, std::uint32_t date) {
    if (!document.ofr || !IsDocumentType(document.ofr->objType)) return 1014;
    // A blind recipient's doings are private: the others who read the history do not see them.
    const bool blind = UserInList14(document, who.id);
    kernel::DocHeader& h = kernel::DocHeaderOf(document.ofr);
    if (h.count21 == 0xFFFF) return 1018;
    std::uint8_t rec[kernel::kHistoryRecSize] = {};
    rec[0] = std::uint8_t(kind);
    if (blind) rec[1] = kHistoryPrivate;
    std::memcpy(rec + kHistDateAt, &date, 4);
    int len = std::min<int>(who.name[0], kHistNameMax);
    rec[kHistNameAt] = std::uint8_t(len);
    std::memcpy(rec + kHistNameAt + 1, who.name + 1, std::size_t(len));
    std::uint32_t id = who.id;
    std::memcpy(rec + kHistUserAt, &id, 4);
    const bool inMap = kernel::smLoaded(document.ofr->sm);
    std::int32_t at = kernel::DataTypeOffset(h, kPartHistory, !inMap);
    if (at < 0) return 1016;
    at += std::int32_t(h.count21) * std::int32_t(sizeof rec);
    Result r = inMap ? kernel::ObjMapWrite(document, at, sizeof rec, 0, rec)
                     : kernel::ObjWriteAt(document.ofr, at, sizeof rec, rec);
    if (r != 0) return r;
    ++h.count21;
    document.ofr->headerChanged = true;
    return 0;
}

void NoteDocumentRead(OCB& document) {
    kernel::SessionRecord* s = currentSession;
    if (!s || (document.sendFlags & kReadNoted) || !document.parentOfr || document.itemIndex < 0) return;
    document.sendFlags |= kReadNoted;
    // A reading leaves its mark and sends its receipt; the system profile's options may keep
    // both to the first reading (a calling server's readings always leave their mark).
    const bool readBefore = !ItemUnreadIn(document.parentOfr->spec, document.itemRec);
    const std::uint8_t options = ProfileBytes()[kProfOptions];
    const bool receipt = !(readBefore && (options & kOptionNoReceiptWhenRead));
    directory::NameID who{};
    UserNameRecord(reinterpret_cast<std::uint8_t*>(&who));
    if (readBefore && (options & kOptionNoHistoryWhenRead) && !s->clientGateway) {
        if (receipt) SendReadReceipt(document, who);
        return;
    }
    kernel::OFR* ofr = document.ofr;
    const bool pending = ofr && (ofr->headerChanged || kernel::smLoaded(ofr->sm));
    Result r = AddHistoryRecord(document, s->clientGateway ? kHistoryReadByGateway : kHistoryRead, who,
                                platform::NowServerTime());
    // A reading's mark is written through at once and its sync may come a little later (the
    // close of the last opening would otherwise force it), and the item is not rewritten for
    // it: closing an object the reader only read stays cheap. Changes of the object's own go
    // the usual way at its close.
    std::int32_t dataLength = 0, headerSize = 0;
    if (r == 0 && !pending && (r = kernel::ObjDataLength(ofr, &dataLength, &headerSize)) == 0 &&
        (r = kernel::ObjWriteAt(ofr, 0, headerSize, ofr->header)) == 0) {
        ofr->headerChanged = false;
        r = kernel::ObjFileFlushLater(ofr);
    }
    if (r != 0) kernel::ErrorLog("Adding history record", r);
    if (receipt) SendReadReceipt(document, who);
}

void NoteFileSaved(OCB& file) {
    OCB* document = OpenParentOf(file);
    if (!currentSession || !document || !IsDocumentType(document->objType)) return;
    directory::NameID who{};
    UserNameRecord(reinterpret_cast<std::uint8_t*>(&who));
    if (Result r = AddHistoryRecord(*document, kHistoryFileSaved, who, platform::NowServerTime()))
        kernel::ErrorLog("Adding history record", r);
}

}  // namespace tw::sessions
