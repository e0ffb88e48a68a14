// The send queue and the background sender: one reply per poll, the object opened
// last sent first, raising and moving objects, data blocks and the end of data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "SessionFixture.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/SendQueue.h"
#include "tw/testsupport/BytesFile.h"

namespace tw::sessions::test {
namespace {

using MemFile = tw::testing::BytesFile<std::vector<std::uint8_t>>;

// An object open in the session: its file in memory, its OFR and its OCB.
struct Object {
    // The members point at each other: ocb.ofr at ofr, and ofr.file at file. An Object must
    // therefore stay at one address once it is wired up.
    MemFile file;
    kernel::OFR ofr;
    kernel::OCB ocb;
    // The body of a destructor runs before the members go, so the OCB leaves the session's lists
    // while its OFR and file still exist. Without this the session would keep a pointer to freed
    // memory.
    ~Object() { kernel::UnlinkSessionOCB(&ocb); }
};

// Fixture that queues hand-built objects on the session, then polls and checks the replies. It
// installs the session's own reply functions in the kernel, without which the objects' replies
// would not reach the link under test.
class SendQueue : public SessionTest {
protected:
    // Held by pointer because the vector may grow while the session lists hold addresses of the
    // OCBs inside; growth then moves the pointers, not the objects.
    std::vector<std::unique_ptr<Object>> objects;
    kernel::SessionReplies* savedReplies = nullptr;

