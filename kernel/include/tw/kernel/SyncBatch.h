// Syncs held back by one task. While a batch is open, the stored objects' files (those
// the object store opens) that the task opening it pushes to the disk are only noted (their data has reached the
// system already); Commit then pushes each noted file to the disk once, so work
// that writes the same files many times pays one sync a file, and the files of a commit are
// synced side by side (SyncSideBySide) while the other tasks run. What other tasks flush
// is synced at once, and a batch opened while another task holds one has no effect.
#pragma once

#include <cstddef>

#include "tw/Types.h"

namespace tw::kernel {

class SyncBatch {
public:
    // Opens the batch for the running task, unless one is open already.
    SyncBatch();
    // Commits what is still noted; a failure is logged.
    ~SyncBatch();
    SyncBatch(const SyncBatch&) = delete;
    SyncBatch& operator=(const SyncBatch&) = delete;
    // Pushes every noted file to the disk once: 0, or the first failure's file code (every
    // file is still tried).
    Result Commit();
    // True when this object holds the open batch.
    bool Active() const { return owner_; }

private:
    bool owner_ = false;
};

// Notes a descriptor in the running task's batch: true when one is open and it took the
// file (it keeps its own descriptor until the commit), false when the caller must sync.
bool SyncBatchNote(int fd);

// Syncs the files noted so far when the running task holds the open batch, which stays open:
// what a task wrote before it is on the disk before what it writes next. 0, or the first
// failure's file code.
Result SyncBatchSyncNow();

// Files noted in the open batch (0 without one).
std::size_t SyncBatchPending();

// Pushes the descriptors' files to the disk side by side, on helper threads, so that the file
// system commits them together instead of one after another. A running task lets the other
// tasks run until every sync has ended (the descriptors must stay open until then); the
// scheduler, or a task while switching is off, waits. A single file is synced at once by the
// caller. 0, or the first failure's file code (every file is still tried).
Result SyncSideBySide(const int* fds, std::size_t count);

// Files whose last writes may reach the disk a little later: bookkeeping that nothing else on
// the disk depends on (login times, reading marks, the size and date a close refreshes in an
// item). SyncLaterNote notes a descriptor once a file (keeping a descriptor of its own) and
// answers true, or false when the caller must sync; a task holding the open batch hands it
// to the batch instead. The noted files go to the disk with the next batch's commit, or by
// SyncLaterCommit: the maintenance task's call once the oldest is olderTicks old (0: now),
// and the server's last one. 0, or the first failure's file code.
bool SyncLaterNote(int fd);
Result SyncLaterCommit(std::int64_t olderTicks = 0);
std::size_t SyncLaterPending();

}  // namespace tw::kernel
