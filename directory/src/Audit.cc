// The nightly audit of containers, users and volumes, and its report.
#include "tw/directory/Audit.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <optional>

#include "Store.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Rights.h"
#include "tw/directory/RefCount.h"
#include "tw/directory/UserObjects.h"
#include "tw/directory/Users.h"
#include "tw/foundation/CFile.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::directory {

namespace fd = tw::foundation;
using kernel::DirHeader;
using kernel::ItemRec;
using kernel::kItemRecSize;

namespace {

constexpr std::size_t kHeader = sizeof(DirHeader);
constexpr std::size_t kAcl = kernel::kAclEntrySize;
constexpr int kMaxTypeOfRecord = 35;
constexpr int kYieldEvery = 12;

std::string Text(const unsigned char* p, std::size_t max) {
    std::size_t n = std::min<std::size_t>(p[0], max);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// An item that takes no slot: a container (the same test as adding an item).
bool IsContainerType(int type) { return kernel::ObjTypeHas(type, kernel::kTypeNotMessage); }

// The open-file record of the container's "ENInfo", when a session has it open.
kernel::OFR* OpenRecordOf(std::int16_t volume, std::uint32_t infoFile) {
    for (std::size_t i = 0; i < kernel::OpenFileCount(); ++i) {
        kernel::OFR* ofr = kernel::OpenFileAt(i);
        if (ofr && ofr->volume == volume && ofr->fileNumber == infoFile) return ofr;
    }
    return nullptr;
}

// Writes the container's new bytes over the old ones and cuts the file after them.
Result WriteContainer(std::int16_t volume, std::uint32_t folder, const std::vector<std::uint8_t>& bytes) {
    kernel::CFIDFile f;
    Result r = f.Attach(DirVolumeId(volume), folder, 0);
    if (r == 0) r = f.SetLeafNameC(kContainerInfoName, false);
    if (r == 0) r = f.Open(fd::fsRead | fd::fsWrite, fd::kShareNone);
    if (r != 0) return r;
    r = f.Seek(0, fd::kSeekStart) == 0 ? 0 : fd::kFileErrSeek;
    if (r == 0) r = f.Write(bytes.data(), std::int32_t(bytes.size()));
    if (r == 0) r = f.SetEOF(std::int32_t(bytes.size()));
    Result c = f.Close(r == 0);
    return r ? r : c;
}

void SetSlot(std::uint32_t* bitmap, int slot) { bitmap[slot / 32] |= 1u << (slot % 32); }

}  // namespace

AuditSettings ProfileAuditSettings(const kernel::SysProfile& profile) {
    AuditSettings s;
    s.mailboxLifetime = kernel::RecordGet32(profile.bytes, kSysProfMailboxLifetime);
    s.conferenceLifetime = kernel::RecordGet32(profile.bytes, kSysProfItemLifetime);
    s.userExpiryDays = kernel::RecordGet16(profile.bytes, kSysProfUserExpiryDays);
    s.lastLoginOffset = kProfLastLogin;
    return s;
}

Audit::Audit(std::uint32_t now, const AuditSettings& settings) : now_(now), settings_(settings) {}

Result AuditContainerImage(const std::vector<std::uint8_t>& bytes, const ContainerAuditContext& context,
                           ContainerAudit* out) {
    *out = ContainerAudit{};
    if (bytes.size() < kHeader) return fd::kFileErrEOF;
    DirHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    if (h.version < 0) return 1048;  // a dead container stays for its deletion

    const std::size_t size = bytes.size();
    out->lifetime = h.itemLifetime ? h.itemLifetime : context.parentLifetime;
    out->kind = context.mailbox                              ? kAuditKindMailbox
                : h.objType == kernel::kObjConference ? kAuditKindConference
                                                      : context.parentKind;
    const bool inMailbox = out->kind == kAuditKindMailbox;
    out->conference = h.objType == kernel::kObjConference;

    // What the file can hold bounds every count.
    std::size_t aclCount = std::min<std::size_t>(h.aclCount, (size - kHeader) / kAcl);
    std::size_t first = kHeader + aclCount * kAcl;
    std::size_t declared = std::size_t(h.count1) + h.count2;
    std::size_t count = std::min(declared, (size - first) / kItemRecSize);
    bool changed = false;
    if (aclCount != h.aclCount || h.firstItem != first || size != first + declared * kItemRecSize) {
        kernel::ErrorLog("Audit: Conference size was incorrect. Repaired.", 0);
        changed = true;
    }

    // Access list: entries of groups that are gone, and entries marked removed, leave it.
    std::vector<std::uint8_t> acl;
    for (std::size_t i = 0; i < aclCount; ++i) {
        const std::uint8_t* e = bytes.data() + kHeader + i * kAcl;
        std::uint8_t flags = e[12], group = e[13];
        if ((flags & 2) || ((flags & 1) && !PrivGroupAt(group))) {
            if (kernel::DebugLevel() >= 5) kernel::ConsolePrintf("Purge deleted PG in ACL\n");
            changed = true;
            continue;
        }
        acl.insert(acl.end(), e, e + kAcl);
    }

    // Item records, in file order.
    struct Item {
        ItemRec rec;
        bool bad = false;
    };
    std::vector<Item> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        Item& it = items[i];
        std::memcpy(&it.rec, bytes.data() + first + i * kItemRecSize, kItemRecSize);
        ItemRec& rec = it.rec;
        int type = rec.Type();
        if (kernel::DebugLevel() >= 5)
            kernel::ConsolePrintf("%s %d\n", Text(rec.name, 31).c_str(), (rec.flags & kItemFlagDeleted) ? 1 : 0);
        it.bad = type > kMaxTypeOfRecord || rec.objVolume < 0 || (rec.objVolume >= 1000 && rec.objVolume < 32000) ||
                 rec.objName[0] > 23 || rec.unreadBit >= kAuditSlots;
        if (rec.name[0] > 23) rec.name[0] = 23, changed = true;
        if (rec.text[0] > 29) rec.text[0] = 29, changed = true;
        if (it.bad) {
            kernel::ErrorLog("Audit: Bad record in conference. Deleted.", 0);
            changed = true;
        }
    }

