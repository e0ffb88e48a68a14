#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/ReadHistory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "WireFields.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/Charset.h"
#include "tw/comm/LoginRecord.h"
#include "tw/comm/MessageSwap.h"
#include "tw/directory/NameID.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::DocHeader;
using kernel::OCB;

namespace {

constexpr int kHead = kDataHeadSize - 2;  // the four head words
constexpr int kExtendedTextMax = 200;

// Replies sent by this file, so a step knows whether it sent one.
std::uint32_t gRepliesSent = 0;

Result Reply(const std::uint8_t* body, int length) {
    ++gRepliesSent;
    return SendUnmapped(kReplyData, body, length);
}

std::uint32_t Version() { return currentSession ? currentSession->clientVersion : 0; }

// Whether form fields go to the session as the stored stream in pieces (else a field a reply).
bool FieldsInPieces() {
    const std::uint8_t mode = currentSession ? currentSession->fieldMode : 0;
    if (mode & comm::kFieldModeSingle) return false;
    return Version() >= 2441 || (Version() >= 2100 && (mode & comm::kFieldModePieces));
}

void PutHead(std::uint8_t* body, const OCB& ocb, int type, int index, int fourth) {
    Put16(body, ocb.objID);
    Put16(body + 2, type);
    Put16(body + 4, index);
    Put16(body + 6, fourth);
}

// The most a data reply may carry after its head on this link.
int ReplyBudget() {
    comm::CTWP* link = currentSession ? LinkOf(*currentSession) : nullptr;
    int size = link ? link->GetPacketSize() : kBodySize;
    return std::clamp(size, 64, kBodySize) - kHead;
}

// A Pascal string of at most max characters into out (max + 1 bytes).
void CopyPString(StringPtr out, const unsigned char* in, int max) {
    int n = std::min<int>(in[0], max);
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, in + 1, std::size_t(n));
}

std::int32_t NameCount(const DocHeader& h, int dataType) {
    switch (dataType) {
        case kPartNames1: return h.count4;
        case kPartNames2: return h.count5;
        case kPartNamesOwn: return h.count14;
        case kPartNames3: return h.count34;
        default: return 0;
    }
}

// The extended text of the name record into out (at most 200 characters): false without one.
bool ExtendedText(OCB& ocb, const directory::NameID& name, StringPtr out) {
    out[0] = 0;
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    if (name.extendedName == 0 || name.extendedName > h.count28) return false;
    std::uint8_t rec[kernel::kExtndNameSize];
    std::int32_t at = std::int32_t(name.extendedName - 1) * std::int32_t(kernel::kExtndNameSize);
    if (kernel::ObjReadData(ocb.ofr, ocb.objType, kPartExtended, at, sizeof rec, rec) != 0) return false;
    CopyPString(out, rec, kExtendedTextMax);
    return out[0] > 0;
}

// The flag of a name sent to a partner's gateway that it shows but does not deliver to.
constexpr std::uint8_t kGatewayInformational = 64;
// The flag of a stored name that delivery passes over (a list's entry once expanded, a name a
// partner sent to be shown or that did not resolve here).
constexpr std::uint8_t kNameNotDelivered = 128;

bool SameAddress(const directory::NameID& name, const kernel::SessionRecord& s) {
    return name.number == s.userNumber && name.id == s.userId;
}

// The members of a distribution list a calling server is reading, in place of the list's own
// entry: taken whole when the list is met (its object opened, read and closed at once), sent in
// later batches, then the list's entry counts as passed. Kept beside the reading OCB and
// checked against its session and ObjID, so a closed object leaves nothing stale.
struct ListExpansion {
    kernel::SessionRecord* session = nullptr;
    std::uint16_t objId = 0;
    std::int32_t dataType = 0;
    std::int32_t listPosition = 0;  // the list's own entry
    std::vector<directory::NameID> members;
    std::size_t next = 0;
};
std::map<const OCB*, ListExpansion> gExpansions;

