// The organisation directory: create and open it, add, replace and delete
// entries in all four indexes (last name, first name, user id text, CID),
// search by name query, user id text and CID, and format display names.
//
// Results: 0 success; 1002 out of memory; 1003 not found; 1028 bad name or no
// page; 1038 directory lock timed out; 1050 directory damaged or inconsistent;
// 4705 character map missing; 41xx from the files.
// Search status: 0 no hit, 1 a hit and no more, 2 a hit with more possibly following.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/ODRetrieval.h"

namespace tw::directory {

// Index types.
enum ODIndexType : int { kODLastName = 0, kODFirstName = 1, kODUserId = 2, kODCid = 3 };

// Search and write flags.
enum : std::uint32_t {
    kODFlagExtended = 0x1,       // hand out (or, writing, store) the attribute and long texts
    kODFlagHidden = 0x4,         // hidden entries are found
    kODFlagKind2 = 0x8,
    kODFlagKind11 = 0x10,
    kODFlagKind4 = 0x20,
    kODFlagKind1 = 0x40,
    kODFlagKind3_12_13 = 0x80,
    kODFlagUserIdTemplate = 0x100,  // the user-id template comes from the given entry
    kODFlagKind8 = 0x200,
    kODFlagKind10 = 0x400,
    kODFlagKeepAttributes = 0x800,  // the entry's attribute text filters kinds 1 and 5
    kODFlagKind5 = 0x1000,
};
// All kinds and hidden entries.
inline constexpr std::uint32_t kODFlagAllKinds = 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x200 | 0x400 | 0x1000;

// The four marker characters of an attribute filter: any entry, kind 1, kind 5, kind 4 or 10.
inline constexpr unsigned char kODAttrAny = '*';
inline constexpr unsigned char kODAttrNetwork = '!';
inline constexpr unsigned char kODAttrTelecom = '#';
inline constexpr unsigned char kODAttrRemote = '@';

// The name of the directory's root folder in the system folder.
inline constexpr const char* kOrgDirName = "OrgDir";

// Builds an empty directory in folder "name" under (volume, folderNumber); 0 or the first
// failing step's code ("OrgDir I/O Error %d %s" is printed).
Result ODCreate(std::int16_t volume, std::uint32_t folderNumber, const char* name);
// Loads the character map and the three page indexes of the directory folder (volume,
// folderNumber), finishing a page swap that a crash interrupted; 0 when loaded already;
// 4705 map missing, 1050 damaged index, or the file code.
Result ODOpen(std::int16_t volume, std::uint32_t folderNumber);
// Writes the pages the journal holds changes of to their files and empties the journal (a
// clean stop leaves the directory in its page files): 0 or the file code.
Result ODWritePages();
// Frees the page indexes.
void ODClose();
// Calls f with every entry of the open directory (from the CID index, without the extended
// texts), in no particular order, without yielding: 0 or the first page's code.
Result ODEveryEntry(const std::function<void(const ODEntry&)>& f);
// True while a directory is open.
bool ODIsOpen();
// A loaded directory set aside (its place, page indexes and pages) while another one is built.
struct ODSavedIndexes;
struct ODSavedIndexesDeleter {
    void operator()(ODSavedIndexes* saved) const;
};
using ODSavedIndexesPtr = std::unique_ptr<ODSavedIndexes, ODSavedIndexesDeleter>;
// Takes the loaded directory out: none is loaded afterwards.
ODSavedIndexesPtr ODSaveIndexes();
// Puts a directory set aside back in place of the loaded one (which is closed); null: none.
void ODRestoreIndexes(ODSavedIndexesPtr saved);

// Adds the entry to every index (one index type only when flags & 0xF0000 names type + 1 in
// bits 16-19); cid 0 takes the next unique id, which is stored into entry.cid. 1038 lock, 1028
// bad name, 1050 damaged page, or the file code; on failure no index keeps the entry.
Result ODWriteRecord(ODEntry& entry, std::uint32_t cid, std::uint32_t flags);
// Deletes the entry found by CID (when not 0) or by user id text, with all its index entries.
Result ODDelete(std::uint32_t cid, ConstStringPtr userId);
// DelCR with a replacement: the replacement (may be null) is written before the old entry is
// removed. 1003 when the entry is not there and no replacement is given.
Result DelCR(std::uint32_t cid, ConstStringPtr userId, const ODEntry* replacement);
// Sets or clears the hidden bit of the entry of cid (1003 when none), keeping its CID.
Result ODReplaceByUserID(std::uint32_t cid, bool hidden);
// 1028 unless the names are usable for an entry of its kind, else 0.
Result ODValidateName(const ODEntry& entry);

// Positions the state and returns the first hit of index type; see the file comment for the
// status. forUpdate keeps the page for a write (1028 when there is no page).
Result ODFindFirst(int indexType, ODRetrieval& state, int* status, ODEntry* entry, bool forUpdate,
                   bool exact, int mode, bool extended);
// The next hit of the state; status 0 after the last.
Result ODRetrieveNext(ODRetrieval& state, int* status, ODEntry* entry);
// Ends a search and frees its page.
void ODAbortRetrieval(ODRetrieval& state);
// A fresh state: no page, no pending entry, template cleared.
void ODInitRetrieval(ODRetrieval& state);
// Starts a name search of the query (words: last; first last; first initials last); the state
// stays open for ODRetrieveNext. entry gives the user-id template with kODFlagUserIdTemplate and
// the attribute filter with kODFlagKeepAttributes.
Result ODParseNameQuery(ConstStringPtr query, int* status, ODEntry* entry, ODRetrieval& state,
                        std::uint32_t flags);
// Exact look-up of a user id text over all kinds, hidden entries included; status as above
// (2: more than one entry has that user id); the search is ended.
Result ODFindByName(ConstStringPtr userId, int* status, ODEntry* entry, std::uint32_t flags);
// Searches the user id index with the state's template, prefixes allowed.
Result ODBeginNameSearch(int* status, ODEntry* entry, ODRetrieval& state, std::uint32_t flags);
// Exact look-up of a CID over all kinds, hidden entries included; CID 0 gives status 0 at once.
Result ODFindByUserID(std::uint32_t cid, int* status, ODEntry* entry, std::uint32_t flags);
// ODFindByUserID with the caller's state (the CID is the template's).
Result ODFindByCIDInState(int* status, ODEntry* entry, ODRetrieval& state, std::uint32_t flags);
// Re-positions the state just after the given entry; 1003 when it is no longer there.
Result ODResumeAt(ODRetrieval& state, const ODEntry& entry);

// The display name of the entry cut to n characters into out (Pascal, n + 1 bytes at least).
void ODFormatName(const ODEntry& entry, StringPtr out, int n);

// The mask of kinds a search with these flags lets pass (bit k: kind k).
std::uint16_t ODKindMask(std::uint32_t flags);

}  // namespace tw::directory
