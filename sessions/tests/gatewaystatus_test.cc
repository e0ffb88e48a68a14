// The gateways' status notices: a watching session's client gets the progress display's
// record, a text given as "*" kept as it was shown.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/sessions/GatewayStatus.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions::test {
namespace {

// Feeds gateway notices through a session's control queue and checks the replies its client
// receives. Both fixtures have a Run that queues the notice data, runs the control messages and
// pumps the replies; the status one also decodes each progress record into a Shown. Texts shown
// earlier are remembered, so the cases of the first test build on one another within one session.
// Tests that expect output log in first, then drop the session's notices, and then call Run.
// Refused data must give the client no reply and leave a line on the console.
class GatewayStatus : public SessionTest {
protected:
    struct Shown {
        std::int16_t value;
        std::string first, second;
        bool operator==(const Shown&) const = default;
    };
    // Runs the notice's data as the session's next control message: the records its client got.
    std::vector<Shown> Run(const std::vector<std::uint8_t>& data) {
        // EXPECT is used because Run returns a value: gtest's ASSERT macros compile only in
        // functions that return void.
        EXPECT_EQ(QueueControl(s, kNoticeGatewayStatus, data.data(), data.size()), 0);
        SessRunControlMessages();
        std::vector<Shown> shown;
        for (const Reply& r : Pump(1)) {
            // Other replies from the same pump are skipped, so an unrelated message does not
            // disturb the count of records.
            if (r.code != kReplyData || r.Word(0) != kGatewayProgressObjID) continue;
            EXPECT_EQ(r.Word(2), kGatewayProgressData);
            // The top bit marks the last block and the low 15 bits hold the byte count, so the
            // word is taken as unsigned before it is split.
            std::uint16_t length = std::uint16_t(r.Word(8));
            EXPECT_TRUE(length & 0x8000) << "the record is one last block";
            const std::uint8_t* p = r.body + kDataHeadSize;
            // Word reads the low byte first, but this value is stored the other way round: the
            // bytes 0x12, 0x34 give 0x1234. It is therefore put together by hand.
            Shown got{std::int16_t(p[0] << 8 | p[1]), {}, {}};
            std::size_t at = 2;
            // Each text is a length byte followed by its characters. With "Connecting" and
            // "SiteB", at goes from 2 to 13 and then to 19, which must be the block's stated
            // length.
            for (std::string* text : {&got.first, &got.second}) {
                text->assign(reinterpret_cast<const char*>(p + at + 1), p[at]);
                at += 1 + p[at];
            }
            EXPECT_EQ(length & 0x7FFF, at);
            shown.push_back(got);
        }
        return shown;
    }
};

TEST_F(GatewayStatus, EachNoticeShowsTheRecordWithStarTextsKept) {
    Login("anne", "secret");
    ASSERT_EQ(s.state, kernel::kSessLoggedIn);
    kernel::DropSessNotices(&s);
    const std::string longest(kGatewayStatusTextMax, 'x');
    struct Case {
        std::int16_t value;
        std::string first, second;
        Shown shown;
    } cases[] = {
        {1, "Connecting", "SiteB", {1, "Connecting", "SiteB"}},
        {3, "*", "", {3, "Connecting", ""}},                 // a good run's end
        {2, "*", "3002", {2, "Connecting", "3002"}},         // a failed run: its code
        {0, "Idle", "*", {0, "Idle", "3002"}},
        {-2, longest + "yz", "*", {-2, longest, "3002"}},    // cut at 81 characters
        {0x1234, "*", "*", {0x1234, longest, "3002"}},       // the value goes most significant byte first
    };
    // The order of the cases matters, as a "*" repeats what an earlier case left. The second shows
    // "Connecting" from the first, and the last shows the text already cut by the case before it,
    // not the 83 characters that were sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + "/" + c.second);
        // Comparing with a vector of one also proves that a notice gives exactly one record.
        EXPECT_EQ(Run(GatewayStatusData(c.value, c.first, c.second)), std::vector<Shown>{c.shown});
    }
}

TEST_F(GatewayStatus, DataThatDoNotHoldTwoTextsAreDroppedAndLogged) {
    Login("anne", "secret");
    kernel::DropSessNotices(&s);
    // Without its last byte this keeps a second length of 5 with just four characters behind it.
    std::vector<std::uint8_t> whole = GatewayStatusData(3, "Connected", "SiteB");
    std::vector<std::vector<std::uint8_t>> bad = {
        {},                                              // no value
        {3, 0},                                          // no texts
        std::vector<std::uint8_t>(whole.begin(), whole.end() - 1),  // the second text cut short
        {3, 0, 90},                                      // a text longer than a notice holds
    };
    for (const auto& data : bad) {
        // Cleared for each case, so a line logged for an earlier one cannot satisfy the check
        // below.
        console.clear();
        EXPECT_TRUE(Run(data).empty());
        EXPECT_TRUE(Logged("Gateway status notice")) << console;
    }
}

TEST_F(GatewayStatus, ASessionNotLoggedInShowsNothing) {
    kernel::DropSessNotices(&s);
    ASSERT_EQ(s.state, kernel::kSessConnected);
    // Run still expects the queue to accept the message. The notice is discarded when the control
    // messages run, and none is left waiting for a later login.
    EXPECT_TRUE(Run(GatewayStatusData(3, "Connected", "SiteB")).empty());
    EXPECT_EQ(kernel::SessNoticeCount(s), 0u);
}