constexpr std::uint8_t kListExpanded = 64;   // a stored list entry the writer expanded already
constexpr int kListDepth = 8;                // lists inside lists are followed this deep
constexpr std::size_t kListMembersMax = 32000;
constexpr int kListOpensMax = 64;            // list objects one expansion may open

ListExpansion* ExpansionOf(const OCB& ocb, int dataType) {
    auto it = gExpansions.find(&ocb);
    if (it == gExpansions.end()) return nullptr;
    ListExpansion& e = it->second;
    if (e.session != ocb.session || e.objId != ocb.objID || e.dataType != dataType) {
        gExpansions.erase(it);
        return nullptr;
    }
    return &e;
}

// Reads the members of the list object spec names (its parts 4, 5 and 14; lists inside it
// in their place, depth levels deep, at most *opens list objects in all) into out. 0 or the
// open's or read's code.
Result ReadListMembers(const kernel::ObjSpec& spec, int depth, int* opens, std::vector<directory::NameID>* out) {
    if (*opens <= 0) return 1017;
    --*opens;
    OCB* list = nullptr;
    if (Result r = kernel::ObjOpen(spec, &list, 1, 0, 0)) return r;
    Result r = 0;
    const DocHeader& h = kernel::DocHeaderOf(list->ofr);
    const std::pair<int, std::int32_t> parts[] = {{kPartNames1, h.count4}, {kPartNames2, h.count5},
                                                  {kPartNamesOwn, h.count14}};
    for (const auto& [part, count] : parts) {
        for (std::int32_t i = 0; r == 0 && i < count && out->size() < kListMembersMax; ++i) {
            directory::NameID member;
            r = kernel::ObjReadData(list->ofr, list->objType, part, i * std::int32_t(sizeof member), sizeof member,
                                    &member);
            if (r != 0) break;
            // The member's extended name lies in the list, not in the message: its name alone goes.
            member.extendedName = 0;
            kernel::ObjSpec inner{};
            if (member.kind == kNameMailList && !(member.flags & kListExpanded) && depth + 1 < kListDepth &&
                kernel::MailTransfer().MailListObject(&member, &inner) == 0) {
                // A list that cannot be read is sent as its own entry.
                if (ReadListMembers(inner, depth + 1, opens, out) == 0) continue;
            }
            out->push_back(member);
        }
    }
    kernel::CloseObjDefault(list, kernel::kUnlinkNone);
    return r;
}

}  // namespace

bool GatewayAsksShortNames(const kernel::SessionRecord& s) {
    if (!s.clientGateway) return false;
    const int kind = kernel::MailTransfer().GatewayGetKind(s.userId);
    return kind >= 0 && (kind & kGatewayShortNames);
}

bool ReaderOwnEntry(const directory::NameID& name, const kernel::SessionRecord& s) {
    if (name.kind == kNameProcess) return true;
    if (name.kind == kNameMailList) return false;
    return SameAddress(name, s);
}

void ForgetListExpansion(const OCB& ocb) { gExpansions.erase(&ocb); }

std::uint8_t FirstHistoryKind(const OCB& ocb, const DocHeader& h) {
    if (Version() <= 2401 || ocb.objType == kHistoryPlainType) return kHistoryCreated;
    char prefix[32] = "";
    kernel::LookupMessage(1090, 9, prefix, sizeof prefix);
    const std::size_t n = strnlen(prefix, sizeof prefix);
    const std::size_t subject = std::min<std::size_t>(h.subject[0], sizeof h.subject - 1);
    const bool forwarded = n > 0 && subject >= n && std::memcmp(h.subject + 1, prefix, n) == 0;
    if (forwarded) return kHistoryForwarded;
    return h.sentTime != 0 ? kHistorySent : kHistoryCreated;
}

