// A logged-in session over an in-process link lists a container of 10,000 items
// and reads messages of 20 KB (envelope, names, fields, body) through the
// dispatcher and the background sender; the client end takes every reply. The
// anchor, measured in the same run, is copying the same bytes once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tw/comm/CTWP.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/SendQueue.h"
#include "tw/testsupport/MemObjStore.h"

namespace {

using namespace tw;

// Measures listing a large container and reading 20 KB messages through a session's dispatcher,
// with a plain memory copy as the yardstick. World holds the in-memory store, the session and both
// link ends, and opens the two containers once. The benchmarks that use it send a request from the
// client end with Request, then call Drain, which alternates dispatching and receiving until the
// send queue is empty. They share that one World, so each must leave the queue empty for the next.
constexpr int kItems = 10000;
constexpr int kMessages = 64;
constexpr int kBody = 20 * 1024;

// Members are built in this order and destroyed in reverse: scope refers to clock, so clock must
// come first.
struct World {
    platform::ManualClock clock{1773144000};
    platform::ScopedClock scope{clock};
    testing::MemObjStore store;
    kernel::SessionRecord s;
    std::unique_ptr<comm::CTWP> server, client;
    kernel::OCB* big = nullptr;
    kernel::OCB* mail = nullptr;

    World() {
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetErrorLogging(0);
        kernel::SetObjStore(&store);
        kernel::SetSessionReplies(&sessions::SessionLinkReplies());
        comm::LinkSettings none;
        comm::CreateTWPConnection(server, 0, none, {}, 0);
        comm::CreateTWPConnection(client, 0, none, {}, 0);
        comm::JoinInProcess(*server, *client, 2500);
        std::int32_t flags = 0;
        server->Poll(flags, nullptr);
        client->Poll(flags, nullptr);
        server->SetPackedFlag(true);
        s.number = 1;
        s.state = kernel::kSessLoggedIn;
        s.lineKind = kernel::kLineNetwork;
        s.link = server.get();
        s.clientVersion = 2200;
        s.timeNow = platform::NowServerTime();
        s.usedTime = 0xFFFFFFFFu;
        s.memoryQuota = 64 << 20;
        kernel::currentSession = &s;
        // Files are keyed by volume, number and name. Mail's items have numbers 1000 to 1063, the
        // keys under which the messages are stored below. Big's items are only listed here, so
        // they get no files of their own.
        store.files[{1, 100, "Big"}] = Folder(kItems, kernel::kObjText);
        store.files[{1, 101, "Mail"}] = Folder(kMessages, kernel::kObjMessage);
        std::vector<std::uint8_t> message = Message();
        for (int i = 0; i < kMessages; ++i) store.files[{1, std::uint32_t(1000 + i), "M"}] = message;
        big = Open(100, "Big");
        mail = Open(101, "Mail");
        // Clears the replies to the two opens, so the first timed request starts with an empty
        // queue.
        Drain();
    }
    ~World() {
        // Each pass reads the list head afresh, so closing must unlink the object for the loop to
        // end. It runs while the session is still current and the store still set.
        for (void** head : {&s.openList, &s.sendQueue})
            while (auto* o = static_cast<kernel::OCB*>(*head)) kernel::CloseObj(o, o->list, 0, 0);
        kernel::currentSession = nullptr;
        kernel::SetObjStore(nullptr);
    }
    static std::vector<std::uint8_t> Folder(int count, int kind) {
        std::vector<kernel::ItemRec> items;
        for (int i = 0; i < count; ++i) items.push_back(testing::NamedItem(kind, "M", 1, std::uint32_t(1000 + i)));
        return testing::ContainerBytes(items);
    }
    static std::vector<std::uint8_t> Message() {
        kernel::DocHeader h{};
        h.version = 1;
        h.formatVersion = kernel::kFormatVersion35;
        h.subject[0] = 5;
        std::memcpy(h.subject + 1, "hello", 5);
        h.length6 = kBody;
        // Fills the whole buffer with the body byte, then copies the header over its start, which
        // leaves exactly kBody bytes of body behind it.
        std::vector<std::uint8_t> out(sizeof h + kBody, 'b');
        std::memcpy(out.data(), &h, sizeof h);
        return out;
    }
    kernel::OCB* Open(std::uint32_t file, const char* name) {
        kernel::ObjSpec spec{};
        spec.volume = 1;
        spec.fileNumber = file;
        spec.name[0] = std::uint8_t(std::strlen(name));
        std::memcpy(spec.name + 1, name, spec.name[0]);
        spec.kind = kernel::kObjFolder;
        kernel::OCB* ocb = nullptr;
        if (kernel::ObjOpen(spec, &ocb, 3, 0, 0) == 0) sessions::QueueNewOCB(*ocb);
        return ocb;
    }
    // Runs the session until its send queue is empty, the client taking every reply.
    long Drain() {
        long replies = 0;
        std::uint8_t body[comm::kMaxMessage];
        // The test for zero replies forces a first pass: a request just sent is not in the send
        // queue until a dispatch has handled it.
        while (s.sendQueue || replies == 0) {
            client->Idle();
            sessions::SessDispatch();
            int code = 0;
            bool packed = false;
            long before = replies;
            while (client->Receive(code, body, packed) == 0 && code != 0) ++replies;
            // Without this, a request that brings no reply would loop forever, since replies would
            // stay 0.
            if (!s.sendQueue && replies == before) break;
        }
        return replies;
    }
    // Puts the two arguments at bytes 0 and 2 in the machine's own byte order; the rest of the
    // body is zero.
    void Request(int code, std::int16_t a, std::int16_t b) {
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body, &a, 2);
        std::memcpy(body + 2, &b, 2);
        client->Send(code, body, false);
    }
};

