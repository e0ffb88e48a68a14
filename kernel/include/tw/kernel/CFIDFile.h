// The server's file class: a text file that also holds the node of the FID
// tree for the file or folder it names. It can be placed by FID (volume id and
// file number), and every operation that walks, creates, renames, moves or
// deletes a path keeps the tree in step, so every file the server touches has
// a FID. Results are 0 or the file-library codes.
#pragma once

#include <functional>

#include <cstdint>

#include "tw/foundation/CTextFile.h"
#include "tw/kernel/FidSystem.h"

namespace tw::kernel {

// GetKind of a FID file: a disk file (1) with the FID bit (4).
inline constexpr int kFileKindFID = 5;

class CFIDFile : public foundation::CTextFile {
public:
    CFIDFile();
    // Saves pending FID changes when no operation bracket is open.
    ~CFIDFile() override;

    // Takes the other file's place (and its node when it is a FID file).
    Result CopySpecFrom(foundation::CFile* other) override;
    int GetKind() override;
    // The root of the drive's volume.
    Result SetDrive(int index) override;
    // Attach.
    Result SetFileID(std::uint16_t volume, std::int32_t fileRef, std::uint32_t access) override;
    // The installation home plays the program's folder; its drive's root is the program's root.
    Result IAppRelative() override;
    Result IAppRoot() override;
    Result GoToParent() override;
    Result EnterFolderC(const char* name) override;
    Result EnterFolder(ConstStringPtr name) override;
    Result SetLeafName(ConstStringPtr name, bool sanitise) override;
    Result SetLeafNameC(const char* name, bool sanitise) override;
    // Volume id, file number and leaf name; 4125 without a node.
    Result GetFileID(std::uint16_t* volume, std::uint32_t* file, StringPtr leaf) override;
    // Moves the entry into the target (a FID file, else 4125); the node follows it.
    Result MoveFile(foundation::CFile* dest, StringPtr newName) override;
    // Renames the entry (a folder only when named as itself, else 4125); the node follows it.
    Result Rename(ConstStringPtr newName) override;
    // Deletes the folder and its node's subtree.
    Result DeleteFolder() override;
    // The base operation, then all FID changes are saved.
    Result Flush() override;
    // Flush, except that inside the running task's sync batch (SyncBatch.h) the file is only
    // noted for the batch's commit; the FID changes are saved either way. 0 or the file code.
    Result FlushOrHold();
    // Flush, except that the file's sync may come later (SyncLaterNote in SyncBatch.h): for
    // bookkeeping that nothing else on the disk depends on. 0 or the file code.
    Result FlushLater();
    Result Commit() override;
    int Reset() override;
    // Rebuilds the node from the path.
    Result NameChanged() override;

    // Places the file on the node of (volume id, file number) and opens it with the access bits
    // (0: not opened). 4115 busy, 4105 no such FID; on failure the file is reset.
    Result Attach(std::uint16_t volumeId, std::uint32_t fileNumber, std::uint32_t access);
    // Places the file on a node; on failure the file is reset.
    Result PlaceOnNode(FidNode* node);
    // The node of the current path, or null (also once its node has left the tree).
    FidNode* Node() const;

private:
    struct Nest;
    FidNode* FolderNode() const;
    Result RebuildNode();
    // Runs a node lookup inside an operation bracket: on success the file takes
    // the node and the bracket ends (saving when it is the outermost); on
    // failure the file is reset and the bracket abandoned. The lookup's code,
    // else the save's.
    Result PlaceOnNode(const std::function<Result(FidNode**)>& lookup);
    // After the base moved or renamed the entry: the node takes the new place.
    Result Relocate(FidNode* node);
    void SetNode(FidNode* node);

    std::uint32_t nesting_ = 0;
    // The node, checked against the tree by its volume id and number before each use.
    FidNode* node_ = nullptr;
    std::uint16_t nodeVolume_ = 0;
    std::uint32_t nodeNumber_ = 0;
};

// A new FID file, or null when memory is short.
CFIDFile* NewCFIDFile();

}  // namespace tw::kernel
