// A session's personal address book: the entries of the user's folder
// "Address Book" (name and id), kept in memory while the session runs and
// searched before the organisation directory. Names compare without case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/directory/ODRetrieval.h"

namespace tw::directory {

struct TW_PACKED AddrBookEntry {
    unsigned char name[24];   // Pascal, at most 23
    std::uint32_t id;         // 0: an entry without an id
};
TW_ASSERT_SIZE(AddrBookEntry, 28);

class AddressBook {
public:
    // Room for count entries: true when made (or there already), false without memory.
    bool New(std::size_t count);
    bool Has() const { return made_; }
    void Free();
    // The folder the book was loaded from (its volume and number go into found records).
    void SetFolder(std::int16_t volume, std::uint32_t folder);
    // The index of the entry of that name, or -1.
    int Find(ConstStringPtr name) const;
    // Overwrites the entry of oldName, or appends one: 0, or 1002 when the book cannot grow.
    Result Rename(ConstStringPtr oldName, ConstStringPtr newName, std::uint32_t id);
    // Removes the entry of that name (nothing when none).
    void Delete(ConstStringPtr name);
    std::size_t Count() const { return entries_.size(); }
    const AddrBookEntry& At(std::size_t i) const { return entries_[i]; }
    std::int16_t Volume() const { return volume_; }
    std::uint32_t Folder() const { return folder_; }

private:
    bool made_ = false;
    std::vector<AddrBookEntry> entries_;
    std::int16_t volume_ = 0;
    std::uint32_t folder_ = 0;
};

// The state of a search through the address book and then the directory.
struct AddrBookSearch {
    int mode = 2;                 // 0 the directory's next hit, 1 a kept match first, 2 no more
    std::string query;            // folded
    std::uint32_t flags = 0;      // the directory's search flags, for the walk after the book
    std::size_t next = 0;         // the book entry after the last one looked at
    bool kept = false;
    ODEntry keptRecord{};
    const AddressBook* book = nullptr;
    ODRetrieval directory{};
};

// The search flag that asks ODSearchWithAddrBook to look in the address book first.
inline constexpr std::uint32_t kODFlagAddressBook = 128;

// A directory record of kind 12 for a name and id, with the folder's volume and number.
void MakeDirRecord(ODEntry* record, ConstStringPtr name, std::uint32_t id, std::int16_t volume, std::uint32_t folder);
// The stored object a kind-12 entry (a mail list, an address-book entry) stands for: the
// list kept under the entry's id in hexadecimal in the entry's folder (its volume and link).
void MakeObjRefFromRecord(const ODEntry& record, kernel::ObjSpec* out);
// True unless the name is the address-book folder's (string 2725).
bool IsNotReservedName(ConstStringPtr name);
// True unless the item is a folder (type 2) named as the address book, whose name stays.
bool IsRenameableFolder(int type, ConstStringPtr name);
// True for the name-list forms 105, 106 and 118.
bool IsNameListForm(int form);

// Searches the book (when given, flag 128 set and allowed by the user's rights) and then the
// directory: *status 0 none, 1 one hit, 2 a hit with more to come (ODSearch continues).
Result ODSearchWithAddrBook(ConstStringPtr query, AddrBookSearch& state, int* status, ODEntry* record,
                            const AddressBook* book, std::uint32_t flags, bool allowed);
// Continues a search: mode 1 answers the kept match, then the book's further matches, then the
// directory's hits for the same query; *status 0 when nothing is left.
Result ODSearch(AddrBookSearch& state, int* status, ODEntry* record);

}  // namespace tw::directory
