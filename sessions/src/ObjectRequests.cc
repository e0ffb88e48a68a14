#include "tw/sessions/ObjectRequests.h"

#include <algorithm>
#include <iterator>
#include <vector>
#include <cstddef>
#include <cstring>

#include "WireFields.h"
#include "tw/comm/Charset.h"
#include "tw/directory/NameID.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/TextDocument.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/DBObjects.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/DirectoryItems.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ItemBroadcast.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/ReadHistory.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/ObjectUpdates.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/SystemProfileForm.h"
#include "tw/sessions/SessionStats.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::DocHeader;
using kernel::OCB;

namespace {

// The session log's events of a delete: a message or any other item, a conference's posting.
constexpr int kLogMessageDelete = 10;
constexpr int kLogConfItemDelete = 17;

constexpr int kSubjectMax = 81;
constexpr int kHeaderNameMax = 23;
constexpr int kPartMax = 0x7FFFFFFF;

// The document's parts in its storage map: 0, 1014 for an object without parts, 1008 without
// the write right, or the load's code.
Result LoadParts(OCB& ocb) {
    if (!ocb.ofr || !IsDocumentType(ocb.objType)) return 1014;
    if (!(ocb.rightsWord & kernel::kRightWriteData)) return 1008;
    return kernel::smLoad(&ocb);
}

// Sets the stored length of data part dataType: false when the part cannot hold it.
bool SetPartLength(DocHeader& h, int dataType, std::int64_t length) {
    if (length < 0) return false;
    switch (dataType) {
        case kPartBody:
            if (length > kPartMax) return false;
            h.length6 = std::uint32_t(length);
            return true;
        case kPartFields:
            if (length > kPartMax) return false;
            h.length20 = std::uint32_t(length);
            return true;
        case kPartSecond:
            if (length > 0xFFFF) return false;
            h.length32 = std::uint16_t(length);
            return true;
        default:
            return false;
    }
}

// Replaces `replaced` bytes at offset of a byte part with n bytes of data.
Result EditPart(OCB& ocb, int dataType, std::int32_t offset, std::int32_t replaced, const std::uint8_t* data,
                std::int32_t n) {
    if (Result r = LoadParts(ocb)) return r;
    DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    std::int64_t length = kernel::DataPartLength(h, dataType);
    if (offset < 0 || offset > length || replaced < 0 || offset + std::int64_t(replaced) > length) return 1020;
    std::int64_t newLength = length - replaced + n;
    DocHeader before = h;
    if (!SetPartLength(h, dataType, newLength)) return 1020;
    std::int32_t start = kernel::DataTypeOffset(before, dataType, false);
    if (start < 0) {
        h = before;
        return 1016;
    }
    Result r = kernel::ObjMapWrite(ocb, start + offset, n, replaced, data);
    if (r != 0) {
        h = before;
        return r;
    }
    ocb.ofr->headerChanged = true;
    return 0;
}

// Whether the document's fields hold field id (its datum into *datum when given); the parts
// must be loaded.
bool FieldDatum(OCB& ocb, int id, std::vector<std::uint8_t>* datum = nullptr) {
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    const std::int64_t start = kernel::DataTypeOffset(h, kPartFields, false);
    const std::uint8_t* bytes = kernel::smBytes(&ocb.ofr->sm);
    if (start < 0 || !bytes) return false;
    const std::int64_t end = std::min<std::int64_t>(start + std::int64_t{h.length20}, ocb.ofr->sm.length);
    for (std::int64_t at = start; at + 4 <= end;) {
        const int key = bytes[at] << 8 | bytes[at + 1], length = bytes[at + 2] << 8 | bytes[at + 3];
        if (at + 4 + length > end) return false;
        if (key == id) {
            if (datum) datum->assign(bytes + at + 4, bytes + at + 4 + length);
            return true;
        }
        at += 4 + length;
    }
    return false;
}

// Sets field id of the document's fields (1000 and above) to n bytes of data, or with append
// inserts them at position `at` of the field's datum (a field not written yet takes them whole
// at 0; 1020 past the datum's end, 1018 past what a field holds).
Result EditField(OCB& ocb, int id, const std::uint8_t* data, std::int32_t n, bool append = false,
                 std::int32_t at = 0) {
    if (n < 0 || (!append && n > kFormFieldMax)) return 1020;
    if (Result r = LoadParts(ocb)) return r;
    DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    std::int32_t start = kernel::DataTypeOffset(h, kPartFields, false);
    if (start < 0) return 1016;
    std::int32_t runLength = std::int32_t(std::min<std::uint32_t>(std::uint32_t{h.length20}, kPartMax));
    if (append && at > 0 && !FieldDatum(ocb, id)) return 1020;  // a field not written starts at 0
    Result r = kernel::ObjMapEdit(ocb, start, &runLength, std::uint16_t(id), n, data, at, append);
    if (r != 0) return r;
    h.length20 = std::uint32_t(runLength);
    ocb.ofr->headerChanged = true;
    return 0;
}

// Whether a field's datum is the head of a long text (its type word and a length byte, the
// text to follow as request 10).
bool LongTextHead(const std::uint8_t* data, std::int32_t n) { return n == 3 && data[0] == 0 && data[1] == 0 && data[2]; }

void SetPString(unsigned char* field, const std::uint8_t* text, int max) {
    int n = std::min<int>(text[0], max);
    std::memset(field, 0, std::size_t(max) + 1);
    field[0] = std::uint8_t(n);
    std::memcpy(field + 1, text + 1, std::size_t(n));
}

// The data of a request body: n bytes at at, or -1 when they leave the body.
std::int32_t BodyData(std::int32_t n, int at) { return n < 0 || at + n > kBodySize ? -1 : n; }

Result ReplyResultIdIndex(int code, Result r, std::int16_t id, std::int16_t index) {
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    Put16(reply + 2, id);
    Put16(reply + 4, index);
    return SendReplyLength(LinkOf(*currentSession), code, 6, reply);
}

// The container and its item index named by a request: 0 or 1005 (1020 past the last item).
Result ContainerOf(std::int16_t objId, OCB** container) {
    OCB* ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    if (!ocb || !HasItemRecords(ocb->objType)) return 1005;
    *container = ocb;
    return 0;
}

bool IsNameList(int dataType) { return dataType == 4 || dataType == 5 || dataType == 14 || dataType == 34; }

// A record that names its user by the user id text alone (id 0), as a client writes what the
// user typed, is completed from the directory's entry: 0, or 1003 when no entry has that name.
Result CompleteNameRecord(directory::NameID& n) {
    if (n.id != 0) return 0;
    const int length = std::min<int>(n.name[0], sizeof n.name - 1);
    if (length == 0 || !directory::ODIsOpen()) return 1003;
    PString name = {std::uint8_t(length)};
    std::memcpy(name + 1, n.name + 1, std::size_t(length));
    int status = 0;
    directory::ODEntry entry{};
    if (directory::ODFindByName(name, &status, &entry, 0) != 0 || status != 1 || entry.cid == 0) return 1003;
    directory::FillDirEntryInfo(entry, &n);
    return 0;
}

// Inserts one 58-byte name record at position (clamped to 0 and the list's count) of a name
// list: 0, 1020 for a record of another size or a full list, 1003 for a name the directory
// does not know, or the map's code.
Result InsertName(OCB& ocb, int dataType, std::int32_t position, const std::uint8_t* data, std::int32_t n) {
    if (n != std::int32_t(sizeof(directory::NameID))) return 1020;
    directory::NameID named;
    std::memcpy(&named, data, sizeof named);
    if (Result r = CompleteNameRecord(named)) return r;
    const auto* record = reinterpret_cast<const std::uint8_t*>(&named);
    if (Result r = LoadParts(ocb)) return r;
    DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    const std::int32_t count = std::int32_t(kernel::DataPartLength(h, dataType) / n);
    if (count >= 0xFFFF) return 1020;
    position = std::clamp<std::int32_t>(position, 0, count);
    std::int32_t start = kernel::DataTypeOffset(h, dataType, false);
    if (start < 0) return 1016;
    if (Result r = kernel::ObjMapWrite(ocb, start + position * n, n, 0, record)) return r;
    switch (dataType) {
        case 4: ++h.count4; break;
        case 5: ++h.count5; break;
        case 14: ++h.count14; break;
        default: ++h.count34; break;
    }
    h.modDate = platform::NowServerTime();
    ocb.ofr->headerChanged = true;
    return 0;
}

// Removes the name record at position of a document's name list: 0, 1020 for a position past the
// last, 1014 for no document, or the write's code.
Result RemoveName(OCB& ocb, int dataType, std::int32_t position) {
    if (!ocb.ofr || !IsDocumentType(ocb.objType)) return 1014;
    if (Result r = CheckFieldWrite(ocb, dataType)) return r;
    if (Result r = LoadParts(ocb)) return r;
    DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    const std::int32_t n = std::int32_t(sizeof(directory::NameID));
    const std::int32_t count = std::int32_t(kernel::DataPartLength(h, dataType) / n);
    if (position < 0 || position >= count) {
        kernel::ErrorLog("Attempt to delete non-existent name", 1020);
        return 1020;
    }
    const std::int32_t start = kernel::DataTypeOffset(h, dataType, false);
    if (start < 0) return 1016;
    if (Result r = kernel::ObjMapWrite(ocb, start + position * n, 0, n, nullptr)) return r;
    switch (dataType) {
        case 4: --h.count4; break;
        case 5: --h.count5; break;
        case 14: --h.count14; break;
        default: --h.count34; break;
    }
    h.modDate = platform::NowServerTime();
    ocb.ofr->headerChanged = true;
    return 0;
}

// Where an update of a name list (kinds 4, 5, 14, 34) carries its record.
constexpr int kNameUpdateAt = 22;

// Replaces the name record at position of a document's name list with a 58-byte record (its
// name in wire text): 0, 1020 for a record of another size or a position past the last, 1014
// for no document, 1003 for a name the directory does not know, or the write's code.
Result ReplaceName(OCB& ocb, int dataType, std::int32_t position, const std::uint8_t* data, std::int32_t n) {
    if (!ocb.ofr || !IsDocumentType(ocb.objType)) return 1014;
    if (n != std::int32_t(sizeof(directory::NameID))) return 1020;
    if (Result r = CheckFieldWrite(ocb, dataType)) return r;
    directory::NameID named;
    std::memcpy(&named, data, sizeof named);
    PString text = {std::uint8_t(std::min<int>(named.name[0], int(sizeof named.name) - 1))};
    std::memcpy(text + 1, named.name + 1, text[0]);
    comm::TranslatePStrIn(text);
    std::memcpy(named.name + 1, text + 1, text[0]);
    if (Result r = CompleteNameRecord(named)) return r;
    if (Result r = LoadParts(ocb)) return r;
    DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    const std::int32_t count = std::int32_t(kernel::DataPartLength(h, dataType) / n);
    if (position < 0 || position >= count) return 1020;
    const std::int32_t start = kernel::DataTypeOffset(h, dataType, false);
    if (start < 0) return 1016;
    if (Result r = kernel::ObjMapWrite(ocb, start + position * n, n, n, &named)) return r;
    h.modDate = platform::NowServerTime();
    ocb.ofr->headerChanged = true;
    return 0;
}

// The update that carries a document's attributes: the window's placement.
constexpr int kUpdateAttributes = 17;

// A document's placement from an attributes update: the window's rectangle (top, left, bottom,
// right at 6) and the split percentage at 14, kept in the header that the open reply reads the
// rectangle back from. 1020 for a rectangle that is not one.
// The attributes at offset of a request body.
kernel::CreateAttributes AttributesAt(const BodyReader& in, int offset) {
    kernel::CreateAttributes a;
    for (int i = 0; i < 4; ++i) a.placement[i] = in.Word(offset + 2 * i);
    a.splitPercent = std::uint16_t(in.Word(offset + 8));
    return a;
}

Result SetPlacement(OCB& ocb, const BodyReader& in) { return ApplyObjAttributes(ocb, AttributesAt(in, 6)); }

// The envelope's subject field, as its field update (7) and its object data carry it.
constexpr int kFieldSubject = 7;
// A field update holds at most this many bytes after its length word; a longer text comes as
// object data of the field.
constexpr int kFieldInline = 232;

// The icon an attributes update gives a container: its item in the container it was opened
// from shows it, to every session listing that container. 0 leaves the icon; an object opened
// without an item has none to change.
Result SetItemIcon(OCB& ocb, std::uint16_t icon) {
    if (icon == 0 || !ocb.parentOfr || ocb.itemIndex < 0) return 0;
    kernel::ItemRec rec{};
    std::uint32_t offset = 0;
    if (Result r = kernel::ReadItemRec(*ocb.parentOfr, ocb.itemIndex, &offset, rec)) return r;
    if (rec.value20 == icon) return 0;
    rec.value20 = icon;
    if (Result r = kernel::WriteItemRec(*ocb.parentOfr, offset, rec)) return r;
    if (OCB* container = ContainerOfItem(ocb)) {
        BroadcastItemChange(*container, ocb.itemIndex);
        TellSessionOfItem(*container, ocb.itemIndex);
    }
    return 0;
}

// The message's item in its container is named by its subject, as a delivered message's is
// (an empty subject leaves the name); the container's readers see the change. 0, or the item
// record's read or write code.
Result NameItemBySubject(OCB& ocb, ConstStringPtr subject) {
    if (!subject[0] || !ocb.parentOfr || ocb.itemIndex < 0) return 0;
    kernel::ItemRec rec{};
    std::uint32_t offset = 0;
    if (Result r = kernel::ReadItemRec(*ocb.parentOfr, ocb.itemIndex, &offset, rec)) return r;
    const int n = std::min<int>(subject[0], int(sizeof rec.name) - 1);
    std::memset(rec.name, 0, sizeof rec.name);
    rec.name[0] = std::uint8_t(n);
    std::memcpy(rec.name + 1, subject + 1, std::size_t(n));
    if (Result r = kernel::WriteItemRec(*ocb.parentOfr, offset, rec)) return r;
    if (OCB* container = ContainerOfItem(ocb)) {
        BroadcastItemChange(*container, ocb.itemIndex);
        // the writer's own windows of the container too
        TellSessionOfItem(*container, ocb.itemIndex);
    }
    return 0;
}

// The item flag of a message its writer sends (its list shows whom it goes to).
constexpr std::uint16_t kItemOutgoing = 0x0008;

// A message being written shows whom it goes to in its item, as a sent one does: the first name
// of its lists (To, then Cc, then Bcc; none, no name), told to the container's readers when it
// changed. Only the writer's item not yet sent; 0, or the item record's or the name's read or
// write code.
Result ShowItemRecipient(OCB& ocb) {
    if (!ocb.ofr || ocb.objType != kernel::kObjMessage || !ocb.parentOfr || ocb.itemIndex < 0) return 0;
    kernel::ItemRec rec{};
    std::uint32_t offset = 0;
    if (Result r = kernel::ReadItemRec(*ocb.parentOfr, ocb.itemIndex, &offset, rec)) return r;
    const std::uint16_t flags = rec.flags;
    if (!(flags & kItemOutgoing) || (flags & kernel::kItemSent)) return 0;
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    const std::pair<int, int> lists[] = {{4, h.count4}, {5, h.count5}, {14, h.count14}};
    std::uint8_t text[sizeof rec.text] = {};
    for (const auto& [list, count] : lists) {
        if (count == 0) continue;
        directory::NameID first{};
        if (Result r = kernel::ObjReadData(ocb.ofr, ocb.objType, list, 0, std::int32_t(sizeof first), &first)) return r;
        const int n = std::min<int>(first.name[0], int(sizeof first.name) - 1);
        text[0] = std::uint8_t(n);
        std::memcpy(text + 1, first.name + 1, std::size_t(n));
        break;
    }
    if (std::memcmp(text, rec.text, sizeof text) == 0) return 0;
    std::memcpy(rec.text, text, sizeof text);
    if (Result r = kernel::WriteItemRec(*ocb.parentOfr, offset, rec)) return r;
    if (OCB* container = ContainerOfItem(ocb)) {
        BroadcastItemChange(*container, ocb.itemIndex);
        TellSessionOfItem(*container, ocb.itemIndex);
    }
    return 0;
}

// A subject of n wire characters becomes the document's subject: 0, or 1020 when it is longer
// than a message keeps (nothing is cut: the subject stays as it was).
Result SetSubjectText(OCB& ocb, const std::uint8_t* text, std::int32_t n) {
    if (n < 0 || n > kSubjectMax) return 1020;
    PString subject = {std::uint8_t(n)};
    std::memcpy(subject + 1, text, std::size_t(n));
    comm::TranslatePStrIn(subject);
    if (Result r = PutObjectData(ocb, kPartSubject, 0, subject, subject[0] + 1)) return r;
    return NameItemBySubject(ocb, subject);
}

// The subject field's update: the length word at 8, the field type at 10 (0, text, most
// significant byte first), the length byte at 12 and the wire text after it. A text too long
// for the update comes as its length byte alone and follows as object data of field 7. 0; 1017
// for a type that is not text; 1020 for a length the update does not hold or a subject longer
// than a message keeps.
Result UpdateSubjectField(OCB& ocb, const std::uint8_t* body) {
    BodyReader in(body);
    const std::int32_t n = BodyData(std::uint16_t(in.Word(8)), 10);
    if (n < 3) return 1020;
    if (((body[10] << 8) | body[11]) != 0) return 1017;
    const int length = body[12];
    if (n == 3 && length + 3 >= kFieldInline) return 0;  // the text follows as data
    if (n != length + 3) return 1020;
    return SetSubjectText(ocb, body + 13, length);
}

}  // namespace