bool IsDocumentType(int type) {
    switch (type) {
        case 3: case 4: case 12: case 17: case 20: case 22: case 31: case 32: case 33: case 34:
            return true;
        default:
            return false;
    }
}

void AppendCommaName(ConstStringPtr extra, StringPtr name, bool limit) {
    int n = std::min<int>(name[0], kExtendedTextMax);
    int e = std::min<int>(extra[0], kExtendedTextMax);
    if (limit && Version() < 1670) {
        constexpr int kShort = 23;
        if (n >= kShort) {
            name[0] = std::uint8_t(kShort - 1);
            return;
        }
        e = std::min(e, kShort - n - 1);
        if (e <= 0) return;
    }
    // A Pascal string holds 255 characters.
    e = std::min(e, 255 - n - 1);
    if (e < 0) return;
    name[n + 1] = ',';
    std::memcpy(name + n + 2, extra + 1, std::size_t(e));
    name[0] = std::uint8_t(n + 1 + e);
}

void GetDisplayName(OCB& ocb, const std::uint8_t* nameRecord, StringPtr out, int limit, bool extendedOnly) {
    directory::NameID name;
    std::memcpy(&name, nameRecord, sizeof name);
    limit = std::clamp(limit, 0, 255);
    PString ext = {0};
    PString shortName = {0};
    CopyPString(shortName, name.name, sizeof name.name - 1);
    if (!ExtendedText(ocb, name, ext)) {
        CopyPString(out, shortName, limit);
        return;
    }
    if (extendedOnly || ext[0] + 1 + shortName[0] > limit) {
        CopyPString(out, ext, limit);
        return;
    }
    std::memcpy(out, ext, std::size_t(ext[0]) + 1);
    out[ext[0] + 1] = ',';
    std::memcpy(out + ext[0] + 2, shortName + 1, shortName[0]);
    out[0] = std::uint8_t(ext[0] + 1 + shortName[0]);
}

Result SendEnvelope(OCB& ocb) {
    std::uint8_t body[kBodySize] = {};
    PutHead(body, ocb, kPartEnvelope, 0, 0);
    // A plain text has no envelope: zeros of the standard length of a data reply.
    if (ocb.objType == kernel::kObjText || !ocb.ofr) return Reply(body, comm::kType8Standard);
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    bool wide = Version() >= 1670;
    const bool shortNames = currentSession && GatewayAsksShortNames(*currentSession);
    Put32(body + 8, h.modDate);
    Put16(body + 12, h.count4);
    Put16(body + 14, h.count5);
    int at = 16;
    if (wide) {
        body[at++] = h.kindByte;
        body[at++] = h.kindCount >= 1 && !shortNames ? 0x80 : 0;
    }
    PString name = {0};
    GetDisplayName(ocb, h.author, name, wide ? kExtendedTextMax : 23, shortNames);
    comm::TranslatePStrOut(name);  // the directory's host text goes out as wire text
    std::memcpy(body + at, name, std::size_t(name[0]) + 1);
    at += name[0] + 1;
    for (int i = 0; i < 4; ++i) body[at + i] = std::uint8_t(h.secondDate >> (24 - 8 * i));
    at += 4;
    Put16(body + at, h.optionWord);
    at += 2;
    return Reply(body, at);
}

Result SendSubjectTail(OCB& ocb) {
    if (!ocb.ofr || (ocb.sendFlags & 0x80)) return 0;
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    int length = std::min<int>(h.subject[0], sizeof h.subject - 1);
    if (length <= kSubjectInItem) return 0;
    std::uint8_t body[kBodySize] = {};
    PutHead(body, ocb, ocb.sendState, ocb.blockCounter, 0);
    int n = length - kSubjectInItem;
    body[8] = std::uint8_t(n);
    std::memcpy(body + 9, h.subject + 1 + kSubjectInItem, std::size_t(n));
    comm::TranslatePStrOut(body + 8);  // the subject is kept as host text
    return Reply(body, 9 + n);
}

