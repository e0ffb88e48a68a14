#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "CommTestSupport.h"
#include "tw/comm/CDLPipe.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/MessagePack.h"
#include "tw/comm/MessageSwap.h"

namespace tw::comm {
namespace {

using namespace detail;
using test::CommEnv;
using test::Devices;
using test::Take;
using Bytes = std::vector<std::uint8_t>;

std::unique_ptr<CTWP> Make(int kind, const char* keys) {
    LinkSettings s;
    s.keys1 = keys;
    std::unique_ptr<CTWP> t;
    Result r = CreateTWPConnection(t, kind, s, {}, 0);
    EXPECT_EQ(r, 0);
    return t;
}

// Drives both sides until the caller is connected; the answering side
// answers the parameters request as the server does.
void Connect(CommEnv& env, CTWP& caller, CTWP& answerer) {
    std::int32_t flags = 0;
    for (int i = 0; i < 5000 && !(caller.State() == kTWPConnected && !answerer.ParamsPending()); ++i) {
        ASSERT_EQ(caller.Idle(), 0);
        caller.Poll(flags, nullptr);
        ASSERT_EQ(answerer.Idle(), 0);
        answerer.Poll(flags, nullptr);
        if (answerer.State() == kTWPConnected) {
            std::uint8_t buf[kMaxMessage];
            int type = 0;
            bool packed = false;
            ASSERT_EQ(answerer.Receive(type, buf, packed), 0);
            if (type == kParamsType) {
                ASSERT_EQ(answerer.AnswerParams(buf, 3500), 0);
            }
        }
        env.clock.AdvanceTicks(1);
    }
    ASSERT_EQ(caller.State(), kTWPConnected);
}

// After the exchange, messages flow both ways on the negotiated settings.
void ExpectTraffic(CommEnv& env, CTWP& a, CTWP& b) {
    for (int i = 0; i < 40; ++i) {
        CTWP& from = i % 2 ? a : b;
        CTWP& to = i % 2 ? b : a;
        std::uint8_t rec[kMaxMessage];
        for (int k = 0; k < kMaxMessage; ++k) rec[k] = std::uint8_t(k + i);
        Bytes want(rec, rec + 100 + i);
        ASSERT_EQ(from.SendWithLength(39, rec, 100 + i, true), 0);
        std::uint8_t buf[kMaxMessage];
        int type = 0;
        bool packed = false;
        for (int k = 0; k < 500 && type == 0; ++k) {
            from.Idle();
            ASSERT_EQ(to.Receive(type, buf, packed), 0);
            env.clock.AdvanceTicks(1);
        }
        ASSERT_EQ(type, 39);
        EXPECT_EQ(Bytes(buf, buf + 100 + i), want);
    }
}

void ExpectAgreement(CTWP& caller, CTWP& answerer, int window, int packet) {
    CDLink& c = *caller.Link();
    CDLink& a = *answerer.Link();
    EXPECT_EQ(c.WindowSize(), window);
    EXPECT_EQ(a.WindowSize(), window);
    EXPECT_EQ(c.PacketSize(), packet);
    EXPECT_EQ(a.PacketSize(), packet);
    EXPECT_EQ(c.HeaderSize(), a.HeaderSize());
    EXPECT_EQ(c.RxSeed(), a.TxSeed());
    EXPECT_EQ(a.RxSeed(), c.TxSeed());
    EXPECT_EQ(c.RxMode(), 3500);
}

TEST(ParameterExchange, FramedLinks) {
    struct Case {
        int kind;
        int maxChunk;
    };
    for (Case c : {Case{4, 0}, Case{8, 0}, Case{9, 0}, Case{8, 7}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " chunk " + std::to_string(c.maxChunk));
        CommEnv env;
        MemFaults f;
        f.maxChunk = c.maxChunk;
        Devices devices(f);
        auto caller = Make(c.kind, "TWPWINSZ 16 TWPPKTSZ 400 ORIG 1 MODEM 0");
        env.clock.AdvanceTicks(12345);  // the two links draw different seeds
        auto answerer = Make(c.kind, "TWPWINSZ 8 ORIG 0 MODEM 0");
        ASSERT_TRUE(caller && answerer);
        ASSERT_NE(caller->Link()->TxSeed(), 0u);
        Connect(env, *caller, *answerer);
        EXPECT_EQ(static_cast<CSessMdm*>(caller->Session())->State(), kMdmConnected);
        ExpectAgreement(*caller, *answerer, 8, 400);
        EXPECT_NE(caller->Link()->TxSeed(), answerer->Link()->TxSeed());
        EXPECT_TRUE(caller->Link()->Scrambling());
        ExpectTraffic(env, *caller, *answerer);
    }
}

TEST(ParameterExchange, InProcess) {
    CommEnv env;
    auto a = Make(0, "TWPWINSZ 8 TWPPKTSZ 300");
    env.clock.AdvanceTicks(777);
    auto b = Make(0, "TWPWINSZ 8");
    ASSERT_EQ(JoinInProcess(*a, *b, 2500), 0);
    std::int32_t flags = 0;
    a->Poll(flags, nullptr);
    b->Poll(flags, nullptr);
    ASSERT_EQ(a->State(), kTWPConnected);  // no line to bring up
    ASSERT_EQ(a->StartParams(), 0);
    std::uint8_t buf[kMaxMessage];
    int type = 0;
    bool packed = false;
    ASSERT_EQ(b->Receive(type, buf, packed), 0);
    ASSERT_EQ(type, kParamsType);
    ASSERT_EQ(b->AnswerParams(buf, 3500), 0);
    bool done = false;
    for (int i = 0; i < 10 && !done; ++i) {
        ASSERT_EQ(a->PollParams(done, false), 0);
        b->Idle();
    }
    ASSERT_TRUE(done);
    for (int i = 0; i < 10; ++i) {
        a->Idle();
        b->Idle();
    }
    EXPECT_FALSE(b->ParamsPending());
    ExpectAgreement(*a, *b, 8, 300);
    ExpectTraffic(env, *a, *b);
}

// The answering side applies the answer only once it has left: on a
// serial-framed link the acknowledgement owed for the request goes first,
// then the answer, and only then do the new settings (and the reset of the
// windows that comes with them) take effect.
TEST(ParameterExchange, AnswerAppliedOnlyAfterItLeft) {
    CommEnv env;
    Devices devices;
    auto caller = Make(4, "TWPWINSZ 4 ORIG 1 MODEM 0");
    env.clock.AdvanceTicks(99);
    auto answerer = Make(4, "TWPWINSZ 16 ORIG 0 MODEM 0");
    std::int32_t flags = 0;
    answerer->Idle();
    answerer->Poll(flags, nullptr);
    ASSERT_EQ(answerer->State(), kTWPConnected);
    ASSERT_EQ(caller->Idle(), 0);  // start the link
    ASSERT_EQ(caller->Idle(), 0);  // send the request
    std::uint8_t buf[kMaxMessage];
    int type = 0;
    bool packed = false;
    for (int i = 0; i < 50 && type == 0; ++i) ASSERT_EQ(answerer->Receive(type, buf, packed), 0);
    ASSERT_EQ(type, kParamsType);
    Take(*devices.wire, 0);
    ASSERT_EQ(answerer->AnswerParams(buf, 3500), 0);
    Bytes first = Take(*devices.wire, 0);
    ASSERT_GE(first.size(), 8u);
    EXPECT_EQ(first[3], kCmAck) << "the owed acknowledgement goes first";
    EXPECT_EQ(first.size(), 8u) << "and alone";
    EXPECT_TRUE(answerer->ParamsPending());
    EXPECT_EQ(answerer->Link()->WindowSize(), 16) << "nothing applied while the answer waits";
    ASSERT_EQ(answerer->Idle(), 0);
    Bytes second = Take(*devices.wire, 0);
    ASSERT_EQ(second.size(), 8u + kParamsAnswerSize);
    EXPECT_EQ(second[3], kParamsType);
    EXPECT_FALSE(answerer->ParamsPending());
    EXPECT_EQ(answerer->Link()->WindowSize(), 4);
    // The caller gets both and connects on the same settings.
    test::Feed(*devices.wire, 0, first);
    test::Feed(*devices.wire, 0, second);
    for (int i = 0; i < 100 && caller->State() != kTWPConnected; ++i) {
        caller->Idle();
        caller->Poll(flags, nullptr);
    }
    ASSERT_EQ(caller->State(), kTWPConnected);
    ExpectAgreement(*caller, *answerer, 4, 512);
}

// On a stream the caller sends under the answered settings as soon as the answer reaches it,
// so its first packet (a login, with the sequence numbers begun anew) may already be there in
// the round the answer leaves. The answering side takes it under those settings, not as one
// out of sequence under the settings they replace; the cases are its first packets.
TEST(ParameterExchange, APacketThereWhenTheAnswerLeavesIsReadUnderTheAnsweredSettings) {
    struct Case {
        const char* name;
        int packets;  // frames of sequence 0, 1, ... waiting
    };
    for (Case c : {Case{"one packet", 1}, Case{"three packets", 3}}) {
        SCOPED_TRACE(c.name);
        CommEnv env;
        Devices devices;
        auto caller = Make(8, "TWP2 1 TWPENCRYPT 0 ORIG 1 MODEM 0");
        auto answerer = Make(8, "TWP2 1 ORIG 0 MODEM 0");
        ASSERT_TRUE(caller && answerer);
        std::int32_t flags = 0;
        answerer->Idle();
        answerer->Poll(flags, nullptr);
        ASSERT_EQ(answerer->State(), kTWPConnected);
        std::uint8_t buf[kMaxMessage];
        int type = 0;
        bool packed = false;
        for (int i = 0; i < 50 && type == 0; ++i) {
            ASSERT_EQ(caller->Idle(), 0);
            ASSERT_EQ(answerer->Receive(type, buf, packed), 0);
        }
        ASSERT_EQ(type, kParamsType) << "waited for the parameters request";
        // The caller's packets under the answered settings (unscrambled, as the caller asked;
        // word-summed), on the wire
        // before the answer leaves.
        std::vector<Bytes> sent;
        for (int sq = 0; sq < c.packets; ++sq) {
            Bytes data(40 + sq);
            for (std::size_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(k * 7 + sq);
            test::Feed(*devices.wire, 1, test::MakeFrame(2, sq, 39, data, CheckKind::kWordSum));
            ConvertLaidOutIn(39, data.data(), int(data.size()));
            sent.push_back(data);
        }
        ASSERT_EQ(answerer->AnswerParams(buf, 3500), 0);
        for (int sq = 0; sq < c.packets; ++sq) {
            type = 0;
            for (int i = 0; i < 50 && type == 0; ++i) ASSERT_EQ(answerer->Receive(type, buf, packed), 0) << "packet " << sq;
            ASSERT_EQ(type, 39) << "waited for packet " << sq;
            EXPECT_EQ(Bytes(buf, buf + answerer->Link()->LastLength()), sent[std::size_t(sq)]) << "packet " << sq;
        }
        EXPECT_FALSE(answerer->ParamsPending());
        EXPECT_FALSE(env.Logged("out of sequence"));
    }
}

TEST(ParameterExchange, DefaultsWhenNoAnswerCame) {
    CommEnv env;
    Devices devices;
    auto caller = Make(4, "TWPWINSZ 16 ORIG 1 MODEM 0");
    std::int32_t flags = 0;
    int ticks = 0;
    for (; ticks < 2000 && caller->State() != kTWPConnected; ++ticks) {
        ASSERT_EQ(caller->Idle(), 0);
        caller->Poll(flags, nullptr);
        Take(*devices.wire, 1);
        env.clock.AdvanceTicks(1);
    }
    ASSERT_EQ(caller->State(), kTWPConnected);
    EXPECT_GE(ticks, 720);
    EXPECT_LE(ticks, 730);
    EXPECT_EQ(caller->Link()->WindowSize(), 4);
    EXPECT_EQ(caller->Link()->PacketSize(), 232);
}

// A caller on a TCP line that does not look at it until past the deadline (a starved
// process) takes the answer waiting there, as the answering side already runs on it, not the
// defaults: on the defaults every packet of the answering side would fail its check.
TEST(ParameterExchange, AnAnswerReadPastTheDeadlineStillHolds) {
    CommEnv env;
    Devices devices;
    auto caller = Make(8, "TWPWINSZ 16 TWPPKTSZ 400 ORIG 1 MODEM 0");
    env.clock.AdvanceTicks(4321);
    auto answerer = Make(8, "TWPWINSZ 8 ORIG 0 MODEM 0");
    std::int32_t flags = 0;
    for (int i = 0; i < 50 && static_cast<CSessMdm*>(caller->Session())->State() != kMdmNegotiating; ++i)
        ASSERT_EQ(caller->Idle(), 0);
    ASSERT_EQ(static_cast<CSessMdm*>(caller->Session())->State(), kMdmNegotiating);
    std::uint8_t buf[kMaxMessage];
    int type = 0;
    bool packed = false;
    for (int i = 0; i < 50 && type == 0; ++i) {
        answerer->Idle();
        answerer->Poll(flags, nullptr);
        if (answerer->State() == kTWPConnected) {
            ASSERT_EQ(answerer->Receive(type, buf, packed), 0);
        }
    }
    ASSERT_EQ(type, kParamsType);
    ASSERT_EQ(answerer->AnswerParams(buf, 3500), 0);
    for (int i = 0; i < 10; ++i) answerer->Idle();
    EXPECT_FALSE(answerer->ParamsPending());
    env.clock.AdvanceTicks(1000);  // the caller's deadline (720 ticks) has passed
    for (int i = 0; i < 100 && caller->State() != kTWPConnected; ++i) {
        ASSERT_EQ(caller->Idle(), 0);
        caller->Poll(flags, nullptr);
        answerer->Idle();
    }
    ASSERT_EQ(caller->State(), kTWPConnected);
    ExpectAgreement(*caller, *answerer, 8, 400);
    ExpectTraffic(env, *caller, *answerer);
}

// The two forms of the session-parameters message as they travel: the
// request laid out in 20 bytes, the answer through the packed path in 22.
TEST(ParameterExchange, GoldenRequestAndAnswer) {
    CommEnv env;
    Devices devices;
    auto caller = Make(4, "TWPWINSZ 8 TWPPKTSZ 512 TWPLKPSZ 128 ORIG 1 MODEM 0");
    auto answerer = Make(4, "TWPWINSZ 4 ORIG 0 MODEM 0");
    auto* callerLink = static_cast<CDLSerial*>(caller->Link());
    auto* answerLink = static_cast<CDLSerial*>(answerer->Link());
    ASSERT_EQ(caller->StartParams(), 0);
    Bytes req = Take(*devices.wire, 1);
    ASSERT_EQ(req.size(), 8u + kParamsRequestSize);
    EXPECT_EQ(Bytes(req.begin(), req.begin() + 4), (Bytes{0xEA, 0xEA, 0x00, 0x33}));
    EXPECT_EQ(Bytes(req.begin() + 6, req.begin() + 8), (Bytes{0x00, 0x14}));
    std::uint32_t seed = CDLSerial::kFixedSeed;  // the exchange travels scrambled from the fixed seed
    ScrambleBytes(req.data() + 8, kParamsRequestSize, seed);
    std::uint32_t v = callerLink->LinkValue();
    Bytes wantReq = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0x02, 0x00, 0x00, 0x08,
                     std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24), 0x00, 0x80};
    // The seed field goes as the link wrote it, the 16-bit fields big-endian.
    std::swap(wantReq[14], wantReq[17]);
    std::swap(wantReq[15], wantReq[16]);
    EXPECT_EQ(Bytes(req.begin() + 8, req.end()), wantReq);

