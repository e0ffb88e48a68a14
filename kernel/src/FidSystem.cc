/*
 * Keeps a tree of files and folders for each volume in memory, found by file number or by name,
 * and stores it as fixed-size records in one file per volume, with a master file listing the
 * volumes. FidInit reads the master file and then the volumes through FidLoadVolume, which checks
 * the header, drops deleted records and builds the tree. A change puts its nodes on their volume's
 * queue through Enqueue; when the outermost FidBeginOp bracket ends, or at once outside one,
 * FidSaveAll writes the master file and the queues. The shared state is g, used without locks.
 */
#include "tw/kernel/FidSystem.h"

#include <algorithm>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "FidIO.h"
#include "FidPrivate.h"
#include "KernelClock.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/DataPath.h"
#include "tw/platform/Drives.h"
#include "tw/platform/Home.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/NameCodec.h"
#include "tw/platform/Profile.h"

namespace tw::kernel {

namespace fd = tw::foundation;
namespace pf = tw::platform;

// The lookup tables of one volume. byNumber owns the nodes except the root, and ClearTree deletes
// through it; byName merely points at them. A node marked deleted stays in byNumber until a save
// has dealt with it.
struct FidVolumeTables {
    std::unordered_map<std::uint32_t, FidNode*> byNumber;
    // Key: the parent's address and the folded name. Holds the first child of each name.
    std::unordered_map<std::string, FidNode*> byName;
    // Children that share a name with an earlier sibling (found by number only).
    std::uint32_t duplicates = 0;
};

namespace {

constexpr const char* kModule = "fidutil";

// FidForget assigns a fresh State at every start, so a new field needs a default that is right for
// a system not yet loaded.
struct State {
    FidVolume* volumes = nullptr;
    bool masterChanged = false;
    // The highest volume id given out. It is stored in the master file and not lowered by a purge,
    // so a purged volume's id does not come back.
    std::uint16_t lastVolumeId = kFidPrimaryVolume;
    bool multiVolume = false;
    // Drives count from 0 for A, so 2 is C, the choice when the installation's host path has no
    // drive letter.
    int primaryDrive = 2;
    bool debug = false;
    // Depth of the open brackets; changes are saved when it falls back to 0.
    std::uint32_t opCount = 0;
    std::uint32_t lastReferenceId = 0;
    // Keeps a master file that fails to save again and again from printing each time; the next
    // success clears it.
    bool masterFailReported = false;
    bool saveFailReported = false;
    bool initialised = false;
};

State g;
// What made the last load fail; kept apart from the state, which a failed start forgets.
FidFault gFault;
// Saves wait while held (a start that may still be refused writes nothing).
bool gSavesHeld = false;

// Records the first fault of a load: the file and what is wrong with it.
void Fault(const std::string& file, const std::string& what, bool newer = false) {
    // FidInit empties what before a load. After that the first fault stays, so the broader errors
    // that follow from it do not hide the cause.
    if (!gFault.what.empty()) return;
    gFault.file = file;
    gFault.what = what;
    gFault.newerFormat = newer;
}

// The fault of a file cut short: empty, inside its header or inside a record.
std::string CutText(std::size_t size, std::size_t header, std::size_t record) {
    // Call this for a size already known to be wrong. With a 32-byte header and 64-byte records,
    // 20 bytes is cut inside the header, while 130 bytes is the header, one whole record and 34
    // bytes of the next.
    if (size == 0) return "empty";
    char text[120];
    if (size < header)
        std::snprintf(text, sizeof text, "cut inside its header (%zu bytes; the header has %zu)", size, header);
    else
        std::snprintf(text, sizeof text, "cut inside a record (%zu bytes: a %zu-byte header, then records of %zu)",
                      size, header, record);
    return text;
}

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    // vsnprintf ends the text within the buffer, so longer messages are cut at 199 characters.
    char text[200];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return text;
}

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    fd::DebugVPrintf(format, ap, false);
    va_end(ap);
}

