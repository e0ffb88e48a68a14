// The gateways' status notices: a watching session's client gets the progress display's
// record, a text given as "*" kept as it was shown.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/sessions/GatewayStatus.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions::test {
namespace {

class GatewayStatus : public SessionTest {
protected:
    struct Shown {
        std::int16_t value;
        std::string first, second;
        bool operator==(const Shown&) const = default;
    };
    // Runs the notice's data as the session's next control message: the records its client got.
    std::vector<Shown> Run(const std::vector<std::uint8_t>& data) {
        EXPECT_EQ(QueueControl(s, kNoticeGatewayStatus, data.data(), data.size()), 0);
        SessRunControlMessages();
        std::vector<Shown> shown;
        for (const Reply& r : Pump(1)) {
            if (r.code != kReplyData || r.Word(0) != kGatewayProgressObjID) continue;
            EXPECT_EQ(r.Word(2), kGatewayProgressData);
            std::uint16_t length = std::uint16_t(r.Word(8));
            EXPECT_TRUE(length & 0x8000) << "the record is one last block";
            const std::uint8_t* p = r.body + kDataHeadSize;
            Shown got{std::int16_t(p[0] << 8 | p[1]), {}, {}};
            std::size_t at = 2;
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + "/" + c.second);
        EXPECT_EQ(Run(GatewayStatusData(c.value, c.first, c.second)), std::vector<Shown>{c.shown});
    }
}

TEST_F(GatewayStatus, DataThatDoNotHoldTwoTextsAreDroppedAndLogged) {
    Login("anne", "secret");
    kernel::DropSessNotices(&s);
    std::vector<std::uint8_t> whole = GatewayStatusData(3, "Connected", "SiteB");
    std::vector<std::vector<std::uint8_t>> bad = {
        {},                                              // no value
        {3, 0},                                          // no texts
        std::vector<std::uint8_t>(whole.begin(), whole.end() - 1),  // the second text cut short
        {3, 0, 90},                                      // a text longer than a notice holds
    };
    for (const auto& data : bad) {
        console.clear();
        EXPECT_TRUE(Run(data).empty());
        EXPECT_TRUE(Logged("Gateway status notice")) << console;
    }
}

TEST_F(GatewayStatus, ASessionNotLoggedInShowsNothing) {
    kernel::DropSessNotices(&s);
    ASSERT_EQ(s.state, kernel::kSessConnected);
    EXPECT_TRUE(Run(GatewayStatusData(3, "Connected", "SiteB")).empty());
    EXPECT_EQ(kernel::SessNoticeCount(s), 0u);
}

}  // namespace
}  // namespace tw::sessions::test
