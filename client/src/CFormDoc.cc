/*
 * Keeps the client's copy of one open document in step with the server. Setup reads the record
 * that answers the open request; Reply then sorts data replies by type into envelope, subject,
 * name lists, attachments and field values until the end-of-data reply marks the copy complete.
 * Edits go the other way: a method builds a message, sends it, and counts or queues it so that the
 * later answer can be matched. Request objects keep the document's object id, not a pointer, and
 * look it up again on the answer, since the document may have closed meanwhile. Progress,
 * attachment changes and completion are passed to the current ObjectViews, if there is one.
 */
#include "tw/client/CFormDoc.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "Fields.h"
#include "tw/client/Attachments.h"
#include "tw/client/CFileList.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/Compose.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/LiveObjects.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/Charset.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"

namespace tw::client {

using detail::Long;
using detail::Put16;
using detail::Put32;
using detail::Word;

namespace {

constexpr int kHead = 8;       // ObjID, data type, index, fourth word
constexpr int kDataHead = 10;  // and the piece's length word
constexpr int kRowEntry = 20;  // a row's share of the expected bytes
constexpr int kItemEntry = kAttachmentShare;
// An attachment entry's flag byte, and its bit that asks for the file at once.
constexpr std::size_t kEntryFlags = 7;
constexpr std::uint8_t kEntryFetchNow = 0x80;

// Converts exactly n bytes, zeros included; the caller must already have checked that n bytes are
// there.
std::string HostText(const std::uint8_t* wire, int n) {
    std::string s;
    s.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) s.push_back(char(comm::WireToHostChar(wire[i])));
    return s;
}

// A request of the document that marks it outstanding until its answer (or the time-out) comes.
class DocRequest : public CSendReply {
public:
    DocRequest(int code, std::int16_t objId) : CSendReply({code}), objId_(objId) {}
    // The base class goes first because replyResult_ is read after it. The mark is cleared
    // whatever the result, so a refused request does not keep the document from sending or
    // deleting again.
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        Done(app);
        if (replyResult_ != 0) foundation::QueueAlert(replyResult_, nullptr);
        return true;
    }
    // Without Done here a lost answer would leave the mark set, and SendDocument and
    // DeleteDocument would go on returning 1017.
    void TimedOut(CTWApp& app) override {
        Done(app);
        CSendReply::TimedOut(app);
    }

private:
    void Done(CTWApp& app) {
        if (CServerObject* o = app.Objects().Find(objId_)) o->SetRequestOutstanding(false);
    }
    std::int16_t objId_;
};

// A field update's answer, counted by the document that sent it (when it is still open).
class SaveRequest : public CSendReply {
public:
    explicit SaveRequest(std::int16_t objId) : CSendReply({kFieldUpdateCode}), objId_(objId) {}
    // The cast fails when the id is gone or belongs to another kind of object. The refusal is then
    // told here; otherwise SaveAnswered tells it, so the user hears of it once.
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        if (auto* doc = dynamic_cast<CFormDoc*>(app.Objects().Find(objId_))) doc->SaveAnswered(replyResult_);
        else if (replyResult_) foundation::QueueAlert(replyResult_, nullptr);
        return true;
    }
    // A time-out counts as an answer too. If it did not, savesAnswered_ would stay behind
    // savesSent_ and Saving() would never turn false.
    void TimedOut(CTWApp& app) override {
        if (auto* doc = dynamic_cast<CFormDoc*>(app.Objects().Find(objId_))) doc->SaveAnswered(kRcReplyTimeout);
        CSendReply::TimedOut(app);
    }

private:
    std::int16_t objId_;
};

// The placement's answer: a server that keeps no placement for documents says so, and the
// user need not hear of it.
class QuietRequest : public CSendReply {
public:
    QuietRequest() : CSendReply({kFieldUpdateCode}) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        if (replyResult_) foundation::DebugPrintf("Placement not kept: %d\n", int(replyResult_));
        return true;
    }
    // Left empty so that the base class's time-out handling does not run for a placement.
    void TimedOut(CTWApp&) override {}
};

}  // namespace

// Each group of values is read only if the record reaches its end, and the rest keep their
// defaults. A 12-byte record gives rows and formId but no data size, items or rectangle.
FormOpenAnswer ReadOpenAnswer(const std::uint8_t* r, int length) {
    FormOpenAnswer a;
    if (!r) return a;
    if (length >= 10) a.rows = std::uint16_t(Word(r, 8));
    if (length >= 12) a.formId = std::uint16_t(Word(r, 10));
    if (length >= 16) a.dataSize = Long(r, 12);
    if (length >= 18) a.items = std::uint16_t(Word(r, 16));
    if (length >= 26)
        for (int i = 0; i < 4; ++i) a.rect[i] = Word(r, 18 + 2 * i);
    return a;
}

