/*
 * Runs small cooperative tasks on the kernel's scheduler and checks their order, session pointer,
 * stacks, idle waits and locks. A task body receives only its index, so it leaves what it saw in
 * globals, which the test clears or sets before RunAll and reads once the tasks have ended. Tasks
 * switch only where they yield, sleep or wait, so the expected orders are exact and the globals
 * need no locking. The larger tests carve their stacks from one region, which has to be taken
 * before the first carve and is given back after the run.
 */
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "KernelFixture.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/OpenFile.h"

namespace tw::kernel {
namespace {

// What a task saw at one moment: its own index, the current session and the states of the first
// three tasks.
struct Visit {
    int task;
    SessionRecord* session;
    int states[3];  // TaskState of tasks 0 to 2 during the visit
};
std::vector<Visit> gVisits;
// Tasks hold pointers into this array while they run. It is indexed by task number in the small
// tests and by task number less three under the full load.
SessionRecord gSessions[300];

// Records three visits and yields after each one. The third yield is followed by one more resume,
// which only leaves the loop and ends the task.
std::int32_t YieldTwice(std::int32_t index) {
    for (int i = 0; i < 3; ++i) {
        gVisits.push_back({index, currentSession, {TaskState(0), TaskState(1), TaskState(2)}});
        TaskYield();
    }
    return 0;
}

std::int32_t EndAtOnce(std::int32_t index) {
    gVisits.push_back({index, currentSession, {TaskState(0), TaskState(1), TaskState(2)}});
    return 0;
}

using TasksTest = KernelTest;

TEST_F(TasksTest, RoundRobinFromTaskOneAndSessionPointerFollowsEverySwitch) {
    gVisits.clear();
    for (int i = 0; i < 3; ++i) {
        gSessions[i].number = std::int16_t(i);
        ASSERT_EQ(TaskCreate(20000, YieldTwice, &gSessions[i], 0, nullptr), i);
    }
    RunAll();
    std::vector<int> order;
    for (const Visit& v : gVisits) {
        order.push_back(v.task);
        EXPECT_EQ(v.session, &gSessions[v.task]);
    }
    // The round begins with task 1 and reaches task 0 last. Three visits for each of three tasks
    // give the same triple three times.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 1, 2, 0, 1, 2, 0}));
    // The running task reads as resumed, the others as switched out once they have run.
    using S = std::vector<int>;
    auto states = [](const Visit& v) { return S(v.states, v.states + 3); };
    // At the first visit only task 1 has started. At the second it is switched out, task 2 is
    // running and task 0 is still new; from the third visit on all have run.
    EXPECT_EQ(states(gVisits[0]), (S{kTaskNew, kTaskResumed, kTaskNew}));
    EXPECT_EQ(states(gVisits[1]), (S{kTaskNew, kTaskSwitchedOut, kTaskResumed}));
    for (std::size_t i = 2; i < gVisits.size(); ++i) {
        S want(3, kTaskSwitchedOut);
        want[std::size_t(gVisits[i].task)] = kTaskResumed;
        EXPECT_EQ(states(gVisits[i]), want) << "visit " << i;
    }
    EXPECT_EQ(CurrentTask(), kSchedulerTask);
    EXPECT_EQ(currentSession, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TaskState(i), kTaskEnded);
}

TEST_F(TasksTest, TaskThatNeverYieldsEndsAndTheNextStartsAtOnce) {
    gVisits.clear();
    ASSERT_EQ(TaskCreate(15000, EndAtOnce, nullptr, 0, nullptr), 0);
    ASSERT_EQ(TaskCreate(15000, YieldTwice, &gSessions[1], 0, nullptr), 1);
    ASSERT_EQ(TaskCreate(15000, EndAtOnce, &gSessions[2], 0, nullptr), 2);
    RunAll();
    std::vector<int> order;
    for (const Visit& v : gVisits) order.push_back(v.task);
    // Task 1 is resumed at once while the others have ended.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 1, 1}));
    EXPECT_EQ(TaskState(0), kTaskEnded);
    EXPECT_EQ(TaskState(2), kTaskEnded);
    EXPECT_EQ(CurrentTask(), kSchedulerTask);
}

// Creates a task of its own before it first yields.
std::int32_t Spawner(std::int32_t index) {
    gVisits.push_back({index, currentSession});
    // The new task must get index 2, the next free one. Otherwise this task ends early, its second
    // visit is missing and the order check fails.
    if (TaskCreate(20000, YieldTwice, &gSessions[2], 0, nullptr) != 2) return 0;
    TaskYield();
    gVisits.push_back({index, currentSession});
    return 0;
}

TEST_F(TasksTest, ATaskCreatedWhileOthersRunJoinsTheRoundAtOnce) {
    gVisits.clear();
    ASSERT_EQ(TaskCreate(20000, YieldTwice, &gSessions[0], 0, nullptr), 0);
    ASSERT_EQ(TaskCreate(20000, Spawner, &gSessions[1], 0, nullptr), 1);
    RunAll();
    std::vector<int> order;
    for (const Visit& v : gVisits) {
        order.push_back(v.task);
        EXPECT_EQ(v.session, &gSessions[v.task]);
    }
    // Task 2 runs in the same round in which task 1 created it, before task 0 has started. Task 1
    // ends after its second visit, so the last round is only 2 and 0.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 1, 2, 0, 2, 0}));
    EXPECT_EQ(TaskCount(), 3);
}

TEST_F(TasksTest, CreationLimits) {
    // One byte over the largest request is refused, and the refusal uses up no slot: the loop
    // below still gets index 0 first. That first task asks for exactly the largest size.
    EXPECT_EQ(TaskCreate(kMaxStackRequest + 1, EndAtOnce, nullptr, 0, nullptr), -1);
    for (int i = 0; i < kMaxTasks; ++i) {
        ASSERT_EQ(TaskCreate(i == 0 ? kMaxStackRequest : 2000, EndAtOnce, nullptr, 0, nullptr), i);
    }
    EXPECT_EQ(TaskCreate(2000, EndAtOnce, nullptr, 0, nullptr), -1);
    EXPECT_EQ(TaskStackSize(0), kMaxStackRequest);
    // Valid indexes run from 0 to kMaxTasks - 1, so this is the first one outside.
    EXPECT_EQ(TaskState(kMaxTasks), -1);
    gVisits.clear();
    RunAll();
    EXPECT_EQ(gVisits.size(), std::size_t(kMaxTasks));
}

TEST_F(TasksTest, YieldWhileSwitchingIsDisabledReturnsAtOnce) {
    gVisits.clear();
    ASSERT_EQ(TaskCreate(20000, EndAtOnce, &gSessions[0], 0, nullptr), 0);
    // Switching is off at first, so this yield must come straight back. The second one shows that
    // disabling takes effect again after an enable.
    TaskYield();
    TaskSchedEnable();
    TaskSchedDisable();
    TaskYield();
    EXPECT_TRUE(gVisits.empty());
    EXPECT_EQ(TaskState(0), kTaskNew);
    EXPECT_EQ(CurrentTask(), kSchedulerTask);
    // The task held back so far must still be there and run exactly once.
    RunAll();
    EXPECT_EQ(gVisits.size(), 1u);
}

TEST_F(TasksTest, RegionRefusesWhatItCannotHold) {
    void* base = nullptr;
    ASSERT_TRUE(SwitchToTaskStack(30000, &base));
    ASSERT_NE(base, nullptr);
    // Starts out as its own address, which is not null, so the null found afterwards proves that
    // the refused call wrote the pointer.
    void* again = &again;
    EXPECT_FALSE(SwitchToTaskStack(30000, &again));
    EXPECT_EQ(again, nullptr);
    void* first = CarveTaskStack(20000);
    EXPECT_NE(first, nullptr);
    EXPECT_TRUE(console.empty());
    // Of 30,000 bytes, 20,000 are gone. Asking for 10,001 must fail with a message and take
    // nothing, so that exactly 10,000 can still be carved.
    EXPECT_EQ(CarveTaskStack(10001), nullptr);
    EXPECT_EQ(console, "Insufficient stack buffer.\n");
    EXPECT_NE(CarveTaskStack(10000), nullptr);
    EXPECT_TRUE(ReturnFromTaskStack());
    // The region is already given back, so a second return has nothing to leave and reports false.
    EXPECT_FALSE(ReturnFromTaskStack());
}

// The server's full load: three system tasks and 250 session tasks on stacks from
// one region sized as start-up sizes it.
int gRounds[kMaxTasks];
// Set when a task resumes with another task's session or finds its stack frame changed. Tasks only
// set it and the test checks it once at the end.
bool gWrongSession = false;

std::int32_t Busy(std::int32_t index) {
    for (int round = 0; round < 20; ++round) {
        // Volatile keeps the compiler from dropping the marks at both ends. They are written
        // before the yield and compared after it, when other tasks have used their own stacks.
        volatile char frame[8192];  // real stack use on every task
        frame[0] = char(index);
        frame[sizeof frame - 1] = char(round);
        // Tasks 0 to 2 are the system tasks and have no session, so task 3 belongs to
        // gSessions[0].
        SessionRecord* expected = index < 3 ? nullptr : &gSessions[index - 3];
        if (currentSession != expected) gWrongSession = true;
        ++gRounds[index];
        try {
            // Every odd round throws and catches before yielding, so ten of the twenty rounds
            // unwind on the task's own stack.
            if (round % 2) throw round;  // unwinding on a task stack
        } catch (int) {
        }
        TaskYield();
        if (frame[0] != char(index) || frame[sizeof frame - 1] != char(round)) gWrongSession = true;
    }
    return 0;
}

TEST_F(TasksTest, TwoHundredFiftySessionsAndTheSystemTasksShareOneRegion) {
    const std::uint32_t sessions = 250;
    void* base = nullptr;
    // The region is 250 * 20,000 + 80,000 = 5,080,000 bytes. The system tasks ask for 60,000 and
    // the sessions for 5,000,000, which leaves 20,000 over.
    ASSERT_TRUE(SwitchToTaskStack(sessions * 20000 + 80000, &base));
    const std::uint32_t system[] = {15000, 30000, 15000};
    for (std::uint32_t size : system) {
        ASSERT_GE(TaskCreate(size, Busy, nullptr, 0, CarveTaskStack(size)), 0);
    }
    for (std::uint32_t i = 0; i < sessions; ++i) {
        gSessions[i].number = std::int16_t(i + 1);
        ASSERT_GE(TaskCreate(20000, Busy, &gSessions[i], 0, CarveTaskStack(20000)), 0);
    }
    // A refused carve prints a message, so an empty console shows that every stack came from the
    // region.
    EXPECT_TRUE(console.empty());
    for (int i = 0; i < TaskCount(); ++i) gRounds[i] = 0;
    gWrongSession = false;
    RunAll();
    EXPECT_FALSE(gWrongSession);
    for (int i = 0; i < TaskCount(); ++i) EXPECT_EQ(gRounds[i], 20) << i;
    EXPECT_TRUE(ReturnFromTaskStack());
}

// Idle tasks make the scheduler wait for the earliest wake-up rather than spin.
std::uint64_t gDeadlines[2] = {1500, 1300};
std::vector<std::uint64_t> gWoke;

// Checks the clock again after each yield, because control may come back before this task's own
// deadline, for instance when the other task's wake-up ended the wait.
std::int32_t SleepUntil(std::int32_t index) {
    while (NowTicks() < gDeadlines[index]) TaskYieldIdle(gDeadlines[index]);
    gWoke.push_back(NowTicks());
    return 0;
}

TEST_F(TasksTest, AnIdleRoundWaitsForTheEarliestWakeUp) {
    gWoke.clear();
    ASSERT_EQ(TaskCreate(20000, SleepUntil, nullptr, 0, nullptr), 0);
    ASSERT_EQ(TaskCreate(20000, SleepUntil, nullptr, 0, nullptr), 1);
    RunAll();
    // Task 0 sleeps until 1500 and task 1 until 1300. The first wait must end at the earlier time
    // and the second at 1500, one wait for each deadline.
    EXPECT_EQ(gWoke, (std::vector<std::uint64_t>{1300, 1500}));
    EXPECT_EQ(idleWaits, 2);
}

// A runaway recursion faults on the guard page under its own stack.
void* gGuardLow = nullptr;
// The handler takes no arguments of ours, so the bounds of the guard page are passed in these two;
// the upper one is not part of the page.
void* gGuardHigh = nullptr;

// Exit code 42 means the fault address lies in the guard page, 43 that it lies elsewhere. _exit
// may be called from a signal handler, unlike exit.
void OnFault(int, siginfo_t* info, void*) {
    char* a = static_cast<char*>(info->si_addr);
    _exit(a >= static_cast<char*>(gGuardLow) && a < static_cast<char*>(gGuardHigh) ? 42 : 43);
}

// The addition after the call keeps the frame in use, so the recursion cannot become a loop.
// Frames are small compared with a page, so the overflow touches the guard page instead of
// stepping over it.
int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth > 100000000) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

std::int32_t Overflow(std::int32_t) { return Recurse(0); }

void RunOverflow() {
    // The faulting stack has no room left for the handler, so it runs on this one; SA_ONSTACK
    // selects it for both signals.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
    void* base = nullptr;
    SwitchToTaskStack(60000, &base);
    TaskCreate(20000, EndAtOnce, nullptr, 0, CarveTaskStack(20000));
    int victim = TaskCreate(20000, Overflow, nullptr, 0, CarveTaskStack(20000));
    // Stacks grow down, so the guard page is the page directly below the victim's lowest address.
    gGuardHigh = TaskStackBase(victim);
    gGuardLow = static_cast<char*>(gGuardHigh) - sysconf(_SC_PAGESIZE);
    TaskSchedEnable();
    TaskYield();
    // Reached only if no fault came. Code 0 is not the expected 42, so the test then fails.
    _exit(0);
}

TEST_F(TasksTest, StackOverflowHitsTheGuardPage) {
    // In this style the child process runs the test binary afresh instead of going on from a fork
    // of the present state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunOverflow(), ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace tw::kernel

namespace tw::kernel {
namespace {

std::uint64_t gWokeAt = 0;
std::int32_t SleepWithoutHook(std::int32_t) {
    const std::uint64_t deadline = NowTicks() + 250;
    while (NowTicks() < deadline) TaskYieldIdle(deadline);
    gWokeAt = NowTicks();
    return 0;
}

// Without a hook of its own the kernel waits in the process's event loop, which on a
// manual clock moves the clock instead of waiting.
TEST_F(TasksTest, ByDefaultAnIdleRoundWaitsInTheEventLoop) {
    // Removes the fixture's own hook, whose count must therefore still be 0 at the end.
    SetIdleWaitHook(nullptr, nullptr);
    const std::uint64_t start = NowTicks();
    ASSERT_EQ(TaskCreate(20000, SleepWithoutHook, nullptr, 0, nullptr), 0);
    RunAll();
    // The wait moves the clock to the deadline and no further, so the task wakes exactly 250 ticks
    // after the start.
    EXPECT_EQ(gWokeAt, start + 250);
    EXPECT_EQ(idleWaits, 0);
}

}  // namespace
}  // namespace tw::kernel

namespace tw::kernel {
namespace {

// The full server: three system tasks and 250 sessions contending for four lock
// words and one open file, with a system task holding a word past the time-out.
struct Contention {
    std::uint32_t words[4] = {0, 0, 0, 0};
    int holder[4] = {-1, -1, -1, -1};
    OFR ofr;
    int taken = 0, timeouts = 0, reads = 0, readTimeouts = 0, overlaps = 0;
};
Contention* gC;

std::int32_t SessionWork(std::int32_t index) {
    Contention& c = *gC;
    for (int round = 0; round < 5; ++round) {
        // Five rounds over four words: task 5 takes 1, 2, 3, 0 and 1 again, so each session tries
        // every word.
        int w = (index + round) % 4;
        if (WaitGlobLock(c.words[w])) {
            if (c.holder[w] != -1) ++c.overlaps;
            c.holder[w] = index;
            // Sleeps 0 to 6 ticks while holding the word, which lets others run into it. The owner
            // is checked before and after, and cleared before the unlock so that the next one
            // finds -1.
            TaskSleepTicks(std::uint64_t(index % 7));
            if (c.holder[w] != index) ++c.overlaps;
            c.holder[w] = -1;
            UnlockGlob(c.words[w]);
            ++c.taken;
        } else {
            ++c.timeouts;
        }
        ItemRec rec;
        std::uint32_t offset = 0;
        Result rc = ReadItemRec(c.ofr, index % 10, &offset, rec);
        // Only success and 1021 are counted. Any other result is missing from both counts, and the
        // test's sum of 1,250 then falls short.
        if (rc == 0) ++c.reads;
        else if (rc == 1021) ++c.readTimeouts;
    }
    return 0;
}

std::int32_t SystemWork(std::int32_t index) {
    Contention& c = *gC;
    // Task 1 is the first to run, so it gets word 0 without a wait. Holding it for 900 ticks makes
    // sessions that want word 0 time out.
    if (index == 1) {  // holds word 0 well past the time-out
        EXPECT_EQ(WaitGlobLock(c.words[0]), 1);
        c.holder[0] = index;
        TaskSleepTicks(900);
        c.holder[0] = -1;
        UnlockGlob(c.words[0]);
    } else {
        for (int i = 0; i < 50; ++i) TaskYield();
    }
    return 0;
}

TEST_F(TasksTest, TheFullServerLoadWithLockContentionAndTimeOuts) {
    Contention c;
    MemoryFile file(4096);
    file.yielding = true;
    c.ofr.file = &file;
    // The tasks reach the test's local state through this pointer; that works because RunAll
    // returns only after they have ended.
    gC = &c;
    void* base = nullptr;
    ASSERT_TRUE(SwitchToTaskStack(250 * 20000 + 80000, &base));
    const std::uint32_t system[] = {15000, 30000, 15000};
    for (std::uint32_t size : system) ASSERT_GE(TaskCreate(size, SystemWork, nullptr, 0, CarveTaskStack(size)), 0);
    for (int i = 0; i < 250; ++i) {
        gSessions[i].number = std::int16_t(i + 1);
        ASSERT_GE(TaskCreate(20000, SessionWork, &gSessions[i], 0, CarveTaskStack(20000)), 0);
    }
    RunAll();
    EXPECT_EQ(c.overlaps, 0);
    // 250 sessions with five tries each make 1,250, and every try must end as either taken or
    // timed out.
    EXPECT_EQ(c.taken + c.timeouts, 250 * 5);
    EXPECT_GT(c.timeouts, 0);
    EXPECT_EQ(c.reads + c.readTimeouts, 250 * 5);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = console.find("WaitGlobLock has timed out Error 1019", at)) != std::string::npos; ++at)
        ++lines;
    // Each timed-out wait must have printed its line exactly once.
    EXPECT_EQ(lines, std::size_t(c.timeouts));
    // Words left at zero show that every lock taken was released, and that the waits that gave up
    // left nothing behind.
    for (std::uint32_t w : c.words) EXPECT_EQ(w, 0u);
    EXPECT_EQ(c.ofr.lock, 0u);
    EXPECT_TRUE(ReturnFromTaskStack());
}

}  // namespace
}  // namespace tw::kernel