    // Surplus documents over the container's maximum expire, oldest first.
    std::vector<Item*> live;
    for (Item& it : items)
        if (!it.bad && !(it.rec.flags & kItemFlagDeleted) && !IsContainerType(it.rec.Type())) live.push_back(&it);
    std::vector<Item*> surplus;
    if (h.maxItems > 0 && live.size() > h.maxItems) {
        surplus = live;
        std::stable_sort(surplus.begin(), surplus.end(),
                         [](const Item* a, const Item* b) { return a->rec.value6 < b->rec.value6; });
        surplus.resize(live.size() - h.maxItems);
    }

    std::uint32_t bitmap[56] = {};
    std::uint16_t containers = 0, documents = 0;
    std::vector<std::uint8_t> kept;
    for (Item& it : items) {
        ItemRec& rec = it.rec;
        int type = rec.Type();
        bool container = IsContainerType(type);
        bool deleted = (rec.flags & kItemFlagDeleted) != 0;
        if (!it.bad && !deleted && !container) {
            std::uint32_t expiry;
            std::memcpy(&expiry, reinterpret_cast<const std::uint8_t*>(&rec) + kItemExpiryOffset, 4);
            bool gone = std::find(surplus.begin(), surplus.end(), &it) != surplus.end();
            if (expiry == 1)
                gone = gone || IsExpired(rec.value6, out->lifetime, context.now, inMailbox);
            else if (expiry != 0)
                gone = gone || expiry < context.now;
            if (gone) {
                if (kernel::DebugLevel() >= 4)
                    kernel::ConsolePrintf("Audit: Delete expired file '%s' [%lX]\n", Text(rec.name, 31).c_str(),
                                          (unsigned long)rec.value6);
                rec.flags |= kItemFlagDeleted;
                deleted = true;
                ++out->expired;
                changed = true;
            }
        }
        if (it.bad || deleted) {
            ++out->dropped;
            changed = true;
            // A deleted item's object loses this folder's reference; a bad record's object is
            // not trusted enough to touch, nor is an external folder's. A container item frees
            // its folder only when it owns it: a link's folder, and a folder of an older store
            // whose item does not say, stay.
            bool link = container && rec.origin != kernel::kItemOriginOwner;
            // The record a move left behind holds no reference: the item lives on elsewhere.
            const bool moved = rec.origin == kItemOriginMoved;
            if (!it.bad && type != kernel::kObjExternalFolder && !link && !moved && rec.objFile != 0) {
                ReleasedObject r{};
                r.spec.volume = rec.objVolume;
                r.spec.fileNumber = rec.objFile;
                std::memcpy(r.spec.name, rec.objName, sizeof r.spec.name);
                r.spec.kind = std::int16_t(type);
                r.container = container;
                out->released.push_back(r);
            }
            continue;
        }
        if (container) {
            ++containers;
        } else {
            ++documents;
            SetSlot(bitmap, rec.unreadBit);
            out->newestId = std::max(out->newestId, std::uint32_t(rec.id));  // copied: the record is packed
        }
        out->itemBytes += std::uint64_t(rec.size > 0 ? rec.size : 0) * 1024;
        ++out->items;
        const std::int16_t objVolume = rec.objVolume;
        if (objVolume > 0 && objVolume < 1000) out->volumes.insert(objVolume);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&rec);
        kept.insert(kept.end(), p, p + kItemRecSize);
    }

    if (h.count1 != documents || h.count2 != containers || h.deletedCount) {
        kernel::ErrorLog("Audit: Counters Inconsistent in Conference. Repaired.", 0);
        changed = true;
    }
    for (int w = 0; w < 56; ++w) {
        if (h.slots[w] == bitmap[w]) continue;
        char line[128];
        std::snprintf(line, sizeof line, "Conference (%d,%ld) needed minor repairs. %d:[%lx=>%lx]",
                      int(context.volume), long(context.folder), w, (unsigned long)h.slots[w],
                      (unsigned long)bitmap[w]);
        kernel::ErrorLog(line, 0);
        changed = true;
    }
    out->changed = changed;
    if (!changed) return 0;

    h.aclCount = std::uint16_t(acl.size() / kAcl);
    h.firstItem = std::uint32_t(kHeader + acl.size());
    h.count1 = documents;
    h.count2 = containers;
    h.deletedCount = 0;
    std::memcpy(h.slots, bitmap, sizeof bitmap);
    out->bytes.resize(kHeader);
    std::memcpy(out->bytes.data(), &h, kHeader);
    out->bytes.insert(out->bytes.end(), acl.begin(), acl.end());
    out->bytes.insert(out->bytes.end(), kept.begin(), kept.end());
    return 0;
}

