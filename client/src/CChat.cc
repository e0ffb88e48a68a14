/*
 * Keeps the client's side of chats and of invitations to them. StartChat asks the server for a
 * chat, and the answer creates the live object; from then on CChat::Reply gathers members and
 * lines while Say and Invite send. CInviteChat reads who invites to which chat, and accepting it
 * asks the server to open that chat and then dismisses the invitation. Changes reach the screen
 * through CurrentObjectViews(), which may be null. Functions that build a request themselves first
 * check LoggedIn and return kRcOffline without it.
 */
#include "tw/client/CChat.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Fields.h"
#include "tw/client/CFileList.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/Compose.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/Charset.h"
#include "tw/foundation/Messages.h"

namespace tw::client {

using detail::Put16;
using detail::Word;

namespace {

// A counted string of wire characters at `at` in a reply of length bytes, in host characters;
// empty when it runs past the reply.
std::string Counted(const std::uint8_t* body, int length, int at) {
    // The first test must come first, as it guards the read of the count byte. With length 12 and
    // at 8, a count of 3 just fits and 4 gives an empty string.
    if (at >= length || at + 1 + body[at] > length) return {};
    std::string s;
    for (int i = 0; i < body[at]; ++i) s.push_back(char(comm::WireToHostChar(body[at + 1 + i])));
    return s;
}

bool LoggedIn(CTWApp* app) { return app && app->State() == kStateLoggedIn && app->Link(); }

// Closes the object on the server (request 12).
Result CloseOnServer(std::int16_t id) {
    CTWApp* app = CTWApp::Get();
    if (!LoggedIn(app)) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, id);
    // Three bytes go out: the id and a zero from the cleared body.
    return app->SendRequest(kMsgClose, body, 3, nullptr);
}

constexpr std::size_t kChatNameMax = 31;
constexpr int kCreateTagAt = 28;
constexpr int kCreateFormAt = 30;
constexpr int kCreateSize = 32;

// The answer to a chat's creation (13: result, tag, ObjID) makes the chat's live object.
class CChatCreated : public CSendReply {
public:
    CChatCreated(std::uint16_t kind, std::function<void(Result, CServerObject*)> done)
        : CSendReply({kMsgCreate}), kind_(kind), done_(std::move(done)) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        // The base class goes first because it sets replyResult_, which is read next.
        CSendReply::Reply(app, code, body, length);
        Result r = replyResult_;
        CServerObject* made = nullptr;
        // An answer too short to hold an id counts as id 0, which makes no object.
        const std::int16_t id = length >= 6 ? Word(body, 4) : 0;
        if (r == 0 && id > 0) {
            // Builds the record an opened chat would come with, so that creation takes the usual
            // way. The kind sits at 6, where CChat::Setup reads it.
            std::uint8_t record[kOpenReplySize] = {};
            record[2] = kObjTypeChat;
            Put16(record, 4, id);
            Put16(record, 6, kind_);
            made = app.CreateServerObject(nullptr, 0, record, kOpenReplySize);
        }
        // Success without an object becomes 1014, so done never gets 0 together with null.
        if (r == 0 && !made) r = 1014;
        if (done_) done_(r, made);
        return true;
    }
    void TimedOut(CTWApp& app) override {
        CSendReply::TimedOut(app);
        if (done_) done_(kRcReplyTimeout, nullptr);
    }

private:
    std::uint16_t kind_;
    std::function<void(Result, CServerObject*)> done_;
};

}  // namespace

// The return value tells only whether the request went out; the chat itself, or the server's
// refusal, arrives later through done.
Result StartChat(const std::string& name, std::uint16_t kind, std::function<void(Result, CServerObject*)> done) {
    CTWApp* app = CTWApp::Get();
    if (!LoggedIn(app)) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    body[0] = kObjTypeChat;
    body[1] = std::uint8_t(std::min(name.size(), kChatNameMax));
    for (int i = 0; i < body[1]; ++i) body[2 + i] = comm::HostToWireChar(std::uint8_t(name[std::size_t(i)]));
    Put16(body, kCreateTagAt, 1);
    Put16(body, kCreateFormAt, kind);
    return app->SendRequest(kMsgCreate, body, kCreateSize, std::make_unique<CChatCreated>(kind, std::move(done)));
}

