#include "tw/kernel/Task.h"

#include <boost/context/detail/fcontext.hpp>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "KernelClock.h"
#include "tw/kernel/Log.h"
#include "tw/platform/EventLoop.h"

#if defined(__SANITIZE_ADDRESS__)
#define TW_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_ASAN_FIBERS 1
#endif
#endif
#if defined(TW_ASAN_FIBERS)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define TW_VALGRIND_STACKS 1
#endif

namespace tw::kernel {
namespace {

// The switch itself is Boost.Context's: a jump saves the callee-saved registers and
// the floating-point control words on the current stack and resumes the other
// context; the data it carries is the slot that gave up the processor.
namespace fc = boost::context::detail;

// The switch path is flattened into TaskYield: every extra call and return on it
// costs a mispredicted return after the stack changes.
#define TW_HOT_INLINE inline __attribute__((always_inline))

struct Stack {
    char* base = nullptr;     // lowest usable address, just above the guard page
    std::size_t size = 0;     // usable bytes
    char* map = nullptr;      // own mapping (guard page included), null when not owned
    std::size_t mapSize = 0;
    unsigned valgrindId = 0;
};

struct alignas(64) TaskSlot {
    fc::fcontext_t ctx = nullptr;  // where to resume while switched out
    TaskEntryFn entry = nullptr;
    std::uint32_t stackSize = 0;  // as requested
    Stack stack;
    SessionRecord* value = nullptr;
    // kTaskNew until its first switch-in, then kTaskResumed (live) until kTaskEnded: whether a
    // live task is the running one is gRunning's to say (TaskState), so a switch writes no state.
    std::int32_t state = kTaskNew;
    void* fakeStack = nullptr;    // the sanitizer's record of this stack while switched out
    TaskSlot* next = nullptr;     // the next task in round-robin order that has not ended
};

struct Carved {
    char* base;
    std::size_t size;
    unsigned valgrindId;
};

TaskSlot gTasks[kMaxTasks];
TaskSlot gScheduler;  // the context that entered the first TaskYield
int gCount = 0;
int gLive = 0;
TaskSlot* gRunning = nullptr;  // the running task, null while the scheduler runs
// The task that the running task's next yield switches to, and where that task
// resumes: worked out when the running task was switched in (nobody else runs
// until it yields), null when it must be searched for.
TaskSlot* gNext = nullptr;
fc::fcontext_t gNextCtx = nullptr;
int gSwitchEnable = 0;
// Where each switch stores the task's value: the global TaskTimerInit named, else a sink.
SessionRecord* gValueSink = nullptr;
SessionRecord** gCurrentGlobal = &gValueSink;
// A task that has ended on a stack of its own mapping: the next context to run frees it.
TaskSlot* gEndedOwnStack = nullptr;

// Idle detection: consecutive idle yields, and the earliest wake tick among them.
int gIdleStreak = 0;
std::uint64_t gIdleWake = ~std::uint64_t(0);
// A running task's next TaskYield counts as idle (TaskMarkIdle), with its wake tick.
bool gMarkedIdle = false;
std::uint64_t gMarkedWake = 0;
// By default an idle round waits in the process's event loop: for a message, a
// descriptor or a timer, or until the earliest wake-up that a task named.
void WaitInEventLoop(std::uint64_t wakeTick, void*) {
    std::int64_t ms = -1;
    if (wakeTick != ~std::uint64_t(0)) {
        std::uint64_t now = NowTicks();
        ms = wakeTick > now ? std::int64_t(wakeTick - now) * 16 : 0;
    }
    platform::EventLoop::Main().WaitForWork(ms);
}

IdleWaitFn gIdleHook = WaitInEventLoop;
void* gIdleContext = nullptr;

// The stack region.
char* gRegion = nullptr;
std::size_t gRegionMapSize = 0;
std::size_t gRegionCursor = 0;     // bytes of the mapping handed out
std::uint32_t gRegionSize = 0;     // requested bytes it serves
std::uint32_t gRegionHanded = 0;   // requested bytes handed out
std::vector<Carved> gCarved;

std::size_t PageSize() {
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t RoundPage(std::size_t n) { return (n + PageSize() - 1) & ~(PageSize() - 1); }

// Clears the sanitizer's marks of frames that never returned (an ended task's, a
// task's stack given back): memory mapped there later, or a new task's frames,
// would otherwise look out of bounds.
void ForgetFrames(void* p, std::size_t n) {
#if defined(TW_ASAN_FIBERS)
    __asan_unpoison_memory_region(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void RegisterStack(Stack& s) {
#if defined(TW_VALGRIND_STACKS)
    s.valgrindId = VALGRIND_STACK_REGISTER(s.base, s.base + s.size);
#endif
}

void UnregisterStack(Stack& s) {
#if defined(TW_VALGRIND_STACKS)
    if (s.valgrindId) VALGRIND_STACK_DEREGISTER(s.valgrindId);
#endif
    s.valgrindId = 0;
}

// A stack of its own mapping with a guard page under it.
bool MapOwnStack(std::size_t usable, Stack& out) {
    std::size_t size = RoundPage(usable);
    std::size_t total = size + PageSize();
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) return false;
    char* map = static_cast<char*>(p);
    if (mprotect(map, PageSize(), PROT_NONE) != 0) {
        munmap(map, total);
        return false;
    }
    out.map = map;
    out.mapSize = total;
    out.base = map + PageSize();
    out.size = size;
    RegisterStack(out);
    return true;
}

void ReleaseOwnStack(Stack& s) {
    if (!s.map) return;
    UnregisterStack(s);
    ForgetFrames(s.map, s.mapSize);
    munmap(s.map, s.mapSize);
    s = Stack{};
}

TW_HOT_INLINE void SetCurrentGlobal(SessionRecord* value) { *gCurrentGlobal = value; }

TW_HOT_INLINE void BeginSwitch(TaskSlot* from, TaskSlot* to) {
#if defined(TW_ASAN_FIBERS)
    // An ended task's stack is never entered again: let the sanitizer drop its record.
    __sanitizer_start_switch_fiber(from->state == kTaskEnded ? nullptr : &from->fakeStack,
                                   to->stack.base, to->stack.size);
#else
    (void)from;
    (void)to;
#endif
}

// The first task after self in round-robin order that has not ended (self itself
// when it is the only one).
TW_HOT_INLINE TaskSlot* NextAfter(TaskSlot* self) {
    TaskSlot* const end = gTasks + gCount;
    TaskSlot* n = self;
    do {
        n = n + 1 == end ? gTasks : n + 1;
    } while (n->state > kTaskResumed && n != self);
    return n;
}

// Works out where the next yield of the context just switched in goes.
TW_HOT_INLINE void PlanNext(TaskSlot* self) {
    if (self == &gScheduler) {
        gNext = nullptr;
        return;
    }
    TaskSlot* next = self->next;
    gNext = next;
    gNextCtx = next->ctx;
}

// Takes an ended task out of the round.
void LeaveRound(TaskSlot* self) {
    for (TaskSlot* t = gTasks; t != gTasks + gCount; ++t) {
        if (t->next == self && t != self) t->next = self->next;
    }
    self->next = nullptr;
}

// Puts the newest task into the round, after the last task that has not ended.
void JoinRound(TaskSlot* task) {
    task->next = task;
    for (TaskSlot* t = task; t != gTasks;) {
        --t;
        if (t->state <= kTaskResumed) {
            task->next = t->next;
            t->next = task;
            return;
        }
    }
}

// Runs on the stack just switched to: records where the context that gave up the
// processor resumes, and frees the stack of a task that has just ended.
TW_HOT_INLINE void FinishSwitch(TaskSlot* self, fc::transfer_t t) {
    TaskSlot* prev = static_cast<TaskSlot*>(t.data);
#if defined(TW_ASAN_FIBERS)
    const void* oldBase = nullptr;
    std::size_t oldSize = 0;
    __sanitizer_finish_switch_fiber(self->fakeStack, &oldBase, &oldSize);
    if (prev == &gScheduler) {
        // The scheduler runs on the thread's own stack; learn its bounds here.
        gScheduler.stack.base = static_cast<char*>(const_cast<void*>(oldBase));
        gScheduler.stack.size = oldSize;
    }
#else
    (void)self;
#endif
    prev->ctx = t.fctx;
    if (gEndedOwnStack) [[unlikely]] {
        ReleaseOwnStack(gEndedOwnStack->stack);
        gEndedOwnStack->ctx = nullptr;
        gEndedOwnStack = nullptr;
    }
    PlanNext(self);
}

TW_HOT_INLINE void SwitchTo(TaskSlot* from, TaskSlot* to, fc::fcontext_t toCtx) {
    BeginSwitch(from, to);
    FinishSwitch(from, fc::jump_fcontext(toCtx, from));
}

// Makes to the running task and switches to it (to resumes at toCtx).
TW_HOT_INLINE void Resume(TaskSlot* from, TaskSlot* to, fc::fcontext_t toCtx) {
    gRunning = to;
    SetCurrentGlobal(to->value);
    if (to != from) SwitchTo(from, to, toCtx);
}

void Schedule(TaskSlot* from, TaskSlot* start);

// The first code on a new task's stack, entered by the first jump to it.
[[noreturn]] void TaskStart(fc::transfer_t t) {
    TaskSlot* self = gRunning;
    self->state = kTaskResumed;
    FinishSwitch(self, t);
    self->entry(std::int32_t(self - gTasks));
    self->state = kTaskEnded;
    if (self->stack.map) gEndedOwnStack = self;
    LeaveRound(self);
    --gLive;
    gIdleStreak = 0;
    Schedule(self, self);  // never comes back: the task has ended
    __builtin_unreachable();
}

void WaitIdle();

TW_HOT_INLINE void MaybeWaitIdle() {
    if (gLive <= 0 || gIdleStreak < gLive) return;
    WaitIdle();
}

__attribute__((noinline, cold)) void WaitIdle() {
    std::uint64_t wake = gIdleWake;
    gIdleStreak = 0;
    gIdleWake = ~std::uint64_t(0);
    if (gIdleHook) gIdleHook(wake, gIdleContext);
}

// Searches the next task after start and switches to it; from is the context that
// gives up the processor (a task, or the scheduler).
void Schedule(TaskSlot* from, TaskSlot* start) {
    TaskSlot* to = NextAfter(start);
    if (to->state > kTaskResumed) {
        // Every task has ended: back to the scheduler.
        gRunning = nullptr;
        gNext = nullptr;
        SetCurrentGlobal(nullptr);
        if (from != &gScheduler) SwitchTo(from, &gScheduler, gScheduler.ctx);
        return;
    }
    Resume(from, to, to->ctx);
}

TW_HOT_INLINE void Yield() {
    if (gSwitchEnable <= 0) return;
    TaskSlot* from = gRunning;
    if (!from) {
        if (gCount == 0) return;
        // The scheduler's first search starts after task 0, so task 1 runs first.
        MaybeWaitIdle();
        Schedule(&gScheduler, gTasks);
        return;
    }
    MaybeWaitIdle();
    TaskSlot* to = gNext;
    if (to && to != from) [[likely]] {
        Resume(from, to, gNextCtx);
        return;
    }
    Schedule(from, from);
}

void ReleaseRegion() {
    if (!gRegion) return;
    for (Carved& c : gCarved) {
        Stack s;
        s.valgrindId = c.valgrindId;
        UnregisterStack(s);
    }
    ForgetFrames(gRegion, gRegionMapSize);
    munmap(gRegion, gRegionMapSize);
    gRegion = nullptr;
    gRegionMapSize = gRegionCursor = 0;
    gRegionSize = gRegionHanded = 0;
    gCarved.clear();
}

}  // namespace

int TaskCreate(std::uint32_t stackSize, TaskEntryFn entry, SessionRecord* taskValue,
               std::uint32_t reserved, void* stackMemory) {
    (void)reserved;
    if (gCount >= kMaxTasks || stackSize > kMaxStackRequest || !entry) return -1;
    TaskSlot& t = gTasks[gCount];
    t = TaskSlot{};
    if (stackMemory) {
        char* base = static_cast<char*>(stackMemory);
        t.stack.base = base;
        t.stack.size = stackSize;  // memory of the caller's own, as it stands
        for (const Carved& c : gCarved) {
            if (c.base == base) {
                t.stack.size = c.size;
                break;
            }
        }
    } else if (!MapOwnStack(std::size_t(stackSize) * kStackScale, t.stack)) {
        return -1;
    }
    t.entry = entry;
    t.stackSize = stackSize;
    t.value = taskValue;
    t.state = kTaskNew;
    // The new context enters TaskStart at the top of the stack on its first switch-in.
    ForgetFrames(t.stack.base, t.stack.size);
    gNext = nullptr;  // the new task may be the running task's successor
    t.ctx = fc::make_fcontext(t.stack.base + t.stack.size, t.stack.size, TaskStart);
    JoinRound(&t);
    ++gLive;
    return gCount++;
}

void TaskYieldIdle(std::uint64_t wakeTick);

void TaskYield() {
    if (gMarkedIdle) {
        TaskYieldIdle(gMarkedWake);
        return;
    }
    gIdleStreak = 0;
    Yield();
}

void TaskMarkIdle(std::uint64_t wakeTick) {
    gMarkedIdle = true;
    gMarkedWake = wakeTick;
}

bool TaskOthersIdle() { return gLive <= 1 || gIdleStreak >= gLive - 1; }

void TaskYieldIdle(std::uint64_t wakeTick) {
    gMarkedIdle = false;
    if (gSwitchEnable <= 0) return;
    ++gIdleStreak;
    if (wakeTick < gIdleWake) gIdleWake = wakeTick;
    Yield();
}

void TaskNoteWork() { gIdleStreak = 0; }

bool TaskSwitching() { return gRunning != nullptr && gSwitchEnable > 0; }

void TaskSchedEnable() { ++gSwitchEnable; }
void TaskSchedDisable() { --gSwitchEnable; }

int TaskTimerInit(std::uint32_t reserved, SessionRecord** currentGlobal, int flag) {
    (void)reserved;
    (void)flag;
    gCurrentGlobal = currentGlobal ? currentGlobal : &gValueSink;
    gRunning = nullptr;
    gNext = nullptr;
    return 0;
}

SessionRecord* TaskSetValue(SessionRecord* value) {
    SessionRecord* was = gRunning ? gRunning->value : nullptr;
    if (gRunning) gRunning->value = value;
    SetCurrentGlobal(value);
    return was;
}

int CurrentTask() { return gRunning ? int(gRunning - gTasks) : kSchedulerTask; }
int TaskCount() { return gCount; }
int TaskState(int index) {
    if (index < 0 || index >= gCount) return -1;
    const TaskSlot& t = gTasks[index];
    if (t.state != kTaskResumed) return t.state;
    return &t == gRunning ? kTaskResumed : kTaskSwitchedOut;
}
std::uint32_t TaskStackSize(int index) {
    return index >= 0 && index < gCount ? gTasks[index].stackSize : 0;
}

void* TaskStackBase(int index) {
    return index >= 0 && index < gCount ? gTasks[index].stack.base : nullptr;
}

bool SwitchToTaskStack(std::uint32_t size, void** out) {
    if (out) *out = nullptr;
    if (gRegion) return false;
    // Each carve may add a guard page and a page of rounding.
    std::size_t mapSize = RoundPage(std::size_t(size) * kStackScale) +
                          std::size_t(kMaxTasks + 1) * 2 * PageSize();
    void* p = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) return false;
    gRegion = static_cast<char*>(p);
    gRegionMapSize = mapSize;
    gRegionCursor = 0;
    gRegionSize = size;
    gRegionHanded = 0;
    if (out) *out = gRegion;
    return true;
}

bool ReturnFromTaskStack() {
    if (!gRegion) return false;
    for (int i = 0; i < gCount; ++i) {
        const TaskSlot& t = gTasks[i];
        bool onRegion = t.stack.base >= gRegion && t.stack.base < gRegion + gRegionMapSize;
        if (onRegion && t.state == kTaskResumed) return false;
    }
    ReleaseRegion();
    return true;
}

void* CarveTaskStack(std::uint32_t size) {
    std::size_t usable = RoundPage(std::size_t(size) * kStackScale);
    if (!gRegion || std::uint64_t(gRegionHanded) + size > gRegionSize ||
        gRegionCursor + PageSize() + usable > gRegionMapSize) {
        ConsoleWrite("Insufficient stack buffer.\n");
        return nullptr;
    }
    char* guard = gRegion + gRegionCursor;
    if (mprotect(guard, PageSize(), PROT_NONE) != 0) {
        ConsoleWrite("Insufficient stack buffer.\n");
        return nullptr;
    }
    Stack s;
    s.base = guard + PageSize();
    s.size = usable;
    RegisterStack(s);
    gRegionCursor += PageSize() + usable;
    gRegionHanded += size;
    gCarved.push_back(Carved{s.base, s.size, s.valgrindId});
    return s.base;
}

void SetIdleWaitHook(IdleWaitFn hook, void* context) {
    gIdleHook = hook ? hook : WaitInEventLoop;
    gIdleContext = context;
}

bool TaskKernelReset() {
    if (gRunning) return false;
    for (int i = 0; i < gCount; ++i) {
        if (gTasks[i].state == kTaskResumed) return false;
    }
    for (int i = 0; i < gCount; ++i) {
        ReleaseOwnStack(gTasks[i].stack);
        gTasks[i] = TaskSlot{};
    }
    ReleaseRegion();
    gCount = gLive = 0;
    gNext = nullptr;
    gEndedOwnStack = nullptr;
    gSwitchEnable = 0;
    gIdleStreak = 0;
    gMarkedIdle = false;
    gIdleWake = ~std::uint64_t(0);
    SetCurrentGlobal(nullptr);
    return true;
}

}  // namespace tw::kernel