Result Audit::Container(std::int16_t volume, std::uint32_t folder, bool mailbox, std::uint32_t parentLifetime,
                        int parentKind, std::uint32_t* lifetimeOut, int* kindOut) {
    std::uint32_t infoFile = ChildFileNumber(volume, folder, kContainerInfoName);
    if (infoFile == 0) return fd::kFileErrNotFound;
    // A session that has the container open holds its lock while the audit reads and rewrites it.
    kernel::OFR* ofr = OpenRecordOf(volume, infoFile);
    std::optional<kernel::FileLockGuard> guard;
    if (ofr) {
        guard.emplace(*ofr);
        if (!guard->Taken()) return 1019;
    }
    std::vector<std::uint8_t> bytes;
    Result r = ReadFileByNumber(volume, infoFile, &bytes);
    if (r == fd::kFileErrBusy || r == fd::kFileErrAccess) {
        area.counting = false;
        stopped = true;
    }
    // A container whose file was never made (a new account's, before its first login) is
    // no damage: a look-up by name leaves a node for it.
    if (r == fd::kFileErrNotFound) return r;
    ContainerAuditContext context{now_, parentLifetime, parentKind, mailbox, volume, folder};
    ContainerAudit result;
    if (r == 0) r = AuditContainerImage(bytes, context, &result);
    if (r == 1048) return r;
    if (r != 0) {
        kernel::ErrorLog("Missing/damaged .ENInfo file", r);
        return r;
    }
    if (lifetimeOut) *lifetimeOut = result.lifetime;
    if (kindOut) *kindOut = result.kind;
    area.itemBytes += result.itemBytes;
    area.items += result.items;
    referenced.insert(result.volumes.begin(), result.volumes.end());
    dropped += result.dropped;
    expired += result.expired;
    // A conference's entry of the SysID table takes its newest document as it stands now,
    // before any other task may add one.
    if (result.conference)
        if (Result u = kernel::MailTransfer().ConfTableSetNewest(volume, folder, result.newestId))
            kernel::ErrorLog("Updating SysID", u);
    if (!result.changed) return 0;
    // No yield between the read and the end of the write: the container is rewritten in one go.
    if (Result w = WriteContainer(volume, folder, result.bytes)) {
        kernel::ErrorLog("Missing/damaged .ENInfo file", w);
        return w;
    }
    ++repaired;
    if (ofr) {
        // The open record takes the new header and the new place of its items.
        std::memcpy(ofr->header, result.bytes.data(), kHeader);
        ofr->aclCount = std::int16_t(reinterpret_cast<const DirHeader*>(result.bytes.data())->aclCount);
        ofr->itemOffset = reinterpret_cast<const DirHeader*>(result.bytes.data())->firstItem;
        ofr->headerChanged = false;
        guard.reset();
    }
    // Then the dropped items' objects lose this folder's reference.
    for (const ReleasedObject& o : result.released) {
        bool inside = o.container && o.spec.volume == volume && o.spec.fileNumber == folder;
        if (inside) continue;
        Result d = ObjDecRefCount(o.spec, o.container, false, true);
        if (d && d != fd::kFileErrNotFound) kernel::ErrorLog("Audit: Could not delete file", d);
    }
    return 0;
}

namespace {

// Counts the stored file name of the folder into the area.
void CountFile(AuditArea& area, std::int16_t volume, std::uint32_t folder, const char* name) {
    kernel::CFIDFile file;
    if (file.Attach(DirVolumeId(volume), folder, 0) == 0 && file.SetLeafNameC(name, false) == 0) {
        area.fileBytes += file.GetSize();
        ++area.files;
    }
}

// Whether the folder of the FID system holds no file and no folder.
bool EmptyFolder(std::int16_t volume, std::uint32_t folder) {
    kernel::FidNode* node = nullptr;
    if (kernel::FidGetNode(&node, DirVolumeId(volume), folder) != 0 || !node) return false;
    for (kernel::FidNode* c = node->firstChild; c; c = c->nextSibling)
        if (!(c->flags & kernel::kFidNodeDeleted)) return false;
    return true;
}

}  // namespace

Result Audit::Tree(std::int16_t volume, std::uint32_t root, bool mailboxes) {
    struct Frame {
        std::uint32_t lifetime;
        int kind;
    };
    std::vector<Frame> stack{{0, 0}};
    Result r = SubScan(
        0, volume, root,
        [&](std::uint32_t f, int depth, bool entering) -> Result {
            if (!entering) {
                if (stack.size() > 1) stack.pop_back();
                // A folder below the walk's own that holds nothing at all goes.
                if (depth > 1 && EmptyFolder(volume, f)) {
                    if (kernel::DebugLevel() >= 5) kernel::ConsolePrintf("Delete empty dir\n");
                    kernel::CFIDFile dir;
                    Result d = dir.Attach(DirVolumeId(volume), f, 0);
                    if (d == 0) d = dir.DeleteFolder();
                    if (d) kernel::ErrorLog("Delete: Could not delete dir", d);
                }
                return 0;
            }
            Frame parent = stack.back();
            Frame mine = parent;
            bool mailbox = false;
            if (mailboxes) {
                kernel::FidNode* node = nullptr;
                if (kernel::FidGetNode(&node, DirVolumeId(volume), f) == 0 && node)
                    mailbox = std::strcmp(node->name, "MailBox") == 0;
            }
            Result c = Container(volume, f, mailbox, parent.lifetime, parent.kind, &mine.lifetime, &mine.kind);
            if (c != 0 && c != fd::kFileErrNotFound) {
                // A container that could not be audited keeps what it lists: its files are
                // still counted.
                mine = parent;
            }
            stack.push_back(mine);
            return 0;
        },
        [&](std::uint32_t f, const char* name, int) -> Result {
            CountFile(area, volume, f, name);
            if (++sinceYield_ >= kYieldEvery) {
                sinceYield_ = 0;
                kernel::TaskYield();
            }
            return 0;
        });
    if (stack.size() != 1) {
        char line[64];
        std::snprintf(line, sizeof line, "Folder stack inconsistent. FolderSP = %d", int(stack.size() - 1));
        kernel::ErrorLog(line, 0);
    }
    if (r != 0) {
        stopped = true;
        area.counting = false;
    }
    return r;
}

