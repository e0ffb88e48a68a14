// Deletion by reference and the walk of a folder tree.
#include "tw/directory/RefCount.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Store.h"
#include "tw/directory/DirectoryServices.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::directory {

namespace fd = tw::foundation;
using kernel::CFIDFile;

namespace {

std::uint32_t gMailboxLifetime = 0;
std::uint32_t gConferenceLifetime = 0;

bool Counted(const kernel::ObjSpec& spec) {
    int t = spec.kind;
    return t != kernel::kObjText && t != kernel::kObjFile && t != kernel::kObjChat && spec.volume != kernel::kNoFileVolume;
}

std::string Leaf(const kernel::ObjSpec& spec) {
    int n = spec.name[0] > 31 ? 31 : spec.name[0];
    return std::string(reinterpret_cast<const char*>(spec.name + 1), std::size_t(n));
}

void Note(bool quiet, const char* text, const kernel::ObjSpec& spec, Result r) {
    if (quiet) return;
    std::string line = std::string(text) + " (" + std::to_string(spec.volume) + "," + std::to_string(spec.fileNumber) +
                       "," + Leaf(spec) + ")";
    kernel::ErrorLog(line.c_str(), r);
}

// Attachments of attachments are followed this deep at most (a damaged list cannot loop).
constexpr int kAttachmentDepth = 4;
int gAttachmentDepth = 0;

// The attachments a stored document lists (data part 7) each lose one reference. Only a
// document with a sound header is read; every count and offset is bounded by the file.
void DeleteDocumentAttachments(const kernel::ObjSpec& spec, bool quiet) {
    if (!(kernel::StandardObjTypeFlags(spec.kind) & kernel::kTypeDocParts)) return;
    if (gAttachmentDepth >= kAttachmentDepth) return;
    std::vector<std::uint8_t> bytes;
    if (ReadFileByName(spec.volume, spec.fileNumber, Leaf(spec).c_str(), &bytes) != 0) return;
    if (bytes.size() < sizeof(kernel::DocHeader)) return;
    kernel::DocHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    // The first word is the reference count (0 by now); the format stamp tells a document.
    if (h.formatVersion != kernel::kFormatVersion35 || h.count7 == 0) return;
    std::int32_t at = kernel::DataTypeOffset(h, 7, true);
    if (at < 0 || std::size_t(at) + std::size_t(h.count7) * kernel::kAttachmentRecSize > bytes.size()) {
        if (!quiet) kernel::ErrorLog("Attachment not deleted", 1050);
        return;
    }
    if (!quiet) kernel::ErrorLog("Deleting attachments", 0);
    ++gAttachmentDepth;
    for (std::uint16_t i = 0; i < h.count7; ++i) {
        kernel::AttachmentRec rec;
        std::memcpy(&rec, bytes.data() + at + std::size_t(i) * kernel::kAttachmentRecSize, sizeof rec);
        const kernel::ObjSpec a = kernel::AttachedFileSpec(rec);
        if (a.name[0] == 0 || a.fileNumber == 0) continue;
        if (a.volume == spec.volume && a.fileNumber == spec.fileNumber && Leaf(a) == Leaf(spec)) continue;
        if (kernel::DebugLevel() >= 5)
            kernel::ConsolePrintf("Delete attachment %s (%d,%ld,%s)\n", Leaf(a).c_str(), int(a.volume),
                                  long(a.fileNumber), Leaf(a).c_str());
        Result r = ObjDecRefCount(a, false, false, quiet);
        if (r && r != fd::kFileErrNotFound) kernel::ErrorLog("Attachment not deleted", r);
    }
    --gAttachmentDepth;
}

Result PhysDelete(const kernel::ObjSpec& spec, bool folder) {
    if (folder) return DeleteUserFiles(spec.volume, spec.fileNumber);
    Result r = DeleteFile(spec.volume, spec.fileNumber, Leaf(spec).c_str());
    return r;
}

// The items a container file lists: header, access list, 184-byte item records.
Result ListedItems(const std::vector<std::uint8_t>& info, std::vector<kernel::ItemRec>* items) {
    if (info.size() < sizeof(kernel::DirHeader)) return 1050;
    kernel::DirHeader h;
    std::memcpy(&h, info.data(), sizeof h);
    std::size_t first = sizeof h + std::size_t(h.aclCount) * 16;
    std::size_t count = std::size_t(h.count1) + h.count2;
    if (first + count * kernel::kItemRecSize > info.size()) return 1050;
    for (std::size_t i = 0; i < count; ++i) {
        kernel::ItemRec rec;
        std::memcpy(&rec, info.data() + first + i * kernel::kItemRecSize, sizeof rec);
        items->push_back(rec);
    }
    return 0;
}

// Whether folder lies in parent in the FID system.
bool ChildOf(std::int16_t volume, std::uint32_t folder, std::uint32_t parent) {
    kernel::FidNode* node = nullptr;
    if (kernel::FidGetNode(&node, DirVolumeId(volume), folder) != 0 || !node) return false;
    return node->parent && node->parent->number == parent;
}

}  // namespace

