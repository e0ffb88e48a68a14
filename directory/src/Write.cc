// Directory writes. A write changes the pages in memory run by run and commits
// by appending one record to the journal and syncing it; then the new pages are
// the directory's. When the journal has grown past its limit the changed pages
// are written to their files as one (each swapped in as a new file, Store.h),
// the page indexes follow the new files' numbers and the journal starts again.
// A write that fails before its record is synced changes nothing; an open
// replays the journal, so no index keeps half an entry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "DirState.h"
#include "Store.h"
#include "tw/directory/OrgDir.h"
#include "tw/foundation/Debug.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"

namespace tw::directory {

namespace {

namespace fd = tw::foundation;

// One index entry of a directory entry.
struct IndexItem {
    int type;
    std::uint8_t key[kKeySize];
    int word;
};

// The index entries of an entry: its last-name words, first name, user id and CID.
int IndexItems(const ODEntry& e, IndexItem items[20], int onlyType) {
    int n = 0;
    auto want = [&](int t) { return onlyType < 0 || onlyType == t; };
    if (want(kODLastName)) {
        unsigned char words[16][24];
        const int count = SplitWords(e.lastName, words, 15, kODNameMax);
        int numbered = 0;
        IndexItem found[15];
        for (int i = 0; i < count; ++i) {
            std::uint8_t k[kKeySize];
            TextKey(words[i], true, k);
            if (BlankKey(k)) continue;
            IndexItem& it = found[numbered++];
            it.type = kODLastName;
            std::memcpy(it.key, k, kKeySize);
        }
        for (int i = 0; i < numbered; ++i) {
            found[i].word = numbered == 1 ? 0 : i + 1;
            items[n++] = found[i];
        }
    }
    if (want(kODFirstName)) {
        IndexItem& it = items[n];
        TextKey(e.firstName, true, it.key);
        if (!BlankKey(it.key)) {
            it.type = kODFirstName;
            it.word = 0;
            ++n;
        }
    }
    if (want(kODUserId) && e.userId[0]) {
        IndexItem& it = items[n++];
        it.type = kODUserId;
        TextKey(e.userId, false, it.key);
        it.word = 0;
    }
    if (want(kODCid)) {
        IndexItem& it = items[n++];
        it.type = kODCid;
        CidKey(e.cid, it.key);
        it.word = 0;
    }
    return n;
}

std::int64_t gJournalLimit = -1;

enum : std::uint8_t { kOpInsert = 1, kOpRemove = 2 };
// A journal record: u32 length of the operations, u32 checksum of them, the operations.
constexpr std::size_t kRecordHead = 8;

// The order of two 10-byte keys as memcmp gives it (negative, 0, positive).
inline int KeyCompare(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    if (a[8] != b[8]) return a[8] < b[8] ? -1 : 1;
    return int(a[9]) - int(b[9]);
}
const std::uint8_t* KeyAt(const ODPage& run, std::size_t i) { return run.bytes.data() + run.offsets[i] + 2; }

std::uint32_t Checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t h = 2166136261u ^ std::uint32_t(n);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::int16_t PageVolume(const std::pair<int, int>& k) {
    return std::int16_t(Dir().index[k.first].pages[k.second].volume);
}
std::uint32_t PageFolder(const std::pair<int, int>& k) { return Dir().index[k.first].pageFolders[(k.second / 6) % 5]; }
std::string PageName(const std::pair<int, int>& k) { return std::to_string(Dir().index[k.first].pages[k.second].nameNumber); }

// How long the journal may grow before the pages go to their files: a quarter of the pages
// read so far (so that writing them costs each write the same, whatever the directory's size),
// at least 1 MB.
std::int64_t JournalLimit() {
    if (gJournalLimit >= 0) return gJournalLimit;
    std::int64_t bytes = 0;
    for (int idx = 0; idx < 3; ++idx)
        for (int p = 0; p < Dir().index[idx].count; ++p)
            if (Dir().pages[idx][p]) bytes += std::int64_t(Dir().pages[idx][p]->bytes);
    return std::max<std::int64_t>(1 << 20, bytes / 4);
}

Result OpenJournal() {
    DirState& d = Dir();
    if (d.journal) return 0;
    return OpenGrowingFile(d.volume, d.root, kJournalName, &d.journal, &d.journalSize);
}

// Appends a record to the journal and syncs it: the write's commit. 0 or the file code.
Result AppendRecord(const std::vector<std::uint8_t>& record) {
    DirState& d = Dir();
    if (Result r = OpenJournal()) return r;
    if (d.journalSize > 0x7FFFFFFF - std::int32_t(record.size())) return kErrDamaged;
    if (Result r = AppendSynced(*d.journal, d.journalSize, record)) return r;
    d.journalSize += std::int32_t(record.size());
    return 0;
}

Result EmptyJournal() {
    DirState& d = Dir();
    if (Result r = OpenJournal()) return r;
    if (Result r = CutSynced(*d.journal, 0)) return r;
    d.journalSize = 0;
    return 0;
}

Result SwapTempQuiet(std::int16_t volume, std::uint32_t folder, const char* name) {
    std::uint32_t number;
    return SwapTemp(volume, folder, name, &number);
}

// Finishes a page-file write whose list committed: each new image takes its page's place (a
// swap that fails is tried once more), the page indexes follow the new files, the journal is
// emptied and the list goes. On failure what is left stays for the next write or open.
Result FinishPageFiles() {
    DirState& d = Dir();
    bool indexChanged[3] = {false, false, false};
    for (const auto& k : d.unfinished) {
        ODPageRef& ref = d.index[k.first].pages[k.second];
        std::uint32_t number = ref.fileNumber;
        Result s = FinishReplace(PageVolume(k), PageFolder(k), PageName(k).c_str(), true);
        if (s != 0) s = FinishReplace(PageVolume(k), PageFolder(k), PageName(k).c_str(), true);
        if (s == 0) s = FileNumberOf(PageVolume(k), PageFolder(k), PageName(k).c_str(), &number);
        if (s != 0) {
            kernel::ErrorLog("OrgDir: page swap failed", s);
            return s;
        }
        if (number != ref.fileNumber) {
            ref.fileNumber = number;
            indexChanged[k.first] = true;
        }
    }
    // An open puts the page indexes right from the names too.
    for (int idx = 0; idx < 3; ++idx) {
        if (!indexChanged[idx]) continue;
        std::uint32_t number;
        if (Result e = ReplaceFile(d.volume, d.index[idx].folder, "Index", EncodeIndex(d.index[idx]), &number))
            kernel::ErrorLog("OrgDir: Index not written", e);
    }
    if (Result e = EmptyJournal()) return e;
    for (const auto& k : d.unfinished) d.dirty[k.first][k.second] = false;
    d.unfinished.clear();
    if (Result e = DeleteFile(d.volume, d.root, kPendingName)) kernel::ErrorLog("OrgDir: Pending", e);
    return 0;
}

// Writes the pages the journal changed to their files, as one: every new image is written and
// synced beside its page, then the list of them ("Pending") commits, then FinishPageFiles. A
// stop before the list leaves the old pages and the journal; after it, the next open finishes
// the swaps and drops the journal.
Result WritePageFiles() {
    DirState& d = Dir();
    std::vector<std::pair<int, int>> changed;
    for (int idx = 0; idx < 3; ++idx)
        for (int p = 0; p < d.index[idx].count; ++p)
            if (d.dirty[idx][p] && d.pages[idx][p]) changed.emplace_back(idx, p);
    if (changed.empty()) return EmptyJournal();
    Result r = 0;
    for (const auto& k : changed) {
        r = WriteTemp(PageVolume(k), PageFolder(k), PageName(k).c_str(), PageImage(*d.pages[k.first][k.second]));
        if (r != 0) break;
    }
    if (r == 0) {
        std::vector<std::uint8_t> list;
        for (const auto& k : changed) {
            list.push_back(std::uint8_t(k.first));
            list.push_back(std::uint8_t(k.second));
        }
        r = WriteTemp(d.volume, d.root, kPendingName, list);
        if (r == 0) r = SwapTempQuiet(d.volume, d.root, kPendingName);
    }
    if (r != 0) {
        for (const auto& k : changed) DiscardTemp(PageVolume(k), PageFolder(k), PageName(k).c_str());
        DeleteFile(d.volume, d.root, kPendingName);
        return r;
    }
    d.unfinished = std::move(changed);
    return FinishPageFiles();
}

// Puts a run's new image in place of run r of a page being changed: dropped when it is empty
// and not the only run, cut in two when it has grown past twice the size of a run.
void ReplaceRun(ODPageSet& c, std::size_t r, std::shared_ptr<ODPage> made) {
    c.bytes = c.bytes - c.runs[r]->bytes.size() + made->bytes.size();
    if (made->bytes.empty() && c.runs.size() > 1) {
        c.runs.erase(c.runs.begin() + std::ptrdiff_t(r));
        return;
    }
    if (!c.sorted || !made->sorted || made->bytes.size() <= 2 * kRunBytes || made->offsets.size() < 2) {
        c.runs[r] = std::move(made);
        return;
    }
    std::size_t half = 1;
    while (half + 1 < made->offsets.size() && made->offsets[half] < made->bytes.size() / 2) ++half;
    c.runs[r] = RunOf(*made, 0, half);
    c.runs.insert(c.runs.begin() + std::ptrdiff_t(r) + 1, RunOf(*made, half, made->offsets.size()));
}

// Inserts the packed entry after every entry whose key is not above its key.
Result InsertPacked(ODPageSet& c, const std::uint8_t* key, const std::vector<std::uint8_t>& packed) {
    std::size_t r = 0;
    if (c.sorted && c.runs.size() > 1) {
        // The last run whose first key is not above the key.
        std::size_t lo = 0, hi = c.runs.size() - 1;
        while (lo < hi) {
            const std::size_t mid = (lo + hi + 1) / 2;
            if (KeyCompare(KeyAt(*c.runs[mid], 0), key) <= 0)
                lo = mid;
            else
                hi = mid - 1;
        }
        r = lo;
    }
    const ODPage& run = *c.runs[r];
    std::size_t at = run.bytes.size();
    if (run.sorted) {
        auto it = std::upper_bound(run.offsets.begin(), run.offsets.end(), key,
                                   [&](const std::uint8_t* k, std::uint32_t off) {
                                       return KeyCompare(k, run.bytes.data() + off + 2) < 0;
                                   });
        if (it != run.offsets.end()) at = *it;
    } else {
        for (std::size_t i = 0; i < run.offsets.size(); ++i)
            if (KeyCompare(KeyAt(run, i), key) > 0) {
                at = run.offsets[i];
                break;
            }
    }
    if (run.bytes.size() + packed.size() > 0x7FFFFFFF) return kErrDamaged;
    // The new run: its entries' starts follow from the old ones (the order stays as it was).
    auto made = std::make_shared<ODPage>();
    made->bytes.reserve(run.bytes.size() + packed.size());
    made->bytes.insert(made->bytes.end(), run.bytes.begin(), run.bytes.begin() + std::ptrdiff_t(at));
    made->bytes.insert(made->bytes.end(), packed.begin(), packed.end());
    made->bytes.insert(made->bytes.end(), run.bytes.begin() + std::ptrdiff_t(at), run.bytes.end());
    made->offsets.reserve(run.offsets.size() + 1);
    bool placed = false;
    for (std::uint32_t off : run.offsets) {
        if (!placed && off >= at) {
            made->offsets.push_back(std::uint32_t(at));
            placed = true;
        }
        made->offsets.push_back(off >= at ? off + std::uint32_t(packed.size()) : off);
    }
    if (!placed) made->offsets.push_back(std::uint32_t(at));
    made->sorted = run.sorted;
    ReplaceRun(c, r, std::move(made));
    return 0;
}

// Finds the index entry of (item, cid): 0 with its run *r and entry *i, else 1003 with
// *otherCid = the CID of an entry of the same key and index type (0 when none); 1050 damaged.
Result LocatePacked(const ODPageSet& c, const IndexItem& item, std::uint32_t cid, std::size_t* rOut,
                    std::size_t* iOut, std::uint32_t* otherCid) {
    *otherCid = 0;
    std::size_t r = 0, i = 0;
    if (c.sorted) {
        // The first run whose last key is not below the key, and in it the first such entry.
        std::size_t lo = 0, hi = c.runs.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const ODPage& run = *c.runs[mid];
            if (run.offsets.empty() || KeyCompare(KeyAt(run, run.offsets.size() - 1), item.key) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        r = lo;
        if (r < c.runs.size()) {
            const ODPage& run = *c.runs[r];
            i = std::size_t(std::lower_bound(run.offsets.begin(), run.offsets.end(), item.key,
                                             [&](std::uint32_t off, const std::uint8_t* k) {
                                                 return KeyCompare(run.bytes.data() + off + 2, k) < 0;
                                             }) -
                            run.offsets.begin());
        }
    }
    for (; r < c.runs.size(); ++r, i = 0) {
        const ODPage& run = *c.runs[r];
        for (; i < run.offsets.size(); ++i) {
            const int cmp = KeyCompare(KeyAt(run, i), item.key);
            if (cmp > 0 && c.sorted) return kErrNotFound;
            if (cmp != 0) continue;
            PackedHead h;
            if (Result e = PeekHead(run.bytes.data(), run.bytes.size(), run.offsets[i], &h)) return e;
            if (HeadIndexType(h) != item.type || (item.type == kODLastName && HeadWordNumber(h) != item.word)) continue;
            if (HeadCid(h) != cid) {
                *otherCid = HeadCid(h);
                continue;
            }
            *rOut = r;
            *iOut = i;
            return 0;
        }
    }
    return kErrNotFound;
}

// Removes the index entry of (item, cid): 0, 1003 not there, 1050 damaged.
Result RemovePacked(ODPageSet& c, const IndexItem& item, std::uint32_t cid) {
    std::size_t r = 0, i = 0;
    std::uint32_t other = 0;
    if (Result e = LocatePacked(c, item, cid, &r, &i, &other)) return e;
    const ODPage& run = *c.runs[r];
    const std::uint32_t at = run.offsets[i];
    const std::uint32_t end = i + 1 < run.offsets.size() ? run.offsets[i + 1] : std::uint32_t(run.bytes.size());
    const std::uint32_t length = end - at;
    if (fd::DebugLevel() >= 5) {
        std::size_t before = 0;
        for (std::size_t k = 0; k < r; ++k) before += c.runs[k]->bytes.size();
        fd::DebugPrintf("Cruncher: DelOffset=%ld RemSize=%ld\n", long(before + at), long(c.bytes - before - end));
    }
    auto made = std::make_shared<ODPage>();
    made->bytes.reserve(run.bytes.size() - length);
    made->bytes.insert(made->bytes.end(), run.bytes.begin(), run.bytes.begin() + at);
    made->bytes.insert(made->bytes.end(), run.bytes.begin() + end, run.bytes.end());
    made->offsets.reserve(run.offsets.size() - 1);
    for (std::size_t k = 0; k < run.offsets.size(); ++k)
        if (k != i) made->offsets.push_back(k > i ? run.offsets[k] - length : run.offsets[k]);
    made->sorted = run.sorted;
    ReplaceRun(c, r, std::move(made));
    return 0;
}

// Page (idx, p) of the directory, made changeable: the page itself when no reader holds it,
// else a copy that takes its place (the reader keeps walking the old one).
ODPageSet& ChangeablePage(int idx, int p) {
    auto& slot = Dir().pages[idx][p];
    if (slot.use_count() != 1) slot = std::make_shared<ODPageSet>(*slot);
    Dir().dirty[idx][p] = true;
    // Every page set is made changeable (MakePageSet, PageFromRuns, here); readers get it const.
    return const_cast<ODPageSet&>(*slot);
}

// One change of a write, on page (idx, p): an insert of packed, or a removal of (item, cid).
struct PageOp {
    bool insert = true;
    int idx = 0, p = 0;
    std::vector<std::uint8_t> packed;
    IndexItem item{};
    std::uint32_t cid = 0;
};

// The changes of one write, checked against the pages as they are, and the journal record that
// says what they are. Commit makes the record durable, then changes the pages.
class PageEdit {
public:
    // Adds an insert into page (idx, p): 0, or the page's code (1050 for a damaged page).
    Result Insert(int idx, int p, const std::vector<std::uint8_t>& packed) {
        if (Result r = Usable(idx, p, nullptr)) return r;
        PageOp op;
        op.idx = idx;
        op.p = p;
        op.packed = packed;
        ops_.push_back(std::move(op));
        log_.insert(log_.end(), {kOpInsert, std::uint8_t(idx), std::uint8_t(p), std::uint8_t(packed.size()),
                                 std::uint8_t(packed.size() >> 8)});
        log_.insert(log_.end(), packed.begin(), packed.end());
        return 0;
    }

    // Adds the removal of (item, cid) from page (idx, p) when the page holds it: 0; 1003 with
    // *otherCid as LocatePacked gives it; the page's code. Removals of one write are of
    // different entries and come before its inserts, so the page as it is answers.
    Result Remove(int idx, int p, const IndexItem& item, std::uint32_t cid, std::uint32_t* otherCid) {
        const ODPageSet* page = nullptr;
        if (Result r = Usable(idx, p, &page)) return r;
        std::size_t run = 0, i = 0;
        if (Result r = LocatePacked(*page, item, cid, &run, &i, otherCid)) return r;
        PageOp op;
        op.insert = false;
        op.idx = idx;
        op.p = p;
        op.item = item;
        op.cid = cid;
        ops_.push_back(std::move(op));
        log_.insert(log_.end(), {kOpRemove, std::uint8_t(idx), std::uint8_t(p)});
        log_.insert(log_.end(), item.key, item.key + kKeySize);
        log_.insert(log_.end(), {std::uint8_t(item.type), std::uint8_t(item.word)});
        Put32(log_, cid);
        return 0;
    }

    // Takes a journal record's operations (from a record that passed its checksum): 0, or 1050
    // for one that does not fit the directory; a removal of what is not there is left out.
    Result Replay(const std::uint8_t* ops, std::size_t n) {
        std::size_t at = 0;
        while (at < n) {
            if (n - at < 3) return kErrDamaged;
            const int op = ops[at], idx = ops[at + 1], p = ops[at + 2];
            at += 3;
            if (idx > 2 || p >= Dir().index[idx].count) return kErrDamaged;
            if (op == kOpInsert) {
                if (n - at < 2) return kErrDamaged;
                const std::size_t length = std::size_t(ops[at]) | std::size_t(ops[at + 1]) << 8;
                at += 2;
                if (n - at < length) return kErrDamaged;
                std::vector<std::uint8_t> packed(ops + at, ops + at + length);
                at += length;
                PackedHead h;
                if (UnpackEntry(packed.data(), packed.size(), 0, &h, nullptr, false) != 0 || h.length != length)
                    return kErrDamaged;
                if (Result r = Insert(idx, p, packed)) return r;
            } else if (op == kOpRemove) {
                if (n - at < kKeySize + 6) return kErrDamaged;
                IndexItem item;
                std::memcpy(item.key, ops + at, kKeySize);
                item.type = ops[at + kKeySize];
                item.word = ops[at + kKeySize + 1];
                const std::uint32_t cid = Get32(ops + at + kKeySize + 2);
                at += kKeySize + 6;
                std::uint32_t other = 0;
                Result r = Remove(idx, p, item, cid, &other);
                if (r != 0 && r != kErrNotFound) return r;
            } else {
                return kErrDamaged;
            }
        }
        return 0;
    }

    // The journal record of the edit.
    std::vector<std::uint8_t> Record() const {
        std::vector<std::uint8_t> out;
        Put32(out, std::uint32_t(log_.size()));
        Put32(out, Checksum(log_.data(), log_.size()));
        out.insert(out.end(), log_.begin(), log_.end());
        return out;
    }

    // Makes the changes in the pages (readers get them from now on). Every page was read and
    // found sound, and every removal found its entry, so nothing here fails but memory.
    Result Apply() {
        Result first = 0;
        for (PageOp& op : ops_) {
            ODPageSet& page = ChangeablePage(op.idx, op.p);
            Result r = op.insert ? InsertPacked(page, op.packed.data() + 2, op.packed) : RemovePacked(page, op.item, op.cid);
            if (r != 0 && first == 0) first = r;
        }
        ops_.clear();
        log_.clear();
        return first;
    }

    // Writes the edit's record to the journal, then changes the pages; past the journal's
    // limit the pages also go to their files.
    Result Commit() {
        if (ops_.empty()) return 0;
        kernel::FidBeginOp();
        Result r = Dir().unfinished.empty() ? 0 : FinishPageFiles();
        if (r == 0) r = AppendRecord(Record());
        if (r == 0) {
            if (Result a = Apply()) kernel::ErrorLog("OrgDir: page not changed", a);
            if (Dir().journalSize > JournalLimit())
                if (Result w = WritePageFiles()) kernel::ErrorLog("OrgDir: pages not written", w);
        }
        Result e = kernel::FidEndOp();
        return r ? r : e;
    }

private:
    // Page (idx, p) is read and sound: 0, or its code.
    static Result Usable(int idx, int p, const ODPageSet** out) {
        std::shared_ptr<const ODPageSet> page;
        if (Result r = GetPage(idx, p, &page)) return r;
        if (page->damage) return page->damage;
        if (out) *out = Dir().pages[idx][p].get();
        return 0;
    }

    std::vector<PageOp> ops_;
    std::vector<std::uint8_t> log_;
};

// Inserts the packed entry after every entry whose key is not above its key.
Result InsertItem(PageEdit& edit, const ODEntry& e, const IndexItem& item, bool extended) {
    const int idx = IndexOfType(item.type);
    const int p = PageForKey(idx, item.key);
    if (p < 0) return kErrBadName;
    return edit.Insert(idx, p, PackEntry(e, item.type, item.key, item.word, extended));
}

// Removes the index entry of (item, cid) (RemovePacked); 1003 when the index has no page for it.
Result RemoveItem(PageEdit& edit, const IndexItem& item, std::uint32_t cid, std::uint32_t* otherCid) {
    *otherCid = 0;
    const int idx = IndexOfType(item.type);
    const int p = PageForKey(idx, item.key);
    if (p < 0) return kErrNotFound;
    return edit.Remove(idx, p, item, cid, otherCid);
}

// Adds the entry's index entries to the edit.
Result AddEntry(PageEdit& edit, const ODEntry& e, bool extended, int onlyType) {
    IndexItem items[20];
    const int n = IndexItems(e, items, onlyType);
    for (int i = 0; i < n; ++i)
        if (Result r = InsertItem(edit, e, items[i], extended)) return r;
    return 0;
}

// Finds the whole entry of cid (by CID) or of userId (cid 0): 0 with *found, 1003, or the code.
Result FindWhole(std::uint32_t cid, ConstStringPtr userId, ODEntry* found) {
    int status = 0;
    Result r = cid ? ODFindByUserID(cid, &status, found, kODFlagExtended)
                   : ODFindByName(userId, &status, found, kODFlagExtended);
    if (r != 0) return r;
    if (status == 0) return kErrNotFound;
    // Whether the stored entry has its texts: the CID index entry says.
    found->tag &= 0x0F;
    found->flags &= 0x0F;
    return 0;
}

class LockHold {
public:
    LockHold() : r_(ODLock()) {}
    ~LockHold() {
        if (r_ == 0) ODUnlock();
    }
    Result Result_() const { return r_; }

private:
    Result r_;
};

void PrepareEntry(ODEntry& e) {
    ReduceInitials(e.initials);
    RemoveBlanks(e.firstName);
    e.tag &= 0x0F;
    e.flags &= 0x0F;
    e.zero = 0;
    if (e.lastName[0] > kODNameMax) e.lastName[0] = kODNameMax;
    if (e.firstName[0] > kODNameMax) e.firstName[0] = kODNameMax;
    if (e.userId[0] > kODUserIdMax) e.userId[0] = kODUserIdMax;
    if (e.attributes[0] > kODAttrMax) e.attributes[0] = kODAttrMax;
    if (e.longText[0] > kODLongMax) e.longText[0] = kODLongMax;
}

}  // namespace

Result ODWriteRecord(ODEntry& entry, std::uint32_t cid, std::uint32_t flags) {
    if (!Dir().open) return kErrNotFound;
    LockHold lock;
    if (Result r = lock.Result_()) return r;
    if (cid == 0) {
        if (Result r = NextCid(&cid)) return r;
    }
    entry.cid = cid;
    PrepareEntry(entry);
    const int onlyType = int((flags >> 16) & 0xF) - 1;
    PageEdit edit;
    if (Result r = AddEntry(edit, entry, flags & kODFlagExtended, onlyType)) return r;
    return edit.Commit();
}

Result DelCR(std::uint32_t cid, ConstStringPtr userId, const ODEntry* replacement) {
    if (!Dir().open) return kErrNotFound;
    static const unsigned char kNone[1] = {0};
    if (!userId) userId = kNone;
    LockHold lock;
    if (Result r = lock.Result_()) return r;
    ODEntry old;
    std::memset(&old, 0, sizeof old);
    Result r = FindWhole(cid, userId, &old);
    PageEdit edit;
    if (r == kErrNotFound) {
        if (!replacement) return r;
    } else if (r != 0) {
        return r;
    } else {
        // Remove every index entry of the old entry; what is missing is logged.
        bool inconsistent = false;
        IndexItem items[20];
        const int n = IndexItems(old, items, -1);
        for (int i = 0; i < n; ++i) {
            std::uint32_t other = 0;
            Result e = RemoveItem(edit, items[i], old.cid, &other);
            if (e == kErrNotFound) {
                inconsistent = true;
                if (other) {
                    kernel::ErrorLogf("Damaged OrgDir: CID = %ld", long(other), kErrDamaged);
                } else if (items[i].type == kODCid || items[i].type == kODUserId) {
                    kernel::ErrorLogf("DelCR: %s index inconsistent.", items[i].type == kODCid ? "CID" : "UserID",
                                      kErrDamaged);
                } else {
                    kernel::ErrorLog(items[i].type == kODLastName ? "DelCR: Last name index inconsistent."
                                                                  : "DelCR: First name index inconsistent.",
                                     kErrDamaged);
                }
            } else if (e != 0) {
                return e;
            }
        }
        if (inconsistent) {
            unsigned char name[64];
            ODFormatName(old, name, 59);
            char text[128];
            std::snprintf(text, sizeof text, "DelCR: %.*s CID=%ld,", name[0], name + 1, long(old.cid));
            kernel::ErrorLog(text, kErrDamaged);
            r = kErrDamaged;
        }
    }
    if (replacement) {
        ODEntry e = *replacement;
        PrepareEntry(e);
        if (Result a = AddEntry(edit, e, true, -1)) return a;
    }
    Result c = edit.Commit();
    if (c != 0) return c;
    return r == kErrNotFound ? 0 : r;
}

Result ODDelete(std::uint32_t cid, ConstStringPtr userId) { return DelCR(cid, userId, nullptr); }

Result ODReplaceByUserID(std::uint32_t cid, bool hidden) {
    ODEntry e;
    int status = 0;
    if (Result r = ODFindByUserID(cid, &status, &e, kODFlagExtended)) return r;
    if (status == 0) return kErrNotFound;
    e.tag &= 0x0F;
    e.flags &= 0x0F;
    e.flags = hidden ? (e.flags | kODHidden) : (e.flags & ~kODHidden);
    return DelCR(cid, nullptr, &e);
}

void SetJournalLimit(std::int64_t bytes) { gJournalLimit = bytes; }

namespace {

// A journal's record at `at` whose length fits the bytes and whose checksum holds: its length,
// else -1.
long WholeRecordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    if (bytes.size() - at < kRecordHead) return -1;
    const std::size_t length = Get32(bytes.data() + at);
    if (length > bytes.size() - at - kRecordHead ||
        Checksum(bytes.data() + at + kRecordHead, length) != Get32(bytes.data() + at + 4))
        return -1;
    return long(length);
}

// Logs the entries a journal record's operations add and the CIDs they remove, as far as the
// operations can be read (each entry once, by CID, in seen).
void ReportDroppedOps(const std::uint8_t* ops, std::size_t length, std::set<std::uint32_t>* seen) {
    char line[160];
    for (std::size_t i = 0; i + 3 <= length;) {
        const int code = ops[i], idx = ops[i + 1];
        i += 3;
        if (code == kOpInsert && i + 2 <= length) {
            const std::size_t n = std::size_t(ops[i]) | std::size_t(ops[i + 1]) << 8;
            i += 2;
            if (n > length - i) return;
            PackedHead h;
            ODEntry e{};
            if (UnpackEntry(ops + i, n, 0, &h, &e, false) == 0 && seen->insert(HeadCid(h)).second) {
                const unsigned char* name = e.userId[0] ? e.userId : e.lastName;
                std::snprintf(line, sizeof line, "OrgDir: Journal: the entry of '%.*s' (CID %ld) was dropped",
                              int(name[0]), reinterpret_cast<const char*>(name + 1), long(HeadCid(h)));
                kernel::ErrorLog(line, 0);
            }
            i += n;
        } else if (code == kOpRemove && i + kKeySize + 6 <= length) {
            if (idx == IndexOfType(kODCid)) {
                std::snprintf(line, sizeof line, "OrgDir: Journal: the removal of CID %ld was dropped",
                              long(Get32(ops + i + kKeySize + 2)));
                kernel::ErrorLog(line, 0);
            }
            i += kKeySize + 6;
        } else {
            return;
        }
    }
}

// Reports the journal's end from `from` on, which cannot be replayed: its size, and what it
// held as far as can be told (the operations of the record it starts with, and of every whole
// record found after it), which the directory now lacks.
void ReportDroppedEnd(const std::vector<std::uint8_t>& bytes, std::size_t from, int applied) {
    char line[160];
    const std::size_t rest = bytes.size() - from;
    const bool torn = rest >= kRecordHead && Get32(bytes.data() + from) > rest - kRecordHead &&
                      Get32(bytes.data() + from) < (1u << 20);
    if (torn)
        std::snprintf(line, sizeof line, "OrgDir: Journal ends in a write cut short: %ld bytes dropped after %d records",
                      long(rest), applied);
    else
        std::snprintf(line, sizeof line, "OrgDir: Journal damaged at byte %ld: %ld bytes dropped after %d records",
                      long(from), long(rest), applied);
    kernel::ErrorLog(line, torn ? 0 : kErrDamaged);
    std::set<std::uint32_t> seen;
    if (rest > kRecordHead)
        ReportDroppedOps(bytes.data() + from + kRecordHead,
                         std::min<std::size_t>(Get32(bytes.data() + from), rest - kRecordHead), &seen);
    // Only a start that could be a record is tried: an operation code and an index after its head.
    for (std::size_t at = from + 1; at + kRecordHead + 3 <= bytes.size(); ++at) {
        const std::uint8_t* op = bytes.data() + at + kRecordHead;
        if ((op[0] != kOpInsert && op[0] != kOpRemove) || op[1] > 2) continue;
        const long length = WholeRecordAt(bytes, at);
        if (length < 0) continue;
        ReportDroppedOps(op, std::size_t(length), &seen);
        at += kRecordHead + std::size_t(length) - 1;
    }
}

}  // namespace

Result ReplayJournal() {
    DirState& d = Dir();
    kernel::FidBeginOp();
    Result r = OpenJournal();
    std::vector<std::uint8_t> bytes;
    if (r == 0 && d.journalSize > 0) r = ReadFileByName(d.volume, d.root, kJournalName, &bytes);
    std::size_t at = 0;
    int replayed = 0;
    while (r == 0 && at < bytes.size()) {
        const long length = WholeRecordAt(bytes, at);
        if (length < 0) break;  // the torn end of a write that never returned, or damage
        PageEdit edit;
        Result e = edit.Replay(bytes.data() + at + kRecordHead, std::size_t(length));
        if (e == 0) e = edit.Apply();
        if (e != 0) kernel::ErrorLog("OrgDir: Journal record not applied", e);
        at += kRecordHead + std::size_t(length);
        ++replayed;
    }
    if (r == 0 && at < bytes.size()) {
        ReportDroppedEnd(bytes, at, replayed);
        r = CutSynced(*d.journal, std::int32_t(at));
        if (r == 0) d.journalSize = std::int32_t(at);
    }
    // The replayed writes (and pages made again) go to the page files now: readers of the
    // files see them.
    bool dirty = replayed > 0;
    for (int idx = 0; idx < 3; ++idx)
        for (int p = 0; p < d.index[idx].count; ++p) dirty |= d.dirty[idx][p];
    if (r == 0 && dirty) r = WritePageFiles();
    Result e = kernel::FidEndOp();
    return r ? r : e;
}

namespace {

// One index entry as a page holds it: what tells it from every other.
struct ItemId {
    std::uint8_t key[kKeySize];
    int type, word;
    std::uint32_t cid;
    bool operator<(const ItemId& o) const {
        if (int c = std::memcmp(key, o.key, kKeySize)) return c < 0;
        return std::tie(type, word, cid) < std::tie(o.type, o.word, o.cid);
    }
    bool operator==(const ItemId& o) const { return !(*this < o) && !(o < *this); }
};

std::string PageFileName(int idx, int p) {
    return std::string(kIndexNames[idx]) + "/PD" + std::to_string((p / 6) % 5) + "/" +
           std::to_string(Dir().index[idx].pages[p].nameNumber);
}

}  // namespace

Result CheckPages() {
    DirState& d = Dir();
    // Every entry that a page holds whole, by CID, in each version its copies give: each index
    // holds every entry it keys, so what a damaged page lost or garbled is in the pages of the
    // other indexes. A copy counts only where its key is the entry's own and on its page.
    struct Versions {
        std::vector<ODEntry> entries;
        std::vector<int> copies;
    };
    std::map<std::uint32_t, Versions> found;
    std::vector<std::pair<ItemId, int>> held[3][kMaxPages];  // the item and its version (-1: no copy)
    for (int idx = 0; idx < 3; ++idx)
        for (int p = 0; p < d.index[idx].count; ++p) {
            std::shared_ptr<const ODPageSet> page;
            if (Result r = GetPage(idx, p, &page)) {
                kernel::ErrorLog(("OrgDir: page file " + PageFileName(idx, p) + " cannot be read").c_str(), r);
                return r;
            }
            for (const auto& run : page->runs)
                for (std::uint32_t off : run->offsets) {
                    PackedHead h;
                    ODEntry e{};
                    ItemId item{};
                    if (UnpackEntry(run->bytes.data(), run->bytes.size(), off, &h, &e, true) != 0) {
                        held[idx][p].emplace_back(item, -1);
                        continue;
                    }
                    std::memcpy(item.key, h.key, kKeySize);
                    item.type = HeadIndexType(h);
                    item.word = HeadWordNumber(h);
                    item.cid = HeadCid(h);
                    e.tag &= 0x0F;
                    e.flags &= 0x0F;
                    e.cid = item.cid;
                    IndexItem own[20];
                    const int n = IndexItems(e, own, -1);
                    bool mine = false;
                    for (int i = 0; i < n && !mine; ++i)
                        mine = own[i].type == item.type && own[i].word == item.word &&
                               std::memcmp(own[i].key, item.key, kKeySize) == 0 && IndexOfType(own[i].type) == idx &&
                               PageForKey(idx, own[i].key) == p;
                    if (!mine) {
                        held[idx][p].emplace_back(item, -1);
                        continue;
                    }
                    Versions& v = found[item.cid];
                    std::size_t k = 0;
                    while (k < v.entries.size() && std::memcmp(&v.entries[k], &e, sizeof e) != 0) ++k;
                    if (k == v.entries.size()) {
                        v.entries.push_back(e);
                        v.copies.push_back(0);
                    }
                    ++v.copies[k];
                    held[idx][p].emplace_back(item, int(k));
                }
        }
    // Each entry as most of its copies give it, and what each page should hold.
    std::map<std::uint32_t, std::pair<ODEntry, int>> entries;
    std::vector<std::pair<ItemId, std::vector<std::uint8_t>>> wanted[3][kMaxPages];
    for (const auto& [cid, v] : found) {
        const int best = int(std::max_element(v.copies.begin(), v.copies.end()) - v.copies.begin());
        const ODEntry& e = v.entries[std::size_t(best)];
        entries[cid] = {e, best};
        IndexItem items[20];
        const int n = IndexItems(e, items, -1);
        for (int i = 0; i < n; ++i) {
            const int idx = IndexOfType(items[i].type);
            const int p = PageForKey(idx, items[i].key);
            if (p < 0) continue;
            ItemId id{};
            std::memcpy(id.key, items[i].key, kKeySize);
            id.type = items[i].type;
            id.word = items[i].word;
            id.cid = cid;
            wanted[idx][p].emplace_back(id, std::vector<std::uint8_t>());
        }
    }
    for (int idx = 0; idx < 3; ++idx)
        for (int p = 0; p < d.index[idx].count; ++p) {
            const ODPageSet& page = *d.pages[idx][p];
            std::vector<ItemId> has, want;
            bool sound = !page.damage;
            for (const auto& [item, version] : held[idx][p]) {
                sound = sound && version >= 0 && entries[item.cid].second == version;
                has.push_back(item);
            }
            for (const auto& w : wanted[idx][p]) want.push_back(w.first);
            std::sort(has.begin(), has.end());
            std::sort(want.begin(), want.end());
            if (sound && has == want) continue;
            // The page is made again from the entries, in key order.
            auto& items = wanted[idx][p];
            std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
                return std::memcmp(a.first.key, b.first.key, kKeySize) < 0;
            });
            std::vector<std::uint8_t> image;
            for (auto& [id, packed] : items) {
                packed = PackEntry(entries[id.cid].first, id.type, id.key, id.word, true);
                image.insert(image.end(), packed.begin(), packed.end());
            }
            char line[200];
            std::snprintf(line, sizeof line,
                          "OrgDir: page file %s was damaged (%ld bytes, %ld entries readable): made again with %ld "
                          "entries from the other indexes",
                          PageFileName(idx, p).c_str(), long(page.bytes), long(has.size()), long(items.size()));
            kernel::ErrorLog(line, page.damage ? page.damage : kErrDamaged);
            d.pages[idx][p] = MakePageSet(std::move(image), true);
            d.dirty[idx][p] = true;
        }
    return 0;
}

Result ODWritePages() {
    DirState& d = Dir();
    if (!d.open || (d.journalSize == 0 && d.unfinished.empty())) return 0;
    kernel::FidBeginOp();
    Result r = d.unfinished.empty() ? 0 : FinishPageFiles();
    if (r == 0) r = WritePageFiles();
    Result e = kernel::FidEndOp();
    return r ? r : e;
}

Result ODValidateName(const ODEntry& e) {
    unsigned char words[17][24];
    const int count = SplitWords(e.lastName, words, 16, kODNameMax);
    int keyed = 0;
    for (int i = 0; i < count; ++i) {
        std::uint8_t k[kKeySize];
        TextKey(words[i], true, k);
        if (!BlankKey(k)) ++keyed;
    }
    if (keyed < 1 || count > 15) return kErrBadName;
    std::uint8_t k[kKeySize];
    TextKey(e.firstName, true, k);
    if (e.initials[0] && BlankKey(k)) return kErrBadName;
    if (e.kind != kODKindRemoteName && e.kind != kODKindRoute) {
        TextKey(e.userId, false, k);
        if (BlankKey(k)) return kErrBadName;
    }
    return 0;
}

}  // namespace tw::directory
