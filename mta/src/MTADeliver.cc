// Delivery of queued and fast-sent messages.
#include "tw/mta/MTADeliver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "MtaText.h"
#include "tw/directory/NameID.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SyncBatch.h"
#include "tw/kernel/Task.h"
#include "tw/mta/GatewayServer.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/ItemBroadcast.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/ReadHistory.h"
#include "tw/sessions/SessionStats.h"

namespace tw::mta {

using kernel::DocHeader;
using kernel::DocHeaderOf;
using kernel::ItemRec;
using kernel::OCB;
using kernel::ObjSpec;

namespace {

MTAServices gDefaultServices;
// Never null: SetMTAServices puts the default object back when it is given null.
MTAServices* gServices = &gDefaultServices;
MTAQueue gQueue;
bool gTrace = false;
// Holds a subject just while MTADeliverEntry works on a message; each of its ways out after the
// subject is set clears it.
std::string gCurrentSubject;
// Counts items put into containers, not messages: one message to three mailboxes adds three.
std::uint32_t gDelivered = 0;
// The messages whose unsend is being carried out.
std::vector<ObjSpec> gUnsending;

// The recipient kind is the index into the table, so the order of the words is fixed.
const char* KindWord(int kind) {
    static const char* const kWords[] = {"A", "Person", "Conference", "FAX", "Gateway", "Person", "D", "M",
                                         "RemoteName", "S", "Route", "P", "MailList", "MailAlias", "DB", "Process"};
    return kind >= 0 && kind < 16 ? kWords[kind] : "?";
}

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
    if (!gTrace) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Passed through "%s" because the finished line may hold a percent sign from a subject or a
    // name.
    kernel::DBPrint("%s", line);
}

void TraceName(const NameID& entry) {
    if (!gTrace) return;
    char name[96];
    RecipientDisplayName(entry, name, sizeof name, 80);
    // Has no newline, as MTADeliverEntry ends the line with its verdict, such as "[dup]".
    Trace("MTA: name '%s' %s ", name, KindWord(entry.kind));
}

bool SameItem(const ItemRec& rec, const ObjSpec& message) {
    std::int16_t volume = rec.objVolume;
    std::uint32_t file = rec.objFile;
    // The name is a Pascal string, so its length byte is compared along with its text: a name of 5
    // characters compares 6 bytes.
    return volume == message.volume && file == message.fileNumber &&
           std::memcmp(rec.objName, message.name, std::size_t(message.name[0]) + 1) == 0;
}

// The index of the container's item that stands for the message, or -1; with liveOnly an item
// the recipient deleted does not count.
std::int32_t FindMessageItem(OCB& container, const ObjSpec& message, ItemRec* found, bool liveOnly = false) {
    const kernel::DirHeader& h = kernel::DirHeaderOf(container.ofr);
    // The two header counts together give the number of records to look through.
    std::int32_t n = std::int32_t(h.count1) + h.count2;
    for (std::int32_t i = 0; i < n; ++i) {
        ItemRec rec;
        std::uint32_t offset;
        // A record that cannot be read is passed over, so one bad record does not hide the message
        // behind it.
        if (kernel::ReadItemRec(*container.ofr, i, &offset, rec)) continue;
        if (liveOnly && (rec.flags & sessions::kItemDeleted)) continue;
        if (SameItem(rec, message)) {
            if (found) *found = rec;
            return i;
        }
    }
    return -1;
}


}  // namespace

MTAServices& Services() { return *gServices; }
// Returns null when the default was in place, so handing the result back later restores exactly
// what was there before.
MTAServices* SetMTAServices(MTAServices* services) {
    MTAServices* old = gServices == &gDefaultServices ? nullptr : gServices;
    gServices = services ? services : &gDefaultServices;
    return old;
}
MTAQueue& ServerQueue() { return gQueue; }
void SetMailTrace(bool on) { gTrace = on; }
bool MailTrace() { return gTrace; }
const char* MTACurrentSubject() { return gCurrentSubject.c_str(); }
std::uint32_t MTADeliveredCount() { return gDelivered; }

// Spreads the entry into the arguments of MTASubmitFile, which builds a fresh one. An empty name
// goes as null, and a redo mark is not carried over.
Result MTAServices::Submit(const MTAQueueEntry& e) {
    return MTASubmitFile(e.message, e.formNumber, e.submitTime, e.originSite, e.name[0] ? e.name : nullptr,
                         e.flags & kQueueFlagUnsend, e.releaseTime, e.option, e.eventKey,
                         e.flags & kQueueFlagCopySender);
}

// ---------------------------------------------------------------------------
// The recipient iterator.

void MTARecipientIter::Init(OCB* message, MsgCB* ndn) {
    // Closes lists still open from an earlier walk before the levels are set anew. Level 0 is the
    // message itself and begins with part 4.
    Close();
    depth_ = 0;
    ndn_ = ndn;
    levels_[0] = Level{message, 0, 4, DocHeaderOf(message->ofr).count4};
}

void MTARecipientIter::Close() {
    // Stops at level 0, because the message belongs to the caller and must stay open.
    for (; depth_ > 0; --depth_) {
        if (levels_[depth_].object) kernel::CloseObjDefault(levels_[depth_].object, kernel::kUnlinkNone);
        levels_[depth_].object = nullptr;
    }
}