void SetDefaultLifetimes(std::uint32_t mailbox, std::uint32_t conference) {
    gMailboxLifetime = mailbox;
    gConferenceLifetime = conference;
}

std::uint32_t ExpiryTime(std::uint32_t date, std::uint32_t lifetime, bool mailbox) {
    if (lifetime == 0) lifetime = mailbox ? gMailboxLifetime : gConferenceLifetime;
    if (lifetime == 0) return 0xFFFFFFFFu;
    std::uint64_t sum = std::uint64_t(date) + lifetime;
    return sum >= 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(sum);
}

bool IsExpired(std::uint32_t date, std::uint32_t lifetime, std::uint32_t now, bool mailbox) {
    std::uint32_t at = ExpiryTime(date, lifetime, mailbox);
    return at != 0xFFFFFFFFu && at < now;
}

Result SubScan(int depth, std::int16_t volume, std::uint32_t folder,
               const std::function<Result(std::uint32_t, int, bool)>& enter,
               const std::function<Result(std::uint32_t, const char*, int)>& file) {
    if (depth >= kScanMaxDepth) return -1;
    kernel::FidNode* node = nullptr;
    if (Result r = kernel::FidGetNode(&node, DirVolumeId(volume), folder)) return r;
    if (enter)
        if (Result r = enter(folder, depth + 1, true)) return r;
    std::vector<std::pair<std::uint32_t, std::string>> children;
    for (kernel::FidNode* c = node->firstChild; c; c = c->nextSibling)
        if (!(c->flags & kernel::kFidNodeDeleted)) children.emplace_back(c->number, c->name);
    for (auto& [number, name] : children) {
        CFIDFile f;
        if (f.Attach(DirVolumeId(volume), number, 0) != 0) continue;
        if (f.IsFolder()) {
            Result r = SubScan(depth + 1, volume, number, enter, file);
            if (r) {
                kernel::ConsolePrintf("Audit: SubScan failed [%s] rc = %d\n", name.c_str(), int(r));
                return r;
            }
            continue;
        }
        if (file)
            if (Result r = file(folder, name.c_str(), depth + 1)) return r;
    }
    if (enter)
        if (Result r = enter(folder, depth + 1, false)) return r;
    return 0;
}

Result MoveFolder(std::int16_t volume, std::uint32_t folder, std::int16_t intoVolume, std::uint32_t into) {
    if (intoVolume != volume) return fd::kFileErrNotSameDevice;
    CFIDFile f, dest;
    if (Result r = f.Attach(DirVolumeId(volume), folder, 0)) return r;
    if (Result r = dest.Attach(DirVolumeId(volume), into, 0)) return r;
    kernel::FidNode* node = nullptr;
    kernel::FidNode* target = nullptr;
    if (kernel::FidGetNode(&node, DirVolumeId(volume), folder) != 0 || !node) return fd::kFileErrNotFound;
    if (kernel::FidGetNode(&target, DirVolumeId(volume), into) != 0 || !target) return fd::kFileErrNotFound;
    for (kernel::FidNode* n = target; n; n = n->parent == n ? nullptr : n->parent)
        if (n == node) return fd::kFileErrBadArgument;
    unsigned char name[256] = {};
    Result r = f.MoveFile(&dest, name);
    if (r == 0) kernel::MarkVolumeChanged(volume);
    return r;
}

Result CarryItemFolder(const kernel::ItemRec& item, const kernel::ObjSpec& from, const kernel::ObjSpec& to,
                       bool* moved) {
    *moved = false;
    if (item.origin == kernel::kItemOriginLink || item.objFile == 0 || item.objVolume != from.volume) return 0;
    if (!ChildOf(item.objVolume, item.objFile, from.fileNumber)) return 0;
    if (Result r = MoveFolder(item.objVolume, item.objFile, to.volume, to.fileNumber)) return r;
    *moved = true;
    return 0;
}

bool CheckFIDFileExists(std::int16_t volume, std::uint32_t folder, const char* name) {
    CFIDFile f;
    if (f.Attach(DirVolumeId(volume), folder, 0) != 0) return false;
    if (f.SetLeafNameC(name, false) != 0) return false;
    return f.Exists();
}