// The document's own item record from its parent as a data part of type 27: its name
// holds the first characters of the subject, which the subject part does not repeat. A
// record that cannot be read ends the document's data with the read's code: the reader
// (a gateway above all) must not take the message without its name.
Result SendItemPart(OCB& ocb) {
    if (!ocb.parentOfr || ocb.itemIndex < 0) return 0;
    std::uint32_t offset = 0;
    kernel::ItemRec rec{};
    if (Result r = kernel::ReadItemRec(*ocb.parentOfr, ocb.itemIndex, &offset, rec)) {
        kernel::ErrorLogf("Item record %ld not sent", long(ocb.itemIndex), r);
        return r;
    }
    kernel::ItemRecMessage m{};
    m.objNumber = ocb.objID;
    m.code = kSendCurrentItem;
    m.index = std::uint16_t(ocb.itemIndex);
    kernel::ItemRecToWire(rec, m.wire);
    m.wire.kind = kernel::WireKindFor(rec.kind, Version());
    if (ocb.ofr) {
        // The name is the subject's head as the subject stands now (the item may still hold
        // the name the message was created with): the subject part sends the rest.
        const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
        const int length = std::min<int>(h.subject[0], kSubjectInItem);
        std::memset(m.wire.name, 0, sizeof m.wire.name);
        m.wire.name[0] = std::uint8_t(length);
        std::memcpy(m.wire.name + 1, h.subject + 1, std::size_t(length));
    }
    ItemToWireText(m.wire);
    return Reply(reinterpret_cast<const std::uint8_t*>(&m), int(sizeof m));
}