// Leaves the calling function with kFileErrBadArgument when cond is false. It therefore fits only
// functions that return a Result, and belongs before any step that would have to be undone, such
// as an open bracket.
#define FID_CHECK(cond)                                                                             \
    do {                                                                                            \
        if (!(cond)) {                                                                              \
            Print("Assertion failed: %s, file %s, line %d\n", #cond, kModule, __LINE__);            \
            return fd::kFileErrBadArgument;                                                         \
        }                                                                                           \
    } while (0)

// Numbers in the files are stored low byte first. Going byte by byte makes this independent of
// alignment and of the machine's byte order: the bytes 34 12 read as 0x1234.
std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Turns an errno value from FidFileOps into a file error code; 0 stays 0 without asking the
// mapping.
Result Errno(int e) { return e ? fd::LBMapErrno(e) : 0; }

// The parent's address goes in as raw bytes ahead of the case-folded name, so equal names in
// different folders stay apart. The key changes with the node's name or parent: call NameErase
// before such a change and NameInsert after it.
std::string FoldKey(const FidNode* parent, const char* name) {
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    for (const char* p = name; *p; ++p) key += char(pf::FoldNameChar(static_cast<unsigned char>(*p)));
    return key;
}

bool SameName(const char* a, const char* b) { return pf::SameNameNoCase(a, b); }

// dest needs max + 1 bytes, since the terminator comes on top. src may run to max without a
// terminator of its own, as a name read from a damaged record can.
void CopyName(char* dest, const char* src, std::size_t max) {
    std::size_t n = strnlen(src, max);
    std::memcpy(dest, src, n);
    dest[n] = 0;
}

// ---- settings and names ----

void ReadDebugKeys() {
    // The old value is kept so that the message appears when debugging goes on, not at each later
    // reading of the setting.
    bool was = g.debug;
    g.debug = pf::GetPrivateProfileInt("Debug", "FIDS", 0, "TWSERVER.INI") != 0;
    if (g.debug && !was) Print("FID system debugging: %s\n", "ON");
}

std::uint32_t CleanThreshold() {
    std::int32_t v = pf::GetPrivateProfileInt("TWSetup", "CleanFIDS", 8000, "TWSERVER.INI");
    // A negative setting counts as 0. With 0 FidOptimizeFile rewrites the file at every load,
    // because no number of deleted records is below 0.
    return v < 0 ? 0 : std::uint32_t(v);
}

std::string PostOfficeSetting() {
    // The configured path comes first, then the default name, then "PPO", so the result is not
    // empty.
    std::string po = GetPostOfficePath();
    if (po.empty()) po = GetDefaultPostOffice();
    if (po.empty()) po = "PPO";
    return po;
}

bool IsFullHostPath(const std::string& s) {
    // Either a drive letter with its colon or a network path beginning with two backslashes;
    // anything else is taken relative to the installation by PostOfficeHost.
    return (s.size() >= 2 && s[1] == ':') || (s.size() >= 2 && s[0] == '\\' && s[1] == '\\');
}

// The last component of the configured post-office folder.
std::string ConfiguredPostOfficeName() {
    // Trailing separators are removed first, or the last component would come out empty:
    // "D:\DATA\PPO\" gives "PPO". The colon counts as a separator too, so "D:PPO" also gives
    // "PPO".
    std::string po = PostOfficeSetting();
    while (!po.empty() && (po.back() == '\\' || po.back() == '/')) po.pop_back();
    std::size_t cut = po.find_last_of("\\/:");
    std::string leaf = cut == std::string::npos ? po : po.substr(cut + 1);
    if (leaf.size() > kFidMaxName) leaf.resize(kFidMaxName);
    return leaf;
}

// The name the post-office folder's record stores.
std::string DefaultPostOfficeName() {
    // This can differ from ConfiguredPostOfficeName, the name the node bears in memory:
    // BuildRecord writes this one, and BuildTree puts the configured one back after reading.
    std::string name = GetDefaultPostOffice();
    if (name.empty()) name = ConfiguredPostOfficeName();
    if (name.size() > kFidMaxName) name.resize(kFidMaxName);
    return name;
}

int DriveOfHostPath(const std::string& host) {
    if (host.size() >= 2 && host[1] == ':') {
        // Setting bit 0x20 folds capitals to small letters, so "C:" and "c:" both give 2. A path
        // without a drive letter gives -1.
        unsigned char c = static_cast<unsigned char>(host[0]) | 0x20;
        if (c >= 'a' && c <= 'z') return c - 'a';
    }
    return -1;
}

// The host path of the post-office folder.
std::string PostOfficeHost() {
    std::string po = PostOfficeSetting();
    if (IsFullHostPath(po)) return po;
    std::string base = FidHostPath(FidAppFolder());
    if (base.empty()) return "";
    // Several volumes put the post-office folder at the drive's root, a single one puts it below
    // the installation. With the installation at "C:\APP" and the setting "PPO" that is "C:\PPO"
    // or "C:\APP\PPO".
    if (g.multiVolume) base = base.substr(0, 2);
    if (base.back() != '\\') base += '\\';
    while (!po.empty() && (po.front() == '\\' || po.front() == '/')) po.erase(0, 1);
    for (char& c : po)
        if (c == '/') c = '\\';
    return base + po;
}

std::string ToLinux(const std::string& host) {
    // An empty result stands for any failure, and the path builders below pass it on; their
    // callers test for it before touching a file.
    std::string lin;
    if (host.empty() || pf::ResolveHostPath(host, lin) != 0) return "";
    return lin;
}

std::string VolumeFileName(std::uint16_t id) {
    // Four hexadecimal digits with leading zeros: id 0x12 gives "VOL-0012.FID".
    char name[16];
    std::snprintf(name, sizeof name, "VOL-%04X.FID", unsigned(id));
    return name;
}

// The folder of the post-office folder on a drive's root (for "VOLUME.FID" kept there).
std::string PostOfficeOnDrive(int drive) {
    // Drive 3 and a post-office folder called "PPO" give the Linux path of "D:\PPO".
    char host[8];
    std::snprintf(host, sizeof host, "%c:\\", 'A' + drive);
    return ToLinux(std::string(host) + ConfiguredPostOfficeName());
}

std::string VolumeFilePath(const FidVolume* v) {
    // The flag alone decides where the file lies: in the post-office folder on the volume's own
    // drive, or beside the master file under a name made from the id. FidSetVolumeFileHome flips
    // the flag for a moment to learn the other path.
    if (v->flags & kFidVolFileOnVolume) {
        if (v->id == kFidPrimaryVolume) return FidPostOfficeFolder() + "/VOLUME.FID";
        std::string folder = PostOfficeOnDrive(v->drive);
        return folder.empty() ? "" : folder + "/VOLUME.FID";
    }
    std::string folder = FidPostOfficeFolder();
    return folder.empty() ? "" : folder + "/" + VolumeFileName(v->id);
}

std::string MasterPath() {
    std::string folder = FidPostOfficeFolder();
    return folder.empty() ? "" : folder + "/MASTER.FID";
}

std::string FolderOf(const std::string& path) {
    // The result has no slash at its end except for the root: "/x/a.FID" gives "/x", "/a.FID"
    // gives "/", and "a.FID" gives ".".
    std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
}

std::string WithExtension(const std::string& path, const char* ext) {
    // A dot before the last slash belongs to a folder's name. "/a.b/VOLUME.FID" has its extension
    // replaced, while "/a.b/VOLUME" has ext added at the end.
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

// ---- tables ----

void NameInsert(FidNode* node) {
    // The root, nameless nodes and deleted nodes are not entered. They can still be reached by
    // number or through the lists.
    if (!node->parent || !node->name[0] || (node->flags & kFidNodeDeleted)) return;
    auto& map = node->volume->tables->byName;
    // try_emplace leaves an existing entry alone, so the earlier sibling keeps the name and the
    // newcomer is marked and counted as a duplicate.
    auto [it, fresh] = map.try_emplace(FoldKey(node->parent, node->name), node);
    if (!fresh && it->second != node) {
        node->duplicateName = true;
        ++node->volume->tables->duplicates;
    }
}

void NameErase(FidNode* node) {
    if (!node->parent) return;
    FidVolumeTables* t = node->volume->tables;
    // A duplicate has no entry of its own, so only its mark and the count go. Parent and name must
    // still be those the node was entered under.
    if (node->duplicateName) {
        node->duplicateName = false;
        --t->duplicates;
        return;
    }
    std::string key = FoldKey(node->parent, node->name);
    auto it = t->byName.find(key);
    // The entry can be gone already, since FidDelete erases it and the later removal comes here
    // again. By then it can also belong to a new node of the same name, which must keep it.
    if (it == t->byName.end() || it->second != node) return;
    t->byName.erase(it);
    // The count spares the walk through all siblings in the usual case of a volume without
    // duplicates.
    if (t->duplicates == 0) return;
    // Another child of the same name takes its place.
    for (FidNode* c = node->parent->firstChild; c; c = c->nextSibling) {
        if (c != node && c->duplicateName && SameName(c->name, node->name)) {
            t->byName[key] = c;
            c->duplicateName = false;
            --t->duplicates;
            return;
        }
    }
}

// Appends at the end, so children stay in order of arrival. The node must be out of any list and
// already have its name, because NameInsert makes the key from it.
void LinkChild(FidNode* parent, FidNode* node) {
    node->parent = parent;
    node->nextSibling = nullptr;
    node->prevSibling = parent->lastChild;
    if (parent->lastChild)
        parent->lastChild->nextSibling = node;
    else
        parent->firstChild = node;
    parent->lastChild = node;
    NameInsert(node);
}

void UnlinkChild(FidNode* node) {
    FidNode* parent = node->parent;
    if (!parent) return;
    // Comes first because it needs the parent and may walk the child list for a duplicate to
    // promote. node->parent is left as it was; LinkChild sets the new one.
    NameErase(node);
    if (node->prevSibling)
        node->prevSibling->nextSibling = node->nextSibling;
    else
        parent->firstChild = node->nextSibling;
    if (node->nextSibling)
        node->nextSibling->prevSibling = node->prevSibling;
    else
        parent->lastChild = node->prevSibling;
    node->nextSibling = node->prevSibling = nullptr;
}

// The new volume is not in the list yet; the caller adds it with AppendVolume or gives it back
// with FreeVolume.
FidVolume* NewVolume(std::uint16_t id) {
    auto* v = new (std::nothrow) FidVolume;
    if (!v) return nullptr;
    v->tables = new (std::nothrow) FidVolumeTables;
    v->root = new (std::nothrow) FidNode;
    // Deleting a null pointer does nothing, so one clean-up serves whichever allocation failed.
    if (!v->tables || !v->root) {
        delete v->tables;
        delete v->root;
        delete v;
        return nullptr;
    }
    v->id = id;
    // The root has no record and is not in byNumber: FidLookup answers its number directly, and
    // ClearTree leaves it standing.
    v->root->number = kFidRootNumber;
    v->root->volume = v;
    return v;
}

void ClearTree(FidVolume* v) {
    // Frees every node but the root. The change queue runs through the nodes themselves, so it has
    // to be emptied together with them, and unsaved changes are lost.
    for (auto& [n, node] : v->tables->byNumber) delete node;
    v->tables->byNumber.clear();
    v->tables->byName.clear();
    v->tables->duplicates = 0;
    v->root->firstChild = v->root->lastChild = nullptr;
    v->postOffice = nullptr;
    v->changedHead = v->changedTail = nullptr;
    v->loadedCount = v->newCount = 0;
}

void FreeVolume(FidVolume* v) {
    ClearTree(v);
    delete v->root;
    delete v->tables;
    delete v;
}

void AppendVolume(FidVolume* v) {
    // The primary volume goes to the front and others to the end, so walks of the list and the
    // records of the master file begin with it.
    if (v->id == kFidPrimaryVolume) {
        v->next = g.volumes;
        g.volumes = v;
        return;
    }
    FidVolume** p = &g.volumes;
    while (*p) p = &(*p)->next;
    *p = v;
}

void RemoveVolume(FidVolume* v) {
    // p points at the link that leads to the volume, so the head of the list needs no case of its
    // own. The volume is only unlinked; the caller frees it.
    for (FidVolume** p = &g.volumes; *p; p = &(*p)->next) {
        if (*p == v) {
            *p = v->next;
            return;
        }
    }
}

std::uint32_t NewReferenceId() {
    std::uint32_t now = NowSeconds();
    // Takes the clock's seconds unless that would not rise: with 1000 given last and the clock
    // still at 1000, the result is 1001. Two volumes made within one second thus get different
    // ids.
    g.lastReferenceId = now > g.lastReferenceId ? now : g.lastReferenceId + 1;
    return g.lastReferenceId;
}

void MarkMaster() { g.masterChanged = true; }

bool IsInSubtree(const FidNode* candidate, const FidNode* top) {
    // top counts as part of its own subtree, so FidMove also refuses to put a folder into itself.
    for (const FidNode* n = candidate; n; n = n->parent)
        if (n == top) return true;
    return false;
}

void SaveIfIdle() {
    // The save's result is dropped. After a failure the changes stay queued, and the next save
    // tries them again.
    if (g.opCount == 0) FidSaveAll();
}

}  // namespace

// ---- locations ----

std::string FidAppFolder() { return pf::InstallationHome(); }

std::string FidHostPath(const std::string& linuxPath) {
    std::string host;
    if (linuxPath.empty() || !pf::HostPathFromLinux(linuxPath, host)) return "";
    return host;
}

std::string FidPostOfficeFolder() { return ToLinux(PostOfficeHost()); }

int FidPrimaryDrive() { return g.primaryDrive; }

bool FidDebugOn() { return g.debug; }

std::string FidVolumeFilePath(const FidVolume* volume) { return VolumeFilePath(volume); }

// ---- volume list ----

FidVolume* FidFirstVolume() { return g.volumes; }

FidVolume* FidFindVolume(std::uint16_t volumeId) {
    for (FidVolume* v = g.volumes; v; v = v->next)
        if (v->id == volumeId) return v;
    return nullptr;
}

bool FidIsMultiVolume() { return g.multiVolume; }

std::uint32_t FidOpDepth() { return g.opCount; }

std::uint32_t FidLiveCount(const FidVolume* volume) {
    // Includes nodes marked deleted until a save removes them, and leaves out the root.
    return volume ? std::uint32_t(volume->tables->byNumber.size()) : 0;
}

void FidForget() {
    // Changes that were not saved go with the nodes.
    while (g.volumes) {
        FidVolume* v = g.volumes;
        g.volumes = v->next;
        FreeVolume(v);
    }
    // Carried over so that reference ids keep rising when the system is started again in the same
    // process.
    std::uint32_t lastRef = g.lastReferenceId;
    g = State();
    g.lastReferenceId = lastRef;
}

// ---- brackets ----

void FidBeginOp() { ++g.opCount; }

Result FidEndOp() {
    if (g.opCount == 0) FID_CHECK(g.opCount != 0);
    // Brackets nest, and only the outermost end saves. A 0 from an inner end therefore does not
    // mean that anything is on disk yet.
    if (--g.opCount == 0) return FidSaveAll();
    return 0;
}

void FidAbortOp() {
    // Closes the bracket without saving and undoes nothing: changes made inside stay queued and go
    // out with the next save.
    if (g.opCount) --g.opCount;
}

// ---- lookups ----

FidNode* FidLookup(FidVolume* volume, std::uint32_t fileNumber, bool remove) {
    // With remove set, a node in the result means that it was not removed; null means that it is
    // gone or was not there.
    if (!volume) return nullptr;
    if (fileNumber == kFidRootNumber) return volume->root;
    auto& map = volume->tables->byNumber;
    auto it = map.find(fileNumber);
    if (it == map.end()) return nullptr;
    FidNode* node = it->second;
    if (!remove) return node;
    // Freeing a folder that still has children would leave their parent pointers dangling.
    // RemoveDeleted avoids this case by going deepest first.
    if (node->firstChild) {
        if (g.debug)
            Print("Error: removing folder with sub-folders [%04hX:%08lX] \"%s\"\n", volume->id,
                  (unsigned long)fileNumber, node->name);
        return node;
    }
    map.erase(it);
    // Uses up newCount first, whichever kind of node this was. What holds is the sum of both
    // counts, which equals the size of byNumber.
    if (volume->newCount)
        --volume->newCount;
    else if (volume->loadedCount)
        --volume->loadedCount;
    UnlinkChild(node);
    if (volume->postOffice == node) volume->postOffice = nullptr;
    delete node;
    return nullptr;
}

FidNode* FidFindNode(FidVolume* volume, std::uint32_t fileNumber) {
    FidNode* node = FidLookup(volume, fileNumber, false);
    // Hides nodes that are marked deleted and still waiting for their save.
    return node && !(node->flags & kFidNodeDeleted) ? node : nullptr;
}

FidNode* FidFindChild(FidNode* parent, const char* name) {
    if (!parent || !name || !parent->volume) return nullptr;
    auto& map = parent->volume->tables->byName;
    auto it = map.find(FoldKey(parent, name));
    // The entries of nodes below a deleted folder stay in the table until the save removes them,
    // hence the test of the flag.
    if (it == map.end() || (it->second->flags & kFidNodeDeleted)) return nullptr;
    return it->second;
}

// ---- marking ----

void FidMarkVolume(FidVolume* volume) {
    if (!volume) return;
    // With no node queued, the next save then writes just the header.
    volume->flags |= kFidVolChanged;
    SaveIfIdle();
}

namespace {

void Enqueue(FidNode* node, bool deleted) {
    FidVolume* v = node->volume;
    // A node is queued once however often it is marked. The queue holds the node, not the change:
    // its record is built at save time from whatever the node says by then.
    if (!node->queued) {
        node->queued = true;
        node->nextChanged = nullptr;
        if (v->changedTail)
            v->changedTail->nextChanged = node;
        else
            v->changedHead = node;
        v->changedTail = node;
        if (g.debug) Print("%s: Marked as %s\n", node->name, deleted ? "deleted" : "new/changed");
    }
    v->flags |= kFidVolChanged;
    // From here on the deleted flag decides. A later mark as changed does not take it away, and
    // the save writes a deleted record.
    if (deleted) {
        node->flags &= ~kFidNodeChanged;
        node->flags |= kFidNodeDeleted;
    } else {
        node->flags |= kFidNodeChanged;
    }
}

void MarkSubtree(FidNode* node, bool deleted) {
    if (deleted) {
        // Depth first, without recursion: children are queued before their parents.
        std::vector<std::pair<FidNode*, FidNode*>> stack;  // node, next child to visit
        stack.emplace_back(node, node->firstChild);
        while (!stack.empty()) {
            auto& [n, child] = stack.back();
            if (child) {
                FidNode* c = child;
                // Moves on to the next sibling before the push below, because emplace_back may
                // reallocate the stack and leave child a dangling reference.
                child = c->nextSibling;
                // A child already deleted is entered again only when it still has children, since
                // one of those may be live.
                if (!(c->flags & kFidNodeDeleted) || c->firstChild) stack.emplace_back(c, c->firstChild);
                continue;
            }
            FidNode* done = n;
            stack.pop_back();
            Enqueue(done, true);
        }
        return;
    }
    Enqueue(node, false);
}

// Marks the node before this one in its parent's list (or the parent) changed.
void MarkPrevious(FidNode* node) {
    // The neighbour's record usually comes out unchanged, as records hold no sibling links;
    // FidSaveVolume then finds it equal to the stored one and skips the write. The root is left
    // out because it has no record.
    FidNode* prev = node->prevSibling ? node->prevSibling : node->parent;
    if (prev && prev != prev->volume->root && !(prev->flags & kFidNodeDeleted)) Enqueue(prev, false);
}

// Marks the last child of parent (or the parent when it has none) changed, before an append.
void MarkLastChild(FidNode* parent) {
    // Call this before LinkChild, while lastChild is still the old last one.
    FidNode* prev = parent->lastChild ? parent->lastChild : parent;
    if (prev != prev->volume->root && !(prev->flags & kFidNodeDeleted)) Enqueue(prev, false);
}

}  // namespace

Result FidMarkNode(FidNode* node, bool deleted) {
    FID_CHECK(node != 0);
    // The root has no record to write, so marking it succeeds and does nothing.
    if (node == node->volume->root) return 0;
    MarkSubtree(node, deleted);
    SaveIfIdle();
    return 0;
}

// ---- numbers and creation ----

Result FidNewFileNumber(std::uint16_t volumeId, std::uint32_t* number) {
    FID_CHECK(number != 0);
    FidVolume* v = FidFindVolume(volumeId);
    if (!v) return fd::kFileErrBadDrive;
    // Numbers rise by one and are not given again after a deletion. Marking the volume changed
    // gets the new last number into the header.
    if (v->lastFileNumber >= kFidLastFileNumber) return fd::kFileErrNoResources;
    *number = ++v->lastFileNumber;
    v->flags |= kFidVolChanged;
    return 0;
}

// Does not look for an existing child of that name; FidFindOrCreateChild does that first. A second
// child of the same name would be kept as a duplicate, found by number only.
Result FidCreateNode(const char* name, FidNode* parent, FidNode** out) {
    FID_CHECK(out != 0);
    *out = nullptr;
    FID_CHECK(parent != 0);
    FID_CHECK(name != 0);
    // The refusals come before the tree is touched, so a failed call leaves no half-linked node.
    if (std::strlen(name) > kFidMaxName) return fd::kFileErrNameTooLong;
    FidVolume* v = parent->volume;
    if (v->flags & kFidVolReadOnly) return fd::kFileErrWriteProtected;
    if (parent->flags & kFidNodeDeleted) return fd::kFileErrNotFound;
    if (FidLiveCount(v) >= kFidMaxLiveNodes) return fd::kFileErrNoResources;
    auto* node = new (std::nothrow) FidNode;
    if (!node) return fd::kFileErrNoMemory;
    std::uint32_t number;
    // The node is not in any table yet, so a plain delete is enough.
    if (Result r = FidNewFileNumber(v->id, &number)) {
        delete node;
        return r;
    }
    node->number = number;
    node->volume = v;
    CopyName(node->name, name, kFidMaxName);
    // This order matters: the old last child is marked before the new node takes its place, and
    // the node has its name before LinkChild enters it in the name table.
    MarkLastChild(parent);
    LinkChild(parent, node);
    v->tables->byNumber.emplace(number, node);
    ++v->newCount;
    Enqueue(node, false);
    *out = node;
    SaveIfIdle();
    return 0;
}

Result FidFindOrCreateChild(FidNode** out, FidNode* parent, const char* name) {
    FID_CHECK(out != 0);
    FID_CHECK(parent != 0);
    FID_CHECK(name != 0);
    if (std::strlen(name) > kFidMaxName) return fd::kFileErrNameTooLong;
    if (FidNode* c = FidFindChild(parent, name)) {
        *out = c;
        return 0;
    }
    return FidCreateNode(name, parent, out);
}

Result FidFindOrCreateChildP(FidNode** out, FidNode* parent, ConstStringPtr name) {
    FID_CHECK(name != 0);
    // The length byte is at most 255, so the terminator has room in the 256 bytes.
    char c[256];
    std::memcpy(c, name + 1, name[0]);
    c[name[0]] = 0;
    return FidFindOrCreateChild(out, parent, c);
}

// ---- node operations ----

Result FidGetRoot(FidNode** node, std::uint16_t volumeId) {
    FID_CHECK(node != 0);
    FidVolume* v = FidFindVolume(volumeId);
    *node = v ? v->root : nullptr;
    return v ? 0 : fd::kFileErrNotFound;
}

Result FidGetNode(FidNode** node, std::uint16_t volumeId, std::uint32_t fileNumber) {
    FID_CHECK(node != 0);
    *node = nullptr;
    FidVolume* v = FidFindVolume(volumeId);
    if (!v) return fd::kFileErrNotFound;
    // This number is an alias for the volume's post-office folder and is not found in records,
    // where BuildTree refuses it. If the folder is not known yet, it is looked up under the root
    // by its configured name and remembered.
    if (fileNumber == kFidPostOfficeNumber) {
        if (!v->postOffice) {
            FidNode* po = FidFindChild(v->root, ConfiguredPostOfficeName().c_str());
            if (po) {
                po->flags |= kFidNodePostOffice;
                v->postOffice = po;
            }
        }
        *node = v->postOffice;
    } else if (fileNumber == kFidRootNumber) {
        *node = v->root;
    } else {
        *node = FidFindNode(v, fileNumber);
    }
    return *node ? 0 : fd::kFileErrNotFound;
}

Result FidGetParent(FidNode** parent, FidNode* node) {
    FID_CHECK(parent != 0);
    *parent = nullptr;
    // The root is given as its own parent, so a walk upwards with this call has to stop at the
    // root; it will not meet null.
    if (!node) return fd::kFileErrNotFound;
    *parent = node->parent ? node->parent : node;
    return 0;
}

Result FidFindChildByNumber(FidNode** node, std::uint32_t fileNumber) {
    FID_CHECK(node != 0);
    FID_CHECK(*node != 0);
    // *node comes in as the parent and goes out as the child. On failure it keeps the parent.
    FidNode* c = FidFindNode((*node)->volume, fileNumber);
    if (!c || c->parent != *node) return fd::kFileErrNotFound;
    *node = c;
    return 0;
}

namespace {

// Deletes a sibling that already holds the name the node is about to take.
void DeleteClash(FidNode* clash) {
    Print("Warning: New directory already exists in FID info - fixing...\n");
    // FidDelete clears the pointer it is given, hence the copy. Both callers hold a bracket, so
    // the deletion is saved together with the change that needs the name.
    FidNode* doomed = clash;
    FidDelete(&doomed);
}

}  // namespace

Result FidDelete(FidNode** node) {
    FID_CHECK(node != 0);
    FID_CHECK(*node != 0);
    FidNode* n = *node;
    if (n == n->volume->root) return fd::kFileErrAccess;
    if (n->volume->flags & kFidVolReadOnly) return fd::kFileErrWriteProtected;
    // The save in FidEndOp can free n through RemoveDeleted, so nothing may use n after that call,
    // and the caller's pointer is cleared before it.
    FidBeginOp();
    MarkPrevious(n);
    MarkSubtree(n, true);
    // A deleted node is no longer found by name; it keeps its name for its record.
    NameErase(n);
    *node = nullptr;
    return FidEndOp();
}

Result FidMove(FidNode* node, FidNode* newParent, const char* newName) {
    FID_CHECK(node != 0);
    FID_CHECK(newParent != 0);
    FidVolume* v = node->volume;
    if (node == v->root) return fd::kFileErrAccess;
    if (newParent->volume != v) return fd::kFileErrNotSameDevice;
    // Within one folder there is nothing to move; a new name alone is the work of FidRename.
    if (newParent == node->parent) return fd::kFileErrAccess;
    if (newName && std::strlen(newName) > kFidMaxName) return fd::kFileErrNameTooLong;
    // Putting a folder below itself would make a ring cut off from the root, and every walk up
    // through the parents would loop.
    FID_CHECK(!IsInSubtree(newParent, node));
    if ((node->flags | newParent->flags) & kFidNodeDeleted) return fd::kFileErrNotFound;
    if (v->flags & kFidVolReadOnly) return fd::kFileErrWriteProtected;
    FidBeginOp();
    char name[kFidMaxName + 1];
    // A null newName keeps the present name.
    CopyName(name, newName ? newName : node->name, kFidMaxName);
    if (FidNode* clash = FidFindChild(newParent, name); clash && clash != node) DeleteClash(clash);
    // The old neighbours are marked while the node is still in its old place. The name changes
    // between UnlinkChild and LinkChild, when the node is in neither the child list nor the name
    // table.
    MarkPrevious(node);
    UnlinkChild(node);
    CopyName(node->name, name, kFidMaxName);
    MarkLastChild(newParent);
    LinkChild(newParent, node);
    Enqueue(node, false);
    return FidEndOp();
}

Result FidRename(FidNode* node, ConstStringPtr pname) {
    FID_CHECK(node != 0);
    FID_CHECK(pname != 0);
    if (pname[0] == 0) FID_CHECK(pname[0] != 0);
    // Checked before the copy below, whose buffer holds kFidMaxName characters and the terminator.
    if (pname[0] > kFidMaxName) return fd::kFileErrNameTooLong;
    FidVolume* v = node->volume;
    if (node == v->root) return fd::kFileErrAccess;
    if (node->flags & kFidNodeDeleted) return fd::kFileErrNotFound;
    if (v->flags & kFidVolReadOnly) return fd::kFileErrWriteProtected;
    char name[kFidMaxName + 1];
    std::memcpy(name, pname + 1, pname[0]);
    name[pname[0]] = 0;
    FidBeginOp();
    FidNode* clash = FidFindChild(node->parent, name);
    if (clash == node) {
        if (g.debug) Print("Attempt for move folder under its current parent - ignoring...\n");
        return FidEndOp();
    }
    if (clash) DeleteClash(clash);
    // The old entry must go before the name changes, as its key is made from the name; the new
    // name is entered afterwards. The node keeps its place among its siblings.
    NameErase(node);
    CopyName(node->name, name, kFidMaxName);
    NameInsert(node);
    Enqueue(node, false);
    return FidEndOp();
}

Result FidNodePath(const FidNode* node, char* out, std::size_t size) {
    FID_CHECK(node != 0);
    FID_CHECK(out != 0);
    std::vector<const FidNode*> chain;
    // Collects the nodes from the bottom up and leaves out the root; the loop below puts the names
    // together in reverse. The limit on the depth ends the walk if the parents never reach the
    // root.
    for (const FidNode* n = node; n && n != n->volume->root; n = n->parent) {
        chain.push_back(n);
        if (chain.size() > 4096) return fd::kFileErrBadName;
    }
    std::string path;
    path += char('A' + node->volume->drive);
    path += ":\\";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The drive part already ends in a backslash, so on drive 2 the root gives "C:\" and a
        // folder A with a child B gives "C:\A\B".
        if (path.back() != '\\') path += '\\';
        path += (*it)->name;
    }
    // size counts the terminator too. On failure out is left untouched.
    if (path.size() + 1 > size) return fd::kFileErrNameTooLong;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

// ---- saving ----

namespace {

// Lays out the record: number at byte 4, parent's number at 8, name at 16, flags at 48. BuildTree
// reads these same offsets, so both must change together, and the name with its terminator has to
// end before byte 48.
void BuildRecord(const FidNode* node, std::uint8_t* rec) {
    std::memset(rec, 0, kFidRecordSize);
    std::memcpy(rec, "VDir", 4);
    Put32(rec + 4, node->number);
    std::uint32_t parent = node->parent ? node->parent->number : 0;
    Put32(rec + 8, parent);
    const char* name = node->name;
    std::string dflt;
    // The post-office folder is stored under its default name, not the one in memory. The flag
    // identifies it at the next load.
    if (node->flags & kFidNodePostOffice) {
        dflt = DefaultPostOfficeName();
        name = dflt.c_str();
    }
    CopyName(reinterpret_cast<char*>(rec + 16), name, kFidMaxName);
    std::uint32_t flags = 0;
    // Bit 0 means a deleted record: BuildTree skips it and FidOptimizeFile drops it from the file.
    if (node->flags & kFidNodeDeleted) flags |= 1;
    if (node->flags & kFidNodePostOffice) flags |= kFidNodePostOffice;
    Put32(rec + 48, flags);
}

// FidParseVolumeHeader reads these offsets back. Bytes 4 to 7 must stay zero, because it refuses a
// header with anything else there. count is the number of live records, not of all records.
void BuildVolumeHeader(const FidVolume* v, std::uint32_t count, std::uint8_t* hdr) {
    std::memset(hdr, 0, kFidHeaderSize);
    std::memcpy(hdr, "VHd2", 4);
    Put16(hdr + 8, kFidHeaderSize);
    Put16(hdr + 10, kFidRecordSize);
    Put16(hdr + 12, v->id);
    Put16(hdr + 14, (v->flags & kFidVolOptimised) ? 1 : 0);
    Put32(hdr + 16, v->referenceId);
    Put32(hdr + 20, v->lastFileNumber);
    Put32(hdr + 28, count);
}

Result CheckWritable(FidVolume* v) {
    // In single-volume mode a volume on another drive counts as read-only as well, unless it is
    // temporary.
    bool refused = (v->flags & kFidVolReadOnly) ||
                   (!g.multiVolume && v->drive != g.primaryDrive && !(v->flags & kFidVolTemporary));
    if (refused) {
        if (g.debug && !(v->flags & kFidVolReadOnlyReported))
            Print("Volume (#%04hX) %s is READ-ONLY: changes NOT saved.\n", v->id, v->label);
        // Remembers that the refusal was reported, so that repeated saves do not print it again; a
        // volume found writable clears the mark.
        v->flags |= kFidVolReadOnlyReported;
        return fd::kFileErrWriteProtected;
    }
    v->flags &= ~kFidVolReadOnlyReported;
    return 0;
}

// Removes the saved deleted nodes, children before their parents.
void RemoveDeleted(FidVolume* v, std::vector<FidNode*>& deleted) {
    std::vector<std::pair<int, FidNode*>> byDepth;
    byDepth.reserve(deleted.size());
    for (FidNode* n : deleted) {
        int depth = 0;
        for (FidNode* p = n->parent; p; p = p->parent) ++depth;
        byDepth.emplace_back(depth, n);
    }
    // Deepest nodes come first because FidLookup does not remove a node that has children: a
    // deleted file at depth 3 is freed before its folder at depth 2 is tried.
    std::sort(byDepth.begin(), byDepth.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [depth, n] : byDepth) {
        if (n->firstChild) {
            // A live child under a deleted folder: the folder stays until it is empty.
            n->queued = false;
            continue;
        }
        n->queued = false;
        FidLookup(v, n->number, true);
    }
}

}  // namespace

// Changed records are written in place, new ones as one block at the end, and the header after
// both. The queue, the flags and the record offsets are updated only when all of that succeeded,
// so a failed save leaves the queue for the next one.
Result FidSaveVolume(FidVolume* v) {
    FID_CHECK(v != 0);
    if (v->flags & kFidVolTemporary) return 0;
    if (!v->changedHead && !(v->flags & kFidVolChanged)) return 0;
    if (Result r = CheckWritable(v)) return r;
    std::string path = VolumeFilePath(v);
    if (path.empty()) return fd::kFileErrNotFound;
    FidFileOps& ops = FidOps();
    int fdesc = -1;
    if (int e = ops.Open(path, true, false, &fdesc)) {
        Result r = Errno(e);
        Print("%s: %s\n", path.c_str(), FileErrorText(r));
        return r;
    }
    Result r = 0;
    off_t length = 0;
    if (int e = ops.Length(fdesc, &length)) r = Errno(e);
    // Records begin after the header even when the file is shorter than a header.
    off_t end = std::max<off_t>(length, kFidHeaderSize);
    // New records of plain files alone may wait for a later sync: a power loss can take only
    // records that are made again when their files are next reached (and a header behind its
    // records is mended at the next load). Anything else is synced now. A stored record
    // written again unchanged (the last sibling before a new node) changes nothing.
    bool later = true;
    // Records of nodes stored for the first time go together at the end of the file.
    std::vector<std::uint8_t> appended;
    std::vector<FidNode*> appendedNodes;
    std::vector<FidNode*> deleted;
    std::uint32_t removed = 0;
    std::uint8_t rec[kFidRecordSize];
    for (FidNode* n = v->changedHead; n && r == 0; n = n->nextChanged) {
        bool isDeleted = n->flags & kFidNodeDeleted;
        if (isDeleted) {
            deleted.push_back(n);
            ++removed;
            if (n->recordOffset == 0) continue;  // never stored: nothing to write
        }
        BuildRecord(n, rec);
        if (g.debug)
            Print("Saving [%04hX:%08lX] \"%s\" (%s)\n", v->id, (unsigned long)n->number, n->name,
                  isDeleted ? "deleted" : "changed");
        if (n->recordOffset) {
            std::uint8_t stored[kFidRecordSize];
            std::size_t got = 0;
            // Costs a read, but spares the write and lets a neighbour marked by MarkPrevious or
            // MarkLastChild keep later true. A failed or short read just leads to writing the
            // record.
            if (!isDeleted && ops.PRead(fdesc, stored, sizeof stored, n->recordOffset, &got) == 0 &&
                got == sizeof stored && std::memcmp(stored, rec, sizeof rec) == 0)
                continue;
            // Overwriting a stored record with different bytes has to be permanent before this
            // returns, so the whole save is synced now.
            later = false;
            if (int e = ops.PWrite(fdesc, rec, sizeof rec, n->recordOffset)) r = Errno(e);
        } else {
            later = later && n->leafFile && !isDeleted;
            // The node's offset is set after the writes have succeeded; until then it stays 0,
            // which means not stored.
            appended.insert(appended.end(), rec, rec + sizeof rec);
            appendedNodes.push_back(n);
        }
    }
    if (r == 0 && !appended.empty()) {
        if (int e = ops.PWrite(fdesc, appended.data(), appended.size(), end)) r = Errno(e);
    }
    if (r == 0) {
        if (g.debug) Print("Saving header for volume %04hX...\n", v->id);
        std::uint8_t hdr[kFidHeaderSize];
        // byNumber still holds the nodes this save deletes. With 10 nodes of which 2 are being
        // deleted, the header says 8.
        std::uint32_t live = FidLiveCount(v) - removed;
        BuildVolumeHeader(v, live, hdr);
        if (int e = ops.PWrite(fdesc, hdr, sizeof hdr, 0)) r = Errno(e);
    }
    // A save without new records, such as one of the header alone, is synced at once as well.
    later = later && !appendedNodes.empty();
    if (r == 0 && !(later && ops.SyncLater(fdesc))) {
        if (int e = ops.Sync(fdesc)) r = Errno(e);
    }
    // The file is closed whatever happened before; an error from Close counts when nothing else
    // failed first.
    if (int e = ops.Close(fdesc); e && r == 0) r = Errno(e);
    if (g.debug) Print("Changes saved for volume #%04hX: %s\n", v->id, FileErrorText(r));
    if (r != 0) return r;
    // Matches the order of the block written at end: with 224 bytes before the save, the first new
    // record lies at 224 and the second at 288.
    for (std::size_t i = 0; i < appendedNodes.size(); ++i)
        appendedNodes[i]->recordOffset = std::uint32_t(end + off_t(i) * kFidRecordSize);
    for (FidNode* n = v->changedHead; n;) {
        FidNode* next = n->nextChanged;
        n->nextChanged = nullptr;
        // Deleted nodes keep their mark until RemoveDeleted, which frees them or clears it.
        if (!(n->flags & kFidNodeDeleted)) {
            n->queued = false;
            n->flags &= ~(kFidNodeDeleted | kFidNodeChanged);
        }
        n = next;
    }
    v->changedHead = v->changedTail = nullptr;
    // Comes after the queue is emptied, because it frees nodes the queue was linked through.
    RemoveDeleted(v, deleted);
    v->flags &= ~(kFidVolChanged | kFidVolReadOnlyReported);
    return 0;
}

namespace {

// FidParseMaster reads the same offsets. The flags at byte 16 stay zero: a purged volume is left
// out of the image, not marked deleted in it.
void BuildMasterRecord(const FidVolume* v, std::uint8_t* rec) {
    std::memset(rec, 0, kFidMasterRecordSize);
    std::memcpy(rec, "MVol", 4);
    Put16(rec + 4, v->id);
    Put16(rec + 6, v->drive);
    Put32(rec + 8, v->referenceId);
    Put32(rec + 12, v->serial);
    CopyName(reinterpret_cast<char*>(rec + 20), v->label, 31);
    CopyName(reinterpret_cast<char*>(rec + 52), v->mapping, 171);
}

}  // namespace

std::vector<std::uint8_t> FidMasterImage(std::uint16_t lastVolumeId, const FidVolume* volumes) {
    std::vector<std::uint8_t> image(kFidHeaderSize, 0);
    std::memcpy(image.data(), "MHdr", 4);
    Put16(image.data() + 8, 1);
    // The format version. FidParseMaster refuses 2 and above as written by newer software.
    Put16(image.data() + 10, 1);
    Put16(image.data() + 12, kFidHeaderSize);
    Put16(image.data() + 14, kFidMasterRecordSize);
    Put16(image.data() + 16, lastVolumeId);
    std::uint8_t rec[kFidMasterRecordSize];
    for (const FidVolume* v = volumes; v; v = v->next) {
        // Temporary volumes exist in memory alone and get no record.
        if (v->flags & kFidVolTemporary) continue;
        BuildMasterRecord(v, rec);
        image.insert(image.end(), rec, rec + sizeof rec);
    }
    return image;
}

Result FidWriteFileSafely(const std::string& path, const void* data, std::size_t size) {
    FidFileOps& ops = FidOps();
    std::string fresh = path + ".NEW";
    // A ".NEW" file left by an interrupted write would make the Open below fail, since create does
    // not replace a file.
    if (ops.Exists(fresh)) ops.Unlink(fresh);
    int fdesc = -1;
    if (int e = ops.Open(fresh, true, true, &fdesc)) return Errno(e);
    Result r = Errno(ops.PWrite(fdesc, data, size, 0));
    // The data must be permanent before the rename, or a power loss could leave the name on a file
    // without its contents. The folder is synced last so that the rename itself lasts.
    if (r == 0) r = Errno(ops.Sync(fdesc));
    if (int e = ops.Close(fdesc); e && r == 0) r = Errno(e);
    if (r == 0) r = Errno(ops.Rename(fresh, path));
    if (r == 0) r = Errno(ops.SyncFolder(FolderOf(path)));
    // After a successful rename the ".NEW" name is gone, so this removes nothing but an unfinished
    // file.
    if (r != 0 && ops.Exists(fresh)) ops.Unlink(fresh);
    return r;
}

Result FidSaveMaster() {
    if (!g.masterChanged) return 0;
    std::string path = MasterPath();
    if (g.debug) Print("Saving changes to %s ...\n", path.c_str());
    std::vector<std::uint8_t> image = FidMasterImage(g.lastVolumeId, g.volumes);
    // The new list replaces the old one whole, so a failure at any step leaves the old one.
    Result r = path.empty() ? fd::kFileErrNotFound : FidWriteFileSafely(path, image.data(), image.size());
    // masterChanged stays set on a failure, so the next save writes the list again.
    if (r != 0) {
        if (!g.masterFailReported) {
            Print("Could not update master volume: %s\n", path.c_str());
            Print("Error %u: %s\n", unsigned(r), FileErrorText(r));
        }
        g.masterFailReported = true;
        return r;
    }
    g.masterFailReported = false;
    g.masterChanged = false;
    return 0;
}

void FidHoldSaves(bool hold) { gSavesHeld = hold; }

const FidFault& FidLastFault() { return gFault; }

Result FidSaveAll() {
    // While held, this reports success although the changes are still waiting; they go out with
    // the first save after the hold ends.
    if (gSavesHeld) return 0;
    Result first = FidSaveMaster();
    // When the master file cannot be written, no volume is written either, and all queues stay for
    // the next try.
    if (first != 0) return first;
    for (FidVolume* v = g.volumes; v; v = v->next) {
        if (!g.multiVolume && v->drive != g.primaryDrive) continue;
        if (v->flags & kFidVolTemporary) continue;
        // One volume's failure does not keep the others from being saved. The first error is
        // returned, and a failure already reported is not printed again.
        Result r = FidSaveVolume(v);
        if (r != 0) {
            if (!(v->flags & kFidVolReadOnlyReported) || !g.saveFailReported)
                Print("Error %lu saving volume information for %s (#%04hX):\n", (unsigned long)r, v->label,
                      v->id);
            g.saveFailReported = true;
            v->flags |= kFidVolReadOnlyReported;
            if (first == 0) first = r;
        }
    }
    if (first == 0) g.saveFailReported = false;
    return first;
}

// ---- loading ----

namespace {

Result ReadWhole(const std::string& path, std::vector<std::uint8_t>& data) {
    FidFileOps& ops = FidOps();
    int fdesc = -1;
    if (int e = ops.Open(path, false, false, &fdesc)) return Errno(e);
    off_t length = 0;
    Result r = Errno(ops.Length(fdesc, &length));
    if (r == 0) {
        data.resize(std::size_t(length));
        std::size_t got = 0;
        r = Errno(ops.PRead(fdesc, data.data(), data.size(), 0, &got));
        // data is cut to the bytes really read, so the size checks of the callers see a short read
        // as a short file.
        data.resize(got);
    }
    ops.Close(fdesc);
    return r;
}

}  // namespace

// Appends the volumes to the list in g as it goes, so the list should be empty at the start: a
// volume already there counts as listed twice. name serves the messages and the fault.
Result FidParseMaster(const std::uint8_t* data, std::size_t size, const char* name) {
    if (size < kFidHeaderSize) {
        Print("ERROR reading master volume file: %s\n", name);
        Fault(name, CutText(size, kFidHeaderSize, kFidMasterRecordSize));
        return fd::kFileErrBadName;
    }
    if (std::memcmp(data, "MHdr", 4) != 0 || Get32(data + 4) != 0 || Get16(data + 12) != kFidHeaderSize ||
        Get16(data + 14) != kFidMasterRecordSize) {
        Print("ERROR: Invalid or corrupted master volume file: %s\n", name);
        Fault(name, "bad header");
        return fd::kFileErrBadName;
    }
    // Tested after the header's shape and before any record, so a newer file is reported as such
    // and not as damaged.
    if (Get16(data + 10) >= 2) {
        Print("Version mis-match: obsolete TW Server software - wrong executable file?\n");
        Fault(name, Printed("format version %u, newer than this server's", unsigned(Get16(data + 10))), true);
        return fd::kFileErrBadName;
    }
    // A record cut short means the file lost its end: its volumes cannot be trusted.
    if ((size - kFidHeaderSize) % kFidMasterRecordSize != 0) {
        Print("ERROR: Invalid or corrupted master volume file: %s\n", name);
        Fault(name, CutText(size, kFidHeaderSize, kFidMasterRecordSize));
        return fd::kFileErrBadName;
    }
    g.lastVolumeId = Get16(data + 16);
    for (std::size_t off = kFidHeaderSize; off + kFidMasterRecordSize <= size; off += kFidMasterRecordSize) {
        const std::uint8_t* rec = data + off;
        if (std::memcmp(rec, "MVol", 4) != 0) {
            Fault(name, Printed("bad record at offset %zu", off));
            return fd::kFileErrBadName;
        }
        // Bit 0 marks a deleted record, which is passed over before its id is looked at.
        if (Get32(rec + 16) & 1) continue;
        std::uint16_t id = Get16(rec + 4);
        if (id == 0) {
            Print("Error: Volume record had NULL volume ID.\n");
            Fault(name, Printed("record at offset %zu has no volume id", off));
            return fd::kFileErrBadName;
        }
        char label[32], mapping[172];
        // The lengths are limited because a stored text need not have a terminator inside its
        // field.
        CopyName(label, reinterpret_cast<const char*>(rec + 20), 31);
        CopyName(mapping, reinterpret_cast<const char*>(rec + 52), 171);
        if (FidVolume* dup = FidFindVolume(id)) {
            Print("Error: Volume (#%04hX) duplicated, volumes %s and %s (%s).\n", id, dup->label, label, name);
            Fault(name, Printed("volume #%04X listed twice", unsigned(id)));
            return fd::kFileErrBadName;
        }
        FidVolume* v = NewVolume(id);
        if (!v) return fd::kFileErrNoMemory;
        v->drive = Get16(rec + 6);
        v->referenceId = Get32(rec + 8);
        v->serial = Get32(rec + 12);
        std::memcpy(v->label, label, sizeof label);
        std::memcpy(v->mapping, mapping, sizeof mapping);
        AppendVolume(v);
        // Keeps NewReferenceId above every id already stored, even if the clock has been set back.
        if (v->referenceId > g.lastReferenceId) g.lastReferenceId = v->referenceId;
    }
    return 0;
}

namespace {

Result LoadMaster(const std::string& path) {
    if (g.debug) Print("\nReading %s...\n", path.c_str());
    std::vector<std::uint8_t> data;
    if (Result r = ReadWhole(path, data)) {
        Print("ERROR: Cannot open volume file: %s\n", path.c_str());
        Fault(path, Printed("cannot be read (%s)", FileErrorText(r)));
        return fd::kFileErrOpenFailed;
    }
    Result r = FidParseMaster(data.data(), data.size(), path.c_str());
    if (r != 0) Print("%s(%u): %s\n", path.c_str(), unsigned(r), FileErrorText(r));
    return r;
}

}  // namespace

Result FidParseVolumeHeader(const std::uint8_t* data, std::size_t size, FidHeader* h) {
    if (size < kFidHeaderSize) return fd::kFileErrBadName;
    const bool v2 = std::memcmp(data, "VHd2", 4) == 0;
    const bool v1 = std::memcmp(data, "VHdr", 4) == 0;
    if (!v1 && !v2) return fd::kFileErrBadName;
    if (Get32(data + 4) != 0) return fd::kFileErrBadName;
    *h = FidHeader();
    h->converted = v1;
    // The current form states its header size and flags and counts in 32 bits. The older form has
    // no flags here and a 16-bit count at byte 24; as its flags read 0, such a file does not count
    // as optimised and FidOptimizeFile rewrites it at load.
    if (v2) {
        h->headerSize = Get16(data + 8);
        h->recordSize = Get16(data + 10);
        h->volumeId = Get16(data + 12);
        h->flags = Get16(data + 14);
        h->referenceId = Get32(data + 16);
        h->lastFileNumber = Get32(data + 20);
        h->count = Get32(data + 28);
    } else {
        h->headerSize = kFidHeaderSize;
        h->recordSize = Get16(data + 10);
        h->volumeId = Get16(data + 12);
        h->flags = 0;
        h->referenceId = Get32(data + 16);
        h->lastFileNumber = Get32(data + 20);
        h->count = Get16(data + 24);
    }
    // Records larger than the known size pass here. FidLoadVolume and FidAdoptVolumeFile then
    // compare the size exactly and report an unrecognised format.
    if (h->headerSize < kFidHeaderSize || h->recordSize < kFidRecordSize) return fd::kFileErrBadName;
    return 0;
}

namespace {

// Holds a parent as a number until all nodes exist, because a record can come before that of its
// parent.
struct Loaded {
    FidNode* node;
    std::uint32_t parentNumber;
};

// Makes the nodes of the live records and links them into the tree.
Result BuildTree(FidVolume* v, const std::uint8_t* data, std::size_t size, std::uint32_t headerCount,
                 const char* name) {
    std::vector<Loaded> loaded;
    // The division leaves no rest, because LoadVolumeFile has refused a file cut inside a record.
    std::size_t records = (size - kFidHeaderSize) / kFidRecordSize;
    loaded.reserve(records);
    const std::string dfltPO = DefaultPostOfficeName();
    auto& byNumber = v->tables->byNumber;
    byNumber.reserve(records);
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t off = kFidHeaderSize + i * kFidRecordSize;
        const std::uint8_t* rec = data + off;
        if (std::memcmp(rec, "VDir", 4) != 0) {
            Fault(name, Printed("bad record at offset %zu", off));
            return fd::kFileErrBadName;
        }
        if (g.debug && i && i % 1000 == 0)
            Print("Records processed (used/total): %lu / %lu\n", (unsigned long)loaded.size(),
                  (unsigned long)records);
        std::uint32_t flags = Get32(rec + 48);
        // Skipped before the number is checked, so a deleted record may bear the same number as a
        // live one.
        if (flags & 1) continue;
        std::uint32_t number = Get32(rec + 4);
        // The root and post-office numbers have fixed meanings in FidGetNode, so no record may
        // claim them. A repeated number is refused because byNumber can hold one node for it.
        if (number == 0 || number == kFidRootNumber || number == kFidPostOfficeNumber ||
            number > kFidLastFileNumber || byNumber.count(number)) {
            Print("FID error #%u: %s\n", unsigned(fd::kFileErrBadName), FileErrorText(fd::kFileErrBadName));
            Print("Error: bad or repeated file number [%04hX:%08lX] in %s\n", v->id, (unsigned long)number, name);
            Fault(name, Printed("bad or repeated file number %08lX at offset %zu", (unsigned long)number, off));
            return fd::kFileErrBadName;
        }
        auto* node = new (std::nothrow) FidNode;
        if (!node) return fd::kFileErrNoMemory;
        node->number = number;
        node->volume = v;
        CopyName(node->name, reinterpret_cast<const char*>(rec + 16), kFidMaxName);
        node->recordOffset = std::uint32_t(off);
        byNumber.emplace(number, node);
        std::uint32_t parent = Get32(rec + 8);
        // Parent 0 is read as the root, so both ways of storing a top folder work.
        if (parent == 0) parent = kFidRootNumber;
        loaded.push_back({node, parent});
        if (number > v->lastFileNumber) {
            // A crash between records and header can leave the header behind: new numbers must
            // never repeat a stored one.
            v->lastFileNumber = number;
            v->flags |= kFidVolChanged;
        }
        // The first match becomes the post-office folder, found by its flag or, failing that, by
        // its default name directly under the root. A match by name is queued so that the flag
        // reaches the file.
        if (flags & kFidNodePostOffice) {
            node->flags |= kFidNodePostOffice;
            if (!v->postOffice) v->postOffice = node;
        } else if (!v->postOffice && parent == kFidRootNumber && SameName(node->name, dfltPO.c_str())) {
            node->flags |= kFidNodePostOffice;
            v->postOffice = node;
            Enqueue(node, false);
        }
    }
    v->loadedCount = std::uint32_t(loaded.size());
    // Done before the child lists are built, since LinkChild enters the node in the name table
    // under the name it has then.
    if (v->postOffice) CopyName(v->postOffice->name, ConfiguredPostOfficeName().c_str(), kFidMaxName);
    // A wrong count does not fail the load: the records are taken as right, and marking the volume
    // changed gets a corrected header written.
    if (loaded.size() != headerCount) {
        Print("*** Error: invalid volume file: %s\n", name);
        Print("*** Mismatch in header count (%lu).\n", (unsigned long)headerCount);
        Print("*** Auto-repairing file header to match actual count of %lu.\n", (unsigned long)loaded.size());
        v->flags |= kFidVolChanged;
    }
    // Pass 1: parent numbers to nodes.
    std::vector<FidNode*> parents(loaded.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        std::uint32_t pn = loaded[i].parentNumber;
        FidNode* p = pn == kFidRootNumber ? v->root : FidFindNode(v, pn);
        // One missing parent fails the whole volume, so that no record is quietly dropped from the
        // tree or hung up elsewhere.
        if (!p || p == loaded[i].node) {
            Print("FID error #%u: %s\n", unsigned(fd::kFileErrBadName), FileErrorText(fd::kFileErrBadName));
            Print("Error converting directory IDs.\n");
            Fault(name, Printed(p ? "record at offset %lu is its own parent %08lX"
                                  : "record at offset %lu names a missing parent %08lX",
                                (unsigned long)loaded[i].node->recordOffset, (unsigned long)pn));
            return fd::kFileErrBadName;
        }
        parents[i] = p;
        loaded[i].node->parent = p;  // for the cycle check; the child lists follow
    }
    // Every chain of parents must reach the root: a cycle would make every walk loop.
    {
        std::unordered_map<const FidNode*, int> state;  // 1 on the current walk, 2 reaches the root
        state.reserve(loaded.size());
        std::vector<const FidNode*> walk;
        // Walks up from each node until the root or a node known to reach it, so no node is passed
        // twice. With A below B below the root, the walk from A settles both and the one from B
        // stops at once. Meeting a node of the current walk again means a cycle.
        for (const Loaded& l : loaded) {
            walk.clear();
            const FidNode* n = l.node;
            while (n != v->root) {
                auto it = state.find(n);
                if (it != state.end()) {
                    if (it->second == 2) break;
                    Print("FID error #%u: %s\n", unsigned(fd::kFileErrBadName),
                          FileErrorText(fd::kFileErrBadName));
                    Print("Error converting directory IDs.\n");
                    Fault(name, Printed("folders form a cycle at file number %08lX", (unsigned long)n->number));
                    for (const Loaded& x : loaded) x.node->parent = nullptr;
                    return fd::kFileErrBadName;
                }
                state.emplace(n, 1);
                walk.push_back(n);
                n = n->parent;
            }
            for (const FidNode* w : walk) state[w] = 2;
        }
    }
    // Pass 2: the child lists, in file order.
    for (std::size_t i = 0; i < loaded.size(); ++i) LinkChild(parents[i], loaded[i].node);
    // Pass 3: records without a name are deleted. The post-office folder is never lost with
    // them: it moves to the root first (and in single-volume mode on to its place).
    for (const Loaded& l : loaded) {
        if (!l.node->name[0] && !(l.node->flags & kFidNodeDeleted)) {
            Print("Warning: Repairing invalid FID record: #%lX.\n", (unsigned long)l.node->number);
            // Has to happen before MarkSubtree, which would otherwise mark the post-office folder
            // deleted along with the nameless folder above it.
            if (v->postOffice && IsInSubtree(v->postOffice, l.node)) {
                UnlinkChild(v->postOffice);
                LinkChild(v->root, v->postOffice);
                Enqueue(v->postOffice, false);
            }
            MarkSubtree(l.node, true);
        }
    }
    return 0;
}

}  // namespace

