// 250 sessions log in, poll (keep-alive echo) and log out through the
// dispatcher over in-process links; the rate of whole sessions per second and
// the memory a connected session takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tw/comm/CTWP.h"
#include "tw/comm/LoginRecord.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/LoginDirectory.h"

namespace {

using namespace tw;

// Runs 250 sessions one after another through login, poll and logout, and reports whole sessions
// per second and memory per connection. Connect joins a client and a server end in process once
// for each Line, and the timed loop reuses those links. Exchange makes the line's record the
// current session, sends a request from the client end and dispatches until the matching reply
// arrives. Users answers the directory lookups from memory, so no disk directory is involved.
constexpr int kSessions = 250;

class Users : public sessions::LoginDirectory {
public:
    // Accepts whatever name it is given, with the password "pw" that the benchmark sends. Strings
    // carry their length in byte 0, so name[name[0]] is the last character: "user12" gets 1000 +
    // '2' = 1050, as does "user22".
    Result FindUser(ConstStringPtr name, sessions::LoginAccount* out) override {
        out->kind = 1;
        out->userId = 1000 + name[name[0]];
        std::memcpy(out->name, name, std::size_t(name[0]) + 1);
        out->password[0] = 2;
        out->password[1] = 'p';
        out->password[2] = 'w';
        out->rights[0] = 3;
        out->dailyAllowance = 0xFFFFFFFFu;
        return 0;
    }
    Result SaveAccount(const sessions::LoginAccount&) override { return 0; }
};

// The record's link is a plain pointer to the server end, which the Line owns.
struct Line {
    kernel::SessionRecord record;
    std::unique_ptr<comm::CTWP> client;
    std::unique_ptr<comm::CTWP> server;
};

bool Connect(Line& l) {
    comm::LinkSettings none;
    if (comm::CreateTWPConnection(l.server, 0, none, {}, 0) || comm::CreateTWPConnection(l.client, 0, none, {}, 0))
        return false;
    if (comm::JoinInProcess(*l.server, *l.client, 2500)) return false;
    std::int32_t flags = 0;
    l.server->Poll(flags, nullptr);
    l.client->Poll(flags, nullptr);
    l.server->SetPackedFlag(true);
    l.record.link = l.server.get();
    l.record.lineKind = kernel::kLineNetwork;
    return true;
}

// Sends one request of the session's client and dispatches until its reply is back.
bool Exchange(Line& l, int code, std::uint8_t* body, int replyCode) {
    // SessDispatch takes no argument; this global tells it whose session to run.
    kernel::currentSession = &l.record;
    if (l.client->Send(code, body, false)) return false;
    // A reply may need more than one dispatch, so eight rounds are allowed before the exchange
    // counts as failed. Messages of other types are read and dropped; those behind the match stay
    // for the next exchange.
    for (int round = 0; round < 8; ++round) {
        l.client->Idle();
        sessions::SessDispatch();
        std::uint8_t reply[comm::kMaxMessage];
        int type = 0;
        bool packed = false;
        while (l.client->Receive(type, reply, packed) == 0 && type != 0)
            if (type == replyCode) return true;
    }
    return false;
}

void BM_SessionsLoginPollLogout(benchmark::State& state) {
    kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
    kernel::SetErrorLogging(0);
    Users users;
    sessions::SetLoginDirectory(&users);
    kernel::RecordPut16(kernel::ServerSysProfile().bytes, 996, 30);
    // Read before the lines exist, so that the growth measured below belongs to the 250
    // connections.
    std::size_t before = mallinfo2().uordblks;
    std::vector<Line> lines(kSessions);
    for (Line& l : lines)
        if (!Connect(l)) state.SkipWithError("no in-process link");
    double perSession = double(mallinfo2().uordblks - before) / kSessions + sizeof(Line);
    std::int64_t done = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSessions; ++i) {
            Line& l = lines[std::size_t(i)];
            // The record served the previous iteration's session, so it is put back to connected
            // before logging in again.
            l.record.state = kernel::kSessConnected;
            l.record.usedTime = 0xFFFFFFFFu;
            std::uint8_t body[comm::kMaxMessage] = {};
            auto* rec = reinterpret_cast<comm::LoginRecord*>(body);
            std::string name = "user" + std::to_string(i);
            rec->userId[0] = std::uint8_t(name.size());
            std::memcpy(rec->userId + 1, name.data(), name.size());
            rec->password[0] = 2;
            rec->password[1] = 'p';
            rec->password[2] = 'w';
            rec->clientVersion = 2200;
            rec->flags = comm::kLoginWindows;
            std::uint8_t empty[comm::kMaxMessage] = {};
            std::uint8_t empty2[comm::kMaxMessage] = {};
            // Login, poll and logout in that order; the first failure stops the chain, and done
            // counts only sessions that got all three replies.
            if (!Exchange(l, 4, body, 4) || !Exchange(l, 48, empty, 48) || !Exchange(l, 5, empty2, 5)) {
                state.SkipWithError("a session did not complete");
                break;
            }
            ++done;
        }
    }
    state.counters["sessions_per_s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
    state.counters["bytes_per_session"] = perSession;
    // These globals point into lines and users, both locals, so they are cleared before the
    // function returns.
    kernel::currentSession = nullptr;
    sessions::SetLoginDirectory(nullptr);
    kernel::SetConsoleSink(nullptr, nullptr);
}
BENCHMARK(BM_SessionsLoginPollLogout)->Unit(benchmark::kMillisecond);

}  // namespace