std::string AuditReportLine(const std::string& name, const std::string& volume, const AuditArea& area,
                            const std::string& flags) {
    char line[256];
    int n = std::snprintf(line, sizeof line, "%s\t%s\t%lu\t%lu\t", name.c_str(), volume.c_str(),
                          (unsigned long)((area.fileBytes + 1023) / 1024), (unsigned long)area.files);
    if (area.counting)
        std::snprintf(line + n, sizeof line - std::size_t(n), "%lu\t%lu%s\n", (unsigned long)area.itemBytes,
                      (unsigned long)area.items, flags.empty() ? "" : ("\t" + flags).c_str());
    else
        std::snprintf(line + n, sizeof line - std::size_t(n), "N/A\tN/A%s\n",
                      flags.empty() ? "" : ("\t" + flags).c_str());
    return line;
}

}  // namespace tw::directory

namespace tw::directory {

namespace {

std::string Str(const unsigned char* p, std::size_t max = 255) { return Text(p, max); }

bool IsFolderNode(std::int16_t volume, const kernel::FidNode* node) {
    kernel::CFIDFile f;
    return f.Attach(DirVolumeId(volume), node->number, 0) == 0 && f.IsFolder();
}

// Why a container's information file cannot be opened as it is ("" when it can): the header's
// fields every open relies on.
std::string ContainerFault(const std::vector<std::uint8_t>& bytes, int type) {
    if (bytes.size() < kHeader) return bytes.empty() ? "empty" : "cut short";
    DirHeader h;
    std::memcpy(&h, bytes.data(), kHeader);
    if (h.version < 1 || h.formatVersion != kernel::kFormatVersion35 || h.objType != type ||
        h.firstItem != kHeader + std::size_t(h.aclCount) * kAcl || h.firstItem > bytes.size())
        return "bad header";
    return "";
}

// Whether an item record of a damaged file can stand as it is.
bool SoundRecord(const ItemRec& rec) {
    const int type = rec.Type();
    return type >= 1 && type <= kMaxTypeOfRecord && rec.objFile != 0 && rec.objVolume >= 0 &&
           (rec.objVolume < 1000 || rec.objVolume >= 32000) && rec.name[0] <= 23 && rec.text[0] <= 29 &&
           rec.objName[0] <= 23 && rec.unreadBit < kAuditSlots;
}

// Makes a user's container (the desktop in the home, or the mailbox) again when its
// information file is damaged, so that the user can log in: a new header, the item records of
// the old file that are whole and sound, and an item for each folder of its own that no record
// lists. The walk of the user's files then audits it as any other. Logged with what was kept.
void RebuildUserContainer(std::int16_t volume, std::uint32_t folder, int type, const std::string& what) {
    // A container never made (a new account's, before its first login) is made at the login.
    const std::uint32_t info = ChildFileNumber(volume, folder, kContainerInfoName);
    std::vector<std::uint8_t> bytes;
    if (info == 0 || ReadFileByNumber(volume, info, &bytes) != 0) return;
    const std::string fault = ContainerFault(bytes, type);
    // One a session holds open was read whole: it is left to that session.
    if (fault.empty() || OpenRecordOf(volume, info)) return;
    std::size_t first = kHeader;
    if (bytes.size() >= kHeader) {
        DirHeader old;
        std::memcpy(&old, bytes.data(), kHeader);
        if (old.firstItem >= kHeader && old.firstItem <= bytes.size() && (old.firstItem - kHeader) % kAcl == 0)
            first = old.firstItem;
    }
    std::vector<ItemRec> items;
    std::set<std::uint32_t> listed;
    for (std::size_t at = first; at + kItemRecSize <= bytes.size(); at += kItemRecSize) {
        ItemRec rec;
        std::memcpy(&rec, bytes.data() + at, kItemRecSize);
        if (!SoundRecord(rec)) continue;
        items.push_back(rec);
        listed.insert(rec.objFile);
    }
    const std::size_t kept = items.size();
    // Folders of its own that no record lists: conferences and folders made in it. The
    // desktop's mailbox is listed again by the next login, with its own name and flags.
    kernel::FidNode* node = nullptr;
    if (kernel::FidGetNode(&node, DirVolumeId(volume), folder) == 0 && node)
        for (kernel::FidNode* c = node->firstChild; c; c = c->nextSibling) {
            if ((c->flags & kernel::kFidNodeDeleted) || listed.count(c->number) || !IsFolderNode(volume, c)) continue;
            if (type == kernel::kObjDeskTop && strcasecmp(c->name, "MailBox") == 0) continue;
            std::vector<std::uint8_t> inner;
            if (ReadFileByName(volume, c->number, kContainerInfoName, &inner) != 0 || inner.size() < kHeader) continue;
            DirHeader h;
            std::memcpy(&h, inner.data(), kHeader);
            const int innerType = h.objType == kernel::kObjConference ? kernel::kObjConference : kernel::kObjFolder;
            ItemRec rec{};
            if (kernel::InitItemRec(innerType, nullptr, nullptr, nullptr, rec, nullptr, 0) != 0) continue;
            rec.objVolume = volume;
            rec.objFile = c->number;
            rec.objName[0] = std::uint8_t(std::strlen(kContainerInfoName));
            std::memcpy(rec.objName + 1, kContainerInfoName, rec.objName[0]);
            rec.origin = kernel::kItemOriginOwner;
            items.push_back(rec);
        }
    DirHeader h{};
    h.version = 1;
    h.firstItem = kHeader;
    h.formatVersion = kernel::kFormatVersion35;
    h.objType = std::uint16_t(type);
    h.flags559 = kernel::kDirNewestFirst | 0x02;  // as every new container
    std::vector<std::uint8_t> out(kHeader);
    std::uint32_t slots[56] = {};
    for (const ItemRec& rec : items) {
        if (IsContainerType(rec.Type())) {
            ++h.count2;
        } else {
            ++h.count1;
            SetSlot(slots, rec.unreadBit);
        }
        const auto* p = reinterpret_cast<const std::uint8_t*>(&rec);
        out.insert(out.end(), p, p + kItemRecSize);
    }
    std::memcpy(h.slots, slots, sizeof slots);
    std::memcpy(out.data(), &h, kHeader);
    std::uint32_t number = 0;
    char line[200];
    if (Result w = ReplaceFile(volume, folder, kContainerInfoName, out, &number)) {
        std::snprintf(line, sizeof line, "Audit: %s was damaged (%s) and could not be made again", what.c_str(),
                      fault.c_str());
        kernel::ErrorLog(line, w);
        return;
    }
    std::snprintf(line, sizeof line, "Audit: %s was damaged (%s): made again with %ld items kept and %ld found again",
                  what.c_str(), fault.c_str(), long(kept), long(items.size() - kept));
    kernel::ErrorLog(line, 0);
}

// Whether the home folder holds only what an account is made with: its profile, its desktop
// listing at most its mailbox, and the empty mailbox, or part of them as a stop left them
// (a file begun or in its new copy, "~", or a name the file system never got).
bool HoldsOnlyANewAccount(std::int16_t volume, kernel::FidNode* home, int depth) {
    auto is = [](const char* name, const char* what) {
        const std::size_t n = std::strlen(what);
        return strncasecmp(name, what, n) == 0 && (name[n] == 0 || (name[n] == '~' && name[n + 1] == 0));
    };
    for (kernel::FidNode* c = home->firstChild; c; c = c->nextSibling) {
        if (c->flags & kernel::kFidNodeDeleted) continue;
        kernel::CFIDFile f;
        if (f.Attach(DirVolumeId(volume), c->number, 0) != 0 || !f.Exists()) continue;
        if (f.IsFolder()) {
            if (depth > 0 || strcasecmp(c->name, "MailBox") != 0) return false;
            if (!HoldsOnlyANewAccount(volume, c, depth + 1)) return false;
        } else if (is(c->name, kContainerInfoName)) {
            // Past the header, a new desktop lists its mailbox and a new mailbox nothing.
            std::vector<std::uint8_t> bytes;
            if (ReadFileByNumber(volume, c->number, &bytes) != 0) return false;
            if (bytes.size() > kHeader + (depth == 0 ? kItemRecSize : 0)) return false;
            DirHeader h{};
            std::memcpy(&h, bytes.data(), std::min(bytes.size(), kHeader));
            if (h.count1 != 0) return false;
        } else if (depth > 0 || !is(c->name, kProfileName)) {
            return false;
        }
    }
    return true;
}

// Removes the homes of the volume's "U" that no directory entry names and no deleted user
// holds: what an account left whose making stopped before its entry was written. A home
// that holds more than a new account is reported and kept.
void RemoveStrayHomes(std::int16_t volume) {
    // Nothing yields from here to the decisions: no entry is written meanwhile.
    if (UserHomeInMaking()) return;
    std::uint32_t root = 0;
    if (kernel::FidQueryVolume(volume, &root) != 0) return;
    const std::uint32_t homesFolder = ChildFileNumber(volume, root, "U");
    kernel::FidNode* homes = nullptr;
    if (homesFolder == 0 || kernel::FidGetNode(&homes, DirVolumeId(volume), homesFolder) != 0 || !homes) return;
    std::set<std::uint32_t> named;
    Result r = ODEveryEntry([&](const ODEntry& e) {
        if (std::int16_t(e.homeVolume) == volume) named.insert(std::uint32_t(e.link));
    });
    std::vector<DeletedUser> deleted;
    if (r == 0) r = ReadDeletedUsers(volume, &deleted);
    if (r != 0) return;  // what is not known is not removed
    for (const DeletedUser& d : deleted) named.insert(std::uint32_t(d.folder));
    std::vector<std::pair<std::uint32_t, std::string>> stray;
    for (kernel::FidNode* n = homes->firstChild; n; n = n->nextSibling) {
        if ((n->flags & kernel::kFidNodeDeleted) || !IsFolderNode(volume, n)) continue;
        char* end = nullptr;
        std::strtoul(n->name, &end, 10);
        if (end == n->name || *end != 0) continue;  // only the numbered folders hold homes
        for (kernel::FidNode* h = n->firstChild; h; h = h->nextSibling) {
            if ((h->flags & kernel::kFidNodeDeleted) || !IsFolderNode(volume, h)) continue;
            if (named.count(h->number)) continue;
            const std::string path = std::string("U/") + n->name + "/" + h->name;
            if (!HoldsOnlyANewAccount(volume, h, 0)) {
                kernel::ErrorLog(("Audit: Home folder " + path + " names no user and holds items: kept").c_str(), 0);
                continue;
            }
            stray.emplace_back(h->number, path);
        }
    }
    for (const auto& [folder, path] : stray) {
        if (Result d = DeleteUserFiles(volume, folder)) {
            kernel::ErrorLog(("Audit: Could not remove home folder " + path).c_str(), d);
            continue;
        }
        kernel::ErrorLog(("Audit: Removed home folder " + path + " that no user names").c_str(), 0);
    }
}

std::string VolumeLabel(std::int16_t volume) {
    PString label{};
    kernel::GetVolumeName(volume, label);
    return Str(label, 31);
}

// The user's flag letters of the report, from the profile's flag word (first flag byte: its
// top byte).
std::string UserFlags(const kernel::UserProfile& profile) {
    std::uint32_t w = kernel::RecordGet32(reinterpret_cast<const std::uint8_t*>(&profile), kProfFlags);
    std::string flags;
    if (w & 0x80000000u) flags += 'A';
    if (w & 0x00040000u) flags += 'E';
    if (w & 0x00200000u) flags += 'U';
    if (w & 0x00004000u) flags += 'V';
    return flags;
}

// The user's list without groups that are gone; true when something went.
bool PurgeUserGroups(ODEntry& e) {
    std::uint8_t n = std::min<std::uint8_t>(e.attributes[0], kODAttrMax);
    std::uint8_t kept = 0;
    for (std::uint8_t k = 0; k < n; ++k) {
        std::uint8_t g = e.attributes[1 + k];
        if (!PrivGroupAt(g)) {
            if (kernel::DebugLevel() >= 5)
                kernel::ConsolePrintf("Purge PG from User %s (%d)\n", Str(e.userId, 15).c_str(), int(g));
            continue;
        }
        e.attributes[1 + kept++] = g;
    }
    if (kept == e.attributes[0]) return false;
    e.attributes[0] = kept;
    return true;
}

// A container's item list as the audit reads it: its slot bitmap and the highest SysID of its
// items; false when the file is missing or too short for what its header counts.
struct ContainerMarks {
    std::uint32_t slots[56] = {};
    std::uint32_t highest = 0;
};
bool ReadContainerMarks(std::int16_t volume, std::uint32_t folder, ContainerMarks* out) {
    if (ChildFileNumber(volume, folder, kContainerInfoName) == 0) return false;
    std::vector<std::uint8_t> bytes;
    if (ReadFileByName(volume, folder, kContainerInfoName, &bytes) != 0 || bytes.size() < kernel::kDirHeaderSize)
        return false;
    kernel::DirHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    std::memcpy(out->slots, &h.slots, sizeof out->slots);
    const std::uint64_t count = std::uint64_t(h.count1) + h.count2;
    const std::uint64_t first = h.firstItem;
    if (first < kernel::kDirHeaderSize || first + count * kernel::kItemRecSize > bytes.size()) return false;
    out->highest = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t id;
        std::memcpy(&id, bytes.data() + first + i * kernel::kItemRecSize + 136, 4);
        out->highest = std::max(out->highest, id);
    }
    return true;
}

// The user's unread marks ("UnreadTab" in the home: a 252-byte head with the u16 entry count
// and the index of the entry found last, then 256-byte entries of i16 volume, u32 folder, u32
// highest SysID seen and a 56-word bitmap) lose the entries of containers that are gone, and
// the marks of slots a container no longer uses. The file is left alone when it is damaged.
void AuditUnreadEntries(std::int16_t volume, std::uint32_t home, const std::string& user, std::int16_t mailboxVolume,
                        std::uint32_t mailbox) {
    constexpr std::size_t kHead = 252, kEntry = 256, kBitmapAt = 10;
    std::vector<std::uint8_t> bytes;
    if (ChildFileNumber(volume, home, "UnreadTab") == 0) return;
    if (ReadFileByName(volume, home, "UnreadTab", &bytes) != 0 || bytes.size() < kHead) return;
    std::uint16_t n;
    std::memcpy(&n, bytes.data(), 2);
    if (bytes.size() != kHead + std::size_t(n) * kEntry) return;
    std::vector<std::uint8_t> kept(bytes.begin(), bytes.begin() + kHead);
    std::uint16_t count = 0;
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t e[kEntry];
        std::memcpy(e, bytes.data() + kHead + i * kEntry, kEntry);
        std::int16_t v;
        std::uint32_t folder;
        std::memcpy(&v, e, 2);
        std::memcpy(&folder, e + 2, 4);
        ContainerMarks marks;
        if (!ReadContainerMarks(v, folder, &marks)) {
            if (kernel::DebugLevel() >= 5) kernel::ConsolePrintf("Purging (%d,%ld) from user profile\n", v, long(folder));
            changed = true;
            continue;
        }
        // Marks of slots that hold no item are more than the container has: they go.
        bool repaired = false;
        for (std::size_t w = 0; w < 56; ++w) {
            std::uint32_t bits;
            std::memcpy(&bits, e + kBitmapAt + 4 * w, 4);
            if (bits & ~marks.slots[w]) {
                bits &= marks.slots[w];
                std::memcpy(e + kBitmapAt + 4 * w, &bits, 4);
                repaired = true;
            }
        }
        if (repaired) {
            const bool own = v == mailboxVolume && folder == mailbox;
            kernel::ErrorLog(("User: " + user + (own ? ". Mailbox" : ". Conference") + " unread flags needed minor repair")
                                 .c_str(),
                             0);
            changed = true;
        }
        kept.insert(kept.end(), e, e + kEntry);
        ++count;
    }
    if (!changed) return;
    std::memcpy(kept.data(), &count, 2);
    std::memset(kept.data() + 2, 0, 2);  // the entry found last may be gone
    std::uint32_t number;
    if (Result r = ReplaceFile(volume, home, "UnreadTab", kept, &number)) kernel::ErrorLog("Audit: UnreadTab", r);
}