// Rewrites the volume file without its deleted records. A crash at any step leaves either the
// old file or the new one in place under the file's name.
Result FidOptimizeFile(FidVolume* v, const std::string& path, std::vector<std::uint8_t>& data,
                       std::uint32_t headerCount) {
    if (data.size() < kFidHeaderSize || (data.size() - kFidHeaderSize) % kFidRecordSize != 0)
        return fd::kFileErrBadName;
    // headerCount is the number of live records by the header, so the rest are the deleted ones.
    // min keeps the subtraction from wrapping when the header claims more records than there are.
    const std::size_t records = (data.size() - kFidHeaderSize) / kFidRecordSize;
    const std::uint32_t threshold = CleanThreshold();
    // With the threshold at 8000, a file of 9000 records with 1500 live has 7500 deleted and is
    // left alone; with 500 live it has 8500 and is rewritten. A file never optimised is rewritten
    // whatever the numbers.
    if ((v->flags & kFidVolOptimised) && records - std::min<std::size_t>(records, headerCount) < threshold)
        return 0;
    FidFileOps& ops = FidOps();
    Print("Performing routine optimization (may take some time)...\n    Loading %s ...\n", path.c_str());
    std::string fresh = WithExtension(path, ".NEW");
    std::string old = WithExtension(path, ".OLD");
    // Left over from an interrupted run; the Open below would fail on it.
    if (ops.Exists(fresh)) {
        if (int e = ops.Unlink(fresh)) return Errno(e);
    }
    // Live records first, then by file number (signed); the deleted tail is dropped.
    struct Rec {
        bool deleted;
        std::int32_t number;
        std::size_t index;
    };
    std::vector<Rec> order;
    order.reserve(records);
    for (std::size_t i = 0; i < records; ++i) {
        const std::uint8_t* rec = data.data() + kFidHeaderSize + i * kFidRecordSize;
        // A record without its tag stops the work before anything is written, and the file stays
        // as it was.
        if (std::memcmp(rec, "VDir", 4) != 0) return fd::kFileErrBadName;
        order.push_back({(Get32(rec + 48) & 1) != 0, std::int32_t(Get32(rec + 4)), i});
    }
    Print("    Sorting %s ...\n", path.c_str());
    std::stable_sort(order.begin(), order.end(), [](const Rec& a, const Rec& b) {
        if (a.deleted != b.deleted) return !a.deleted;
        return a.number < b.number;
    });
    std::vector<std::uint8_t> image(data.begin(), data.begin() + kFidHeaderSize);
    // A converted header is written in the current form.
    FidHeader h;
    if (FidParseVolumeHeader(data.data(), data.size(), &h) == 0 && h.converted) {
        std::memset(image.data(), 0, kFidHeaderSize);
        std::memcpy(image.data(), "VHd2", 4);
        Put16(image.data() + 8, kFidHeaderSize);
        Put16(image.data() + 10, h.recordSize);
        Put16(image.data() + 12, h.volumeId);
        Put32(image.data() + 16, h.referenceId);
        Put32(image.data() + 20, h.lastFileNumber);
        Put32(image.data() + 28, h.count);
    }
    // Bit 0 tells later loads that this file has been through here; FidLoadVolume turns it back
    // into kFidVolOptimised.
    Put16(image.data() + 14, std::uint16_t(Get16(image.data() + 14) | 1));
    for (const Rec& r : order) {
        // The sort has put the deleted records last, so the first of them ends the copying.
        if (r.deleted) break;
        const std::uint8_t* rec = data.data() + kFidHeaderSize + r.index * kFidRecordSize;
        image.insert(image.end(), rec, rec + kFidRecordSize);
    }
    Print("    Saving (cleaning deletions) %s ...\n", path.c_str());
    int fdesc = -1;
    if (int e = ops.Open(fresh, true, true, &fdesc)) return Errno(e);
    Result r = Errno(ops.PWrite(fdesc, image.data(), image.size(), 0));
    if (r == 0) r = Errno(ops.Sync(fdesc));
    if (int e = ops.Close(fdesc); e && r == 0) r = Errno(e);
    if (r != 0) {
        ops.Unlink(fresh);
        return r;
    }
    // The old file stays reachable as ".OLD" (a second name of the same file) until the new one
    // has taken its name; the rename replaces the name in one step.
    if (ops.Exists(old)) {
        if (int e = ops.Unlink(old)) {
            ops.Unlink(fresh);
            return Errno(e);
        }
    }
    if (int e = ops.Link(path, old)) {
        ops.Unlink(fresh);
        return Errno(e);
    }
    // If the rename fails, path still names the old file, so both extra names can go.
    if (int e = ops.Rename(fresh, path)) {
        ops.Unlink(fresh);
        ops.Unlink(old);
        return Errno(e);
    }
    if (int e = ops.SyncFolder(FolderOf(path))) r = Errno(e);
    // When the folder could not be synced, the old file stays reachable as ".OLD".
    if (r == 0) ops.Unlink(old);
    // The caller builds the tree from data, and each node's recordOffset comes from the place of
    // its record there. It must therefore be the image now on disk, not the one before sorting.
    data.swap(image);
    v->flags |= kFidVolOptimised;
    return r;
}

