// Message control blocks, receipts, automatic replies and forwards.
#include "tw/mta/MsgCB.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MtaText.h"
#include "tw/foundation/DateTime.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/StoredObject.h"
#include "tw/mta/MTADeliver.h"
#include "tw/platform/Clock.h"

namespace tw::mta {

using kernel::DocHeader;
using kernel::DocHeaderOf;
using kernel::OCB;

// The link lies at byte 46 of the record, which is not a multiple of four, so it is copied
// bytewise instead of being read through a cast pointer.
std::uint32_t EntryLink(const NameID& entry) {
    std::uint32_t v;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&entry) + 46, 4);
    return v;
}

// Must write the same offset that EntryLink reads; the two change together.
void SetEntryLink(NameID& entry, std::uint32_t link) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(&entry) + 46, &link, 4);
}

// The name is length-prefixed without a terminator, so its length byte is capped at 39 before it
// bounds the print. A smaller out buffer cuts the name further, still terminated.
void EntryName(const NameID& entry, char* out, std::size_t size) {
    int n = entry.name[0] > 39 ? 39 : entry.name[0];
    std::snprintf(out, size, "%.*s", n, reinterpret_cast<const char*>(entry.name + 1));
}

// EntryName's 39-byte cap applies before max does: the 200 passed by NDNAddRecipient cuts nothing
// more, while the 23 passed by MTASendReceipt does.
void RecipientDisplayName(const NameID& entry, char* out, std::size_t size, int max) {
    char name[64];
    EntryName(entry, name, sizeof name);
    std::snprintf(out, size, "%.*s", max, name);
}

// GetToName fills the record first and the message's own header then overrides it: the subject
// replaces the name and the author the text. With an empty subject or author, what GetToName set
// stays.
Result MessageItemRec(OCB& message, kernel::ItemRec& rec) {
    if (Result r = kernel::GetToName(message, rec)) return r;
    const DocHeader& h = DocHeaderOf(message.ofr);
    if (h.subject[0]) {
        int n = h.subject[0] > 31 ? 31 : h.subject[0];
        std::memset(rec.name, 0, sizeof rec.name);
        rec.name[0] = std::uint8_t(n);
        std::memcpy(rec.name + 1, h.subject + 1, std::size_t(n));
    }
    if (h.author[0]) {
        NameID author;
        std::memcpy(&author, h.author, sizeof author);
        std::string shown(reinterpret_cast<const char*>(author.name + 1), std::min<int>(author.name[0], 39));
        // A sender at another site whose name an entry cannot hold: the user's part is the
        // message's extended name, the site's the entry's.
        std::uint8_t ext[kernel::kExtndNameSize];
        // extendedName counts from 1 into the records of part 28: 2 reads the record at 1 * sizeof
        // ext, and 0 means none. An index past count28, a failed read or an empty record leaves
        // the entry's own name standing. With "Ann Lee" in the record and "North" in the entry the
        // item shows "Ann Lee,North".
        if (author.extendedName > 0 && author.extendedName <= h.count28 &&
            kernel::ObjReadData(message.ofr, message.objType, 28,
                                std::int32_t(author.extendedName - 1) * std::int32_t(sizeof ext), sizeof ext, ext) == 0 &&
            ext[0] > 0)
            shown = std::string(reinterpret_cast<const char*>(ext + 1), std::min<int>(ext[0], sizeof ext - 1)) + "," +
                    shown;
        // The item shows as much as its text holds.
        const std::size_t n = std::min(shown.size(), sizeof rec.text - 1);
        std::memset(rec.text, 0, sizeof rec.text);
        rec.text[0] = std::uint8_t(n);
        std::memcpy(rec.text + 1, shown.data(), n);
    }
    std::int16_t volume = message.ofr->spec.volume;
    std::uint32_t file = message.ofr->spec.fileNumber;
    rec.objVolume = volume;
    rec.objFile = file;
    std::memcpy(rec.objName, message.ofr->spec.name, sizeof rec.objName);
    // A delivered item is mail that came in: not the outgoing mark of a new message's item,
    // which would keep it from ever counting as unread.
    rec.flags &= std::uint16_t(~kItemOutgoing);
    return 0;
}