// The displays' messages as the client gets them: the window requests, the status text parts
// and the closes.
class GatewayDisplay : public SessionTest {
protected:
    // Returns all the replies of one pump unfiltered, so the tests can also check that nothing
    // else was sent.
    std::vector<Reply> Run(const std::vector<std::uint8_t>& data) {
        EXPECT_EQ(QueueControl(s, kNoticeGatewayDisplay, data.data(), data.size()), 0);
        SessRunControlMessages();
        return Pump(1);
    }
};

TEST_F(GatewayDisplay, WindowRequestsNameTheDisplayTypeObjIDAndFlags) {
    struct Case {
        GatewayDisplayOp op;
        std::uint8_t type, mark;
        std::int16_t objId;
    } cases[] = {
        {kDisplayStatusOpen, 5, 0, -4},          // a text window: the bytes 252, 255
        {kDisplayProgressOpen, 17, 'W', 32765},  // a form window: the bytes 253, 127
    };
    Login("anne", "secret");
    kernel::DropSessNotices(&s);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.op));
        // The request is checked twice: as built here, and below as it reaches the client through
        // the session.
        const std::vector<std::uint8_t> request = GatewayWindowRequest(c.op == kDisplayProgressOpen);
        ASSERT_EQ(request.size(), std::size_t(kOpenReplySize));
        EXPECT_EQ(request[2], c.type);
        EXPECT_EQ(request[3], c.mark);
        // The ObjID goes low byte first, unlike the value in a progress record: -4 is 0xFFFC and
        // 32765 is 0x7FFD.
        EXPECT_EQ(request[4], std::uint8_t(c.objId & 0xFF));
        EXPECT_EQ(request[5], std::uint8_t(std::uint16_t(c.objId) >> 8));
        std::vector<Reply> got = Run(GatewayDisplayData(c.op));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, kReplyUnsolicitedOpen);
        EXPECT_EQ(got[0].length, kOpenReplySize);
        EXPECT_EQ(got[0].body[2], c.type);
        EXPECT_EQ(got[0].body[3], c.mark);
        EXPECT_EQ(got[0].Word(4), c.objId);
        EXPECT_EQ(got[0].Word(6), -1);
        EXPECT_EQ(got[0].Long(30), 0x15F00u);
    }
}

TEST_F(GatewayDisplay, ClosesNameTheDisplaysObjID) {
    Login("anne", "secret");
    kernel::DropSessNotices(&s);
    for (auto [op, objId] : {std::pair{kDisplayProgressClose, kGatewayProgressObjID},
                             std::pair{kDisplayStatusClose, kGatewayStatusObjID}}) {
        std::vector<Reply> got = Run(GatewayDisplayData(op));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, 12);
        EXPECT_EQ(got[0].Word(0), 0);
        // A close carries the ObjID in its second word, while the data replies carry it in their
        // first.
        EXPECT_EQ(got[0].Word(2), objId);
    }
}

TEST_F(GatewayDisplay, StatusLinesGoAsTextPartsWithCarriageReturnsAndTheLastBitOnTheFinalPiece) {
    const std::string long300 = std::string(300, 'a');
    struct Case {
        std::string line;
        std::vector<std::string> pieces;  // as the client gets them
    } cases[] = {
        {"Gateway M start\n", {"Gateway M start\r"}},
        {"two\nlines\n", {"two\rlines\r"}},
        {"", {""}},
        {"caf\xe9", {"caf\x8e"}},  // host text goes as wire text
        {long300, {std::string(232, 'a'), std::string(68, 'a')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        std::vector<std::vector<std::uint8_t>> parts = GatewayStatusParts(c.line);
        // A line gives at least one part: the empty line still sends an empty piece, and 300
        // characters split into 232 and 68.
        ASSERT_EQ(parts.size(), c.pieces.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::vector<std::uint8_t>& p = parts[i];
            std::int16_t w[5];
            // Copied out because the part is a plain byte vector, which should not be read through
            // a pointer to words.
            std::memcpy(w, p.data(), sizeof w);
            EXPECT_EQ(w[0], kGatewayStatusObjID);
            EXPECT_EQ(w[1], kGatewayStatusText);
            EXPECT_EQ(w[2], std::int16_t(i));
            const bool last = i + 1 == parts.size();
            // The first piece of the long line has 232 with the top bit clear; the second has 68
            // with it set, 0x8044.
            EXPECT_EQ(std::uint16_t(w[4]), std::uint16_t(c.pieces[i].size() | (last ? 0x8000 : 0)));
            EXPECT_EQ(std::string(p.begin() + kDataHeadSize, p.end()), c.pieces[i]);
        }
    }
    // Through a session: a line as one data reply of the status display.
    Login("anne", "secret");
    kernel::DropSessNotices(&s);
    std::vector<Reply> got = Run(GatewayDisplayData(kDisplayStatusLine, "Gateway M completed.\n"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kReplyData);
    EXPECT_EQ(got[0].Word(0), kGatewayStatusObjID);
    EXPECT_EQ(got[0].Word(2), kGatewayStatusText);
    // The 21 characters include the carriage return that replaced the newline, so the conversion
    // does not change the length.
    EXPECT_EQ(std::uint16_t(got[0].Word(8)), 0x8000 | 21);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].body + kDataHeadSize), 21), "Gateway M completed.\r");
}

TEST_F(GatewayDisplay, UnknownOperationsAreDroppedAndLogged) {
    Login("anne", "secret");
    kernel::DropSessNotices(&s);
    // The cases are no operation byte at all, the value 0, and an unknown value followed by text.
    for (const std::vector<std::uint8_t>& data : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0},
                                                   std::vector<std::uint8_t>{99, 'x'}}) {
        console.clear();
        EXPECT_TRUE(Run(data).empty());
        EXPECT_TRUE(Logged("Gateway display notice")) << console;
    }
}

}  // namespace
}  // namespace tw::sessions::test
