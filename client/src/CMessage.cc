/*
 * Receives a message's body from the server and sends the body, replies, forwards and send
 * requests back. Reply gathers text and style pieces until the end of data, then builds the styled
 * body and adds a waiting quotation. WriteBody goes the other way: it deletes what storedText_ and
 * storedStyles_ say the server keeps, then inserts the new body in pieces. Notify matches delete
 * answers to deletesPending_ in the order they were sent. Forward and send share one outstanding
 * flag, so that one does not start while the other waits.
 */
#include "tw/client/CMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "Fields.h"
#include "tw/client/CFileList.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/LiveObjects.h"
#include "tw/client/StyledBody.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/Charset.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"

namespace tw::client {

using detail::Word;

namespace {

constexpr int kHead = 8;        // ObjID, data type, index, fourth word
constexpr int kItemFlagsAt = 6;  // where an item's head keeps its first flags
constexpr int kDataHead = 10;   // and the piece's length word

// The lines around a quotation when string list 1300 lacks them.
const char* const kQuoteHeader = "^1 writes:\r\n";
const char* const kQuoteClosing = "\r\n";

// The piece of a data reply after its length word: (start, length), length 0 when the reply is
// shorter than it says.
std::pair<const std::uint8_t*, int> Piece(const std::uint8_t* body, int length) {
    if (length < kDataHead) return {nullptr, 0};
    // The top bit is not part of the length: a word of 0x8064 gives 100 bytes.
    int n = std::uint16_t(Word(body, kHead)) & 0x7FFF;
    // A piece that claims more than the reply holds is dropped whole, not cut, and the null
    // pointer tells the caller so.
    if (n > length - kDataHead) {
        foundation::DebugPrintf("Data of %d bytes in a reply of %d\n", n, length);
        return {nullptr, 0};
    }
    return {body + kDataHead, n};
}

}  // namespace

CMessage::~CMessage() {
    if (ObjectViews* views = CurrentObjectViews()) views->Gone(*this);
}

void CMessage::Reply(int code, const std::uint8_t* body, int length) {
    if (code == kMsgEndOfData) {
        EndData();
        // what the server keeps of the body: a later write replaces it
        storedText_ = bodyText_.size();
        // Both sizes are counted in wire bytes and must be taken before bodyText_ is cleared;
        // WriteBody deletes exactly this much.
        storedStyles_ = styleData_.size();
        std::string text(bodyText_.begin(), bodyText_.end());
        // Converted byte for byte, so the text keeps its length and the style positions still fit.
        for (auto& c : text) c = char(comm::WireToHostChar(std::uint8_t(c)));
        LoadStyledBody(body_, text.data(), std::int32_t(text.size()), styleData_.empty() ? nullptr : styleData_.data(),
                       styleData_.size(), &bodyStyled_);
        bodyText_.clear();
        // The quotation goes into the finished body, so it has to wait for the load above.
        if (!quote_.Empty()) {
            char header[256], closing[256];
            // A missing string resource falls back to the built-in line, each of the two on its
            // own.
            if (!foundation::GetIndCString(header, kStringsQuotation, 1, sizeof header))
                std::snprintf(header, sizeof header, "%s", kQuoteHeader);
            if (!foundation::GetIndCString(closing, kStringsQuotation, 2, sizeof closing))
                std::snprintf(closing, sizeof closing, "%s", kQuoteClosing);
            InsertQuotation(body_, quote_, header, closing);
            // Emptied so that another end of data does not insert the quotation a second time.
            quote_ = QuoteScrap{};
            quoted_ = true;
        }
        if (forwarded_) {
            MarkForwarded(body_);
            forwarded_ = false;
        }
        CServerObject::Reply(code, body, length);
        // opened from a list and read whole: the reader has read it
        if (CTWApp* app = CTWApp::Get(); app && ItemIndex() >= 0)
            if (auto* list = dynamic_cast<CFileList*>(app->Objects().Find(ParentId())))
                if (Result r = list->MarkRead(std::uint16_t(ItemIndex())))
                    foundation::DebugPrintf("Marking item %d read: %d\n", int(ItemIndex()), int(r));
        // The views hear of it last, when body, quotation and read mark are all done.
        if (ObjectViews* views = CurrentObjectViews()) views->Completed(*this);
        return;
    }
    if (code != kMsgData || length < kHead) {
        CFormDoc::Reply(code, body, length);
        return;
    }
    int type = std::uint16_t(Word(body, 2));
    switch (type) {
        case kDataBody:
        case kDataStyles: {
            auto [data, n] = Piece(body, length);
            // Null means a broken piece, which is ignored; an empty piece has a pointer and a
            // length of 0 and goes on.
            if (!data) return;
            if (type == kDataBody)
                bodyText_.insert(bodyText_.end(), data, data + n);
            else
                styleData_.insert(styleData_.end(), data, data + n);
            Received(std::uint32_t(n), kBodyProgressUnit);
            return;
        }
        default:
            CFormDoc::Reply(code, body, length);
            return;
    }
}

// Sends the deletes and inserts without waiting for their answers, which Notify counts. The first
// request that cannot be sent ends the work with its result.
Result CMessage::WriteBody(const std::string& text, const std::vector<std::uint8_t>& styleData) {
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    // what the server keeps goes first (request 11 of the part from its start), so that a body
    // written again (a draft kept and sent later, a forward's text) replaces it and is never added
    auto erase = [&](int part, std::size_t size) -> Result {
        // The count is a 16-bit word, so a large part takes several deletes: 100000 bytes go as
        // 65535 and 34465. The offset stays 0, as what is left moves up to the start each time.
        for (std::size_t left = size; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 0xFFFF);
            std::uint8_t body[comm::kMaxMessage] = {};
            detail::Put16(body, 0, Id());
            detail::Put16(body, 2, std::int16_t(part));
            detail::Put16(body, 4, std::int16_t(std::uint16_t(n)));
            detail::Put32(body, 6, 0);
            if (Result r = app->SendRequest(comm::kMsgDelete, body, 10, nullptr)) return r;
            // True marks a piece of body or styles, false a name taken off a list; Notify treats
            // the two answers differently.
            deletesPending_.push_back(true);
            // Deletes count among the inserts sent, so the write is not fully answered until the
            // deletes are answered too.
            ++insertsSent_;
            left -= n;
        }
        return 0;
    };
    if (Result r = erase(kDataBody, storedText_)) return r;
    // Set to 0 before sending, because send adds each new piece to it.
    storedText_ = 0;
    if (Result r = erase(kDataStyles, storedStyles_)) return r;
    storedStyles_ = 0;
    // With the head of 12 bytes a piece makes 512, which must fit in kMaxMessage. A body of 1200
    // bytes goes as 500, 500 and 200 at offsets 0, 500 and 1000.
    constexpr std::size_t kPiece = 500;
    auto send = [&](int part, const std::uint8_t* data, std::size_t size, std::size_t& stored) -> Result {
        for (std::size_t at = 0; at < size; at += kPiece) {
            std::size_t n = std::min(kPiece, size - at);
            std::uint8_t body[comm::kMaxMessage] = {};
            std::int16_t id = Id(), type = std::int16_t(part), index = 0, count = std::int16_t(n);
            std::uint32_t offset = std::uint32_t(at);
            std::memcpy(body, &id, 2);
            std::memcpy(body + 2, &type, 2);
            std::memcpy(body + 4, &index, 2);
            std::memcpy(body + 6, &offset, 4);
            std::memcpy(body + 10, &count, 2);
            std::memcpy(body + 12, data + at, n);
            if (Result r = app->SendRequest(kMsgInsertData, body, int(12 + n), nullptr)) return r;
            InsertSent(kBodyInsert);
            // Grows with each piece that went out, so that after a failure midway the next write
            // deletes just that much.
            stored += n;
        }
        return 0;
    };
    std::vector<std::uint8_t> wire(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) wire[i] = comm::HostToWireChar(std::uint8_t(text[i]));
    if (Result r = send(kDataBody, wire.data(), wire.size(), storedText_)) return r;
    return styleData.empty() ? 0 : send(kDataStyles, styleData.data(), styleData.size(), storedStyles_);
}