// A list field with bad content refuses the close before the unsent question is considered.
// Connected with options 0x08 and 0x40 the answer is kAskUnsent; once SendDocument has set 0x20
// (0x28) it is kClose. Offline the question is skipped, as the document could not be sent anyway.
CloseCheck CheckBeforeClose(std::int32_t focusedField, bool focusedValid, bool connected, std::uint8_t firstOption,
                            std::uint8_t secondOption) {
    const bool listField = focusedField == 9 || focusedField == 11 || focusedField == 30;
    if (listField && !focusedValid) return CloseCheck::kRefuse;
    if (connected && !(firstOption & 0x20) && (firstOption & 0x08) && (secondOption & 0x40)) return CloseCheck::kAskUnsent;
    return CloseCheck::kClose;
}

// An empty result means that the row cannot be dragged. For field 11, row 2 and three bytes of
// data the record holds kDataNames2, the object id, 2, the three bytes and one zero.
std::vector<std::uint8_t> RowDragRecord(std::int32_t dragCommand, bool editable, std::int32_t fieldId,
                                        std::int32_t row, std::int16_t objId, const std::uint8_t* data,
                                        std::size_t length) {
    if ((dragCommand != 30 && dragCommand != 59) || !editable) return {};
    // A field that is not one of the three name lists gives 0, which the next test turns away
    // together with rows out of range.
    const int kind = fieldId == 9 ? kDataNames1 : fieldId == 11 ? kDataNames2 : fieldId == 30 ? kDataNamesOwn : 0;
    if (!kind || row < 0 || row > kMaxFieldRow) return {};
    // kind, object id, row, then the row's first four bytes (zeros past a shorter row)
    std::vector<std::uint8_t> record(10, 0);
    Put16(record.data(), 0, kind);
    Put16(record.data(), 2, objId);
    Put16(record.data(), 4, row);
    if (data) std::memcpy(record.data() + 6, data, std::min<std::size_t>(length, 4));
    return record;
}

// The rectangle fills bytes 6 to 13 and the split percentage bytes 14 and 15, so
// kPlacementUpdateSize must be at least 16.
std::vector<std::uint8_t> EncodePlacementUpdate(std::int16_t objId, const std::int16_t rect[4],
                                                std::int32_t formHeight, std::int32_t windowHeight) {
    std::vector<std::uint8_t> body(kPlacementUpdateSize, 0);
    Put16(body.data(), 0, objId);
    Put16(body.data(), 2, kUpdatePlacement);
    Put16(body.data(), 4, 0);
    for (int i = 0; i < 4; ++i) Put16(body.data(), 6 + 2 * i, rect[i]);
    Put16(body.data(), 14, SplitPercent(formHeight, windowHeight));
    return body;
}

CFormDoc::~CFormDoc() {
    // a message has told its views already; then this finds no window
    if (ObjectViews* views = CurrentObjectViews()) views->Gone(*this);
}

// The base class must succeed first: the code below reads objType_ and itemInfo_, which this
// method does not set itself.
Result CFormDoc::Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord, int length) {
    if (Result r = CServerObject::Setup(openRecord, openLength, objRecord, length)) return r;
    open_ = ReadOpenAnswer(objRecord, length);
    formId_ = open_.formId;
    // The type decides what the form id from the answer means: for 5 and 22 it is translated by
    // style, for 11, 15, 16 and 17 it is taken as it stands, and 3 and 4 are handled as messages.
    switch (objType_) {
        case 5:
        case 22:
            formId_ = FormIdForStyle(formId_, objType_);
            break;
        case 11: case 15: case 16: case 17:
            break;
        case 12:
            // Type 12 is split by its form id: 128 and up stays a form, while 127 and below falls
            // through and is treated as a message.
            if (formId_ >= 128) break;
            [[fallthrough]];
        case 3:
        case 4:
            stateFlags_ &= ~0x40u;
            messageStyle_ = true;
            break;
        default:
            foundation::DebugPrintf("IFormDoc unknown windowstyle - treated as a FormDoc\n");
            break;
    }
    // An estimate for the progress display. With 3 rows, 500 bytes of data and no items it is 3 *
    // 20 + 500 = 560. It need not be exact, because EndData sets the received count to it.
    expectedBytes_ = std::uint32_t(open_.rows) * kRowEntry + open_.dataSize + std::uint32_t(open_.items) * kItemEntry;
    // SavePlacement compares against this copy, so a window still at the place the server gave
    // sends nothing.
    std::copy(open_.rect, open_.rect + 4, placed_);
    // a message's item carries the subject's head; its tail follows as data
    if (openRecord && openLength >= kItemInfoSize && objType_ == 4) {
        // The length byte is capped at kSubjectHead, the same length Reply keeps when the tail
        // arrives, so that the two parts join without overlap.
        const std::uint8_t n = std::min<std::uint8_t>(itemInfo_[40], kSubjectHead);
        subject_.assign(reinterpret_cast<const char*>(itemInfo_ + 41), n);
    }
    return 0;
}

