#include "tw/client/CChat.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Fields.h"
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
    if (at >= length || at + 1 + body[at] > length) return {};
    std::string s;
    for (int i = 0; i < body[at]; ++i) s.push_back(char(comm::WireToHostChar(body[at + 1 + i])));
    return s;
}

bool LoggedIn(CTWApp* app) { return app && app->State() == kStateLoggedIn && app->Link(); }

}  // namespace

void CChat::Reply(int code, const std::uint8_t* body, int length) {
    if (code == kMsgData && length >= 8) {
        const int type = Word(body, 2);
        if (type == kDataChatMember) {
            members_[Word(body, 4)] = Counted(body, length, 8);
            return;
        }
        if (type == kDataChatEvent && length >= 12) {
            lines_.push_back({Word(body, 8), Word(body, 10), Counted(body, length, 12)});
            return;
        }
    }
    CServerObject::Reply(code, body, length);
}

void CChat::Notify(int code, const std::uint8_t* body, int length) {
    if (code == kMsgInsertData && invitesPending_ > 0) {
        --invitesPending_;
        lastInvite_ = length >= 2 ? Word(body, 0) : 0;
        if (lastInvite_) foundation::QueueAlert(lastInvite_, nullptr);
        return;
    }
    CServerObject::Notify(code, body, length);
}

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
    std::memcpy(body + 12, record.data(), record.size());
    if (Result r = app->SendRequest(kMsgInsertData, body, 12 + kNameRecordSize, nullptr)) return r;
    ++invitesPending_;
    return 0;
}

std::string CChat::Member(int index) const {
    auto it = members_.find(index);
    return it == members_.end() ? "?" : it->second;
}

void CInviteChat::Reply(int code, const std::uint8_t* body, int length) {
    if (code == kMsgData && length >= 9 && Word(body, 2) == kDataChatInvitation) {
        inviter_ = Counted(body, length, 8);
        chatName_ = Counted(body, length, 32);
        known_ = true;
        return;
    }
    CServerObject::Reply(code, body, length);
}

Result CInviteChat::Accept() {
    CTWApp* app = CTWApp::Get();
    if (!LoggedIn(app)) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, Id());
    Put16(body, 2, 0);
    return app->SendRequest(kMsgOpen, body, 4, std::make_unique<COpenSendReply>(nullptr));
}

}  // namespace tw::client