Result SendNames(OCB& ocb, int dataType, std::int32_t* position, bool* done) {
    *done = false;
    kernel::SessionRecord* s = currentSession;
    if (!s || !ocb.ofr) return comm::kLinkFailed;
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    std::int32_t count = NameCount(h, dataType);
    if (*position < 0) *position = 0;
    if (*position >= count) {
        *done = true;
        return 0;
    }
    bool old = s->clientVersion < 1656;
    bool ownerReads = h.ownerId == s->userId;
    const bool gateway = s->clientGateway != 0;
    const bool shortNames = GatewayAsksShortNames(*s);
    std::uint8_t body[kBodySize] = {};
    const int budget = ReplyBudget() - 2;
    int used = 0, sent = 0, skipped = 0;
    std::int32_t pos = *position;
    // A distribution list being sent member by member: the batch comes from its members.
    ListExpansion* expansion = gateway ? ExpansionOf(ocb, dataType) : nullptr;
    if (expansion) pos = expansion->listPosition;
    for (; pos < count;) {
        if (old && sent == 10) break;
        directory::NameID name;
        if (expansion) {
            if (expansion->next >= expansion->members.size()) {
                // The list is through: its own entry counts as passed.
                gExpansions.erase(&ocb);
                expansion = nullptr;
                ++pos;
                if (sent > 0) break;
                continue;
            }
            name = expansion->members[expansion->next];
        } else {
            std::uint8_t raw[kernel::kNameIDSize];
            Result r = kernel::ObjReadData(ocb.ofr, ocb.objType, dataType, pos * std::int32_t(kernel::kNameIDSize),
                                           sizeof raw, raw);
            if (r != 0) return r;
            std::memcpy(&name, raw, sizeof name);
            // A calling server gets a distribution list's members, not the list: the batch
            // ends, and the next ones send the members. A list that cannot be read goes as it is.
            if (gateway && !old && name.kind == kNameMailList && !(name.flags & kListExpanded)) {
                kernel::ObjSpec spec{};
                std::vector<directory::NameID> members;
                int opens = kListOpensMax;
                if (kernel::MailTransfer().MailListObject(&name, &spec) == 0 &&
                    ReadListMembers(spec, 0, &opens, &members) == 0) {
                    ListExpansion& e = gExpansions[&ocb];
                    e = ListExpansion{};
                    e.session = ocb.session;
                    e.objId = ocb.objID;
                    e.dataType = dataType;
                    e.listPosition = pos;
                    e.members = std::move(members);
                    if (sent > 0) break;
                    expansion = &e;
                    continue;
                }
            }
        }
        const bool own = ReaderOwnEntry(name, *s);
        const bool skip = dataType == kPartNamesOwn && (gateway ? !own : !ownerReads && !SameAddress(name, *s));
        if (skip) {
            ++skipped;
            if (expansion)
                ++expansion->next;
            else
                ++pos;
            continue;
        }
        std::uint8_t entry[2 + 256];
        int size = 0;
        PString text = {0};
        CopyPString(text, name.name, sizeof name.name - 1);
        if (old) {
            std::memcpy(entry, text, std::size_t(text[0]) + 1);
            size = text[0] + 1;
        } else {
            std::uint8_t flags = name.flags & 0x3F;
            // A partner's gateway carries on only what its own account was sent: the message's
            // other names were delivered here, and reach the partner to be shown, not delivered.
            if (s->clientGateway && name.id != 0 && name.id != s->userId &&
                (name.kind == 1 || name.kind == 4 || name.kind == 5))
                flags |= kGatewayInformational;
            // A name this site was given only to show (or could not resolve, and answered with
            // a notice) is not delivered here, and not at the next site either.
            if (s->clientGateway && (name.flags & kNameNotDelivered) && name.kind != kNameMailList)
                flags |= kGatewayInformational;
            // A name at another site goes with its site, and is the partner's to deliver only
            // when its gateway is the one carrying that site.
            std::string sited;
            bool carried = false;
            const bool atSite = s->clientGateway && kernel::MailTransfer().GatewaySiteName(&name, s->userId, &sited, &carried);
            if (atSite && !carried) flags |= kGatewayInformational;
            PString ext = {0};
            if (atSite) {
                constexpr std::size_t kLongest = 224;
                text[0] = std::uint8_t(std::min(sited.size(), kLongest));
                std::memcpy(text + 1, sited.data(), text[0]);
            } else if (ExtendedText(ocb, name, ext)) {
                constexpr int kLongest = 224;
                if (shortNames && !own) {
                    // A gateway that asks for short names gets the long form alone.
                    std::memcpy(text, ext, std::size_t(ext[0]) + 1);
                } else {
                    AppendCommaName(text, ext, false);
                    if (ext[0] > kLongest) ext[0] = kLongest;
                    std::memcpy(text, ext, std::size_t(ext[0]) + 1);
                    flags |= 0x80;
                }
            }
            entry[0] = name.kind;
            entry[1] = flags;
            std::memcpy(entry + 2, text, std::size_t(text[0]) + 1);
            size = 2 + text[0] + 1;
        }
        comm::TranslatePStrOut(entry + (old ? 0 : 2));  // stored names are host text
        // An entry that does not fit ends the batch, unless the batch is still empty.
        if (used + size > budget && sent > 0) break;
        if (size > budget) {
            // A first entry longer than the whole batch keeps its string whole up to the cut.
            int head = old ? 0 : 2;
            size = budget;
            entry[head] = std::uint8_t(size - head - 1);
        }
        std::memcpy(body + kHead + 2 + used, entry, std::size_t(size));
        used += size;
        ++sent;
        if (expansion)
            ++expansion->next;
        else
            ++pos;
    }
    if (sent > 0) {
        PutHead(body, ocb, dataType, *position, ocb.requestTag);
        Put16(body + kHead, sent);
        if (Result r = Reply(body, kHead + 2 + used)) return r;
    }
    // The skipped entries count as passed; while a list's members go, the position stays at
    // the list's own entry.
    (void)skipped;
    *position = pos;
    *done = *position >= count && !ExpansionOf(ocb, dataType);
    return 0;
}