bool CFormDoc::Template(std::string& type, std::int32_t& id) const {
    return FindDocumentTemplate(formId_, objType_, type, id);
}

std::string CFormDoc::Name() const {
    // the list keeps a message's sender where other items keep their name, and the name the
    // server gives it (its subject) in the subject's place
    if (FLItem::IsMessageType(itemInfo_[0])) return HostText(itemInfo_ + 41, std::min<std::uint8_t>(itemInfo_[40], 29));
    // At most 23 characters from byte 17 end at byte 39, just before the length byte at 40 that
    // the message branch uses.
    const std::uint8_t n = std::min<std::uint8_t>(itemInfo_[16], 23);
    return HostText(itemInfo_ + 17, n);
}

// A title sent as the kFieldTitle field wins over the computed one. For type 4 even an empty
// subject is passed on, so that the sender's name never stands in for it.
std::string CFormDoc::Title() const {
    if (!title_.empty()) return title_;
    // a message is named by its subject alone (its item's name is its sender)
    return DocumentTitle(objType_, objType_ == 4 || !subject_.empty() ? subject_ : Name());
}

// The priority moves into the top three bits of its byte, so 3 becomes 0x60.
std::string CFormDoc::StatusLine() const {
    return DocumentStatusLine(options_.first, std::uint8_t(shownPriority_ << 5), objType_, Name());
}

// An absent list gives a shared empty one, so asking for a type does not create an entry in
// names_.
const std::vector<ListName>& CFormDoc::Names(int dataType) const {
    static const std::vector<ListName> none;
    auto it = names_.find(dataType);
    return it == names_.end() ? none : it->second;
}

// Null means that no value is held for this field and row. A later datum or save for the same pair
// overwrites what the returned pointer shows.
const FieldDatum* CFormDoc::Field(std::int32_t fieldId, std::int32_t row) const {
    auto it = fields_.find({fieldId, row});
    return it == fields_.end() ? nullptr : &it->second;
}

// Takes one decoded value from the server. The ids named in the switch steer the document itself
// and are not stored here, so Field() does not find them after such a reply; other ids replace the
// value held for their row.
void CFormDoc::ApplyFieldData(std::int32_t fieldId, std::int32_t row, const std::uint8_t* datum, std::size_t length) {
    if (row > kMaxFieldRow) {
        ++rowsRefused_;
        foundation::QueueAlert(kAlertRowTooHigh, nullptr);
        return;
    }
    FieldDatum d;
    if (!DecodeFieldDatum(datum, length, d)) {
        foundation::DebugPrintf("Field %d: a datum of %zu bytes does not hold its value\n", int(fieldId), length);
        return;
    }
    // Text is converted once, here, so that stored text is in host characters whether it came from
    // the server or from SaveField.
    if (d.isText)
        for (auto& c : d.bytes) c = comm::WireToHostChar(c);
    switch (fieldId) {
        case kFieldTitle:
            // An empty or overlong title is ignored and the former one stays.
            if (d.isText && !d.bytes.empty() && d.bytes.size() <= kMaxTitleText) title_.assign(d.bytes.begin(), d.bytes.end());
            return;
        case kFieldProgress:
            // A value below 1, or one that is no number, becomes -1, which sends ProgressMark back
            // to counting bytes.
            progress_ = d.isNumber && d.number >= 1 ? d.number : -1;
            ProgressChanged();
            return;
        case kFieldReload:
            ++reloads_;
            return;
        case kFieldWindowOp:
            if (d.isNumber) windowOp_ = d.number;
            return;
        case kFieldFormId:
            // The datum is either the form itself, as a stream, or the number of a form. Both
            // count as a reload; another kind of datum changes nothing.
            if (d.type == kDatumStream) {
                foundation::DebugPrintf("dbFormTemplate:PropertyStream\n");
                formStream_ = std::move(d.bytes);
                ++reloads_;
            } else if (d.isNumber) {
                formId_ = d.number;
                ++reloads_;
            }
            return;
        case kFieldFormFlags:
            if (!d.isNumber) return;
            formFlags_ = std::uint32_t(d.number);
            if (formFlags_ & kFormFlagReadOnly) stateFlags_ &= ~kStateEditable;
            else stateFlags_ |= kStateEditable;
            return;
        default:
            fields_[{fieldId, row}] = std::move(d);
            return;
    }
}