void CMessage::Notify(int code, const std::uint8_t* body, int length) {
    if (code == comm::kMsgDelete && length >= 6 && Word(body, 4) >= 0 && !deletesPending_.empty()) {
        // The queue relies on the server answering deletes in the order they were sent.
        const bool part = deletesPending_.front();
        deletesPending_.pop_front();
        if (part) {
            // a piece of the stored body or its runs taken away before the body is written again
            ++insertsAnswered_;
            // The first failure is kept; later ones do not replace it.
            if (Word(body, 0) && !insertFailure_) insertFailure_ = Word(body, 0);
        } else if (Word(body, 0)) {
            // a name taken off a list; a refusal is told (the server keeps the name)
            foundation::QueueAlert(Word(body, 0), nullptr);
        }
        CServerObject::Notify(code, body, length);
        return;
    }
    CFormDoc::Notify(code, body, length);
}

Result CMessage::RemoveName(int dataType, std::size_t position) {
    // A list that is not one of the three gives 1017, a position past its end 1020; nothing is
    // sent in either case.
    if (dataType != kDataNames1 && dataType != kDataNames2 && dataType != kDataNamesOwn) return 1017;
    auto& names = names_[dataType];
    if (position >= names.size()) return 1020;
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    detail::Put16(body, 0, Id());
    detail::Put16(body, 2, dataType);
    detail::Put16(body, 4, std::int16_t(position));
    if (Result r = app->SendRequest(comm::kMsgDelete, body, 6, nullptr)) return r;
    // Queued after the request has gone out, so that a failed send leaves no entry waiting for an
    // answer.
    deletesPending_.push_back(false);
    // The name goes at once, without waiting for the answer. Later names move down by one, and the
    // next position sent counts on that.
    names.erase(names.begin() + std::ptrdiff_t(position));
    return 0;
}