    void SetUp() override {
        SessionTest::SetUp();
        savedReplies = kernel::SetSessionReplies(&SessionLinkReplies());
    }
    void TearDown() override {
        // Objects go first: their OCBs are linked to the session, which the base TearDown takes
        // down last.
        objects.clear();
        kernel::SetSessionReplies(savedReplies);
        SessionTest::TearDown();
    }
    // The client version matters to the tests, since it decides whether an end-of-data reply is
    // sent. The ASSERT leaves only this helper, so a failed login is reported but the calling test
    // runs on.
    void LoginAs(int version) {
        Login("anne", "secret", 13, version);
        ASSERT_EQ(s.state, kernel::kSessLoggedIn);
    }
    // Wires file, OFR and OCB together before queueing, and QueueNewOCB gives the ObjID. Nothing
    // is sent until the session is polled, so a caller may still fill in the content afterwards,
    // as OpenText does.
    Object& Open(std::int16_t type) {
        objects.push_back(std::make_unique<Object>());
        Object& o = *objects.back();
        o.ofr.objType = type;
        o.ofr.file = &o.file;
        o.ocb.session = &s;
        o.ocb.objType = type;
        o.ocb.ofr = &o.ofr;
        EXPECT_EQ(QueueNewOCB(o.ocb), 0);
        return o;
    }
    // A text object of n bytes 0, 1, 2, ...
    Object& OpenText(std::size_t n) {
        Object& o = Open(kernel::kObjText);
        // Byte i holds i * 7 modulo 256: 0, 7, 14 and so on, with byte 37 wrapping to 3 (259 -
        // 256). As 7 is odd, the pattern repeats only after 256 bytes.
        for (std::size_t i = 0; i < n; ++i) o.file.bytes.push_back(std::uint8_t(i * 7));
        o.ofr.dataLength = std::uint32_t(n);
        return o;
    }
    // A folder with the named items.
    Object& OpenFolder(const std::vector<std::string>& names) {
        objects.push_back(std::make_unique<Object>());
        Object& o = *objects.back();
        // Room for the directory header and then one fixed-size record per name, record i starting
        // at kDirHeaderSize + i * kItemRecSize.
        o.file.bytes.resize(kernel::kDirHeaderSize + names.size() * kernel::kItemRecSize);
        for (std::size_t i = 0; i < names.size(); ++i) {
            kernel::ItemRec rec{};
            rec.kind = kernel::kObjMessage;
            SetPString(rec.name, names[i]);
            std::memcpy(&o.file.bytes[kernel::kDirHeaderSize + i * kernel::kItemRecSize], &rec, sizeof rec);
        }
        o.ofr.objType = kernel::kObjFolder;
        o.ofr.file = &o.file;
        o.ofr.itemOffset = kernel::kDirHeaderSize;
        kernel::DirHeader& h = kernel::DirHeaderOf(&o.ofr);
        h.firstItem = kernel::kDirHeaderSize;
        h.count1 = std::uint16_t(names.size());
        o.ocb.session = &s;
        o.ocb.objType = kernel::kObjFolder;
        o.ocb.ofr = &o.ofr;
        EXPECT_EQ(QueueNewOCB(o.ocb), 0);
        return o;
    }
    // Polls until the send queue is empty (capped): every reply, one poll at a time; each
    // poll gives at most one reply.
    std::vector<Reply> Drain() {
        std::vector<Reply> all;
        // The i == 0 clause makes at least one poll even when the queue is already empty. The cap
        // of 1000 turns an object that never finishes into the failure below instead of an endless
        // loop.
        for (int i = 0; i < 1000 && (s.sendQueue || i == 0); ++i) {
            std::vector<Reply> one = Pump(1);
            EXPECT_LE(one.size(), 1u) << "poll " << i;
            all.insert(all.end(), one.begin(), one.end());
        }
        EXPECT_EQ(s.sendQueue, nullptr) << "the send queue never emptied";
        return all;
    }
    // Joins the data of one object in reply order. It takes every kind of data reply, envelope
    // included, so it equals the file only while the envelope is empty and the replies cover a
    // single sending.
    static std::vector<std::uint8_t> Payload(const std::vector<Reply>& replies, int objId) {
        std::vector<std::uint8_t> out;
        for (const Reply& r : replies)
            if (r.code == kReplyData && r.Word(0) == objId) {
                // The top bit of this word marks the last block and the low 15 bits count its
                // bytes: a final block of 40 bytes reads 0x8028, which masks to 40.
                int n = r.Word(8) & 0x7FFF;
                out.insert(out.end(), r.body + kDataHeadSize, r.body + kDataHeadSize + n);
            }
        return out;
    }
};

TEST_F(SendQueue, TheObjectOpenedLastIsSentFirstAndEndsWithCode24) {
    LoginAs(2200);
    Object& first = OpenText(100);
    Object& second = OpenText(40);
    EXPECT_EQ(first.ocb.objID, 10);
    EXPECT_EQ(second.ocb.objID, 11);
    std::vector<Reply> replies = Drain();
    // second: its (empty) envelope, data, end; first: the same.
    ASSERT_EQ(replies.size(), 6u);
    // Each row is the reply code, the ObjID at offset 0 and the word at offset 2. That word tells
    // envelope (3) from data (6), and in an end-of-data reply repeats the code.
    int order[][3] = {{kReplyData, 11, 3}, {kReplyData, 11, 6}, {kReplyEndOfData, 11, kReplyEndOfData},
                      {kReplyData, 10, 3}, {kReplyData, 10, 6}, {kReplyEndOfData, 10, kReplyEndOfData}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(replies[i].code, order[i][0]) << i;
        EXPECT_EQ(replies[i].Word(0), order[i][1]) << i;
        EXPECT_EQ(replies[i].Word(2), order[i][2]) << i;
    }
    EXPECT_EQ(Payload(replies, 10), first.file.bytes);
    EXPECT_EQ(Payload(replies, 11), second.file.bytes);
    // A sent object goes to the head of the open list, so the one that finished last, the first
    // opened, stands there.
    EXPECT_EQ(s.openList, &first.ocb);
}

TEST_F(SendQueue, DataBlocksFollowThePacketSizeAndMarkTheLast) {
    LoginAs(2200);
    int block = LinkOf(s)->GetPacketSize();
    ASSERT_GT(block, 0);
    ASSERT_LE(block + kDataHeadSize, kBodySize);
    struct Case {
        std::size_t length;
        std::size_t blocks;
    } cases[] = {{0, 1}, {1, 1}, {std::size_t(block) - 1, 1}, {std::size_t(block), 1},
                 {std::size_t(block) * 3, 3}, {std::size_t(block) * 3 + 1, 4}};
    // The block count is the length divided by the block size, rounded up, but at least one: an
    // empty object still sends one block, marked last. An exact multiple adds no empty block,
    // while 3 * block + 1 needs a fourth for its single byte.
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        Object& o = OpenText(c.length);
        std::vector<Reply> replies = Drain();
        std::vector<Reply> data;
        for (const Reply& r : replies)
            if (r.code == kReplyData && r.Word(2) == kSendData) data.push_back(r);
        ASSERT_EQ(data.size(), c.blocks);
        for (std::size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(data[i].Word(4), std::int16_t(i));
            // Exactly the final block may carry the mark, so a single-block object has it on block
            // 0.
            bool last = std::uint16_t(data[i].Word(8)) & 0x8000;
            EXPECT_EQ(last, i + 1 == data.size());
        }
        EXPECT_EQ(Payload(replies, o.ocb.objID), o.file.bytes);
    }
}

TEST_F(SendQueue, EndOfDataOnlyForClientsFrom1675) {
    for (int version : {1674, 1675}) {
        SCOPED_TRACE(version);
        Connect();
        LoginAs(version);
        OpenText(3);
        std::vector<Reply> replies = Drain();
        bool ended = !replies.empty() && replies.back().code == kReplyEndOfData;
        EXPECT_EQ(ended, version >= 1675);
        // The OCB must leave the session before the next round connects and logs in again.
        objects.clear();
    }
}

TEST_F(SendQueue, AFolderSendsItsItemRecords) {
    LoginAs(2200);
    Object& f = OpenFolder({"one", "two", "three"});
    std::vector<Reply> replies = Drain();
    // Three item records and the end of data; unlike a text object, a folder sends no envelope
    // reply.
    ASSERT_EQ(replies.size(), 4u);
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(replies[i].code, kernel::kReplyItemRec);
        auto* m = reinterpret_cast<const kernel::ItemRecMessage*>(replies[i].body);
        EXPECT_EQ(m->objNumber, f.ocb.objID);
        EXPECT_EQ(m->index, i);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->wire.name + 1), m->wire.name[0]), names[i]);
    }
    EXPECT_EQ(replies[3].code, kReplyEndOfData);
}