// Appends to out without clearing it, so a list may arrive over several replies. Returns how many
// entries were read; those before a broken entry stay in the list. An unknown version (0 or less)
// is read as the newer layout.
int ReadNameList(const std::uint8_t* body, int length, std::int32_t serverVersion, std::vector<ListName>& out) {
    if (!body || length < kDataHead) return 0;
    const bool withKind = serverVersion <= 0 || serverVersion >= kNamesWithKind;
    const int lead = withKind ? 2 : 0;
    const int count = std::uint16_t(Word(body, kHead));
    int at = kDataHead;
    for (int i = 0; i < count; ++i) {
        // The first test makes sure that the length byte is there before the second reads it. With
        // kind and flags, a name of 5 characters needs 2 + 1 + 5 = 8 bytes.
        if (length - at < lead + 1 || length - at - lead - 1 < body[at + lead]) {
            foundation::DebugPrintf("Name list: entry %d runs past the reply\n", i);
            return i;
        }
        ListName n;
        if (withKind) n.kind = body[at], n.flags = body[at + 1];
        n.name = HostText(body + at + lead + 1, body[at + lead]);
        out.push_back(std::move(n));
        at += lead + 1 + body[at + lead];
    }
    return count;
}

bool ReadEnvelope(const std::uint8_t* body, int length, std::int32_t serverVersion, EnvelopeData& out) {
    // head, date, two counts; then (new form) kind and flags; the author; second date; options
    auto need = [&](bool newForm) {
        // Works out the full size for one of the two forms: up to the author's length byte, the
        // author, four bytes of date and two of options. An author of 5 characters gives 16 + 1 +
        // 5 + 6 = 28 in the old form and 30 in the new; -1 means too short to tell.
        const int name = newForm ? 18 : 16;
        return length > name ? name + 1 + body[name] + 6 : -1;
    };
    if (!body) return false;
    bool newForm = serverVersion <= 0 || serverVersion >= kEnvelopeNewForm;
    // The version suggests the form, but the length overrules it when the other form alone fits
    // exactly. If neither fits exactly, the version's choice stands and the next test requires
    // enough bytes for it.
    if (need(newForm) != length && need(!newForm) == length) newForm = !newForm;
    const int total = need(newForm);
    if (total < 0 || length < total) {
        foundation::DebugPrintf("Envelope of %d bytes dropped\n", length);
        return false;
    }
    // Filled apart from out, so an envelope that is dropped leaves the caller's values as they
    // were.
    EnvelopeData e;
    e.newForm = newForm;
    e.number = Word(body, 0);
    std::memcpy(&e.date, body + 8, 4);
    e.counts[0] = std::uint16_t(Word(body, 12));
    e.counts[1] = std::uint16_t(Word(body, 14));
    int at = 16;
    if (newForm) e.kind = body[16], e.flags = body[17], at = 18;
    e.author = HostText(body + at + 1, body[at]);
    at += 1 + body[at];
    // The first byte is the highest: 0x12 0x34 0x56 0x78 gives 0x12345678 on any host. The first
    // date above is copied as raw bytes instead.
    for (int i = 0; i < 4; ++i) e.secondDate = e.secondDate << 8 | body[at + i];
    e.options.first = body[at + 4];
    e.options.second = body[at + 5];
    e.priority = newForm ? e.options.Priority() : 0;
    out = std::move(e);
    return true;
}

// Entries really read are counted, not the number the reply announces, at the same 20 bytes each
// that Setup expected. Without an app the version is 0, which selects the newer layout.
void CFormDoc::TakeNames(int dataType, const std::uint8_t* body, int length) {
    CTWApp* app = CTWApp::Get();
    auto& list = names_[dataType];
    const int taken = ReadNameList(body, length, app ? app->ServerVersion() : 0, list);
    receivedBytes_ += std::uint32_t(taken) * kRowEntry;
}

// False leaves the document as it was.
bool CFormDoc::TakeEnvelope(const std::uint8_t* body, int length) {
    CTWApp* app = CTWApp::Get();
    EnvelopeData e;
    if (!ReadEnvelope(body, length, app ? app->ServerVersion() : 0, e)) return false;
    date_ = e.date;
    number_ = e.number;
    author_ = e.author;
    options_ = e.options;
    shownPriority_ = e.priority;
    // an older server leaves the lock of such a message to the client
    if (messageStyle_ && app && OldServerKeepsMessageReadOnly(app->ServerVersion(), options_.first))
        stateFlags_ &= ~kStateEditable;
    return true;
}

