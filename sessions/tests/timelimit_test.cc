// Time limits on the injected clock: the hold of a refused TCP peer, the idle
// warning and time-out, the time-limit warning and end, and the keep-alive.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/sessions/SessionEnd.h"

namespace tw::sessions::test {
namespace {

using kernel::SessionState;

// Tests on these helpers move the injected clock and then poll, because a limit takes effect in a
// poll and not when the time passes.
class TimeLimits : public SessionTest {
protected:
    // Runs n background polls of the logged-in session; the replies they sent.
    std::vector<Reply> Polls(int n) {
        std::vector<Reply> out;
        // The link goes away when a time-out ends the session, so it is tested before each round.
        for (int i = 0; i < n && s.link; ++i) {
            SessCheckTimeLimit();
            client->Idle();
            Collect(out);
        }
        // A few more rounds on both ends bring in replies still under way after the last check.
        for (int i = 0; i < 3 && s.link; ++i) {
            LinkOf(s)->Idle();
            client->Idle();
            Collect(out);
        }
        return out;
    }
    static int Count(const std::vector<Reply>& replies, int code) {
        int n = 0;
        for (const Reply& r : replies) n += r.code == code;
        return n;
    }
    // The factor is widened before the multiplication, so a large n cannot overflow an int.
    void Seconds(int n) { clock.AdvanceMs(std::int64_t(n) * 1000); }
};

TEST_F(TimeLimits, RefusedTcpPeerIsHeldTwentySeconds) {
    Connect(kernel::kLineNetwork);
    s.state = kernel::kSessConnHold;
    struct Case {
        // The seconds add up over the cases: 19 is still inside the hold, and 2 more make 21.
        int seconds;
        SessionState after;
    } cases[] = {{19, kernel::kSessConnHold}, {2, kernel::kSessIdle}};
    for (const Case& c : cases) {
        Seconds(c.seconds);
        // Only one call in a hundred looks at the clock, so a hundred in a row are sure to include
        // one that does.
        for (int i = 0; i < 100; ++i) SessLoginTimeout();
        EXPECT_EQ(s.state, c.after) << c.seconds;
    }
}

TEST_F(TimeLimits, LoginTimeoutIsLoggedUnderTheSerialLinkTrace) {
    // The categories are a bit mask. 0x1F sets the five bits below 0x20 and must leave the log
    // silent; 0x20 alone must produce the line. The session ends either way.
    for (std::uint8_t categories : {std::uint8_t(0x1F), std::uint8_t(0x20)}) {
        kernel::Switches().categories = categories;
        Connect(kernel::kLineNetwork);
        s.state = kernel::kSessConnHold;
        Seconds(21);
        for (int i = 0; i < 100; ++i) SessLoginTimeout();
        EXPECT_EQ(s.state, kernel::kSessIdle);
        EXPECT_EQ(Logged("Login timeout"), categories == 0x20) << int(categories);
    }
    // The switches are shared by the whole process and would otherwise carry over into later
    // tests.
    kernel::Switches().categories = 0;
}

// Either of the bits 0x80 and 0x40 in profile byte 1099 lengthens the hold from 60 to 240 seconds.
TEST_F(TimeLimits, HoldOnOtherLinesByAutoRegistration) {
    struct Case {
        std::uint8_t options;
        int limit;
    } cases[] = {{0x00, 60}, {0x80, 240}, {0x40, 240}};
    for (const Case& c : cases) {
        Connect(kernel::kLineSerial);
        Profile()[1099] = c.options;
        s.state = kernel::kSessConnHold;
        // The limit itself still belongs to the hold: at 60 seconds the state stays, at 61 it
        // ends.
        Seconds(c.limit);
        for (int i = 0; i < 100; ++i) SessLoginTimeout();
        EXPECT_EQ(s.state, kernel::kSessConnHold) << c.limit;
        Seconds(1);
        for (int i = 0; i < 100; ++i) SessLoginTimeout();
        EXPECT_EQ(s.state, kernel::kSessIdle) << c.limit;
    }
}

TEST_F(TimeLimits, PeerThatNeverLogsInIsDisconnected) {
    Connect(kernel::kLineSerial);
    Seconds(46);
    for (int i = 0; i < 99; ++i) SessLoginTimeout();
    EXPECT_EQ(s.state, kernel::kSessConnected);  // only every 100th poll looks
    SessLoginTimeout();
    EXPECT_EQ(s.state, kernel::kSessIdle);
    EXPECT_TRUE(Logged("No response. Disconnecting..."));
}

TEST_F(TimeLimits, NetworkAndDirectLinesWaitConnectedWithoutLimit) {
    struct Case {
        std::int32_t lineKind;
        std::int16_t protocol;
        std::int32_t directLine;
    } cases[] = {{kernel::kLineNetwork, 15, 0}, {kernel::kLineNetwork, 8, 0}, {kernel::kLineSerial, 0, 1}};
    for (const Case& c : cases) {
        Connect(c.lineKind);
        s.protocol = c.protocol;
        s.directLine = c.directLine;
        // Idle far past the response time-out, then the peer logs in.
        for (int round = 0; round < 3; ++round) {
            // Three rounds make 180 seconds, while 46 are enough to drop the serial peer in the
            // test before.
            Seconds(60);
            for (int i = 0; i < 100; ++i) SessLoginTimeout();
        }
        EXPECT_EQ(s.state, kernel::kSessConnected) << c.lineKind << " " << c.protocol;
        ASSERT_TRUE(s.link);
        // A state that still reads connected is not enough: the login must also work after the
        // wait.
        std::vector<Reply> replies = Login("anne", "secret");
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies[0].Word(0), 0);
        EXPECT_EQ(s.state, kernel::kSessLoggedIn);
        EXPECT_FALSE(Logged("No response. Disconnecting..."));
        SessEnd(true, false);
    }
}

TEST_F(TimeLimits, IdleWarningThenBackToLoggedIn) {
    dir.users["anne"].idleTimeout = 120;
    Login("anne", "secret");
    Seconds(91);  // past the idle time-out minus the 30-second lead
    // The limits are not looked at on every poll; 200 polls are enough to reach a check, and the
    // warning must still come just once.
    std::vector<Reply> replies = Polls(200);
    ASSERT_EQ(Count(replies, kReplyLogoffWarning), 1);
    for (const Reply& r : replies)
        if (r.code == kReplyLogoffWarning) {
            EXPECT_EQ(r.Word(2), 0);   // idle
            EXPECT_EQ(r.Word(4), 30);  // the lead
        }
    EXPECT_EQ(s.state, kernel::kSessLogoutWarn);
    // A request counts as activity: it lifts the idle warning and starts the idle time anew, so
    // the 121 seconds below run from here.
    Request(48);
    EXPECT_EQ(s.state, kernel::kSessLoggedIn);
    // Idle past the time-out: the session ends with its logout reply.
    Seconds(121);
    replies = Polls(200);
    EXPECT_EQ(Count(replies, kReplyLogout), 1);
    EXPECT_EQ(s.state, kernel::kSessIdle);
    EXPECT_TRUE(Logged("Session Timeout."));
}

TEST_F(TimeLimits, IdleTimeOutOfFifteenSecondsIsNoLimit) {
    dir.users["anne"].idleTimeout = 15;
    Login("anne", "secret");
    // 1000 seconds would be far past a real limit of 15, which is itself shorter than the
    // 30-second lead of the warning.
    Seconds(1000);
    Polls(200);
    EXPECT_EQ(s.state, kernel::kSessLoggedIn);
}

TEST_F(TimeLimits, TimeLimitWarningThenEnd) {
    LoginAccount& a = dir.users["anne"];
    a.dailyAllowance = 100;
    Login("anne", "secret");
    // The warning is due 30 seconds before the allowance of 100 runs out, so after 70; 71 is just
    // past it.
    Seconds(71);
    std::vector<Reply> replies = Polls(200);
    ASSERT_EQ(Count(replies, kReplyLogoffWarning), 1);
    for (const Reply& r : replies)
        if (r.code == kReplyLogoffWarning) { EXPECT_EQ(r.Word(2), 1); }  // time limit
    EXPECT_EQ(s.state, kernel::kSessLogoutWarn);
    // Requests do not lift a time-limit warning.
    Request(48);
    EXPECT_EQ(s.state, kernel::kSessLogoutWarn);
    // 71 + 30 makes 101 seconds, one more than the allowance.
    Seconds(30);
    replies = Polls(200);
    EXPECT_EQ(Count(replies, kReplyLogout), 1);
    EXPECT_TRUE(Logged("Time limit expired."));
    EXPECT_EQ(s.state, kernel::kSessIdle);
    ASSERT_FALSE(dir.saved.empty());
    // The time saved is what was really used, 101, and is not cut to the allowance.
    EXPECT_EQ(dir.saved.back().usedToday, 101u);
}

TEST_F(TimeLimits, KeepAliveEveryFifteenSecondsOnTheTwoHundredthPoll) {
    Login("anne", "secret");
    Seconds(16);
    // Sixteen seconds have passed, so the reply is due, but 199 polls do not send it; the next one
    // does.
    EXPECT_EQ(Count(Polls(199), kReplyKeepAlive), 0);
    EXPECT_EQ(Count(Polls(1), kReplyKeepAlive), 1);
    // The next one is due fifteen seconds later, not sooner.
    Seconds(14);
    EXPECT_EQ(Count(Polls(200), kReplyKeepAlive), 0);
    // 14 + 2 makes 16 seconds since the last keep-alive.
    Seconds(2);
    EXPECT_EQ(Count(Polls(200), kReplyKeepAlive), 1);
}

TEST_F(TimeLimits, TransfersAreRefusedWhenTheLimitIsNear) {
    dir.users["anne"].dailyAllowance = 100;
    Login("anne", "secret");
    Result r = 0;
    EXPECT_FALSE(CheckTimeLimitForTransfer(&r));
    // 29 of the 100 seconds are left, fewer than the 30-second lead, so a transfer may no longer
    // start.
    Seconds(71);
    EXPECT_TRUE(CheckTimeLimitForTransfer(&r));
    EXPECT_EQ(r, 1049);
}

}  // namespace
}  // namespace tw::sessions::test
