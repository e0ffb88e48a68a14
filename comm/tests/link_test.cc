/*
 * Checks the packet layer's negotiation, acknowledgements, retries, buffer limits and in-process
 * hand-over. For the serial link, frames are fed in ready-made or sent by one end, and what an end
 * writes is taken off an in-memory wire and compared. Wire direction 1 runs from end a to end b,
 * direction 0 back. The tests step Idle themselves and move the clock by hand where a time-out
 * matters. The in-process link is tested with two joined pipe ends instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bytes.h"
#include "CommTestSupport.h"
#include "tw/comm/CDLPipe.h"

namespace tw::comm {
namespace {

using namespace detail;
using test::CommEnv;
using test::Feed;
using test::FramedPair;
using test::MakeFrame;
using test::ReceiveOne;
using test::Take;
using Bytes = std::vector<std::uint8_t>;

TEST(PacketLink, NegotiateClampsWindowAndPacketSize) {
    struct Case {
        const char* keys;
        int window, packet;          // proposed by the peer
        int wantWindow, wantPacket;  // agreed
    };
    // A proposed window that is no window size falls back to 4, as 32 and 3 do, while a valid one
    // is limited by the configured window, so 16 against 8 gives 8. A packet size of 0 becomes
    // 232, 600 is cut to 520, and 100 is kept.
    const Case cases[] = {
        {"TWPWINSZ 8", 32, 0, 4, 232},
        {"TWPWINSZ 8", 16, 600, 8, 520},
        {"TWPWINSZ 16", 16, 100, 16, 100},
        {"TWPWINSZ 16", 3, 520, 4, 520},
        // A configured window that is no window size allocates 4 entries,
        // and no proposal can take the link past them.
        {"TWPWINSZ 32", 16, 232, 4, 232},
        {"TWPWINSZ 5", 8, 232, 4, 232},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " proposing " + std::to_string(c.window));
        CommEnv env;
        CDLSerial link;
        LinkSettings s;
        s.keys1 = c.keys;
        ASSERT_EQ(link.Open({}, s, 0), 0);
        std::uint8_t rec[kMaxMessage] = {};
        PutH16(rec + 12, std::int16_t(c.window));
        PutH16(rec + 10, std::int16_t(c.packet));
        rec[8] = 0xC0;
        PutH16(rec + 14, 3500);
        PutH32(rec + 16, 0xCAFEF00D);
        // Negotiate rewrites the record in place: the fields that held the peer's proposal hold
        // the agreed values afterwards, and the link's own state must match them.
        link.Negotiate(rec, true, false, false);
        EXPECT_EQ(GetH16(rec + 12), c.wantWindow);
        EXPECT_EQ(GetH16(rec + 10), c.wantPacket);
        EXPECT_EQ(link.WindowSize(), c.wantWindow);
        EXPECT_EQ(link.PacketSize(), c.wantPacket);
        // The modulus is the largest multiple of the window not above 254: 252 for 4, 248 for 8,
        // 240 for 16. Being a multiple, it keeps a sequence number's remainder by the window in
        // step when the numbers wrap.
        EXPECT_EQ(link.Modulus(), (254 / c.wantWindow) * c.wantWindow);
        // The seeds are crosswise: the peer's value seeds receiving, and the link's own value
        // seeds sending.
        EXPECT_EQ(link.RxSeed(), 0xCAFEF00Du);
        EXPECT_EQ(link.TxSeed(), link.LinkValue());
        EXPECT_EQ(link.RxMode(), 3500);
        EXPECT_TRUE(link.Scrambling());
        EXPECT_EQ(link.HeaderSize(), 8);
    }
}

TEST(PacketLink, DefaultsWhenTheAnswerIsAllZero) {
    CommEnv env;
    CDLSerial link;
    ASSERT_EQ(link.Open({}, {}, 0), 0);
    std::uint8_t rec[kMaxMessage] = {};
    link.Negotiate(rec, true, true, false);
    EXPECT_EQ(link.WindowSize(), 4);
    EXPECT_EQ(link.PacketSize(), 232);
    EXPECT_EQ(link.HeaderSize(), 7);
    EXPECT_FALSE(link.Scrambling());
}

// Duplicates and late copies: a copy that arrives while its packet is still
// held is dropped without a new ACK; one that arrives after delivery is
// acknowledged again. A NACK for a packet not waiting for its ACK changes nothing.
TEST(PacketLink, DuplicatesLateCopiesAndStrayNacks) {
    CommEnv env;
    FramedPair<CDLSerial> pair("TWPENCRYPT 0");
    Bytes f = MakeFrame(2, 0, 39, {1, 2, 3}, CheckKind::kCRC);
    Bytes ack = MakeFrame(2, 0, kCmAck, {}, CheckKind::kCRC);
    Feed(*pair.mem.wire, 1, f);
    Feed(*pair.mem.wire, 1, f);
    // Many Idle calls are needed because a frame is taken in over several steps.
    for (int i = 0; i < 50; ++i) pair.b.Idle();
    EXPECT_EQ(pair.b.Stat(kStatDuplicates), 1u);
    EXPECT_TRUE(Take(*pair.mem.wire, 0).empty()) << "nothing is acknowledged before delivery";
    std::uint8_t buf[kMaxMessage];
    ASSERT_EQ(ReceiveOne(pair.b, buf), 39);
    for (int i = 0; i < 10; ++i) pair.b.Idle();
    EXPECT_EQ(Take(*pair.mem.wire, 0), ack);
    Feed(*pair.mem.wire, 1, f);
    for (int i = 0; i < 50; ++i) pair.b.Idle();
    // After delivery the same frame counts as out of sequence, not as a duplicate, and it is
    // acknowledged again in case the first ACK was lost.
    EXPECT_EQ(pair.b.Stat(kStatOutOfSeq), 1u);
    EXPECT_EQ(Take(*pair.mem.wire, 0), ack) << "a late copy is acknowledged again";
    EXPECT_EQ(ReceiveOne(pair.b, buf, 20), 0) << "and not delivered twice";

    // End a has sent nothing, so no packet 5 is waiting. The NACK must be neither counted nor
    // answered with a retransmission.
    Feed(*pair.mem.wire, 0, MakeFrame(2, 5, kCmNack, {}, CheckKind::kCRC));
    for (int i = 0; i < 50; ++i) pair.a.Idle();
    EXPECT_EQ(pair.a.Stat(kStatNacks), 0u);
    EXPECT_TRUE(Take(*pair.mem.wire, 1).empty());
}

TEST(PacketLink, BadCheckInSequenceIsNacked) {
    CommEnv env;
    FramedPair<CDLSerial> pair("TWPENCRYPT 0");
    Bytes f = MakeFrame(2, 0, 39, {1, 2, 3}, CheckKind::kCRC);
    // The flipped bit lies in the last data byte, behind the 8-byte header. Sequence number and
    // length still read correctly, so the receiver knows which packet to ask for again.
    f.back() ^= 0x40;
    Feed(*pair.mem.wire, 1, f);
    for (int i = 0; i < 50; ++i) pair.b.Idle();
    EXPECT_EQ(pair.b.Stat(kStatBadCheck), 1u);
    EXPECT_EQ(Take(*pair.mem.wire, 0), MakeFrame(2, 0, kCmNack, {}, CheckKind::kCRC));
}

TEST(PacketLink, RetriesRunOutAndTheLinkStaysFailed) {
    CommEnv env;
    FramedPair<CDLSerial> pair("TWPENCRYPT 0");
    std::uint8_t rec[kMaxMessage] = {};
    ASSERT_EQ(pair.a.Send(39, 4, rec, {}, true), 0);
    Result r = 0;
    // The bound ends the loop after 200000 ticks at the latest, should the link never give up.
    for (int i = 0; i < 20000 && r == 0; ++i) {
        env.clock.AdvanceTicks(10);
        r = pair.a.Idle();
        Take(*pair.mem.wire, 1);  // the peer never answers
    }
    EXPECT_EQ(r, kLinkFailed);
    EXPECT_TRUE(env.Logged("Tx: Max retries exceeded"));
    EXPECT_EQ(pair.a.Stat(kStatRetries), 15u);
    // The failure is kept: a later Send returns it at once instead of queueing a new packet.
    EXPECT_EQ(pair.a.Send(39, 4, rec, {}, true), kLinkFailed);
}

TEST(PacketLink, NoFreeBufferWithinTheWaitFails) {
    CommEnv env;
    FramedPair<CDLSerial> pair("TWPWINSZ 2 TWPENCRYPT 0");
    std::uint8_t rec[kMaxMessage] = {};
    int hookCalls = 0;
    LinkSettings s;
    std::string keys = "TWPWINSZ 2 TWPENCRYPT 0 DLERRS 1";
    s.keys1 = keys.c_str();
    CDLSerial link;
    // The hook runs while Send waits for a free entry. It is the one thing that moves the clock
    // here, so its call count measures the length of the wait.
    ASSERT_EQ(link.Open([&] {
        ++hookCalls;
        env.clock.AdvanceTicks(1000);  // far slower than the retries could run out
        return 0;
    }, s, 0), 0);
    link.ReadTraceKeys("DLERRS 1");
    link.SetDevice(pair.mem.a.get());
    // A window of 2 gives two entries, and these two sends fill them.
    ASSERT_EQ(link.Send(39, 4, rec, {}, true), 0);
    ASSERT_EQ(link.Send(39, 4, rec, {}, true), 0);
    // The third waits for an entry; the peer is silent.
    EXPECT_EQ(link.Send(39, 4, rec, {}, true), kLinkFailed);
    EXPECT_TRUE(env.Logged("TX: No buffers"));
    // At 1000 ticks a call, seven calls reach 7000, still inside the limit, and the eighth reaches
    // 8000 and ends the wait.
    EXPECT_EQ(hookCalls, 8);  // 7200 ticks
    EXPECT_TRUE(link.Failed());
}

TEST(PacketLink, OverLongMessagesAreRefusedWhole) {
    struct Case {
        const char* keys;
        int type, length;
        bool pack;
    };
    // 533 is one more than the longest message protocol 2 accepts, and 256 is one more than a
    // single length byte can express. A length of -1 leaves the link to work out the size from the
    // record's own fields.
    const Case cases[] = {
        {"TWP2 1", 39, 533, true},
        {"TWP2 0", 39, 256, true},  // one length byte
        {"TWP2 1", 9, -1, false},   // laid-out type 9, kind 1000, count 600
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CommEnv env;
        FramedPair<CDLSerial> pair(c.keys);
        std::uint8_t rec[kMaxMessage] = {};
        PutH16(rec + 2, 1000);
        PutH16(rec + 8, 600);
        // The refusal comes before anything is queued, so no entry is used up and no part of the
        // message reaches the wire.
        EXPECT_EQ(pair.a.Send(c.type, c.length, rec, {}, c.pack), kMessageTooLarge);
        EXPECT_TRUE(env.Logged("TWP: PACKET TOO LARGE"));
        EXPECT_TRUE(pair.a.TxQueueEmpty());
        EXPECT_TRUE(Take(*pair.mem.wire, 1).empty());
    }
}

TEST(InProcessLink, HandOverAndRelease) {
    for (int twp2 : {0, 1}) {
        CommEnv env;
        std::string keys = "TWPWINSZ 4 TWP2 " + std::to_string(twp2);
        LinkSettings s;
        s.keys1 = keys.c_str();
        CDLPipe a, b;
        ASSERT_EQ(a.Open({}, s, 0), 0);
        ASSERT_EQ(b.Open({}, s, 0), 0);
        ASSERT_EQ(a.AttachPeer(&b, 2500), 0);
        ASSERT_EQ(b.AttachPeer(&a, 2500), 0);
        int size = twp2 ? 520 : 200;
        std::uint8_t rec[kMaxMessage];
        // The whole record is filled, not just the part sent. If more than size bytes were copied,
        // buf[size] would read 0x5A instead of the 0 it was cleared to.
        std::memset(rec, 0x5A, sizeof rec);
        ASSERT_EQ(a.Send(39, size, rec, {}, true), 0);
        EXPECT_EQ(a.TxFree(), 3);
        b.Idle();  // takes the packet over
        std::uint8_t buf[kMaxMessage] = {};
        int type = 0;
        bool packed = false;
        ASSERT_EQ(b.Receive(type, buf, packed), 0);
        EXPECT_EQ(type, 39);
        EXPECT_EQ(buf[size - 1], 0x5A);
        EXPECT_EQ(buf[size], 0) << "delivered with length " << size;
        EXPECT_EQ(a.TxFree(), 3) << "freed only by the receiver's next Idle";
        // The receiver holds the sender's entry past delivery, and this Idle gives it back.
        // Without it the sender's count would stay at 3 of 4.
        b.Idle();
        EXPECT_EQ(a.TxFree(), 4);
    }
    // Links of different windows cannot be joined.
    CommEnv env;
    LinkSettings s4, s8;
    s4.keys1 = "TWPWINSZ 4";
    s8.keys1 = "TWPWINSZ 8";
    CDLPipe a, b;
    ASSERT_EQ(a.Open({}, s4, 0), 0);
    ASSERT_EQ(b.Open({}, s8, 0), 0);
    EXPECT_EQ(a.AttachPeer(&b, 2500), kNotSupported);
}

}  // namespace
}  // namespace tw::comm
