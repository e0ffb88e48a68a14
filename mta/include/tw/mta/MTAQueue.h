// The queue of the mail transfer agent: messages waiting for delivery, in the
// order they were submitted. Every submission is written to a journal file and
// pushed to the disk before MTASubmitFile returns, and every finished delivery is
// noted there too; at start-up the journal's open entries come back, marked for
// a redo that skips the containers that already hold the message.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/OpenFile.h"

namespace tw::mta {

enum QueueState : std::uint32_t { kQueueReady = 0, kQueueHeldTime = 2, kQueueHeldEvent = 3 };
enum QueueFlags : std::uint8_t { kQueueFlagTimed = 4, kQueueFlagUnsend = 8, kQueueFlagCopySender = 16 };

struct MTAQueueEntry {
    kernel::ObjSpec message{};       // kind: the item type of the delivered items
    std::uint32_t state = kQueueReady;
    std::uint32_t submitTime = 0;
    std::uint8_t flags = 0;
    std::uint32_t releaseTime = 0;
    std::uint32_t formNumber = 0;    // 0: the default form
    std::uint32_t originSite = 0;
    unsigned char name[24] = {};     // Pascal, at most 23
    std::uint32_t option = 1;
    std::uint32_t eventKey = 0;
    // Not from the submitter: the journal's number of the entry, and whether a delivery of it
    // may already have begun (replayed at start-up).
    std::uint32_t journalId = 0;
    bool redo = false;
    // False while its submission record waits for the journal's next sync: not delivered yet.
    bool durable = true;
};

class MTAQueue {
public:
    // Empties the queue, sets its capacity and takes the journal (may be null: no journal). The
    // journal's open entries come back as redo entries (beyond the capacity too); a torn or
    // damaged tail is ignored. 0 or the journal's read code.
    Result Initialize(int capacity, std::unique_ptr<kernel::OFRFile> journal);
    // Queues the entry (state from its release time or event key): 0, 1024 at capacity, or the
    // journal's write code (then nothing is queued). With grouped the record is written but not
    // yet synced, and the entry waits for Commit; its journal id goes to *id.
    Result Submit(MTAQueueEntry entry, bool grouped = false, std::uint32_t* id = nullptr);
    // Returns once the grouped submission id is on the disk. The first waiter lets the other
    // tasks run one round, so that the submissions of the same round join it, then syncs the
    // journal once for all of them. 0, or the sync's code (then the entry is no longer queued).
    Result Commit(std::uint32_t id);
    // Takes the first ready entry out: false when none is ready.
    bool Dequeue(MTAQueueEntry* out);
    // Notes the entry's delivery as finished in the journal; the journal is emptied whenever
    // nothing is left open. 0 or the write's code.
    Result Done(const MTAQueueEntry& entry);
    // Gives up an entry taken out whose delivery may not have reached the disk: it stays open
    // in the journal (redone at the next start), which is no longer emptied in this run.
    void Strand(const MTAQueueEntry& entry);
    // Syncs and closes the journal (the server's end; a send still waiting for its sync finds
    // its record on the disk); the queue goes on without one.
    void CloseJournal();
    // Held-until-a-time entries whose time has passed (all with force) become ready.
    void ReleaseTimed(bool force, std::uint32_t now);
    // Held-until-an-event entries with that key (all with force) become ready.
    void ReleaseEvent(bool force, std::uint32_t key);
    // True when fewer than 50 places are free.
    bool Low() const { return capacity_ - int(entries_.size()) < 50; }
    int Count() const { return int(entries_.size()); }
    int Capacity() const { return capacity_; }
    // Entries taken out and not yet done.
    int InFlight() const { return inFlight_; }
    // Whether an entry of the message with these flags waits in the queue (not one taken out).
    bool Holds(const kernel::ObjSpec& message, std::uint8_t flags) const;

private:
    Result Append(std::uint8_t op, const MTAQueueEntry& entry, bool sync);
    // Every record up to that id is on the disk: its entries may be delivered.
    void MarkSynced(std::uint32_t upto);
    std::deque<MTAQueueEntry> entries_;
    int capacity_ = 100;
    int inFlight_ = 0;
    int stranded_ = 0;
    // The journal's sync: every id up to synced_ is on the disk; syncing_ while a task syncs;
    // the ids a failed sync dropped, with its code.
    std::uint32_t synced_ = 0;
    bool syncing_ = false;
    std::map<std::uint32_t, Result> failed_;
    std::uint32_t nextId_ = 1;
    std::uint32_t journalEnd_ = 0;
    std::unique_ptr<kernel::OFRFile> journal_;
};

}  // namespace tw::mta