// Built on the first call, which comes before a timed loop, so the setup is not measured.
World& TheWorld() {
    static World w;
    return w;
}

// The 10,000 item records of a container, sent again from the first.
void BM_ListContainer(benchmark::State& state) {
    World& w = TheWorld();
    long replies = 0;
    for (auto _ : state) {
        w.Request(66, std::int16_t(w.big->objID), 1);
        replies += w.Drain();
    }
    // Computed from the container's size, not counted from what arrived; the replies counter shows
    // how many messages a listing really took.
    state.counters["items/s"] = benchmark::Counter(double(kItems) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["replies"] = double(replies) / double(state.iterations());
}
BENCHMARK(BM_ListContainer)->Unit(benchmark::kMillisecond);

// One message opened, its parts read and closed.
void BM_ReadMessage(benchmark::State& state) {
    World& w = TheWorld();
    int i = 0;
    long replies = 0;
    for (auto _ : state) {
        // Cycles through the folder: iteration 64 opens item 0 again.
        w.Request(7, std::int16_t(w.mail->objID), std::int16_t(i++ % kMessages));
        replies += w.Drain();
        // The head of the open list is taken as the message just opened; 0 is sent when the list
        // is empty.
        kernel::OCB* o = static_cast<kernel::OCB*>(w.s.openList);
        w.Request(12, std::int16_t(o ? o->objID : 0), 0);
        // These replies are left out of the count, so the counter covers opening and reading only.
        // Closing each time keeps open messages from piling up.
        w.Drain();
    }
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["replies"] = double(replies) / double(state.iterations());
}
BENCHMARK(BM_ReadMessage)->Unit(benchmark::kMicrosecond);

// The anchor: copying one message's bytes once.
void BM_CopyMessageBytes(benchmark::State& state) {
    std::vector<std::uint8_t> from(kBody, 'b'), to(kBody);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // Keeps the compiler from dropping a copy whose result is never read.
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// With no unit set, this one is reported in nanoseconds, while BM_ReadMessage is in microseconds;
// compare the messages/s counters instead.
BENCHMARK(BM_CopyMessageBytes);

}  // namespace
