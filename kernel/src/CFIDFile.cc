/*
 * Ties a host file object to its node in the FID tree, so that the path kept by CTextFile and the
 * node's volume and number name the same file. Operations that change the path let CTextFile do
 * the host work first, under a Nest guard that silences NameChanged, and then move the node to
 * match. When the old node is unknown or cannot follow, the node is found or made again from the
 * path. Changes to the tree are bracketed by FidBeginOp and FidEndOp or FidAbortOp, and the flush
 * calls save the tree along with the file's data.
 */
#include "tw/kernel/CFIDFile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tw/foundation/Debug.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/SyncBatch.h"

namespace tw::kernel {

namespace fd = tw::foundation;

namespace {

constexpr const char* kModule = "cffile";

// The caller passes its own __LINE__, so the log points at the check that failed and not at this
// helper.
Result NoNode(int line) {
    fd::DebugPrintf("Assertion failed: %s, file %s, line %d\n", "pNode != 0", kModule, line);
    return fd::kFileErrBadArgument;
}

// Splits "C:\a\b" into its drive index and components; false for another form.
bool SplitHostPath(const char* path, int* drive, std::vector<std::string>& parts) {
    if (!path || !path[0] || !path[1] || path[1] != ':') return false;
    // Setting bit 0x20 folds upper case to lower: 'C' (0x43) becomes 'c' (0x63), which gives drive
    // 2.
    unsigned char c = static_cast<unsigned char>(path[0]) | 0x20;
    if (c < 'a' || c > 'z') return false;
    *drive = c - 'a';
    parts.clear();
    std::string cur;
    for (const char* p = path + 2; *p; ++p) {
        // Either slash separates and empty components are dropped, so "C:\a\\b/" gives "a" and
        // "b", and "C:\" gives no components at all.
        if (*p == '\\' || *p == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return true;
}

// The node of a folder path, made when missing.
Result WalkFolder(const char* folder, FidNode** out) {
    int drive;
    std::vector<std::string> parts;
    if (!SplitHostPath(folder, &drive, parts)) return fd::kFileErrBadName;
    FidNode* node;
    if (Result r = FidGetRootOfDrive(&node, drive)) return r;
    for (const std::string& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            FidGetParent(&node, node);
            continue;
        }
        FidNode* child;
        if (Result r = FidFindOrCreateChild(&child, node, part.c_str())) return r;
        node = child;
    }
    *out = node;
    return 0;
}

}  // namespace

// While at least one guard lives, NameChanged does nothing, so a base call made under it cannot
// rebuild the node from a half-changed path. A counter rather than a flag lets guards nest, and
// the destructor restores it on every return.
struct CFIDFile::Nest {
    explicit Nest(CFIDFile* f) : file(f) { ++file->nesting_; }
    ~Nest() { --file->nesting_; }
    CFIDFile* file;
};

CFIDFile::CFIDFile() { CFIDFile::Reset(); }

CFIDFile::~CFIDFile() {
    // Inside an open operation the save is skipped, since the tree may be half changed at that
    // point.
    if (FidOpDepth() == 0) FidSaveAll();
}

CFIDFile* NewCFIDFile() { return new (std::nothrow) CFIDFile(); }

int CFIDFile::GetKind() { return kFileKindFID; }

// The saved volume and number are looked up again and node_ is only compared, not read, so a node
// that has since gone or been replaced gives null instead of a stale pointer.
FidNode* CFIDFile::Node() const {
    if (!node_) return nullptr;
    FidVolume* v = FidFindVolume(nodeVolume_);
    if (!v || FidLookup(v, nodeNumber_, false) != node_) return nullptr;
    return node_;
}

void CFIDFile::SetNode(FidNode* node) {
    node_ = node;
    nodeVolume_ = node ? node->volume->id : 0;
    nodeNumber_ = node ? node->number : 0;
}

// With a leaf name the node is the file and its parent the folder; without one the node is the
// folder itself. Callers ask before the base call changes leaf_, as the answer depends on it.
FidNode* CFIDFile::FolderNode() const {
    FidNode* n = Node();
    if (!n) return nullptr;
    return leaf_[0] ? n->parent : n;
}

// Unlike the Result calls, 0 here means the reset was refused; callers turn it into kFileErrBusy,
// and the node is then kept.
int CFIDFile::Reset() {
    int r = CTextFile::Reset();
    if (r) SetNode(nullptr);
    return r;
}

// A failed lookup clears the whole object, path included, so it never keeps a path with a node
// that does not belong to it. The abort balances FidBeginOp.
Result CFIDFile::PlaceOnNode(const std::function<Result(FidNode**)>& lookup) {
    FidBeginOp();
    FidNode* node = nullptr;
    if (Result r = lookup(&node)) {
        CFIDFile::Reset();
        FidAbortOp();
        return r;
    }
    SetNode(node);
    return FidEndOp();
}

Result CFIDFile::RebuildNode() {
    return PlaceOnNode([this](FidNode** node) {
        Result r = WalkFolder(folder_, node);
        if (r == 0 && leaf_[0]) r = FidFindOrCreateChild(node, *node, leaf_);
        return r;
    });
}

Result CFIDFile::NameChanged() {
    if (nesting_ != 0) return 0;
    if (!folder_[0]) {
        SetNode(nullptr);
        return 0;
    }
    return RebuildNode();
}

Result CFIDFile::CopySpecFrom(fd::CFile* other) {
    if (!other) return fd::kFileErrBadArgument;
    // Bit 4 of the kind marks a FID file, which is what permits the static_cast below. The other
    // file's node is taken over directly; if it has gone stale, NameChanged finds one from the
    // copied path.
    if (other->GetKind() & 4) {
        Result r;
        {
            Nest n(this);
            r = CTextFile::CopySpecFrom(other);
        }
        if (r != 0) return r;
        SetNode(static_cast<CFIDFile*>(other)->Node());
        return Node() ? 0 : NameChanged();
    }
    return CTextFile::CopySpecFrom(other);
}

Result CFIDFile::SetDrive(int index) {
    Result r;
    {
        Nest n(this);
        r = CTextFile::SetDrive(index);
    }
    if (r != 0) return r;
    return PlaceOnNode([index](FidNode** root) { return FidGetRootOfDrive(root, index); });
}

Result CFIDFile::SetFileID(std::uint16_t volume, std::int32_t fileRef, std::uint32_t access) {
    return Attach(volume, std::uint32_t(fileRef), access);
}

Result CFIDFile::IAppRelative() {
    if (!Reset()) return fd::kFileErrBusy;
    std::string host = FidHostPath(FidAppFolder());
    if (host.empty()) return fd::kFileErrNotFound;
    return SetPathC(host.c_str());
}

Result CFIDFile::IAppRoot() {
    if (!Reset()) return fd::kFileErrBusy;
    std::string host = FidHostPath(FidAppFolder());
    if (host.size() < 2) return fd::kFileErrNotFound;
    // Keeps the drive alone: "D:\srv\app" becomes "D:\".
    return SetPathC((host.substr(0, 2) + "\\").c_str());
}

Result CFIDFile::GoToParent() {
    FidNode* folder = FolderNode();
    Result r;
    {
        Nest n(this);
        r = CTextFile::GoToParent();
    }
    if (r != 0) return r;
    if (!folder) return RebuildNode();
    FidNode* parent;
    FidGetParent(&parent, folder);
    SetNode(parent);
    return 0;
}

Result CFIDFile::EnterFolderC(const char* name) {
    if (name && std::strcmp(name, "..") == 0) return GoToParent();
    FidNode* folder = FolderNode();
    Result r;
    {
        Nest n(this);
        r = CTextFile::EnterFolderC(name);
    }
    if (r != 0 || !name) return r;
    if (!folder) return RebuildNode();
    return PlaceOnNode([folder, name](FidNode** child) { return FidFindOrCreateChild(child, folder, name); });
}

Result CFIDFile::EnterFolder(ConstStringPtr name) {
    if (!name) return CFIDFile::EnterFolderC(nullptr);
    std::string s(reinterpret_cast<const char*>(name + 1), name[0]);
    return CFIDFile::EnterFolderC(s.c_str());
}

Result CFIDFile::SetLeafNameC(const char* name, bool sanitise) {
    FidNode* folder = FolderNode();
    Result r;
    {
        Nest n(this);
        r = CTextFile::SetLeafNameC(name, sanitise);
    }
    if (r != 0) return r;
    if (!folder) return RebuildNode();
    if (!leaf_[0]) {
        SetNode(folder);
        return 0;
    }
    // Looks up leaf_ and not name, because the base call may have stored a sanitised form.
    return PlaceOnNode([this, folder](FidNode** child) { return FidFindOrCreateChild(child, folder, leaf_); });
}

Result CFIDFile::SetLeafName(ConstStringPtr name, bool sanitise) {
    if (!name) return CFIDFile::SetLeafNameC(nullptr, sanitise);
    // A name too long for a FID node is left to the base class under the guard, so no node is
    // looked up or made for it.
    if (!sanitise && name[0] > kFidMaxName) {
        Nest n(this);
        return CTextFile::SetLeafName(name, sanitise);
    }
    std::string s(reinterpret_cast<const char*>(name + 1), name[0]);
    return CFIDFile::SetLeafNameC(s.c_str(), sanitise);
}

Result CFIDFile::GetFileID(std::uint16_t* volume, std::uint32_t* file, StringPtr leaf) {
    FidNode* node = Node();
    if (!node) return NoNode(__LINE__);
    if (volume) *volume = node->volume->id;
    if (file) *file = node->number;
    if (leaf) {
        Nest n(this);
        return CTextFile::GetLeafName(leaf);
    }
    return 0;
}

// Runs after the host file has moved: folder_ and leaf_ already give the new place while node
// still sits at the old one. Moving that node keeps the file's identity, where RebuildNode would
// look up or make one under the new name.
Result CFIDFile::Relocate(FidNode* node) {
    if (!node) return RebuildNode();
    FidBeginOp();
    std::string folder = folder_;
    std::string name = leaf_;
    if (name.empty()) {
        // A folder entry: its name is the last component.
        while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
        std::size_t cut = folder.rfind('\\');
        if (cut == std::string::npos || cut < 2) {
            FidAbortOp();
            return RebuildNode();
        }
        name = folder.substr(cut + 1);
        // For "C:\a\b" the cut is at 4, giving "b" in "C:\a"; for "C:\b" it is at 2, and three
        // characters are kept so that the folder stays "C:\".
        folder = folder.substr(0, cut < 3 ? 3 : cut);
    }
    FidNode* parent = nullptr;
    Result r = WalkFolder(folder.c_str(), &parent);
    if (r == 0 && parent->volume != node->volume) {
        // Moved to another volume: the file takes a node there.
        FidAbortOp();
        return RebuildNode();
    }
    if (r == 0) {
        if (parent != node->parent) {
            r = FidMove(node, parent, name.c_str());
        } else if (name != node->name) {
            unsigned char p[256];
            p[0] = std::uint8_t(name.size());
            std::memcpy(p + 1, name.data(), name.size());
            r = FidRename(node, p);
        }
    }
    if (r != 0) {
        FidAbortOp();
        return RebuildNode();
    }
    SetNode(node);
    return FidEndOp();
}

Result CFIDFile::MoveFile(fd::CFile* dest, StringPtr newName) {
    if (!dest || !(dest->GetKind() & 4)) return fd::kFileErrBadArgument;
    FidNode* node = Node();
    Result r;
    {
        Nest n(this);
        r = CTextFile::MoveFile(dest, newName);
    }
    if (r != 0) return r;
    return Relocate(node);
}

Result CFIDFile::Rename(ConstStringPtr newName) {
    if (IsFolder() && leaf_[0]) return fd::kFileErrBadArgument;
    FidNode* node = Node();
    Result r;
    {
        Nest n(this);
        r = CTextFile::Rename(newName);
    }
    if (r != 0) return r;
    return Relocate(node);
}

Result CFIDFile::DeleteFolder() {
    FidNode* node = Node();
    Result r;
    {
        Nest n(this);
        r = CTextFile::DeleteFolder();
    }
    if (r != 0 || !node) return r;
    FidBeginOp();
    // The node goes only after the host folder has been deleted, so a failed delete leaves the
    // tree as it was.
    FidDelete(&node);
    SetNode(nullptr);
    return FidEndOp();
}

Result CFIDFile::Flush() {
    Result r = CTextFile::Flush();
    Result s = FidSaveAll();
    // Both steps run whatever the first one gives, and the file's own error wins over the tree's.
    return r ? r : s;
}

// The descriptor is noted only for an open file with unsynced data; in all other cases, or when no
// batch takes it, this is a plain Flush. Once noted, the sync is owed by the batch, so unsynced_
// is cleared, but the tree is still saved here.
Result CFIDFile::FlushOrHold() {
    // Inside the running task's sync batch the batch pushes the file at its commit.
    if (!unsynced_ || !IsOpen() || !SyncBatchNote(Descriptor())) return Flush();
    unsynced_ = false;
    return FidSaveAll();
}

Result CFIDFile::FlushLater() {
    if (!unsynced_ || !IsOpen() || !SyncLaterNote(Descriptor())) return Flush();
    unsynced_ = false;
    return FidSaveAll();
}

Result CFIDFile::Commit() {
    Result r = CTextFile::Commit();
    Result s = FidSaveAll();
    return r ? r : s;
}

Result CFIDFile::PlaceOnNode(FidNode* node) {
    if (!node) return NoNode(__LINE__);
    char path[260];
    Result r = FidNodePath(node, path, sizeof path);
    if (r == 0) {
        Nest n(this);
        // A volume's root has no name to set as a path, so it is placed by its drive.
        r = node == node->volume->root ? CTextFile::SetDrive(node->volume->drive) : CTextFile::SetPathC(path);
    }
    if (r != 0) {
        CFIDFile::Reset();
        return r;
    }
    SetNode(node);
    return 0;
}

Result CFIDFile::Attach(std::uint16_t volumeId, std::uint32_t fileNumber, std::uint32_t access) {
    if (!CFIDFile::Reset()) return fd::kFileErrBusy;
    FidBeginOp();
    FidNode* node;
    Result r = FidGetNode(&node, volumeId, fileNumber);
    if (r == 0) r = PlaceOnNode(node);
    if (r == 0 && access != 0) {
        Nest n(this);
        r = CTextFile::Open(access, fd::kShareReadWrite);
    }
    if (r != 0) CFIDFile::Reset();
    // The operation is ended on failure too, to balance FidBeginOp; its code is returned only when
    // the steps before it succeeded.
    Result e = FidEndOp();
    return r ? r : e;
}

}  // namespace tw::kernel
