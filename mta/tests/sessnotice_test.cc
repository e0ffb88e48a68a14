// The gateway's status notice and the displays reach the logged-in sessions that watch them,
// and only them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/PersonalServer.h"
#include "tw/mta/PersonalStatus.h"
#include "tw/sessions/GatewayStatus.h"

namespace tw::mta {
namespace {

// Puts hand-made sessions into the kernel's own session table, so the code under test picks its
// receivers from real records. Tests set only what that choice depends on, the state and the
// remote name flags, and no login is run.
class SessNoticeTest : public ::testing::Test {
protected:
    // The table and the queued notices are shared by the whole process. Both are cleared after
    // each test, the notices while the sessions still exist, so that the next test starts without
    // them.
    void TearDown() override {
        kernel::DropSessNotices(nullptr);
        kernel::ResetServerState();
    }
    // Adds one session and returns its record by reference, so a test can later look into that
    // session's queue. State and flags are written straight into the record after creation.
    kernel::SessionRecord& Session(std::int16_t number, std::int16_t state, std::uint8_t flags) {
        std::uint8_t info[kernel::kSessionInfoSize] = {};
        // The session number goes into the first two bytes of the info block; the rest stays zero.
        std::memcpy(info, &number, sizeof number);
        EXPECT_EQ(kernel::SessCreate(info, nullptr, 2, nullptr), 0);
        // The new record is taken to be the last in the table, which holds as long as a test only
        // adds sessions.
        kernel::SessionRecord& s = *kernel::SessionAt(kernel::sessionCount - 1).record;
        s.state = state;
        s.remoteNameFlags = flags;
        return s;
    }
};

// Of four sessions only the first qualifies: it is logged in and has flag 1. The others each miss
// one condition: flag 2 instead of 1, merely connected, or already in the logout warning.
TEST_F(SessNoticeTest, KindThirteenGoesToLoggedInWatchersWithBothTexts) {
    kernel::SessionRecord& watcher = Session(1, kernel::kSessLoggedIn, 1);
    kernel::SessionRecord& other = Session(2, kernel::kSessLoggedIn, 2);
    kernel::SessionRecord& waiting = Session(3, kernel::kSessConnected, 1);
    kernel::SessionRecord& warned = Session(4, kernel::kSessLogoutWarn, 1);
    const std::string longText(100, 'x');
    // The result is the number of sessions reached, here 1.
    EXPECT_EQ(BroadcastSessNotice(3, "Connected", longText), 1);
    for (kernel::SessionRecord* s : {&other, &waiting, &warned}) EXPECT_EQ(kernel::SessNoticeCount(*s), 0u);
    kernel::SessNotice* n = kernel::TakeSessNotice(watcher);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, 13);
    std::int16_t value = 0;
    std::memcpy(&value, n->data, 2);
    EXPECT_EQ(value, 3);
    // Two bytes of value, then each text behind its length byte: 1 + 9 for "Connected" and 1 + 81
    // for the cut text, 94 in all.
    ASSERT_EQ(n->size, 2u + 10u + 82u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n->data + 3), n->data[2]), "Connected");
    // A text longer than a notice's field is cut at 81 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n->data + 13), n->data[12]), std::string(81, 'x'));
    // A taken notice belongs to the taker, who has to free it.
    kernel::FreeSessNotice(n);
}

using sessions::kNoticeGatewayDisplay;
using sessions::kNoticeGatewayStatus;

// A queued notice as the test reads it: its kind and, for a display notice, the operation and
// line; for a status notice the value and texts.
struct Seen {
    int kind;
    int op;  // display: the operation; status: the value
    std::string text;
    bool operator==(const Seen&) const = default;
};

