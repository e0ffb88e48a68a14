// What a user may do with a stored object: the rights bits shared by the
// directory, the sessions and the object layer; access-control lists of
// containers; back links; the rights word of an open object.
//
// The administrator is marked in two places that mean the same: bit 31 of the
// user profile's flags (u32 at 852) and the top bit of the user's privilege byte
// (kPrivAdministrator; the kernel's CheckAdminRights reads it). Bit 7 of the
// rights word (kRightDatabase) is the database right and never means
// administrator.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

// Rights words.
inline constexpr std::uint32_t kRightsAll = 0x5FFED;         // an administrator's
inline constexpr std::uint32_t kRightsNarrow = 0x1DF84;      // a posting type without bit 16
inline constexpr std::uint32_t kRightsReadOnly = 0x1DF80;    // below a read-only parent
inline constexpr std::uint32_t kRightsSystemExtra = 0x15764; // added for a system session
inline constexpr std::uint32_t kRightsOwnObject = 89964;     // the user's own type-1 object
inline constexpr std::uint32_t kRightsTopLevel = 122732;     // type 0 without a parent
inline constexpr std::uint32_t kRightUnlimited = 0x1000;     // cleared for a limited user
inline constexpr std::uint32_t kRightDatabase = 0x80;        // cleared in the volume list
inline constexpr std::uint32_t kRightPostAny = 0x10000;      // bit 16
inline constexpr std::uint32_t kRightSend = 0x100;           // bit 8
// Privilege byte bits.
inline constexpr std::uint8_t kPrivAdministrator = 0x80;
// Profile flags (u32 at 852) bit of an administrator.
inline constexpr std::uint32_t kProfileAdministrator = 0x80000000u;
// Write bits of an OCB's rights byte.
inline constexpr std::uint8_t kOCBWriteBits = 0x31;
// The volume list whose type-10 rights lose bit 7.
inline constexpr std::int16_t kVolumeListVolume = 32001;

// One entry of a container's access list (after the 966-byte header).
struct TW_PACKED ACLEntry {
    std::uint32_t userId;
    std::uint32_t rights;
    std::uint8_t reserved8[4];
    std::uint8_t flags;       // kACLGroup
    std::uint8_t groupIndex;  // the privilege group when kACLGroup
    std::uint8_t reserved14[2];
};
TW_ASSERT_SIZE(ACLEntry, 16);
inline constexpr std::uint8_t kACLGroup = 0x01;

// One entry of a back-link object (type 18, after its 64-byte header).
struct TW_PACKED BackLinkEntry {
    std::uint32_t id;
    std::uint16_t id2;
    std::uint32_t itemIndex;
    std::uint8_t reserved10[2];
};
TW_ASSERT_SIZE(BackLinkEntry, 12);
inline constexpr int kBackLinkHeader = 64;
inline constexpr int kBackLinkEntrySize = 12;

// One subscription a group's model gave a user (kept in the object "ModelLinks" in the model's
// folder, 16-byte entries after a 64-byte header whose u32 at 0 is the count): the user, the
// link's item index on the user's desktop and the conference it links.
struct TW_PACKED ModelLinkEntry {
    std::uint32_t userId;
    std::uint32_t itemIndex;
    std::int16_t volume;
    std::uint32_t fileNumber;
    std::uint8_t reserved14[2];
};
TW_ASSERT_SIZE(ModelLinkEntry, 16);

// Operations of InsertACLEntry and InsertBackLink.
enum : int { kEntryInsert = 0, kEntryReplace = 1, kEntryDelete = 2, kEntryRead = 3 };

