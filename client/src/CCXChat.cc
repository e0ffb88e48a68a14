#include "tw/client/CCXChat.h"

#include <cstring>

#include "Fields.h"
#include "tw/client/CTWApp.h"
#include "tw/foundation/Messages.h"
#include "tw/viewers/CCXEngine.h"

namespace tw::client {

using detail::Put16;
using detail::Word;

namespace {

// The largest message the server relays: a data reply's body after its head and length word.
constexpr std::uint32_t kMessageMax = comm::kMaxMessage - 12;

std::function<Result(CCXChat&)>& Asker() {
    static std::function<Result(CCXChat&)> asker;
    return asker;
}

// An extension's messages travel as data types from 1000 up (the data type less 1000 is the
// kind the extension gave); lower data types are the protocol's own.
constexpr int kFirstMessageType = 1000;
constexpr int kLastKind = 0x7FFF - kFirstMessageType;

}  // namespace

void CCXChat::SetInvitationAsker(std::function<Result(CCXChat&)> asker) { Asker() = std::move(asker); }

CCXChat::~CCXChat() {
    // Only the instance goes here; the chat is going already.
    CCXOwner::KillInstance();
}

Result CCXChat::Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord, int length) {
    if (Result r = CChat::Setup(openRecord, openLength, objRecord, length)) return r;
    viewers::CCXEngine* engine = viewers::CCXEngine::Current();
    viewers::CCXExt* ext = engine && kind_ ? engine->FindByCode(std::int16_t(kind_)) : nullptr;
    CTWApp* app = CTWApp::Get();
    if (ext && app) engine->SetServerVersion(std::uint16_t(app->ServerVersion()));
    viewers::CCXInstance* instance = nullptr;
    Result r = ext ? engine->NewInstance(ext, 0, this, &instance) : kCXErrNotLoaded;
    if (r) {
        // Nothing here can show the chat: the user is told and leaves it again.
        foundation::QueueAlert(kCXErrNotLoaded, nullptr);
        Leave();
    }
    return r;
}

void CCXChat::Reply(int code, const std::uint8_t* body, int length) {
    if (code == kMsgData && length >= 10 && Word(body, 2) >= kFirstMessageType) {
        const int type = Word(body, 2) - kFirstMessageType;
        const int n = std::min(Word(body, 8) & 0x7FFF, length - 10);
        viewers::CCXEngine* engine = viewers::CCXEngine::Current();
        if (engine && instance_) {
            ++messagesIn_;
            engine->HandlePart(instance_, kCXPartData, std::uint16_t(type), body + 10, std::uint32_t(n),
                               std::uint8_t(Word(body, 4)));
            if (instance_) engine->HandlePart(instance_, kCXPartLast, std::uint16_t(type), nullptr, 0, 0);
        }
        Changed();
        return;
    }
    CChat::Reply(code, body, length);
}

Result CCXChat::SendData(std::int16_t kind, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t second,
                         std::int32_t) {
    if (kind < 0 || kind > kLastKind || (count && !bytes)) return kCXErrRefused;
    if (count > kMessageMax) return 1017;
    CTWApp* app = CTWApp::Get();
    if (!app || app->State() != kStateLoggedIn || !app->Link()) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, Id());
    Put16(body, 2, kFirstMessageType + kind);
    Put16(body, 4, std::int16_t(second));
    Put16(body, 10, std::int32_t(count));
    if (count) std::memcpy(body + 12, bytes, count);
    return app->SendRequest(kMsgInsertData, body, int(12 + count), nullptr);
}

Result CCXChat::InviteChat() { return Asker() ? Asker()(*this) : kCXErrRefused; }

Result CCXChat::SetBounds(std::int16_t width, std::int16_t height) {
    width_ = width;
    height_ = height;
    Changed();
    return 0;
}

void CCXChat::KillInstance() {
    CCXOwner::KillInstance();
    Leave();
}

}  // namespace tw::client
