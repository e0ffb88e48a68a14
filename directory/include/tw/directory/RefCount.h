// Deletion by reference: a stored file goes only when its last reference goes;
// a user's folder tree is walked and each item it lists loses one reference.
#pragma once

#include <cstdint>
#include <functional>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::directory {

// The origin byte of the record a move leaves behind, marked deleted, in the source
// container: the item lives on in the target, so the record holds no reference of its
// object; neither the audit that drops it nor a deleted tree that lists it lets the object go.
inline constexpr std::uint8_t kItemOriginMoved = 3;

// Depth at which SubScan refuses to go deeper.
inline constexpr int kScanMaxDepth = 19;

// Walks the folder (volume, folder) of the FID tree: enter(folder, depth, true) on entering,
// file(folder, name, depth) for each file, recursion into sub-folders, enter(..., false) on
// leaving. -1 at depth 19 or more; 4105 for a missing folder; else the first callback result.
Result SubScan(int depth, std::int16_t volume, std::uint32_t folder,
               const std::function<Result(std::uint32_t folder, int depth, bool entering)>& enter,
               const std::function<Result(std::uint32_t folder, const char* name, int depth)>& file);

// Drops one reference to the stored object spec (kind: its object type): a counted object
// (not 5, 6, 14, not volume 32002, not a folder, not forced) has its header's count lowered and
// stays while it is above 0; at 0 it is deleted. An object whose header is too short or marked
// dead is deleted as damaged; one that cannot be opened for another reason (lock, memory) is
// logged and kept. 0, or the code that kept it.
Result ObjDecRefCount(const kernel::ObjSpec& spec, bool folder, bool forced, bool quiet);
// When the folder's header carries a conference number (the automatic-addressing value) whose
// directory entry names this folder, the conference goes: its entry, "Resume" and "BackLink".
// Nothing is reported; a failure is logged.
void DropFolderConference(std::int16_t volume, std::uint32_t folder);
// Deletes a user's folder tree: each item its containers list loses one reference, each folder
// that is a conference drops it (DropFolderConference), then the tree goes, except documents
// that items elsewhere still list (moved out of the tree, or linked) with what they attach and
// the folders holding them: 4115 then, and the caller tries again later. 4105 when volume or
// folder is 0.
Result DeleteUserFiles(std::int16_t volume, std::uint32_t folder);
// A container item moves from the container whose folder is from into the one whose folder
// is to: the folder it names goes along into to's folder when it is kept in from's folder
// (made there, or carried there before) and the item does not link another's folder, so a
// folder always lives where its item is listed, never in a tree (a user's home) that may be
// deleted while the item lives elsewhere. 0 with *moved; else the file code and nothing moved
// (4116 when to lies on another volume, 4125 below the folder itself).
Result CarryItemFolder(const kernel::ItemRec& item, const kernel::ObjSpec& from, const kernel::ObjSpec& to,
                       bool* moved);
// Moves the folder with what it holds into the folder into of its volume, under a free name
// there; its number stays. 0, 4116, 4125 as above, or the file code.
Result MoveFolder(std::int16_t volume, std::uint32_t folder, std::int16_t intoVolume, std::uint32_t into);
// True when the folder holds a file of that name.
bool CheckFIDFileExists(std::int16_t volume, std::uint32_t folder, const char* name);
// The expiry of an item of date with lifetime seconds (0: the default lifetime of mailboxes
// or of conferences): the sum, or 0xFFFFFFFF when it overflows (never).
std::uint32_t ExpiryTime(std::uint32_t date, std::uint32_t lifetime, bool mailbox);
// True when the item's expiry lies before now.
bool IsExpired(std::uint32_t date, std::uint32_t lifetime, std::uint32_t now, bool mailbox);
// Default lifetimes in seconds (mailbox items, conference items); 0 for none.
void SetDefaultLifetimes(std::uint32_t mailbox, std::uint32_t conference);

}  // namespace tw::directory