    test::Feed(*devices.wire, 1, Take(*devices.wire, 1));
    std::uint8_t host[kMaxMessage] = {};
    std::memcpy(host, wantReq.data(), wantReq.size());
    SwapReplyBody(host, kParamsType, SwapDir::kToHost);
    EXPECT_EQ(GetH16(host + 12), 8);
    EXPECT_EQ(GetH32(host + 14), v);
    ASSERT_EQ(answerer->AnswerParams(host, 3500), 0);
    for (int i = 0; i < 5; ++i) answerer->Idle();
    Bytes ans = Take(*devices.wire, 0);
    ASSERT_EQ(ans.size(), 8u + kParamsAnswerSize);
    EXPECT_EQ(ans[3], 0x33) << "no packed bit";
    seed = CDLSerial::kFixedSeed;
    ScrambleBytes(ans.data() + 8, kParamsAnswerSize, seed);
    std::uint32_t w = answerLink->LinkValue();
    Bytes wantAns = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0x02, 0x00, 0x00, 0x04, 0x0D, 0xAC,
                     std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w), 0x00, 0x80};
    EXPECT_EQ(Bytes(ans.begin() + 8, ans.end()), wantAns);
}

TEST(ProtocolObject, ConnectionKindsWithoutALink) {
    CommEnv env;
    for (int kind : {1, 2, 3, 5, 6, 7, 10, 11, 12, 16}) {
        std::unique_ptr<CTWP> t;
        EXPECT_EQ(CreateTWPConnection(t, kind, {}, {}, 0), kBadConnectionKind) << kind;
        EXPECT_FALSE(t);
    }
    // A kind whose device nobody supplies is refused the same way, and the
    // half-built object is gone.
    int live = CDRoot::LiveCount();
    std::unique_ptr<CTWP> t;
    EXPECT_EQ(CreateTWPConnection(t, 4, {}, {}, 0), kBadConnectionKind);
    EXPECT_FALSE(t);
    EXPECT_EQ(CDRoot::LiveCount(), live);
}