Result CMessage::StartReply(int kind, bool quote, std::function<void(Result, std::int16_t)> done) {
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    auto [start, end] = QuoteRange(selStart_, selEnd_, body_.nText(), quote);
    // The text is copied now, as the message may change or close before the answer comes. An empty
    // range gives an empty scrap and so no quotation.
    QuoteScrap scrap = start < end ? CopyQuote(body_, start, end, author_) : QuoteScrap{};
    std::uint8_t buffer[comm::kMaxMessage] = {};
    const auto request = EncodeReplyRequest(Id(), kind);
    std::memcpy(buffer, request.data(), request.size());
    return app->SendRequest(kMsgReplyRequest, buffer, int(request.size()),
                            std::make_unique<CReplyRequest>(kMsgReplyRequest, std::move(scrap), std::move(done)));
}

Result CMessage::StartForward(std::function<void(Result, std::int16_t)> done) {
    CTWApp* app = CTWApp::Get();
    if (!app || !Connected()) return kRcOffline;
    if (RequestOutstanding()) return 1017;
    std::uint8_t buffer[comm::kMaxMessage] = {};
    const auto request = EncodeForwardRequest(ItemRecordFor(ItemInfo(), Id()), Id());
    std::memcpy(buffer, request.data(), request.size());
    // Set before sending and taken back below when the request cannot go out; otherwise finish
    // clears it when the answer comes.
    SetRequestOutstanding(true);
    // The ObjID is captured instead of this, because the message may be gone by the time of the
    // answer; finish then finds nothing to clear.
    const std::int16_t self = Id();
    auto finish = [self, done = std::move(done)](Result r, std::int16_t made) {
        if (CTWApp* a = CTWApp::Get())
            if (CServerObject* o = a->Objects().Find(self)) o->SetRequestOutstanding(false);
        // A caller without a callback would not learn of a failure, so an alert tells it.
        if (done) done(r, made);
        else if (r) foundation::QueueAlert(r, nullptr);
    };
    Result r = app->SendRequest(kMsgForwardRequest, buffer, int(request.size()),
                                std::make_unique<CReplyRequest>(kMsgForwardRequest, QuoteScrap{}, std::move(finish)));
    if (r) SetRequestOutstanding(false);
    return r;
}

namespace {

// The answer to a send or unsend: the message hears it (when it is still open); a refusal is told.
class CMessageSendRequest : public CSendReply {
public:
    CMessageSendRequest(std::int16_t objId, bool send) : CSendReply({kMsgSendRequest}), objId_(objId), send_(send) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        // The message hears the result first, so its state is already right when the alert is
        // queued.
        Done(app, replyResult_);
        if (replyResult_) foundation::QueueAlert(replyResult_, nullptr);
        return true;
    }
    void TimedOut(CTWApp& app) override {
        Done(app, kRcReplyTimeout);
        CSendReply::TimedOut(app);
    }

private:
    void Done(CTWApp& app, Result r) {
        // Looked up by ObjID, since the message may have been closed while the request was under
        // way.
        if (auto* m = dynamic_cast<CMessage*>(app.Objects().Find(objId_))) m->SendAnswered(send_, r);
    }
    std::int16_t objId_;
    bool send_;
};

}  // namespace