TEST_F(SendQueue, RaisingAndMovingObjects) {
    LoginAs(2200);
    // a is opened before b, so b would be sent first; only the raise can put a in front.
    Object& a = OpenText(3);
    Object& b = OpenText(3);
    std::uint8_t body[comm::kMaxMessage] = {};
    // Raise a: it goes first, with no reply to the raise itself.
    std::memcpy(body, &a.ocb.objID, 2);
    std::vector<Reply> replies = Request(18, body);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0].Word(0), a.ocb.objID);
    EXPECT_EQ(s.topObjId, a.ocb.objID);
    Drain();
    // Both sent: raising one in the open list sends nothing.
    ASSERT_EQ(s.openList, &b.ocb);
    // The body still holds a's ObjID. b was sent last and heads the open list, so the raise shows
    // purely as a change of order there.
    EXPECT_TRUE(Request(18, body).empty());
    EXPECT_EQ(s.openList, &a.ocb);
    // Moving a back to the send queue sends it again from the start.
    std::int16_t move[2] = {std::int16_t(a.ocb.objID), 1};
    // The first word is the ObjID and the second, 1, picks the send queue as the target.
    std::memcpy(body, move, sizeof move);
    replies = Request(66, body);
    ASSERT_GE(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 66);
    EXPECT_EQ(replies[0].Word(0), 0);
    std::vector<Reply> again = Drain();
    // Request may already have collected some of a's data along with the answer, so both batches
    // are joined before the payload is compared.
    replies.insert(replies.end(), again.begin(), again.end());
    EXPECT_EQ(Payload(replies, a.ocb.objID), a.file.bytes);
    // Unknown ObjIDs: 1005 from both.
    std::int16_t none[2] = {999, 0};
    std::memcpy(body, none, sizeof none);
    for (int code : {18, 66}) {
        replies = Request(code, body);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].code, code);
        EXPECT_EQ(replies[0].Word(0), 1005);
    }
}