Result SendAttachmentRec(OCB& ocb, std::int32_t* position, bool* done, bool clear) {
    *done = false;
    if (!ocb.ofr) return 1008;
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    if (*position < 0 || *position >= h.count7) {
        *done = true;
        return 0;
    }
    kernel::AttachmentRec rec;
    if (Result r = kernel::ObjReadData(ocb.ofr, ocb.objType, kPartAttachments,
                                       *position * std::int32_t(kernel::kAttachmentRecSize), sizeof rec, &rec))
        return r;
    std::uint8_t body[kBodySize] = {};
    PutHead(body, ocb, kPartAttachments, *position, 0);
    Put16(body + 8, rec.objType);
    Put32(body + 10, rec.modDate);
    body[14] = rec.flagsLow;
    body[15] = rec.flags;
    Put32(body + 16, rec.value16);
    Put16(body + 20, rec.index);
    Put16(body + 22, rec.sizeKB);
    // Long file names (31 characters) and the sources' ids for clients of 2463 and later, unless
    // the session is a calling server that asks for short names.
    bool longNames = Version() >= 2463 && !(currentSession && GatewayAsksShortNames(*currentSession));
    PutWireText(body + comm::wire::kAttachmentName, rec.fileName, longNames ? 31 : 23);
    if (longNames) {
        Put32(body + comm::wire::kAttachmentSource1, rec.sourceId1);
        Put32(body + comm::wire::kAttachmentSource2, rec.sourceId2);
    }
    if (clear) body[15] = std::uint8_t(body[15] & ~kernel::kAttPartial);
    ++*position;
    return Reply(body, kWireAttachmentSize);
}

namespace {

// The next field, or chunk of fields, of a field stream of end bytes that read gives: as
// SendField.
Result SendFieldStream(OCB& ocb, std::int32_t end, const std::function<Result(std::int32_t, std::int32_t, void*)>& read,
                       std::int32_t* position, bool* done) {
    *done = false;
    if (*position < 0 || *position >= end) {
        *done = true;
        return 0;
    }
    std::uint8_t body[kBodySize] = {};
    if (FieldsInPieces()) {
        int n = std::min(end - *position, ReplyBudget() - 2);
        bool last = *position + n >= end;
        if (Result r = read(*position, n, body + 10)) return r;
        PutHead(body, ocb, kPartFields, 0, 0);
        Put16(body + 8, n | (last ? 0x8000 : 0));
        *position += n;
        *done = last;
        return Reply(body, 10 + n);
    }
    std::uint8_t head[4];
    if (end - *position < 4) {
        *done = true;
        return 0;
    }
    if (Result r = read(*position, 4, head)) return r;
    int id = head[0] << 8 | head[1];
    std::int32_t length = head[2] << 8 | head[3];
    // A field that claims more than the data holds ends the fields.
    if (length > end - *position - 4) {
        *done = true;
        return 0;
    }
    std::int32_t at = *position + 4;
    *position = at + length;
    *done = *position >= end;
    if (length >= kFieldSkipLength) return 0;
    if (Result r = read(at, length, body + 10)) return r;
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("Sending field %d, len=%d\n", id, int(length));
    PutHead(body, ocb, id, 0, 0);
    Put16(body + 8, length | 0x8000);
    return Reply(body, 10 + length);
}

}  // namespace

Result SendField(OCB& ocb, std::int32_t* position, bool* done) {
    *done = false;
    if (!ocb.ofr) return 1008;
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    std::int32_t end = std::int32_t(std::min<std::uint32_t>(std::uint32_t{h.length20}, 0x7FFFFFFF));
    return SendFieldStream(
        ocb, end,
        [&ocb](std::int32_t at, std::int32_t n, void* dest) {
            return kernel::ObjReadData(ocb.ofr, ocb.objType, kPartFields, at, n, dest);
        },
        position, done);
}