Result CheckFieldWrite(const OCB& ocb, int dataType) {
    if (dataType == kFieldNeverWritten || dataType == kRequestNeverWritten) return 1014;
    if (dataType == kGroupRightsField && ocb.ofr && kernel::DocHeaderOf(ocb.ofr).formId == kGroupForm) {
        Result r = 0;
        if (!kernel::CheckAdminRights(&r)) return 1029;
    }
    return 0;
}

Result PutObjectData(OCB& ocb, int dataType, std::int32_t offset, const std::uint8_t* data, std::int32_t n) {
    if (!ocb.ofr || !IsDocumentType(ocb.objType)) return 1014;
    if (!(ocb.rightsWord & kernel::kRightWriteData)) return 1008;
    if (Result r = CheckFieldWrite(ocb, dataType)) return r;
    if (n < 0) return 1020;
    DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    switch (dataType) {
        case kPartBody:
        case kPartFields:
        case kPartSecond: {
            std::int64_t length = kernel::DataPartLength(h, dataType);
            if (offset < 0 || offset > length) return 1020;
            std::int32_t replaced = std::int32_t(std::min<std::int64_t>(n, length - offset));
            return EditPart(ocb, dataType, offset, replaced, data, n);
        }
        case kPartSubject:
            SetPString(h.subject, data, kSubjectMax);
            break;
        case kPartEnvelope: {
            // The option word: bits a session lacks the rights for are cleared.
            std::uint8_t first = data[0], second = data[1];
            const std::uint8_t rights = currentSession ? currentSession->rights[1] : 0;
            if (!(rights & 0x80) && (first & 0xE0) == 0xE0) first &= 0x1F;
            if (!(rights & 0x10)) {
                first &= std::uint8_t(~0x03);
                second &= std::uint8_t(~0x80);
            }
            h.optionWord = std::uint16_t(first | second << 8);
            break;
        }
        case 8010:
            SetPString(h.headerName, data, kHeaderNameMax);
            break;
        default:
            if (dataType >= 1000 && dataType < 8000) {
                Result r = EditField(ocb, dataType, data, n);
                // A server form shows the value it keeps, where that is not the one sent (a long
                // text once all of it came).
                if (r == 0 && !LongTextHead(data, n)) r = EchoServerFormField(ocb, dataType, data, n);
                return r;
            }
            return 1017;
    }
    h.modDate = platform::NowServerTime();
    ocb.ofr->headerChanged = true;
    return 0;
}

