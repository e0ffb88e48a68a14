// Syncs held back by one task. While a batch is open, the stored objects' files (those
// the object store opens) that the task opening it pushes to the disk are only noted (their data has reached the
// system already); Commit then pushes each noted file to the disk once, so work
// that writes the same files many times pays one sync a file. Other tasks go on
// syncing at once, and a batch opened while another task holds one has no effect.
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

}  // namespace tw::kernel