// The mailbox a profile names (bytes 4-13: volume, mailbox folder, its highest SysID) is the
// home's "MailBox" folder, and the SysID is at least its newest item's: true when repaired.
bool RepairMailboxSysID(std::int16_t volume, std::uint32_t home, std::uint8_t* profile, const std::string& user,
                        std::int16_t* mailboxVolume, std::uint32_t* mailbox) {
    constexpr std::size_t kAt = 4;
    *mailboxVolume = std::int16_t(kernel::RecordGet16(profile, kAt));
    *mailbox = kernel::RecordGet32(profile, kAt + 2);
    const std::uint32_t folder = ChildFileNumber(volume, home, "MailBox");
    ContainerMarks marks;
    if (folder == 0 || !ReadContainerMarks(volume, folder, &marks)) return false;
    const std::uint32_t sysId = kernel::RecordGet32(profile, kAt + 6);
    if (*mailboxVolume == volume && *mailbox == folder && sysId >= marks.highest) return false;
    kernel::ErrorLog(("Audit: Repairing SysIDTable (user " + user + ")").c_str(), 0);
    kernel::RecordPut16(profile, kAt, std::uint16_t(volume));
    kernel::RecordPut32(profile, kAt + 2, folder);
    kernel::RecordPut32(profile, kAt + 6, std::max(sysId, marks.highest));
    *mailboxVolume = volume;
    *mailbox = folder;
    return true;
}

}  // namespace

