// The end of a session: the connect times of reply 5, the box's text, and the times kept when
// the server ends a session.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakeServer.h"
#include "LoggedIn.h"
#include "tw/client/EndOfSession.h"

namespace tw::client {
namespace {

using testing::ClientEnv;

std::vector<std::uint8_t> TimesReply(std::uint32_t session, std::uint32_t total, std::int32_t remaining) {
    std::vector<std::uint8_t> b(14, 0);
    std::memcpy(b.data() + 2, &session, 4);
    std::memcpy(b.data() + 6, &total, 4);
    std::memcpy(b.data() + 10, &remaining, 4);
    return b;
}

TEST(EndOfSession, TimesAndTheirText) {
    auto body = TimesReply(65, 2 * 86400 + 5, -1);
    SessionTimes t = ReadSessionTimes(body.data(), int(body.size()));
    ASSERT_TRUE(t.known);
    EXPECT_EQ(t.session, 65u);
    EXPECT_EQ(t.total, 2u * 86400 + 5);
    EXPECT_EQ(t.remaining, -1);
    EXPECT_FALSE(ReadSessionTimes(body.data(), 13).known);  // cut short: no times at all
    EXPECT_FALSE(ReadSessionTimes(nullptr, 14).known);
    // one line each: a line break between them, where a bare carriage return showed as a glyph
    EXPECT_EQ(EndOfSessionText(t), "Connected this session: 00:01:05\nConnected in all: 2 days 00:00:05");
    EXPECT_EQ(EndOfSessionText(t, true),
              "The server closed the connection.\nConnected this session: 00:01:05\nConnected in all: 2 days 00:00:05");
    EXPECT_EQ(EndOfSessionText(SessionTimes{}, true), "The server closed the connection.");
}

TEST(EndOfSession, TheServerEndingASessionLeavesItsTimes) {
    ClientEnv env;
    testing::LogInAsDave(env);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_FALSE(env.app->LastSessionTimes().known);
    auto body = TimesReply(30, 90, 100);
    env.Reply(kMsgLogoff, body, int(body.size()));
    env.IdleUntil([&] { return env.app->State() == kStateOffline; }, "the end of the session");
    EXPECT_TRUE(env.app->LastSessionTimes().known);
    EXPECT_EQ(env.app->LastSessionTimes().total, 90u);
    // without a screen no box is shown
    EXPECT_TRUE(env.dialogs.shown().empty());
}

}  // namespace
}  // namespace tw::client