namespace {

bool DriveMatches(const FidVolume* v, int drive) {
    fd::LBDriveInfo info;
    // The label and the description start with a length byte. Both must agree with the master
    // record, without regard to case, before a drive is taken for the volume's.
    if (fd::LBGetDriveInfo(drive, fd::kLBDriveLabel | fd::kLBDriveDesc | fd::kLBDriveKind, &info) != 0) return false;
    std::string label(reinterpret_cast<const char*>(info.label + 1), info.label[0]);
    std::string desc(reinterpret_cast<const char*>(info.desc + 1), info.desc[0]);
    return info.kind != 0 && SameName(label.c_str(), v->label) && SameName(desc.c_str(), v->mapping);
}

Result LoadVolumeFile(FidVolume* v, const std::string& path, std::uint32_t headerCount) {
    std::vector<std::uint8_t> data;
    if (Result r = ReadWhole(path, data)) {
        Fault(path, Printed("cannot be read (%s)", FileErrorText(r)));
        return r;
    }
    // Checked before the rewrite, and the reason why BuildTree can step through whole records.
    if (data.size() < kFidHeaderSize || (data.size() - kFidHeaderSize) % kFidRecordSize != 0) {
        Fault(path, CutText(data.size(), kFidHeaderSize, kFidRecordSize));
        return fd::kFileErrBadName;
    }
    if (Result r = FidOptimizeFile(v, path, data, headerCount)) {
        Print("Warning: preprocessing skipped (%lu: %s): %s\n", (unsigned long)r, FileErrorText(r), path.c_str());
        return r;
    }
    if (g.debug && data.size() > kFidHeaderSize)
        Print("Loading %lu FID records from %s...\n",
              (unsigned long)((data.size() - kFidHeaderSize) / kFidRecordSize), path.c_str());
    FidHeader h;
    FidParseVolumeHeader(data.data(), data.size(), &h);
    // A converted header is written back in the current form.
    if (h.converted) v->flags |= kFidVolChanged;
    return BuildTree(v, data.data(), data.size(), headerCount, path.c_str());
}

}  // namespace

