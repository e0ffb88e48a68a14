// Directory writes. A write works on page images in memory: every page it
// changes is rebuilt whole and then swapped in as a new file (Store.h), and the
// page indexes follow the new files' numbers. When any step fails, the pages
// already swapped get their earlier images back, so no index keeps half an
// entry.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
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

// The changes of one write: new images of pages, applied to the files at Commit.
class PageEdit {
public:
    // The current image of a page (the edited one when there is one).
    Result Image(int idx, int p, std::vector<std::uint8_t>** image) {
        auto key = std::make_pair(idx, p);
        auto it = edits_.find(key);
        if (it == edits_.end()) {
            std::shared_ptr<const ODPage> page;
            if (Result r = GetPage(idx, p, &page)) return r;
            if (page->damage) return page->damage;
            it = edits_.emplace(key, Edit{page, page->bytes}).first;
        }
        *image = &it->second.image;
        return 0;
    }

    // Writes every changed page, then the page indexes; on failure puts back what was written.
    Result Commit() {
        // The FID tree is saved once, at the end of the write.
        kernel::FidBeginOp();
        Result r = Apply();
        Result e = kernel::FidEndOp();
        return r ? r : e;
    }

private:
    Result Apply() {
        std::vector<std::pair<int, int>> done;
        Result r = 0;
        bool indexChanged[3] = {false, false, false};
        for (auto& [key, edit] : edits_) {
            if (edit.image == edit.original->bytes) continue;
            r = WritePage(key.first, key.second, edit.image);
            if (r != 0) break;
            indexChanged[key.first] = true;
            done.push_back(key);
        }
        for (int idx = 0; r == 0 && idx < 3; ++idx)
            if (indexChanged[idx]) r = WriteIndex(idx);
        if (r == 0) return 0;
        // Undo: the earlier images go back in; the indexes follow.
        bool undoFailed = false;
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            if (WritePage(it->first, it->second, edits_[*it].original->bytes)) undoFailed = true;
        for (int idx = 0; idx < 3; ++idx)
            if (indexChanged[idx] && WriteIndex(idx)) undoFailed = true;
        if (undoFailed) kernel::ErrorLog("OrgDir: a failed write could not be undone", r);
        return r;
    }

    struct Edit {
        std::shared_ptr<const ODPage> original;
        std::vector<std::uint8_t> image;
    };

    static Result WritePage(int idx, int p, const std::vector<std::uint8_t>& image) {
        ODPageIndex& index = Dir().index[idx];
        ODPageRef& ref = index.pages[p];
        const std::uint32_t pd = index.pageFolders[(p / 6) % 5];
        const std::string name = std::to_string(ref.nameNumber);
        std::uint32_t number = ref.fileNumber;
        Result r = ReplaceFile(std::int16_t(ref.volume), pd, name.c_str(), image, &number);
        if (number != ref.fileNumber) {
            // The new file is in place (the old one is gone): the index and the image follow it.
            ref.fileNumber = number;
            Dir().pages[idx][p] = MakePage(image);
        }
        return r;
    }

    static Result WriteIndex(int idx) {
        ODPageIndex& index = Dir().index[idx];
        std::uint32_t number;
        return ReplaceFile(Dir().volume, index.folder, "Index", EncodeIndex(index), &number);
    }

    std::map<std::pair<int, int>, Edit> edits_;
};

// Inserts the packed entry after every entry whose key is not above its key.
Result InsertItem(PageEdit& edit, const ODEntry& e, const IndexItem& item, bool extended) {
    const int idx = IndexOfType(item.type);
    const int p = PageForKey(idx, item.key);
    if (p < 0) return kErrBadName;
    std::vector<std::uint8_t>* image;
    if (Result r = edit.Image(idx, p, &image)) return r;
    std::size_t at = 0;
    PackedHead h;
    while (at < image->size()) {
        if (Result r = UnpackEntry(image->data(), image->size(), at, &h, nullptr, false)) return r;
        if (std::memcmp(h.key, item.key, kKeySize) > 0) break;
        at += h.length;
    }
    std::vector<std::uint8_t> packed = PackEntry(e, item.type, item.key, item.word, extended);
    if (image->size() + packed.size() > 0x7FFFFFFF) return kErrDamaged;
    image->insert(image->begin() + std::ptrdiff_t(at), packed.begin(), packed.end());
    return 0;
}

// Removes the index entry of (item, cid); *otherCid = the CID of an entry of the same key and
// index type when none of cid is there (0 when none). 0, 1003 not there, 1050 damaged.
Result RemoveItem(PageEdit& edit, const IndexItem& item, std::uint32_t cid, std::uint32_t* otherCid) {
    *otherCid = 0;
    const int idx = IndexOfType(item.type);
    const int p = PageForKey(idx, item.key);
    if (p < 0) return kErrNotFound;
    std::vector<std::uint8_t>* image;
    if (Result r = edit.Image(idx, p, &image)) return r;
    std::size_t at = 0;
    PackedHead h;
    while (at < image->size()) {
        if (Result r = UnpackEntry(image->data(), image->size(), at, &h, nullptr, false)) return r;
        if (std::memcmp(h.key, item.key, kKeySize) == 0 && HeadIndexType(h) == item.type &&
            (item.type != kODLastName || HeadWordNumber(h) == item.word)) {
            if (HeadCid(h) == cid) {
                if (fd::DebugLevel() >= 5)
                    fd::DebugPrintf("Cruncher: DelOffset=%ld RemSize=%ld\n", long(at), long(image->size() - at - h.length));
                image->erase(image->begin() + std::ptrdiff_t(at), image->begin() + std::ptrdiff_t(at + h.length));
                return 0;
            }
            *otherCid = HeadCid(h);
        }
        at += h.length;
    }
    return kErrNotFound;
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
