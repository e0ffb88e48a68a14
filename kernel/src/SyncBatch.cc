#include "tw/kernel/SyncBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tw/foundation/LBFile.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/Task.h"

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
    Result first = 0;
    // Taken out first: a sync never yields, but the list stays consistent whatever happens.
    std::vector<Noted> noted;
    noted.swap(gNoted);
    for (const Noted& n : noted) {
        if (::fsync(n.fd) != 0 && first == 0) first = foundation::LBMapErrno(errno);
        ::close(n.fd);
    }
    return first;
}

}  // namespace

Result SyncBatch::Commit() { return owner_ ? SyncNoted() : 0; }

Result SyncBatchSyncNow() {
    if (!gOpen || CurrentTask() != gOwnerTask) return 0;
    return SyncNoted();
}

bool SyncBatchNote(int fd) {
    if (!gOpen || fd < 0 || CurrentTask() != gOwnerTask) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    for (const Noted& n : gNoted)
        if (n.device == st.st_dev && n.inode == st.st_ino) return true;
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    gNoted.push_back(Noted{st.st_dev, st.st_ino, copy});
    return true;
}

std::size_t SyncBatchPending() { return gNoted.size(); }

}  // namespace tw::kernel