TEST(ProtocolObject, DisconnectHangsUpOnceTheQueueIsEmpty) {
    CommEnv env;
    auto a = Make(0, "");
    auto b = Make(0, "");
    ASSERT_EQ(JoinInProcess(*a, *b, 2500), 0);
    std::int32_t flags = 0;
    a->Poll(flags, nullptr);
    ASSERT_EQ(a->State(), kTWPConnected);
    // Nothing outstanding: the next Idle hangs up.
    ASSERT_EQ(a->Disconnect(), 0);
    EXPECT_EQ(a->Idle(), 0);
    EXPECT_EQ(a->State(), kTWPDisconnected);
    // With a packet the peer never takes, the end waits 180 ticks.
    b->Poll(flags, nullptr);
    std::uint8_t rec[kMaxMessage] = {};
    ASSERT_EQ(b->SendWithLength(39, rec, 10, true), 0);
    ASSERT_EQ(b->Disconnect(), 0);
    env.clock.AdvanceTicks(180);
    b->Idle();
    EXPECT_EQ(b->State(), kTWPDisconnecting);
    env.clock.AdvanceTicks(1);
    b->Idle();
    EXPECT_EQ(b->State(), kTWPDisconnected);
}

TEST(ProtocolObject, SentRecordIsLeftInWireOrder) {
    CommEnv env;
    auto a = Make(0, "");
    auto b = Make(0, "");
    ASSERT_EQ(JoinInProcess(*a, *b, 2500), 0);
    std::uint8_t rec[kMaxMessage] = {};
    PutH16(rec, 0x1234);
    ASSERT_EQ(a->Send(12, rec, false), 0);
    EXPECT_EQ(rec[0], 0x12);
    EXPECT_EQ(rec[1], 0x34);
}

}  // namespace
}  // namespace tw::comm