Result FidLoadVolume(FidVolume* v) {
    FID_CHECK(v != 0);
    // The primary volume's file is "VOLUME.FID" in the post-office folder. Others are first sought
    // beside the master file; a file on their own drive is taken later by FidAdoptVolumeFile.
    if (v->id == kFidPrimaryVolume)
        v->flags |= kFidVolFileOnVolume;
    else
        v->flags &= ~kFidVolFileOnVolume;
    std::string path = VolumeFilePath(v);
    FidFileOps& ops = FidOps();
    Result r = 0;
    FidHeader h;
    if (path.empty() || !ops.Exists(path)) {
        r = fd::kFileErrNotFound;
        Fault(path.empty() ? VolumeFileName(v->id) : path, "missing");
    } else {
        std::vector<std::uint8_t> head(kFidHeaderSize);
        int fdesc = -1;
        if (int e = ops.Open(path, false, false, &fdesc)) {
            r = Errno(e);
            Print("ERROR: Could not open %s\n", path.c_str());
            Print("       %s\n", FileErrorText(r));
            Fault(path, Printed("cannot be opened (%s)", FileErrorText(r)));
        } else {
            std::size_t got = 0;
            r = Errno(ops.PRead(fdesc, head.data(), head.size(), 0, &got));
            ops.Close(fdesc);
            // Checks the bytes really read, not the size of the buffer, so a file shorter than a
            // header is refused.
            if (r == 0 && FidParseVolumeHeader(head.data(), got, &h) != 0) {
                r = fd::kFileErrBadName;
                Fault(path, got < kFidHeaderSize ? CutText(got, kFidHeaderSize, kFidRecordSize) : "bad header");
                Print("ERROR: Invalid or corrupted FID file: %s\n", path.c_str());
                Print("       %s\n", FileErrorText(r));
            }
        }
    }
    // The steps from here on run while r is 0, so the first failure skips the rest and reaches the
    // clean-up at the end. Both the id and the reference id must agree with the master record,
    // which keeps a file of some other volume out.
    if (r == 0 && h.volumeId != v->id) {
        Print("Error loading volume info - unexpected vol ID (%04hX):\n  for %s\n", h.volumeId, path.c_str());
        Fault(path, Printed("holds volume #%04X, not #%04X", unsigned(h.volumeId), unsigned(v->id)));
        r = fd::kFileErrBadName;
    }
    if (r == 0 && h.referenceId != v->referenceId) {
        Print("Error loading volume (%04X) info - invalid ref ID :\n  for %s\n", unsigned(v->id), path.c_str());
        Fault(path, "reference id differs from the master file's");
        r = fd::kFileErrBadName;
    }
    if (r == 0 && h.recordSize != kFidRecordSize) {
        v->flags |= kFidVolReadOnly;
        Print("Error loading volume info: unrecognized file format.\n");
        Fault(path, Printed("records of %u bytes, not %zu", unsigned(h.recordSize), kFidRecordSize));
        r = fd::kFileErrBadName;
    }
    if (r == 0) {
        // A volume kept beside the master file has its drive checked by label and description. If
        // they do not fit, all 26 drives are searched and the volume follows its label to the new
        // letter.
        bool mounted = (v->flags & kFidVolFileOnVolume) || v->drive == g.primaryDrive || DriveMatches(v, v->drive);
        if (!mounted) {
            for (int d = 0; d < 26; ++d) {
                if (d != v->drive && DriveMatches(v, d)) {
                    v->drive = std::uint16_t(d);
                    mounted = true;
                    break;
                }
            }
        }
        if (mounted)
            v->flags |= kFidVolMounted;
        else
            v->flags &= ~kFidVolMounted;
        if (h.flags & 1) v->flags |= kFidVolOptimised;
        // Comes from the header at first; BuildTree raises it when a record has a higher number.
        v->lastFileNumber = h.lastFileNumber;
        if (v->id == kFidPrimaryVolume) v->drive = std::uint16_t(g.primaryDrive);
        r = LoadVolumeFile(v, path, h.count);
        if (r == 0) {
            if (g.debug) Print("Recognized %s\n", path.c_str());
            // The drive may have changed above, so the master file is due for writing.
            MarkMaster();
        } else {
            Print("Error #%u: %s\n", unsigned(r), FileErrorText(r));
            Print("ERROR: Could not read volume file.\n");
        }
    }
    if (r != 0) {
        // Drops whatever part of the tree was built. The read-only flag then makes CheckWritable
        // refuse every save, so the empty tree cannot be written over the volume's file.
        ClearTree(v);
        v->flags |= kFidVolReadOnly;
    }
    return r;
}

