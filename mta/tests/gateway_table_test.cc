// The gateway table's timetable arithmetic and its scheduler: runs on demand, retries
// after failed starts, stop requests and calls that come in, on server times the test
// chooses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuietServices.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/GatewayTable.h"
#include "tw/sessions/ServerTime.h"

namespace tw::mta {
namespace {

// 2001-01-01 was a Monday (day 2).
std::uint32_t At(int day, int hour, int minute) {
    // The time is built in January 2001 with seconds 0, so tests can write a date as day, hour and
    // minute. The int16 casts are required: brace initialization refuses to narrow a non-constant
    // int.
    sessions::CalendarFields f{2001, 1, std::int16_t(day), std::int16_t(hour), std::int16_t(minute), 0, 0};
    return sessions::DateToMacSeconds(f, nullptr);
}

// Kind 1 is a daily window and kind 2 a weekly one, as the cases below use them. The day counts
// from Sunday as 1 and matters to the weekly kind; daily entries pass 0. An end before the start
// means that the window runs past midnight.
GatewayTimetableEntry Window(int kind, int day, int sh, int sm, int eh, int em, int runs) {
    GatewayTimetableEntry e;
    e.kind = std::int16_t(kind);
    e.day = day;
    e.startHour = sh;
    e.startMinute = sm;
    e.endHour = eh;
    e.endMinute = em;
    e.runs = runs;
    return e;
}

// GatewayNextRun gives the earliest time that the window entries and the interval yield, or 0 when
// nothing is scheduled. Inside a window the step is its length divided by its runs, counted from
// now and not from the window's start: 23:00-01:00 with 2 runs steps 60 minutes, so 23:10 leads to
// 00:10. From 00:30 the step would reach 01:30, past the end, so the next start at 23:00 is taken.
TEST(GatewayNextRun, Timetables) {
    struct Case {
        const char* what;
        std::vector<GatewayTimetableEntry> entries;
        std::uint16_t intervalCount, intervalUnit;
        std::uint32_t now;
        std::uint32_t expected;
    };
    // Most cases ask at 10:00 on Monday the 1st. Weekday 4 is then Wednesday the 3rd, weekday 1 is
    // Sunday the 7th, and weekday 2, whose 04:00 has passed, moves on to the 8th. The interval is
    // count times unit in seconds: 30 x 60 gives 10:30, and 2 x 3600 gives 12:00.
    const Case cases[] = {
        {"23:00-01:00 x2 steps an hour inside the window", {Window(1, 0, 23, 0, 1, 0, 2)}, 0, 0, At(1, 23, 10),
         At(2, 0, 10)},
        {"23:00-01:00 x2 steps across midnight", {Window(1, 0, 23, 0, 1, 0, 2)}, 0, 0, At(1, 23, 59), At(2, 0, 59)},
        {"23:00-01:00 x2 after its last step waits for tonight's start", {Window(1, 0, 23, 0, 1, 0, 2)}, 0, 0,
         At(2, 0, 30), At(2, 23, 0)},
        {"daily window passed today: tomorrow's start", {Window(1, 0, 4, 0, 5, 0, 1)}, 0, 0, At(1, 10, 0),
         At(2, 4, 0)},
        {"weekly window of today already past: same weekday next week", {Window(2, 2, 4, 0, 5, 0, 1)}, 0, 0,
         At(1, 10, 0), At(8, 4, 0)},
        {"weekly window later this week", {Window(2, 4, 4, 0, 5, 0, 1)}, 0, 0, At(1, 10, 0), At(3, 4, 0)},
        {"weekly window of an earlier weekday: next week", {Window(2, 1, 4, 0, 5, 0, 1)}, 0, 0, At(1, 10, 0),
         At(7, 4, 0)},
        {"an interval alone", {}, 30, 60, At(1, 10, 0), At(1, 10, 30)},
        {"the interval is earlier than the window", {Window(1, 0, 4, 0, 5, 0, 1)}, 2, 3600, At(1, 10, 0),
         At(1, 12, 0)},
        {"the window is earlier than the interval", {Window(1, 0, 11, 0, 12, 0, 1)}, 2, 3600, At(1, 10, 0),
         At(1, 11, 0)},
        {"unused entries and other kinds schedule nothing",
         {Window(1, 0, 4, 0, 5, 0, 0), Window(3, 0, 4, 0, 5, 0, 1)}, 0, 0, At(1, 10, 0), 0},
        {"a weekly entry with a day out of range is ignored", {Window(2, 9, 4, 0, 5, 0, 1)}, 0, 0, At(1, 10, 0), 0},
    };
    for (const Case& c : cases) {
        GatewayRecord g;
        g.timetable = c.entries;
        g.intervalCount = c.intervalCount;
        g.intervalUnit = c.intervalUnit;
        EXPECT_EQ(GatewayNextRun(g, c.now), c.expected) << c.what;
    }
}

TEST(GatewayClientOptions, FromTheRecord) {
    GatewayRecord g;
    // A default record already yields 0x20400, and the settings below add their bits to that base.
    EXPECT_EQ(GatewayClientOptions(g), 0x20400u);
    g.switch1000 = 1;
    g.options1 = 0x80;
    g.switch4000 = 1;
    g.passMode = 2;
    EXPECT_EQ(GatewayClientOptions(g), 0x21400u | 0x800 | 0x4000 | 0x18000 | 0x80000);
    g.passMode = 1;
    // The other settings still hold from above, so the mask cuts out the bits that depend on
    // passMode. Mode 2 sets the whole 0x98000, while mode 1 leaves 0x8000 of it.
    EXPECT_EQ(GatewayClientOptions(g) & 0x98000, 0x8000u);
}

TEST(GatewaySessionSuits, LineKinds) {
    // line kind, type, answering, free, waiting, pending, state, suits
    struct Row { int kind, t; bool answering, free, waiting, pending; int state; bool suits; };
    // Neighbouring rows often differ in one input, to show which one decides: the modem line is
    // refused once pending is set, and the network line once its state is 15 instead of 0. A modem
    // needs a free line, whereas the serial and network rows suit with free unset as long as the
    // line is waiting.
    const Row rows[] = {
        {0, kGwConnModem, false, true, false, false, 0, true},
        {0, kGwConnModem, false, true, false, true, 0, false},
        {4, kGwConnSerial, true, false, true, false, 0, true},
        {0, kGwConnTCP, false, true, true, false, 0, false},
        {2, kGwConnTCP, false, false, true, false, 0, true},
        {2, kGwConnTCP, false, false, true, false, 15, false},
        {2, kGwConnDoc, false, false, true, false, 0, true},
        {2, kGwConnModem, false, false, true, false, 0, false},
        {3, kGwConnCTB, false, true, false, false, 0, false},
        {7, kGwConnTCP, false, true, true, false, 0, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GatewaySessionSuits(r.kind, r.t, r.answering, r.free, r.waiting, r.pending, r.state), r.suits)
            << "line kind " << r.kind << " type " << r.t;
}

// The result is a session's number, not its index in the vector. A result of -1 has two meanings
// that the illegal flag tells apart: unset, no session can be had at the moment; set, the session
// named does not exist or cannot carry this connection type.
TEST(GatewayPickSession, NamedAndAnySession) {
    // Sessions 1 and 2 network (1 busy), 3 a direct serial line, 4 a modem line.
    std::vector<GatewayLine> lines(4);
    // Numbers start at 1, which leaves 0 in a record's sessionNumber to mean that no session is
    // named.
    for (int i = 0; i < 4; ++i) lines[std::size_t(i)].number = i + 1;
    lines[0].lineKind = lines[1].lineKind = 2;
    // Session 1 gets neither flag and so counts as busy. That is why an unnamed TCP gateway below
    // gets session 2 although session 1 comes first.
    lines[1].free = lines[1].waiting = true;
    lines[2].answering = lines[2].free = lines[2].waiting = true;
    lines[3].free = true;
    // connection type, named session, picked, illegal
    struct Row { int t, named, picked; bool illegal; };
    const Row rows[] = {
        {kGwConnTCP, 0, 2, false},     // the first network session waiting
        {kGwConnTCP, 2, 2, false},     // the one named
        {kGwConnTCP, 1, -1, false},    // named but busy: stays due
        {kGwConnTCP, 9, -1, true},     // no such session
        {kGwConnTCP, 3, -1, true},     // a serial line never carries TCP
        {kGwConnDoc, 0, 2, false},
        {kGwConnSerial, 0, 3, false},  // the answering line
        {kGwConnModem, 0, 4, false},   // the line that dials out
        {kGwConnModem, 2, -1, true},
        {kGwConnCTB, 0, -1, false},
    };
    for (const Row& r : rows) {
        GatewayRecord g;
        g.connType = r.t;
        g.sessionNumber = r.named;
        // The flag starts as the opposite of what is expected, so a row passes only if the
        // function writes it, also when the answer is false.
        bool illegal = !r.illegal;
        EXPECT_EQ(GatewayPickSession(g, lines, &illegal), r.picked) << "type " << r.t << " named " << r.named;
        EXPECT_EQ(illegal, r.illegal) << "type " << r.t << " named " << r.named;
    }
}

// Stands in for the server around the table: it answers from two settable fields and records what
// the table asked for. Tests steer it through freeSession and startResult and then read the lists.
class FakeServices : public GatewayServices {
public:
    int FindSession(const GatewayRecord&) override { return freeSession; }
    // The start is recorded before the result is returned, so failed starts count in the list too.
    // The retry test relies on this when it expects three entries.
    Result StartSession(int session, int index) override {
        starts.push_back(index);
        return startResult;
    }
    // The table also reports successful starts through this call, so errors holds lines such as
    // "Gateway Partner start (Demand)". The code is dropped; tests compare the text alone.
    void LogError(const std::string& text, Result code) override { errors.push_back(text); }
    void Debug(const std::string& text) override { debug.push_back(text); }
    void NotifyAdmin(int list, int form, Result code) override { notices.push_back({list, form, int(code)}); }

    // A value of -1 stands for no free session.
    int freeSession = 5;
    Result startResult = 0;
    std::vector<int> starts;
    std::vector<std::string> errors, debug;
    std::vector<std::vector<int>> notices;
};

// Gives each test a fresh table with four slots. The table works through the services pointer it
// gets in Init, so services is declared first and is destroyed after the table.
struct TableFixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(table.Init(4, &services), 0); }
    // Defines a gateway whose account name equals its name, so that a caller can be matched to it,
    // and returns its index. Its daily 04:00-05:00 window has passed at 10:00, hence the At(2, 4,
    // 0) that tests expect whenever a gateway is back on its timetable. The check is an EXPECT
    // because gtest's fatal assertions cannot be used in a function that returns a value.
    int Define(const std::string& name, std::uint16_t demand = 0, std::uint16_t retries = 0) {
        GatewayRecord g;
        g.name = name;
        g.accountName = name;
        g.demandThreshold = demand;
        g.retryLimit = retries;
        g.retryDelay = 600;
        g.timetable = {Window(1, 0, 4, 0, 5, 0, 1)};
        EXPECT_EQ(table.Define(g, now), 0);
        return table.Lookup(name);
    }
    FakeServices services;
    GatewayTable table;
    std::uint32_t now = At(1, 10, 0);
};

TEST_F(TableFixture, DemandThresholdStartsARunAtOnce) {
    // With a threshold of 3, two messages start nothing and the third starts the run from within
    // MailArrived, without a call to Scheduler. The urgent message counts towards the three as
    // well.
    int i = Define("Partner", 3);
    ASSERT_GE(i, 0);
    table.MailArrived(i, false, now);
    table.MailArrived(i, true, now);
    EXPECT_TRUE(services.starts.empty());
    table.MailArrived(i, false, now);
    ASSERT_EQ(services.starts, std::vector<int>{i});
    const GatewayRecord& g = *table.At(i);
    EXPECT_EQ(g.slotState, kGwSlotRunning);
    EXPECT_EQ(g.runReason, kGwDemand);
    // Both counters are cleared when the run starts, not when it ends, so mail that arrives during
    // the run counts afresh.
    EXPECT_EQ(g.demandCount, 0u);
    EXPECT_EQ(g.urgentCount, 0u);
    EXPECT_EQ(g.nextRun, At(2, 4, 0));
    table.StartSucceeded(i, now);
    EXPECT_EQ(services.errors.back(), "Gateway Partner start (Demand)");
    // The run reason lasts until the start is confirmed: it is written into the log line and then
    // falls back to scheduled.
    EXPECT_EQ(table.At(i)->runReason, kGwScheduled);
}

// The partner calling in takes this side's run with it while mail waits for the partner; with
// nothing waiting, or a run already going, the call starts nothing.
TEST_F(TableFixture, APartnerCallingInStartsATwoWayRunWhenMailWaits) {
    int i = Define("Partner");
    ASSERT_GE(i, 0);
    EXPECT_EQ(table.CalledIn("partner", now), -1);
    EXPECT_TRUE(services.starts.empty());
    // The threshold is 0 here, so waiting mail starts no run by itself; the single start seen
    // below comes from the call. Names of callers match without regard to case.
    table.MailArrived(i, false, now);
    EXPECT_EQ(table.CalledIn("Stranger", now), -1);
    EXPECT_EQ(table.CalledIn("PARTNER", now), i);
    ASSERT_EQ(services.starts, std::vector<int>{i});
    EXPECT_EQ(table.At(i)->demandCount, 0u);
    table.StartSucceeded(i, now);
    EXPECT_EQ(services.errors.back(), "Gateway Partner start (TwoWay)");
    table.MailArrived(i, false, now);
    // The run was started but never completed, so this call is turned down even though new mail
    // waits.
    EXPECT_EQ(table.CalledIn("Partner", now), -1);
    EXPECT_EQ(services.starts.size(), 1u);
}

TEST_F(TableFixture, APersonalServerCallingInTakesTheRunBackWhateverWaitsHere) {
    int i = Define("Partner");
    ASSERT_GE(i, 0);
    // Nothing waits here, but the personal server's mail waits at its side: the run goes.
    EXPECT_EQ(table.CalledIn("Stranger", now, true), -1);
    // The third argument marks the caller as a personal server and lifts the condition that mail
    // must wait here. The caller must still match a gateway, and a run in progress still blocks a
    // second one.
    EXPECT_EQ(table.CalledIn("partner", now, true), i);
    ASSERT_EQ(services.starts, std::vector<int>{i});
    table.StartSucceeded(i, now);
    EXPECT_EQ(services.errors.back(), "Gateway Partner start (TwoWay)");
    // A run going already is not started again.
    EXPECT_EQ(table.CalledIn("partner", now, true), -1);
    EXPECT_EQ(services.starts.size(), 1u);
}

// Replicate Now while the gateway runs is not lost: the forced run starts once that run ended,
// asked for by the gateway's index or for every gateway (the console's way).
TEST_F(TableFixture, AForcedRunAskedForDuringARunFollowsIt) {
    int i = Define("Partner");
    const std::function<Result(std::uint32_t)> asks[] = {
        [&](std::uint32_t t) { return table.ForceRun(i, t); },
        [&](std::uint32_t t) { return table.SetStopFlag("", false, t); },
    };
    std::size_t runs = 0;
    // Each pass makes two starts, the call's and the forced one, so the total goes 1, 2 and then
    // 3, 4. The request made during the run adds none at once; it takes effect at the first
    // Scheduler call after Completed. The closing Completed leaves the gateway idle, which the
    // next pass needs for its call to be accepted.
    for (const auto& ask : asks) {
        ASSERT_EQ(table.CalledIn("partner", now, true), i);
        table.StartSucceeded(i, now);
        ASSERT_EQ(ask(now + 5), 0);
        EXPECT_EQ(services.starts.size(), runs + 1);
        table.Completed(i, 0, kGwStopNone);
        table.Scheduler(now + 10);
        ASSERT_EQ(services.starts.size(), runs + 2);
        table.StartSucceeded(i, now + 10);
        EXPECT_EQ(services.errors.back(), "Gateway Partner start (Forced)");
        table.Completed(i, 0, kGwStopNone);
        runs += 2;
    }
}

TEST_F(TableFixture, RetriesUpToTheLimitThenNotifiesTheAdministrator) {
    // The limit of 3 counts starts in total, the first included, not retries after the first.
    int i = Define("Partner", 0, 3);
    services.startResult = 4009;
    ASSERT_EQ(table.ForceRun(i, now), 0);
    for (int attempt = 1; attempt < 3; ++attempt) {
        EXPECT_EQ(table.At(i)->retryCount, attempt);
        // A failed start makes the gateway due again after its retry delay. Forced at 10:00:00,
        // the next run is 10:09:59, one second before the 10:10:00 at which the loop calls
        // Scheduler again, so that call finds it due.
        EXPECT_EQ(table.At(i)->nextRun, now - 1 + 600);
        EXPECT_TRUE(services.notices.empty());
        now += 600;
        table.Scheduler(now);
    }
    // ForceRun made the first start and the loop two more. The third failure gives up: one notice
    // carries the start's error code as its last value, and the record goes back to idle and to
    // its timetable, with the retry count cleared for the next time.
    ASSERT_EQ(services.starts.size(), 3u);
    EXPECT_EQ(services.errors.back(), "Gateway Partner could not be started");
    ASSERT_EQ(services.notices.size(), 1u);
    EXPECT_EQ(services.notices[0], (std::vector<int>{1250, 829, 4009}));
    EXPECT_EQ(table.At(i)->retryCount, 0);
    EXPECT_EQ(table.At(i)->runReason, kGwScheduled);
    EXPECT_EQ(table.At(i)->nextRun, At(2, 4, 0));
    EXPECT_EQ(table.At(i)->slotState, kGwSlotIdle);
}

TEST_F(TableFixture, AStopWhileConnectingIsNoRetry) {
    int i = Define("Partner", 0, 3);
    // Unlike 4009 in the retry test, this result counts as a stop. Although three tries are
    // allowed, nothing is counted, nobody is notified and the next run comes from the timetable.
    services.startResult = 3010;
    table.ForceRun(i, now);
    EXPECT_EQ(table.At(i)->retryCount, 0);
    EXPECT_TRUE(services.notices.empty());
    EXPECT_EQ(table.At(i)->nextRun, At(2, 4, 0));
}

TEST_F(TableFixture, NoFreeSessionKeepsTheGatewayDue) {
    int i = Define("Partner");
    // Lack of a session is no failed start: the gateway stays due and keeps its forced reason, so
    // a later Scheduler call starts it once a session is free.
    services.freeSession = -1;
    table.ForceRun(i, now);
    EXPECT_TRUE(services.starts.empty());
    EXPECT_EQ(services.debug.back(), "No available sessions for gateway to run\n");
    services.freeSession = 2;
    table.Scheduler(now + 60);
    ASSERT_EQ(services.starts, std::vector<int>{i});
    EXPECT_EQ(table.At(i)->session, 2);
    EXPECT_EQ(table.At(i)->runReason, kGwForced);
}

TEST_F(TableFixture, ACTBGatewayNeverStartsAndSaysWhy) {
    GatewayRecord g;
    g.name = "Old";
    g.connType = kGwConnCTB;
    g.timetable = {Window(1, 0, 4, 0, 5, 0, 1)};
    ASSERT_EQ(table.Define(g, now), 0);
    table.ForceRun(table.Lookup("Old"), now);
    // The fake would offer session 5 and accept the start, so the refusal comes from the table
    // itself. The gateway does not stay due as it does without a free session; it moves on to its
    // next timetable run, and so the refusal is not repeated at each Scheduler call.
    EXPECT_TRUE(services.starts.empty());
    EXPECT_EQ(services.errors.back(), "Gateway Old: CTB connections are not available");
    EXPECT_EQ(table.At(table.Lookup("Old"))->nextRun, At(2, 4, 0));
}

TEST_F(TableFixture, StopsRenamesAndLookups) {
    int i = Define("Partner");
    EXPECT_EQ(table.Lookup("PARTNER"), i);
    EXPECT_EQ(table.SetStopFlag("nobody", true, now), 1003);
    table.ForceRun(i, now);
    ASSERT_EQ(table.SetStopFlag("partner", true, now), 0);
    EXPECT_EQ(table.At(i)->stopReason, kGwStopRequested);
    // Completed passes the run's result on to the administrator and clears the stop reason; a
    // reason left behind would carry over to the next run.
    table.Completed(i, 3002, kGwStopRequested);
    EXPECT_EQ(services.notices.back(), (std::vector<int>{1280, 832, 3002}));
    EXPECT_EQ(table.At(i)->slotState, kGwSlotIdle);
    EXPECT_EQ(table.At(i)->stopReason, kGwStopNone);

    int j = Define("Other");
    // Names are compared without regard to case, so "partner" collides with "Partner" and gives
    // 1080. A name of 24 characters is too long and gives 1016, and an unknown name gives 1003.
    EXPECT_EQ(table.Rename("Other", "partner"), 1080);
    EXPECT_EQ(table.Rename("Other", "Third"), 0);
    EXPECT_EQ(table.Lookup("Third"), j);
    EXPECT_EQ(table.Rename("Third", std::string(24, 'x')), 1016);
    EXPECT_EQ(table.Delete("Third"), 0);
    EXPECT_EQ(table.Lookup("Third"), -1);
    // The first gateway has index 0, so i + 1 is the one record left after the deletion.
    EXPECT_EQ(table.Count(), i + 1);
    EXPECT_EQ(table.Delete("Third"), 1003);
}

TEST_F(TableFixture, DefinitionsAreCheckedAndTheTableFills) {
    GatewayRecord g;
    g.name = "Long";
    g.loginPassword = std::string(13, 'p');
    // A password of 13 characters is refused with the same 1016 as a name that is too long. The
    // refused record takes no slot: the four definitions that follow still fit.
    EXPECT_EQ(table.Define(g, now), 1016);
    for (int n = 0; n < 4; ++n) Define("G" + std::to_string(n));
    // The password is valid now, which leaves the full table as the reason for 1018.
    g.loginPassword = "pw";
    g.name = "Fifth";
    EXPECT_EQ(table.Define(g, now), 1018);
    // A redefinition replaces the record in place.
    g.name = "g1";
    g.siteId = 77;
    // "g1" matches "G1" without regard to case, so no new slot is needed and the definition
    // succeeds in a full table. The record keeps index 1, where the site ID then finds it.
    EXPECT_EQ(table.Define(g, now), 0);
    EXPECT_EQ(table.FindBySiteID(77), 1);
}

TEST_F(TableFixture, AnIncomingCallGetsATemporaryRecordFreedAtItsEnd) {
    Define("Partner");
    // The last argument tells whether the caller is a gateway. An ordinary caller gets a slot of
    // its own for the length of the call; a gateway must match a defined record.
    int t = table.TwoWay("Caller", 3, false);
    ASSERT_GE(t, 0);
    EXPECT_TRUE(table.At(t)->temporary);
    EXPECT_EQ(table.At(t)->loginUser, "_OY_SUH");
    EXPECT_EQ(table.At(t)->runReason, kGwTwoWay);
    EXPECT_EQ(table.Lookup("Caller"), -1);  // invisible by name
    table.Completed(t, 0, kGwStopNone);
    EXPECT_EQ(table.At(t)->slotState, kGwSlotFree);
    EXPECT_EQ(table.Count(), 1);
    // A caller whose account a gateway has runs that gateway.
    int i = table.TwoWay("partner", 4, true);
    EXPECT_EQ(i, table.Lookup("Partner"));
    EXPECT_EQ(table.At(i)->session, 4);
    // A gateway caller without a record gets none.
    EXPECT_EQ(table.TwoWay("Stranger", 5, true), -1);
}

TEST_F(TableFixture, ListShowsEachGateway) {
    int i = Define("Partner", 5);
    table.At(i)->siteId = 42;
    table.MailArrived(i, false, now);
    std::vector<std::string> lines = table.List();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1 Gateways\n");
    // The line shows name, site ID, connection type and state, next run and counters. In 1:5 one
    // message waits against a threshold of 5, so the gateway is still idle. TCP is the record's
    // default type, as Define sets none.
    EXPECT_EQ(lines[1], "Partner                 42         TCP/Idle @2001-01-02 04:00 [1:5,0:0]\n");
}


TEST(GatewayRunner, AShutdownGivesTheRemoteAccessGatewayALastRunOfAtMost60Seconds) {
    FakeServices services;
    GatewayRunner runner;
    ASSERT_EQ(runner.Start(4, &services), 0);
    std::uint32_t now = At(1, 10, 0);
    // Without a remote-access gateway the server stops at once.
    EXPECT_TRUE(runner.ShutdownAll(now));
    GatewayRecord g;
    g.name = "_TW_PRAGate";
    g.connType = kGwConnDoc;
    g.runBeforeShutdown = 1;
    ASSERT_EQ(runner.Table().Define(g, now), 0);
    int i = runner.Table().Lookup("_TW_PRAGate");
    // The last run starts; the shutdown waits for its end.
    EXPECT_FALSE(runner.ShutdownAll(now));
    EXPECT_EQ(services.starts, std::vector<int>{i});
    EXPECT_FALSE(runner.ShutdownDue(now + 30));
    runner.Table().Completed(i, 0, kGwStopNone);
    EXPECT_TRUE(runner.ShutdownDue(now + 31));
    // It is said once: the server stops then.
    EXPECT_FALSE(runner.ShutdownDue(now + 32));
    EXPECT_FALSE(runner.ShutdownPending());
    // A run that never ends is waited for 60 seconds.
    GatewayRunner stuck;
    ASSERT_EQ(stuck.Start(4, &services), 0);
    ASSERT_EQ(stuck.Table().Define(g, now), 0);
    EXPECT_FALSE(stuck.ShutdownAll(now));
    const int last = stuck.Table().Lookup("_TW_PRAGate");
    // With a wait of 60 seconds and a grace of 10, the polls fall at 49, 50, 59 and 60 seconds: no
    // stop request yet, stop requested, still waiting, server stops. Completed is never called for
    // this run, so time alone ends the wait.
    EXPECT_FALSE(stuck.ShutdownDue(now + kGwShutdownWait - kGwShutdownGrace - 1));
    EXPECT_EQ(stuck.Table().At(last)->stopReason, kGwStopNone);
    // Ten seconds before the end of the wait the run is asked to stop and log out...
    EXPECT_FALSE(stuck.ShutdownDue(now + kGwShutdownWait - kGwShutdownGrace));
    EXPECT_EQ(stuck.Table().At(last)->stopReason, kGwStopRequested);
    EXPECT_TRUE(stuck.Table().At(last)->requestBits & kGwRequestStop);
    EXPECT_FALSE(stuck.ShutdownDue(now + kGwShutdownWait - 1));
    // ... and the server stops at the end of the wait all the same.
    EXPECT_TRUE(stuck.ShutdownDue(now + kGwShutdownWait));
}

TEST(GatewayRunner, TheRemoteAccessGatewayRunsNowOrStopsOnRequest) {
    FakeServices services;
    GatewayRunner runner;
    ASSERT_EQ(runner.Start(4, &services), 0);
    const std::uint32_t now = At(1, 10, 0);
    GatewayRecord other;
    other.name = "Partner";
    other.connType = kGwConnTCP;
    ASSERT_EQ(runner.Table().Define(other, now), 0);
    // Only the remote-access gateway answers: without it, 1081.
    EXPECT_EQ(GatewayFinishCurrent(runner.Table(), now), 1081);
    EXPECT_EQ(PRAStopRun(runner.Table()), 1081);
    EXPECT_TRUE(services.starts.empty());
    GatewayRecord g;
    g.name = "_TW_PRAGate";
    g.connType = kGwConnDoc;
    ASSERT_EQ(runner.Table().Define(g, now), 0);
    const int i = runner.Table().Lookup("_TW_PRAGate");
    // Despite its name, this call starts the gateway's run at once. The record has neither
    // timetable nor interval, so the start can come from nothing else.
    EXPECT_EQ(GatewayFinishCurrent(runner.Table(), now), 0);
    EXPECT_EQ(services.starts, std::vector<int>{i});
    EXPECT_EQ(runner.Table().At(i)->slotState, kGwSlotRunning);
    EXPECT_EQ(PRAStopRun(runner.Table()), 0);
    EXPECT_EQ(runner.Table().At(i)->stopReason, kGwStopRequested);
    // The other gateway is left alone.
    EXPECT_EQ(runner.Table().At(runner.Table().Lookup("Partner"))->stopReason, kGwStopNone);
}

TEST(GatewayRunner, TheRemoteAccessFormsActionsFinishRunOrStartTheScheduleOver) {
    FakeServices services;
    GatewayRunner runner;
    ASSERT_EQ(runner.Start(4, &services), 0);
    const std::uint32_t now = At(1, 10, 0);
    GatewayTable& table = runner.Table();
    // Without the remote-access gateway every action is 1081; an unknown one 1017 first.
    for (int action : {1, 2, 3}) EXPECT_EQ(PRAFormAction(table, action, now), 1081) << action;
    // The action number is checked before the gateway is looked up, so a wrong number gives 1017
    // even though the gateway is missing too.
    for (int action : {0, 4}) EXPECT_EQ(PRAFormAction(table, action, now), 1017) << action;
    GatewayRecord g;
    g.name = "_TW_PRAGate";
    g.connType = kGwConnDoc;
    g.intervalCount = 2;
    g.intervalUnit = 3600;
    ASSERT_EQ(table.Define(g, now), 0);
    const int i = table.Lookup("_TW_PRAGate");
    // Two hours after now, 12:00, from the interval of 2 x 3600 seconds. The reset at the end is
    // asked at the same now and must arrive at this value again.
    const std::uint32_t scheduled = table.At(i)->nextRun;
    // Idle: nothing to finish, and the stop is not left waiting for the next run.
    EXPECT_EQ(PRAFormAction(table, 1, now), 1020);
    EXPECT_EQ(table.At(i)->requestBits & kGwRequestStop, 0);
    // The next run now; while it runs the schedule is not started over, and a finish asks it to stop.
    EXPECT_EQ(PRAFormAction(table, 2, now), 0);
    EXPECT_EQ(services.starts, std::vector<int>{i});
    EXPECT_EQ(PRAFormAction(table, 3, now), 1020);
    EXPECT_EQ(PRAFormAction(table, 1, now), 0);
    EXPECT_EQ(table.At(i)->stopReason, kGwStopRequested);
    // Ended with retries and waiting demand: the reset clears them and schedules by the timetable again.
    table.Completed(i, 0, kGwStopRequested);
    GatewayRecord* r = table.At(i);
    r->retryCount = 2;
    r->demandCount = 7;
    r->requestBits = kGwRequestStop;
    // A time just past makes the gateway due, so the final check shows that the reset computes the
    // next run anew and does not keep what it finds.
    r->nextRun = now - 1;
    EXPECT_EQ(PRAFormAction(table, 3, now), 0);
    EXPECT_EQ(r->retryCount, 0);
    EXPECT_EQ(r->demandCount, 0u);
    EXPECT_EQ(r->requestBits, 0);
    EXPECT_EQ(r->runReason, kGwScheduled);
    EXPECT_EQ(r->nextRun, scheduled);
}

TEST(GatewayRunner, ALastRunThatCannotStartKeepsNoShutdownWaiting) {
    QuietServices services;  // no session is ever free
    GatewayRunner runner;
    ASSERT_EQ(runner.Start(4, &services), 0);
    const std::uint32_t now = At(1, 10, 0);
    GatewayRecord g;
    g.name = "_TW_PRAGate";
    g.connType = kGwConnDoc;
    g.runBeforeShutdown = 1;
    ASSERT_EQ(runner.Table().Define(g, now), 0);
    // ShutdownAll tries the last run at once. As no session can be had, it reports that the server
    // may stop and leaves nothing pending, so the later poll has no shutdown to announce.
    EXPECT_TRUE(runner.ShutdownAll(now));
    EXPECT_FALSE(runner.ShutdownPending());
    EXPECT_FALSE(runner.ShutdownDue(now + kGwShutdownWait));
}

}  // namespace
}  // namespace tw::mta