Result InsertObjectData(OCB& ocb, int dataType, std::int32_t offset, const std::uint8_t* data, std::int32_t n) {
    if (ocb.ofr && ocb.objType == kernel::kObjText && dataType == kPartSecond) {
        // A second stream turns a text into a document: a text has none yet, so it starts at 0.
        if (n < 0 || n > 0xFFFF) return 1020;
        if (offset != 0) return 1020;
        if (!(ocb.rightsWord & kernel::kRightWriteData)) return 1008;
        if (Result r = kernel::ObjTextToDocument(&ocb)) return r;
    }
    if (!ocb.ofr || !IsDocumentType(ocb.objType)) return 1014;
    if (Result r = CheckFieldWrite(ocb, dataType)) return r;
    if (n < 0) return 1020;
    if (IsNameList(dataType)) {
        if (Result r = InsertName(ocb, dataType, offset, data, n)) return r;
        if (Result r = ShowItemRecipient(ocb)) kernel::ErrorLog("Showing the recipient", r);
        return 0;
    }
    if (dataType >= 1000 && dataType < 8000) {
        // a field's long text or data after its update: into the datum at its place
        Result r = EditField(ocb, dataType, data, n, true, offset);
        if (r == 0) {
            std::vector<std::uint8_t> datum;
            if (FieldDatum(ocb, dataType, &datum))
                r = EchoServerFormField(ocb, dataType, datum.data(), std::int32_t(datum.size()));
        }
        return r;
    }
    if (dataType == kFieldSubject) return SetSubjectText(ocb, data, n);
    if (dataType != kPartBody && dataType != kPartSecond) return 1017;
    return EditPart(ocb, dataType, offset, 0, data, n);
}