namespace {

// In single-volume mode the post-office folder lies where the configured path says, below the
// installation home: its node moves under the node of that folder's parent.
Result PlacePostOffice(FidVolume* v) {
    if (!v->postOffice) FID_CHECK(v->postOffice != 0);
    std::string host = PostOfficeHost();
    std::size_t cut = host.rfind('\\');
    // A network path, or a folder on another drive than the volume's, has no place in this tree
    // and is left alone.
    if (host.size() < 3 || cut == std::string::npos || DriveOfHostPath(host) != v->drive) return 0;
    FidNode* node = v->root;
    // Takes the folders between the drive and the last component: "C:\APP\DATA\PPO" has its last
    // backslash at 11 and gives "APP\DATA", while "C:\PPO" has it at 2 and gives nothing, so the
    // node belongs under the root.
    std::string rest = host.substr(3, cut > 3 ? cut - 3 : 0);
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('\\', start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        start = end + 1;
        // Doubled backslashes give empty parts, which are passed over.
        if (part.empty()) continue;
        if (part.size() > kFidMaxName) return fd::kFileErrNameTooLong;
        FidNode* child;
        if (Result r = FidFindOrCreateChild(&child, node, part.c_str())) return r;
        node = child;
    }
    // The test is needed because FidMove refuses a move to the parent the node already has. The
    // null name keeps the present one.
    if (v->postOffice->parent != node) return FidMove(v->postOffice, node, nullptr);
    return 0;
}

void RefreshLabels() {
    for (FidVolume* v = g.volumes; v; v = v->next) {
        // Looks at mounted volumes whose file lies on the drive itself. For them the drive's
        // present serial, label and description replace those in the master record.
        if (!(v->flags & kFidVolMounted) || !(v->flags & kFidVolFileOnVolume)) continue;
        fd::LBDriveInfo info;
        if (fd::LBGetDriveInfo(v->drive, fd::kLBDriveLabel | fd::kLBDriveDesc | fd::kLBDriveSerial, &info) != 0)
            continue;
        char label[32], mapping[172];
        CopyName(label, std::string(reinterpret_cast<char*>(info.label + 1), info.label[0]).c_str(), 31);
        CopyName(mapping, std::string(reinterpret_cast<char*>(info.desc + 1), info.desc[0]).c_str(), 171);
        bool changed = false;
        if (info.serial != v->serial) {
            Print("Warning: Volume #%04hX serial # has changed from %08lX to %08lX.\n", v->id,
                  (unsigned long)v->serial, (unsigned long)info.serial);
            v->serial = info.serial;
            changed = true;
        }
        if (std::strcmp(label, v->label) != 0) {
            Print("Note: Volume #%04hX label has changed from \"%s\" to \"%s\".\n", v->id, v->label, label);
            std::memcpy(v->label, label, sizeof label);
            changed = true;
        }
        if (std::strcmp(mapping, v->mapping) != 0) {
            // Two descriptions that both begin with a bracket are taken over without a message.
            if (!(mapping[0] == '[' && v->mapping[0] == '['))
                Print("Note: Volume #%04hX mapping has changed from \"%s\" to \"%s\".\n", v->id, v->mapping,
                      mapping);
            std::memcpy(v->mapping, mapping, sizeof mapping);
            changed = true;
        }
        // The save at the end of FidInit's bracket picks this up.
        if (changed) MarkMaster();
    }
}

}  // namespace