// Hands out the entries of parts 4, 5 and 14 in that order, and after a mailing list goes down
// into its members before carrying on. The list entry itself is returned marked kRcptExpanded,
// which tells the caller not to deliver to it. On an error nested lists stay open until Close.
Result MTARecipientIter::Next(NameID* entry, bool* end, bool unsend, bool skipLists) {
    *end = false;
    for (;;) {
        Level& level = levels_[depth_];
        // A loop rather than a single step, since a part may be empty and a finished list leads
        // back to its parent.
        if (level.position >= level.count) {
            const DocHeader& h = DocHeaderOf(level.object->ofr);
            if (level.part == 4) {
                level = Level{level.object, 0, 5, h.count5};
                continue;
            }
            if (level.part == 5) {
                level = Level{level.object, 0, 14, h.count14};
                continue;
            }
            if (depth_ == 0) {
                *end = true;
                return 0;
            }
            kernel::CloseObjDefault(level.object, kernel::kUnlinkNone);
            level.object = nullptr;
            // The parent's position was moved past the list before going down, so the walk resumes
            // with the entry after it.
            --depth_;
            continue;
        }
        Result r = kernel::ObjReadData(level.object->ofr, level.object->objType, level.part,
                                       std::int32_t(level.position) * std::int32_t(sizeof(NameID)), sizeof(NameID),
                                       entry);
        if (r) return r;
        ++level.position;
        if (entry->kind != kRcptMailList) return 0;
        // With skipLists a list marked as done is handed out as it is, neither opened nor marked
        // as expanded.
        if ((entry->flags & kRcptListDone) && skipLists) return 0;
        // The depth limit also ends lists that contain each other; the one too deep is reported as
        // kReasonNested when there is a notice to write to.
        if (depth_ < kMaxListDepth - 1) {
            OCB* list = nullptr;
            ObjSpec spec{};
            r = Services().MailListObject(*entry, &spec);
            if (r == 0) r = kernel::ObjOpen(spec, &list, 1, 0, 0);
            if (r == 0) {
                ++depth_;
                levels_[depth_] = Level{list, 0, 4, DocHeaderOf(list->ofr).count4};
            } else if (ndn_) {
                NDNAddRecipient(*ndn_, *entry, nullptr, nullptr, r, unsend);
            }
        } else if (ndn_) {
            NDNAddRecipient(*ndn_, *entry, nullptr, nullptr, kReasonNested, unsend);
        }
        // Set even when the list could not be opened: the failure is in the notice already, and
        // the list must not be treated as a mailbox.
        entry->flags |= kRcptExpanded;
        return 0;
    }
}

// ---------------------------------------------------------------------------
// One recipient.

