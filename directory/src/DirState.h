// The open directory of the process: where it lives, the three page indexes,
// the page images read so far (kept in step by the writers), the journal of the
// writes the page files do not hold yet, and the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "PageCodec.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/directory/ODRetrieval.h"

namespace tw::directory {

// A run of packed entries with the start of every one; sorted when the keys ascend.
struct ODPage {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> offsets;
    bool sorted = true;
    Result damage = 0;  // 1050 when an entry is damaged (offsets end before it)
};

// A page file's entries in memory, in runs of a few kilobytes, so that a change copies one run
// and not the page: the page is the runs one after the other. A page whose keys do not ascend
// or that is damaged stays one run. Never changed once made (readers keep it while they walk).
struct ODPageSet {
    std::vector<std::shared_ptr<const ODPage>> runs;  // at least one; none empty when several
    bool sorted = true;                                // every run sorted, the runs in key order
    Result damage = 0;
    std::size_t bytes = 0;                             // the page's size
};
// A run is split when it grows past twice this size.
inline constexpr std::size_t kRunBytes = 4096;

inline constexpr const char* kIndexNames[3] = {"NameIdx", "UserIdx", "CIDIdx"};
// The list of pages a committed write is swapping in, in the directory's root folder.
inline constexpr const char* kPendingName = "Pending";
// The journal of the writes since the page files were last written, in the root folder.
inline constexpr const char* kJournalName = "Journal";

struct DirState {
    bool open = false;
    std::int16_t volume = 0;
    std::uint32_t root = 0;
    ODPageIndex index[3];
    std::shared_ptr<const ODPageSet> pages[3][kMaxPages];
    std::uint32_t lock = 0;
    // The journal, open for appending once written to; its length.
    std::unique_ptr<kernel::CFIDFile> journal;
    std::int32_t journalSize = 0;
    // Pages whose image the journal changed since their file was written.
    bool dirty[3][kMaxPages] = {};
    // A page-file write that committed (its "Pending" list is there) and is not finished yet:
    // the pages it swaps in. The next write finishes it first.
    std::vector<std::pair<int, int>> unfinished;
};

DirState& Dir();
// The page index number of an index type.
inline int IndexOfType(int type) { return type <= 1 ? 0 : type - 1; }
// Builds the run record of an image; trusted: an image this process built from checked entries,
// whose texts need no second check.
std::shared_ptr<const ODPage> MakePage(std::vector<std::uint8_t> bytes, bool trusted = false);
// The entries first to last (not included) of a checked run, as a run of their own.
std::shared_ptr<const ODPage> RunOf(const ODPage& whole, std::size_t first, std::size_t last);
// The page of a page file's image, cut into runs.
std::shared_ptr<const ODPageSet> MakePageSet(std::vector<std::uint8_t> bytes, bool trusted = false);
// A page from its runs (sorted: the runs are in key order).
std::shared_ptr<const ODPageSet> PageFromRuns(std::vector<std::shared_ptr<const ODPage>> runs, bool sorted);
// The image of a page as its file holds it.
std::vector<std::uint8_t> PageImage(const ODPageSet& page);
// Page p of index idx (read on first use): 0 or the file code.
Result GetPage(int idx, int p, std::shared_ptr<const ODPageSet>* page);
// The page of index idx that holds key (CID keys: the page of CID mod 30; -1 when none).
int PageForKey(int idx, const std::uint8_t key[kKeySize]);
// Takes the directory lock, waiting at most 10 seconds of server time: 0 or 1038.
Result ODLock();
void ODUnlock();
// What the lock wait calls between its tests (the task switch by default).
void SetLockYield(std::function<void(std::uint64_t wakeTick)> yield);
// Where new CIDs come from (the server's unique ids by default).
void SetCidSource(std::function<Result(std::uint32_t*)> source);
Result NextCid(std::uint32_t* cid);

// Replays the journal into the open directory's pages and writes them to their files; a record
// that cannot be applied is logged and skipped, a torn last record dropped. 0 or the code of
// reading or cutting the journal (the directory stays usable: the pages in memory are right).
Result ReplayJournal();
// Reads every page of the open directory and makes again, from the entries the other pages
// hold, a page that is damaged or lacks entries or holds entries it should not (each such
// page logged); the pages made again are written with the journal's replay. 0, or the code of
// a page file that cannot be read (named on the console).
Result CheckPages();
// The journal length past which a write also writes the changed pages to their files; negative
// (the default): a quarter of the pages read so far, at least 1 MB. 0 writes them at every write.
void SetJournalLimit(std::int64_t bytes);

}  // namespace tw::directory
