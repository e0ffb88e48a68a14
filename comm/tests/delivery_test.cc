// Exactly-once, in-order delivery of many messages of every size through
// each link kind, both ways at once, for every window size and both header
// forms; the serial-framed link runs over a wire that drops, duplicates,
// corrupts, reorders and splits bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "CommTestSupport.h"
#include "tw/comm/CDLPipe.h"
#include "tw/comm/MessageSwap.h"

namespace tw::comm {
namespace {

using test::CommEnv;

enum class Kind { kSerial, kStream, kPipe };

struct Case {
    Kind kind;
    int window;
    int protocol;
};

std::string Name(const testing::TestParamInfo<Case>& info) {
    const char* k = info.param.kind == Kind::kSerial ? "Serial" : info.param.kind == Kind::kStream ? "Stream" : "Pipe";
    return std::string(k) + "W" + std::to_string(info.param.window) + "P" + std::to_string(info.param.protocol);
}

constexpr int kMessages = 3000;
// Type 39 swaps no field, so messages shorter than a field round-trip too.
constexpr int kType = 39;

int gMaxSize = kMaxMessage;  // 255 with the one-byte length of protocol 1
int SizeOf(int i) { return (i * 37) % (gMaxSize + 1); }
std::uint8_t ByteOf(int i, int k, int side) { return std::uint8_t(i * 131 + k * 17 + side * 89); }

struct Side {
    CDLink* link = nullptr;
    int sent = 0;
    int received = 0;
    int side = 0;
    bool broken = false;
};

class Delivery : public testing::TestWithParam<Case> {
protected:
    CommEnv env;
    Side sides[2];

    // Takes every message waiting at side s and checks it against the next expected.
    void Drain(int s) {
        Side& me = sides[s];
        while (!me.broken) {
            std::uint8_t buf[kMaxMessage];
            int type = 0;
            bool packed = false;
            Result r = me.link->Receive(type, buf, packed);
            if (r) {
                ADD_FAILURE() << "receive error " << r;
                me.broken = true;
                return;
            }
            if (type == 0) return;
            int from = 1 - s;
            int i = me.received++;
            ASSERT_EQ(type, kType);
            ASSERT_TRUE(packed);
            ASSERT_LT(i, kMessages) << "more messages than were sent";
            for (int k = 0; k < SizeOf(i); ++k)
                if (buf[k] != ByteOf(i, k, from)) {
                    ADD_FAILURE() << "message " << i << " differs at byte " << k;
                    me.broken = true;
                    return;
                }
        }
    }

    void SendNext(int s) {
        Side& me = sides[s];
        if (me.broken) return;
        std::uint8_t rec[kMaxMessage] = {};
        int i = me.sent;
        for (int k = 0; k < SizeOf(i); ++k) rec[k] = ByteOf(i, k, s);
        Result r = me.link->Send(kType, SizeOf(i), rec, {}, true);
        if (r) {
            ADD_FAILURE() << "send error " << r << " at message " << i;
            me.broken = true;
        }
        ++me.sent;
    }

    CDLink::WaitHook PumpBoth(int s) {
        // An application waiting to send goes on taking what arrives.
        return [this, s]() {
            Drain(s);
            Drain(1 - s);
            env.clock.AdvanceTicks(1);
            return 0;
        };
    }

    void Run() {
        for (int round = 0; round < 2000000; ++round) {
            for (int s = 0; s < 2; ++s)
                if (sides[s].sent < kMessages && !sides[s].broken) SendNext(s);
            Drain(0);
            Drain(1);
            if (sides[0].broken || sides[1].broken || HasFatalFailure()) return;
            if (sides[0].received == kMessages && sides[1].received == kMessages) return;
            env.clock.AdvanceTicks(1);
        }
        ADD_FAILURE() << "did not finish: received " << sides[0].received << " and " << sides[1].received;
    }
};

TEST_P(Delivery, ExactlyOnceInOrder) {
    const Case c = GetParam();
    gMaxSize = c.protocol == 2 ? kMaxMessage : 255;
    std::string keys = "TWPWINSZ " + std::to_string(c.window) + " TWP2 " + std::to_string(c.protocol - 1);
    LinkSettings settings;
    settings.keys1 = keys.c_str();

    MemFaults faults;
    faults.seed = std::uint64_t(c.window * 10 + c.protocol);
    // Pieces of 1 to 256 bytes: a line fast enough for the retry time-out.
    faults.maxChunk = 256;
    if (c.kind == Kind::kSerial) {
        faults.corrupt = c.protocol == 2 ? 300 : 60;
        // A byte sum does not reliably see bytes lost, added or swapped, so
        // those faults are left to the CRC of protocol 2.
        if (c.protocol == 2) faults.drop = faults.duplicate = faults.reorder = 150;
    }
    MemPair mem = MakeMemPair(faults);

    std::unique_ptr<CDLink> links[2];
    for (int s = 0; s < 2; ++s) {
        if (c.kind == Kind::kSerial)
            links[s] = std::make_unique<CDLSerial>();
        else if (c.kind == Kind::kStream)
            links[s] = std::make_unique<CDLStrm>();
        else
            links[s] = std::make_unique<CDLPipe>();
        ASSERT_EQ(links[s]->Open(PumpBoth(s), settings, 0), 0);
        links[s]->SetCmdFlags(0x80);
        sides[s].link = links[s].get();
        sides[s].side = s;
    }
    if (c.kind == Kind::kPipe) {
        auto* a = static_cast<CDLPipe*>(links[0].get());
        auto* b = static_cast<CDLPipe*>(links[1].get());
        ASSERT_EQ(a->AttachPeer(b, 2500), 0);
        ASSERT_EQ(b->AttachPeer(a, 2500), 0);
    } else {
        static_cast<CDLSerial*>(links[0].get())->SetDevice(mem.a.get());
        static_cast<CDLSerial*>(links[1].get())->SetDevice(mem.b.get());
    }
    ASSERT_EQ(links[0]->WindowSize(), c.window);
    ASSERT_EQ(links[0]->HeaderSize(), c.protocol == 2 ? 8 : 7);

    Run();
    EXPECT_EQ(sides[0].received, kMessages);
    EXPECT_EQ(sides[1].received, kMessages);
    // Sequence numbers wrapped at the modulus many times over.
    EXPECT_EQ(links[0]->Modulus(), (254 / c.window) * c.window);
    EXPECT_EQ(links[0]->NextTxSeq(), kMessages % links[0]->Modulus());
    if (c.kind == Kind::kSerial) {
        // The faults were really met and recovered from.
        EXPECT_GT(links[0]->Stat(kStatRetries) + links[1]->Stat(kStatRetries), 0u);
        EXPECT_FALSE(links[0]->Failed());
    }
}

std::vector<Case> AllCases() {
    std::vector<Case> v;
    for (Kind k : {Kind::kSerial, Kind::kStream, Kind::kPipe})
        for (int w : {2, 4, 8, 16})
            for (int p : {1, 2}) v.push_back({k, w, p});
    return v;
}

INSTANTIATE_TEST_SUITE_P(AllLinks, Delivery, testing::ValuesIn(AllCases()), Name);

}  // namespace
}  // namespace tw::comm
