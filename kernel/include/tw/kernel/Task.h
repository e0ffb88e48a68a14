// Cooperative task kernel: a fixed table of tasks, each on a stack of its own,
// switched round-robin only through TaskYield on the server's one thread.
//
// Stacks come from one mapped region (SwitchToTaskStack, CarveTaskStack) or,
// as the fallback, from a mapping of their own; every stack has an
// inaccessible guard page below it, so an overflow faults at once instead of
// running into a neighbour. Requested stack sizes are the server's 32-bit
// figures; each is scaled by kStackScale for the real stack, and every check
// (the 65,280-byte limit, the region's bytes handed out) is made on the
// requested size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::kernel {

struct SessionRecord;

// Every requested stack size is multiplied by this for the stack a task gets:
// 64-bit frames and the C++ library need far more than the 32-bit figures.
#if defined(TW_SANITIZE)
inline constexpr std::size_t kStackScale = 16;
#else
inline constexpr std::size_t kStackScale = 8;
#endif

inline constexpr int kMaxTasks = 253;
inline constexpr int kSchedulerTask = 255;     // currentTask while the scheduler runs
inline constexpr std::uint32_t kMaxStackRequest = 0xFF00;

// Task states.
enum TaskStateCode : std::int32_t {
    kTaskNew = 0,
    kTaskSwitchedOut = 1,
    kTaskResumed = 2,
    kTaskEnded = 4,
};

// A task's body: gets its index; the value it returns is not read.
using TaskEntryFn = std::int32_t (*)(std::int32_t index);

// Creates a task; stackMemory null lets the kernel map a guarded stack. -1 when the
// table is full, stackSize is above 65,280 or no stack could be had.
int TaskCreate(std::uint32_t stackSize, TaskEntryFn entry, SessionRecord* taskValue,
               std::uint32_t reserved, void* stackMemory);

// Gives the processor to the next task; returns when this task is chosen again.
// Returns at once while switching is disabled.
void TaskYield();

// As TaskYield, telling the kernel this task has nothing to do before tick wakeTick
// (or an outside event); when every live task idles in a row, the kernel waits.
void TaskYieldIdle(std::uint64_t wakeTick);

// Marks the running task's next TaskYield as idle with wake tick wakeTick: for a task
// whose loop yields in one place while its body tells whether the round did any work.
void TaskMarkIdle(std::uint64_t wakeTick);

// Whether every other live task gave up its last turn idle (the caller may wait for
// outside events without holding up work).
bool TaskOthersIdle();

// Tells the kernel that something a waiting task may be waiting for has changed (a
// lock word freed, a message queued), so that the current round does not count as idle.
void TaskNoteWork();

// Whether a yield of the caller lets other tasks run: the caller is a task and switching
// is enabled.
bool TaskSwitching();

// Add 1 to or take 1 from the switch-enable counter; TaskYield switches only above 0.
void TaskSchedEnable();
void TaskSchedDisable();

// Gives the running task a new value (what every switch sets the current-session global
// to); returns the value it had. Outside a task it only sets the global, and returns null.
SessionRecord* TaskSetValue(SessionRecord* value);

// Records the global that each switch sets to the task's value, and sets the current
// task to the scheduler. Always 0.
int TaskTimerInit(std::uint32_t reserved, SessionRecord** currentGlobal, int flag);

// The index of the running task, 255 for the scheduler's own context.
int CurrentTask();
// The number of table entries in use (ended tasks included).
int TaskCount();
// The state of task index; -1 for an index not in use.
int TaskState(int index);
// The requested stack size of task index, 0 for an index not in use.
std::uint32_t TaskStackSize(int index);
// The lowest usable address of task index's stack (its guard page lies just below);
// null for an index not in use.
void* TaskStackBase(int index);

// Reserves the stack region for requested sizes adding up to size; *out = its lowest
// address. false (and *out null) when a region is already reserved or mapping fails.
bool SwitchToTaskStack(std::uint32_t size, void** out);
// Gives the region back once every task on it has ended; false when none is reserved
// or a task on it still runs.
bool ReturnFromTaskStack();
// A block of the region for a requested stack of size bytes; null, with the console
// line "Insufficient stack buffer.\n", when no region is reserved or it is used up.
void* CarveTaskStack(std::uint32_t size);

// Called when every live task has idled in a row: wait for the next event or until
// wakeTick (~0 when no task named one). Null hook: the default, which waits in the
// process's event loop.
using IdleWaitFn = void (*)(std::uint64_t wakeTick, void* context);
void SetIdleWaitHook(IdleWaitFn hook, void* context);

// Forgets every task and the region (all tasks must have ended). For a server restart
// and for tests; false when a task has not ended.
bool TaskKernelReset();

}  // namespace tw::kernel
