// The FID file system: every file and folder the server keeps is named by a
// FID, a 16-bit volume id and a 32-bit file number, printed "[%04hX:%08lX]".
// Each volume keeps a tree of nodes (number, name, parent) in memory, loaded
// at start from the volume's FID file ("VOLUME.FID" or "VOL-%04X.FID") and
// written back as it changes; "MASTER.FID" lists the volumes. All of them lie
// in the post-office folder. Names compare without regard to case.
//
// Changes are written when the outermost operation bracket closes (at once
// outside brackets). Results are 0 or the file-library codes (FileErrors.h);
// an argument check prints "Assertion failed: ..." and returns 4125.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/foundation/LBFile.h"

namespace tw::kernel {

inline constexpr std::uint16_t kFidPrimaryVolume = 0x8001;
inline constexpr std::uint16_t kFidLastVolumeId = 0xFEFF;
inline constexpr std::uint32_t kFidRootNumber = 0xD000;
inline constexpr std::uint32_t kFidPostOfficeNumber = 252;
inline constexpr std::uint32_t kFidLastFileNumber = 0xFFFFFEFF;
// Live nodes a volume holds besides its root.
inline constexpr std::uint32_t kFidMaxLiveNodes = 65534;
inline constexpr std::size_t kFidMaxName = 31;

// FidVolume::flags.
enum : std::uint32_t {
    kFidVolMounted = 0x0001,
    kFidVolReadOnlyReported = 0x0002,
    kFidVolFileOnVolume = 0x0004,  // "VOLUME.FID" on the volume's own drive
    kFidVolReadOnly = 0x0010,
    kFidVolOptimised = 0x0100,
    kFidVolChanged = 0x1000,
    kFidVolTemporary = 0x2000,
};

// FidNode::flags.
enum : std::uint32_t {
    kFidNodeDeleted = 0x01,
    kFidNodeChanged = 0x02,
    kFidNodePostOffice = 0x20,
};

struct FidVolume;
struct FidVolumeTables;

struct FidNode {
    FidNode* nextSibling = nullptr;
    FidNode* nextChanged = nullptr;
    std::uint32_t number = 0;
    FidVolume* volume = nullptr;
    FidNode* firstChild = nullptr;
    FidNode* parent = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t recordOffset = 0;  // where its record lies in the FID file; 0 = not stored
    std::uint32_t dirID = 0;
    char name[kFidMaxName + 1] = {};
    // Bookkeeping of the tree: the previous sibling, the last child, whether it is queued.
    FidNode* prevSibling = nullptr;
    FidNode* lastChild = nullptr;
    bool queued = false;
    bool duplicateName = false;  // a sibling of the same name came first
    // A plain file the object store made: nothing keeps its number, it is found again by its
    // folder and name (and given a record again when a power loss took the unsynced one), so
    // the sync of its new record may come with the server's later syncs.
    bool leafFile = false;
};

struct FidVolume {
    FidVolume* next = nullptr;
    std::uint16_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t lastFileNumber = kFidRootNumber;
    std::uint32_t loadedCount = 0;
    std::uint32_t newCount = 0;
    FidNode* root = nullptr;
    FidNode* postOffice = nullptr;
    FidNode* changedHead = nullptr;
    FidNode* changedTail = nullptr;
    std::uint16_t drive = 0;
    std::uint32_t referenceId = 0;
    std::uint32_t serial = 0;
    std::uint16_t volumeRef = 0;
    char label[32] = {};
    char mapping[172] = {};
    FidVolumeTables* tables = nullptr;  // lookup tables of the tree
};

// Start, save, operation bracket.
// Loads the master file and the volumes (multiVolume 0: only the primary drive); 0, 4118
// when "MASTER.FID" is missing or damaged, or the first load error.
Result FidInit(int multiVolume);
// While held, saves write nothing and the changes wait for the first save after the hold
// (a start that may still be refused leaves the files as they were).
void FidHoldSaves(bool hold);
// What made the last FidInit fail: the file (a Linux path, or the name when no path is known)
// and what is wrong with it; what is empty when no fault was found.
struct FidFault {
    std::string file;
    std::string what;
    bool newerFormat = false;  // made by a newer server, not damaged
};
const FidFault& FidLastFault();
// Drops every volume and node without saving (the state of a process that never started).
void FidForget();
// Writes the master file when it changed, then every volume's changes; the first error.
Result FidSaveAll();
void FidBeginOp();
// Closes a bracket; the outermost one saves (FidSaveAll's result); 4125 without a bracket.
Result FidEndOp();
// Closes a bracket without saving.
void FidAbortOp();
bool FidIsMultiVolume();
// The nesting depth of operation brackets.
std::uint32_t FidOpDepth();

// The first volume of the list (null when none is known).
FidVolume* FidFirstVolume();
// The volume of that id, or null.
FidVolume* FidFindVolume(std::uint16_t volumeId);

// Nodes.
// The root of the volume; 4105 when no volume has the id.
Result FidGetRoot(FidNode** node, std::uint16_t volumeId);
// 252 the post-office folder, 0xD000 the root, else a live node; 4105 when none.
Result FidGetNode(FidNode** node, std::uint16_t volumeId, std::uint32_t fileNumber);
// The root of the mounted volume on the drive; a temporary volume is made for a drive
// without one (multi-volume mode; 4117 for another drive in single-volume mode).
Result FidGetRootOfDrive(FidNode** node, int drive);
// The parent (the root's parent is the root itself); 4105 for no node.
Result FidGetParent(FidNode** parent, FidNode* node);
// *node becomes its live child of that number; 4105 when none.
Result FidFindChildByNumber(FidNode** node, std::uint32_t fileNumber);
// The live child of that name (compared without case); null when none.
FidNode* FidFindChild(FidNode* parent, const char* name);
// The child of that name, created when missing: 0, 4103 for a name over 31 characters,
// 4123 read-only volume, 4121 limits, 4125 bad arguments.
Result FidFindOrCreateChild(FidNode** node, FidNode* parent, const char* name);
Result FidFindOrCreateChildP(FidNode** node, FidNode* parent, ConstStringPtr name);
// Creates a child (no check for a sibling of the same name).
Result FidCreateNode(const char* name, FidNode* parent, FidNode** node);
// Moves the node under newParent, with newName (null keeps the name); a sibling of that name is
// deleted. 4117 root or same parent, 4116 another volume, 4103 long name, 4125 bad arguments
// or a move under the node's own subtree.
Result FidMove(FidNode* node, FidNode* newParent, const char* newName);
// Renames the node (Pascal name); a sibling of that name is deleted. 4125 empty name, 4103
// long name, 4117 the root.
Result FidRename(FidNode* node, ConstStringPtr name);
// Marks the node and its subtree deleted and sets *node to null; 4117 for the root.
Result FidDelete(FidNode** node);
// The next file number of the volume; 4119 unknown volume, 4121 after 0xFFFFFEFF.
Result FidNewFileNumber(std::uint16_t volumeId, std::uint32_t* number);
// The node of that number (deleted ones too); with remove, takes it out of the tables and
// frees it (unless it has children). The root for 0xD000; null when none.
FidNode* FidLookup(FidVolume* volume, std::uint32_t fileNumber, bool remove);
// The live node of that number, or null.
FidNode* FidFindNode(FidVolume* volume, std::uint32_t fileNumber);
// Marks the node changed (or deleted with its subtree); saves at once outside brackets.
Result FidMarkNode(FidNode* node, bool deleted);
// Marks the volume's header changed.
void FidMarkVolume(FidVolume* volume);
// Live nodes of the volume besides its root (loaded plus new).
std::uint32_t FidLiveCount(const FidVolume* volume);
// The host path ("C:\dir\leaf") of a node into out; 4103 when too long, 4125 bad arguments,
// 4105 for a node whose volume has no drive.
Result FidNodePath(const FidNode* node, char* out, std::size_t size);

// Volumes.
// The drive-information record of the volume (flags asked of the file layer, plus 0x102);
// the volume id in its first two bytes. 4119 when no volume has the id.
Result FidGetVolumeInfo(std::uint16_t volumeId, std::uint32_t flags, foundation::LBDriveInfo* info);
// Adds a volume for the drive (multi-volume mode): 0, 4117, 4119, 4121, 4122, 4123, 4106.
Result FidAddVolume(int drive, bool temporary, bool create, const foundation::LBDriveInfo* info,
                    FidVolume** volume);
// Keeps the volume's FID file on its own drive ("VOLUME.FID") or on the primary drive.
Result FidSetVolumeFileHome(std::uint16_t volumeId, bool onVolume);
// Forgets a volume and its tree and deletes its FID file; 4119 unknown, 4117 primary.
Result FidPurgeVolume(std::uint16_t volumeId);

struct FidVolumeScan {
    std::uint32_t tag;  // "evEV"
    std::uint32_t flags;
    std::uint16_t drive;
};
// Starts a scan of the drives (opens a bracket); null when memory is short.
FidVolumeScan* FidBeginVolumeScan(std::uint32_t flags);
// The next drive's information record; 4107 at the end, 4125 for a bad scan.
Result FidNextVolume(FidVolumeScan* scan, foundation::LBDriveInfo* info);
// Ends the scan and closes its bracket (saving); 4125 for a bad scan.
Result FidEndVolumeScan(FidVolumeScan* scan);

// Locations (Linux paths).
// The folder that plays the program's folder: the installation home.
std::string FidAppFolder();
// The post-office folder in which MASTER.FID lies; "" while it cannot be known.
std::string FidPostOfficeFolder();
// The host path of a Linux folder ("C:\..."); "" when no drive holds it.
std::string FidHostPath(const std::string& linuxPath);

}  // namespace tw::kernel
