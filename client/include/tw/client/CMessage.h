// An open message (or form document) on the server: its envelope, name lists,
// attachments, form fields and styled body as the server streams them, and
// the message commands that go back as requests.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tw/client/CFormDoc.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/Compose.h"
#include "tw/client/FieldData.h"
#include "tw/client/FormRules.h"
#include "tw/styled/CStyledText.h"

namespace tw::client {

// Message commands.
enum : std::int32_t {
    kCmdSendItem = 152,
    kCmdReply = 153,
    kCmdForwardItem = 154,
    kCmdUnsendItem = 155,
    kCmdReplyAll = 156,
    kCmdReplySender = 157,
    kCmdReplyConference = 158,
    kCmdReplyWithQuote = 159,
    kCmdShowBcc = 165,
    kCmdMessageHistory = 163,
    kCmdApproveItem = 175,
    // the container's next or previous item (unread only), opened from a message
    kCmdOpenNextItem = 141,
    kCmdOpenNextUnread = 169,
    kCmdOpenPreviousItem = 641,
    kCmdOpenPreviousUnread = 669,
    // the next or previous item of the same conversation in the container's list
    kCmdOpenNextInThread = 142,
    kCmdOpenPreviousInThread = 642,
};
// The object's state flag that lets the user approve its item.
inline constexpr std::uint32_t kStateCanApprove = 0x80;

// Resources of the message window: the lines around a quotation (strings 1 and 2), and the
// question before closing an unsent message.
inline constexpr int kStringsQuotation = 1300;
inline constexpr Result kAlertUnsentMessage = 13958;

class CMessage : public CFormDoc {
public:
    explicit CMessage(ObjClass cls = ObjClass::kMessage) : CFormDoc(cls) {}
    ~CMessage() override;

    // Data replies (envelope, names, attachments, fields, body and its styles) and the end of data.
    void Reply(int code, const std::uint8_t* body, int length) override;

    // Runs a message command (the form document's commands after the message's own); false
    // when the command is none of them, or when an item-record command found a request
    // outstanding (nothing sent, nothing changed).
    bool DoCommand(std::int32_t command) override;

    // The body as the store holds it once the data is complete; styled when its style data decoded.
    const styled::CStyledText& Body() const { return body_; }
    bool BodyStyled() const { return bodyStyled_; }
    // True once the server took the message's send (and until it took an unsend).
    bool Sent() const { return sent_; }
    // Sends request 26 for the message (send, or unsend); the message is marked sent only when
    // the server's answer is 0. 0, 1017 while a request is outstanding, 1010 offline, or the
    // send's code.
    Result RequestSend(bool send);
    // The server's answer to RequestSend (a timeout counts as a failure): the sent mark follows
    // it and the listener hears it.
    void SendAnswered(bool send, Result r);
    // Who hears the answers to sends and unsends (the window writing the message); none clears it.
    void SetSendListener(std::function<void(bool send, Result r)> listener) { sendListener_ = std::move(listener); }
    // The user's own message that the server took for sending (its item outgoing and sent),
    // read from a list: it may be taken back.
    bool OwnSent() const;
    // Being written here: a message this client made (a reply, a forward, a new message).
    bool Composing() const { return composing_; }
    void SetComposing(bool on) { composing_ = on; }
    void SetSent(bool sent) { sent_ = sent; }
    bool ShowBcc() const { return showBcc_; }
    // Times the envelope was laid out again (Show Bcc and attachments after the end of data).
    int EnvelopeLayouts() const { return layouts_; }

    // Replaces the body the server keeps with this one (host text) and its style data (none when
    // empty): deletes of what the server holds (as it came with the message's data, or as the
    // last write left it), then inserts of at most 500 bytes each. Every piece counts in
    // InsertsSent and its answer in InsertsAnswered. 0, or the first send's error.
    Result WriteBody(const std::string& text, const std::vector<std::uint8_t>& styleData);
    // Answers to inserts (10) are counted; other notices go to the base.
    void Notify(int code, const std::uint8_t* body, int length) override;

    // Takes the name at `position` off a name list (4, 5, 14): request 11 with the list as its kind;
    // the list no longer shows it, a refusal is alerted. 0, 1017 for another list, 1020 for no such
    // position, 1010 offline, or the send's code.
    Result RemoveName(int dataType, std::size_t position);

    // The body's selection, which the reply commands quote.
    void SetSelection(std::int32_t start, std::int32_t end) { selStart_ = start, selEnd_ = end; }
    // Asks the server for a reply of `kind` (quoting the selection, or with `quote` and an empty
    // selection the whole body) or, with `forward`, a forward; the new message becomes a live
    // object and `done` hears its ObjID (no `done`: a failure is alerted). 0, 1010 offline (nothing
    // sent), or the send's code.
    Result StartReply(int kind, bool quote, std::function<void(Result, std::int16_t)> done = {});
    Result StartForward(std::function<void(Result, std::int16_t)> done = {});
    // The quotation the body takes when the message's data is complete (a reply's new message).
    void SetQuote(QuoteScrap quote) { quote_ = std::move(quote); }
    // True when the body took a quotation at the end of its data.
    bool Quoted() const { return quoted_; }
    // A forward's new message: at the end of its data its body is marked as forwarded
    // (MarkForwarded).
    void SetForwarded(bool on) { forwarded_ = on; }
    // The body for composing: text added here goes to the server with WriteBody.
    styled::CStyledText& EditBody() { return body_; }

private:
    std::vector<char> bodyText_;
    std::vector<std::uint8_t> styleData_;
    styled::CStyledText body_;
    bool bodyStyled_ = false;
    bool sent_ = false;
    bool approving_ = false;  // the send request under way approves the item
    bool composing_ = false;
    bool showBcc_ = false;
    std::int32_t selStart_ = 0, selEnd_ = 0;
    // Answers awaited to request 11, in order: true for a piece of the stored body or runs taken
    // away, false for a name taken off a list.
    std::deque<bool> deletesPending_;
    // Bytes of the body's text and of its style runs that the server keeps.
    std::size_t storedText_ = 0, storedStyles_ = 0;
    QuoteScrap quote_;
    bool quoted_ = false;
    bool forwarded_ = false;
    std::function<void(bool, Result)> sendListener_;
};

}  // namespace tw::client