// The entry is checked and stored before the views are told, so they find it in place. A download
// comes last and its failure does not remove the entry.
void CFormDoc::TakeAttachment(const std::uint8_t* body, int length) {
    std::array<std::uint8_t, 64> entry;
    if (!AttachmentEntry(body, std::size_t(length), entry.data())) {
        foundation::DebugPrintf("Attachment record of %d bytes dropped\n", length);
        return;
    }
    // the entry goes to its row (a row past the last is refused, as for field rows)
    const int row = Word(body, 4);
    if (row < 0 || row > kMaxFieldRow) {
        ++rowsRefused_;
        foundation::QueueAlert(kAlertRowTooHigh, nullptr);
        return;
    }
    // Rows may come in any order: if row 3 comes first, rows 0 to 2 are added as zeroed entries
    // until their own records arrive. A row sent again replaces the old entry.
    if (std::size_t(row) >= attachments_.size()) attachments_.resize(std::size_t(row) + 1);
    attachments_[std::size_t(row)] = entry;
    // Counted only for an entry that arrives after the end of the data, when the document is
    // already laid out.
    if (complete_) ++layouts_;
    Received(kAttachmentShare, kProgressUnit);
    // a file attached to a message already shown (an upload that ended): its window lists it
    if (ObjectViews* views = CurrentObjectViews()) views->Changed(*this);
    // an entry that asks for itself is fetched at once, into the folder of downloads the server sends
    CTWApp* app = CTWApp::Get();
    if (!(entry[kEntryFlags] & kEntryFetchNow) || !app || !Connected()) return;
    const AttachmentInfo info = ReadAttachmentEntry(entry);
    ++autoTransfers_;
    // The name comes from the server and becomes part of a local path, so SafeFileName must accept
    // it before it is joined to the inbox; otherwise the result is 4118 and nothing is fetched. A
    // negative size counts as 0, and 3 KB is passed as 3072 bytes.
    autoTransferResult_ = CFileTransfer::SafeFileName(info.name)
                              ? app->Transfer().Download(*app, Id(), std::int16_t(row), app->Transfer().Inbox() + "/" + info.name,
                                                         {}, std::uint64_t(std::max<std::int32_t>(info.sizeKB, 0)) * 1024)
                              : Result(4118);
    if (autoTransferResult_) foundation::QueueAlert(autoTransferResult_, nullptr);
}

// An unknown version, or 1662 and later, gives false. For version 1500, option byte 0x08 stays
// editable, while 0x28 (sent) and 0x00 are read-only.
bool OldServerKeepsMessageReadOnly(std::int32_t serverVersion, std::uint8_t firstOption) {
    constexpr std::int32_t kLocksItsOwn = 1662;
    return serverVersion > 0 && serverVersion < kLocksItsOwn && ((firstOption & 0x24) != 0 || (firstOption & 0x08) == 0);
}

// With complete_ set and progress_ at -1, ProgressMark returns false, so the final progress call
// tells the views that there is nothing left to show. Both must be set before that call.
void CFormDoc::EndData() {
    complete_ = true;
    stream_.Finish();
    receivedBytes_ = expectedBytes_;
    progress_ = -1;
    ProgressChanged();
}

// The unit is kept as the divisor for ProgressMark, so it must not be zero.
void CFormDoc::Received(std::uint32_t bytes, std::uint32_t unit) {
    receivedBytes_ += bytes;
    progressUnit_ = unit;
    ProgressChanged();
}

void CFormDoc::ProgressChanged() {
    if (ObjectViews* views = CurrentObjectViews()) views->Progress(*this);
}

// A mark sent by the server goes before the byte count. Otherwise whole units are counted: 1200 of
// 5000 bytes with a unit of 100 gives 12 of 50, and receiving more than expected stops at the
// total. On false the two outputs are not written.
bool CFormDoc::ProgressMark(std::int32_t* done, std::int32_t* total) const {
    if (progress_ >= 1) {
        *done = std::min<std::int32_t>(progress_, kProgressFull);
        *total = kProgressFull;
        return true;
    }
    if (complete_ || expectedBytes_ / progressUnit_ == 0) return false;
    *total = std::int32_t(std::min<std::uint32_t>(expectedBytes_ / progressUnit_, 0x7FFFFFFF));
    *done = std::int32_t(std::min<std::uint32_t>(receivedBytes_ / progressUnit_, std::uint32_t(*total)));
    return true;
}