// The remote-access gateway's displays: what each call queues to the sessions that watch the
// gateways, opened once, closed by the client or at the end of a run.
class PersonalStatusTest : public SessNoticeTest {
protected:
    // Which displays are open and the progress mode are process-wide too, so each test starts from
    // default values.
    void SetUp() override {
        PersonalDisplayState() = PersonalDisplays{};
        PersonalServerState() = PersonalState{};
    }
    void TearDown() override {
        SessNoticeTest::TearDown();
        PersonalDisplayState() = PersonalDisplays{};
        PersonalServerState() = PersonalState{};
    }
    // Empties the session's queue in order and decodes each notice. Because nothing stays queued,
    // tests also call it just to discard what their preparation sent.
    static std::vector<Seen> Taken(kernel::SessionRecord& s) {
        std::vector<Seen> out;
        while (kernel::SessNotice* n = kernel::TakeSessNotice(s)) {
            if (n->kind == kNoticeGatewayDisplay) {
                // A display notice is one operation byte followed by its line, without a length
                // byte; the line's length is the notice size less one.
                out.push_back({n->kind, n->data[0], std::string(reinterpret_cast<const char*>(n->data + 1), n->size - 1)});
            } else {
                std::int16_t value = 0;
                std::memcpy(&value, n->data, 2);
                // Steps over the first text to reach the second. With "Connecting" data[2] is 10,
                // so the second length is at 13 and its characters start at 14. The first text is
                // not kept, so these comparisons do not cover it.
                std::string second(reinterpret_cast<const char*>(n->data + 3 + n->data[2] + 1), n->data[3 + n->data[2]]);
                out.push_back({n->kind, value, second});
            }
            kernel::FreeSessNotice(n);
        }
        return out;
    }
};

// Six calls leave four notices: the repeated opens send nothing, and the progress update arrives
// as a status notice whose second text is "M".
TEST_F(PersonalStatusTest, DisplaysOpenOnceAndReachOnlyLoggedInWatchers) {
    kernel::SessionRecord& watcher = Session(1, kernel::kSessLoggedIn, 1);
    kernel::SessionRecord& other = Session(2, kernel::kSessLoggedIn, 0);
    kernel::SessionRecord& waiting = Session(3, kernel::kSessConnected, 1);
    PRAStatusOpen();
    PRAStatusOpen();
    PRAStatusPrintf("Gateway %s start\n", "M");
    PRAProgressOpen();
    PRAProgressOpen();
    PRAProgressUpdate(1, "Connecting", "M");
    const std::vector<Seen> want = {
        {kNoticeGatewayDisplay, sessions::kDisplayStatusOpen, ""},
        {kNoticeGatewayDisplay, sessions::kDisplayStatusLine, "Gateway M start\n"},
        {kNoticeGatewayDisplay, sessions::kDisplayProgressOpen, ""},
        {kNoticeGatewayStatus, 1, "M"},
    };
    EXPECT_EQ(Taken(watcher), want);
    EXPECT_TRUE(Taken(other).empty());
    EXPECT_TRUE(Taken(waiting).empty());
}

// State 1 opens the display unless the mode is 1, state 2 closes one that is open whatever the
// mode, and state 3 changes nothing.
TEST_F(PersonalStatusTest, TheProgressStateFollowsTheProgressMode) {
    struct Case {
        std::uint16_t mode;
        int state;
        bool openBefore;
        bool openAfter;
        std::vector<int> ops;
    } cases[] = {
        {0, 1, false, true, {sessions::kDisplayProgressOpen}},
        {2, 1, false, true, {sessions::kDisplayProgressOpen}},
        {1, 1, false, false, {}},  // mode 1: the run opens no progress display
        {0, 2, true, false, {sessions::kDisplayProgressClose}},
        {1, 2, true, false, {sessions::kDisplayProgressClose}},
        {0, 2, false, false, {}},  // nothing open, nothing to close
        {0, 3, true, true, {}},
    };
    kernel::SessionRecord& watcher = Session(1, kernel::kSessLoggedIn, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.state));
        PersonalServerState().progressMode = c.mode;
        // Set directly rather than by opening the display, so no extra notice is queued before the
        // call under test.
        PersonalDisplayState().progressOpen = c.openBefore;
        PRAProgressState(c.state);
        EXPECT_EQ(PersonalDisplayState().progressOpen, c.openAfter);
        std::vector<int> ops;
        for (const Seen& n : Taken(watcher)) ops.push_back(n.op);
        EXPECT_EQ(ops, c.ops);
    }
}