Result MTADeliverOne(OCB* message, const NameID& recipient, const ItemRec& templ, int itemType, bool unsend,
                     bool redo) {
    // Delivers to, or takes back from, one container and returns 0 or the reason for the notice.
    // kReasonSuppressed means that the message was not delivered but the sender gets no notice
    // from this result.
    int kind = recipient.kind;
    if (kind > 15) return kReasonUnknownType;
    const DocHeader& mh = DocHeaderOf(message->ofr);
    NameID sender;
    std::memcpy(&sender, mh.author, sizeof sender);
    bool fromServer = sender.kind == kRcptServer;
    bool person = kind == kRcptPerson || kind == kRcptPerson5;
    bool conference = kind == kRcptConference;
    bool gateway = kind == kRcptGateway || kind == kRcptRemoteName || kind == kRcptRoute;
    if (kind == kRcptProcess) return kReasonMoved;
    if (!person && !conference && !gateway) return kReasonUnknownType;

    ObjSpec spec{};
    int itemKind;
    bool autoReply = false, autoForward = false;
    // Mail from the server itself needs no rights in the container it goes to.
    bool checkAccess = !fromServer;
    // Whose mailbox it is: a remote name's mail waits in the account of the gateway carrying it.
    std::int16_t ownerVolume = std::int16_t(recipient.number);
    std::uint32_t ownerId = recipient.id;
    if (conference) {
        itemKind = kernel::kObjConfItem;
        if (Result r = Services().ConferenceFolder(recipient, &spec)) return r;
        // A recipient entry may carry its own waiver of the access check, which is honoured for
        // conferences.
        if (recipient.flags & kRcptNoAccessCheck) checkAccess = false;
    } else {
        itemKind = kernel::kObjMessage;
        MailboxTarget target;
        if (Result r = Services().UserMailbox(recipient, &target)) return r;
        spec = target.container;
        ownerVolume = target.ownerVolume;
        ownerId = target.ownerId;
        // A message marked as automatic gets no automatic answer, which keeps two mailboxes that
        // both answer from writing to each other without end.
        autoReply = target.autoReply && !(mh.msgFlags2 & kernel::kMsgAutomatic);
        autoForward = target.autoForward && !fromServer;
    }
    // These three kinds of the queued object replace the usual kind of the item.
    if (itemType == 5 || itemType == 12 || itemType == 22) itemKind = itemType;
    // The sender's own copy asks for nothing more and tells nobody.
    bool quiet = templ.flags & (kItemFromElsewhere | kItemSenderCopy);
    // A receipt has to be asked for by the message, and none is made for the sender's own copy or
    // for a writer who is the recipient.
    bool receipt = (person || conference) && (mh.docFlags & kernel::kMsgReceiptWanted) &&
                   !(templ.flags & kItemSenderCopy) && !(person && recipient.id == sender.id);
    if (templ.flags & kItemSenderCopy) autoReply = autoForward = false;

    OCB* container = nullptr;
    Result r = kernel::ObjOpen(spec, &container, 3, 0, 0);
    if (r) {
        // For such a sender the failure is written to the console and no notice is made from it.
        if (conference && std::int16_t(sender.extendedName) > 0) {
            char from[64], to[64];
            EntryName(sender, from, sizeof from);
            EntryName(recipient, to, sizeof to);
            kernel::DBPrint("NDN on mail from '%s' to Conference '%s' suppressed [%d]\n", from, to, int(r));
            return kReasonSuppressed;
        }
        return r;
    }
    // Closes the container and passes the result through, so that each early return below releases
    // it.
    auto close = [&](Result result) {
        kernel::CloseObjDefault(container, kernel::kUnlinkNone);
        return result;
    };
    std::uint32_t rights = 0xFFFFFFFF;
    if (checkAccess) {
        // Cleared first, so that a failed call grants nothing. Bit 8 is the right that delivery
        // needs; without a check all bits stay set.
        rights = 0;
        if (Services().SenderRights(*container, sender, &rights) != 0 || !(rights & 8)) return close(kReasonNoAccess);
    }
    const ObjSpec& msgSpec = message->ofr->spec;
    // The writer as a recipient: the mailbox's item of the message is the writer's own.
    const bool toWriter = person && recipient.id == sender.id && !fromServer;
    if (unsend) {
        // The writer keeps the one item of the message to change and send it again.
        if (toWriter) return close(0);
        // The item goes as a deletion takes it: the recipient's other items keep their indexes.
        // One its holder has read stays.
        ItemRec held{};
        std::int32_t index = FindMessageItem(*container, msgSpec, &held, true);
        // No live item means that the recipient deleted it or that it was never there; both are
        // reported as moved.
        if (index < 0) return close(kReasonMoved);
        // MTADeliverEntry counts this result, and EndUnsend then puts the message back as sent.
        if (held.flags & sessions::kItemRead) return close(kReasonRead);
        if (Result rr = sessions::WithdrawItem(*container, index)) return close(rr);
        return close(kernel::ObjFlush(container, nullptr, nullptr));
    }
    // A delivery cut short by a stop is done again: what arrived then stays as it is.
    if (redo && FindMessageItem(*container, msgSpec, nullptr) >= 0) return close(0);

    // A copy for this recipient, as the template is used again for the next one.
    ItemRec item = templ;
    item.kind = std::uint8_t(itemKind);
    item.typeHigh = 0;
    std::uint32_t now = platform::NowServerTime();
    item.value6 = now;
    std::int32_t dataLength = 0, headerSize = 0;
    kernel::ObjDataLength(message->ofr, &dataLength, &headerSize);
    // Rounded up to whole kilobytes: 2100 bytes give (2100 + 1023) / 1024 = 3. The field has 16
    // bits with a sign, so larger sizes are held at 32767 instead of turning negative.
    std::int64_t kb = (std::int64_t(dataLength) + headerSize + 1023) / 1024;
    item.size = std::int16_t(std::min<std::int64_t>(kb, 32767));
    item.flags &= std::uint16_t(~2u);
    bool flagIt = false;
    ContainerLimits limits = Services().Limits(*container);
    // Right 0x800 lifts the size limit, and a limit of zero means none.
    if (checkAccess && limits.sizeLimitKB && !(rights & 0x800) && std::uint32_t(item.size) > limits.sizeLimitKB) {
        char subject[96], to[64];
        PascalToC(mh.subject, subject, sizeof subject);
        EntryName(recipient, to, sizeof to);
        // The low three bits choose what happens to a message that is too large: 0 sends a notice,
        // 1 refuses it with a console line, 2 takes it but holds it, 3 refuses it without that
        // line, and other values deliver it. Cases 1 and 3 still send a receipt when one was asked
        // for.
        switch (limits.limitAction & 7) {
            case 0:
                return close(kReasonTooLarge);
            case 1:
                kernel::DBPrint("MTA: Message '%s' rejected by '%s' (Size > %dK)\n", subject, to,
                                int(limits.sizeLimitKB));
                close(0);
                if (receipt) MTASendReceipt(message, kReceiptRejected, recipient);
                return kReasonSuppressed;
            case 2:
                flagIt = true;
                break;
            case 3:
                close(0);
                if (receipt) MTASendReceipt(message, kReceiptRejected, recipient);
                return kReasonSuppressed;
            default:
                break;
        }
    }
    // Right 128 spares the sender from holding. Without an access check all rights are set and
    // would look like that exemption, so the second test lets the container's hold options apply
    // there too.
    if (!(rights & 128) || !checkAccess) {
        bool urgent = mh.msgFlags2 & kernel::kMsgUrgent;
        if (flagIt || (limits.options & 128) || ((limits.options & 64) && urgent)) item.flags |= sessions::kItemHeld;
    }
    std::int32_t index = 0;
    if ((r = kernel::ObjServices().AddItemRec(*container, item, &index))) return close(r);
    // The item is taken out again when it cannot be flushed, so a delivery reported as failed
    // leaves nothing behind.
    if ((r = kernel::ObjFlush(container, nullptr, nullptr))) {
        kernel::ObjServices().RemoveItemRec(*container, index);
        return close(r);
    }
    // Mail to its own writer: the delivered item stands for it, and the writer's item of it
    // (marked sent) goes, so that one new row shows instead of two alike.
    if (toWriter) {
        const kernel::DirHeader& d = kernel::DirHeaderOf(container->ofr);
        for (std::int32_t i = 0, n = std::int32_t(d.count1) + d.count2; i < n; ++i) {
            ItemRec own;
            std::uint32_t offset = 0;
            // The item just added matches the message as well, so its index is left out.
            if (i == index || kernel::ReadItemRec(*container->ofr, i, &offset, own) != 0 ||
                (own.flags & sessions::kItemDeleted) || !(own.flags & kernel::kItemSent) || !SameItem(own, msgSpec))
                continue;
            if (sessions::WithdrawItem(*container, i) == 0) kernel::ObjFlush(container, nullptr, nullptr);
        }
    }
    if (!quiet) {
        // The mailbox's own user hears of it (the gateway's account for a remote name).
        NameID owner = recipient;
        if (!conference) {
            owner.number = std::uint16_t(ownerVolume);
            owner.id = ownerId;
        }
        Services().NewItem(owner, *container, item);
    }
    // The container is finished with before the receipt, the automatic answer and the forwarding
    // begin.
    close(0);
    // Mail for a gateway's account (by its name, or routed through it) may start that gateway.
    if (person || gateway) GatewayMailDelivered(ownerVolume, ownerId, mh.msgFlags2 & kernel::kMsgUrgent);

    if (receipt) MTASendReceipt(message, kReceiptDelivered, recipient);
    if (autoReply) AutoReply(message, recipient);
    if (autoForward) AutoForward(message, recipient, now);
    char to[64], from[64], subject[96], line[256];
    EntryName(recipient, to, sizeof to);
    EntryName(sender, from, sizeof from);
    PascalToC(mh.subject, subject, sizeof subject);
    kernel::FormatSessionLogText(line, sizeof line, "%s,%s,%s,%ld", to, from, subject, long(item.size));
    // Conference items are logged under type 16 and mailbox items under type 9.
    Services().SessionLog(conference ? 16 : 9, line);
    ++gDelivered;
    return 0;
}

