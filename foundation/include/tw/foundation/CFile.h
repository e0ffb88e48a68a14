// The portable file object: one object names one file (or folder) and, while
// open, holds one open stream of it. CFile holds the state common to all files
// and the default behaviour of every operation; CDiskFile implements it on the
// host file system and CTextFile adds lines. Results are 0 or the codes of
// FileErrors.h.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/LBFile.h"

namespace tw::foundation {

// Access bits of Open.
enum : std::uint32_t { fsRead = 1, fsWrite = 2 };

// Sharing modes of Open; any other value counts as 0.
enum : std::uint32_t {
    kShareReadWrite = 0,  // others may read and write
    kShareWrite = 1,      // others may write but not read
    kShareRead = 2,       // others may read but not write
    kShareNone = 3,       // others may do neither
};

// Seek modes; any other value counts as 0.
enum : int { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// Kinds answered by GetKind.
enum : int { kFileKindAbstract = 0, kFileKindDisk = 1, kFileKindText = 2 };

// The file information record: filled by GetInfo, applied by SetInfo.
struct TW_PACKED CFileInfo {
    std::uint32_t fileType;
    std::uint32_t creator;
    std::uint16_t finderFlags;  // always 0 from the disk file
    unsigned char name[32];     // Pascal string, at most 31 characters
    std::uint8_t reserved[2];
    std::uint32_t dataLength;
    std::uint32_t rsrcLength;
    std::uint32_t createDate;   // seconds since 1904-01-01
    std::uint32_t modDate;      // seconds since 1904-01-01
};
TW_ASSERT_SIZE(CFileInfo, 60);

// CFileSpec, where a file lives: the leaf and folder pointers belong to the object that filled
// the record and stay valid only while it is unchanged.
struct CFileSpec {
    std::uint16_t volumeRef;
    std::uint32_t dirID;
    std::uint32_t fork;
    const char* leaf;
    const char* folder;
};

class CFile : public CRoot {
public:
    CFile();
    ~CFile() override;