Result DeleteObjectData(OCB& ocb, int dataType, std::int32_t offset, std::int32_t n) {
    if (!ocb.ofr || !IsDocumentType(ocb.objType)) return 1014;
    // the body's text and its style runs: a writer replaces both by deleting and inserting
    if (dataType != kPartBody && dataType != kPartSecond) return 1017;
    if (n < 0) return 1020;
    return EditPart(ocb, dataType, offset, n, nullptr, 0);
}

Result SessUpdateObject(const std::uint8_t* body) {
    BodyReader in(body);
    std::int16_t objId = in.Word(0);
    int kind = std::uint16_t(in.Word(2));
    std::int16_t index = in.Word(4);
    OCB* ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    Result r = 0;
    if (objId == kPrefsObjID) {
        r = UpdateUserPrefs(kind, body);
    } else if (!ocb) {
        r = 1005;
    } else if (IsOtherUpdateTarget(*ocb)) {
        r = UpdateOtherObject(*ocb, kind, body);
    } else if (HasItemRecords(ocb->objType)) {
        if (kind == 15) {
            // word 6: 0 the user read the item, 1 the user wants it unread again
            r = in.Word(6) == 1 ? MarkItemUnread(*ocb, index) : UpdateItemSysID(*ocb, index, true, nullptr);
        } else if (kind == 17) {
            // The size limit in kilobytes at 8; at 14 the limit action (low byte) and the option
            // byte (high byte).
            ContainerSettings settings;
            settings.sizeLimitKB = std::uint32_t(in.Long(8));
            settings.limitAction = std::uint16_t(in.Word(14)) & 0xFF;
            settings.options = std::uint16_t(in.Word(14)) >> 8;
            // How the client shows the container, in the bytes the link leaves as they are: the
            // view at 6 (with kAttributesOnly the update carries the attributes alone and the
            // settings stay), the sort order at 7, and the icon in the word at 12.
            settings.view = std::uint8_t(body[6] & ~kAttributesOnly);
            settings.sort = body[7];
            settings.attributesOnly = (body[6] & kAttributesOnly) != 0;
            r = SetContainerSettings(*ocb, settings);
            std::uint16_t icon = 0;
            std::memcpy(&icon, body + 12, 2);
            if (r == 0) r = SetItemIcon(*ocb, icon);
        } else if (kind == 1) {
            PString name = {0};
            in.HostText(22, 24, name);
            if (kernel::DebugLevel() >= 5) kernel::DBPrint("Location %d,%d\n", in.Word(8), in.Word(10));
            r = ChangeItem(*ocb, index, 1, std::uint32_t(in.Long(8)), name);
            if (r == 0) BroadcastItemChange(*ocb, index);
        } else if (kind == 16) {
            // A mark: the item keeps its place and its name; the request carries no location.
            r = ChangeItem(*ocb, index, 16, 0, nullptr);
            if (r == 0) BroadcastItemChange(*ocb, index);
        } else {
            r = 1017;
        }
    } else if (IsDocumentType(ocb->objType)) {
        if (!(ocb->rightsWord & kernel::kRightWriteData)) {
            r = 1067;
        } else if (Result refused = CheckFieldWrite(*ocb, kind)) {
            r = refused;
        } else if (kind == kPartBody || kind == kPartFields || kind == kPartSecond) {
            std::int32_t n = BodyData(std::uint16_t(in.Word(10)), 12);
            r = n < 0 ? 1020 : PutObjectData(*ocb, kind, in.Long(6), body + 12, n);
        } else if (kind == kPartSubject) {
            PString subject = {0};
            in.HostText(6, kSubjectMax + 1, subject);
            r = PutObjectData(*ocb, kind, 0, subject, subject[0] + 1);
        } else if (kind == kFieldSubject) {
            r = UpdateSubjectField(*ocb, body);
        } else if (kind == kPartEnvelope) {
            r = PutObjectData(*ocb, kind, 0, body + 6, 2);
        } else if (kind == kUpdateAttributes) {
            r = SetPlacement(*ocb, in);
        } else if (kind == 8010) {
            PString name = {0};
            in.HostText(6, kHeaderNameMax + 1, name);
            r = PutObjectData(*ocb, kind, 0, name, name[0] + 1);
        } else if (IsNameList(kind)) {
            // a name of a list changed in place: the 58-byte record from 22, past the words the
            // link turns in an update without data of its own
            r = ReplaceName(*ocb, kind, index, body + kNameUpdateAt, std::int32_t(sizeof(directory::NameID)));
            if (r == 0)
                if (Result shown = ShowItemRecipient(*ocb)) kernel::ErrorLog("Showing the recipient", shown);
        } else if (kind >= 1000 && kind < 8000) {
            std::int32_t n = BodyData(std::uint16_t(in.Word(8)), 10);
            r = n < 0 ? 1020 : PutObjectData(*ocb, kind, 0, body + 10, n);
        } else {
            r = 1017;
        }
    } else if (ocb->objType == kernel::kObjChat) {
        // Kind 6 says a line in the chat (its bytes as a part's, from 12), answered only when
        // it fails.
        if (kind != kPartBody) {
            r = 1017;
        } else {
            std::int32_t n = BodyData(std::uint16_t(in.Word(10)), 12);
            PString text = {0};
            text[0] = std::uint8_t(std::clamp<std::int32_t>(n, 0, kChatTextMax));
            std::memcpy(text + 1, body + 12, text[0]);
            r = n < 0 ? 1020 : ChatOp(*ocb, kChatText, text, std::size_t(text[0]) + 1);
            if (r == 0) return 0;
        }
    } else if (ocb->objType == kObjAccessList) {
        r = SessAccessUpdate(*ocb, kind, body);
    } else {
        r = 1008;
    }
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    return SendReplyLength(LinkOf(*currentSession), 9, 2, reply);
}

