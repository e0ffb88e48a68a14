// The personal address book and the search that looks in it first.
#include "tw/directory/AddressBook.h"

#include <cctype>
#include <cstring>
#include <new>

#include "PageCodec.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ObjTypes.h"

namespace tw::directory {

namespace {

// Makes the key for every name comparison here: the text cut to max characters and put in one case
// by the character map, or by toupper when there is no map.
std::string Folded(ConstStringPtr p, std::size_t max) {
    std::string s(reinterpret_cast<const char*>(p + 1), p[0] > max ? max : p[0]);
    const std::uint8_t* map = CharMap();
    for (char& c : s) c = char(map ? map[std::uint8_t(c)] : std::toupper(std::uint8_t(c)));
    return s;
}

// The next entry of the book from state.next whose name begins with the query, as a record;
// state.next moves past it. False when the book has no more.
bool NextBookMatch(AddrBookSearch& s, ODEntry* record, bool* exact) {
    for (; s.next < s.book->Count(); ++s.next) {
        const AddrBookEntry& e = s.book->At(s.next);
        if (e.id == 0) continue;
        std::string name = Folded(e.name, 23);
        // A prefix match: the query SMI finds Smith, and an empty query finds every entry with an
        // id.
        if (name.compare(0, s.query.size(), s.query) != 0) continue;
        MakeDirRecord(record, e.name, e.id, s.book->Volume(), s.book->Folder());
        *exact = name == s.query;
        // The return skips the loop's own step; without this the next call would find the same
        // entry again.
        ++s.next;
        return true;
    }
    return false;
}

// The first walk through the book: an exact match first ends at once; a second match is kept
// for the next call. True when a hit was found.
bool WalkBook(AddrBookSearch& s, int* status, ODEntry* record) {
    // Status 1 means a single hit, 2 that ODSearch has more to give. Only the first match is
    // tested for exactness: for ANN, a book listing Ann before Anna ends with Ann, while Anna
    // before Ann gives status 2.
    ODEntry first{};
    bool exact = false;
    if (!NextBookMatch(s, &first, &exact)) return false;
    *record = first;
    *status = 1;
    s.mode = 2;
    if (exact) return true;
    ODEntry second{};
    if (!NextBookMatch(s, &second, &exact)) return true;
    // NextBookMatch has already moved past this entry, so it would be lost if it were not kept.
    s.keptRecord = second;
    s.kept = true;
    s.mode = 1;
    *status = 2;
    return true;
}

Result DirectoryFirst(AddrBookSearch& s, int* status, ODEntry* record) {
    PString q;
    ODSetText(q, 41, s.query.c_str());
    ODInitRetrieval(s.directory);
    Result r = ODParseNameQuery(q, status, record, s.directory, s.flags);
    // The retrieval stays open only while more directory hits are to come; in any other case it is
    // ended at once and the search is over.
    s.mode = (r == 0 && *status == 2) ? 0 : 2;
    if (s.mode == 2) ODAbortRetrieval(s.directory);
    return r;
}

}  // namespace

bool AddressBook::New(std::size_t count) {
    // A book already made is left as it is, whatever count is asked for.
    if (made_) return true;
    try {
        entries_.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    made_ = true;
    return true;
}

void AddressBook::Free() {
    entries_.clear();
    entries_.shrink_to_fit();
    made_ = false;
}

void AddressBook::SetFolder(std::int16_t volume, std::uint32_t folder) {
    volume_ = volume;
    folder_ = folder;
}

int AddressBook::Find(ConstStringPtr name) const {
    // Rename stores at most 23 characters, so the wanted name is cut the same way and a longer one
    // still finds its entry.
    const std::string want = Folded(name, 23);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (Folded(entries_[i].name, 23) == want) return int(i);
    return -1;
}

// Replaces the entry of oldName in place, keeping its position, or appends a new one when oldName
// is not listed; 1002 when memory runs out.
Result AddressBook::Rename(ConstStringPtr oldName, ConstStringPtr newName, std::uint32_t id) {
    AddrBookEntry e{};
    e.name[0] = newName[0] > 23 ? 23 : newName[0];
    std::memcpy(e.name + 1, newName + 1, e.name[0]);
    e.id = id;
    int at = Find(oldName);
    if (at >= 0) {
        entries_[std::size_t(at)] = e;
        return 0;
    }
    try {
        entries_.push_back(e);
    } catch (const std::bad_alloc&) {
        return 1002;
    }
    // Appending works without New, and the book then counts as made.
    made_ = true;
    return 0;
}

void AddressBook::Delete(ConstStringPtr name) {
    int at = Find(name);
    // Later entries move down by one, so an index from Find does not outlast a deletion.
    if (at >= 0) entries_.erase(entries_.begin() + at);
}

void MakeDirRecord(ODEntry* record, ConstStringPtr name, std::uint32_t id, std::int16_t volume, std::uint32_t folder) {
    std::memset(record, 0, sizeof *record);
    record->kind = kODKindObject;
    std::uint8_t n = name[0] > kODNameMax ? kODNameMax : name[0];
    record->lastName[0] = record->userId[0] = n;
    std::memcpy(record->lastName + 1, name + 1, n);
    std::memcpy(record->userId + 1, name + 1, n);
    record->cid = id;
    // A negative volume survives the unsigned field: -2 is held as 65534, and MakeObjRefFromRecord
    // casts it back to -2.
    record->homeVolume = std::uint16_t(volume);
    record->link = folder;
}

void MakeObjRefFromRecord(const ODEntry& record, kernel::ObjSpec* out) {
    *out = kernel::ObjSpec{};
    out->volume = std::int16_t(record.homeVolume);
    out->fileNumber = record.link;
    // The form document is named by the entry's id in hex, not by the person's name.
    kernel::FormatHex8(record.cid, out->name);
    out->kind = kernel::kObjFormDoc;
}

bool IsRenameableFolder(int type, ConstStringPtr name) { return type != kernel::kObjFolder || IsNotReservedName(name); }

bool IsNotReservedName(ConstStringPtr name) {
    char reserved[64] = "";
    kernel::LookupMessage(0, 2726, reserved, sizeof reserved);  // string resource 2725
    // The buffer starts empty, so a lookup that supplies no text falls back to the built-in name.
    if (!reserved[0]) std::strcpy(reserved, "Address Book");
    PString r;
    ODSetText(r, 63, reserved);
    return Folded(name, 255) != Folded(r, 255);
}

bool IsNameListForm(int form) { return form == 105 || form == 106 || form == 118; }

Result ODSearchWithAddrBook(ConstStringPtr query, AddrBookSearch& s, int* status, ODEntry* record,
                            const AddressBook* book, std::uint32_t flags, bool allowed) {
    s = AddrBookSearch{};
    s.query = Folded(query, 41);
    s.flags = flags;
    s.book = book;
    *status = 0;
    // A hit in the book returns before the directory is asked. The directory follows later only if
    // the book had a second match; after a single or exact first hit it is not asked at all.
    if (book && book->Has() && (flags & kODFlagAddressBook) && allowed && WalkBook(s, status, record)) return 0;
    s.book = nullptr;
    // Flag 128 also asks the directory for its mail lists and objects: it stays.
    return DirectoryFirst(s, status, record);
}

// Continues by s.mode: 0 reads on in the directory, 1 in the book, 2 is finished and answers 0
// with status 0. Call it again as long as status is 2.
Result ODSearch(AddrBookSearch& s, int* status, ODEntry* record) {
    *status = 0;
    if (s.mode == 0) {
        Result r = ODRetrieveNext(s.directory, status, record);
        // Any status but 2 marks the last directory answer, so the retrieval is closed here.
        if (r != 0 || *status != 2) {
            s.mode = 2;
            ODAbortRetrieval(s.directory);
        }
        return r;
    }
    if (s.mode == 1) {
        if (s.kept) {
            s.kept = false;
            *record = s.keptRecord;
            *status = 2;
            return 0;
        }
        bool exact = false;
        // Even the book's last match reports 2, because the directory has still to be asked.
        if (s.book && NextBookMatch(s, record, &exact)) {
            *status = 2;
            return 0;
        }
        // The book has no more: the directory answers the same query.
        s.book = nullptr;
        Result r = DirectoryFirst(s, status, record);
        // Hits from the book were already given, so finding nobody in the directory is a normal
        // end and not an error.
        if (r == 1003) {
            *status = 0;
            return 0;
        }
        return r;
    }
    return 0;
}

}  // namespace tw::directory