Result SendMapFields(OCB& ocb, const kernel::StorageMap& map, std::int32_t* position, bool* done) {
    const std::int32_t end = kernel::smLoaded(map) ? std::int32_t(std::min<std::uint32_t>(map.length, 0x7FFFFFFF)) : 0;
    return SendFieldStream(
        ocb, end, [&map](std::int32_t at, std::int32_t n, void* dest) { return kernel::smRead(&map, at, n, dest); },
        position, done);
}

Result SendHistoryRec(OCB& ocb, std::int32_t* position, bool* done, bool onlyMail) {
    *done = false;
    kernel::SessionRecord* s = currentSession;
    if (!s || !ocb.ofr) return comm::kLinkFailed;
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    std::uint8_t kind = 0;
    std::uint32_t date = 0;
    PString name = {0};
    for (;;) {
        std::int32_t pos = *position;
        if (pos == 0) {
            std::uint32_t itemDate;
            std::memcpy(&itemDate, reinterpret_cast<const std::uint8_t*>(&ocb.itemRec) + 2, 4);
            bool useMod = (ocb.itemRec.flags >> 8) & 0x08;
            date = useMod ? h.modDate : itemDate;
            kind = FirstHistoryKind(ocb, h);
            GetDisplayName(ocb, h.author, name, 23, false);
            break;
        }
        if (pos == 1) {
            if (h.modDate == 0) {
                ++*position;
                continue;
            }
            kind = 1;
            date = h.modDate;
            GetDisplayName(ocb, h.author, name, 23, false);
            break;
        }
        if (ocb.objType == kernel::kObjList33 || ocb.objType == kernel::kObjList34 || pos - 2 >= h.count21) {
            *done = true;
            return 0;
        }
        std::uint8_t rec[kernel::kHistoryRecSize];
        Result r = kernel::ObjReadData(ocb.ofr, ocb.objType, kPartHistory, (pos - 2) * std::int32_t(sizeof rec),
                                       sizeof rec, rec);
        if (r == 4107) {
            *done = true;
            return 0;
        }
        if (r != 0) return r;
        if (onlyMail && rec[0] != 8) {
            *done = true;
            return 0;
        }
        std::uint32_t user;
        std::memcpy(&user, rec + 30, 4);
        if ((rec[1] & 1) && h.ownerId != s->userId && user != s->userId) {
            ++*position;
            continue;
        }
        kind = rec[0];
        std::memcpy(&date, rec + 2, 4);
        CopyPString(name, rec + 6, 23);
        break;
    }
    std::uint8_t body[kBodySize] = {};
    PutHead(body, ocb, kPartHistory, *position, 0);
    body[8] = kind;
    Put32(body + 10, date);
    std::memcpy(body + 14, name, std::size_t(name[0]) + 1);
    comm::TranslatePStrOut(body + 14);  // the readers' and the author's names are host text
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("Sending history rec: %#s\n", name);
    ++*position;
    return Reply(body, 14 + name[0] + 1);
}

std::int32_t FirstDocumentState(OCB& ocb) {
    const bool callingServer = ocb.session && ocb.session->clientGateway;
    if (!callingServer) {
        ocb.sendFlags |= kSendReaderOrder;
        return kPartEnvelope;
    }
    ocb.sendFlags &= std::uint16_t(~kSendReaderOrder);
    return ocb.ofr && kernel::DocHeaderOf(ocb.ofr).length20 > 0 ? kPartFields : kPartEnvelope;
}