// ---------------------------------------------------------------------------
// One queued message.

namespace {

// How long a delivery runs between its yields to the other tasks, in ticks.
constexpr std::int64_t kDeliverySlice = 1;

// What one delivery keeps for itself: its notice and the containers it reached.
struct Delivery {
    // Collects the failed recipients of this one message; it is sent at the end by MTAFastSend.
    MsgCB ndn;
    // Each pair is a folder's file number and its volume. The size is held at kMaxDuplicates.
    std::vector<std::pair<std::uint32_t, std::int16_t>> reached;
    bool someFailed = false;
};

// The container an entry's item goes to, for the duplicate check.
std::pair<std::uint32_t, std::int16_t> TargetOf(const NameID& entry) {
    // Entries that lead to the same container give the same pair, so that container is served
    // once. When the container cannot be found the entry's own id and number stand in, and the
    // recipient still reaches MTADeliverOne, which reports the reason.
    if (entry.kind == kRcptConference) {
        ObjSpec spec{};
        if (Services().ConferenceFolder(entry, &spec) == 0) {
            std::uint32_t folder = spec.fileNumber;
            return {folder, std::int16_t(spec.volume)};
        }
        std::uint32_t id = entry.id;
        return {id, std::int16_t(entry.number)};
    }
    MailboxTarget target;
    if (Services().UserMailbox(entry, &target) == 0) {
        std::uint32_t folder = target.container.fileNumber;
        std::int16_t volume = target.container.volume;
        return {folder, volume};
    }
    std::uint32_t id = entry.id;
    return {id, std::int16_t(entry.number)};
}

bool SameEntry(const NameID& a, const NameID& b) {
    // The name does not count, so the same person written in two ways is still recognised.
    return a.id == b.id && a.number == b.number && a.kind == b.kind;
}

// The end of an unsend's run. When a recipient kept the message because it was read, the message
// stands as sent again: its sent time (which the unsend's entry carries) comes back, and so does
// the sent mark of the writer's item, shown at once in the writer's windows.
void EndUnsend(OCB& message, const NameID& writer, std::uint32_t sentTime, int kept) {
    // Runs on both ways out of an unsend, since the mark in gUnsending would otherwise make
    // MTAUnsendPending answer true for this message from then on.
    const ObjSpec& spec = message.ofr->spec;
    for (auto it = gUnsending.begin(); it != gUnsending.end(); ++it)
        if (it->volume == spec.volume && it->fileNumber == spec.fileNumber) {
            gUnsending.erase(it);
            break;
        }
    // Nobody kept it, so the message stays with its writer as unsent and nothing is put back.
    if (kept == 0) return;
    DocHeader& h = DocHeaderOf(message.ofr);
    h.sentTime = sentTime;
    message.ofr->headerChanged = true;
    MailboxTarget target;
    if (Services().UserMailbox(writer, &target) != 0) return;
    OCB* mailbox = nullptr;
    if (kernel::ObjOpen(target.container, &mailbox, 3, 0, 0) != 0) return;
    ItemRec rec{};
    std::int32_t index = FindMessageItem(*mailbox, spec, &rec, true);
    std::uint32_t offset = 0;
    // Read a second time for the offset, which FindMessageItem does not hand out and the write
    // needs.
    if (index >= 0 && !(rec.flags & kernel::kItemSent) && kernel::ReadItemRec(*mailbox->ofr, index, &offset, rec) == 0) {
        rec.flags |= kernel::kItemSent;
        // Windows are told only after the mark is stored, so they do not show something the
        // mailbox does not hold.
        if (kernel::WriteItemRec(*mailbox->ofr, offset, rec) == 0) sessions::BroadcastItemChange(*mailbox, index);
    }
    kernel::CloseObjDefault(mailbox, kernel::kUnlinkNone);
}

}  // namespace