Result SessInsertObjectData(const std::uint8_t* body) {
    BodyReader in(body);
    std::int16_t objId = in.Word(0);
    int dataType = std::uint16_t(in.Word(2));
    std::int16_t index = in.Word(4);
    OCB* ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    Result r = 0;
    if (!ocb) {
        r = 1005;
    } else if (IsDBResult(*ocb)) {
        r = InsertResultPart(*ocb, dataType, body);
    } else if (ocb->objType != kernel::kObjMemoryForm &&
               kernel::ObjectStore().WriteProtected(ocb->ofr ? ocb->ofr->spec.volume : 0)) {
        // (a form kept in memory has no volume to protect)
        r = 1042;
    } else if (!IsDocumentType(ocb->objType) && !(ocb->objType == kernel::kObjText && dataType == kPartSecond)) {
        r = 1008;
    } else {
        std::int32_t n = BodyData(in.Word(10) & 0x7FFF, 12);
        std::uint8_t data[kBodySize];
        if (n > 0) std::memcpy(data, body + 12, std::size_t(n));
        // A name record's name comes in wire text; names are kept as host text.
        if (IsNameList(dataType) && n == std::int32_t(sizeof(directory::NameID))) {
            unsigned char* name = data + offsetof(directory::NameID, name);
            PString text = {std::uint8_t(std::min<int>(name[0], int(sizeof(directory::NameID::name)) - 1))};
            std::memcpy(text + 1, name + 1, text[0]);
            comm::TranslatePStrIn(text);
            std::memcpy(name + 1, text + 1, text[0]);
        }
        r = n < 0 ? 1020 : InsertObjectData(*ocb, dataType, in.Long(6), data, n);
    }
    return ReplyResultIdIndex(10, r, objId, index);
}