bool UserHasExpired(const ODEntry& e, const kernel::UserProfile& profile, const AuditSettings& settings,
                    std::uint32_t now) {
    if (settings.userExpiryDays == 0 || e.kind == kODKindGateway) return false;
    const auto* b = reinterpret_cast<const std::uint8_t*>(&profile);
    if ((e.privileges & 0x80) || (kernel::RecordGet32(b, kProfFlags) & kProfileAdministrator)) return false;
    std::uint32_t last = settings.lastLoginOffset ? kernel::RecordGet32(b, settings.lastLoginOffset) : 0;
    if (last == 0) last = kernel::RecordGet32(b, kProfCreated);
    if (last == 0) return false;
    std::uint64_t until = std::uint64_t(last) + std::uint64_t(settings.userExpiryDays) * 86400;
    return until < now;
}

std::vector<int> VolumesToPurge(const kernel::VolumeTable& table, const std::set<std::int16_t>& referenced,
                                bool stopped, int systemVolume) {
    std::vector<int> out;
    if (stopped || !table.entries) return out;
    for (int n = 1; n <= table.count; ++n) {
        const kernel::VolumeEntry& e = table.entries[n - 1];
        if (e.label[0] == 0 || n == systemVolume || e.volumeId == kernel::kVolumeNotMounted) continue;
        if (e.flags & (kernel::kVolWritable | kernel::kVolOnline)) continue;
        if (referenced.count(std::int16_t(n))) continue;
        out.push_back(n);
    }
    return out;
}