Result ObjDecRefCount(const kernel::ObjSpec& spec, bool folder, bool forced, bool quiet) {
    if (Counted(spec) && !forced && !folder) {
        CFIDFile f;
        Result r = f.Attach(DirVolumeId(spec.volume), spec.fileNumber, 0);
        if (r == 0) r = f.SetLeafNameC(Leaf(spec).c_str(), false);
        if (r == 0) r = f.Open(fd::fsRead | fd::fsWrite, fd::kShareNone);
        if (r != 0) {
            // Only a damaged object is deleted; one that is busy or cannot be had now stays.
            if (r == fd::kFileErrNotFound) return r;
            Note(quiet, "Object kept, could not be opened", spec, r);
            return r;
        }
        std::int16_t count = 0;
        std::int32_t n = sizeof count;
        Result rr = f.Read(&count, &n);
        bool damaged = rr != 0 || n != std::int32_t(sizeof count) || count < 0;
        if (!damaged && count > 0) {
            --count;
            Result w = f.Seek(0, fd::kSeekStart) == 0 ? 0 : fd::kFileErrSeek;
            n = sizeof count;
            if (w == 0) w = f.Write(&count, n);
            Result c = f.Close(w == 0);
            if (w || c) {
                Note(quiet, "Dec RefCount failed", spec, w ? w : c);
                return w ? w : c;
            }
            if (count > 0) return 0;
        } else {
            f.Close(0);
            if (damaged) Note(quiet, "Deleting damaged file.", spec, 0);
        }
    }
    if (!folder) DeleteDocumentAttachments(spec, quiet);
    return PhysDelete(spec, folder);
}

void DropFolderConference(std::int16_t volume, std::uint32_t folder) {
    std::vector<std::uint8_t> info;
    if (ReadFileByName(volume, folder, "ENInfo", &info) != 0 || info.size() < sizeof(kernel::DirHeader)) return;
    kernel::DirHeader h;
    std::memcpy(&h, info.data(), sizeof h);
    if (h.autoAddress == 0) return;
    // Only the conference entry that names this very folder goes: a number that leads
    // elsewhere (a copied header, a reused number) deletes nothing.
    kernel::ObjSpec place{};
    if (!kernel::ObjServices().FindConference(h.autoAddress, &place, nullptr)) return;
    if (place.volume != volume || place.fileNumber != folder) return;
    kernel::DeleteConference(h.autoAddress);
}