// Looks through the message's history for a read by anyone but the writer. A record that cannot be
// read counts as a read, so in doubt an unsend leaves the items where they are.
bool MTAReadByOthers(OCB& message, std::uint32_t writer) {
    const DocHeader& h = DocHeaderOf(message.ofr);
    constexpr int kWhoAt = 30;
    for (std::uint32_t i = 0; i < h.count21; ++i) {
        std::uint8_t rec[kernel::kHistoryRecSize];
        if (kernel::ObjReadData(message.ofr, message.objType, sessions::kPartHistory,
                                std::int32_t(i * kernel::kHistoryRecSize), std::int32_t(sizeof rec), rec) != 0)
            return true;
        std::uint32_t who;
        // Copied byte by byte because offset 30 is not aligned for a 4-byte value.
        std::memcpy(&who, rec + kWhoAt, 4);
        if ((rec[0] == sessions::kHistoryRead || rec[0] == sessions::kHistoryReadByGateway) && who != writer)
            return true;
    }
    return false;
}

// An entry leaves the queue before its unsend is carried out, and that work yields to other tasks.
// The queue therefore covers the waiting time and gUnsending the time of the run.
bool MTAUnsendPending(const ObjSpec& message) {
    if (ServerQueue().Holds(message, kQueueFlagUnsend)) return true;
    for (const ObjSpec& s : gUnsending)
        if (s.volume == message.volume && s.fileNumber == message.fileNumber) return true;
    return false;
}

