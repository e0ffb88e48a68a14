#include <cstring>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommTestSupport.h"

namespace tw::comm {
namespace {

using test::CommEnv;
using test::Feed;
using test::FramedPair;
using test::MakeFrame;
using test::ReceiveOne;
using test::Take;
using Bytes = std::vector<std::uint8_t>;

// A laid-out type-12 message: its word at 0 travels big-endian.
std::uint8_t* Type12(std::uint8_t* rec) {
    rec[0] = 0x34;
    rec[1] = 0x12;
    rec[2] = 0x78;
    rec[3] = 0x56;
    return rec;
}

struct GoldenCase {
    const char* keys;
    bool stream;
    Bytes frame;
    Bytes ack;  // the receiver's acknowledgement (none on a stream)
};

TEST(Framing, GoldenFramesOnTheWire) {
    const GoldenCase cases[] = {
        {"TWP2 1 TWPENCRYPT 0", false,
         {0xEA, 0xEA, 0x00, 0x0C, 0x09, 0x44, 0x00, 0x04, 0x12, 0x34, 0x78, 0x56},
         {0xEA, 0xEA, 0x00, 0x01, 0xA0, 0xB9, 0x00, 0x00}},
        {"TWP2 0 TWPENCRYPT 0", false,
         {0xED, 0xED, 0x00, 0x0C, 0x02, 0xFE, 0x04, 0x12, 0x34, 0x78, 0x56},
         {0xED, 0xED, 0x00, 0x01, 0x01, 0xDB, 0x00}},
        {"TWP2 1 TWPENCRYPT 0", true,
         {0xEA, 0xEA, 0x00, 0x0C, 0x75, 0x84, 0x00, 0x04, 0x12, 0x34, 0x78, 0x56},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        CommEnv env;
        std::uint8_t rec[kMaxMessage] = {};
        std::uint8_t buf[kMaxMessage];
        Bytes sent, ack;
        auto run = [&](auto& pair) {
            ASSERT_EQ(pair.a.Send(12, -1, Type12(rec), {}, false), 0);
            sent = Take(*pair.mem.wire, 1);
            Feed(*pair.mem.wire, 1, sent);
            ASSERT_EQ(ReceiveOne(pair.b, buf), 12);
            EXPECT_EQ(buf[0], 0x34);
            EXPECT_EQ(buf[1], 0x12);
            for (int i = 0; i < 10; ++i) pair.b.Idle();
            ack = Take(*pair.mem.wire, 0);
        };
        if (c.stream) {
            FramedPair<CDLStrm> pair(c.keys);
            run(pair);
        } else {
            FramedPair<CDLSerial> pair(c.keys);
            run(pair);
        }
        EXPECT_EQ(sent, c.frame);
        EXPECT_EQ(ack, c.ack);
    }
}

// A frame already taken in is work until it is delivered: the steps that read its header and
// its body leave the line quiet, and a server that waited for the line would stall on it.
TEST(Framing, AFrameHalfTakenInStillCountsAsInputWaiting) {
    CommEnv env;
    for (const char* keys : {"TWP2 1 TWPENCRYPT 0", "TWP2 0 TWPENCRYPT 0"}) {
        SCOPED_TRACE(keys);
        FramedPair<CDLStrm> pair(keys);
        std::uint8_t rec[kMaxMessage] = {};
        std::uint8_t buf[kMaxMessage];
        ASSERT_EQ(pair.a.Send(12, -1, Type12(rec), {}, false), 0);
        Feed(*pair.mem.wire, 1, Take(*pair.mem.wire, 1));
        EXPECT_TRUE(pair.b.InputWaiting());
        int type = 0, steps = 0;
        for (; steps < 10 && type == 0; ++steps) {
            bool packed = false;
            ASSERT_EQ(pair.b.Receive(type, buf, packed), 0);
            if (type == 0) { EXPECT_TRUE(pair.b.InputWaiting()) << "after step " << steps + 1; }
        }
        EXPECT_EQ(type, 12);
        EXPECT_GT(steps, 1) << "the frame took several steps";
        EXPECT_FALSE(pair.b.InputWaiting()) << "nothing is left once it is delivered";
    }
}

TEST(Framing, HuntSkipsGarbageAndFollowsTheProtocolFound) {
    CommEnv env;
    FramedPair<CDLSerial> pair("TWP2 1 TWPENCRYPT 0 DLRCV 1");
    pair.b.ReadTraceKeys("DLRCV 1");
    // 00 ED 41 ED ED: the hunt skips to the pair ED ED and syncs to protocol 1.
    Bytes bytes = {0x00, 0xED, 0x41};
    Bytes f1 = MakeFrame(1, 0, 12, {0xAA, 0xBB}, CheckKind::kByteSum);
    bytes.insert(bytes.end(), f1.begin(), f1.end());
    Feed(*pair.mem.wire, 1, bytes);
    std::uint8_t buf[kMaxMessage];
    ASSERT_EQ(ReceiveOne(pair.b, buf), 12);
    EXPECT_EQ(pair.b.HeaderSize(), 7);
    EXPECT_TRUE(env.Logged("TWP: Sync to TWP1"));
    // The peer switches to protocol 2: its first frame is lost to the resync
    // (its header read as a protocol-1 one), its retransmission is followed.
    Bytes f2 = MakeFrame(2, 1, 12, {0xCC, 0xDD}, CheckKind::kCRC);
    Feed(*pair.mem.wire, 1, f2);
    Feed(*pair.mem.wire, 1, f2);
    ASSERT_EQ(ReceiveOne(pair.b, buf), 12);
    EXPECT_EQ(buf[0], 0xDD);  // the laid-out word at 0 came big-endian
    EXPECT_EQ(pair.b.HeaderSize(), 8);
    EXPECT_TRUE(env.Logged("TWP: Sync to TWP2"));
}

TEST(Framing, LengthLimitOfAHeader) {
    CommEnv env;
    FramedPair<CDLSerial> pair("TWP2 1 TWPENCRYPT 0");
    Bytes fill(533, 0x11);
    // L = 533 is dropped and hunting starts; the frame after it is found.
    Feed(*pair.mem.wire, 1, MakeFrame(2, 0, 39, fill, CheckKind::kCRC));
    Bytes ok(532, 0x22);
    Feed(*pair.mem.wire, 1, MakeFrame(2, 0, 39, ok, CheckKind::kCRC));
    std::uint8_t buf[kMaxMessage];
    ASSERT_EQ(ReceiveOne(pair.b, buf, 2000), 39);
    EXPECT_EQ(buf[0], 0x22);
    EXPECT_EQ(buf[531], 0x22);
    EXPECT_EQ(pair.b.Stat(kStatGood), 1u);
}

TEST(Framing, WatchStrings) {
    struct Case {
        const char* keys;
        const char* input;
        int result;  // the first full match, 0 for none
    };
    const Case cases[] = {
        {"L1 CONNECT", "CCONNECT", 1500},
        {"L1 CONNECT", "CONCONNEC", 0},
        {"L1 CONNECT L2 RING", "xxRING", 1501},
        {"L1 CONNECT L3 BUSY L5 'NO CARRIER'", "ATD NO CARRIER", 1504},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        CommEnv env;
        FramedPair<CDLSerial> pair(c.keys);
        int got = 0;
        for (const char* p = c.input; *p && !got; ++p) got = pair.b.MatchWatch(std::uint8_t(*p));
        EXPECT_EQ(got, c.result);
    }
    // Through the receive states: L3 arriving before any frame ends the read with 1502.
    CommEnv env;
    FramedPair<CDLSerial> pair("L1 CONNECT L3 BUSY");
    EXPECT_EQ(pair.b.RxState(), 8);
    Feed(*pair.mem.wire, 1, {'x', 'B', 'U', 'S', 'Y'});
    std::uint8_t buf[kMaxMessage];
    Result error = 0;
    ReceiveOne(pair.b, buf, 100, &error);
    EXPECT_EQ(error, kWatchNotice);
}

TEST(Framing, PacketSizeAdaptsToRetriesAndAcks) {
    CommEnv env;
    FramedPair<CDLSerial> pair("TWPLKPSZ 512 TWPENCRYPT 0");
    pair.a.SetStartSize();
    ASSERT_EQ(pair.a.CurPacketSize(), 512);
    pair.a.AdaptPacketSize(1);
    EXPECT_EQ(pair.a.CurPacketSize(), 512);  // one retransmission changes nothing
    pair.a.AdaptPacketSize(1);
    EXPECT_EQ(pair.a.CurPacketSize(), 232);  // the second steps down
    // 39 acknowledged messages leave the size; the 40th ACK in a row steps up.
    std::uint8_t buf[kMaxMessage];
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(pair.a.CurPacketSize(), 232) << i;
        std::uint8_t rec[kMaxMessage] = {};
        ASSERT_EQ(pair.a.Send(12, -1, rec, {}, false), 0);
        ASSERT_EQ(ReceiveOne(pair.b, buf), 12);
        for (int k = 0; k < 20; ++k) {
            pair.b.Idle();
            pair.a.Idle();
        }
    }
    EXPECT_EQ(pair.a.Stat(kStatAcks), 40u);
    EXPECT_EQ(pair.a.CurPacketSize(), 512);
    pair.a.AdaptPacketSize(0);
    EXPECT_EQ(pair.a.CurPacketSize(), 512);  // never past the maximum
}

TEST(Framing, CarrierWatch) {
    for (int cd : {0, 1}) {
        CommEnv env;
        std::string keys = "CD " + std::to_string(cd);
        FramedPair<CDLSerial> pair(keys);
        pair.mem.wire->lineUp = false;
        std::int32_t flags = 0;
        EXPECT_EQ(pair.a.GetLineStatus(flags, nullptr), 0);
        env.clock.AdvanceTicks(120);
        EXPECT_EQ(pair.a.GetLineStatus(flags, nullptr), 0);
        env.clock.AdvanceTicks(1);
        EXPECT_EQ(pair.a.GetLineStatus(flags, nullptr), cd ? kCarrierLost : 0);
        // The carrier back clears the watch.
        pair.mem.wire->lineUp = true;
        EXPECT_EQ(pair.a.GetLineStatus(flags, nullptr), 0);
    }
}

TEST(Framing, ModemTextOfLostCarrierDuringACall) {
    struct Case {
        const char* keys;
        const char* text;  // arrives between two frames of a call
        bool lost;
    };
    const Case cases[] = {
        {"TWP2 1 TWPENCRYPT 0 L6 'NO CARRIER'", "\r\nNO CARRIER\r\n", true},
        {"TWP2 1 TWPENCRYPT 0 L6 'NO CARRIER'", "NO CARRIER", true},      // cut across the header
        {"TWP2 1 TWPENCRYPT 0 L6 'NO CARRIER'", "\r\nNO CARRIE\r\n", false},
        {"TWP2 1 TWPENCRYPT 0 L6 '3\r'", "\r\n3\r\n\r\n3\r\n", false},  // too short to trust
        {"TWP2 1 TWPENCRYPT 0", "\r\nNO CARRIER\r\n", false},          // a line without a modem
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        SCOPED_TRACE(c.text);
        CommEnv env;
        FramedPair<CDLSerial> pair(c.keys);
        std::uint8_t buf[kMaxMessage];
        Feed(*pair.mem.wire, 1, MakeFrame(2, 0, 39, Bytes(16, 0x22), CheckKind::kCRC));
        ASSERT_EQ(ReceiveOne(pair.b, buf, 2000), 39);
        Feed(*pair.mem.wire, 1, Bytes(c.text, c.text + std::strlen(c.text)));
        Feed(*pair.mem.wire, 1, MakeFrame(2, 1, 40, Bytes(16, 0x33), CheckKind::kCRC));
        Result error = 0;
        int got = ReceiveOne(pair.b, buf, 2000, &error);
        if (c.lost) {
            EXPECT_EQ(error, kCarrierLost);
        } else {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(got, 40);
        }
    }
}

TEST(Framing, StreamTreatsEveryErrorAsFatal) {
    struct Case {
        const char* what;
        Bytes frame;
    };
    const Case cases[] = {
        {"control packet", MakeFrame(2, 0, 1, {}, CheckKind::kWordSum)},
        {"sequence gap", MakeFrame(2, 1, 12, {1, 2, 3, 4}, CheckKind::kWordSum)},
        {"bad check", MakeFrame(2, 0, 12, {1, 2, 3, 4}, CheckKind::kCRC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommEnv env;
        FramedPair<CDLStrm> pair("TWPENCRYPT 0");
        Feed(*pair.mem.wire, 1, c.frame);
        std::uint8_t buf[kMaxMessage];
        Result error = 0;
        EXPECT_EQ(ReceiveOne(pair.b, buf, 100, &error), 0);
        EXPECT_EQ(error, kIllegalPacket);
    }
}

TEST(Framing, StatusRecord) {
    CommEnv env;
    FramedPair<CDLSerial> pair("");
    pair.a.SetSpeedClass(4, 0, false, false);
    std::int32_t state = 0;
    LinkStatusRecord rec;
    ASSERT_EQ(pair.a.GetStatus(state, &rec), 0);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(int(rec.txFree), 8);
    EXPECT_EQ(int(rec.speedClass), 4);
    EXPECT_EQ(int(rec.rawCps), 960);
    EXPECT_EQ(int(rec.netCps), 960 * 94 / 100);  // size index 2 at speed class 4
    EXPECT_EQ(int(rec.lineFlag), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.deviceText + 1), rec.deviceText[0]), "memory:0");
}

}  // namespace
}  // namespace tw::comm
