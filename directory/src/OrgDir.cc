// Creating, opening and closing the directory; page images and the lock.
#include <cstdio>
#include <cstring>
#include <string>

#include "DirState.h"
#include "Store.h"
#include "tw/directory/OrgDir.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"

namespace tw::directory {

namespace {

// Never destroyed: at the process's end the file system layer under the journal's open file
// may be gone already; the system closes the file.
DirState& gDir = *new DirState;
// When set, it takes the place of kernel::TaskYieldIdle while ODLock waits, and gets the tick to
// wake at.
std::function<void(std::uint64_t)> gYield;
// When set, NextCid draws its numbers from here instead of from the kernel's unique ids.
std::function<Result(std::uint32_t*)> gCidSource;

constexpr std::int64_t kLockWaitTicks = 625;  // 10 seconds of 16-ms ticks


// Makes 30 empty page files, six in each of the folders PD0 to PD4, and then the index that lists
// them. *step names the work in hand, so that ODCreate can say where a failure happened.
Result CreateIndex(std::int16_t volume, std::uint32_t root, int idx, const char** step) {
    ODPageIndex index;
    index.count = 0;
    *step = "Create IndexDir";
    std::uint32_t folder;
    if (Result r = MakeFolder(volume, root, kIndexNames[idx], &folder)) return r;
    for (int d = 0; d < 5; ++d) {
        *step = "Create PageDir";
        std::uint32_t pd;
        const std::string pdName = "PD" + std::to_string(d);
        if (Result r = MakeFolder(volume, folder, pdName.c_str(), &pd)) return r;
        for (int n = 0; n < 6; ++n) {
            *step = "Create PageFile";
            std::uint32_t number;
            if (Result r = MakeFile(volume, pd, std::to_string(n).c_str(), {}, &number)) return r;
            // Pages are numbered straight through the folders: file "3" in PD2 is page 2 * 6 + 3 =
            // 15. LoadIndex relies on this order to find the folder again.
            ODPageRef& ref = index.pages[index.count];
            CreationKey(idx, index.count, ref.key);
            ref.volume = std::uint16_t(volume);
            ref.fileNumber = number;
            ref.nameNumber = std::uint16_t(n);
            ++index.count;
        }
    }
    *step = "Create PageIndex";
    // The index goes last because it records the file numbers, which are known only once the page
    // files exist.
    std::uint32_t number;
    return MakeFile(volume, folder, "Index", EncodeIndex(index), &number);
}

// Loads index idx of the directory in root, finishing interrupted page swaps and putting the
// page files' numbers right.
// committed: the pages of the index that a committed write was swapping in.
Result LoadIndex(std::int16_t volume, std::uint32_t root, int idx, const std::vector<std::uint8_t>& committed,
                 ODPageIndex* index) {
    std::uint32_t folder;
    if (Result r = FileNumberOf(volume, root, kIndexNames[idx], &folder)) return r;
    // A swap of the index file itself must be finished before the file is read, or the read could
    // miss it or get the wrong one.
    if (Result r = FinishReplace(volume, folder, "Index", false)) return r;
    std::vector<std::uint8_t> bytes;
    if (Result r = ReadFileByName(volume, folder, "Index", &bytes)) return r;
    if (Result r = DecodeIndex(bytes.data(), bytes.size(), index)) return r;
    // An index below kIndexVersion is only logged; loading goes on with it.
    if (index->version < kIndexVersion) kernel::ErrorLog("TW: Directory rebuild needed.", kErrDamaged);
    index->folder = folder;
    bool changed = false;
    for (int d = 0; d < 5; ++d) {
        const std::string pdName = "PD" + std::to_string(d);
        if (Result r = FileNumberOf(volume, folder, pdName.c_str(), &index->pageFolders[d])) return r;
    }
    for (int p = 0; p < index->count; ++p) {
        ODPageRef& ref = index->pages[p];
        // The folder is not stored but worked out from the page's position: page 13 gives 13 / 6 =
        // 2, so PD2. From page 30 on the count wraps round to PD0.
        const std::uint32_t pd = index->pageFolders[(p / 6) % 5];
        const std::string name = std::to_string(ref.nameNumber);
        bool inList = false;
        // The list is made of byte pairs, index then page: the bytes 2, 7 name page 7 of index 2.
        // An odd byte at the end is ignored.
        for (std::size_t i = 0; i + 1 < committed.size(); i += 2) inList |= committed[i] == idx && committed[i + 1] == p;
        if (Result r = FinishReplace(std::int16_t(ref.volume), pd, name.c_str(), inList)) return r;
        std::uint32_t number;
        if (Result r = FileNumberOf(std::int16_t(ref.volume), pd, name.c_str(), &number)) return r;
        // A finished swap can leave another file under the page's name, so the number is looked up
        // by name and corrected. The index file is rewritten once, after the loop, and only if
        // some number changed.
        if (number != ref.fileNumber) {
            ref.fileNumber = number;
            changed = true;
        }
    }
    if (changed) {
        std::uint32_t number;
        if (Result r = ReplaceFile(volume, folder, "Index", EncodeIndex(*index), &number)) return r;
    }
    return 0;
}

}  // namespace

DirState& Dir() { return gDir; }

void SetLockYield(std::function<void(std::uint64_t)> yield) { gYield = std::move(yield); }
void SetCidSource(std::function<Result(std::uint32_t*)> source) { gCidSource = std::move(source); }

Result NextCid(std::uint32_t* cid) { return gCidSource ? gCidSource(cid) : kernel::NextUniqueID(cid); }

// Waits for the lock until the deadline and then gives kErrLocked. The lock does not nest: a
// caller that already holds it waits for itself until the time runs out.
Result ODLock() {
    if (gDir.lock == 0) {
        gDir.lock = 1;
        return 0;
    }
    const std::int64_t deadline = platform::NowTicks() + kLockWaitTicks;
    for (;;) {
        if (gYield)
            gYield(std::uint64_t(deadline + 1));
        else
            kernel::TaskYieldIdle(std::uint64_t(deadline + 1));
        // Tested before the deadline, so a lock that came free during the last wait is still
        // taken.
        if (gDir.lock == 0) {
            gDir.lock = 1;
            return 0;
        }
        if (platform::NowTicks() > deadline) return kErrLocked;
    }
}

// The flag records no owner, so only the holder may call this.
void ODUnlock() { gDir.lock = 0; }

// Finds where each entry starts by stepping from one length to the next. With trusted set only the
// length words are checked; otherwise UnpackEntry walks the strings as well. At the first bad
// entry the walk stops: the page keeps the offsets found so far and is marked damaged.
std::shared_ptr<const ODPage> MakePage(std::vector<std::uint8_t> bytes, bool trusted) {
    auto page = std::make_shared<ODPage>();
    page->bytes = std::move(bytes);
    std::size_t at = 0;
    PackedHead h, prev{};
    while (at < page->bytes.size()) {
        const Result r = trusted ? PeekHead(page->bytes.data(), page->bytes.size(), at, &h)
                                 : UnpackEntry(page->bytes.data(), page->bytes.size(), at, &h, nullptr, false);
        if (r != 0) {
            page->damage = kErrDamaged;
            break;
        }
        // Equal keys in a row still count as sorted; only a step down clears the flag.
        if (!page->offsets.empty() && std::memcmp(prev.key, h.key, kKeySize) > 0) page->sorted = false;
        page->offsets.push_back(std::uint32_t(at));
        prev = h;
        at += h.length;
    }
    return page;
}

// Copies entries first up to but not including last into a page of their own, with offsets counted
// from its start. With offsets 0, 40, 90 in 150 bytes, the run 1 to 3 takes bytes 40 to 150 and
// gets offsets 0 and 50.
std::shared_ptr<const ODPage> RunOf(const ODPage& whole, std::size_t first, std::size_t last) {
    auto run = std::make_shared<ODPage>();
    const std::uint32_t begin = whole.offsets[first];
    const std::uint32_t end = last < whole.offsets.size() ? whole.offsets[last] : std::uint32_t(whole.bytes.size());
    run->bytes.assign(whole.bytes.begin() + begin, whole.bytes.begin() + end);
    run->offsets.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) run->offsets.push_back(whole.offsets[i] - begin);
    run->sorted = whole.sorted;
    return run;
}