Result FidAdoptVolumeFile(int drive, FidVolume* given);

Result FidInit(int multiVolume) {
    // Starts from nothing: volumes, queues and settings of an earlier start are dropped.
    FidForget();
    if (std::uint32_t limit = fd::LBPathLimit())
        Print("Note: Enforcing a maximum path length of %lu characters.\n", (unsigned long)limit);
    g.multiVolume = multiVolume != 0;
    std::string appHost = FidHostPath(FidAppFolder());
    g.primaryDrive = DriveOfHostPath(appHost);
    // A host path without a drive letter falls back to drive 2, which is C.
    if (g.primaryDrive < 0) g.primaryDrive = 2;
    ReadDebugKeys();
    // The fault lies outside State and outlives FidForget, so it is emptied here, before the first
    // read.
    gFault = FidFault();
    std::string master = MasterPath();
    if (master.empty() || !FidOps().Exists(master)) return fd::kFileErrBadName;
    g.initialised = true;
    // The bracket gathers all repairs and moves of the load into one save at the end. Without it
    // the marking calls would start saving while volumes are still being read.
    FidBeginOp();
    Result r = LoadMaster(master);
    if (r == 0) {
        FidVolume* primary = FidFindVolume(kFidPrimaryVolume);
        if (!primary) {
            Print("Missing volume info for primary volume (#%04hX).\n", kFidPrimaryVolume);
            Fault(master, Printed("no record of the primary volume #%04X", unsigned(kFidPrimaryVolume)));
            r = fd::kFileErrBadName;
        } else {
            r = FidLoadVolume(primary);
            // A single volume must have its post-office folder, and the folder is moved to where
            // the configured path says.
            if (r == 0 && !g.multiVolume) {
                if (!primary->postOffice) {
                    Print("Assertion failed: %s, file %s, line %d\n", "pPONode != 0", kModule, __LINE__);
                    r = fd::kFileErrBadArgument;
                } else {
                    r = PlacePostOffice(primary);
                }
            }
        }
        for (FidVolume* v = g.volumes; r == 0 && v; v = v->next) {
            if (v->id == kFidPrimaryVolume) continue;
            if (!g.multiVolume) continue;  // 4119: other drives are not used
            // The result is dropped on purpose of the loop's condition: another volume that fails
            // is left empty and read-only, and the start goes on.
            FidLoadVolume(v);
        }
    }
    if (r == 0 && g.multiVolume) {
        // Listed volumes not yet mounted are tried on their recorded drive first. The second round
        // looks at all other drives and matches files to volumes by the id in the header.
        for (FidVolume* v = g.volumes; v; v = v->next)
            if (!(v->flags & kFidVolMounted) && v->drive != g.primaryDrive) FidAdoptVolumeFile(v->drive, v);
        for (int d = 0; d < 26; ++d)
            if (d != g.primaryDrive) FidAdoptVolumeFile(d, nullptr);
    }
    if (r == 0) {
        for (FidVolume* v = g.volumes; v; v = v->next)
            if (!(v->flags & kFidVolMounted) && (g.multiVolume || v->id == kFidPrimaryVolume))
                Print("Error: volume #%04hX (%s) unavailable (not found).\n", v->id, v->label);
        RefreshLabels();
    }
    if (r == 0) return FidEndOp();
    // A failed start closes its bracket without saving, so it writes nothing of what it queued.
    FidAbortOp();
    return r;
}

// ---- more volumes ----

Result FidAdoptVolumeFile(int drive, FidVolume* given) {
    // With a given volume, the file must be that one's. With null, the id in the file picks the
    // volume from the list, and a volume already mounted is left alone.
    if (!g.multiVolume) return fd::kFileErrBadDrive;
    std::uint32_t kind = fd::LBGetDriveType(drive);
    if (kind == 0 || kind == 2) return fd::kFileErrBadDrive;
    std::string folder = PostOfficeOnDrive(drive);
    if (folder.empty()) return fd::kFileErrBadDrive;
    std::string path = folder + "/VOLUME.FID";
    // The primary volume's own file has the same name and must not be adopted as another's.
    if (path == FidPostOfficeFolder() + "/VOLUME.FID" || !FidOps().Exists(path)) return fd::kFileErrNotFound;
    std::vector<std::uint8_t> head;
    if (Result r = ReadWhole(path, head)) return r;
    FidHeader h;
    if (FidParseVolumeHeader(head.data(), head.size(), &h) != 0) {
        Print("ERROR: Invalid or corrupted FID file: %s\n", path.c_str());
        return fd::kFileErrBadName;
    }
    FidVolume* v = given;
    if (!v) {
        v = FidFindVolume(h.volumeId);
        // A file whose id is not in the master list is ignored without an error.
        if (!v) return 0;
        if (v->flags & kFidVolMounted) return fd::kFileErrExists;
    } else if (v->id != h.volumeId) {
        return fd::kFileErrBadDrive;
    }
    if (h.flags & 1) v->flags |= kFidVolOptimised;
    // An equal id is not enough: the reference id must match the master record too, as in
    // FidLoadVolume.
    if (h.referenceId != v->referenceId) {
        Print("Error loading volume (%04hX) info - invalid ref ID :\n  for %s\n", v->id, path.c_str());
        return fd::kFileErrBadName;
    }
    if (h.recordSize != kFidRecordSize) {
        Print("Error loading volume info: unrecognized file format:\n  for %s\n", path.c_str());
        return fd::kFileErrBadName;
    }
    // Set before loading because a failed try beside the master file left the volume read-only,
    // and because VolumeFilePath has to lead to the drive from now on.
    v->flags |= kFidVolMounted | kFidVolFileOnVolume;
    v->flags &= ~kFidVolReadOnly;
    v->drive = std::uint16_t(drive);
    v->lastFileNumber = h.lastFileNumber;
    // The load refuses repeated numbers, so nodes of an earlier load must not remain.
    ClearTree(v);
    Result r = LoadVolumeFile(v, path, h.count);
    if (r != 0) {
        ClearTree(v);
        v->flags |= kFidVolReadOnly;
    }
    MarkMaster();
    return r;
}

namespace {

Result CreateVolumeFile(FidVolume* v) {
    if (!g.multiVolume) return fd::kFileErrAccess;
    if ((v->flags & kFidVolFileOnVolume) && fd::LBGetDriveType(v->drive) == pf::kDriveCdRom)
        return fd::kFileErrWriteProtected;
    std::string path = VolumeFilePath(v);
    if (path.empty()) return fd::kFileErrNotFound;
    std::string folder = FolderOf(path);
    // Remembered so that a failure below takes away a folder made here and no other.
    bool madeFolder = false;
    if (!FidOps().Exists(folder)) {
        if (int e = FidOps().MakeFolder(folder)) return Errno(e);
        madeFolder = true;
    }
    if (FidOps().Exists(path)) {
        Print("Error: Unexpected file found: %s\n", path.c_str());
        return fd::kFileErrExists;
    }
    if (g.debug) Print("Creating %s\n", path.c_str());
    std::uint8_t hdr[kFidHeaderSize];
    std::uint32_t flags = v->flags;
    // Set before the header is built, since BuildVolumeHeader copies it into the file; a file
    // without records has nothing to clean.
    v->flags |= kFidVolOptimised;
    BuildVolumeHeader(v, 0, hdr);
    Put32(hdr + 20, kFidRootNumber);
    v->flags = flags | kFidVolOptimised;
    Result r = FidWriteFileSafely(path, hdr, sizeof hdr);
    if (r != 0) {
        Print("Error creating volume file: %s\n", path.c_str());
        Print("Error: %s\n", FileErrorText(r));
        // rmdir removes an empty folder only, so anything else in it stays.
        if (madeFolder) ::rmdir(folder.c_str());
        return r;
    }
    // The post-office folder of the volume.
    FidNode* po = FidFindChild(v->root, ConfiguredPostOfficeName().c_str());
    if (!po && FidCreateNode(ConfiguredPostOfficeName().c_str(), v->root, &po) == 0) {
        po->flags |= kFidNodePostOffice;
    }
    if (po) v->postOffice = po;
    return 0;
}

}  // namespace

Result FidAddVolume(int drive, bool temporary, bool create, const fd::LBDriveInfo* given, FidVolume** out) {
    FID_CHECK(out != 0);
    *out = nullptr;
    if (!g.multiVolume && drive != g.primaryDrive) return fd::kFileErrAccess;
    fd::LBDriveInfo info;
    if (given) {
        info = *given;
    } else if (Result r = fd::LBGetDriveInfo(drive, fd::kLBDriveName | fd::kLBDriveLabel | fd::kLBDriveDesc |
                                                        fd::kLBDriveKind | fd::kLBDriveSerial,
                                             &info)) {
        return r;
    }
    char label[32], mapping[172];
    CopyName(label, std::string(reinterpret_cast<char*>(info.label + 1), info.label[0]).c_str(), 31);
    CopyName(mapping, std::string(reinterpret_cast<char*>(info.desc + 1), info.desc[0]).c_str(), 171);
    // The same drive with the same label and mapping is the same volume, so asking again gives the
    // one already there.
    for (FidVolume* v = g.volumes; v; v = v->next) {
        if (v->drive == drive && SameName(v->label, label) && SameName(v->mapping, mapping)) {
            *out = v;
            return 0;
        }
    }
    std::uint32_t kind = info.kind;
    // create lets a volume be made on a drive whose kind is reported as 0.
    if (create && kind == 0) kind = 1;
    if (kind == 0) return fd::kFileErrBadDrive;
    if (kind == 2) return 4122;
    if (!g.multiVolume) return fd::kFileErrAccess;
    // Ids are not used again, so the supply ends when the last one has been given out, however few
    // volumes are left.
    if (g.lastVolumeId >= kFidLastVolumeId) return fd::kFileErrNoResources;
    FidBeginOp();
    FidVolume* v = NewVolume(std::uint16_t(g.lastVolumeId + 1));
    if (!v) {
        FidAbortOp();
        return fd::kFileErrNoMemory;
    }
    // Not taken back when the creation fails, so a failed try uses up its id.
    g.lastVolumeId = v->id;
    v->referenceId = NewReferenceId();
    v->serial = info.serial;
    std::memcpy(v->label, label, sizeof label);
    std::memcpy(v->mapping, mapping, sizeof mapping);
    v->drive = std::uint16_t(drive);
    v->flags |= kFidVolMounted;
    Result r = 0;
    if (!temporary) {
        r = CreateVolumeFile(v);
        MarkMaster();
    } else {
        v->flags |= kFidVolTemporary;
    }
    // The volume is not in the list yet, so freeing it is enough. The bracket is closed without a
    // save.
    if (r != 0) {
        FreeVolume(v);
        FidAbortOp();
        return r;
    }
    AppendVolume(v);
    // Gets the header written by the save in FidEndOp; a temporary volume is passed over there.
    v->flags |= kFidVolChanged;
    *out = v;
    return FidEndOp();
}

