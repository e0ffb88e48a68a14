#include "tw/kernel/Locks.h"

#include "KernelClock.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"

namespace tw::kernel {

std::int32_t serverRunning = 0;

namespace {

constexpr Result kErrLockTimeout = 1019;

// Yields until the word is free or the time-out passes; 1 with the word taken, 0 on
// time-out (logged with text).
int WaitWord(std::uint32_t& word, const char* text) {
    if (word == 0) {
        word = 1;
        return 1;
    }
    const std::uint64_t deadline = NowTicks() + kLockTimeoutTicks;
    for (;;) {
        TaskYieldIdle(deadline + 1);
        if (NowTicks() > deadline) {
            ErrorLog(text, kErrLockTimeout);
            return 0;
        }
        if (word == 0) {
            word = 1;
            return 1;
        }
    }
}

void SleepUntilAfter(std::uint64_t deadline, std::uint64_t (*now)()) {
    while (serverRunning) {
        TaskYieldIdle(deadline + 1);
        if (now() > deadline) return;
        SessionRecord* s = currentSession;
        if (s && s->link) Sessions().PollSessionLink(*s);
    }
}

std::uint64_t TicksNow() { return NowTicks(); }
// Seconds move with the ticks; the wake-up is named in ticks of the next second.
std::uint64_t SecondsNow() { return NowSeconds(); }

}  // namespace

int WaitLock(OFR& ofr) {
    int taken = WaitWord(ofr.lock, "WaitLock has timed out");
    if (taken) ofr.lockOwner = CurrentTask();
    return taken;
}

void Unlock(OFR& ofr) {
    TaskNoteWork();
    ofr.lock = 0;
    ofr.lockOwner = -1;
}

int WaitGlobLock(std::uint32_t& word) { return WaitWord(word, "WaitGlobLock has timed out"); }

void UnlockGlob(std::uint32_t& word) {
    if (word == 0) DBPrint("UnlockGlob: Not locked");
    TaskNoteWork();
    word = 0;
}

void TaskSleepTicks(std::uint64_t n) { SleepUntilAfter(NowTicks() + n, TicksNow); }

void TaskSleepSecs(std::uint32_t n) {
    const std::uint64_t deadline = std::uint64_t(NowSeconds()) + n;
    while (serverRunning) {
        // Wake no later than the tick at which the next second may have begun.
        TaskYieldIdle(NowTicks() + 63);
        if (SecondsNow() > deadline) return;
        SessionRecord* s = currentSession;
        if (s && s->link) Sessions().PollSessionLink(*s);
    }
}

int IsCurrentUser(std::uint16_t volume, std::uint32_t folder) {
    SessionRecord* s = currentSession;
    return s && s->mailboxFolder != 0 && std::uint16_t(s->mailboxVolume) == volume && s->mailboxFolder == folder ? 1 : 0;
}

}  // namespace tw::kernel