std::shared_ptr<const ODPageSet> MakePageSet(std::vector<std::uint8_t> bytes, bool trusted) {
    std::shared_ptr<const ODPage> whole = MakePage(std::move(bytes), trusted);
    std::vector<std::shared_ptr<const ODPage>> runs;
    // A page that is out of order, damaged or no longer than two runs stays in one piece. Past
    // this point the entries are known to ascend and to cover all the bytes.
    if (!whole->sorted || whole->damage || whole->bytes.size() <= 2 * kRunBytes) {
        runs.push_back(whole);
        auto page = std::make_shared<ODPageSet>();
        page->runs = std::move(runs);
        page->sorted = whole->sorted;
        page->damage = whole->damage;
        page->bytes = whole->bytes.size();
        return page;
    }
    std::size_t first = 0;
    // The loop goes one past the last entry, so that the end of the bytes closes the last run,
    // which may be short.
    for (std::size_t i = 1; i <= whole->offsets.size(); ++i) {
        const std::uint32_t at = i < whole->offsets.size() ? whole->offsets[i] : std::uint32_t(whole->bytes.size());
        // Cuts fall only between entries. The boundary before this one was still below kRunBytes,
        // so a run exceeds it by less than one entry.
        if (at - whole->offsets[first] >= kRunBytes || i == whole->offsets.size()) {
            runs.push_back(RunOf(*whole, first, i));
            first = i;
        }
    }
    return PageFromRuns(std::move(runs), true);
}