// Opens (n > 0) or closes (n < 0) a gap of |n| bytes at offset at of the open file: the file
// grows first and shrinks last, the tail moves in 8192-byte pieces. 0; 1020 for a gap past the
// end; 1002 without a buffer; a failure after data moved is logged as a bad FID "MakeHole".
Result MakeHole(kernel::OFR* ofr, std::int32_t at, std::int32_t n);
// Inserts, replaces, deletes or reads access-list entry *index of the container (op above; a
// negative index means 0, an insert past the end appends and *index says where). 1017 unknown op,
// 1020 index past the end, 1021 lock not had, 1050 a count the file cannot hold.
Result InsertACLEntry(kernel::OFR* ofr, std::int32_t* index, ACLEntry* entry, int op);
// The same on a back-link object's entries.
Result InsertBackLink(kernel::OFR* ofr, std::int32_t* index, BackLinkEntry* entry, int op);
// The same on the entries of a model's record of the subscriptions it gave.
Result InsertModelLink(kernel::OFR* ofr, std::int32_t* index, ModelLinkEntry* entry, int op);
// Finds the back link of (entry.id, entry.id2) (by 0; entry gets its item index) or of
// entry.itemIndex (by 1): 0 with *index, 1003 when none.
Result FindBackLink(kernel::OFR* ofr, BackLinkEntry* entry, std::int32_t* index, int by);
// Adds (kEntryInsert) or takes out (kEntryDelete: the entry of the same user id and item index)
// a back link of the object spec names, kept in the object "BackLink" beside it (made with the
// first link). A back link names the user (id) whose container holds a link to the object and
// the link's item index there. 0 (also for a link to take out that is not there); 1017 for
// another op; 1702 when the session has the back-link object open; the store's code.
Result OpenBackLinkObj(const kernel::ObjSpec& object, const BackLinkEntry& entry, int op);
// Checks back link index of the object spec names: a user or desktop that cannot be had is
// logged "Dead back link", a desktop whose item at the link's index no longer links the object
// prints "Back link was not subscribed"; either way the entry goes. A link that holds stays.
// 0; 1020 for an index past the end; 4105 when the object has no back links; the store's code.
Result CheckBackLink(const kernel::ObjSpec& object, std::int32_t index);

// Who asks: the user's directory record, the session's connection kind and the user's groups
// (a count byte, then group indexes).
struct ACLSubject {
    const ODEntry* user = nullptr;
    int connectionKind = 1;
    const std::uint8_t* memberGroups = nullptr;
};
// True when the group applies to the subject: everyone, the group of its kind or connection
// kind, or one of its groups.
bool ACLMatchGroup(int groupIndex, const ACLSubject& who);
// The rights word of the first entry of the container's list that names the user or a group
// that applies; *rights is unchanged when none does; *hit (may be null) tells which. 0 or the
// read's code (1050 bad count).
Result ACLLookup(kernel::OFR* ofr, const ACLSubject& who, std::uint32_t* rights, bool* hit = nullptr);

// What ComputeOCBRights decides from.
struct OCBRightsInput {
    int objType = 0;
    std::int16_t volume = 0;
    bool ownObject = false;          // the current user's own object
    bool hasParent = false;
    std::uint32_t parentRights = 0;
    bool parentReadOnly = false;     // flag bit 4 of the parent's first byte or 16 of its second
    bool container = false;
    bool aclHit = false;             // the access list named the user
    std::uint32_t aclRights = 0;
    bool administrator = false;
    bool limited = false;
    std::uint16_t typeFlags = 0;     // storage-map flags of the type
    bool system = false;             // a system session
    std::uint32_t rights = 0;        // the OCB's word so far
};
struct OCBRights {
    std::uint32_t rights = 0;
    bool narrowed = false;           // the OCB's flag 4
};
// The rights word of an open object from its parent, access list and the user.
OCBRights ComputeOCBRights(const OCBRightsInput& in);
// Makes the OCB the writer of its file when it has write bits and nobody writes; otherwise its
// write bits are cleared and *refused is set for clients of version 2402 or later.
void OCBClaimWriter(kernel::OCB& ocb, kernel::OCB*& writer, int clientVersion, bool* refused);
// ComputeOCBRights for an object the current session opened from parent (null: none): the
// user's directory entry, groups and connection kind, the object's access list. The OCB gets
// the word and its two low bytes as rights bytes. An access list that cannot be read is
// reported as a bad FID "ACL" and gives no rights.
void SetOCBRights(kernel::OCB& ocb, const kernel::OCB* parent);

}  // namespace tw::directory