// Zeroing the whole record also leaves the link and the extended name index at 0, so no stale
// index can point into a message's part 28.
void RecipientEntryInit(const char* name, int kind, NameID& entry) {
    std::memset(&entry, 0, sizeof entry);
    SetPascal(entry.name, 39, name);
    entry.kind = std::uint8_t(kind);
}

// Creates no file: the first text added does that through MakeMsg. The source is kept as a bare
// pointer and must stay open until then, because CreateMessage reads the recipient's extended name
// from it.
void InitMsgCB(MsgCB& cb, const NameID& recipient, const std::uint8_t* extendedName, OCB* source,
               const NameID& sender, ConstStringPtr subject, std::uint32_t value1, std::uint32_t value2) {
    cb = MsgCB{};
    cb.recipient = recipient;
    cb.sender = sender;
    // The new message holds at most one extended record, the recipient's. A sender index of 1
    // carried into the author field would make MessageItemRec show the recipient's extended name
    // as the sender's.
    if (std::int16_t(cb.sender.extendedName) > 0) {
        kernel::DBPrint("InitMsgCB: extended not supported\n");
        cb.sender.extendedName = 0;
    }
    if (extendedName) {
        std::memcpy(cb.extendedName, extendedName, sizeof cb.extendedName);
        cb.hasExtendedName = true;
    }
    cb.source = source;
    if (subject) {
        // Room for 81 characters behind the length byte; a longer subject is cut, not refused.
        int n = subject[0] > 81 ? 81 : subject[0];
        cb.subject[0] = std::uint8_t(n);
        std::memcpy(cb.subject + 1, subject + 1, std::size_t(n));
    }
    cb.values[0] = value1;
    cb.values[1] = value2;
}

namespace {

// Appends bytes at the end of the body (the last data part written so far).
Result AppendBody(OCB* ocb, const void* bytes, std::uint32_t n) {
    // The write goes where the body now ends: with length6 at 100, 20 bytes land 100 bytes into
    // the part and the length becomes 120. The length grows only after the write succeeds, so a
    // failed one leaves the body as it was.
    DocHeader& h = DocHeaderOf(ocb->ofr);
    std::int32_t at = kernel::DataTypeOffset(h, 6, true) + std::int32_t(h.length6);
    if (Result r = kernel::ObjWriteAt(ocb->ofr, at, std::int32_t(n), bytes)) return r;
    h.length6 += n;
    ocb->ofr->headerChanged = true;
    return 0;
}

// A new message file in spec's folder under a fresh name: names made in the same second by an
// earlier run of the server may be taken, so a taken one is passed over.
Result NewMessageFile(kernel::ObjSpec& spec, std::uint16_t form, OCB** ocb) {
    spec.kind = kernel::kObjMessage;
    kernel::ObjSpec folder = spec;
    // Only 4106, the name being taken, leads to another try; other codes return at once. With
    // tries running from 0 to 512, at most 513 names are tried before 4106 goes back to the
    // caller.
    for (int tries = 0;; ++tries) {
        // Each try starts from the folder as given, whatever the failed attempt left in spec.
        spec = folder;
        kernel::MakeObjFileName(kernel::kObjMessage, spec.name);
        Result r = kernel::ObjCreateNew(spec, nullptr, ocb, nullptr, false, form);
        if (r != 4106 || tries >= 512) return r;
    }
}

// Creates the file in the recipient's message folder, then fills the header, the single recipient
// in part 4 and, if needed, its extended name in part 28. *out is set only on success; a failure
// after creation closes the file and drops its reference.
Result CreateMessage(MsgCB& cb, OCB** out) {
    kernel::ObjSpec spec{};
    if (Result r = Services().MessageFolder(cb.recipient, &spec)) return r;
    std::uint16_t form = cb.formNumber ? cb.formNumber : kDefaultForm;
    OCB* ocb = nullptr;
    if (Result r = NewMessageFile(spec, form, &ocb)) return r;
    DocHeader& h = DocHeaderOf(ocb->ofr);
    std::memcpy(h.author, &cb.sender, sizeof h.author);
    std::memcpy(h.subject, cb.subject, sizeof h.subject);
    h.replyValues[0] = cb.values[0];
    h.replyValues[1] = cb.values[1];
    h.msgFlags2 = cb.flags2;
    // The recipient's index refers to the list of the message it came from, while the new message
    // has a list of one. An index of 3 is therefore stored as 1, and oldIndex keeps the 3 to find
    // the record in the source at 2 * sizeof ext.
    NameID first = cb.recipient;
    bool extended = std::int16_t(first.extendedName) > 0;
    std::uint16_t oldIndex = first.extendedName;
    if (extended) first.extendedName = 1;
    Result r = kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, 4, true), sizeof first, &first);
    if (r == 0) {
        // Counted before part 28 is placed, since DataTypeOffset works out that part's position
        // from this header.
        h.count4 = 1;
        ocb->ofr->headerChanged = true;
    }
    if (r == 0 && extended) {
        std::uint8_t ext[kernel::kExtndNameSize];
        bool have = false;
        // The source's own record comes first; cb.extendedName serves when there is no source or
        // the read fails.
        if (cb.source)
            have = kernel::ObjReadData(cb.source->ofr, kernel::kObjMessage, 28,
                                       std::int32_t(oldIndex - 1) * std::int32_t(sizeof ext), sizeof ext, ext) == 0;
        if (!have) std::memcpy(ext, cb.extendedName, sizeof ext);
        r = kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, 28, true), sizeof ext, ext);
        if (r == 0) {
            h.count28 = 1;
            h.extendedMark = 1;
        }
    }
    if (r) {
        // The spec is copied out before the close, as ocb cannot be used after it and the
        // reference is dropped by spec.
        kernel::ObjSpec made = ocb->ofr->spec;
        kernel::CloseObj(ocb, kernel::kUnlinkNone, 0, 0);
        kernel::ObjServices().DropFileReference(made);
        return r;
    }
    *out = ocb;
    return 0;
}

}  // namespace