// True for a message opened from a list, not one being composed, whose flags say both outgoing and
// sent.
bool CMessage::OwnSent() const {
    const std::uint8_t flags = ItemInfo()[kItemFlagsAt];
    return !composing_ && ItemIndex() >= 0 && (flags & kFlagAOutgoing) && (flags & kFlagASent);
}

Result CMessage::RequestSend(bool send) {
    CTWApp* app = CTWApp::Get();
    if (RequestOutstanding()) return 1017;
    if (!app || !Connected()) return kRcOffline;
    // The last argument is 0 to send and 1 to take the sending back.
    const auto body = EncodeSendRequest(ItemRecordFor(ItemInfo(), Id()), Id(), send ? 0 : 1);
    std::uint8_t buffer[comm::kMaxMessage] = {};
    std::memcpy(buffer, body.data(), body.size());
    if (Result r = app->SendRequest(kMsgSendRequest, buffer, int(body.size()),
                                    std::make_unique<CMessageSendRequest>(Id(), send)))
        return r;
    // Set once the request has gone out; SendAnswered clears it, after an answer or a timeout.
    SetRequestOutstanding(true);
    return 0;
}

void CMessage::SendAnswered(bool send, Result r) {
    // Cleared first, so that the listener may start the next request at once.
    SetRequestOutstanding(false);
    if (approving_) {
        // an approved item is held no more: there is nothing left to approve
        approving_ = false;
        // After a refusal the flag stays, and the item can be approved again.
        if (r == 0) stateFlags_ &= ~kStateCanApprove;
        if (sendListener_) sendListener_(send, r);
        return;
    }
    // only a send the server took marks the message sent; the listener runs as a copy, so that
    // it may replace itself
    if (r == 0) sent_ = send;
    if (const auto listener = sendListener_) listener(send, r);
}

bool CMessage::DoCommand(std::int32_t command) {
    // The options change locally whether or not the server can be told.
    if (ApplyOptionCommand(command, options_)) {
        // the menu shows the change at once; the server hears of it only while connected
        if (Connected()) Send(kFieldUpdateCode, EncodeOptionUpdate(Id(), options_));
        return true;
    }
    switch (command) {
        case kCmdShowBcc:
            showBcc_ = !showBcc_;
            ++layouts_;
            return true;
        case kCmdReply:
        case kCmdReplyAll:
        case kCmdReplySender:
        case kCmdReplyConference:
        case kCmdReplyWithQuote: {
            // Plain and quoting replies both go to the sender. The others are mapped by distance,
            // kCmdReplyAll to kReplyAll and so on, so the commands and the reply kinds must keep
            // the same order.
            const int kind = command == kCmdReplyWithQuote ? kReplySender : command == kCmdReply ? kReplySender
                                                                            : command - kCmdReplyAll + kReplyAll;
            if (Result r = StartReply(kind, command == kCmdReplyWithQuote)) foundation::QueueAlert(r, nullptr);
            return true;
        }
        case kCmdForwardItem: {
            // False says the command was not taken, as another request still waits for its answer.
            if (RequestOutstanding()) return false;
            if (Result r = StartForward()) foundation::QueueAlert(r, nullptr);
            return true;
        }
        case kCmdApproveItem:
        case kCmdSendItem:
        // The three share one request, with unsend as the reverse. For an approval, approving_ is
        // set once the request is out, so that SendAnswered clears the approval state and leaves
        // sent_ alone.
        case kCmdUnsendItem: {
            if (RequestOutstanding()) return false;
            if (!Connected()) {
                // Offline nothing changes: the message is not marked sent when it was not.
                foundation::QueueAlert(kRcOffline, nullptr);
                return true;
            }
            // approving an item held for approval sends it on: the item's send request
            if (Result r = RequestSend(command != kCmdUnsendItem)) foundation::QueueAlert(r, nullptr);
            else approving_ = command == kCmdApproveItem;
            return true;
        }
        default:
            return CFormDoc::DoCommand(command);
    }
}

}  // namespace tw::client