void CFormDoc::Reply(int code, const std::uint8_t* body, int length) {
    if (code == kMsgEndOfData) {
        // The views are told last, after the document and its base class have both finished, so
        // they see the completed state.
        EndData();
        CServerObject::Reply(code, body, length);
        if (ObjectViews* views = CurrentObjectViews()) views->Completed(*this);
        return;
    }
    if (code != kMsgData || length < kHead) {
        CServerObject::Reply(code, body, length);
        return;
    }
    const int type = std::uint16_t(Word(body, 2));
    switch (type) {
        case kDataEnvelope:
            TakeEnvelope(body, length);
            return;
        case kDataItemPart:
            // the document's own item: its name is the subject's head
            if (length >= kItemNameOffset + 1) {
                // The smallest of three limits: the length the item states, the bytes really in
                // the reply, and the head's size.
                const int n = std::min<int>({body[kItemNameOffset], length - kItemNameOffset - 1, int(kSubjectHead)});
                subject_ = HostText(body + kItemNameOffset + 1, n);
            }
            // The item holds more than the subject, so the base class gets it as well.
            CServerObject::Reply(code, body, length);
            return;
        case kDataAttachment:
            TakeAttachment(body, length);
            return;
        case kDataSubjectTail:
            // the subject past its head: a length byte and the characters
            if (length >= kHead + 1) {
                const int n = std::min<int>(body[kHead], length - kHead - 1);
                // The old text is cut to the head before the tail is added, so a tail sent twice
                // replaces the first one. The head must come first, because an item part resets
                // the whole subject.
                subject_ = subject_.substr(0, std::min(subject_.size(), kSubjectHead)) + HostText(body + kHead + 1, n);
            }
            return;
        case kDataNames1:
        case kDataNames2:
        case kDataNamesOwn:
        case kDataNames3:
            TakeNames(type, body, length);
            ProgressChanged();
            return;
        case kDataFields: {
            streamRow_ = std::uint16_t(Word(body, 4));
            // A piece counts towards progress only if the stream takes it. The top bit of the
            // length word is no part of the length: 0x81F4 counts as 500 bytes.
            if (stream_.AppendReply(body, std::size_t(length)))
                Received(std::uint32_t(std::uint16_t(Word(body, kHead)) & 0x7FFF), kProgressUnit);
            return;
        }
        default:
            break;
    }
    // Here the data type is itself the field id, and the word at 4 is the row.
    if ((type >= 1000 && type < 8000) || type == kFieldTitle) {  // one field, sent whole
        if (length < kDataHead) return;
        const int n = std::uint16_t(Word(body, kHead)) & 0x7FFF;
        // A length beyond the reply drops the whole field rather than storing a cut value.
        if (n > length - kDataHead) {
            foundation::DebugPrintf("Data of %d bytes in a reply of %d\n", n, length);
            return;
        }
        ApplyFieldData(type, Word(body, 4), body + kDataHead, std::size_t(n));
        // Counted even if ApplyFieldData refused the value, since the bytes did arrive.
        Received(std::uint32_t(n), kProgressUnit);
        return;
    }
    CServerObject::Reply(code, body, length);
}

bool CFormDoc::Connected() const {
    CTWApp* app = CTWApp::Get();
    return app && app->State() == kStateLoggedIn && app->Link();
}

// A field update gets a plain reply and does not hold up the document; another code gets a
// DocRequest, which blocks further item commands until it is answered.
Result CFormDoc::Send(int code, const std::vector<std::uint8_t>& body) {
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    std::uint8_t buffer[comm::kMaxMessage] = {};
    std::memcpy(buffer, body.data(), std::min(body.size(), sizeof buffer));
    std::unique_ptr<CSendReply> reply;
    if (code == kFieldUpdateCode)
        reply = std::make_unique<CSendReply>(std::initializer_list<int>{kFieldUpdateCode});
    else
        reply = std::make_unique<DocRequest>(code, Id());
    Result r = app->SendRequest(code, buffer, int(body.size()), std::move(reply));
    // Marked only after the request was accepted: a failed send brings no answer to clear the
    // mark.
    if (r == 0 && code != kFieldUpdateCode) SetRequestOutstanding(true);
    return r;
}

// Sends the update, then any data too long for it, and changes the local value last, so a failed
// send leaves the shown value alone. A zero result means sent; the server's own verdict comes
// later through SaveAnswered or InsertAnswered.
Result CFormDoc::SaveField(std::int32_t fieldId, std::int32_t row, std::int32_t type, const FieldValue& value) {
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    FieldUpdate u;
    if (Result r = EncodeFieldUpdate(Id(), fieldId, row, type, value, u)) return r;
    std::uint8_t buffer[comm::kMaxMessage] = {};
    std::memcpy(buffer, u.message.data(), std::min(u.message.size(), sizeof buffer));
    if (Result r = app->SendRequest(kFieldUpdateCode, buffer, int(std::min(u.message.size(), sizeof buffer)),
                                    std::make_unique<SaveRequest>(Id())))
        return r;
    // Counted once the request is accepted, to be matched by one SaveAnswered call.
    ++savesSent_;
    // a long text or data follows the update through the document's data operation
    if (!u.followingData.empty())
        if (Result r = SendFieldData(fieldId, row, u.followingData, u.followingIsText, u.followingAt)) return r;
    // Title() and StatusLine users read the subject from here, not from the stored fields.
    if (fieldId == kFieldSubject && type == kFldText) subject_ = value.text;
    // the document now holds what the user wrote, as the server will send it back
    FieldDatum d;
    d.type = type == kFldText ? kDatumText : type == kFldCheck ? kDatumShort : type == kFldShort ? kDatumShortEnum
             : type == kFldLong ? kDatumLong : kDatumData;
    if (type == kFldText) {
        d.isText = true;
        d.bytes.assign(value.text.begin(), value.text.end());
    } else if (type == kFldCheck || type == kFldShort || type == kFldLong) {
        d.isNumber = true;
        d.number = value.number;
    } else {
        d.bytes = value.data;
    }
    fields_[{fieldId, row}] = std::move(d);
    return 0;
}