// Creates the message on first need and returns 1 at once on later calls. failed must be tested
// before made: MsgCBDiscard leaves made set with no message behind it. A failure is final for the
// block, so later texts are ignored and a send finds nothing to do.
int MakeMsg(MsgCB& cb) {
    if (cb.failed || cb.suppressed) return 0;
    if (cb.made) return 1;
    OCB* ocb = nullptr;
    Result r = CreateMessage(cb, &ocb);
    if (r == 0) {
        // The item is prepared together with the file because MTAFastSend hands both to the
        // delivery. InitItemRec gives the defaults, and MessageItemRec then needs the finished
        // header for subject, author and file.
        std::memset(&cb.item, 0, sizeof cb.item);
        r = kernel::InitItemRec(kernel::kObjMessage, cb.subject, nullptr, nullptr, cb.item, nullptr, 1);
        if (r == 0) {
            cb.item.value20 = cb.formNumber ? cb.formNumber : kDefaultForm;
            r = MessageItemRec(*ocb, cb.item);
        }
        if (r) {
            kernel::ObjSpec made = ocb->ofr->spec;
            kernel::CloseObj(ocb, kernel::kUnlinkNone, 0, 0);
            kernel::ObjServices().DropFileReference(made);
        }
    }
    if (r) {
        kernel::ErrorLog("MakeMsg failed", r);
        cb.failed = true;
        return 0;
    }
    cb.message = ocb;
    cb.made = true;
    return 1;
}

// Text must be added before the send: sending closes the message but leaves made set. The message
// is created even when the formatted text is empty, and the result is still 1, so an empty text
// can be sent.
int MsgCBAddText(MsgCB& cb, const char* format, va_list args) {
    if (!MakeMsg(cb)) return 0;
    char text[kMsgTextMax];
    int need = kernel::FormatText(text, sizeof text, format, args);
    // Text that does not fit is cut to kMsgTextMax - 1 bytes, and a negative result from the
    // formatter counts as no text. The terminator is not stored.
    std::uint32_t n = need < 0 ? 0 : std::uint32_t(need) >= sizeof text ? sizeof text - 1 : std::uint32_t(need);
    if (n == 0) return 1;
    if (Result r = AppendBody(cb.message, text, n)) {
        kernel::ErrorLog("MsgCBAddText", r);
        return 0;
    }
    return 1;
}

// Adds no line end of its own; callers put the \r into the format where they want one.
int MsgCBAddLinef(MsgCB& cb, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = MsgCBAddText(cb, format, args);
    va_end(args);
    return r;
}