Result FidGetRootOfDrive(FidNode** node, int drive) {
    FID_CHECK(node != 0);
    *node = nullptr;
    if (!g.multiVolume && drive != g.primaryDrive) return fd::kFileErrAccess;
    for (FidVolume* v = g.volumes; v; v = v->next) {
        if (v->drive == drive && (v->flags & kFidVolMounted)) {
            *node = v->root;
            return 0;
        }
    }
    FidVolume* v;
    // A drive without a mounted volume gets a temporary one, which has a root in memory and no
    // file.
    if (Result r = FidAddVolume(drive, true, false, nullptr, &v)) return r;
    *node = v->root;
    return 0;
}

Result FidSetVolumeFileHome(std::uint16_t volumeId, bool onVolume) {
    if (!g.multiVolume) return fd::kFileErrAccess;
    FidVolume* v = FidFindVolume(volumeId);
    if (!v) return fd::kFileErrBadDrive;
    // A temporary volume has no file to move, so one is created at the wanted place. The temporary
    // flag goes once that has worked, and the volume is then saved like any other.
    if (v->flags & kFidVolTemporary) {
        if (onVolume)
            v->flags |= kFidVolFileOnVolume;
        else
            v->flags &= ~kFidVolFileOnVolume;
        if (Result r = CreateVolumeFile(v)) return r;
        v->flags &= ~kFidVolTemporary;
        MarkMaster();
        FidMarkVolume(v);
        return 0;
    }
    if (bool(v->flags & kFidVolFileOnVolume) == onVolume) return 0;
    if (onVolume && fd::LBGetDriveType(v->drive) == pf::kDriveCdRom) return fd::kFileErrWriteProtected;
    std::string from = VolumeFilePath(v);
    std::uint32_t saved = v->flags;
    // Sets the flag to its new value just long enough for VolumeFilePath to give the target. The
    // old flags come back below, so a failure on the way leaves the volume with its old file.
    if (onVolume)
        v->flags |= kFidVolFileOnVolume;
    else
        v->flags &= ~kFidVolFileOnVolume;
    std::string to = VolumeFilePath(v);
    v->flags = saved;
    if (to.empty()) return fd::kFileErrNotFound;
    if (FidOps().Exists(to)) {
        Print("Error: Unexpected file found: %s\n", to.c_str());
        return fd::kFileErrExists;
    }
    std::string folder = FolderOf(to);
    if (!FidOps().Exists(folder)) FidOps().MakeFolder(folder);
    std::vector<std::uint8_t> data;
    // The file is copied byte for byte, so the record offsets held by the nodes remain right. The
    // new copy is permanent before the old file goes.
    if (Result r = ReadWhole(from, data)) return r;
    if (Result r = FidWriteFileSafely(to, data.data(), data.size())) return r;
    // The move counts as done even if the old file cannot be removed; the message names the file
    // left over.
    if (int e = FidOps().Unlink(from)) {
        Print("Error %lu removing source file on volume .FID move.\n", (unsigned long)Errno(e));
        Print("  You are suggested to manually delete: %s\n", from.c_str());
    }
    if (onVolume)
        v->flags |= kFidVolFileOnVolume;
    else
        v->flags &= ~kFidVolFileOnVolume;
    MarkMaster();
    FidMarkVolume(v);
    return 0;
}

Result FidPurgeVolume(std::uint16_t volumeId) {
    FidVolume* v = FidFindVolume(volumeId);
    if (!v) return fd::kFileErrBadDrive;
    if (v->id == kFidPrimaryVolume) return fd::kFileErrAccess;
    if (!g.multiVolume && v->drive != g.primaryDrive) return fd::kFileErrAccess;
    if (v->root->firstChild && g.debug)
        Print("Purging volume %c: (#%04hX, \"%s\") ...", 'A' + v->drive, v->id, v->label);
    // Worked out first, because it depends on the volume, which is freed below.
    std::string path = VolumeFilePath(v);
    ClearTree(v);
    // A temporary volume just loses its nodes and stays in the list.
    if (!(v->flags & kFidVolTemporary)) {
        if (!path.empty() && FidOps().Exists(path) && FidOps().Unlink(path) == 0)
            Print("Deleted obsolete FID info file: %s\n", path.c_str());
        if (v->flags & kFidVolFileOnVolume) {
            std::string folder = FolderOf(path);
            // Succeeds only on an empty folder, so a post-office folder with other files in it
            // stays.
            if (::rmdir(folder.c_str()) == 0) Print("Removed empty directory: %s\n", folder.c_str());
        }
        RemoveVolume(v);
        FreeVolume(v);
        MarkMaster();
    }
    return FidSaveAll();
}

Result FidGetVolumeInfo(std::uint16_t volumeId, std::uint32_t flags, fd::LBDriveInfo* info) {
    FID_CHECK(info != 0);
    FidVolume* v = FidFindVolume(volumeId);
    if (!v) return fd::kFileErrBadDrive;
    Result r = fd::LBGetDriveInfo(v->drive, flags | 0x102, info);
    // The drive's information is completed with what the FID system knows, even when the query
    // failed: the volume id first, then on request a state where 2 means mounted and 4 read-only.
    Put16(info->reserved1, v->id);
    if (flags & 0x10) {
        std::uint32_t state = 0;
        if (v->flags & kFidVolMounted) state |= 2;
        if (v->flags & kFidVolReadOnly) state |= 4;
        Put32(info->reserved1 + 2, state);
    }
    info->drive = v->drive;
    // A listed volume is not reported with kind 0, which FidAddVolume would take for no drive.
    if ((flags & 8) && info->kind == 0) info->kind = 1;
    return r;
}

FidVolumeScan* FidBeginVolumeScan(std::uint32_t flags) {
    auto* scan = new (std::nothrow) FidVolumeScan;
    if (!scan) return nullptr;
    std::memcpy(&scan->tag, "evEV", 4);
    scan->flags = flags;
    // Stands for a scan that has not started; FidNextVolume then begins at drive 0.
    scan->drive = 0xFFFF;
    ReadDebugKeys();
    // Stays open until FidEndVolumeScan, so each scan must be ended or later changes are not
    // saved.
    FidBeginOp();
    return scan;
}

namespace {

// The tag tells a scan made by FidBeginVolumeScan from other memory; FidEndVolumeScan clears it.
bool ScanOk(const FidVolumeScan* scan) { return scan && std::memcmp(&scan->tag, "evEV", 4) == 0; }

}  // namespace

Result FidNextVolume(FidVolumeScan* scan, fd::LBDriveInfo* info) {
    FID_CHECK(ScanOk(scan));
    FID_CHECK(info != 0);
    if (!g.multiVolume) {
        // A single-volume scan gives the primary volume once and then the end.
        if (scan->drive != 0xFFFF) return fd::kFileErrEOF;
        scan->drive = std::uint16_t(g.primaryDrive);
        FidVolume* v = FidFindVolume(kFidPrimaryVolume);
        if (!v) {
            scan->drive = 0xFFFF;
            return fd::kFileErrBadDrive;
        }
        return FidGetVolumeInfo(v->id, scan->flags, info);
    }
    // Goes on after the drive given last, so each call returns at most one volume and the drives
    // come in order of their letters.
    for (int d = scan->drive == 0xFFFF ? 0 : scan->drive + 1; d < 26; ++d) {
        scan->drive = std::uint16_t(d);
        std::uint32_t kind = fd::LBGetDriveType(d);
        FidVolume* found = nullptr;
        for (FidVolume* v = g.volumes; v; v = v->next)
            if (v->drive == d && (v->flags & kFidVolMounted)) found = v;
        if (!found && (kind == 0 || kind == 2)) continue;
        bool made = false;
        if (!found) {
            // Drives without a volume are passed over unless the caller set this flag; then a
            // temporary volume is made for them.
            if (!(scan->flags & 0x1000)) continue;
            if (FidAddVolume(d, true, false, nullptr, &found) != 0) continue;
            made = true;
        }
        Result r = FidGetVolumeInfo(found->id, scan->flags, info);
        // Takes back the volume made a moment ago for a drive that cannot be described. A volume
        // that was there before stays, and its error is returned.
        if (r != 0 && made) {
            RemoveVolume(found);
            FreeVolume(found);
            continue;
        }
        return r;
    }
    // Back to the starting value, so another call would begin a new round.
    scan->drive = 0xFFFF;
    return fd::kFileErrEOF;
}

Result FidEndVolumeScan(FidVolumeScan* scan) {
    FID_CHECK(ScanOk(scan));
    scan->tag = 0;
    delete scan;
    // Closes the bracket opened with the scan; changes held back meanwhile are saved here if it
    // was the outermost.
    return FidEndOp();
}

}  // namespace tw::kernel

namespace tw::kernel {

Result FidMakeStore(const std::string& folder) {
    FidFileOps& ops = FidOps();
    const std::string master = folder + "/MASTER.FID";
    const std::string volume = folder + "/VOLUME.FID";
    // Either file alone is enough to refuse, so an existing store is not overwritten.
    if (ops.Exists(master) || ops.Exists(volume)) return fd::kFileErrExists;
    int drive = DriveOfHostPath(FidHostPath(FidAppFolder()));
    if (drive < 0) return fd::kFileErrBadDrive;
    fd::LBDriveInfo info;
    fd::LBGetDriveInfo(drive, fd::kLBDriveLabel | fd::kLBDriveDesc | fd::kLBDriveSerial, &info);
    // This volume serves to build the two images and is not entered in the list, so a running
    // system's volumes are not touched.
    FidVolume* v = NewVolume(kFidPrimaryVolume);
    if (!v) return fd::kFileErrNoMemory;
    v->drive = std::uint16_t(drive);
    v->referenceId = NewReferenceId();
    v->serial = info.serial;
    CopyName(v->label, std::string(reinterpret_cast<char*>(info.label + 1), info.label[0]).c_str(), 31);
    CopyName(v->mapping, std::string(reinterpret_cast<char*>(info.desc + 1), info.desc[0]).c_str(), 171);
    // Written into the header so that the first load does not rewrite a file that has nothing to
    // clean.
    v->flags = kFidVolOptimised;
    // The number after the root's goes to the post-office folder below, so the first file made
    // later gets the one after that.
    v->lastFileNumber = kFidRootNumber + 1;
    std::vector<std::uint8_t> image = FidMasterImage(kFidPrimaryVolume, v);
    std::vector<std::uint8_t> vol(kFidHeaderSize + kFidRecordSize);
    BuildVolumeHeader(v, 1, vol.data());
    // A node on the stack is enough, as BuildRecord reads just its number, parent, flags and name.
    // Its flag makes BuildRecord fill in the default name.
    FidNode po;
    po.number = kFidRootNumber + 1;
    po.parent = v->root;
    po.flags = kFidNodePostOffice;
    BuildRecord(&po, vol.data() + kFidHeaderSize);
    // Both images are complete by now; po.parent must not be used after this.
    FreeVolume(v);
    // The volume file comes first, so the master file, which FidInit looks for, does not appear
    // before the volume it lists.
    if (Result r = FidWriteFileSafely(volume, vol.data(), vol.size())) return r;
    return FidWriteFileSafely(master, image.data(), image.size());
}

}  // namespace tw::kernel