Result SessDeleteObject(const std::uint8_t* body) {
    BodyReader in(body);
    std::int16_t objId = in.Word(0);
    int kind = std::uint16_t(in.Word(2));
    std::int16_t index = in.Word(4);
    OCB* ocb = nullptr;
    Result r = 0;
    if (kind == kPartBody || kind == kPartSecond) {
        // bytes of the body or of its style runs: the count at 4, the offset at 6
        ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
        r = ocb ? DeleteObjectData(*ocb, kind, in.Long(6), std::uint16_t(in.Word(4))) : 1005;
        index = 0;
    } else if (kind == 7) {
        ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
        // taking an attachment off changes the document's contents
        r = !ocb ? 1005 : !(ocb->rightsWord & kernel::kRightWriteData) ? 1008 : kernel::DeleteAttachments(ocb, index);
    } else if (IsNameList(kind) && (ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr) &&
               IsDocumentType(ocb->objType)) {
        // a name of a document's list, by its position
        r = RemoveName(*ocb, kind, index);
        if (r == 0)
            if (Result shown = ShowItemRecipient(*ocb)) kernel::ErrorLog("Showing the recipient", shown);
    } else if (IsNameList(kind) && ocb && IsDBResult(*ocb)) {
        // a name of a database result's list: its extension is told
        r = RemoveResultName(*ocb, index);
    } else {
        // an opened document with index -1 names its own item in the container it came from
        std::int16_t item = index;
        OCB* document = objId > 0 && index == -1 ? FindOCBByNumber(objId, nullptr) : nullptr;
        if (document && IsDocumentType(document->objType)) {
            ocb = ContainerOfItem(*document);
            item = std::int16_t(document->itemIndex);
            r = ocb && item >= 0 ? 0 : 1005;
        } else {
            r = ContainerOf(objId, &ocb);
        }
        // A conference's posting is logged as one, anything else as a message deleted.
        kernel::ItemRec deleted{};
        std::uint32_t at = 0;
        const bool posting = r == 0 && ocb->ofr && kernel::ReadItemRec(*ocb->ofr, item, &at, deleted) == 0 &&
                             deleted.Type() == kernel::kObjConfItem;
        if (r == 0) r = UpdateItemSysID(*ocb, item, false, nullptr);
        if (r == 0) BroadcastItemRemoved(*ocb, item);
        if (r == 0 && ocb->ofr) {
            char line[96];
            kernel::FormatSessionLogText(line, sizeof line, "%#s,%ld,%s", ocb->name, long(item), FormatOCBFid(*ocb));
            kernel::ObjServices().SessionLog(posting ? kLogConfItemDelete : kLogMessageDelete, line);
        }
    }
    return ReplyResultIdIndex(11, r, objId, index);
}