void MsgCBAddListText(MsgCB& cb, int index) {
    std::string s = Text(1030, index);
    // Passed as an argument and not as the format, so a percent sign in the list text is stored as
    // it stands.
    MsgCBAddLinef(cb, "%s", s.c_str());
}

// The opening text, number 1 of the list, goes in ahead of the first line only, because adding it
// sets made. A number of 0 is left out; 3 gives the line's text followed by " (3)".
void MsgCBAddListLine(MsgCB& cb, int index, int number) {
    if (!cb.made) MsgCBAddListText(cb, 1);
    std::string s = Text(1030, index);
    if (number) MsgCBAddLinef(cb, "%s (%d)\r", s.c_str(), number);
    else MsgCBAddLinef(cb, "%s\r", s.c_str());
}

// Call once for each recipient that failed. The first call creates the message and writes the
// opening text, 13 for an unsend and 2 otherwise; later calls add just their line.
void NDNAddRecipient(MsgCB& cb, const NameID& recipient, OCB* message, const char* nameText, Result code,
                     bool unsend) {
    if (cb.suppressed) return;
    if (!cb.made) MsgCBAddListText(cb, unsend ? 13 : 2);
    char name[256];
    // The text given is used only when there is no message. Its limit of 200 characters keeps it
    // within the buffer.
    if (message || !nameText) RecipientDisplayName(recipient, name, sizeof name, 200);
    else std::snprintf(name, sizeof name, "%.200s", nameText);
    // These two general codes are turned into reasons before the range test below, which decides
    // between words and a bare number.
    if (code == 4105) code = kReasonDeleted;
    if (code == 1037) code = kReasonFull;
    std::string prefix;
    if (recipient.kind == kRcptConference) prefix = "[" + Text(1130, 2) + "] ";
    // Codes from 2000 to 2199 index list 1040: 2005 prints its text 5. Others are shown as
    // numbers, so 1081 prints as "(1081)".
    if (code >= 2000 && code < 2200)
        MsgCBAddLinef(cb, "%s %s(%s)\r", name, prefix.c_str(), Text(1040, int(code - 2000)).c_str());
    else MsgCBAddLinef(cb, "%s %s(%d)\r", name, prefix.c_str(), int(code));
}

// Does nothing when no message is open, so it can follow a completed send. Setting failed keeps
// MakeMsg from treating the block as still having a message.
void MsgCBDiscard(MsgCB& cb) {
    if (!cb.message) return;
    kernel::ObjSpec spec = cb.message->ofr->spec;
    kernel::CloseObj(cb.message, kernel::kUnlinkNone, 0, 0);
    cb.message = nullptr;
    kernel::ObjServices().DropFileReference(spec);
    cb.failed = true;
}

// Delivers straight to cb.recipient without the queue. 0 also comes back when there was nothing to
// send: no text was added, the message could not be made, or it was suppressed. On a failed flush
// or delivery the message is discarded and the code returned.
Result MTAFastSend(MsgCB& cb) {
    if (!cb.made || cb.suppressed || !cb.message) return 0;
    DocHeader& h = DocHeaderOf(cb.message->ofr);
    // Set before the flush, so that the stored file carries the time when the delivery works with
    // it.
    h.sentTime = platform::NowServerTime();
    cb.message->ofr->headerChanged = true;
    char subject[96];
    PascalToC(cb.subject, subject, sizeof subject);
    if (MailTrace()) kernel::DBPrint("MTA: Begin fast send of message '%s'\n", subject);
    Result r = kernel::ObjFlush(cb.message, nullptr, nullptr);
    if (r == 0) r = MTADeliverOne(cb.message, cb.recipient, cb.item, kernel::kObjMessage, false);
    if (r) {
        // Reported before the discard, which closes the message that holds the spec.
        kernel::ReportBadFID(cb.message->ofr->spec, "Unable to fast send message", r);
        MsgCBDiscard(cb);
        if (MailTrace()) kernel::DBPrint("[fail]\n");
        return r;
    }
    kernel::CloseObjDefault(cb.message, kernel::kUnlinkNone);
    cb.message = nullptr;
    if (MailTrace()) kernel::DBPrint("[deliver]\n");
    return 0;
}