    // Takes the other file's CFileSpec (GetSpec) into this one (SetSpec); the first failure.
    virtual Result CopySpecFrom(CFile* other);
    // Lets the user choose a file (mode 1 save, else open); 4109 when cancelled.
    virtual Result ChooseFile(std::uint32_t unused, int mode, std::uint32_t flags, ConstStringPtr title) = 0;
    // As ChooseFile, the dialog described by resource 'DLcd' id; 4109 when cancelled or missing.
    virtual Result ChooseFileFromResources(std::int16_t id, int mode) = 0;
    // Names the root of drive index 0-25.
    virtual Result SetDrive(int index) = 0;
    // Names and opens a stored file by volume and file number, where the class can.
    virtual Result SetFileID(std::uint16_t volume, std::int32_t fileRef, std::uint32_t access) = 0;
    // Names the program's own folder.
    virtual Result IAppRelative() = 0;
    // Names the root of the program's drive.
    virtual Result IAppRoot() = 0;
    // Names the parent of the folder.
    virtual Result GoToParent() = 0;
    // Enters the sub-folder named by a C string.
    virtual Result EnterFolderC(const char* name) = 0;
    // Enters the sub-folder named by a Pascal string.
    virtual Result EnterFolder(ConstStringPtr name) = 0;
    // Sets the leaf name (null clears it), cleaned first when sanitise is set.
    virtual Result SetLeafName(ConstStringPtr name, bool sanitise) = 0;
    virtual Result SetLeafNameC(const char* name, bool sanitise) = 0;
    // Opens the selected fork with the access bits and sharing mode.
    virtual Result Open(std::uint32_t access, std::uint32_t sharing) = 0;
    // Reads up to *length bytes; *length gets the count read; 4107 on a short read.
    virtual Result Read(void* buffer, std::int32_t* length) = 0;
    // Writes length bytes.
    virtual Result Write(const void* buffer, std::int32_t length) = 0;
    // Cuts or extends the open file to length bytes; the position ends there.
    virtual Result SetEOF(std::int32_t length) = 0;
    // Moves the position (kSeekStart, kSeekCurrent, kSeekEnd); the new position or -1.
    virtual std::int32_t Seek(std::int32_t offset, int mode) = 0;
    // The current position or -1.
    virtual std::int32_t Sense() = 0;
    // Pushes written data out; returns 0 here.
    virtual Result Flush();
    // Makes written data permanent; returns 0 here.
    virtual Result Commit();
    // Closes the open stream (commit 1 after a completed write).
    virtual Result Close(int commit) = 0;
    // Selects the fork: 0 the data fork, 1 the resource fork.
    virtual void SetFork(std::uint32_t fork);
    virtual std::uint32_t GetFork();
    // The leaf name into a 32-byte Pascal or C buffer.
    virtual Result GetLeafName(StringPtr buffer) = 0;
    virtual Result GetLeafNameC(char* buffer) = 0;
    // One component of the folder (-1 the last, 0 the drive) into a 256-byte buffer.
    virtual Result GetFolderName(int level, StringPtr buffer) = 0;
    virtual Result GetFolderNameC(int level, char* buffer) = 0;
    // Volume and file number of a stored file (outs may be null).
    virtual Result GetFileID(std::uint16_t* volume, std::uint32_t* file, StringPtr leaf) = 0;
    // Drive index of the file's folder; 4125 here.
    virtual Result GetDriveIndex(std::int16_t* index);
    // 0 abstract, 1 disk file, 2 text file; 0 here.
    virtual int GetKind();
    // The result of the last GetInfo made by GetSize.
    virtual Result GetLastResult();
    // Data plus resource length through GetInfo; the failure code when GetInfo fails.
    virtual std::uint32_t GetSize();
    virtual bool Exists() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsFolder() = 0;
    // Fills or applies the file information record; 4125 without a record.
    virtual Result GetInfo(CFileInfo* info) = 0;
    virtual Result SetInfo(const CFileInfo* info) = 0;
    // Modification date in seconds since 1904, 0 when unknown.
    virtual std::uint32_t GetModDate() = 0;
    // Counts folders (counts[0]) and files (counts[1]) of a folder; 4110 here.
    virtual Result CountItems(std::uint32_t counts[2]);
    virtual Result Create() = 0;
    virtual Result CreateFolder() = 0;
    // Creates a file (or folder) with a new letter name inside the named folder.
    virtual Result CreateUnique(bool folder, StringPtr leafName) = 0;
    // Copies this file's contents and information onto dest, 2048 bytes at a time.
    virtual Result CopyTo(CFile* dest);
    // Moves the file to dest; 4110 here.
    virtual Result MoveFile(CFile* dest, StringPtr newName);
    // Renames to a new leaf name or a full path; never replaces an existing entry.
    virtual Result Rename(ConstStringPtr newName) = 0;
    virtual Result Delete() = 0;
    virtual Result DeleteFolder() = 0;
    // Opens the file with its program, or starts it with the parameters.
    virtual Result Execute(const char* parameters) = 0;
    // Folder search over the named folder; the record (may be null) is completed with the
    // Macintosh information; 4107 at the end.
    virtual Result FindFirst(LBFileInfo* info, StringPtr name) = 0;
    virtual Result FindNext(LBFileInfo* info, StringPtr name) = 0;
    virtual Result FindFirstC(LBFileInfo* info, char* name) = 0;
    virtual Result FindNextC(LBFileInfo* info, char* name) = 0;
    virtual Result FindClose() = 0;
    // Line operations; 4125 here.
    virtual Result ReadLine(char* buffer, std::int32_t* length);
    virtual Result WriteLine(const char* buffer, std::int32_t* length);
    virtual Result SetReadLimit(std::int32_t limit);
    virtual Result SetLineEnd(const char* lineEnd);
    // Idle work; nothing here.
    virtual void Idle();
    // Names the file by a full path.
    virtual Result SetPath(ConstStringPtr path) = 0;
    virtual Result SetPathC(const char* path) = 0;
    // Names the file by drive, folder, name and extension (each may be null).
    virtual Result SetPathFromParts(ConstStringPtr drive, ConstStringPtr folder, ConstStringPtr name,
                                    ConstStringPtr extension) = 0;
    // The full name into a Pascal buffer of at most maxLength characters, or a C buffer.
    virtual Result GetFullName(StringPtr buffer, int maxLength) = 0;
    virtual Result GetFullNameC(char* buffer, std::size_t size) = 0;
    // Drive, folder, name and extension of the full name (256-byte buffers, each may be null).
    virtual Result SplitFullName(char* drive, char* folder, char* name, char* extension) = 0;
    // Resets the object's state; 1 when reset, 0 when busy (open).
    virtual int Reset();
    // Volume reference and folder id of the file layer; none here (0 and 4110).
    virtual Result GetVolumeRef(std::uint16_t* volumeRef);
    virtual Result GetDirID(std::uint32_t* dirID);
    virtual Result SetVolumeRef(std::uint16_t volumeRef);
    virtual Result SetDirID(std::uint16_t volumeRef, std::int32_t dirID);
    // Where the file lives (CFileSpec); the pointers stay valid while the object is unchanged.
    virtual Result GetSpec(CFileSpec* spec) = 0;
    virtual Result SetSpec(const CFileSpec* spec) = 0;
    // Called after every change of name.
    virtual Result NameChanged() = 0;

    // Writes a C string without its terminator.
    Result WriteCString(const char* text);
    // Writes the characters of a Pascal string.
    Result WritePString(ConstStringPtr text);
    // Sets this object's idle hook; a null hook takes the process-wide one.
    void SetIdleHook(std::uint32_t context, LBIdleHook hook);
    // Calls this object's idle hook when one is set.
    void CallIdleHook();

protected:
    std::uint32_t idleContext_ = 0;
    LBIdleHook idleHook_ = nullptr;
    std::uint32_t fork_ = 0;
    std::uint32_t defaultAccess_ = fsRead;
    std::uint32_t defaultSharing_ = kShareRead;
    Result lastResult_ = 0;
};

}  // namespace tw::foundation