// The views are told here, while the object is still a whole CChat, so that they can let go of it.
CChat::~CChat() {
    if (ObjectViews* views = CurrentObjectViews()) views->Gone(*this);
}

Result CChat::Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord, int length) {
    if (Result r = CServerObject::Setup(openRecord, openLength, objRecord, length)) return r;
    // A record shorter than 8 bytes leaves the kind 0, which CCXChat treats as having no
    // extension.
    kind_ = length >= 8 ? std::uint16_t(Word(objRecord, 6)) : 0;
    return 0;
}

void CChat::Changed() {
    if (ObjectViews* views = CurrentObjectViews()) views->Completed(*this);
}

// The name is looked up when the text is made, not when the line came, so a member whose record
// arrives late shows as "?" until then. An event of unknown type reads like something said.
std::string CChat::LineText(const ChatLine& line) const {
    const std::string who = Member(line.member);
    switch (line.event) {
        case kChatSaid: return who + ": " + line.text;
        case kChatJoined: return who + " joined";
        case kChatLeft: return who + " left";
        default: return who + ": " + line.text;
    }
}

// Only sends the request; the object here is not destroyed by it.
Result CChat::Leave() { return CloseOnServer(Id()); }

void CChat::Reply(int code, const std::uint8_t* body, int length) {
    if (code == kMsgData && length >= 8) {
        const int type = Word(body, 2);
        if (type == kDataChatMember) {
            // A second record for the same index replaces the name, and older lines then show the
            // new one.
            members_[Word(body, 4)] = Counted(body, length, 8);
            Changed();
            return;
        }
        // The 12 bytes cover the two words at 8 and 10. An event of exactly 12 bytes is kept with
        // empty text; a shorter one goes to the base class.
        if (type == kDataChatEvent && length >= 12) {
            lines_.push_back({Word(body, 8), Word(body, 10), Counted(body, length, 12)});
            Changed();
            return;
        }
    }
    CServerObject::Reply(code, body, length);
}

// While invitations are pending, an insert's answer is counted as the reply to one of them: with
// two pending, the next two answers are used up here. A short answer reads as 0, meaning no error.
void CChat::Notify(int code, const std::uint8_t* body, int length) {
    if (code == kMsgInsertData && invitesPending_ > 0) {
        --invitesPending_;
        lastInvite_ = length >= 2 ? Word(body, 0) : 0;
        if (lastInvite_) foundation::QueueAlert(lastInvite_, nullptr);
        return;
    }
    // A message the server refused (an insert's answer comes only on failure).
    if (code == kMsgInsertData && length >= 2 && Word(body, 0) != 0) foundation::QueueAlert(Word(body, 0), nullptr);
    CServerObject::Notify(code, body, length);
}

// Text over the limit is refused with 1017, not cut. The count goes into a single byte, so
// kChatTextMax must stay at or below 255. "hello" makes a request of 10 bytes: 5 ahead of the text
// and 5 of text.
Result CChat::Say(const std::string& text) {
    CTWApp* app = CTWApp::Get();
    if (!LoggedIn(app)) return kRcOffline;
    if (text.size() > std::size_t(kChatTextMax)) return 1017;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, Id());
    Put16(body, 2, 0);
    body[4] = std::uint8_t(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) body[5 + i] = comm::HostToWireChar(std::uint8_t(text[i]));
    return app->SendRequest(kMsgChatText, body, int(5 + text.size()), nullptr);
}

