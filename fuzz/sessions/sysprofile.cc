// The system profile form in the hands of a hostile client: the full administrator's session
// opens it (46) and sends updates and inserts of any field with any value (9, 10), polls,
// closes (12) and opens it again, so that every close applies what the input wrote.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzLink.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/SendQueue.h"

namespace {

using namespace tw;

constexpr int kCodes[] = {9, 10, 9, 12, 0, 46};
// The form's fields, and a few it does not have.
constexpr std::uint16_t kFields[] = {1501, 1502, 1503, 1504, 1505, 1506, 1507, 1508,
                                     1509, 1510, 1511, 1541, 1542, 1543, 1544, 1000};

struct Env {
    platform::ManualClock clock{1773144000};
    platform::ScopedClock scope{clock};
    sessions::SessionObjectServices services;
    Env() {
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetErrorLogging(0);
        kernel::SetObjectServices(&services);
        kernel::SetSessionReplies(&sessions::SessionLinkReplies());
        // The priority the input asks for is not given to the fuzzer's own process.
        kernel::SetPriorityCall([](int) { return 0; });
        static const unsigned char kAdmin[] = "\x05" "ADMIN";
        kernel::SetAdministratorName(kAdmin);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    if (size < 1) return 0;
    std::unique_ptr<comm::CTWP> server, client;
    if (!fuzzing::JoinLink(server, client)) return 0;
    server->SetPackedFlag(true);
    kernel::InitSysProfile(&kernel::ServerSysProfile());

    kernel::SessionRecord s;
    s.number = 1;
    s.state = kernel::kSessLoggedIn;
    s.lineKind = kernel::kLineNetwork;
    s.link = server.get();
    s.clientVersion = 2200;
    s.timeNow = platform::NowServerTime();
    s.usedTime = 0xFFFFFFFFu;
    s.memoryQuota = 1 << 20;
    s.privileges = 0x80;
    s.userName[0] = 5;
    std::memcpy(s.userName + 1, "ADMIN", 5);
    s.userId = 1000;
    kernel::currentSession = &s;

    std::uint8_t open[comm::kMaxMessage] = {};
    client->Send(46, open, false);
    fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });
    // Requests: code selector, field selector, then 14 bytes of body (ObjIDs small enough to hit).
    std::size_t at = 0;
    while (at + 16 <= size) {
        int code = kCodes[data[at] % (sizeof kCodes / sizeof kCodes[0])];
        std::uint16_t field = kFields[data[at + 1] % (sizeof kFields / sizeof kFields[0])];
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body + 4, data + at + 2, 14);
        body[0] = std::uint8_t(10 + data[at + 2] % 4);
        body[1] = 0;
        std::memcpy(body + 2, &field, 2);
        at += 16;
        client->Send(code, body, false);
        fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });
        if (s.state < kernel::kSessLoggedIn) break;
    }
    for (int i = 0; i < 16 && s.sendQueue; ++i) fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });
    fuzzing::CloseAll(s);
    kernel::currentSession = nullptr;
    return 0;
}
