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
    // The pages go in as one: every new image is written and synced beside its page, then the
    // list of them ("Pending") commits the write, then each takes its page's place. A stop
    // before the list leaves the old pages; after it, the next open finishes the swaps.
    Result Apply() {
        std::vector<std::pair<int, int>> changed;
        for (auto& [key, edit] : edits_)
            if (edit.image != edit.original->bytes) changed.push_back(key);
        if (changed.empty()) return 0;
        Result r = 0;
        std::size_t written = 0;
        for (; r == 0 && written < changed.size(); ++written) {
            const auto& k = changed[written];
            r = WriteTemp(PageVolume(k), PageFolder(k), PageName(k).c_str(), edits_[k].image);
        }
        if (r == 0) {
            std::vector<std::uint8_t> list;
            for (const auto& k : changed) {
                list.push_back(std::uint8_t(k.first));
                list.push_back(std::uint8_t(k.second));
            }
            r = WriteTemp(Dir().volume, Dir().root, kPendingName, list);
            if (r == 0) r = SwapTempQuiet(Dir().volume, Dir().root, kPendingName);
        }
        if (r != 0) {
            for (const auto& k : changed) DiscardTemp(PageVolume(k), PageFolder(k), PageName(k).c_str());
            DeleteFile(Dir().volume, Dir().root, kPendingName);
            return r;
        }
        // Committed: each new image takes its page's place; a swap that fails is tried once more.
        Result failed = 0;
        bool indexChanged[3] = {false, false, false};
        for (const auto& k : changed) {
            ODPageRef& ref = Dir().index[k.first].pages[k.second];
            std::uint32_t number = ref.fileNumber;
            Result s = SwapTemp(PageVolume(k), PageFolder(k), PageName(k).c_str(), &number);
            if (s != 0) s = FinishReplace(PageVolume(k), PageFolder(k), PageName(k).c_str(), true);
            if (s == 0) s = FileNumberOf(PageVolume(k), PageFolder(k), PageName(k).c_str(), &number);
            if (s != 0) {
                failed = failed ? failed : s;
                Dir().pages[k.first][k.second].reset();
                continue;
            }
            ref.fileNumber = number;
            Dir().pages[k.first][k.second] = MakePage(std::move(edits_[k].image), true);
            indexChanged[k.first] = true;
        }
        if (failed) {
            // The list stays: the next open finishes what is left.
            kernel::ErrorLog("OrgDir: page swap failed", failed);
            return failed;
        }
        // The page indexes follow the new files; an open puts them right from the names too.
        for (int idx = 0; idx < 3; ++idx) {
            if (!indexChanged[idx]) continue;
            std::uint32_t number;
            if (Result e = ReplaceFile(Dir().volume, Dir().index[idx].folder, "Index", EncodeIndex(Dir().index[idx]), &number))
                kernel::ErrorLog("OrgDir: Index not written", e);
        }
        if (Result e = DeleteFile(Dir().volume, Dir().root, kPendingName)) kernel::ErrorLog("OrgDir: Pending", e);
        return 0;
    }

    static std::int16_t PageVolume(const std::pair<int, int>& k) {
        return std::int16_t(Dir().index[k.first].pages[k.second].volume);
    }
    static std::uint32_t PageFolder(const std::pair<int, int>& k) {
        return Dir().index[k.first].pageFolders[(k.second / 6) % 5];
    }
    static std::string PageName(const std::pair<int, int>& k) {
        return std::to_string(Dir().index[k.first].pages[k.second].nameNumber);
    }
    static Result SwapTempQuiet(std::int16_t volume, std::uint32_t folder, const char* name) {
        std::uint32_t number;
        return SwapTemp(volume, folder, name, &number);
    }

    struct Edit {
        std::shared_ptr<const ODPage> original;
        std::vector<std::uint8_t> image;
    };

    std::map<std::pair<int, int>, Edit> edits_;
};

// The image of the page that holds the item's key; noPage when the index has none.
Result ItemImage(PageEdit& edit, const IndexItem& item, Result noPage, std::vector<std::uint8_t>** image) {
    const int idx = IndexOfType(item.type);
    const int p = PageForKey(idx, item.key);
    if (p < 0) return noPage;
    return edit.Image(idx, p, image);
}

// Inserts the packed entry after every entry whose key is not above its key.
Result InsertItem(PageEdit& edit, const ODEntry& e, const IndexItem& item, bool extended) {
    std::vector<std::uint8_t>* image;
    if (Result r = ItemImage(edit, item, kErrBadName, &image)) return r;
    std::size_t at = 0;
    PackedHead h;
    while (at < image->size()) {
        if (Result r = PeekHead(image->data(), image->size(), at, &h)) return r;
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
    std::vector<std::uint8_t>* image;
    if (Result r = ItemImage(edit, item, kErrNotFound, &image)) return r;
    std::size_t at = 0;
    PackedHead h;
    while (at < image->size()) {
        if (Result r = PeekHead(image->data(), image->size(), at, &h)) return r;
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
