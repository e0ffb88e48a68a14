#include "tw/kernel/SyncBatch.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "tw/foundation/LBFile.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"
#include "tw/platform/EventLoop.h"

namespace tw::kernel {

namespace {

struct Noted {
    dev_t device;
    ino_t inode;
    int fd;
};

bool gOpen = false;
int gOwnerTask = -1;
std::vector<Noted> gNoted;
// The files whose sync may come later, and when the first of them was noted.
std::vector<Noted> gLater;
std::int64_t gLaterSince = 0;

// Adds the descriptor's file to the list once: false when it cannot be noted.
bool NoteIn(std::vector<Noted>& list, int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    for (const Noted& n : list)
        if (n.device == st.st_dev && n.inode == st.st_ino) return true;
    // A descriptor of its own for the file, not a duplicate: a duplicate would share the
    // caller's open file and with it the caller's advisory lock, so after the caller closed
    // the file, an open that shares with nobody (the last reference's delete) would be
    // refused until the commit.
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int copy = ::open(path, O_RDONLY | O_CLOEXEC);
    if (copy < 0) return false;
    struct stat same;
    if (::fstat(copy, &same) != 0 || same.st_dev != st.st_dev || same.st_ino != st.st_ino) {
        ::close(copy);
        return false;
    }
    list.push_back(Noted{st.st_dev, st.st_ino, copy});
    return true;
}

// The syncs of one SyncSideBySide call, shared with its helper threads.
struct SideBySide {
    const int* fds = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<int> running{0};
    std::atomic<int> firstError{0};
    std::atomic<bool> done{false};
    int wakeFd = -1;
    std::mutex lock;
    std::condition_variable ended;
};

void SyncShare(SideBySide& s) {
    for (std::size_t i; (i = s.next.fetch_add(1)) < s.count;) {
        if (::fsync(s.fds[i]) != 0) {
            int expected = 0;
            s.firstError.compare_exchange_strong(expected, errno);
        }
    }
    if (s.running.fetch_sub(1) != 1) return;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.done = true;
    }
    s.ended.notify_all();
    // The scheduler may be waiting for outside events with every task idle.
    if (s.wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(s.wakeFd, &one, sizeof one);
    }
}

// The descriptor a helper writes to when the syncs it waited for have ended: watched by the
// process's event loop, whose wait for outside events it ends with a message for nobody. -1
// when none could be had (the waiting task then looks again each tick).
int WakeDescriptor() {
    static int fd = -2;
    if (fd != -2) return fd;
    fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return fd = -1;
    platform::EventLoop::Main().WatchFd(fd, platform::kFdReadable, [](int f, unsigned) {
        std::uint64_t count = 0;
        (void)!::read(f, &count, sizeof count);
        platform::EventLoop::Main().Post(0, platform::kMsgNull);
    });
    return fd;
}

// More threads than this gain nothing: the file system commits their syncs together anyway.
constexpr std::size_t kSyncThreads = 16;

}  // namespace

Result SyncSideBySide(const int* fds, std::size_t count) {
    if (count == 0) return 0;
    const bool yielding = TaskSwitching();
    // One file is synced here and now: a helper thread would only add its start and the wake-up
    // to the wait, which on a busy machine cost more than the other tasks gain meanwhile.
    if (count == 1) return ::fsync(fds[0]) == 0 ? 0 : foundation::LBMapErrno(errno);
    SideBySide s;
    s.fds = fds;
    s.count = count;
    if (yielding) s.wakeFd = WakeDescriptor();
    const std::size_t threads = std::min(count, kSyncThreads);
    s.running = int(threads);
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            helpers.emplace_back(SyncShare, std::ref(s));
        } catch (const std::system_error&) {
            // No thread to be had: this one takes the share.
            SyncShare(s);
        }
    }
    if (yielding) {
        // Other tasks go on meanwhile; the last helper's wake-up ends an idle wait.
        while (!s.done) TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 1);
    } else {
        std::unique_lock<std::mutex> hold(s.lock);
        s.ended.wait(hold, [&] { return s.done.load(); });
    }
    for (std::thread& t : helpers) t.join();
    const int e = s.firstError;
    return e ? foundation::LBMapErrno(e) : 0;
}

namespace {

Result SyncList(std::vector<Noted>& list) {
    // Taken out first: the list stays consistent while the running task waits for the syncs
    // and others note files meanwhile.
    std::vector<Noted> noted;
    noted.swap(list);
    std::vector<int> fds;
    fds.reserve(noted.size());
    for (const Noted& n : noted) fds.push_back(n.fd);
    const Result first = SyncSideBySide(fds.data(), fds.size());
    for (int fd : fds) ::close(fd);
    return first;
}

}  // namespace

SyncBatch::SyncBatch() {
    if (gOpen) return;
    gOpen = true;
    gOwnerTask = CurrentTask();
    owner_ = true;
}

SyncBatch::~SyncBatch() {
    if (!owner_) return;
    if (Result r = Commit()) ErrorLog("Sync of held-back writes", r);
    gOpen = false;
    gOwnerTask = -1;
}

namespace {

Result SyncNoted() {
    // The files that could wait join a batch that syncs files of its own: one sync a file for
    // both.
    if (gNoted.empty()) return 0;
    for (Noted& n : gLater) {
        bool have = false;
        for (const Noted& b : gNoted) have = have || (b.device == n.device && b.inode == n.inode);
        if (have) {
            ::close(n.fd);
        } else {
            gNoted.push_back(n);
        }
    }
    gLater.clear();
    return SyncList(gNoted);
}

}  // namespace

Result SyncBatch::Commit() { return owner_ ? SyncNoted() : 0; }

Result SyncBatchSyncNow() {
    if (!gOpen || CurrentTask() != gOwnerTask) return 0;
    return SyncNoted();
}

bool SyncBatchNote(int fd) {
    if (!gOpen || fd < 0 || CurrentTask() != gOwnerTask) return false;
    return NoteIn(gNoted, fd);
}

std::size_t SyncBatchPending() { return gNoted.size(); }

bool SyncLaterNote(int fd) {
    if (fd < 0) return false;
    if (SyncBatchNote(fd)) return true;
    if (gLater.empty()) gLaterSince = platform::NowTicks();
    return NoteIn(gLater, fd);
}

Result SyncLaterCommit(std::int64_t olderTicks) {
    if (gLater.empty() || platform::NowTicks() - gLaterSince < olderTicks) return 0;
    return SyncList(gLater);
}

std::size_t SyncLaterPending() { return gLater.size(); }

}  // namespace tw::kernel
