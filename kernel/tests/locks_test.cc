/*
 * Runs small task bodies on the task kernel with the fixture's clock, and checks who gets a lock,
 * after how many ticks, and what becomes of it on a time-out. A test points gScene at a Scene on
 * its own stack, creates the tasks and calls RunAll; the tasks record their steps and results
 * there and the test reads them afterwards. Creation order matters, because the task with index 1
 * runs before index 0. The later tests time sleeps through gSlept and compare mailbox folders
 * without tasks.
 */
#include <vector>

#include "KernelFixture.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/OpenFile.h"

namespace tw::kernel {
namespace {

using LocksTest = KernelTest;

// Shared state of the task bodies below.
struct Scene {
    std::uint32_t word = 0;
    OFR ofr;
    bool useFile = false;
    std::uint64_t hold = 0;
    // Starts at -1, which neither outcome of a wait gives (1 taken, 0 timed out), so a task that
    // never ran is noticed.
    int taken = -1;
    Result readResult = -1;
    std::uint64_t waited = 0;
    std::vector<std::string> steps;
    bool holderKeptLock = false;
};
Scene* gScene;

// Index 1 runs first: it takes the lock, holds it for `hold` ticks, then frees it.
std::int32_t Holder(std::int32_t) {
    Scene& s = *gScene;
    if (s.useFile) {
        EXPECT_EQ(WaitLock(s.ofr), 1);
    } else {
        EXPECT_EQ(WaitGlobLock(s.word), 1);
    }
    s.steps.push_back("held");
    TaskSleepTicks(s.hold - 1);  // wakes once hold ticks have passed
    // Looked at just before the release, so a waiter that cleared or took over the lock while
    // giving up would be caught. A file lock also records its owner; the global word just holds 1.
    s.holderKeptLock = s.useFile ? (s.ofr.lock == 1 && s.ofr.lockOwner == CurrentTask()) : s.word == 1;
    s.steps.push_back("released");
    if (s.useFile) Unlock(s.ofr);
    else UnlockGlob(s.word);
    return 0;
}

std::int32_t Waiter(std::int32_t) {
    Scene& s = *gScene;
    // Holder took the lock in this same tick, so after a successful wait the waited time equals
    // hold.
    std::uint64_t start = NowTicks();
    s.steps.push_back("waiting");
    s.taken = s.useFile ? WaitLock(s.ofr) : WaitGlobLock(s.word);
    s.waited = NowTicks() - start;
    s.steps.push_back(s.taken ? "taken" : "timed out");
    // After a time-out the lock still belongs to Holder, so it is freed here only when it was
    // really taken.
    if (s.taken) {
        if (s.useFile) Unlock(s.ofr);
        else UnlockGlob(s.word);
    }
    return 0;
}

// A wait goes on until more than 600 ticks have passed. A lock freed at tick 600 is therefore
// still taken, while with a hold of 601 the waiter gives up at tick 601 and gets 0.
TEST_F(LocksTest, WaitersTakeAWordFreedBeforeTheTimeOutAndGiveUpAfterIt) {
    struct Case {
        bool file;
        std::uint64_t hold;
        int taken;
        const char* line;
    } cases[] = {
        {false, 599, 1, nullptr},
        {false, 600, 1, nullptr},
        {false, 601, 0, "WaitGlobLock has timed out"},
        {true, 599, 1, nullptr},
        {true, 601, 0, "WaitLock has timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.file ? "file" : "global") << " hold " << c.hold);
        Scene scene;
        scene.useFile = c.file;
        scene.hold = c.hold;
        gScene = &scene;
        console.clear();
        // Waiter gets index 0 and Holder index 1, so Holder owns the lock before Waiter asks for
        // it.
        ASSERT_EQ(TaskCreate(20000, Waiter, nullptr, 0, nullptr), 0);
        ASSERT_EQ(TaskCreate(20000, Holder, nullptr, 0, nullptr), 1);
        RunAll();
        EXPECT_EQ(scene.taken, c.taken);
        EXPECT_TRUE(scene.holderKeptLock);
        if (c.line) {
            EXPECT_EQ(scene.waited, 601u);
            EXPECT_NE(console.find(std::string("] ") + c.line + " Error 1019 - L1001/19 \n"),
                      std::string::npos)
                << console;
        } else {
            EXPECT_EQ(scene.steps, (std::vector<std::string>{"held", "waiting", "released", "taken"}));
            EXPECT_EQ(scene.waited, c.hold);
            EXPECT_EQ(console, "");
        }
        EXPECT_EQ(scene.word, 0u);
        EXPECT_EQ(scene.ofr.lock, 0u);
        // Without the reset the next case would not get task indexes 0 and 1 again.
        ASSERT_TRUE(TaskKernelReset());
        TaskTimerInit(0, &currentSession, 0);
    }
}

std::int32_t TakeFreeWord(std::int32_t) {
    Scene& s = *gScene;
    s.taken = WaitGlobLock(s.word);
    s.steps.push_back("took");
    UnlockGlob(s.word);
    return 0;
}

std::int32_t Note(std::int32_t) {
    gScene->steps.push_back("other");
    return 0;
}

TEST_F(LocksTest, AFreeWordIsTakenWithoutYieldingAndAFreeOneReportedOnUnlock) {
    Scene scene;
    gScene = &scene;
    ASSERT_EQ(TaskCreate(20000, Note, nullptr, 0, nullptr), 0);
    ASSERT_EQ(TaskCreate(20000, TakeFreeWord, nullptr, 0, nullptr), 1);
    RunAll();
    // Had the wait yielded on a free word, Note would have had its turn first and "other" would
    // lead the list.
    EXPECT_EQ(scene.steps, (std::vector<std::string>{"took", "other"}));
    EXPECT_EQ(scene.taken, 1);
    EXPECT_EQ(console, "");
    // The task has freed the word already. A second unlock logs a message and leaves the word at 0
    // instead of wrapping below it.
    UnlockGlob(scene.word);
    EXPECT_NE(console.find("UnlockGlob: Not locked\n"), std::string::npos);
    EXPECT_EQ(scene.word, 0u);
}

std::int32_t Reader(std::int32_t) {
    Scene& s = *gScene;
    ItemRec rec;
    std::uint32_t offset = 0;
    s.readResult = ReadItemRec(s.ofr, 0, &offset, rec);
    return 0;
}

TEST_F(LocksTest, AnItemReadFailsWith1021WhenTheLockTimesOut) {
    Scene scene;
    MemoryFile file(4096);
    scene.ofr.file = &file;
    scene.useFile = true;
    // Longer than the 600 ticks a wait allows, so the lock cannot come free in time for the read.
    scene.hold = 700;
    gScene = &scene;
    ASSERT_EQ(TaskCreate(20000, Reader, nullptr, 0, nullptr), 0);
    ASSERT_EQ(TaskCreate(20000, Holder, nullptr, 0, nullptr), 1);
    RunAll();
    EXPECT_EQ(scene.readResult, 1021);
    EXPECT_TRUE(scene.holderKeptLock);  // the failed read left the holder's lock alone
    // Nothing was read, which shows that the lock is asked for before the file is touched.
    EXPECT_TRUE(file.reads.empty());
    EXPECT_NE(console.find("WaitLock has timed out Error 1019"), std::string::npos);
}

// A write that comes while another task holds the lock waits for it and never
// clears the other's lock.
std::int32_t ReadThenWrite(std::int32_t) {
    Scene& s = *gScene;
    ItemRec rec;
    std::uint32_t offset = 0;
    // Item 1 lies one record after itemOffset, at 100 + 184 = 284. The read hands that offset back
    // for the write below.
    EXPECT_EQ(ReadItemRec(s.ofr, 1, &offset, rec), 0);
    s.steps.push_back("read");
    TaskYield();  // the other task takes the lock meanwhile
    rec.value6 = 77;
    s.steps.push_back("write");
    // The other task sleeps with the lock held, so this call has to wait and "written" can only
    // follow "released".
    s.readResult = WriteItemRec(s.ofr, offset, rec);
    s.steps.push_back("written");
    return 0;
}

std::int32_t GrabAfterRead(std::int32_t) {
    Scene& s = *gScene;
    while (s.steps.empty()) TaskYield();
    // The read has given its own lock back by now, so this succeeds before the writer has its next
    // turn.
    EXPECT_EQ(WaitLock(s.ofr), 1);
    s.steps.push_back("grabbed");
    TaskSleepTicks(50);
    s.holderKeptLock = s.ofr.lock == 1 && s.ofr.lockOwner == CurrentTask();
    s.steps.push_back("released");
    Unlock(s.ofr);
    return 0;
}

TEST_F(LocksTest, WriteItemRecNeverClearsALockItDoesNotHold) {
    Scene scene;
    MemoryFile file(4096);
    scene.ofr.file = &file;
    scene.ofr.itemOffset = 100;
    gScene = &scene;
    ASSERT_EQ(TaskCreate(20000, GrabAfterRead, nullptr, 0, nullptr), 0);
    ASSERT_EQ(TaskCreate(20000, ReadThenWrite, nullptr, 0, nullptr), 1);
    RunAll();
    EXPECT_EQ(scene.readResult, 0);
    EXPECT_TRUE(scene.holderKeptLock);
    EXPECT_EQ(scene.steps,
              (std::vector<std::string>{"read", "grabbed", "write", "released", "written"}));
    EXPECT_EQ(file.writes, (std::vector<std::uint32_t>{284}));
    // value6 sits at byte 6 of the record, so 77 lands at 290 in the file.
    EXPECT_EQ(file.bytes[284 + 6], 77);
    EXPECT_EQ(scene.ofr.lock, 0u);
}

TEST_F(LocksTest, AWriteUnderTheCallersOwnLockUsesAndClearsIt) {
    MemoryFile file(1024);
    OFR ofr;
    ofr.file = &file;
    ofr.itemOffset = 100;
    // The caller owns the lock when WriteItemRec runs, so the write must recognise its own lock
    // instead of waiting for it to be freed.
    ASSERT_EQ(WaitLock(ofr), 1);
    ItemRec rec{};
    EXPECT_EQ(WriteItemRec(ofr, 100, rec), 0);
    EXPECT_EQ(ofr.lock, 0u);
    // The offset 100 + 10 * 184 = 1940 is past the file's 1024 bytes, so the write fails. The lock
    // has to be free after this path too.
    EXPECT_EQ(WriteItemRec(ofr, 100 + 10 * 184, rec), 4102);  // the write's code passes through
    EXPECT_EQ(ofr.lock, 0u);
}

// Sleeps.
std::uint64_t gSlept;
std::int32_t SleepHundred(std::int32_t) {
    std::uint64_t start = NowTicks();
    // Returns once more than 100 ticks have passed, hence the 101 expected below.
    TaskSleepTicks(100);
    gSlept = NowTicks() - start;
    return 0;
}

std::int32_t SleepSeconds(std::int32_t) {
    std::uint32_t start = NowSeconds();
    TaskSleepSecs(3);
    gSlept = NowSeconds() - start;
    return 0;
}

std::int32_t YieldThrice(std::int32_t) {
    for (int i = 0; i < 3; ++i) TaskYield();
    return 0;
}

std::int32_t StopServerLater(std::int32_t) {
    TaskSleepTicks(10);
    serverRunning = 0;
    return 0;
}

TEST_F(LocksTest, SleepsRunOnTheClockPollTheLinkAndEndWhenTheServerStops) {
    SessionRecord session;
    // The session serves as its own link, so the link is not null and the sleep has something to
    // poll.
    session.link = &session;
    gSlept = 0;
    ASSERT_EQ(TaskCreate(20000, SleepHundred, &session, 0, nullptr), 0);
    ASSERT_EQ(TaskCreate(20000, YieldThrice, nullptr, 0, nullptr), 1);
    RunAll();
    EXPECT_EQ(gSlept, 101u);
    EXPECT_GT(sessions.polls, 0);

    ASSERT_TRUE(TaskKernelReset());
    ASSERT_EQ(TaskCreate(20000, SleepSeconds, nullptr, 0, nullptr), 0);
    RunAll();
    EXPECT_EQ(gSlept, 4u);  // until more than 3 seconds have passed

    ASSERT_TRUE(TaskKernelReset());
    gSlept = 0;
    ASSERT_EQ(TaskCreate(20000, SleepHundred, nullptr, 0, nullptr), 0);
    ASSERT_EQ(TaskCreate(20000, StopServerLater, nullptr, 0, nullptr), 1);
    RunAll();
    // The other task's sleep of 10 ends at tick 11 and clears serverRunning, which ends the sleep
    // of 100 in the same tick.
    EXPECT_EQ(gSlept, 11u);
}

TEST_F(LocksTest, IsCurrentUserComparesTheMailboxFolder) {
    EXPECT_EQ(IsCurrentUser(3, 99), 0);
    SessionRecord s;
    s.userNumber = 0;
    s.userId = 12;  // the directory id is not a folder
    currentSession = &s;
    EXPECT_EQ(IsCurrentUser(0, 12), 0);
    s.mailboxVolume = 3;
    s.mailboxFolder = 99;
    // Volume and folder must both match; the next two lines change one of them at a time.
    EXPECT_EQ(IsCurrentUser(3, 99), 1);
    EXPECT_EQ(IsCurrentUser(3, 98), 0);
    EXPECT_EQ(IsCurrentUser(4, 99), 0);
}

}  // namespace
}  // namespace tw::kernel