std::shared_ptr<const ODPageSet> PageFromRuns(std::vector<std::shared_ptr<const ODPage>> runs, bool sorted) {
    auto page = std::make_shared<ODPageSet>();
    // A set holds at least one run, even when it has no entries.
    if (runs.empty()) runs.push_back(MakePage({}, true));
    for (const auto& run : runs) {
        page->bytes += run->bytes.size();
        // The order from one run to the next is not compared here: the caller vouches for it
        // through sorted. A single unsorted run is enough to clear the flag.
        sorted = sorted && run->sorted;
        if (run->damage && !page->damage) page->damage = run->damage;
    }
    page->runs = std::move(runs);
    page->sorted = sorted;
    return page;
}

std::vector<std::uint8_t> PageImage(const ODPageSet& page) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(page.bytes);
    for (const auto& run : page.runs) bytes.insert(bytes.end(), run->bytes.begin(), run->bytes.end());
    return bytes;
}

// Reads a page on first use and keeps it in gDir.pages. Damage inside the page is not returned as
// an error but stands in page->damage, so callers have to look there too.
Result GetPage(int idx, int p, std::shared_ptr<const ODPageSet>* page) {
    if (idx < 0 || idx > 2 || p < 0 || p >= gDir.index[idx].count) return kErrBadName;
    auto& slot = gDir.pages[idx][p];
    if (!slot) {
        const ODPageRef& ref = gDir.index[idx].pages[p];
        std::vector<std::uint8_t> bytes;
        // On failure the slot stays empty, and the next call tries the read again.
        if (Result r = ReadFileByNumber(std::int16_t(ref.volume), ref.fileNumber, &bytes)) return r;
        if (bytes.size() > 0x7FFFFFFF) return kErrDamaged;
        slot = MakePageSet(std::move(bytes));
        if (kernel::DebugLevel() >= 4)
            foundation::DebugPrintf("Search page %d (size=%ld)\n", p, long(slot->bytes));
    }
    *page = slot;
    return 0;
}

