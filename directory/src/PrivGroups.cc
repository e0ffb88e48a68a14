/*
 * Keeps the table of privilege groups in memory, mirrors it in directory entries of kind
 * kODKindGroup, and merges groups into the rights of one user. A group's table index is its
 * identity: it is stored in its entry, in gBuiltIn and in users' group lists, so a slot must not
 * move. PrivGroupTableInit comes first, then PrivGroupTableLoad, which fills the slots from the
 * directory and adds the built-in groups it did not find. Changes go to the directory through an
 * entry looked up by the group's name, after which gBuiltIn is worked out again if names or slots
 * changed. BuildUserRights reads the finished table and writes only to its caller's buffers.
 */
#include "tw/directory/PrivGroups.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "DirState.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/RefCount.h"
#include "tw/foundation/Debug.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SysFiles.h"

namespace tw::directory {

namespace {

namespace fd = tw::foundation;

// Returned when no new CID can be had for a group's entry.
constexpr Result kErrNoId = 1018;
// Returned by MergeGroupPrivs for an index whose slot is out of range or not in use.
constexpr Result kErrBadIndex = 1019;
constexpr Result kErrNoGroup = 1048;
constexpr int kNameListId = 1260;
// The long text of a group's entry: table index, rights block, member list.
constexpr int kStoredSize = 1 + kRightsBlockSize + kMemberListSize;
// The same with the 40-byte specifier of the group's model folder after the members.
constexpr int kStoredSizeModel = kStoredSize + 40;
// Offset into longText, counted from its length byte, so it is one more than kStoredSize, which
// leaves that byte out.
constexpr int kStoredModelAt = 2 + kRightsBlockSize + kMemberListSize;

// Grows in AddPrivGroup and PrivGroupTableLoad, which can move the elements; a PrivGroup pointer
// must not be kept across those calls.
std::vector<PrivGroup> gTable;
// Table index of each built-in group, -1 while the table has none of that name. It is a cache that
// FindBuiltIns refills.
int gBuiltIn[kBuiltInGroups] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

// Indexed by the BuiltInGroup value, so the order must follow that enumeration.
const char* const kFallbackNames[kBuiltInGroups] = {
    "Everyone", "Network Users", "Telecom Users", "Remote Users", "Connection Kind 1",
    "Connection Kind 2", "Connection Kind 3", "Connection Kind 4", "Connection Kind 8"};

// Works on copies because ODNormalizeName folds in place. Both names are cut to kODNameMax first,
// so a longer name still matches its stored, shortened form.
bool SameName(ConstStringPtr a, ConstStringPtr b) {
    unsigned char x[256], y[256];
    PCopy(x, a, kODNameMax);
    PCopy(y, b, kODNameMax);
    ODNormalizeName(x);
    ODNormalizeName(y);
    return PEqual(x, y);
}

// Must run after any change to a name or to a slot's use, or gBuiltIn would point at a group that
// is no longer the built-in one.
void FindBuiltIns() {
    for (int g = 0; g < kBuiltInGroups; ++g) {
        unsigned char name[256];
        BuiltInGroupName(BuiltInGroup(g), name);
        gBuiltIn[g] = FindPrivGroup(name);
    }
}

// The group's entry in the directory, found by its name as user id among the kind-11 entries.
Result FindGroupEntry(ConstStringPtr name, ODEntry* entry) {
    ODRetrieval s;
    ODInitRetrieval(s);
    PCopy(s.templ.userId, name, kODUserIdMax);
    s.templ.kind = kODKindGroup;
    int status = 0;
    // A search that finds nothing returns 0 with status 0, which is turned into kErrNotFound
    // below. The retrieval is ended before either result is looked at, so no path leaves it open.
    Result r = ODFindFirst(kODUserId, s, &status, entry, false, true, 1, true);
    ODAbortRetrieval(s);
    if (r) return r;
    return status ? 0 : kErrNotFound;
}

}  // namespace

int BuiltInGroupIndex(BuiltInGroup group) { return group >= 0 && group < kBuiltInGroups ? gBuiltIn[group] : -1; }

void BuiltInGroupName(BuiltInGroup group, StringPtr name) {
    char text[64] = "";
    // The messages of the list are numbered from 1, hence group + 1. When the lookup leaves the
    // text empty, the fallback name is taken.
    kernel::LookupMessage(kNameListId, int(group) + 1, text, sizeof text);
    if (!text[0] && group >= 0 && group < kBuiltInGroups) std::snprintf(text, sizeof text, "%s", kFallbackNames[group]);
    ODSetText(name, kODNameMax, text);
}

// Drops whatever the table held. A negative count gives an empty table, which grows later as
// groups are added or loaded.
Result PrivGroupTableInit(int entries) {
    try {
        gTable.assign(std::size_t(entries > 0 ? entries : 0), PrivGroup{});
    } catch (...) {
        return kErrNoMemory;
    }
    for (int& g : gBuiltIn) g = -1;
    return 0;
}

int PrivGroupCount() { return int(gTable.size()); }

// Null for an index out of range and for a free slot alike, so callers may pass the -1 of a failed
// search straight in.
PrivGroup* PrivGroupAt(int index) {
    if (index < 0 || index >= int(gTable.size()) || !gTable[std::size_t(index)].inUse) return nullptr;
    return &gTable[std::size_t(index)];
}

int FindPrivGroup(ConstStringPtr name) {
    for (std::size_t i = 0; i < gTable.size(); ++i)
        if (gTable[i].inUse && SameName(gTable[i].name, name)) return int(i);
    return -1;
}

// A group without a model folder has file number 0, so id 0 is refused rather than matched to the
// first such group.
int FindPrivGroupByFID(std::int16_t volume, std::uint32_t id) {
    for (std::size_t i = 0; i < gTable.size(); ++i) {
        if (!gTable[i].inUse) continue;
        kernel::ObjSpec spec;
        static_assert(sizeof spec == 40);
        std::memcpy(&spec, gTable[i].model, sizeof spec);
        if (spec.volume == volume && spec.fileNumber == id && id != 0) return int(i);
    }
    return -1;
}

void PrivGroupName(int index, StringPtr name) {
    name[0] = 0;
    if (PrivGroup* g = PrivGroupAt(index)) PCopy(name, g->name, kODNameMax);
}

// A group without a model folder still gives 0, with file number 0 in the spec. On kErrNoGroup the
// spec is left untouched.
Result GetPrivGroupRef(ConstStringPtr name, kernel::ObjSpec* spec) {
    const int i = FindPrivGroup(name);
    if (i < 0) return kErrNoGroup;
    std::memcpy(spec, gTable[std::size_t(i)].model, sizeof *spec);
    return 0;
}

// A cid of 0 asks for a new one from NextCid; any other value is used as given. The name serves as
// last name and as user id, and the user id is what FindGroupEntry searches by.
Result MakePrivGroupDirRecord(ConstStringPtr name, std::uint32_t cid, ODEntry* record) {
    std::memset(record, 0, sizeof *record);
    record->kind = kODKindGroup;
    PCopy(record->lastName, name, kODNameMax);
    PCopy(record->userId, name, kODUserIdMax);
    if (cid == 0 && NextCid(&cid) != 0) return kErrNoId;
    record->cid = cid;
    return 0;
}

// Rewrites the entry as found, under its own CID, with the rights, members and model now in the
// table. The longer form is written even when the group has no model folder.
Result SavePrivGroup(int index) {
    PrivGroup* g = PrivGroupAt(index);
    if (!g) return kErrNotFound;
    ODEntry e;
    if (Result r = FindGroupEntry(g->name, &e)) return r;
    e.tag &= 0x0F;
    // The extended flag is set after the mask, so that the mask cannot clear it; the long text
    // below is extended data.
    e.flags = std::uint8_t((e.flags & 0x0F) | kODExtended);
    e.longText[0] = kStoredSizeModel;
    e.longText[1] = std::uint8_t(index);
    std::memcpy(e.longText + 2, &g->rights, kRightsBlockSize);
    std::memcpy(e.longText + 2 + kRightsBlockSize, g->members, kMemberListSize);
    std::memcpy(e.longText + kStoredModelAt, g->model, sizeof g->model);
    return DelCR(e.cid, nullptr, &e);
}

// Adding a name that is already there is no error: its index comes back and nothing is written.
Result AddPrivGroup(ConstStringPtr name, int* index) {
    int i = FindPrivGroup(name);
    if (i >= 0) {
        *index = i;
        return 0;
    }
    // The first free slot is reused; the table grows only when it has none.
    for (i = 0; i < int(gTable.size()) && gTable[std::size_t(i)].inUse; ++i) {
    }
    // The index is stored in one byte, and this limit makes 254 the highest slot handed out here.
    if (i >= 255) return kErrNoMemory;
    if (i == int(gTable.size())) gTable.emplace_back();
    char text[64];
    std::snprintf(text, sizeof text, "Adding PrivGroup '%.*s'", name[0], name + 1);
    kernel::LogLine(text);
    ODEntry e;
    // A failure here or in the name check leaves the slot free, even one just appended, and a
    // later add can take it.
    if (Result r = MakePrivGroupDirRecord(name, 0, &e)) return r;
    if (Result r = ODValidateName(e)) return r;
    PrivGroup& g = gTable[std::size_t(i)];
    g = PrivGroup{};
    g.inUse = 1;
    PCopy(g.name, name, kODNameMax);
    e.flags |= kODExtended;
    // A new group has no model folder yet, so the short form is written; PrivGroupTableLoad tells
    // the two forms apart by this length.
    e.longText[0] = kStoredSize;
    e.longText[1] = std::uint8_t(i);
    std::memcpy(e.longText + 2, &g.rights, kRightsBlockSize);
    std::memcpy(e.longText + 2 + kRightsBlockSize, g.members, kMemberListSize);
    // The slot is filled before the write and emptied again if the write fails, so table and
    // directory agree either way.
    if (Result r = ODWriteRecord(e, e.cid, kODFlagExtended)) {
        g = PrivGroup{};
        return r;
    }
    FindBuiltIns();
    *index = i;
    return 0;
}

// The entry is looked up by the old name, and the table takes the new one only after DelCR
// succeeds. Changed earlier, a failure would leave a name in memory that finds no entry.
Result PrivGroupRename(int index, ConstStringPtr name) {
    PrivGroup* g = PrivGroupAt(index);
    if (!g) return kErrNotFound;
    ODEntry e;
    if (Result r = FindGroupEntry(g->name, &e)) return r;
    e.tag &= 0x0F;
    e.flags &= 0x0F;
    PCopy(e.lastName, name, kODNameMax);
    PCopy(e.userId, name, kODUserIdMax);
    if (Result r = ODValidateName(e)) return r;
    if (Result r = DelCR(e.cid, nullptr, &e)) return r;
    PCopy(g->name, name, kODNameMax);
    FindBuiltIns();
    return 0;
}

// Failures are only logged, so removing the group goes on; 4105 is passed over in silence. An
// unknown name or a group without a model folder does nothing.
void DeletePrivGroupFiles(ConstStringPtr name) {
    PrivGroup* g = PrivGroupAt(FindPrivGroup(name));
    if (!g) return;
    kernel::ObjSpec model;
    std::memcpy(&model, g->model, sizeof model);
    if (model.fileNumber == 0) return;
    Result r = DeleteUserFiles(model.volume, model.fileNumber);
    if (r != 0 && r != 4105) kernel::ErrorLog("Deleting the model of a privilege group", r);
}

// Built-in groups are refused with 1030. The directory entry goes first, so a failure there keeps
// files and slot; the slot is cleared last because deleting the files looks the group up by name.
Result RemovePrivGroup(int index) {
    PrivGroup* g = PrivGroupAt(index);
    if (!g) return kErrNotFound;
    for (int b = 0; b < kBuiltInGroups; ++b)
        if (gBuiltIn[b] == index) return 1030;
    ODEntry e;
    if (Result r = FindGroupEntry(g->name, &e)) return r;
    if (Result r = ODDelete(e.cid, nullptr)) return r;
    DeletePrivGroupFiles(g->name);
    *g = PrivGroup{};
    FindBuiltIns();
    return 0;
}

// Expects a table fresh from PrivGroupTableInit: an entry whose slot is already in use is logged
// and skipped, so a second load over a filled table would reject the groups it holds.
Result PrivGroupTableLoad() {
    // Every kind-11 entry, by a name search over all names.
    ODRetrieval s;
    int status = 0;
    ODEntry e;
    Result r = ODParseNameQuery(reinterpret_cast<ConstStringPtr>("\x01*"), &status, &e, s,
                                kODFlagKind11 | kODFlagHidden | kODFlagExtended);
    while (r == 0 && status != 0) {
        if (e.kind == kODKindGroup) {
            int index = -1;
            // Any other length leaves the index at -1, and the entry is reported as inconsistent
            // below.
            if (e.longText[0] == kStoredSize || e.longText[0] == kStoredSizeModel) index = e.longText[1];
            if (index < 0 || (index < int(gTable.size()) && gTable[std::size_t(index)].inUse)) {
                char text[64];
                std::snprintf(text, sizeof text, "PrivGroup '%.*s' is inconsistent.", e.userId[0], e.userId + 1);
                kernel::LogLine(text);
            } else {
                // The group goes to its stored index, as users' lists refer to it by that number.
                // With 4 slots, index 9 grows the table to 10 and leaves the gap free.
                if (index >= int(gTable.size())) gTable.resize(std::size_t(index) + 1);
                PrivGroup& g = gTable[std::size_t(index)];
                g.inUse = 1;
                PCopy(g.name, e.userId, kODNameMax);
                std::memcpy(&g.rights, e.longText + 2, kRightsBlockSize);
                std::memcpy(g.members, e.longText + 2 + kRightsBlockSize, kMemberListSize);
                // The count byte comes from the directory and is limited before it can steer loops
                // over the list.
                if (g.members[0] > kMaxMembers) g.members[0] = kMaxMembers;
                if (e.longText[0] == kStoredSizeModel) std::memcpy(g.model, e.longText + kStoredModelAt, sizeof g.model);
            }
        }
        // Status 1 ends the walk once the current entry has been handled, without asking for
        // another.
        if (status == 1) break;
        r = ODRetrieveNext(s, &status, &e);
    }
    ODAbortRetrieval(s);
    if (r) return r;
    FindBuiltIns();
    for (int b = 0; b < kBuiltInGroups; ++b) {
        if (gBuiltIn[b] >= 0) continue;
        unsigned char name[256];
        BuiltInGroupName(BuiltInGroup(b), name);
        int index;
        // The first built-in group that cannot be created ends the load with its error; groups
        // loaded so far stay in the table.
        if (Result a = AddPrivGroup(name, &index)) return a;
    }
    return 0;
}

// Searches the table by name instead of trusting gBuiltIn, logs each missing group and returns how
// many there are. It creates nothing.
int CheckPrivGroups() {
    int missing = 0;
    for (int b = 0; b < kBuiltInGroups; ++b) {
        unsigned char name[256];
        BuiltInGroupName(BuiltInGroup(b), name);
        if (FindPrivGroup(name) >= 0) continue;
        char text[64];
        std::snprintf(text, sizeof text, "Privilege group '%.*s' missing", name[0], name + 1);
        kernel::LogLine(text);
        ++missing;
    }
    return missing;
}

void PrivGroupTableDump() {
    for (std::size_t i = 0; i < gTable.size(); ++i) {
        const PrivGroup& g = gTable[i];
        if (!g.inUse) continue;
        bool builtIn = false;
        for (int b : gBuiltIn) builtIn |= b == int(i);
        kernel::ConsolePrintf("PG: %#-23s (%d)%s\n", g.name, int(i), builtIn ? " built-in" : "");
    }
}

// Lists are a count byte followed by ids. Ids already in the target are not repeated, and those
// beyond its room are dropped. Target {2,5,7} with source {2,7,9} becomes {3,5,7,9}; with override
// it becomes {2,7,9}. An empty source never clears the target, override or not.
void MergeIdList(bool override, const std::uint8_t* source, std::uint8_t* target, int size) {
    if (!target || size < 1) return;
    const int room = size - 1 < kMaxMembers ? size - 1 : kMaxMembers;
    if (target[0] > room) target[0] = std::uint8_t(room);
    if (!source) return;
    const int n = source[0] < kMaxMembers ? source[0] : kMaxMembers;
    if (override && n > 0) target[0] = 0;
    for (int i = 1; i <= n && target[0] < room; ++i) {
        if (!std::memchr(target + 1, source[i], target[0])) target[++target[0]] = source[i];
    }
}

// Without override the larger limit wins; with it any nonzero group value wins, even a smaller
// one. Current 300 and group 200 give 300, or 200 with override; a group value of 0 then keeps
// 300.
std::int32_t MergeRights(std::int32_t current, std::int32_t group, bool override) {
    if (override) return group != 0 ? group : current;
    return group > current ? group : current;
}

// The override flag acts on the limits and the member list only; the flag words are combined the
// same way in both cases.
Result MergeGroupPrivs(RightsBlock& record, const kernel::UserProfile* profile, int group, bool override,
                       std::uint8_t* members, int size) {
    if (group == kGroupAdminSettings) {
        record.word4 = 0xFFFFFFFFu;
        record.word0 = 0x5FFED;
        record.limit10 = record.limit14 = record.limit18 = record.limit26 = 0x7FFFFFFF;
        if (members && size > 0) members[0] = 0;
        return 0;
    }
    // Only takes flags away: word4 keeps at most bits 0, 1 and 12, while word0, the limits and the
    // members stay as they are.
    if (group == kGroupSystemSettings) {
        record.word4 &= 0x1003;
        return 0;
    }
    RightsBlock block;
    const std::uint8_t* list = nullptr;
    if (group == kGroupOwnSettings) {
        if (!profile) return 0;
        // The profile carries its own rights block at byte 848 but gives no member list, so the
        // ids collected so far remain.
        std::memcpy(&block, reinterpret_cast<const std::uint8_t*>(profile) + 848, sizeof block);
    } else {
        const PrivGroup* g = PrivGroupAt(group);
        if (!g) return kErrBadIndex;
        block = g->rights;
        list = g->members;
        if (fd::DebugLevel() > 5) fd::DebugPrintf(" Adding '%.*s' privs\n", g->name[0], g->name + 1);
    }
    MergeIdList(override, list, members, size);
    record.word4 |= block.word4;
    // Removal comes after the OR, so it also strikes flags granted by earlier groups, while a
    // later group can grant them again. With word4 5, block.word4 2 and removeMask 4, the result
    // is 7, then 3.
    record.word4 &= ~block.removeMask;
    record.word0 |= block.word0;
    record.limit26 = MergeRights(record.limit26, block.limit26, override);
    record.limit10 = MergeRights(record.limit10, block.limit10, override);
    record.limit18 = MergeRights(record.limit18, block.limit18, override);
    record.limit14 = MergeRights(record.limit14, block.limit14, override);
    return 0;
}

// Replaces limits still 0 after merging, so 0 in a group or profile means not set. limit14 gets no
// default.
void SetDefaultLimits(RightsBlock& record) {
    const std::uint8_t* profile = kernel::ServerSysProfile().bytes;
    if (record.limit10 == 0) {
        const std::uint32_t t = kernel::RecordGet32(profile, 1082);
        record.limit10 = t ? std::int32_t(t) : 31536000;
    }
    if (record.limit26 == 0) record.limit26 = 0x7FFFFFFF;
    // The 16-bit value is taken as signed, so 0xFFFF becomes -1.
    if (record.limit18 == 0) record.limit18 = std::int16_t(kernel::RecordGet16(profile, 994));
}

// The merge order decides the result: groups first, each raising the limits, then the user's own
// settings overriding them. Groups with 100 and 300 in limit10 give 300, and an own value of 200
// then makes it 200.
Result BuildUserRights(RightsBlock& rights, const kernel::UserProfile* profile, const ODEntry& record,
                       const std::uint8_t* memberGroups, int connectionKind, bool system,
                       std::uint8_t members[kMemberListSize]) {
    std::memset(&rights, 0, sizeof rights);
    rights.word4 = 0x80000000u;  // byte 7 bit 7
    std::memset(members, 0, kMemberListSize);
    // A built-in group not in the table has index -1 and adds nothing, instead of failing with
    // kErrBadIndex.
    auto merge = [&](int index) {
        if (index < 0) return Result(0);
        return MergeGroupPrivs(rights, profile, index, false, members, kMemberListSize);
    };
    if (Result r = merge(gBuiltIn[kGroupEveryone])) return r;
    const int kind = record.kind;
    const int kindGroup = (kind == 4 || kind == 10) ? gBuiltIn[kGroupRemote]
                          : kind == 5               ? gBuiltIn[kGroupTelecom]
                          : kind == 1               ? gBuiltIn[kGroupNetwork]
                                                    : -1;
    if (Result r = merge(kindGroup)) return r;
    if (memberGroups) {
        const int n = memberGroups[0] < kMaxMembers ? memberGroups[0] : kMaxMembers;
        for (int i = 1; i <= n; ++i) {
            // The everyone group is in already; a group gone from the table is skipped.
            if (memberGroups[i] == gBuiltIn[kGroupEveryone] || !PrivGroupAt(memberGroups[i])) continue;
            if (Result r = merge(memberGroups[i])) return r;
        }
    }
    // Connection kinds without a case of their own, 0 included, are treated as kind 1.
    const BuiltInGroup conn = connectionKind == 2   ? kGroupConn2
                              : connectionKind == 3 ? kGroupConn3
                              : connectionKind == 4 ? kGroupConn4
                              : connectionKind == 8 ? kGroupConn8
                                                    : kGroupConn1;
    if (Result r = merge(gBuiltIn[conn])) return r;
    if (Result r = MergeGroupPrivs(rights, profile, kGroupOwnSettings, true, members, kMemberListSize)) return r;
    // Has to follow every group and the own settings, as a default filled in earlier would count
    // as a set limit in the later merges.
    SetDefaultLimits(rights);
    std::uint32_t profileFlags = 0;
    // Byte 852 is word4 of the profile's own block. It is read from the profile because the merged
    // word4 starts with this very bit set and could not tell an administrator.
    if (profile) std::memcpy(&profileFlags, reinterpret_cast<const std::uint8_t*>(profile) + 852, 4);
    const bool admin = (record.privileges & 0x80) || (profileFlags & 0x80000000u);
    if (admin) MergeGroupPrivs(rights, profile, kGroupAdminSettings, false, members, kMemberListSize);
    // Runs after the administrator step, so its mask narrows an administrator's word4 too. Neither
    // of these two cases can fail, so their results are not checked.
    if (system) MergeGroupPrivs(rights, profile, kGroupSystemSettings, false, members, kMemberListSize);
    return 0;
}

}  // namespace tw::directory