Result CheckObjAttributes(const kernel::CreateAttributes& a) {
    const std::int16_t* rect = a.placement;
    return rect[2] < rect[0] || rect[3] < rect[1] ? 1020 : 0;
}

Result ApplyObjAttributes(OCB& ocb, const kernel::CreateAttributes& a) {
    if (!ocb.ofr) return 1014;
    if (Result r = CheckObjAttributes(a)) return r;
    DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    std::memcpy(h.placement, a.placement, sizeof a.placement);
    h.splitPercent = a.splitPercent;
    ocb.ofr->headerChanged = true;
    return 0;
}

Result SessCreateObject(const std::uint8_t* body) {
    kernel::SessionRecord* s = currentSession;
    BodyReader in(body);
    int type = in.Byte(0);
    PString name = {0};
    in.HostText(1, 24, name);
    std::int16_t containerId = in.Word(kCreateContainerAt);
    std::int16_t tag = in.Word(kCreateTagAt);
    std::uint16_t form = std::uint16_t(in.Word(kCreateFormAt));
    // A document may be given its placement with its creation. An older client leaves the
    // words 0, or whatever its buffer held: what is no placement of a document is not taken,
    // and the create goes on as before.
    kernel::CreateAttributes attributes;
    for (int i = 0; i < 4; ++i) attributes.placement[i] = in.Word(kCreateAttributesAt + 2 * i);
    const bool placed = IsDocumentType(type) && CheckObjAttributes(attributes) == 0 &&
                        std::any_of(std::begin(attributes.placement), std::end(attributes.placement),
                                    [](std::int16_t v) { return v != 0; });
    OCB* container = nullptr;
    OCB* created = nullptr;
    kernel::ItemRec item{};
    Result r = 0;
    PString fileName = {0};
    std::uint16_t icon = 0;
    if (s->userKind == 4) {
        r = 1030;
    } else if ((r = ContainerOf(containerId, &container)) == 0 &&
               (r = PrepareDirectoryItem(&type, form, name, fileName, &icon)) == 0) {
        // A message written on the desktop is kept in the writer's mailbox, where the sent copy of
        // every message is.
        OCB* mailbox = nullptr;
        if (type == kernel::kObjMessage && container == s->desktopOCB && kernel::FindOwnMailboxOCB(&mailbox))
            container = mailbox;
        // A message written in a conference with automatic addressing is addressed to it.
        int flag = 1;
        r = kernel::ObjCreate(std::int16_t(type), name, form, &container, &item, &created, false, s->userId, &flag, 1,
                              placed ? &attributes : nullptr, false, fileName[0] ? fileName : nullptr);
        if (r == 0 && created && (r = FinishDirectoryItem(type, *created, name))) {
            kernel::CloseObj(created, created->list, 0, 0);
            created = nullptr;
        }
    }
    std::int32_t index = created ? created->itemIndex : -1;
    if (r == 0 && created && icon && container && container->ofr && index >= 0) {
        kernel::ItemRec rec;
        std::uint32_t at = 0;
        r = kernel::ReadItemRec(*container->ofr, index, &at, rec);
        rec.value20 = icon;
        if (r == 0) r = kernel::WriteItemRec(*container->ofr, at, rec);
        if (r != 0) {
            kernel::CloseObj(created, created->list, 0, 0);
            created = nullptr;
        }
    }
    if (r == 0 && created) {
        // The writer of a new document is its maker: he writes it as his own item.
        kernel::ItemRec own = item;
        own.author = s->userId;
        SetDocumentWriteRight(*s, *created, container, own, s->userId);
        if (IsDocumentType(created->objType) && created->ofr) {
            DocHeader& h = kernel::DocHeaderOf(created->ofr);
            h.ownerId = s->userId;
            h.modDate = platform::NowServerTime();
            UserNameRecord(h.author);
            SetPString(h.subject, name, kSubjectMax);
            created->ofr->headerChanged = true;
        }
        r = QueueNewOCB(*created);
        if (r == 0) MoveToOpenList(*created);
        if (r == 0) StatCount(*s, kernel::kStatCreates);
        if (r != 0) {
            kernel::CloseObj(created, created->list, 0, 0);
            created = nullptr;
        }
    }
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    Put16(reply + 2, tag);
    Put16(reply + 4, created ? created->objID : 0);
    Result sent = SendReplyLength(LinkOf(*s), 13, 6, reply);
    if (r == 0 && container && index >= 0) {
        // the client sees the item in the container it named, or in its own window of the one the
        // item went to instead
        if (sent == 0 && container->objID == containerId && kernel::ReadOCBItemRec(*container, index) == 0)
            sent = kernel::SendItemRecs(container->objID, index, *container, ItemUnread(*container, container->itemRec));
        else if (sent == 0)
            TellSessionOfItem(*container, index);
        BroadcastItemChange(*container, index);
    }
    return sent;
}

}  // namespace tw::sessions
