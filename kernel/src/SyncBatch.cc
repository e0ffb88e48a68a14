#include "tw/kernel/SyncBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "tw/foundation/LBFile.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"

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

Result SyncList(std::vector<Noted>& list) {
    Result first = 0;
    // Taken out first: a sync never yields, but the list stays consistent whatever happens.
    std::vector<Noted> noted;
    noted.swap(list);
    for (const Noted& n : noted) {
        if (::fsync(n.fd) != 0 && first == 0) first = foundation::LBMapErrno(errno);
        ::close(n.fd);
    }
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
