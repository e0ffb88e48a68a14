// Chat fan-out: one member of a chat of 50 says a line; every member's session
// takes the control message and sends its client the event over an in-process
// link. The rates are of events delivered to clients and of lines said, per second
// (of CPU time). Measured on the shared 8-core machine at a load of about 30: 2.5
// million events, 50,000 lines a second (87 us a line by the wall clock, 20 us of CPU).
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <memory>

#include "tw/comm/CTWP.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/SendQueue.h"

namespace {

using namespace tw;

constexpr int kMembers = 50;

struct Member {
    kernel::SessionRecord record;
    std::unique_ptr<comm::CTWP> client;
    std::unique_ptr<comm::CTWP> server;
    kernel::OCB* chat = nullptr;
};

// Receives what the member's client has; the number of messages.
int Drain(Member& m) {
    int n = 0;
    m.client->Idle();
    std::uint8_t reply[comm::kMaxMessage];
    int type = 0;
    bool packed = false;
    while (m.client->Receive(type, reply, packed) == 0 && type != 0) ++n;
    return n;
}

bool Join(Member& m, std::uint32_t id) {
    comm::LinkSettings none;
    if (comm::CreateTWPConnection(m.server, 0, none, {}, 0) || comm::CreateTWPConnection(m.client, 0, none, {}, 0))
        return false;
    if (comm::JoinInProcess(*m.server, *m.client, 2500)) return false;
    std::int32_t flags = 0;
    m.server->Poll(flags, nullptr);
    m.client->Poll(flags, nullptr);
    m.server->SetPackedFlag(true);
    m.record.link = m.server.get();
    m.record.state = kernel::kSessLoggedIn;
    m.record.userId = id;
    m.record.userName[0] = 1;
    m.record.userName[1] = std::uint8_t('a' + id % 26);
    m.record.memoryQuota = 1 << 20;
    m.record.clientVersion = 2200;
    kernel::currentSession = &m.record;
    kernel::ObjSpec spec{};
    spec.volume = kernel::kNoFileVolume;
    spec.fileNumber = 4711;
    spec.kind = kernel::kObjChat;
    if (kernel::ObjOpen(spec, &m.chat, 3, 0, 0) || sessions::QueueNewOCB(*m.chat)) return false;
    return sessions::ChatJoin(*m.chat) == 0;
}

void BM_ChatFanOut(benchmark::State& state) {
    kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
    kernel::SetErrorLogging(0);
    std::deque<Member> members(kMembers);
    std::uint32_t id = 1;
    for (Member& m : members)
        if (!Join(m, id++)) state.SkipWithError("a member could not join");
    // The joins' own events, taken one at a time: the client acknowledges as it reads.
    for (Member& m : members) {
        kernel::currentSession = &m.record;
        while (kernel::SessNoticeCount(m.record)) {
            sessions::SessRunControlMessages();
            Drain(m);
        }
    }
    static const unsigned char kLine[] = "\x1bthe quick brown fox jumps.";
    std::int64_t delivered = 0;
    for (auto _ : state) {
        kernel::currentSession = &members[0].record;
        if (sessions::ChatOp(*members[0].chat, sessions::kChatText, kLine, sizeof kLine - 1)) {
            state.SkipWithError("the line was refused");
            break;
        }
        for (Member& m : members) {
            kernel::currentSession = &m.record;
            sessions::SessRunControlMessages();
            delivered += Drain(m);
        }
    }
    if (delivered < std::int64_t(state.iterations()) * kMembers) state.SkipWithError("events were lost");
    state.counters["events_per_s"] = benchmark::Counter(double(delivered), benchmark::Counter::kIsRate);
    // Lines said to the whole chat of 50 a second.
    state.counters["messages_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    for (Member& m : members) {
        kernel::currentSession = &m.record;
        sessions::ChatSessionEnds(m.record);
        kernel::CloseObj(m.chat, m.chat->list, 0, 0);
        kernel::DropSessNotices(&m.record);
    }
    kernel::currentSession = nullptr;
    kernel::SetConsoleSink(nullptr, nullptr);
}
BENCHMARK(BM_ChatFanOut)->Unit(benchmark::kMicrosecond);

}  // namespace
