// The disk file: CFile on the host file system. The object names the folder
// joined with the leaf (with an empty leaf, the folder itself) by its host
// path; only one stream is open at a time, the data fork (fork 0) or the
// resource fork (fork 1, the stream ":AFP_Resource" of the file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/foundation/CFile.h"
#include "tw/foundation/FileDialog.h"

namespace tw::foundation {

class CDiskFile : public CFile {
public:
    CDiskFile();
    ~CDiskFile() override;

    Result CopySpecFrom(CFile* other) override;
    Result ChooseFile(std::uint32_t unused, int mode, std::uint32_t flags, ConstStringPtr title) override;
    Result ChooseFileFromResources(std::int16_t id, int mode) override;
    Result SetDrive(int index) override;
    Result SetFileID(std::uint16_t volume, std::int32_t fileRef, std::uint32_t access) override;
    Result IAppRelative() override;
    Result IAppRoot() override;
    Result GoToParent() override;
    Result EnterFolderC(const char* name) override;
    Result EnterFolder(ConstStringPtr name) override;
    Result SetLeafName(ConstStringPtr name, bool sanitise) override;
    Result SetLeafNameC(const char* name, bool sanitise) override;
    Result Open(std::uint32_t access, std::uint32_t sharing) override;
    Result Read(void* buffer, std::int32_t* length) override;
    Result Write(const void* buffer, std::int32_t length) override;
    Result SetEOF(std::int32_t length) override;
    // Takes the disk space for the file to be length bytes long (it may grow to it); 0, or the
    // host's error with the file's length unchanged (a full disk).
    Result Reserve(std::int32_t length);
    std::int32_t Seek(std::int32_t offset, int mode) override;
    std::int32_t Sense() override;
    // Puts what this handle wrote on the disk (nothing to do when it only read); the host error otherwise.
    Result Flush() override;
    Result Commit() override;
    Result Close(int commit) override;
    void SetFork(std::uint32_t fork) override;
    std::uint32_t GetFork() override;
    Result GetLeafName(StringPtr buffer) override;
    Result GetLeafNameC(char* buffer) override;
    Result GetFolderName(int level, StringPtr buffer) override;
    Result GetFolderNameC(int level, char* buffer) override;
    Result GetFileID(std::uint16_t* volume, std::uint32_t* file, StringPtr leaf) override;
    Result GetDriveIndex(std::int16_t* index) override;
    int GetKind() override;
    Result GetLastResult() override;
    // The length of the selected fork (0xFFFFFFFF from 4 GB on); 0 when it cannot be read.
    std::uint32_t GetSize() override;
    bool Exists() override;
    bool IsOpen() override;
    bool IsFolder() override;
    Result GetInfo(CFileInfo* info) override;
    // Sets the modification date and the type and creator; the creation date stays as the
    // file system keeps it.
    Result SetInfo(const CFileInfo* info) override;
    std::uint32_t GetModDate() override;
    Result CountItems(std::uint32_t counts[2]) override;
    Result Create() override;
    Result CreateFolder() override;
    Result CreateUnique(bool folder, StringPtr leafName) override;
    // The system copy: replaces an existing destination, carries the fork and the information.
    Result CopyTo(CFile* dest) override;
    // Moves the file (or folder) to dest, or into dest when dest names an existing folder;
    // with newName, under a new letter name that is returned. Never replaces an entry.
    Result MoveFile(CFile* dest, StringPtr newName) override;
    Result Rename(ConstStringPtr newName) override;
    Result Delete() override;
    Result DeleteFolder() override;
    Result Execute(const char* parameters) override;
    Result FindFirst(LBFileInfo* info, StringPtr name) override;
    Result FindNext(LBFileInfo* info, StringPtr name) override;
    Result FindFirstC(LBFileInfo* info, char* name) override;
    Result FindNextC(LBFileInfo* info, char* name) override;
    Result FindClose() override;
    Result SetPath(ConstStringPtr path) override;
    Result SetPathC(const char* path) override;
    Result SetPathFromParts(ConstStringPtr drive, ConstStringPtr folder, ConstStringPtr name,
                            ConstStringPtr extension) override;
    Result GetFullName(StringPtr buffer, int maxLength) override;
    Result GetFullNameC(char* buffer, std::size_t size) override;
    Result SplitFullName(char* drive, char* folder, char* name, char* extension) override;
    int Reset() override;
    Result GetVolumeRef(std::uint16_t* volumeRef) override;
    Result GetDirID(std::uint32_t* dirID) override;
    Result SetVolumeRef(std::uint16_t volumeRef) override;
    Result SetDirID(std::uint16_t volumeRef, std::int32_t dirID) override;
    Result GetSpec(CFileSpec* spec) override;
    Result SetSpec(const CFileSpec* spec) override;
    Result NameChanged() override;

    // The leaf name as of the last successful MoveFile.
    const char* MovedLeaf() const { return movedLeaf_; }

    // Seeds the random source of the first letter of unique names.
    static void SeedUniqueNames(std::uint32_t seed);

protected:
    // The full host name with the fork's stream suffix; false when it cannot be built.
    bool StreamName(std::string& out);
    // The descriptor after any read-ahead is given back to the file position.
    int Descriptor();
    // Read-ahead for line reading: the bytes at file offsets [aheadStart_, aheadStart_ + ahead_.size())
    // of which the first aheadPos_ are consumed; the descriptor's position is at the end of them.
    std::vector<char> ahead_;
    std::int64_t aheadStart_ = 0;
    std::size_t aheadPos_ = 0;
    bool aheadActive_ = false;
    // Reads up to n bytes at the logical position through the read-ahead; *got the count.
    Result ReadAhead(char* buffer, std::size_t n, std::size_t* got);
    // Moves the logical position back to pos inside the read-ahead, else through the descriptor.
    bool SeekAhead(std::int64_t pos);

    char folder_[256] = {};
    char leaf_[32] = {};
    std::uint16_t volumeRef_ = 0;
    std::uint32_t dirID_ = 0;
    std::uint32_t forkCopy_ = 0;
    char movedLeaf_[32] = {};
    int fd_ = -1;
    // Written or cut through this handle since it opened or last reached the disk.
    bool unsynced_ = false;
    LBSearchHandle search_ = kLBNoSearch;
    LBFileInfo searchRec_ = {};

private:
    Result ChooseWith(FileDialogRequest& request);
    Result UniqueName(const std::string& folder, bool makeFolder, const std::string* moveFrom,
                      std::string& leafOut);
    Result FindEntry(Result r, LBFileInfo* info, char* name);
    void SetFolderLeaf(const std::string& folder, const std::string& leaf);
};

// A new disk file, or null when memory is short.
CDiskFile* NewDiskFile();
CFile* NewCFile();

}  // namespace tw::foundation
