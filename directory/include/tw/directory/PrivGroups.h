// Privilege groups: a table in memory of 214-byte entries, each with its name,
// rights block, model object and member list; the built-in groups; and the
// user rights record built from the groups that apply to a user.
//
// Between runs each group is its directory entry of kind 11 (name in the last
// name and the user id); its table index, rights block and member list are kept
// in the entry's long text, and the table is rebuilt from those entries at
// start-up (PrivGroupTableInit).
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/UserProfile.h"

namespace tw::directory {

inline constexpr int kRightsBlockSize = 44;
inline constexpr int kMemberListSize = 102;   // count byte and at most 100 group indexes
inline constexpr int kMaxMembers = 100;

// A rights block and the user rights record share one layout.
struct TW_PACKED RightsBlock {
    std::uint32_t word0;      // 0
    std::uint32_t word4;      // 4: byte 7 bit 7 set in a user's record
    std::uint8_t reserved8[2];
    std::int32_t limit10;     // 10: time limit in seconds
    std::int32_t limit14;     // 14
    std::int32_t limit18;     // 18
    std::uint32_t removeMask; // 22: bits taken out of word4
    std::int32_t limit26;     // 26
    std::uint8_t reserved30[14];
};
TW_ASSERT_SIZE(RightsBlock, 44);

struct TW_PACKED PrivGroup {
    std::uint32_t inUse;
    unsigned char name[24];            // 4: Pascal, at most 23
    RightsBlock rights;                // 28
    std::uint8_t model[40];            // 72: the specifier of the group's model object
    std::uint8_t members[kMemberListSize];  // 112: count byte, then group indexes
};
TW_ASSERT_SIZE(PrivGroup, 214);

// The built-in groups, in table order.
enum BuiltInGroup : int {
    kGroupEveryone = 0,
    kGroupNetwork,     // record kind 1
    kGroupTelecom,     // record kind 5
    kGroupRemote,      // record kinds 4 and 10
    kGroupConn1,       // connection kinds 1, 2, 3, 4 and 8
    kGroupConn2,
    kGroupConn3,
    kGroupConn4,
    kGroupConn8,
    kBuiltInGroups
};
// Pseudo groups of MergeGroupPrivs.
inline constexpr int kGroupAdminSettings = 1000;
inline constexpr int kGroupOwnSettings = 1001;
inline constexpr int kGroupSystemSettings = 1002;

// The table index of a built-in group (-1 while it is not in the table).
int BuiltInGroupIndex(BuiltInGroup group);
// The name of a built-in group (the server's resources, list 1260).
void BuiltInGroupName(BuiltInGroup group, StringPtr name);

// A table of n empty entries (the old one is dropped): 0 or 1002.
Result PrivGroupTableInit(int entries);
// Fills the table from the directory's kind-11 entries and adds the built-in groups that are
// missing: 0 or the directory's code.
Result PrivGroupTableLoad();
// The number of table entries and entry i (null outside the table or when unused).
int PrivGroupCount();
PrivGroup* PrivGroupAt(int index);
// The index of the group of that name (case and accents folded), or -1.
int FindPrivGroup(ConstStringPtr name);
// The index of the group whose model object is (volume, id), or -1.
int FindPrivGroupByFID(std::int16_t volume, std::uint32_t id);
// The group's name into name (empty outside the table).
void PrivGroupName(int index, StringPtr name);
// Renames the group and its directory entry: 0, 1003 no such group, 1028 bad name.
Result PrivGroupRename(int index, ConstStringPtr name);
// Removes a group that is not built in: its directory entry, its table entry and the files of
// its model folder. Users keep the index until the audit purges it. 0, 1003 no such group,
// 1030 a built-in group, or the directory's code.
Result RemovePrivGroup(int index);
// Deletes the stored files of the named group's model folder (nothing for a group without one;
// a failure is logged).
void DeletePrivGroupFiles(ConstStringPtr name);
// The model specifier of the named group: 0, or 1048 when there is no such group.
Result GetPrivGroupRef(ConstStringPtr name, kernel::ObjSpec* spec);
// A 406-byte directory record of kind 11 for the group (name at 18 and 70); cid 0 takes a new
// id: 0, or 1018 when no id is left.
Result MakePrivGroupDirRecord(ConstStringPtr name, std::uint32_t cid, ODEntry* record);
// Finds the group or adds it to the table and the directory ("Adding PrivGroup '%#s'"):
// 0 with *index; 1002 table full; the directory's code.
Result AddPrivGroup(ConstStringPtr name, int* index);
// Stores the group's table data (rights, members) into its directory entry: 0 or the code.
Result SavePrivGroup(int index);
// Each built-in group must be in the table ("Privilege group '%#s' missing"); the count missing.
int CheckPrivGroups();
// One console line per group: "PG: %#-23s (%d)%s".
void PrivGroupTableDump();

// Adds each id of source (count byte, ids) to target once, while target holds fewer than 100;
// with override a non-empty source empties target first. Nothing without a target.
void MergeIdList(bool override, const std::uint8_t* source, std::uint8_t* target, int size);
// One limit: with override the group's value unless it is 0, else the larger (signed).
std::int32_t MergeRights(std::int32_t current, std::int32_t group, bool override);
// Merges one group (or pseudo group 1000, 1001, 1002) into the record and the member list:
// 0, or 1019 for an index outside the table.
Result MergeGroupPrivs(RightsBlock& record, const kernel::UserProfile* profile, int group, bool override,
                       std::uint8_t* members, int size);
// Fills zero limits from the system profile (365 days of time when it has none).
void SetDefaultLimits(RightsBlock& record);
// The user's rights: everyone, the group of its kind, its member groups, the group of the
// connection kind, its own settings (profile block at 848), the defaults, then the administrator
// settings for an administrator and the system settings for a system session. members gets the
// merged member list.
Result BuildUserRights(RightsBlock& rights, const kernel::UserProfile* profile, const ODEntry& record,
                       const std::uint8_t* memberGroups, int connectionKind, bool system,
                       std::uint8_t members[kMemberListSize]);

}  // namespace tw::directory
