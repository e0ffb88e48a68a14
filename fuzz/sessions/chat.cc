// Chat and notice bodies of a hostile client and hostile control messages: a
// logged-in session that is a member of a chat takes request 58, 39 and 53 bodies,
// chats made (13), names and messages inserted into them (10), invitations opened (7),
// items located and changed (19, 20), messages of any claimed length, and chat control
// messages (kinds 9 and 10) whose data the input gives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzLink.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/SendQueue.h"

namespace {

using namespace tw;

struct Env {
    platform::ManualClock clock{1773144000};
    platform::ScopedClock scope{clock};
    Env() {
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetErrorLogging(0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    if (size < 1) return 0;
    std::unique_ptr<comm::CTWP> server, client;
    if (!fuzzing::JoinLink(server, client)) return 0;
    server->SetPackedFlag(true);
    kernel::SessionRecord s;
    s.number = 1;
    s.state = kernel::kSessLoggedIn;
    s.lineKind = kernel::kLineNetwork;
    s.link = server.get();
    s.clientVersion = 2600;
    s.userId = 5;
    s.userName[0] = 1;
    s.userName[1] = 'u';
    s.timeNow = platform::NowServerTime();
    s.usedTime = 0xFFFFFFFFu;
    s.memoryQuota = 1 << 20;
    s.privileges = data[0] & 0x80;
    kernel::currentSession = &s;

    kernel::ObjSpec spec{};
    spec.volume = kernel::kNoFileVolume;
    spec.fileNumber = 9;
    spec.kind = kernel::kObjChat;
    kernel::OCB* chat = nullptr;
    if (kernel::ObjOpen(spec, &chat, 3, 0, 0) == 0) sessions::QueueNewOCB(*chat);
    fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });

    std::size_t at = 1;
    // Steps: a selector byte, a length byte, then that many bytes.
    while (at + 2 <= size) {
        int step = data[at] % 10;
        std::size_t n = data[at + 1] * 3u;
        at += 2;
        if (n > size - at) n = size - at;
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body, data + at, n < sizeof body ? n : sizeof body);
        at += n;
        if (step < 8) {
            static constexpr int kCodes[] = {58, 39, 53, 13, 10, 7, 19, 20};
            // The chat's own ObjID for requests 58 and 10 when the body's first byte is even;
            // a chat to make for request 13 when it is odd.
            if ((step == 0 || step == 4) && chat && !(body[0] & 1)) std::memcpy(body, &chat->objID, 2);
            if (step == 3 && (body[0] & 1)) body[0] = std::uint8_t(kernel::kObjChat);
            client->Send(kCodes[step], body, false);
        } else if (step == 8 && chat) {
            sessions::ChatMessage(*chat, 22, 0, body, n);
        } else {
            sessions::RunChatNotice(9 + (n & 1), body, n);
        }
        fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });
        if (s.state < kernel::kSessLoggedIn) break;
    }
    sessions::ChatSessionEnds(s);
    fuzzing::CloseAll(s);
    kernel::DropSessNotices(&s);
    kernel::currentSession = nullptr;
    return 0;
}