Result CChat::Invite(const std::string& name) {
    CTWApp* app = CTWApp::Get();
    if (!LoggedIn(app)) return kRcOffline;
    if (name.empty()) return 1017;
    const auto record = NameRecordFor(name);
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, Id());
    Put16(body, 2, kDataChatInvitee);
    Put16(body, 10, kNameRecordSize);
    // The copy uses the record's own size while the request is measured with kNameRecordSize, so
    // the two must agree.
    std::memcpy(body + 12, record.data(), record.size());
    if (Result r = app->SendRequest(kMsgInsertData, body, 12 + kNameRecordSize, nullptr)) return r;
    // Counted only once the request is out; otherwise Notify would take the answer to some later
    // insert for this invitation's.
    ++invitesPending_;
    return 0;
}

// Looks up without adding an entry for an unknown index.
std::string CChat::Member(int index) const {
    auto it = members_.find(index);
    return it == members_.end() ? "?" : it->second;
}

CInviteChat::~CInviteChat() {
    if (ObjectViews* views = CurrentObjectViews()) views->Gone(*this);
}

Result CInviteChat::Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord, int length) {
    if (Result r = CFormDoc::Setup(openRecord, openLength, objRecord, length)) return r;
    std::string type;
    std::int32_t id = 0;
    // Type and id are not used further; an invitation without a template fails with -1.
    if (!Template(type, id)) return -1;
    itemInfo_[0] = kItemKindInvitation;
    // an invitation given no height (or none that makes sense) is 150 high
    if (open_.rect[2] <= open_.rect[0]) open_.rect[2] = std::int16_t(open_.rect[0] + kInvitationHeight);
    // Four bytes from 30 need a record of 34. A shorter one leaves the type as it was; Accept
    // later sends its low 16 bits.
    if (length >= 34) std::memcpy(&chatObjectType_, objRecord + 30, 4);
    return 0;
}

// The invitation's details are two counted strings at fixed places, the inviter at 8 and the chat
// at 32. One that runs past the reply becomes empty, and the invitation still counts as known.
void CInviteChat::Reply(int code, const std::uint8_t* body, int length) {
    if (code == kMsgData && length >= 9 && Word(body, 2) == kDataChatInvitation) {
        inviter_ = Counted(body, length, 8);
        chatName_ = Counted(body, length, 32);
        known_ = true;
        // the envelope shows who invites (field 9) and the chat (field 5), 23 characters each
        for (const auto& [field, text] : {std::pair<std::int32_t, const std::string*>{9, &inviter_}, {5, &chatName_}}) {
            FieldDatum d;
            d.type = kDatumText;
            d.isText = true;
            d.bytes.assign(text->begin(), text->begin() + std::ptrdiff_t(std::min<std::size_t>(text->size(), 23)));
            fields_[{field, 0}] = std::move(d);
        }
        if (ObjectViews* views = CurrentObjectViews()) views->Completed(*this);
        return;
    }
    if (code == kMsgEndOfData) {
        // the invitation showed with its details already
        EndData();
        // Goes past CFormDoc::Reply straight to its base, so the form's own handling of the end
        // does not run.
        CServerObject::Reply(code, body, length);
        return;
    }
    CFormDoc::Reply(code, body, length);
}

// The invitation is dismissed only if the request to open the chat went out, so after a failed
// Accept it stays and can be tried again. True means both steps succeeded; a failure is alerted
// here.
bool CInviteChat::DoCommand(std::int32_t command) {
    if (command != kCmdAcceptInvitation) return CFormDoc::DoCommand(command);
    Result r = Accept();
    if (r == 0) r = Dismiss();
    if (r) foundation::QueueAlert(r, nullptr);
    return r == 0;
}

// Returning 0 means the request was sent; COpenSendReply deals with the server's answer.
Result CInviteChat::Accept() {
    CTWApp* app = CTWApp::Get();
    if (!LoggedIn(app)) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, Id());
    Put16(body, 2, std::int16_t(chatObjectType_ & 0xFFFF));
    return app->SendRequest(kMsgOpen, body, 4, std::make_unique<COpenSendReply>(nullptr));
}

Result CInviteChat::Dismiss() { return CFormDoc::CloseOnServer(); }

}  // namespace tw::client
