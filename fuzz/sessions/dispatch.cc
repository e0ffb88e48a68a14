// The dispatcher of one session, in each state, over the in-process link: the
// input is the state, then messages of a hostile client (code, pack flag,
// length, body), each followed by rounds of the dispatcher.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tw/comm/CTWP.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/LoginDirectory.h"

namespace {

using namespace tw;

class OneUser : public sessions::LoginDirectory {
public:
    Result FindUser(ConstStringPtr name, sessions::LoginAccount* out) override {
        if (name[0] != 1 || name[1] != 'a') return 1003;
        out->kind = 1;
        out->userId = 7;
        out->name[0] = 1;
        out->name[1] = 'a';
        out->rights[0] = 3;
        out->dailyAllowance = 60;
        out->idleTimeout = 30;
        return 0;
    }
    Result SaveAccount(const sessions::LoginAccount&) override { return 0; }
};

struct Env {
    platform::ManualClock clock{1773144000};
    platform::ScopedClock scope{clock};
    OneUser users;
    Env() {
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetErrorLogging(0);
        kernel::RecordPut16(kernel::ServerSysProfile().bytes, 996, 30);
        kernel::RecordPut16(kernel::ServerSysProfile().bytes, 1050, 45);
        sessions::SetLoginDirectory(&users);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    if (size < 1) return 0;
    std::unique_ptr<comm::CTWP> server, client;
    comm::LinkSettings none;
    if (comm::CreateTWPConnection(server, 0, none, {}, 0) || comm::CreateTWPConnection(client, 0, none, {}, 0))
        return 0;
    if (comm::JoinInProcess(*server, *client, 2500)) return 0;
    std::int32_t flags = 0;
    server->Poll(flags, nullptr);
    client->Poll(flags, nullptr);
    kernel::SessionRecord s;
    s.number = 1;
    s.state = std::int16_t(2 + data[0] % 6);
    s.lineKind = (data[0] & 0x80) ? kernel::kLineSerial : kernel::kLineNetwork;
    s.link = server.get();
    s.timeNow = platform::NowServerTime();
    s.usedTime = 0xFFFFFFFFu;
    kernel::currentSession = &s;
    std::size_t at = 1;
    while (at + 3 <= size) {
        int code = data[at] % 72;
        bool pack = data[at + 1] & 1;
        int length = data[at + 2] * 3;
        at += 3;
        std::uint8_t body[comm::kMaxMessage] = {};
        std::size_t n = size - at < std::size_t(length) ? size - at : std::size_t(length);
        if (n > sizeof body) n = sizeof body;
        std::memcpy(body, data + at, n);
        at += n;
        client->SendWithLength(code, body, int(n), pack);
        for (int round = 0; round < 4 && s.link; ++round) {
            client->Idle();
            sessions::SessDispatch();
            std::uint8_t reply[comm::kMaxMessage];
            int type = 0;
            bool packed = false;
            while (client->Receive(type, reply, packed) == 0 && type != 0) {
            }
        }
        env.clock.AdvanceMs(5000);
        if (s.state < kernel::kSessConnected) break;
    }
    kernel::currentSession = nullptr;
    return 0;
}