TEST_F(PersonalStatusTest, AClosedWindowIsForgottenAndOpensAgain) {
    kernel::SessionRecord& watcher = Session(1, kernel::kSessLoggedIn, 1);
    PRAStatusOpen();
    PRAProgressOpen();
    EXPECT_EQ(PRAWindowClosed(sessions::kGatewayStatusObjID), 0);
    EXPECT_EQ(PRAWindowClosed(sessions::kGatewayProgressObjID), 0);
    // An object id that is neither of the two displays is refused.
    EXPECT_EQ(PRAWindowClosed(12), 1005);
    EXPECT_FALSE(PersonalDisplayState().statusOpen);
    EXPECT_FALSE(PersonalDisplayState().progressOpen);
    // Discards the first two open notices, so that the list below holds only what follows the
    // closing.
    Taken(watcher);
    // Closed by the client, nothing is sent to close them; the next run opens them again.
    PRAProgressClose();
    PRAStatusOpen();
    PRAProgressOpen();
    const std::vector<Seen> want = {{kNoticeGatewayDisplay, sessions::kDisplayStatusOpen, ""},
                                    {kNoticeGatewayDisplay, sessions::kDisplayProgressOpen, ""}};
    EXPECT_EQ(Taken(watcher), want);
}

// Progress closes before status, and the outcome comes last: success sends the value 3, while a
// failure sends 2 with the error number as text and then 0 with an empty one.
TEST_F(PersonalStatusTest, ARunsEndClosesTheDisplaysThenTellsTheOutcome) {
    struct Case {
        Result outcome;
        std::vector<Seen> notices;
    } cases[] = {
        {0, {{kNoticeGatewayStatus, 3, ""}}},
        {3002, {{kNoticeGatewayStatus, 2, "3002"}, {kNoticeGatewayStatus, 0, ""}}},
    };
    kernel::SessionRecord& watcher = Session(1, kernel::kSessLoggedIn, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        PRAStatusOpen();
        PRAProgressOpen();
        Taken(watcher);
        PRARunEnded(c.outcome);
        std::vector<Seen> want = {{kNoticeGatewayDisplay, sessions::kDisplayProgressClose, ""},
                                  {kNoticeGatewayDisplay, sessions::kDisplayStatusClose, ""}};
        want.insert(want.end(), c.notices.begin(), c.notices.end());
        EXPECT_EQ(Taken(watcher), want);
        EXPECT_FALSE(PersonalDisplayState().statusOpen);
        EXPECT_FALSE(PersonalDisplayState().progressOpen);
    }
}

// The request is judged by the current session: without flag 1 it gets 1029 and nothing is queued.
TEST_F(PersonalStatusTest, OnlyAWatchingLineCancelsTheShutdown) {
    kernel::SessionRecord& user = Session(1, kernel::kSessLoggedIn, 0);
    kernel::SessionRecord& watcher = Session(2, kernel::kSessLoggedIn, 1);
    kernel::currentSession = &user;
    EXPECT_EQ(PRACancelShutdown(), 1029);
    EXPECT_TRUE(Taken(watcher).empty());
    kernel::currentSession = &watcher;
    PersonalServerState().progressMode = 0;
    EXPECT_EQ(PRACancelShutdown(), 0);
    const std::vector<Seen> want = {{kNoticeGatewayDisplay, sessions::kDisplayProgressOpen, ""}};
    EXPECT_EQ(Taken(watcher), want);
    // Marked closed again, so that the silence below comes from mode 2 and not from a display that
    // is already open.
    PersonalDisplayState().progressOpen = false;
    PersonalServerState().progressMode = 2;
    EXPECT_EQ(PRACancelShutdown(), 0);
    EXPECT_TRUE(Taken(watcher).empty());
    // The pointer must not outlast the session records, which the teardown resets.
    kernel::currentSession = nullptr;
}

}  // namespace
}  // namespace tw::mta