namespace tw::comm {
namespace {

// Two protocol objects on a serial-framed link: connected on a clean line,
// then a thousand messages each way while the line drops, duplicates,
// corrupts, reorders and splits bytes.
TEST(ProtocolObject, TrafficUnderLossAndCorruption) {
    for (int kind : {4, 9}) {
        SCOPED_TRACE(kind);
        CommEnv env;
        Devices devices;
        std::unique_ptr<CTWP> side[2];
        int received[2] = {0, 0};
        bool broken = false;
        auto drain = [&](int s) {
            std::uint8_t buf[kMaxMessage];
            for (;;) {
                int type = 0;
                bool packed = false;
                if (side[s]->Receive(type, buf, packed)) {
                    broken = true;
                    return;
                }
                if (type == 0) return;
                int i = received[s]++;
                int size = (i * 37) % 521;
                for (int k = 0; k < size; ++k)
                    if (buf[k] != std::uint8_t(i + k)) {
                        ADD_FAILURE() << "message " << i << " differs at " << k;
                        broken = true;
                        return;
                    }
            }
        };
        for (int s = 0; s < 2; ++s) {
            LinkSettings ls;
            ls.keys1 = s == 0 ? "TWPWINSZ 8 ORIG 1 MODEM 0" : "TWPWINSZ 8 ORIG 0 MODEM 0";
            ASSERT_EQ(CreateTWPConnection(side[s], kind, ls,
                                          [&, s] {
                                              drain(s);
                                              drain(1 - s);
                                              env.clock.AdvanceTicks(1);
                                              return 0;
                                          },
                                          0),
                      0);
            env.clock.AdvanceTicks(500);
        }
        Connect(env, *side[0], *side[1]);
        for (int s = 0; s < 2; ++s) side[s]->SetPackedFlag(true);
        devices.wire->faults.drop = devices.wire->faults.duplicate = 100;
        devices.wire->faults.corrupt = devices.wire->faults.reorder = 200;
        devices.wire->faults.maxChunk = 300;
        const int count = 1000;
        for (int i = 0; i < count && !broken; ++i) {
            for (int s = 0; s < 2; ++s) {
                std::uint8_t rec[kMaxMessage];
                for (int k = 0; k < kMaxMessage; ++k) rec[k] = std::uint8_t(i + k);
                ASSERT_EQ(side[s]->SendWithLength(39, rec, (i * 37) % 521, true), 0) << i;
            }
            drain(0);
            drain(1);
            env.clock.AdvanceTicks(1);
        }
        for (int round = 0; round < 100000 && !broken && (received[0] < count || received[1] < count); ++round) {
            side[0]->Idle();
            side[1]->Idle();
            drain(0);
            drain(1);
            env.clock.AdvanceTicks(1);
        }
        EXPECT_FALSE(broken);
        EXPECT_EQ(received[0], count);
        EXPECT_EQ(received[1], count);
        EXPECT_GT(side[0]->Link()->Stat(kStatRetries) + side[1]->Link()->Stat(kStatRetries), 0u);
    }
}

}  // namespace
}  // namespace tw::comm