// Walks the recipients of one queued entry, delivers or takes back the items, then brings the
// message's link count, history and notice up to date. Returns the number of items placed or taken
// back.
int MTADeliverEntry(const MTAQueueEntry& entry) {
    auto d = std::make_unique<Delivery>();
    d->reached.reserve(kMaxDuplicates);
    bool unsend = entry.flags & kQueueFlagUnsend;
    ObjSpec spec = entry.message;
    // Kept before the kind is overwritten: the object is opened as a plain message, while its own
    // kind still decides what kind of item MTADeliverOne makes.
    int itemType = spec.kind;
    spec.kind = kernel::kObjMessage;
    OCB* message = nullptr;
    // Without the message there is nobody to write a notice to, so the failure just goes to the
    // log.
    if (Result r = kernel::ObjOpen(spec, &message, 3, 0, 0)) {
        Trace("MTA: Message not delivered.\n");
        kernel::ReportBadFID(spec, "MTA: Message not delivered.", r);
        return 0;
    }
    DocHeader& h = DocHeaderOf(message->ofr);
    NameID from;
    std::memcpy(&from, h.author, sizeof from);
    NameID server;
    RecipientEntryInit(Text(2703).c_str(), kRcptServer, server);
    std::string prefix = Text(1090, unsend ? 16 : 12);
    char subject[96];
    PascalToC(h.subject, subject, sizeof subject);
    unsigned char ndnSubject[82];
    SetPascal(ndnSubject, 81, (prefix + subject).c_str());
    // A message may refuse notices; the block is then left without sender and subject and is
    // marked as suppressed.
    if (h.msgFlags2 & kernel::kMsgNoNDN) d->ndn.suppressed = true;
    else InitMsgCB(d->ndn, from, nullptr, message, server, ndnSubject, h.replyValues[0], h.replyValues[1]);
    Trace("MTA: Begin %s of message '%s'\n", unsend ? "unsend" : "delivery", subject);
    gCurrentSubject = std::string(subject).substr(0, 128);

    ItemRec templ{};
    kernel::InitItemRec(kernel::kObjMessage, h.subject, nullptr, nullptr, templ, nullptr, 1);
    MessageItemRec(*message, templ);
    templ.value20 = std::uint16_t(entry.formNumber ? entry.formNumber : kDefaultForm);
    templ.value150 = entry.option;
    // Mail from another site carries its origin in the item, and the flag also keeps MTADeliverOne
    // from announcing it through NewItem.
    bool otherSite = entry.originSite && entry.originSite != Services().SiteId();
    if (otherSite) {
        templ.flags |= kItemFromElsewhere;
        templ.value16 = entry.originSite;
    }
    bool copySender = entry.flags & kQueueFlagCopySender;
    // An unsend stands only while nobody but the writer has read the message: read in the
    // meantime, it leaves every item where it is.
    const bool readMeanwhile = unsend && MTAReadByOthers(*message, from.id);
    // Recorded before the loop because other tasks run during its yields and may ask
    // MTAUnsendPending.
    if (unsend) gUnsending.push_back(message->ofr->spec);
    // Counts the recipients who keep the message because it was read; any of them makes EndUnsend
    // bring back the sent time.
    int kept = 0;
    // Becomes true when the message already has a sent time from an earlier sending. Such a
    // message gets a history record at the end, which a first delivery does not.
    bool redelivery = false;
    if (!unsend) {
        // The sent time is written with the link count at the end: a header marked changed
        // while the delivery yields would make the sender's own close write and sync it again.
        if (h.sentTime && !otherSite && !copySender && !entry.redo) redelivery = true;
        else if (!h.sentTime) h.sentTime = entry.submitTime;
    }

    MTARecipientIter iter;
    iter.Init(message, &d->ndn);
    int links = 0;
    std::int64_t ranSince = platform::NowTicks();
    for (;;) {
        NameID rcpt;
        bool end = false;
        Result r = iter.Next(&rcpt, &end, unsend, false);
        // The recipients cannot be read any further, so the walk ends here. The notice tells of
        // the error, and items already delivered stay.
        if (r) {
            MsgCBAddListLine(d->ndn, 5, int(r));
            Trace("MTA: Message not delivered.\n");
            if (!unsend) message->ofr->headerChanged = true;
            if (unsend) EndUnsend(*message, from, entry.submitTime, kept);
            iter.Close();
            kernel::CloseObjDefault(message, kernel::kUnlinkNone);
            MTAFastSend(d->ndn);
            gCurrentSubject.clear();
            return links;
        }
        if (end) break;
        TraceName(rcpt);
        // The members of the list follow as entries of their own.
        if (rcpt.flags & kRcptExpanded) {
            Trace("[info]\n");
            continue;
        }
        // A sender who is merely a member of a list gets no copy; addressed directly, at depth 0,
        // the sender does.
        if (iter.Depth() > 0 && SameEntry(rcpt, from)) {
            Trace("[suppress]\n");
            continue;
        }
        // Mail to the administration name is handed to BatchAdmin and goes into no mailbox.
        if (!unsend && MTAIsAdminName(rcpt.name)) {
            Services().BatchAdmin(*message);
            Trace("[special]\n");
            continue;
        }
        auto target = TargetOf(rcpt);
        if (std::find(d->reached.begin(), d->reached.end(), target) != d->reached.end()) {
            Trace("[dup]\n");
            continue;
        }
        // With the table full a new container could no longer be remembered for the duplicate
        // check, so further ones are refused and named in the notice.
        if (d->reached.size() >= std::size_t(kMaxDuplicates)) {
            NDNAddRecipient(d->ndn, rcpt, message, nullptr, 2, unsend);
            d->someFailed = true;
            continue;
        }
        // Entered before the attempt, so that a container that fails is neither tried again nor
        // named twice.
        d->reached.push_back(target);
        Trace("[%s]\n", unsend ? "unsend" : "deliver");
        r = readMeanwhile ? Result(kReasonRead) : MTADeliverOne(message, rcpt, templ, itemType, unsend, entry.redo);
        if (r == kReasonRead) ++kept;
        if (r == 0) {
            ++links;
        } else {
            Trace("\tNDN [%d]\n", int(r));
            // A suppressed failure shows in the trace but neither in the notice nor in someFailed.
            if (r != kReasonSuppressed) {
                NDNAddRecipient(d->ndn, rcpt, message, nullptr, r, unsend);
                d->someFailed = true;
            }
        }
        // Other tasks go on between recipients once the delivery has held the processor for
        // a tick: a yield after every recipient would make each one wait for a whole round of
        // the sessions, and a busy server would take in mail faster than it delivers it.
        if (platform::NowTicks() - ranSince >= kDeliverySlice) {
            kernel::TaskYield();
            ranSince = platform::NowTicks();
        }
    }
    // The sender's copy is delivered directly, past the duplicate check, and its flags switch off
    // announcement, receipt and automatic answers in MTADeliverOne.
    if (copySender) {
        ItemRec own = templ;
        own.flags |= kItemFromElsewhere | kItemSenderCopy;
        if (MTADeliverOne(message, from, own, itemType, unsend, entry.redo) == 0) ++links;
    }
    std::int16_t now = kernel::MsgLinkCount(h);
    // The count says how many items stand for the message. With 3 links stored, a redo that
    // reaches the same 3 keeps 3 where a sum would make 6; an ordinary delivery of 2 more makes 5.
    if (!unsend) {
        // A redo may find the count of the first run already written.
        std::int16_t count = entry.redo ? std::int16_t(std::max<int>(now, links)) : std::int16_t(now + links);
        kernel::SetMsgLinkCount(h, count);
        // The count was changed in the header in memory, so it has to be marked for writing.
        message->ofr->headerChanged = true;
    } else if (links > 0) {
        // The items taken back no longer stand for the message.
        kernel::SetMsgLinkCount(h, std::int16_t(std::max(0, now - links)));
        message->ofr->headerChanged = true;
    }
    if (unsend) EndUnsend(*message, from, entry.submitTime, kept);
    Trace("MTA: Message has %d links\n", int(kernel::MsgLinkCount(h)));
    // A message taken back stays with its writer, who may change it and send it again.
    if (unsend || kernel::MsgLinkCount(h) > 0) {
        if (unsend || redelivery)
            if (Result r = AddHistoryRecord(message, unsend ? kHistoryUnsent : kHistorySent, from,
                                            platform::NowServerTime()))
                kernel::ErrorLog("MTA: history", r);
        kernel::CloseObjDefault(message, kernel::kUnlinkNone);
    } else {
        // No item refers to the message, so its file reference is dropped, and that after closing
        // it.
        kernel::CloseObjDefault(message, kernel::kUnlinkNone);
        if (Result r = kernel::ObjServices().DropFileReference(spec)) kernel::ErrorLog("MTA: Physdelete", r);
    }
    // The notice goes out after the message is closed, with the failures from the whole walk in
    // it.
    MTAFastSend(d->ndn);
    Trace(d->someFailed ? "MTA: Message delivered to some recipients.\n" : "MTA: Message delivered.\n");
    if (kernel::DebugLevel() >= 4) kernel::LogLine("MTA: Message delivered");
    gCurrentSubject.clear();
    return links;
}

