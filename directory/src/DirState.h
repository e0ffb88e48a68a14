// The open directory of the process: where it lives, the three page indexes,
// the page images read so far (kept in step by the writers), and the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "PageCodec.h"
#include "tw/directory/ODRetrieval.h"

namespace tw::directory {

// A page image with the start of every packed entry; sorted when the keys ascend.
struct ODPage {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> offsets;
    bool sorted = true;
    Result damage = 0;  // 1050 when an entry is damaged (offsets end before it)
};

inline constexpr const char* kIndexNames[3] = {"NameIdx", "UserIdx", "CIDIdx"};
// The list of pages a committed write is swapping in, in the directory's root folder.
inline constexpr const char* kPendingName = "Pending";

struct DirState {
    bool open = false;
    std::int16_t volume = 0;
    std::uint32_t root = 0;
    ODPageIndex index[3];
    std::shared_ptr<const ODPage> pages[3][kMaxPages];
    std::uint32_t lock = 0;
};

DirState& Dir();
// The page index number of an index type.
inline int IndexOfType(int type) { return type <= 1 ? 0 : type - 1; }
// Builds the page record of an image; trusted: an image this process built from checked entries,
// whose texts need no second check.
std::shared_ptr<const ODPage> MakePage(std::vector<std::uint8_t> bytes, bool trusted = false);
// The image of page p of index idx (read on first use): 0 or the file code.
Result GetPage(int idx, int p, std::shared_ptr<const ODPage>* page);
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

}  // namespace tw::directory
