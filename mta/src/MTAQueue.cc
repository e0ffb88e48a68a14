// The queue of the mail transfer agent and its journal.
#include "tw/mta/MTAQueue.h"

#include <cstring>
#include <map>
#include <vector>

#include "tw/kernel/Log.h"
#include "tw/kernel/SyncBatch.h"
#include "tw/kernel/Task.h"

namespace tw::mta {

namespace {

// One journal record: a submission (op 1) with the whole entry, or the end of an
// entry's delivery (op 2), closed by a checksum over the bytes before it.
struct TW_PACKED JournalRecord {
    std::uint32_t magic;
    std::uint8_t op;
    std::uint8_t flags;
    std::uint16_t reserved;
    std::uint32_t id;
    kernel::ObjSpec message;
    std::uint32_t state;
    std::uint32_t submitTime;
    std::uint32_t releaseTime;
    std::uint32_t formNumber;
    std::uint32_t originSite;
    std::uint32_t option;
    std::uint32_t eventKey;
    unsigned char name[24];
    std::uint32_t spare;
    std::uint32_t checksum;
};
TW_ASSERT_SIZE(JournalRecord, 112);

constexpr std::uint32_t kJournalMagic = 0x4D54414A;  // "MTAJ"
enum : std::uint8_t { kOpSubmit = 1, kOpDone = 2 };

std::uint32_t Checksum(const JournalRecord& r) {
    // FNV-1a over every byte before the checksum.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < offsetof(JournalRecord, checksum); ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

}  // namespace

Result MTAQueue::Initialize(int capacity, std::unique_ptr<kernel::OFRFile> journal) {
    entries_.clear();
    capacity_ = capacity;
    inFlight_ = 0;
    stranded_ = 0;
    synced_ = 0;
    syncing_ = false;
    failed_.clear();
    nextId_ = 1;
    journalEnd_ = 0;
    journal_ = std::move(journal);
    if (!journal_) return 0;
    std::uint32_t length = 0;
    if (Result r = journal_->GetLength(&length)) return r;
    std::vector<std::uint8_t> bytes(length);
    if (length)
        if (Result r = journal_->ReadAt(0, bytes.data(), length)) return r;
    std::map<std::uint32_t, MTAQueueEntry> open;
    std::uint32_t at = 0;
    for (; at + sizeof(JournalRecord) <= length; at += sizeof(JournalRecord)) {
        JournalRecord rec;
        std::memcpy(&rec, bytes.data() + at, sizeof rec);
        if (rec.magic != kJournalMagic || rec.checksum != Checksum(rec) || (rec.op != kOpSubmit && rec.op != kOpDone))
            break;
        if (rec.id >= nextId_) nextId_ = rec.id + 1;
        if (rec.op == kOpDone) {
            open.erase(rec.id);
            continue;
        }
        MTAQueueEntry e;
        e.message = rec.message;
        // A state the queue does not know would never come free: such an entry is ready.
        e.state = rec.state == kQueueHeldTime || rec.state == kQueueHeldEvent ? rec.state : kQueueReady;
        e.submitTime = rec.submitTime;
        e.flags = rec.flags;
        e.releaseTime = rec.releaseTime;
        e.formNumber = rec.formNumber;
        e.originSite = rec.originSite;
        std::memcpy(e.name, rec.name, sizeof e.name);
        if (e.name[0] > 23) e.name[0] = 23;
        e.option = rec.option;
        e.eventKey = rec.eventKey;
        e.journalId = rec.id;
        e.redo = true;
        open[rec.id] = e;
    }
    if (at < length) {
        kernel::ErrorLog("MTA: journal ends in a damaged record; the rest is ignored", 4118);
        if (Result r = journal_->SetLength(at)) return r;
    }
    journalEnd_ = at;
    synced_ = nextId_ - 1;
    for (auto& [id, e] : open) entries_.push_back(e);
    if (!entries_.empty()) kernel::DBPrint("MTA: %d queued messages taken up again\n", int(entries_.size()));
    return 0;
}

Result MTAQueue::Append(std::uint8_t op, const MTAQueueEntry& e, bool sync) {
    if (!journal_) return 0;
    JournalRecord rec{};
    rec.magic = kJournalMagic;
    rec.op = op;
    rec.flags = e.flags;
    rec.id = e.journalId;
    rec.message = e.message;
    rec.state = e.state;
    rec.submitTime = e.submitTime;
    rec.releaseTime = e.releaseTime;
    rec.formNumber = e.formNumber;
    rec.originSite = e.originSite;
    rec.option = e.option;
    rec.eventKey = e.eventKey;
    std::memcpy(rec.name, e.name, sizeof rec.name);
    rec.checksum = Checksum(rec);
    if (Result r = journal_->WriteAt(journalEnd_, &rec, sizeof rec)) return r;
    if (sync)
        if (Result r = journal_->Flush()) return r;
    journalEnd_ += sizeof rec;
    return 0;
}

Result MTAQueue::Submit(MTAQueueEntry entry, bool grouped, std::uint32_t* id) {
    if (int(entries_.size()) >= capacity_) return 1024;
    if (entry.name[0] > 23) entry.name[0] = 23;
    if (entry.releaseTime) {
        entry.state = kQueueHeldTime;
        entry.flags |= kQueueFlagTimed;
    } else if (entry.eventKey) {
        entry.state = kQueueHeldEvent;
    } else {
        entry.state = kQueueReady;
    }
    // A message written inside a delivery batch (an automatic forward, a notice) reaches the
    // disk before the record that names it.
    if (journal_)
        if (Result r = kernel::SyncBatchSyncNow()) return r;
    entry.journalId = nextId_++;
    entry.redo = false;
    grouped = grouped && journal_;
    if (Result r = Append(kOpSubmit, entry, !grouped)) {
        // The failed record may lie half written at the end: cut it off again.
        if (journal_) journal_->SetLength(journalEnd_);
        return r;
    }
    entry.durable = !grouped;
    if (id) *id = entry.journalId;
    entries_.push_back(entry);
    // The sync of an entry that is not grouped covers every record written before it.
    if (!grouped) MarkSynced(entry.journalId);
    return 0;
}

void MTAQueue::MarkSynced(std::uint32_t upto) {
    if (std::int32_t(upto - synced_) > 0) synced_ = upto;
    for (auto& e : entries_)
        if (std::int32_t(upto - e.journalId) >= 0) e.durable = true;
}

Result MTAQueue::Commit(std::uint32_t id) {
    for (;;) {
        if (auto f = failed_.find(id); f != failed_.end()) {
            Result r = f->second;
            failed_.erase(f);
            return r;
        }
        if (std::int32_t(synced_ - id) >= 0 || !journal_) return 0;
        if (syncing_) {
            // Another task's sync may cover it; once that ends, look again.
            kernel::TaskYield();
            continue;
        }
        syncing_ = true;
        // The submissions of the other tasks in this round join the sync.
        if (kernel::CurrentTask() != kernel::kSchedulerTask) kernel::TaskYield();
        if (!journal_) {
            syncing_ = false;
            return 0;
        }
        const std::uint32_t upto = nextId_ - 1;
        Result r = journal_->Flush();
        syncing_ = false;
        if (r == 0) {
            MarkSynced(upto);
            continue;
        }
        // Nothing of the group is known to be on the disk: each entry leaves the queue, its
        // sender told so, and a done record makes sure a replay does not take it up.
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->durable || std::int32_t(upto - it->journalId) < 0) {
                ++it;
                continue;
            }
            failed_[it->journalId] = r;
            Append(kOpDone, *it, false);
            it = entries_.erase(it);
        }
        if (std::int32_t(upto - synced_) > 0) synced_ = upto;
    }
}