Result CFormDoc::SendFieldData(std::int32_t fieldId, std::int32_t row, const std::vector<std::uint8_t>& data, bool text,
                               std::size_t datumAt) {
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    constexpr std::size_t kHeadBytes = 12, kPiece = 500;  // as the body's pieces: what a request carries
    // Each piece carries its own place in the datum. 1200 bytes starting at 100 go as 500 at 100,
    // 500 at 600 and 200 at 1100. If a send fails, the earlier pieces are already on their way.
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, data.size() - at);
        std::uint8_t body[comm::kMaxMessage] = {};
        Put16(body, 0, Id());
        Put16(body, 2, std::int16_t(fieldId));
        Put16(body, 4, std::int16_t(row));
        Put32(body, 6, std::uint32_t(datumAt + at));  // its place in the field's datum
        Put16(body, 10, std::int16_t(n));
        for (std::size_t i = 0; i < n; ++i)
            body[kHeadBytes + i] = text ? comm::HostToWireChar(data[at + i]) : data[at + i];
        if (Result r = app->SendRequest(kMsgInsertData, body, int(kHeadBytes + n), nullptr)) return r;
        // One queue entry for each piece, since each is answered on its own.
        InsertSent(kFieldDataInsert);
    }
    return 0;
}

// An insert's answer is matched by order alone, so an accepted kMsgInsertData must be followed by
// exactly one InsertSent, in the order of sending. A missing entry would give later answers to the
// wrong insert.
void CFormDoc::InsertSent(int what, ListName name) {
    if (what == kBodyInsert) ++insertsSent_;
    pendingInserts_.push_back({what, std::move(name)});
}

void CFormDoc::InsertAnswered(Result r) {
    int what = kFieldDataInsert;  // an answer nobody waits for: told when it refuses
    ListName name;
    // The oldest entry belongs to this answer. With an empty queue the defaults stay, and a
    // refusal is treated as one of field data.
    if (!pendingInserts_.empty()) {
        std::tie(what, name) = std::move(pendingInserts_.front());
        pendingInserts_.pop_front();
    }
    if (what == kBodyInsert) {
        ++insertsAnswered_;
        // The first failure is kept; later ones do not overwrite it.
        if (r && !insertFailure_) insertFailure_ = r;
    } else if (what == kFieldDataInsert) {
        if (r && !fieldDataFailure_) fieldDataFailure_ = r;
        if (r) foundation::QueueAlert(r, nullptr);  // a field's text the server refused
    } else {
        lastNameResult_ = r;
        // A name joins its list only now that the server has taken it; until then it waits in the
        // queue, where AddName and NamesPending count it.
        if (r == 0) {
            names_[what].push_back(std::move(name));
            if (ObjectViews* views = CurrentObjectViews(); views && complete_) views->Completed(*this);  // shown with it
        } else {
            foundation::QueueAlert(r, nullptr);  // the user hears which name was refused
        }
    }
}

Result CFormDoc::CloseOnServer() {
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, Id());
    return app->SendRequest(kMsgClose, body, 3, nullptr);
}

// Returns 1017 for another list or an empty name before the connection is looked at. Zero means
// that the request is on its way, not that the name is accepted.
Result CFormDoc::AddName(int dataType, const std::string& name) {
    if (dataType != kDataNames1 && dataType != kDataNames2 && dataType != kDataNamesOwn) return 1017;
    if (name.empty()) return 1017;
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    const auto record = NameRecordFor(name);
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, Id());
    Put16(body, 2, dataType);
    Put16(body, 4, 0);
    // after the names shown and those on their way (the server appends a position past the end)
    const auto waiting = std::count_if(pendingInserts_.begin(), pendingInserts_.end(),
                                       [&](const auto& p) { return p.first == dataType; });
    // With 3 names shown and 2 unanswered the new one asks for position 5; counting only those
    // shown would give names added in quick succession the same place.
    Put32(body, 6, std::uint32_t(Names(dataType).size() + std::size_t(waiting)));
    Put16(body, 10, kNameRecordSize);
    std::memcpy(body + 12, record.data(), record.size());
    if (Result r = app->SendRequest(kMsgInsertData, body, 12 + kNameRecordSize, nullptr)) return r;
    ListName shown;
    // The kind is taken from the record that was sent, so the list will show what the server was
    // given.
    shown.kind = record[50];
    shown.name = name.substr(0, std::min<std::size_t>(name.size(), 39));
    InsertSent(dataType, std::move(shown));
    return 0;
}