// Unlike MTAFastSend this submits the stored file and leaves delivery to the queue. The link count
// is reset to 0 and flushed first, so the submitted file already holds it. A failure discards the
// message.
Result MTASaveOrQueue(MsgCB& cb) {
    if (!cb.made || cb.suppressed || !cb.message) return 0;
    DocHeader& h = DocHeaderOf(cb.message->ofr);
    kernel::SetMsgLinkCount(h, 0);
    cb.message->ofr->headerChanged = true;
    kernel::ObjSpec spec = cb.message->ofr->spec;
    Result r = kernel::ObjFlush(cb.message, nullptr, nullptr);
    if (r == 0)
        r = MTASubmitFile(spec, cb.formNumber, platform::NowServerTime(), 0, nullptr, false, 0, 1, 0, false);
    if (r) {
        kernel::ReportBadFID(spec, "Unable to save/queue message", r);
        MsgCBDiscard(cb);
        return r;
    }
    kernel::CloseObjDefault(cb.message, kernel::kUnlinkNone);
    cb.message = nullptr;
    return 0;
}

// Before the message exists only the block changes, and CreateMessage writes the recipient later.
// Afterwards the one record of part 4 is overwritten in place: count4 stays 1, and the file stays
// in the folder chosen for the earlier recipient.
Result MsgCBSetRecipient(MsgCB& cb, const NameID& recipient) {
    cb.recipient = recipient;
    if (!cb.made || !cb.message) return 0;
    DocHeader& h = DocHeaderOf(cb.message->ofr);
    return kernel::ObjWriteAt(cb.message->ofr, kernel::DataTypeOffset(h, 4, true), sizeof recipient, &recipient);
}

namespace {

// The message's From entry and subject.
void Envelope(OCB* message, NameID* from, unsigned char* subject) {
    const DocHeader& h = DocHeaderOf(message->ofr);
    std::memcpy(from, h.author, sizeof *from);
    std::memcpy(subject, h.subject, 82);
}

}  // namespace

// The prefix is added only if the subject does not begin with exactly those characters, so replies
// to replies do not pile it up. With a prefix "Re: ", "Lunch" becomes "Re: Lunch" and then stays
// so. What passes 81 characters is lost at the end.
void PrefixedSubject(int prefixIndex, const unsigned char* subject, unsigned char* out) {
    std::string prefix = Text(1090, prefixIndex);
    char s[96];
    PascalToC(subject, s, sizeof s);
    std::string text = s;
    if (text.compare(0, prefix.size(), prefix) != 0) text = prefix + text;
    SetPascal(out, 81, text.c_str());
}

// Goes to the author of message, under a server entry as sender. The message is passed on as the
// source so that the author's extended name can be fetched from it, and its reply values are
// carried over.
Result MTASendReceipt(OCB* message, int kind, const NameID& who) {
    NameID from, sender;
    unsigned char subject[82], newSubject[82];
    Envelope(message, &from, subject);
    RecipientEntryInit(Text(2723).c_str(), kRcptServer, sender);
    PrefixedSubject(15, subject, newSubject);
    const DocHeader& h = DocHeaderOf(message->ofr);
    MsgCB cb;
    InitMsgCB(cb, from, nullptr, message, sender, newSubject, h.replyValues[0], h.replyValues[1]);
    char name[32];
    RecipientDisplayName(who, name, sizeof name, 23);
    // Today's date and the time of day as the server's settings write them (date form 2, the
    // time with its seconds).
    const std::uint32_t now = platform::NowServerTime();
    unsigned char pn[64], pd[256], pt[256];
    foundation::IUDateString(now, 2, pd);
    foundation::IUTimeString(now, 1, pt);
    std::string format = Text(1190, kind);
    SetPascal(pn, 63, name);
    // The format comes from list 1190 by kind, and its text must take three length-prefixed
    // strings in this order: name, date, time.
    MsgCBAddLinef(cb, format.c_str(), pn, pd, pt);
    return MTAFastSend(cb);
}

