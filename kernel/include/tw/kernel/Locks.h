// Lock words and timed sleeps. A task runs until it yields, so a lock word is only
// needed around work that may yield: a task that finds a word set yields until it
// clears or 600 ticks have passed.
#pragma once

#include <cstdint>

namespace tw::kernel {

struct OFR;

inline constexpr std::uint64_t kLockTimeoutTicks = 600;

// Takes the open file's lock word: 1 when taken, 0 after 600 ticks (logged as
// "WaitLock has timed out" with 1019; the word is left as it was).
int WaitLock(OFR& ofr);
// Clears the open file's lock word.
void Unlock(OFR& ofr);
// As WaitLock on a free-standing word ("WaitGlobLock has timed out").
int WaitGlobLock(std::uint32_t& word);
// Clears the word; a word that was not set is reported ("UnlockGlob: Not locked").
void UnlockGlob(std::uint32_t& word);

// Holds a global lock word for a scope: Taken() tells whether the wait succeeded;
// only a word that was taken is cleared at the end.
class GlobLockGuard {
public:
    explicit GlobLockGuard(std::uint32_t& word) : word_(word), taken_(WaitGlobLock(word) != 0) {}
    ~GlobLockGuard() {
        if (taken_) UnlockGlob(word_);
    }
    GlobLockGuard(const GlobLockGuard&) = delete;
    GlobLockGuard& operator=(const GlobLockGuard&) = delete;
    bool Taken() const { return taken_; }

private:
    std::uint32_t& word_;
    bool taken_;
};

// The same for an open file's lock.
class FileLockGuard {
public:
    explicit FileLockGuard(OFR& ofr) : ofr_(ofr), taken_(WaitLock(ofr) != 0) {}
    ~FileLockGuard() {
        if (taken_) Unlock(ofr_);
    }
    FileLockGuard(const FileLockGuard&) = delete;
    FileLockGuard& operator=(const FileLockGuard&) = delete;
    bool Taken() const { return taken_; }

private:
    OFR& ofr_;
    bool taken_;
};

// Wait n seconds (server time) or n ticks, yielding; the current session's link is
// polled meanwhile. Both end at once when the server stops running.
void TaskSleepSecs(std::uint32_t n);
void TaskSleepTicks(std::uint64_t n);

// 1 when the folder (volume, folder number) holds the current session's user's mailbox
// (the container an item of the user's own mailbox refers to), else 0.
int IsCurrentUser(std::uint16_t volume, std::uint32_t folder);

}  // namespace tw::kernel