Result AddHistoryRecord(OCB* message, int kind, const NameID& who, std::uint32_t time) {
    return sessions::AddHistoryRecord(*message, kind, who, time);
}

// True means that an entry was taken from the queue, even if it reached nobody.
bool MTADeliver() { return MTADeliverBatch(1) > 0; }

// Delivers up to most entries under one sync and reports them done afterwards. That order matters:
// an entry marked done before its files are on the disk would be lost if the server stopped in
// between.
int MTADeliverBatch(int most, int lingerTicks, int longestTicks) {
    std::vector<MTAQueueEntry> delivered;
    Result synced = 0;
    {
        kernel::SyncBatch batch;
        MTAQueueEntry entry;
        const std::int64_t opened = platform::NowTicks();
        std::int64_t last = opened;
        for (;;) {
            // The result of a delivery is not looked at, as failures have gone into notices or the
            // log; the entry is finished either way.
            while (int(delivered.size()) < most && gQueue.Dequeue(&entry)) {
                MTADeliverEntry(entry);
                delivered.push_back(entry);
                last = platform::NowTicks();
            }
            // Messages that follow closely join the batch: it waits for them while the last
            // delivery is less than the linger old. What it delivered is in the containers
            // already; only the sync and the done records wait.
            const std::int64_t now = platform::NowTicks();
            if (delivered.empty() || int(delivered.size()) >= most || !kernel::serverRunning ||
                now - last >= lingerTicks || (longestTicks > 0 && now - opened >= longestTicks))
                break;
            // Sleeps until the linger or the longest batch time runs out, whichever is first. With
            // the batch opened at tick 80, the last delivery at 100, a linger of 10 and a longest
            // time of 25, it wakes at min(110, 105) = 105.
            std::int64_t wake = last + lingerTicks;
            if (longestTicks > 0) wake = std::min<std::int64_t>(wake, opened + longestTicks);
            kernel::TaskYieldIdle(std::uint64_t(wake));
        }
        synced = batch.Commit();
    }
    if (synced) kernel::ErrorLog("MTA: delivered items not on the disk; delivered again at the next start", synced);
    for (const MTAQueueEntry& e : delivered) {
        // A delivery whose files may not have reached the disk stays open in the journal.
        if (synced) {
            // Such an entry is delivered again with redo set, and MTADeliverOne then leaves alone
            // what had arrived.
            gQueue.Strand(e);
            continue;
        }
        if (Result r = gQueue.Done(e)) kernel::ErrorLog("MTA: queue journal", r);
    }
    return int(delivered.size());
}

void MTADeliverQueued() {
    // Timed and event entries are released before the count is taken, so that those coming free
    // now are part of this run.
    gQueue.ReleaseTimed(true, platform::NowServerTime());
    gQueue.ReleaseEvent(true, 0);
    if (gQueue.Count() == 0) return;
    kernel::LogLine("MTA: Delivering queued items....");
    // One entry at a time, so each has its own sync and its own done record.
    while (MTADeliver()) {
    }
    kernel::LogLine("MTA: Done");
}

void MTAReleaseEvent(std::uint32_t key) {
    // Key 0 means that an entry waits for no event, so there is nothing to release.
    if (key == 0) return;
    gQueue.ReleaseEvent(false, key);
    kernel::TaskNoteWork();
}