Result AutoReply(OCB* message, const NameID& recipient) {
    NameID from;
    unsigned char subject[82], newSubject[82];
    Envelope(message, &from, subject);
    PrefixedSubject(6, subject, newSubject);
    const DocHeader& h = DocHeaderOf(message->ofr);
    MsgCB cb;
    InitMsgCB(cb, from, nullptr, message, recipient, newSubject, h.replyValues[0], h.replyValues[1]);
    std::string text;
    // No file exists yet at this point, so an error can return without any cleaning up.
    if (Result r = Services().AutoReplyText(recipient, &text)) {
        kernel::ErrorLog("AutoReply:", r);
        return r;
    }
    // With an empty text no message is ever made, and MTAFastSend then returns 0 without sending a
    // reply.
    if (!text.empty()) MsgCBAddLinef(cb, "%s", text.c_str());
    return MTAFastSend(cb);
}

Result AutoForward(OCB* message, const NameID& recipient, std::uint32_t queueTime) {
    const DocHeader& source = DocHeaderOf(message->ofr);
    // A forward is never forwarded again: two users who forward to each other stop here.
    if (source.msgFlags2 & kernel::kMsgAutoForward) return 0;
    std::vector<NameID> names;
    std::vector<std::vector<std::uint8_t>> extended;
    Result r = Services().ForwardingNames(recipient, &names, &extended);
    if (r == 0 && names.empty()) return 0;
    kernel::ObjSpec copy{};
    // CopyMessageObject removes its own file when it fails, so only a refused Submit has to drop
    // the copy here. The entry keeps the queue time of the original message.
    if (r == 0) r = CopyMessageObject(message, recipient, names, extended, &copy);
    if (r == 0) {
        MTAQueueEntry entry;
        entry.message = copy;
        entry.submitTime = queueTime;
        r = Services().Submit(entry);
        if (r) kernel::ObjServices().DropFileReference(copy);
    }
    if (r) {
        char name[64];
        EntryName(recipient, name, sizeof name);
        kernel::ErrorLogf("AutoForward: (%s)", name, r);
    }
    return r;
}

namespace {

// Copies fork (0 data, 1 resource) of one stored file into another that exists: 0 or a code.
Result CopyFork(const kernel::ObjSpec& from, const kernel::ObjSpec& to, int fork) {
    kernel::OFRFile* in = nullptr;
    // A resource fork that is missing (4105 here, 4110 from the length) or empty counts as copied.
    // For the data fork the same codes are errors.
    if (Result r = kernel::ObjectStore().Open(from, 1, fork, &in)) return fork && r == 4105 ? 0 : r;
    std::unique_ptr<kernel::OFRFile> src(in);
    std::uint32_t length = 0;
    if (Result r = src->GetLength(&length)) return fork && r == 4110 ? 0 : r;
    if (length == 0 && fork) return 0;
    kernel::OFRFile* out = nullptr;
    if (Result r = kernel::ObjectStore().Open(to, 3, fork, &out)) return r;
    std::unique_ptr<kernel::OFRFile> dst(out);
    // Pieces of at most 64 KB: a fork of 150000 bytes goes as 65536, 65536 and 18928.
    std::vector<std::uint8_t> buffer(std::min<std::uint32_t>(length, 1u << 16));
    for (std::uint32_t at = 0; at < length;) {
        std::uint32_t n = std::min<std::uint32_t>(length - at, std::uint32_t(buffer.size()));
        if (Result r = src->ReadAt(at, buffer.data(), n)) return r;
        if (Result r = dst->WriteAt(at, buffer.data(), n)) return r;
        at += n;
    }
    return dst->Flush();
}

// A copy of an attached file beside it under a new name, with its information; a file that
// counts its references starts the copy's count at 1. 0 with *to naming it, or the first failing
// code (no copy left behind).
Result CopyAttachedFile(const kernel::ObjSpec& from, kernel::ObjSpec* to) {
    *to = from;
    kernel::MakeObjFileName(from.kind, to->name);
    if (Result r = kernel::ObjectStore().CreateFile(*to)) return r;
    Result r = CopyFork(from, *to, 0);
    if (r == 0) r = CopyFork(from, *to, 1);
    foundation::CFileInfo info{};
    // Information that cannot be read from the original is passed over, and so is 4110 when
    // setting it; other codes from setting it fail the copy.
    if (r == 0 && kernel::ObjectStore().GetFileInfo(from, &info) == 0) {
        Result set = kernel::ObjectStore().SetFileInfo(*to, &info);
        if (set != 4110) r = set;
    }
    // Must come after the data fork is copied, which brings the original's count along; the first
    // two bytes are then overwritten with 1.
    if (r == 0 && from.kind == kernel::kObjFile35) {
        kernel::OFRFile* f = nullptr;
        r = kernel::ObjectStore().Open(*to, 3, 0, &f);
        if (r == 0) {
            std::unique_ptr<kernel::OFRFile> file(f);
            const std::int16_t one = 1;
            r = file->WriteAt(0, &one, sizeof one);
            if (r == 0) r = file->Flush();
        }
    }
    if (r) kernel::ObjectStore().DeleteFile(*to);
    return r;
}

// The attachment records of part 7 with each attached file copied (the records name the
// copies): 0, or the first failing code (the copies made so far deleted again).
Result CopyAttachments(std::vector<std::uint8_t>* records) {
    const std::size_t count = records->size() / sizeof(kernel::AttachmentRec);
    std::vector<kernel::ObjSpec> made;
    for (std::size_t i = 0; i < count; ++i) {
        kernel::AttachmentRec rec;
        std::memcpy(&rec, records->data() + i * sizeof rec, sizeof rec);
        kernel::ObjSpec from{};
        from.volume = rec.volume;
        from.fileNumber = rec.fileNumber;
        std::memcpy(from.name, rec.name, sizeof from.name);
        // The length byte comes from a stored record and is held to the 31 characters a file name
        // may have here.
        if (from.name[0] > 31) from.name[0] = 31;
        from.kind = std::int16_t(rec.objType);
        kernel::ObjSpec to{};
        if (Result r = CopyAttachedFile(from, &to)) {
            // Deletes the copies of earlier records; the one that failed has already removed
            // itself. The records may by now name deleted copies, so the caller must not use them
            // after an error.
            for (const kernel::ObjSpec& m : made) kernel::ObjectStore().DeleteFile(m);
            return r;
        }
        made.push_back(to);
        std::memcpy(rec.name, to.name, sizeof rec.name);
        rec.volume = to.volume;
        rec.fileNumber = to.fileNumber;
        std::memcpy(records->data() + i * sizeof rec, &rec, sizeof rec);
    }
    return 0;
}

}  // namespace