// Covers both the counted field updates and the pieces of long field data. Names and body inserts
// on their way do not count as saving.
bool CFormDoc::Saving() const {
    return savesAnswered_ < savesSent_ ||
           std::any_of(pendingInserts_.begin(), pendingInserts_.end(), [](const auto& p) { return p.first == kFieldDataInsert; });
}

// Relies on the numbering: name lists are queued under their positive data types, so the marks for
// body and field data must not be above zero.
int CFormDoc::NamesPending() const {
    return int(std::count_if(pendingInserts_.begin(), pendingInserts_.end(), [](const auto& p) { return p.first > 0; }));
}

// A failed save is counted too, or Saving() would not end. Each refusal is told, but saveFailure_
// keeps the first.
void CFormDoc::SaveAnswered(Result r) {
    ++savesAnswered_;
    if (r && !saveFailure_) saveFailure_ = r;
    if (r) foundation::QueueAlert(r, nullptr);
}

Result CFormDoc::SavePlacement(const std::int16_t rect[4], std::int32_t formHeight, std::int32_t windowHeight) {
    // Tested before the connection, so closing an unmoved window offline is no error.
    if (std::equal(rect, rect + 4, placed_)) return 0;
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    const auto body = EncodePlacementUpdate(Id(), rect, formHeight, windowHeight);
    std::uint8_t buffer[comm::kMaxMessage] = {};
    std::memcpy(buffer, body.data(), body.size());
    if (Result r = app->SendRequest(kFieldUpdateCode, buffer, int(body.size()), std::make_unique<QuietRequest>()))
        return r;
    // Updated only after the request was accepted, so a placement that could not be sent is tried
    // again next time.
    std::copy(rect, rect + 4, placed_);
    return 0;
}

Result CFormDoc::SendDocument() {
    if (RequestOutstanding()) return 1017;
    // offline nothing changes: the document is not marked sent when it was not
    if (!Connected()) return kRcOffline;
    if (Result r = Send(kMsgSendRequest, EncodeSendRequest(ItemRecordFor(ItemInfo(), Id()), Id(), 0))) return r;
    // This bit marks the document as sent, and CheckBeforeClose then no longer asks about it.
    options_.first |= 0x20;
    return 0;
}

// The result tells only whether the request left. The server's verdict arrives in Notify, which
// recognises it by the same object id and index -1.
Result CFormDoc::DeleteDocument() {
    if (RequestOutstanding()) return 1017;
    if (!Connected()) return kRcOffline;
    // the document's own item: its ObjID with index -1; the answer comes as a notice
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, Id());
    Put16(body, 2, 1);
    Put16(body, 4, -1);
    return CTWApp::Get()->SendRequest(kMsgDelete, body, 6, nullptr);
}

// A delete notice holds the result, the object id and the index, and goes on to the base class
// after the alert. An insert notice ends here.
void CFormDoc::Notify(int code, const std::uint8_t* body, int length) {
    // a refused delete of the document itself is told
    if (code == kMsgDelete && length >= 6 && Word(body, 2) == Id() && Word(body, 4) == -1 && Word(body, 0) != 0)
        foundation::QueueAlert(Word(body, 0), nullptr);
    if (code == kMsgInsertData && length >= 2) {
        InsertAnswered(Word(body, 0));
        return;
    }
    CServerObject::Notify(code, body, length);
}

// Sending needs a form id of 8000 or more; the other two commands follow the state flags, and an
// unknown command is disabled.
bool CFormDoc::CommandEnabled(std::int32_t command) const {
    switch (command) {
        case kCmdSendForm: return formId_ >= 8000;
        case kCmdOwnRequest: return (stateFlags_ & kStateOwnRequest) != 0;
        case kCmdFormDelete: return (stateFlags_ & kStateCanDelete) != 0;
        default: return false;
    }
}

// Returns false without an alert for an unknown command or while a request is outstanding; other
// failures, such as being offline, are told to the user. True means that the request was sent, not
// that the server has carried it out.
bool CFormDoc::DoCommand(std::int32_t command) {
    // item commands do nothing while a request of the document is outstanding
    if (RequestOutstanding()) return false;
    Result r = 0;
    switch (command) {
        case kCmdSendForm:
            r = SendDocument();
            break;
        case kCmdFormDelete:
            r = DeleteDocument();
            break;
        default:
            return false;
    }
    if (r) foundation::QueueAlert(r, nullptr);
    return r == 0;
}

// Nothing is announced for a document with an owner window or before login. A failure is only
// logged, as no caller waits for a result.
void AnnounceActiveObject(const CFormDoc* doc) {
    CTWApp* app = CTWApp::Get();
    if (!doc || doc->OwnerWindow() || !app || app->State() != kStateLoggedIn) return;
    if (Result r = app->AnnounceTopObject(doc->Id())) foundation::DebugPrintf("Announcing object %d: %d\n", int(doc->Id()), int(r));
}

}  // namespace tw::client