int PageForKey(int idx, const std::uint8_t key[kKeySize]) {
    const ODPageIndex& index = gDir.index[idx];
    if (index.count <= 0) return -1;
    if (idx == 2) {
        std::uint32_t cid = std::uint32_t(key[0]) | std::uint32_t(key[1]) << 8 | std::uint32_t(key[2]) << 16 |
                            std::uint32_t(key[3]) << 24;
        std::uint8_t want[kKeySize];
        // CID 65 gives 65 % 30 = 5, so the page wanted is the one whose key is CidKey(5).
        CidKey(cid % kPagesPerIndex, want);
        // Page n holds the CIDs n mod 30 in a directory as created; any other order is searched.
        const int guess = int(cid % kPagesPerIndex);
        if (guess < index.count && std::memcmp(index.pages[guess].key, want, kKeySize) == 0) return guess;
        for (int p = 0; p < index.count; ++p)
            if (std::memcmp(index.pages[p].key, want, kKeySize) == 0) return p;
        return -1;
    }
    // The last page whose key is not above the key (the keys ascend); page 0 for a key below all.
    int lo = 0, hi = index.count - 1;
    while (lo < hi) {
        // Rounded up so that the range shrinks each time: with lo 3 and hi 4, rounding down would
        // give 3 again and lo = mid would loop for ever. With page keys BEAT at 2 and BOYC at 3, a
        // key BERG ends at 2.
        const int mid = (lo + hi + 1) / 2;
        if (std::memcmp(index.pages[mid].key, key, kKeySize) <= 0)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

Result ODCreate(std::int16_t volume, std::uint32_t folderNumber, const char* name) {
    const char* step = "Create Root";
    kernel::FidBeginOp();
    std::uint32_t root = 0;
    Result r = MakeFolder(volume, folderNumber, name, &root);
    // The system folder may be there already, empty.
    if (r == foundation::kFileErrExists) r = FileNumberOf(volume, folderNumber, name, &root);
    // A journal an earlier directory of that place left would replay into the new one.
    if (r == 0) r = DeleteFile(volume, root, kJournalName);
    for (int idx = 0; r == 0 && idx < 3; ++idx) r = CreateIndex(volume, root, idx, &step);
    if (r == 0) step = "Flush Vol";
    // Called after a failure too, to close what FidBeginOp opened. Its own error counts only if
    // nothing failed earlier.
    Result e = kernel::FidEndOp();
    if (r == 0) r = e;
    if (r != 0) std::printf("OrgDir I/O Error %d %s\n", int(r), step);
    return r;
}

Result ODOpen(std::int16_t volume, std::uint32_t folderNumber) {
    // An open directory is left as it is, whatever volume and folder are asked for.
    if (gDir.open) return 0;
    Result r = LoadCharMap();
    // Everything is loaded into a separate state, so a failed load leaves gDir as it was.
    DirState fresh;
    fresh.volume = volume;
    fresh.root = folderNumber;
    if (r == 0) {
        kernel::FidBeginOp();
        // A write that was stopped after it committed is finished; one stopped before is dropped.
        std::vector<std::uint8_t> committed;
        bool pending = false;
        r = DiscardTemp(volume, folderNumber, kPendingName);
        if (r == 0) {
            r = ReadFileByName(volume, folderNumber, kPendingName, &committed);
            pending = r == 0;
            // Having no pending list is the usual case: no committed write was cut short.
            if (r == foundation::kFileErrNotFound) r = 0;
        }
        for (int idx = 0; r == 0 && idx < 3; ++idx)
            r = LoadIndex(volume, folderNumber, idx, committed, &fresh.index[idx]);
        // The pages the list names hold what the journal held: the journal goes before the list.
        if (r == 0 && pending) r = DeleteFile(volume, folderNumber, kJournalName);
        // If the work stops before this, the list is still there and the next open goes through
        // the same pages again.
        if (r == 0 && pending) r = DeleteFile(volume, folderNumber, kPendingName);
        Result e = kernel::FidEndOp();
        if (r == 0) r = e;
    }
    if (r != 0) {
        kernel::ErrorLogf("OD: Open rc=%d", long(r), r);
        return r;
    }
    // The caller may hold the lock during the open, so its state is carried over instead of being
    // reset with the rest.
    const std::uint32_t lock = gDir.lock;
    gDir = std::move(fresh);
    gDir.lock = lock;
    gDir.open = true;
    if (Result c = CheckPages()) {
        ODClose();
        return c;
    }
    // The writes the page files do not hold yet come back from the journal.
    if (Result j = ReplayJournal()) kernel::ErrorLog("OrgDir: Journal", j);
    // A journal that cannot be replayed is only logged; the directory stays open and the call
    // succeeds.
    return 0;
}

// Drops the indexes and cached pages but keeps the lock as it stands. Pages already handed out
// live on through their shared pointers.
void ODClose() {
    const std::uint32_t lock = gDir.lock;
    gDir = DirState();
    gDir.lock = lock;
}

bool ODIsOpen() { return gDir.open; }

Result ODEveryEntry(const std::function<void(const ODEntry&)>& f) {
    if (!gDir.open) return kErrNotFound;
    const int idx = IndexOfType(kODCid);
    for (int p = 0; p < gDir.index[idx].count; ++p) {
        std::shared_ptr<const ODPageSet> page;
        if (Result r = GetPage(idx, p, &page)) return r;
        // A damaged page ends the walk before f sees any of its entries; entries of earlier pages
        // have been passed on by then.
        if (page->damage) return page->damage;
        for (const auto& run : page->runs)
            for (std::uint32_t off : run->offsets) {
                PackedHead h;
                ODEntry e{};
                if (Result r = UnpackEntry(run->bytes.data(), run->bytes.size(), off, &h, &e, false)) return r;
                // PackEntry keeps the index type and the word number in the upper four bits of
                // these bytes. They belong to the packed form, so f gets only the lower four.
                e.tag &= 0x0F;
                e.flags &= 0x0F;
                f(e);
            }
    }
    return 0;
}

struct ODSavedIndexes {
    DirState state;
};

void ODSavedIndexesDeleter::operator()(ODSavedIndexes* saved) const { delete saved; }

ODSavedIndexesPtr ODSaveIndexes() {
    ODSavedIndexesPtr saved(new ODSavedIndexes);
    saved->state = std::move(gDir);
    ODClose();
    gDir.lock = saved->state.lock;
    // The lock stays with the live directory, and the saved state is put away unlocked.
    saved->state.lock = 0;
    return saved;
}

// Puts a saved state back in place of the present one, under the lock as it is now. A null pointer
// just leaves the directory closed.
void ODRestoreIndexes(ODSavedIndexesPtr saved) {
    const std::uint32_t lock = gDir.lock;
    ODClose();
    if (saved) gDir = std::move(saved->state);
    gDir.lock = lock;
}

}  // namespace tw::directory