Result CopyStoredFile(const kernel::ObjSpec& from, kernel::ObjSpec* to) { return CopyAttachedFile(from, to); }

// Reads the parts into memory first and copies the attached files last, so a failed read leaves no
// copies behind. The parts then go out in the order 32, 6, 7, 20, and the header length or count
// of one is set before the next is placed, since the offsets depend on it. The caller flushes the
// target.
Result CopyMessageParts(OCB* source, OCB* target) {
    const DocHeader src = DocHeaderOf(source->ofr);
    auto part = [&](int type, std::vector<std::uint8_t>* out) -> Result {
        std::int64_t n = kernel::DataPartLength(src, type);
        out->assign(std::size_t(n > 0 ? n : 0), 0);
        if (n <= 0) return 0;
        return kernel::ObjReadData(source->ofr, source->objType, type, 0, std::int32_t(n), out->data());
    };
    std::vector<std::uint8_t> body, form, stream, attachments;
    Result r = part(6, &body);
    if (r == 0) r = part(20, &form);
    if (r == 0) r = part(32, &stream);
    if (r == 0) r = part(7, &attachments);
    if (r == 0) r = CopyAttachments(&attachments);
    // No dropCopies here: CopyAttachments has already deleted its files if it was the step that
    // failed.
    if (r) return r;
    // In the stored order of the parts, each at the end of what is there.
    DocHeader& h = DocHeaderOf(target->ofr);
    auto put = [&](int type, const std::vector<std::uint8_t>& bytes) -> Result {
        if (bytes.empty()) return 0;
        return kernel::ObjWriteAt(target->ofr, kernel::DataTypeOffset(h, type, true), std::int32_t(bytes.size()),
                                  bytes.data());
    };
    // Until the target lists them, the copied files are deleted again on a failure.
    auto dropCopies = [&](Result code) {
        for (std::size_t at = 0; at + sizeof(kernel::AttachmentRec) <= attachments.size();
             at += sizeof(kernel::AttachmentRec)) {
            kernel::AttachmentRec rec;
            std::memcpy(&rec, attachments.data() + at, sizeof rec);
            kernel::ObjSpec f{};
            f.volume = rec.volume;
            f.fileNumber = rec.fileNumber;
            std::memcpy(f.name, rec.name, sizeof f.name);
            kernel::ObjectStore().DeleteFile(f);
        }
        return code;
    };
    if ((r = put(32, stream))) return dropCopies(r);
    h.length32 = std::uint16_t(stream.size());
    if ((r = put(6, body))) return dropCopies(r);
    h.length6 = std::uint32_t(body.size());
    if ((r = put(7, attachments))) return dropCopies(r);
    // From here the target lists the copied files, so a failure in part 20 returns without
    // deleting them and leaves the target to the caller; CopyMessageObject drops it.
    h.count7 = src.count7;
    h.attachmentKB = src.attachmentKB;
    if ((r = put(20, form))) return r;
    h.length20 = std::uint32_t(form.size());
    target->ofr->headerChanged = true;
    return 0;
}