namespace {

// Whether a stored name is one the store gives a new object ("<hex>.<letter><two hex>") of a
// kind whose header counts its references (messages 'M', forms and lists 'F', 'D', 'O').
bool CountedObjectName(const char* name) {
    const char* dot = std::strchr(name, '.');
    if (!dot || dot == name || std::strlen(dot) != 4) return false;
    for (const char* p = name; p < dot; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    if (!std::strchr("MFDO", dot[1])) return false;
    return std::isxdigit(static_cast<unsigned char>(dot[2])) && std::isxdigit(static_cast<unsigned char>(dot[3]));
}

using FileKey = std::pair<std::uint32_t, std::string>;  // folder, leaf

// A document of the tree that an item outside it still lists (the item was moved out, or
// the document was linked elsewhere): its header's count is above zero once the tree's own
// items have dropped theirs. What it attaches stays with it.
bool StillListedElsewhere(std::int16_t volume, std::uint32_t folder, const char* name, int listedHere,
                          std::set<FileKey>* keep) {
    if (!CountedObjectName(name)) return false;
    std::vector<std::uint8_t> bytes;
    if (ReadFileByName(volume, folder, name, &bytes) != 0 || bytes.size() < sizeof(kernel::DocHeader)) return false;
    kernel::DocHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    std::int16_t count = 0;
    std::memcpy(&count, bytes.data(), sizeof count);
    if (h.formatVersion != kernel::kFormatVersion35 || count <= listedHere) return false;
    if (h.count7) {
        const std::int32_t at = kernel::DataTypeOffset(h, 7, true);
        if (at >= 0 && std::size_t(at) + std::size_t(h.count7) * kernel::kAttachmentRecSize <= bytes.size())
            for (std::uint16_t i = 0; i < h.count7; ++i) {
                kernel::AttachmentRec rec;
                std::memcpy(&rec, bytes.data() + at + std::size_t(i) * kernel::kAttachmentRecSize, sizeof rec);
                const kernel::ObjSpec a = kernel::AttachedFileSpec(rec);
                const std::int16_t v = a.volume;  // copied: the record is packed
                const std::uint32_t number = a.fileNumber;
                if (v == volume && number && a.name[0]) keep->insert({number, Leaf(a)});
            }
    }
    return true;
}

}  // namespace

Result DeleteUserFiles(std::int16_t volume, std::uint32_t folder) {
    if (volume == 0 || folder == 0) return fd::kFileErrNotFound;
    // First every container's listed items lose one reference (a folder that is a conference
    // takes its directory entry with it); an item stored in its container's own folder keeps
    // it and is counted, as it goes with the tree.
    std::map<FileKey, int> listedHere;
    Result r = SubScan(
        0, volume, folder,
        [volume, &listedHere](std::uint32_t f, int, bool entering) -> Result {
            if (!entering) return 0;
            DropFolderConference(volume, f);
            std::vector<std::uint8_t> info;
            if (ReadFileByName(volume, f, "ENInfo", &info) != 0) return 0;
            std::vector<kernel::ItemRec> items;
            if (ListedItems(info, &items) != 0) return 0;
            for (const kernel::ItemRec& it : items) {
                if (it.Type() == kernel::kObjExternalFolder || it.objFile == 0) continue;
                // The record a move left behind: its object belongs to the item's new place.
                if (it.origin == kItemOriginMoved) continue;
                kernel::ObjSpec spec{};
                spec.volume = it.objVolume;
                spec.fileNumber = it.objFile;
                std::memcpy(spec.name, it.objName, sizeof spec.name);
                spec.kind = std::int16_t(it.Type());
                // An item stored in the walked folder itself goes with the tree.
                if (spec.fileNumber == f && spec.volume == volume) {
                    ++listedHere[{f, Leaf(spec)}];
                    continue;
                }
                if (kernel::ObjTypeHas(it.Type(), kernel::kTypeNotMessage)) {
                    // A container item names a folder, not a counted file. A link's folder
                    // (a conference on the desktop) and one whose item does not say stay; an
                    // owned folder made in this one goes with the walk, one moved elsewhere
                    // goes on its own.
                    if (it.origin != kernel::kItemOriginOwner || ChildOf(volume, spec.fileNumber, f)) continue;
                    Result d = ObjDecRefCount(spec, true, false, true);
                    if (d && d != fd::kFileErrNotFound) kernel::ErrorLog("Delete: Could not delete file", d);
                    continue;
                }
                Result d = ObjDecRefCount(spec, false, false, true);
                if (d && d != fd::kFileErrNotFound) kernel::ErrorLog("Delete: Could not delete file", d);
            }
            return 0;
        },
        nullptr);
    if (r) return r;
    // Then what stays: documents kept here that items elsewhere still list, and their
    // attachments; with them the folders that hold them.
    std::set<FileKey> keep;
    r = SubScan(0, volume, folder, nullptr, [&](std::uint32_t f, const char* name, int) -> Result {
        auto here = listedHere.find({f, name});
        if (StillListedElsewhere(volume, f, name, here == listedHere.end() ? 0 : here->second, &keep))
            keep.insert({f, name});
        return 0;
    });
    if (r) return r;
    std::set<std::uint32_t> held;
    for (const FileKey& k : keep) {
        std::vector<std::uint32_t> chain;
        kernel::FidNode* node = nullptr;
        if (kernel::FidGetNode(&node, DirVolumeId(volume), k.first) != 0) continue;
        for (int depth = 0; node && depth <= kScanMaxDepth; ++depth) {
            chain.push_back(node->number);
            if (node->number == folder) {
                held.insert(chain.begin(), chain.end());
                break;
            }
            node = node->parent == node ? nullptr : node->parent;
        }
    }
    // Last each folder's files go, then the folder itself on leaving it.
    r = SubScan(
        0, volume, folder,
        [&](std::uint32_t f, int, bool entering) -> Result {
            if (entering || held.count(f)) return 0;
            CFIDFile dir;
            if (Result a = dir.Attach(DirVolumeId(volume), f, 0)) return a;
            return dir.DeleteFolder();
        },
        [&](std::uint32_t f, const char* name, int) -> Result {
            if (keep.count({f, name})) return 0;
            return DeleteFile(volume, f, name);
        });
    if (r) return r;
    // A tree that had to keep something is not gone: its owner tries again later.
    return held.empty() ? 0 : fd::kFileErrBusy;
}

}  // namespace tw::directory

namespace tw::directory {

Result DirectoryObjectServices::DropFileReference(const kernel::ObjSpec& spec) {
    return ObjDecRefCount(spec, false, false, false);
}

}  // namespace tw::directory