Result NightlyAudit(bool profiles, const AuditSettings& settings, std::uint32_t now, const char* reportPath) {
    kernel::LogLine("Trash collection started");
    if (kernel::DebugLevel() >= 5) kernel::ConsolePrintf("Audit time = [%lX]\n", (unsigned long)now);
    SetDefaultLifetimes(settings.mailboxLifetime, settings.conferenceLifetime);
    std::FILE* report = reportPath && *reportPath ? std::fopen(reportPath, "w") : nullptr;
    if (reportPath && *reportPath && !report) kernel::ErrorLog("Audit report", fd::kFileErrNotFound);
    Audit audit(now, settings);
    auto write = [&](const std::string& line) {
        if (report) std::fputs(line.c_str(), report);
    };

    // Conferences of every usable volume. The system volume is among them: new conferences are
    // made in its conference folder, whose items would otherwise never expire nor be repaired.
    if (kernel::VolumeTable* table = kernel::ServerVolumeTable()) {
        for (int n = 1; n <= table->count; ++n) {
            if (!kernel::IsVolumeValid(n) || kernel::IsVolumeWriteProtected(n))
                continue;
            std::uint32_t root = 0;
            if (kernel::FidQueryVolume(std::int16_t(n), &root) != 0) continue;
            std::uint32_t conferences = ChildFileNumber(std::int16_t(n), root, "C");
            if (conferences == 0) continue;
            std::string label = VolumeLabel(std::int16_t(n));
            if (kernel::DebugLevel() >= 5) kernel::ConsolePrintf("Auditting conferences on volume %s\n", label.c_str());
            audit.area = AuditArea{};
            if (Result r = audit.Tree(std::int16_t(n), conferences, false))
                kernel::ErrorLog(("Auditting conferences on volume " + label).c_str(), r);
            audit.referenced.insert(std::int16_t(n));
            write(AuditReportLine("_Conferences", label, audit.area, ""));
        }
    }

    // The conferences gone meanwhile leave the conference SysID table.
    kernel::MailTransfer().ConfTableCheckAll();

    // Every user: groups and profile, expiry, files.
    std::vector<ODEntry> users;
    {
        ODRetrieval s;
        ODInitRetrieval(s);
        int status = 0;
        ODEntry e;
        Result r = ODBeginNameSearch(&status, &e, s, 0x1040 | kODFlagHidden | kODFlagExtended);
        while (r == 0 && status != 0) {
            if (ODIsUserKind(e.kind)) users.push_back(e);
            if (status == 1) break;
            r = ODRetrieveNext(s, &status, &e);
        }
        ODAbortRetrieval(s);
        if (r != 0) {
            kernel::ErrorLog("User Directory Audit", r);
            audit.stopped = true;  // users not seen may still use a volume
        }
    }
    for (ODEntry& e : users) {
        std::string id = Str(e.userId, 15);
        std::int16_t volume = std::int16_t(e.homeVolume);
        kernel::UserProfile profile{};
        // A damaged profile would keep the user out: it is made again first.
        if (!Users().UserLoggedIn(e.cid)) RebuildUserProfile(volume, e.link, id);
        if (!profiles) ReadUserProfile(volume, e.link, &profile);
        if (profiles) {
            if (kernel::DebugLevel() >= 5) kernel::ConsolePrintf("User: %s\n", id.c_str());
            ODEntry updated = e;
            if (PurgeUserGroups(updated)) {
                if (Result r = DelCR(e.cid, nullptr, &updated))
                    kernel::ErrorLog(("PG Audit user " + id).c_str(), r);
                else
                    e = updated;
            }
            Result r = ReadUserProfile(volume, e.link, &profile);
            auto* b = reinterpret_cast<std::uint8_t*>(&profile);
            bool dirty = false;
            if (r == 0 && kernel::RecordGet32(b, 0) == 0) {
                kernel::ErrorLog(("Profile audit incompatible: " + id).c_str(), 0);
                r = -1;  // a profile of another format is left as it is
            } else if (r == 0 && kernel::RecordGet32(b, kProfCreated) == 0) {
                // A missing creation time is the profile file's own.
                std::uint32_t created = 0;
                if (FileCreatedOf(volume, e.link, kProfileName, &created) == 0 && created != 0) {
                    kernel::RecordPut32(b, kProfCreated, created);
                    dirty = true;
                }
            }
            if (r > 0) {
                kernel::ErrorLog(("Could not audit profile for user " + id).c_str(), r);
            } else if (r == 0 && UserHasExpired(e, profile, settings, now)) {
                kernel::ErrorLog(("User " + id + " has expired. Deleted.").c_str(), 0);
                if (Result d = RemoveUser(e.cid, nullptr))
                    kernel::ErrorLog(("Could not delete user " + id).c_str(), d);
                continue;
            } else if (r == 0 && !Users().UserLoggedIn(e.cid)) {
                // A day's connect time over a day is damage: it starts again.
                if (kernel::RecordGet32(b, kProfUsedToday) > 86400) {
                    kernel::RecordPut32(b, kProfUsedToday, 0);
                    dirty = true;
                }
                std::int16_t boxVolume = 0;
                std::uint32_t box = 0;
                if (RepairMailboxSysID(volume, e.link, b, id, &boxVolume, &box)) dirty = true;
                AuditUnreadEntries(volume, e.link, id, boxVolume, box);
            }
            if (dirty)
                if (Result w = WriteUserProfile(volume, e.link, profile))
                    kernel::ErrorLog(("Could not audit profile for user " + id).c_str(), w);
        }
        // A damaged desktop or mailbox would keep the user out: both are made again first.
        RebuildUserContainer(volume, e.link, kernel::kObjDeskTop, "User " + id + "'s desktop");
        if (std::uint32_t box = ChildFileNumber(volume, e.link, "MailBox"))
            RebuildUserContainer(volume, box, kernel::kObjConference, "User " + id + "'s mailbox");
        audit.area = AuditArea{};
        if (volume > 0) audit.referenced.insert(volume);
        if (Result r = audit.Tree(volume, e.link, true))
            kernel::ErrorLog(("Could not audit files of user " + id).c_str(), r);
        // "R": the user registered itself while the server announced auto-registrations.
        const bool registered = ODIsUserKind(e.kind) && MailboxSelfRegistered(volume, e.link);
        write(AuditReportLine(id, VolumeLabel(volume), audit.area, UserFlags(profile) + (registered ? "R" : "")));
    }

    // Homes of deleted users that could not all be deleted are tried again.
    // Only volumes in use: a free slot of the volume table names no volume.
    auto inUse = [](int n) {
        return !VolumeLabel(std::int16_t(n)).empty() && kernel::GetVolumeRef(n) != kernel::kVolumeNotMounted;
    };
    std::set<std::int16_t> homes = {Users().DefaultVolume()};
    for (const ODEntry& e : users) homes.insert(std::int16_t(e.homeVolume));
    if (kernel::VolumeTable* table = kernel::ServerVolumeTable())
        for (int n = 1; n <= table->count; ++n)
            if (kernel::IsVolumeValid(n) && !kernel::IsVolumeWriteProtected(n)) homes.insert(std::int16_t(n));
    std::erase_if(homes, [&](std::int16_t n) { return !inUse(n); });
    for (std::int16_t volume : homes) {
        if (kernel::DebugLevel() >= 5) kernel::ConsolePrintf("Auditting DUL on volume %s\n", VolumeLabel(volume).c_str());
        if (Result r = AuditDeletedUsers(volume))
            kernel::ErrorLog(("Auditting DUL on volume " + VolumeLabel(volume)).c_str(), r);
        // What the old users left on the volume, after an empty line.
        AuditArea left{};
        left.counting = false;
        std::vector<DeletedUser> still;
        if (ReadDeletedUsers(volume, &still) == 0)
            for (const DeletedUser& d : still)
                SubScan(0, volume, d.folder, nullptr, [&](std::uint32_t f, const char* name, int) -> Result {
                    CountFile(left, volume, f, name);
                    return 0;
                });
        write("\n" + AuditReportLine("_DeletedUsers", VolumeLabel(volume), left, ""));
    }

    for (std::int16_t volume : homes) RemoveStrayHomes(volume);

    // Volumes nothing refers to any more leave the FID system, unless a walk failed.
    if (kernel::VolumeTable* table = kernel::ServerVolumeTable()) {
        for (int n : VolumesToPurge(*table, audit.referenced, audit.stopped, kernel::SystemVolume())) {
            kernel::VolumeEntry& e = table->entries[n - 1];
            if (Result r = kernel::FidPurgeVolume(std::uint16_t(e.volumeId))) {
                char line[96];
                std::snprintf(line, sizeof line, "Error %u purging volume '%s'.", unsigned(r),
                              Str(e.label, 31).c_str());
                kernel::ErrorLog(line, r);
                continue;
            }
            std::memset(&e, 0, sizeof e);
        }
    }
    // The privilege groups: a built-in group that is gone is reported.
    CheckPrivGroups();
    kernel::LogLine("Trash collection ended");
    kernel::ConsolePrintf("%s\n", kernel::FormatBanner().c_str());
    if (report && std::fclose(report) != 0) kernel::ErrorLog("Audit report", fd::kFileErrDiskFull);
    return 0;
}

}  // namespace tw::directory
