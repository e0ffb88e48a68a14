/*
 * Drives the client application through start-up, idle work, login, retries and message dispatch
 * against an in-process fake server. ClientEnv initialises the application, replaces its connect,
 * program-start and pump hooks, and puts it on a manual clock. The tests move both ends of the
 * link along with IdleUntil, which also advances the clock, so time-outs and retry delays are
 * measured in ticks with no real waiting.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeServer.h"
#include "tw/client/CServerObject.h"
#include "tw/framework/CApp.h"

namespace tw::client {
namespace {

using testing::ClientEnv;
using testing::Get16;
using testing::Put16;

TEST(StartUp, ThreeConnectionDocumentsBecomeCommands7000To7002InNameOrder) {
    tw::testing::TempFolder f;
    f.Put("TWP/b.twp", "CONNTYPE 8");
    f.Put("TWP/A.TWP", "CONNTYPE 8");
    f.Put("TWP/c.Twp", "CONNTYPE 15");
    // The extension matches in any mix of case and this text file is left out, so three of the
    // four files count.
    f.Put("TWP/notes.txt", "x");
    ClientEnv env;
    StartOptions o;
    o.programFolder = f.path();
    ASSERT_EQ(env.app->Initialise(o), 0);
    ASSERT_EQ(env.app->ConnectionDocs().size(), 3u);
    EXPECT_EQ(env.app->ConnectionDocs()[0], "A.TWP");
    EXPECT_EQ(env.app->ConnectionDocs()[1], "b.twp");
    EXPECT_EQ(env.app->ConnectionDocs()[2], "c.Twp");
    // Command 7002 opens the third document and starts the login with its kind.
    env.app->DoCommand(kCmdFirstConnection + 2);
    // The command only brings the login to its waiting state; the connect hook runs in the Idle
    // that follows, so kinds is checked after that.
    EXPECT_EQ(env.app->State(), kStateRetryWait);
    env.app->Idle();
    ASSERT_EQ(env.kinds.size(), 1u);
    EXPECT_EQ(env.kinds[0], 15);
}

TEST(StartUp, CommandLineOpensTheSettingsAndPostsLogIn) {
    ClientEnv env;
    env.folder.Put("TWP/office.twp", "CONNTYPE 8 SERVER localhost");
    env.folder.Put("my settings.tws", "CONNVIA office.twp USERID carol PASSWORD pw RETRIES 2");
    int before = framework::CApp::PendingCommands();
    StartOptions o;
    o.programFolder = env.folder.path();
    o.commandLine = "\"" + (env.folder / "my settings.tws") + "\"";
    ASSERT_EQ(env.app->Initialise(o), 0);
    EXPECT_EQ(framework::CApp::PendingCommands(), before + 1);
    // The kind comes from office.twp, which CONNVIA names, while the user and the retries come
    // from the settings file itself.
    EXPECT_EQ(env.app->ConnectionDoc().connType, 8);
    EXPECT_EQ(env.app->ConnectionDoc().retries, 2);
    EXPECT_EQ(env.app->Login().UserId(), "carol");
    env.app->Idle();  // runs the posted log-in command
    EXPECT_EQ(env.app->State(), kStateRetryWait);
    // An empty command line opens nothing and posts nothing.
    ClientEnv quiet;
    // The constructor of ClientEnv has already run Initialise with an empty command line, and the
    // command posted earlier was run by Idle, so the count here is plain zero.
    EXPECT_EQ(framework::CApp::PendingCommands(), 0);
    EXPECT_EQ(quiet.app->ConnectionDoc().userId, "");
}

TEST(Idle, PeriodicWorkRunsOnCalls1_12_23) {
    ClientEnv env;
    std::vector<int> runs;
    for (int call = 1; call <= 34; ++call) {
        int before = env.app->PeriodicRuns();
        env.app->Idle();
        if (env.app->PeriodicRuns() != before) runs.push_back(call);
    }
    // The work runs on the first call and then on each eleventh after it: 1 + 11 = 12, 12 + 11 =
    // 23, 23 + 11 = 34.
    EXPECT_EQ(runs, (std::vector<int>{1, 12, 23, 34}));
}

TEST(Connection, LogsInOpensTheDesktopAndLogsOff) {
    ClientEnv env;
    SettingsDoc doc;
    doc.userId = "dave";
    doc.password = "pw";
    doc.connType = 8;
    env.app->SetConnectionDoc(doc);
    ASSERT_EQ(env.app->StartLogin(), 0);
    std::vector<testing::Received> got;
    env.IdleUntil([&] {
        for (auto& m : env.ServerReceive()) got.push_back(m);
        return !got.empty();
    }, "the login request");
    EXPECT_EQ(env.app->State(), kStateLoginSent);
    ASSERT_EQ(got[0].code, 4);
    ASSERT_GE(got[0].body.size(), 36u);
    const std::uint8_t* rec = got[0].body.data();
    // User id and password travel as counted strings: length 4 at byte 0 before "dave", and length
    // 2 at byte 16 for "pw".
    EXPECT_EQ(rec[0], 4);
    EXPECT_EQ(std::memcmp(rec + 1, "dave", 4), 0);
    EXPECT_EQ(rec[16], 2);
    EXPECT_EQ(Get16(rec, 30), 13);
    EXPECT_EQ(Get16(rec, 32), 3500);
    EXPECT_EQ(rec[34], 0xA3);
    env.Reply(4, ClientEnv::SuccessReply(5, 3500), 47);
    env.IdleUntil([&] { return env.app->State() == kStateLoggedIn; }, "logged in");
    // The desktop the reply names (id 5) is a live object at once; the server sends its
    // items unasked, and the end of its data.
    CServerObject* desktop = env.app->Objects().Find(5);
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->Class(), ObjClass::kFileList);
    EXPECT_EQ(desktop->ObjType(), 0);
    EXPECT_EQ(env.app->DesktopId(), 5);
    for (int i = 0; i < 2; ++i) {
        // An 8-byte head precedes the record, so the item's type is at byte 8, its name length at
        // 8 + 15 = 23 and the characters start at 24.
        std::vector<std::uint8_t> item(8 + 89 + 1, 0);
        Put16(item.data(), 0, 5);
        Put16(item.data(), 2, 1);
        Put16(item.data(), 4, i);
        item[8] = std::uint8_t(i == 0 ? 1 : 2);  // the mailbox, then a folder
        const char* name = i == 0 ? "MailBox" : "Projects";
        item[23] = std::uint8_t(std::strlen(name));
        std::memcpy(item.data() + 24, name, item[23]);
        env.Reply(8, item, int(item.size()));
    }
    std::vector<std::uint8_t> end(8, 0);
    Put16(end.data(), 0, 5);
    Put16(end.data(), 2, 24);
    env.Reply(24, end, 8);
    env.IdleUntil([&] { return desktop->DataEnded(); }, "the desktop's end of data");
    EXPECT_EQ(desktop->ItemCount(), 2);
    // Type and name must both match: Projects has type 2, so asking for it with type 1 gives -1. A
    // null name matches on the type alone.
    EXPECT_EQ(desktop->FindItem(1, "MailBox"), 0);
    EXPECT_EQ(desktop->FindItem(2, nullptr), 1);
    EXPECT_EQ(desktop->FindItem(1, "Projects"), -1);
    // Opening the mailbox item: request 7 (desktop, index 0) and, on its reply, the mailbox.
    ASSERT_EQ(env.app->OpenItem(5, 0), 0);
    got.clear();
    env.IdleUntil([&] {
        for (auto& m : env.ServerReceive()) got.push_back(m);
        return !got.empty();
    }, "the open request");
    ASSERT_EQ(got[0].code, 7);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 5);
    EXPECT_EQ(Get16(got[0].body.data(), 2), 0);
    std::vector<std::uint8_t> open(34, 0);
    open[2] = 24;  // the user's own mailbox
    Put16(open.data(), 4, 12);
    env.Reply(7, open, 34);
    env.IdleUntil([&] { return env.app->Objects().Find(12) != nullptr; }, "the mailbox object");
    CServerObject* mailbox = env.app->Objects().Find(12);
    EXPECT_EQ(mailbox->ObjType(), 24);
    EXPECT_EQ(mailbox->ItemInfo()[0], 1) << "the item information of the desktop's item";
    // Log off: the server answers 5 and the link closes.
    env.onPump = [&] {
        for (auto& m : env.ServerReceive())
            if (m.code == 5) env.Reply(5, std::vector<std::uint8_t>(14, 0), 14);
    };
    // The test gets no turn while Disconnect runs, so the server's answer has to come from the
    // pump hook set above.
    EXPECT_EQ(env.app->Disconnect(), 1);
    EXPECT_EQ(env.app->State(), kStateOffline);
    EXPECT_EQ(env.app->Link(), nullptr);
    EXPECT_EQ(env.app->Objects().Census(), 0);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(env.dialogs.shown().empty()) << env.dialogs.shown().front().text;
}

TEST(Connection, NoLoginReplyTimesOutAfter1801Ticks) {
    ClientEnv env;
    ASSERT_EQ(env.app->StartLogin(), 0);
    env.IdleUntil([&] { return env.app->State() == kStateLoginSent; }, "login sent");
    std::uint32_t start = std::uint32_t(platform::NowTicks());
    // The cap of 4000 passes fails the test if the time-out does not come; the check on waited
    // sets only the lower bound.
    env.IdleUntil([&] { return env.app->State() != kStateLoginSent; }, "the time-out", 4000);
    std::uint32_t waited = std::uint32_t(platform::NowTicks()) - start;
    EXPECT_GE(waited, 1800u);
    EXPECT_EQ(env.app->State(), kStateOffline);
    EXPECT_EQ(env.app->LastFailure(), kRcLoginTimeout);
    ASSERT_FALSE(env.dialogs.shown().empty());
    EXPECT_NE(env.dialogs.shown().back().text.find("4037"), std::string::npos) << env.dialogs.shown().back().text;
}

TEST(Connection, RetriesAsTheDocumentSaysThenAlerts) {
    ClientEnv env;
    SettingsDoc doc;
    doc.connType = 8;
    doc.retries = 2;
    doc.retryDelay = 3;
    env.app->SetConnectionDoc(doc);
    env.connectResult = 1044;
    ASSERT_EQ(env.app->StartLogin(), 0);
    env.IdleUntil([&] { return env.app->State() == kStateOffline; }, "the last failure", 2000);
    EXPECT_EQ(env.connects, 3);  // the first attempt and two retries
    EXPECT_EQ(env.starts, 0);    // TCP never starts the personal server
    EXPECT_EQ(env.app->LastFailure(), 1044);
    // There is one dialog for three attempts, so the alert comes after the last failure and not
    // after each.
    ASSERT_EQ(env.dialogs.shown().size(), 1u);
}

TEST(Connection, PersonalServerStartsOnceThen25RetriesTwoSecondsApart) {
    ClientEnv env;
    env.folder.Put("twspra", "#!/bin/sh\n");
    StartOptions o;
    o.programFolder = env.folder.path();
    // The constructor initialised the application before the program file existed, so it is
    // initialised again to find it. The file is not run, since the startProgram hook only counts
    // the call.
    ASSERT_EQ(env.app->Initialise(o), 0);
    ASSERT_TRUE(env.app->PersonalServerPresent());
    SettingsDoc doc;
    doc.connType = 15;
    env.app->SetConnectionDoc(doc);
    env.connectResult = 1044;
    std::vector<std::uint32_t> at;
    // This replaces the fixture's hook to note the tick of each attempt, so env.connects does not
    // count them here.
    env.app->Hooks().connect = [&](std::unique_ptr<comm::CTWP>&, int, const comm::LinkSettings&) {
        at.push_back(std::uint32_t(platform::NowTicks()));
        return Result(1044);
    };
    ASSERT_EQ(env.app->StartLogin(), 0);
    env.IdleUntil([&] { return env.app->State() == kStateOffline; }, "the retries to end", 10000);
    EXPECT_EQ(env.starts, 1);
    // One attempt and 25 retries make 26, and 25 waits of 120 ticks take 3000 ticks, well inside
    // the cap of 10000 passes.
    ASSERT_EQ(at.size(), 26u);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 120u) << i;
    ASSERT_EQ(env.dialogs.shown().size(), 1u);
    // Without the program beside the client the alert says it was not found.
    ClientEnv none;
    none.app->SetConnectionDoc(doc);
    none.connectResult = 1044;
    ASSERT_EQ(none.app->StartLogin(), 0);
    // Asking for a counted connect as well keeps an offline state from before the first attempt
    // from ending the wait.
    none.IdleUntil([&] { return none.app->State() == kStateOffline && none.connects > 0; }, "the failure");
    EXPECT_EQ(none.app->LastFailure(), kRcServerNotFound);
}

TEST(Receive, NineQueuedMessagesTakeTwoIdleCalls) {
    ClientEnv env;
    env.LogIn();
    ASSERT_EQ(env.app->State(), kStateLoggedIn);
    env.ServerReceive();
    for (int i = 0; i < 9; ++i) env.Reply(18, std::vector<std::uint8_t>(2, 0), 2);
    // All nine replies are put on the link before the client looks, so the split of eight and one
    // comes from the client's own limit for a call. The link's window of 16 messages lets nine be
    // under way at once.
    for (int i = 0; i < 20; ++i) env.server->Idle();
    int before = MessagesDispatched();
    env.app->Idle();
    EXPECT_EQ(MessagesDispatched() - before, 8);
    env.app->Idle();
    EXPECT_EQ(MessagesDispatched() - before, 9);
}

}  // namespace
}  // namespace tw::client