Result SendDocumentStep(OCB& ocb, bool* finished, bool* force) {
    *finished = false;
    *force = false;
    if (!ocb.ofr) {
        *finished = true;
        return 0;
    }
    const DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    auto enter = [&](std::int32_t state) {
        ocb.sendState = state;
        ocb.blockCounter = 0;
        ocb.dataOffset = 0;
    };
    const bool readerOrder = ocb.sendFlags & kSendReaderOrder;
    // The data rule: the second stream, then the body; the second only for clients that read it.
    auto dataState = [&] {
        return h.length32 == 0 || Version() < 1672 ? std::int32_t(kPartBody) : std::int32_t(kPartSecond);
    };
    auto readDone = [&] {
        NoteDocumentRead(ocb);
        if (ocb.readState & 0x80) {
            enter(kPartHistory);
        } else {
            *finished = true;
        }
    };
    auto afterData = [&] {
        if (ocb.sendState == kPartSecond) {
            enter(kPartBody);
        } else if (ocb.sendState == kPartResource) {
            enter(dataState());
        } else if (readerOrder) {
            readDone();
        } else {
            enter(kPartAttachments);
        }
    };
    // A part with nothing to send moves on at once: each call sends at most one reply.
    for (int guard = 0; guard < 16 && !*finished; ++guard) {
        std::uint32_t before = gRepliesSent;
        bool done = false;
        Result r = 0;
        switch (ocb.sendState) {
            case kSendCurrentItem:
                r = SendItemPart(ocb);
                enter(FirstDocumentState(ocb));
                break;
            case kPartEnvelope:
                r = SendEnvelope(ocb);
                enter(kPartSubject);
                break;
            case kPartSubject:
                r = SendSubjectTail(ocb);
                enter(kPartNames1);
                break;
            case kPartNames1:
            case kPartNames2:
            case kPartNamesOwn:
            case kPartNames3: {
                std::int32_t pos = ocb.blockCounter;
                r = SendNames(ocb, ocb.sendState, &pos, &done);
                ocb.blockCounter = pos;
                if (r == 0 && done) {
                    static constexpr std::int32_t kNext[][2] = {{kPartNames1, kPartNames2},
                                                                {kPartNames2, kPartNamesOwn},
                                                                {kPartNamesOwn, kPartNames3}};
                    bool next = false;
                    for (const auto& n : kNext)
                        if (n[0] == ocb.sendState) {
                            enter(n[1]);
                            next = true;
                            break;
                        }
                    // After the last list: a client reads the attachments next; a calling
                    // server the resource data (with the history asked for), then the data.
                    if (!next && readerOrder)
                        enter(kPartAttachments);
                    else if (!next)
                        enter((ocb.readState & 0x80) && h.length35 > 0 ? std::int32_t(kPartResource) : dataState());
                }
                break;
            }
            case kPartAttachments: {
                std::int32_t pos = ocb.blockCounter;
                r = SendAttachmentRec(ocb, &pos, &done, false);
                ocb.blockCounter = pos;
                if (r == 0 && done) {
                    if (readerOrder)
                        enter(kPartFields);
                    else
                        readDone();
                }
                break;
            }
            case kPartFields: {
                std::int32_t pos = ocb.dataOffset;
                r = SendField(ocb, &pos, &done);
                ocb.dataOffset = pos;
                if (r == 0 && done) enter(readerOrder ? dataState() : std::int32_t(kPartEnvelope));
                break;
            }
            case kPartSecond:
            case kPartResource:
            case kPartBody: {
                std::uint32_t length = ocb.sendState == kPartBody     ? h.length6
                                       : ocb.sendState == kPartSecond ? h.length32
                                                                      : h.length35;
                if (length == 0) {
                    afterData();
                    break;
                }
                r = SendObjectData(ocb, &done);
                ++gRepliesSent;
                if (r == 0 && done) afterData();
                break;
            }
            case kPartHistory: {
                std::int32_t pos = ocb.blockCounter;
                r = SendHistoryRec(ocb, &pos, &done, false);
                ocb.blockCounter = pos;
                if (r == 0 && done) {
                    *finished = true;
                    *force = true;
                }
                break;
            }
            default:
                kernel::ErrorLog("Unknown send state", ocb.sendState);
                *finished = true;
                return 1017;
        }
        if (r != 0 || gRepliesSent != before) return r;
    }
    return 0;
}

}  // namespace tw::sessions