// Builds the forward as a new file in recipient's folder, addressed to the names in to, with the
// original's author, subject and sent time. *copy is set even when a later step fails, but it
// names a usable file only when the result is 0.
Result CopyMessageObject(OCB* message, const NameID& recipient, const std::vector<NameID>& to,
                         const std::vector<std::vector<std::uint8_t>>& extended, kernel::ObjSpec* copy) {
    const DocHeader src = DocHeaderOf(message->ofr);
    kernel::ObjSpec spec{};
    if (Result r = Services().MessageFolder(recipient, &spec)) return r;
    OCB* ocb = nullptr;
    if (Result r = NewMessageFile(spec, src.formId, &ocb)) return r;
    DocHeader& h = DocHeaderOf(ocb->ofr);
    std::memcpy(h.author, src.author, sizeof h.author);
    std::memcpy(h.subject, src.subject, sizeof h.subject);
    h.replyValues[0] = src.replyValues[0];
    h.replyValues[1] = src.replyValues[1];
    // The forward asks for no receipt. Of the second flags only the automatic mark is carried
    // over, and the forward mark is added, which AutoForward tests to stop a loop.
    h.docFlags = std::uint8_t(src.docFlags & ~kernel::kMsgReceiptWanted);
    h.msgFlags2 = std::uint8_t((src.msgFlags2 & kernel::kMsgAutomatic) | kernel::kMsgAutoForward);
    h.sentTime = src.sentTime;
    SetMsgLinkCount(h, 0);
    // The forwarding names as the user keeps them, flags and extended names with them (the
    // extended names renumbered in the forward's own list).
    std::vector<std::uint8_t> names(to.size() * sizeof(NameID)), records;
    std::uint16_t count28 = 0;
    for (std::size_t i = 0; i < to.size(); ++i) {
        NameID n = to[i];
        n.extendedName = 0;
        // Names without a full-sized extended record get index 0. With three names of which the
        // first and third have one, the indexes become 1, 0 and 2, matching the order in records.
        if (i < extended.size() && extended[i].size() == kernel::kExtndNameSize) {
            records.insert(records.end(), extended[i].begin(), extended[i].end());
            n.extendedName = ++count28;
        }
        std::memcpy(names.data() + i * sizeof n, &n, sizeof n);
    }
    Result r = names.empty() ? 0
                             : kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, 4, true),
                                                  std::int32_t(names.size()), names.data());
    // Set before part 28 is placed, whose offset depends on the number of names.
    if (r == 0) h.count4 = std::uint16_t(to.size());
    if (r == 0 && count28) {
        r = kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, 28, true), std::int32_t(records.size()),
                               records.data());
        if (r == 0) {
            h.count28 = count28;
            h.extendedMark = 1;
        }
    }
    if (r == 0) r = CopyMessageParts(message, ocb);
    ocb->ofr->headerChanged = true;
    if (r == 0) r = kernel::ObjFlush(ocb, nullptr, nullptr);
    *copy = ocb->ofr->spec;
    // Closed on success and failure alike, and before the reference is dropped; the spec was saved
    // just above because ocb is gone after this.
    kernel::CloseObj(ocb, kernel::kUnlinkNone, r == 0 ? 1 : 0, 0);
    if (r) kernel::ObjServices().DropFileReference(*copy);
    return r;
}

}  // namespace tw::mta