// Builds a queue entry from its parts and submits it; delivery happens later, when the queue is
// worked off. The statistics are counted only on success and only if a session is current.
Result MTASubmitFile(const ObjSpec& message, std::uint32_t formNumber, std::uint32_t submitTime,
                     std::uint32_t originSite, ConstStringPtr name, bool unsend, std::uint32_t releaseTime,
                     std::uint32_t option, std::uint32_t eventKey, bool copyToSender) {
    MTAQueueEntry e;
    e.message = message;
    e.formNumber = formNumber;
    e.submitTime = submitTime;
    e.originSite = originSite;
    // The name is a Pascal string, with its length in the first byte; it is cut to 23 characters
    // for the entry.
    if (name) SetPascal(e.name, 23, std::string(reinterpret_cast<const char*>(name + 1), name[0]).c_str());
    if (unsend) e.flags |= kQueueFlagUnsend;
    if (copyToSender) e.flags |= kQueueFlagCopySender;
    e.releaseTime = releaseTime;
    e.option = option;
    e.eventKey = eventKey;
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Submitting file to MTA\n");
    Result r = gQueue.Submit(e);
    if (r == 0) {
        if (kernel::currentSession) {
            ++kernel::currentSession->messagesSubmitted;
            sessions::StatCount(*kernel::currentSession, kernel::kStatSubmits);
        }
        // Tells the task system that there is work, so that the new entry does not wait for some
        // other event.
        kernel::TaskNoteWork();
    }
    return r;
}

// Makes the directory entry with this user id the one recipient in part 4. Failures are logged and
// the result is still 0, so the caller cannot tell from it whether the address was set.
Result MTAAutoAddress(std::uint32_t directoryId, OCB& message) {
    directory::ODEntry record{};
    int status = 0;
    Result r = directory::ODIsOpen() ? directory::ODFindByUserID(directoryId, &status, &record, 0) : Result(1003);
    if (r) {
        kernel::ErrorLog("AutoAddressing", r);
        return 0;
    }
    // The status must be 1, one match: 0 is logged as not found (1003) and other values as a
    // duplicate (1080).
    if (status != 1) {
        kernel::ErrorLog("AutoAddress: Conference Duplicate/NotFound", status == 0 ? 1003 : 1080);
        return 0;
    }
    if (!message.ofr) return 0;
    NameID to{};
    directory::FillDirEntryInfo(record, &to);
    DocHeader& h = DocHeaderOf(message.ofr);
    // The old count comes back when the write fails, so the header does not promise an entry that
    // was never stored.
    const std::uint16_t had = h.count4;
    h.count4 = 1;
    r = kernel::ObjWriteAt(message.ofr, kernel::DataTypeOffset(h, 4, true), std::int32_t(sizeof to), &to);
    if (r) {
        h.count4 = had;
        kernel::ErrorLog("AutoAddressing", r);
        return 0;
    }
    message.ofr->headerChanged = true;
    return 0;
}

// Queues in two steps, Submit for an id and Commit with that id. The statistics and the wake-up
// wait until both have succeeded.
Result MTASubmitSent(const ObjSpec& message, std::uint32_t submitTime) {
    MTAQueueEntry e;
    e.message = message;
    e.submitTime = submitTime;
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Submitting file to MTA\n");
    std::uint32_t id = 0;
    Result r = gQueue.Submit(e, true, &id);
    if (r == 0) r = gQueue.Commit(id);
    if (r == 0) {
        if (kernel::currentSession) {
            ++kernel::currentSession->messagesSubmitted;
            sessions::StatCount(*kernel::currentSession, kernel::kStatSubmits);
        }
        kernel::TaskNoteWork();
    }
    return r;
}

bool MTAIsAdminName(ConstStringPtr name) {
    std::string n(reinterpret_cast<const char*>(name + 1), name[0]);
    auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    };
    std::string batch = Text(2724).substr(0, 23);
    // An empty text must not match, or a recipient without a name would be taken for the
    // administrator.
    return same(n, "Remote Admin") || (!batch.empty() && same(n, batch));
}

// Splits at the last comma among the first limit characters and returns the position after it, or
// 0 without one. "Sales, North" gives "Sales" and "North" and returns 6; "A, B, C" gives "A, B"
// and "C".
int MTASplitName(const char* text, std::string* first, std::string* second, int limit) {
    std::string s(text);
    int n = std::min<int>(int(s.size()), limit);
    int comma = -1;
    for (int i = 0; i < n; ++i)
        if (s[std::size_t(i)] == ',') comma = i;
    auto trim = [](std::string t) {
        while (!t.empty() && t.back() == ' ') t.pop_back();
        std::size_t b = t.find_first_not_of(' ');
        return b == std::string::npos ? std::string() : t.substr(b);
    };
    if (comma < 0) {
        // Without a comma the whole text belongs to the second part.
        first->clear();
        *second = trim(s);
        return 0;
    }
    *first = trim(s.substr(0, std::size_t(comma)));
    *second = trim(s.substr(std::size_t(comma) + 1));
    return comma + 1;
}

}  // namespace tw::mta