bool MTAQueue::Dequeue(MTAQueueEntry* out) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->state != kQueueReady || !it->durable) continue;
        *out = *it;
        entries_.erase(it);
        ++inFlight_;
        return true;
    }
    return false;
}

bool MTAQueue::Holds(const kernel::ObjSpec& message, std::uint8_t flags) const {
    for (const MTAQueueEntry& e : entries_)
        if ((e.flags & flags) == flags && e.message.volume == message.volume &&
            e.message.fileNumber == message.fileNumber)
            return true;
    return false;
}

Result MTAQueue::Done(const MTAQueueEntry& entry) {
    if (inFlight_ > 0) --inFlight_;
    if (!journal_) return 0;
    if (entries_.empty() && inFlight_ == 0 && stranded_ == 0) {
        // Nothing is open any more: the journal starts again from nothing.
        Result r = journal_->SetLength(0);
        if (r == 0) {
            journalEnd_ = 0;
            return 0;
        }
    }
    // Not pushed to the disk: a done record lost to a crash only makes a redo, which finds
    // everything delivered.
    return Append(kOpDone, entry, false);
}

void MTAQueue::CloseJournal() {
    if (!journal_) return;
    if (journal_->Flush() == 0) MarkSynced(nextId_ - 1);
    journal_.reset();
}

void MTAQueue::Strand(const MTAQueueEntry&) {
    if (inFlight_ > 0) --inFlight_;
    ++stranded_;
}

void MTAQueue::ReleaseTimed(bool force, std::uint32_t now) {
    for (auto& e : entries_)
        if (e.state == kQueueHeldTime && (force || std::int32_t(now - e.releaseTime) >= 0)) e.state = kQueueReady;
}

void MTAQueue::ReleaseEvent(bool force, std::uint32_t key) {
    for (auto& e : entries_)
        if (e.state == kQueueHeldEvent && (force || e.eventKey == key)) e.state = kQueueReady;
}

}  // namespace tw::mta