TEST_F(SendQueue, ObjIDsWrapSkippingReservedAndInUse) {
    LoginAs(2200);
    EXPECT_TRUE(ReservedObjID(9));
    EXPECT_TRUE(ReservedObjID(-3));
    EXPECT_TRUE(ReservedObjID(32765));
    EXPECT_FALSE(ReservedObjID(32764));
    Object& kept = OpenText(1);  // 10 stays in use
    // Set just below the top to reach the wrap at once. 32764 is free, 32765 is reserved, 32766
    // and 32767 are free; after the wrap the numbers up to 9 are reserved and 10 is in use, which
    // leaves 11.
    s.nextObjId = 32764;
    std::vector<std::uint16_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(NextObjID(s));
    EXPECT_EQ(got, (std::vector<std::uint16_t>{32764, 32766, 32767, 11}));
    EXPECT_EQ(kept.ocb.objID, 10);
}

}  // namespace
}  // namespace tw::sessions::test

namespace tw::sessions::test {
namespace {

// Any open object with a refresh interval is sent anew when it is due, keeping its ObjID: a
// folder only when its items read differently from what it sent, other objects always.
TEST_F(SendQueue, TimedObjectsAreSentAgainWhenDue) {
    LoginAs(2200);
    Object& folder = OpenFolder({"one", "two"});
    Object& text = OpenText(40);
    Drain();
    const std::uint16_t folderId = folder.ocb.objID, textId = text.ocb.objID;
    SetOCBRefresh(folder.ocb, 10);
    SetOCBRefresh(text.ocb, 10);
    ASSERT_TRUE(s.refreshOCBs);
    // Moves the clock on, runs the refresh pass and returns the ObjIDs sent to their end. It
    // counts end-of-data replies, so it depends on the client version used at login.
    auto dueAfter = [&](int seconds) {
        clock.AdvanceMs(std::int64_t(seconds) * 1000);
        RefreshTimedOCBs(platform::NowServerTime());
        std::vector<int> again;
        for (const Reply& r : Drain())
            if (r.code == kReplyEndOfData) again.push_back(r.Word(0));
        return again;
    };
    EXPECT_EQ(dueAfter(9), std::vector<int>{}) << "not due yet";
    // 9 + 2 = 11 seconds have now passed, beyond the interval of 10, so both objects are due but
    // only the text goes out.
    EXPECT_EQ(dueAfter(2), std::vector<int>{textId}) << "the folder's items are as they were sent";
    // An item renamed behind the folder's back: it is sent anew at its next turn.
    kernel::ItemRec rec{};
    std::memcpy(&rec, &folder.file.bytes[kernel::kDirHeaderSize], sizeof rec);
    SetPString(rec.name, "uno");
    // Written straight into the file's bytes, so nothing tells the session; only comparing the
    // items with what was sent can reveal the change.
    std::memcpy(&folder.file.bytes[kernel::kDirHeaderSize], &rec, sizeof rec);
    std::vector<int> both = dueAfter(11);
    // The test fixes which objects are sent, not their order, so both sides are put in ascending
    // order.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<int>{std::min(folderId, textId), std::max(folderId, textId)}));
    EXPECT_EQ(folder.ocb.objID, folderId);
    // Without intervals the session stops looking.
    folder.ocb.refreshInterval = 0;
    text.ocb.refreshInterval = 0;
    // The intervals were zeroed directly in the OCBs, which leaves the session's flag as it was;
    // it takes this further pass to clear it.
    dueAfter(11);
    EXPECT_FALSE(s.refreshOCBs);
}

}  // namespace
}  // namespace tw::sessions::test
