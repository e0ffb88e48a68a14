// Files on the Linux file system as the file layer needs them: opening with
// Windows share modes, whole-file operations that carry a file's resource-fork
// and Finder-information siblings, folder listings that hide those siblings,
// and starting documents and programs.
//
// Paths here are Linux paths (see HostPath.h). Every call returns 0 or an
// errno value unless its comment says otherwise.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace tw::platform {

// Access bits and share modes of HostOpen.
enum : unsigned { kHostRead = 1, kHostWrite = 2 };
enum : unsigned {
    kShareAll = 0,        // others may read and write
    kShareWriteOnly = 1,  // others may write but not read
    kShareReadOnly = 2,   // others may read but not write
    kShareNone = 3,       // others may do neither
};
enum class Disposition { OpenExisting, CreateNew };

// Opens path with the access bits (kHostRead, kHostWrite) and share mode; stores the
// descriptor in *fd (-1 on failure). Share modes are checked against this process's other
// open files (EACCES on a conflict) and, through advisory locks, against our other
// processes. CreateNew fails with EEXIST when the entry exists; creating a stream sibling
// also creates its file when that is missing.
int HostOpen(const std::string& path, unsigned access, unsigned share, Disposition disp, int* fd);

// Closes a descriptor from HostOpen and drops its share entry; the descriptor is gone
// even when the close reports an error.
int HostClose(int fd);

// Reads up to n bytes at the current position; *done gets the count read.
int HostRead(int fd, void* buf, std::size_t n, std::size_t* done);

// Writes n bytes at the current position; *done gets the count written (short only on error).
int HostWrite(int fd, const void* buf, std::size_t n, std::size_t* done);

// Moves the position (whence SEEK_SET, SEEK_CUR, SEEK_END); *pos gets the new position.
int HostSeek(int fd, std::int64_t offset, int whence, std::int64_t* pos);

// Cuts or extends the file to length bytes.
int HostTruncate(int fd, std::int64_t length);

// Takes the disk space the file needs to be length bytes long; a file already that long is
// left as it is. Where the space is not there the file keeps its length (ENOSPC).
int HostReserve(int fd, std::int64_t length);

// Forces written data to the disk.
int HostFlush(int fd);

// Sets the modification and access times of an open file.
int HostSetTimes(int fd, const struct timespec& modified);

// Sets the modification and access times of the entry at path (no need to open it).
int HostSetPathTimes(const std::string& path, const struct timespec& modified);

struct HostStatInfo {
    bool folder = false;
    bool readOnly = false;  // no write permission for the owner
    bool hidden = false;    // the name begins with "."
    std::uint64_t size = 0;
    struct timespec modified {};
    struct timespec created {};  // birth time; the modification time where the file system has none
};

// Facts about the entry at path (symbolic links followed).
int HostStat(const std::string& path, HostStatInfo* info);

// Deletes a file and its stream siblings; EISDIR for a folder; EACCES while this process
// has the file open.
int HostDeleteFile(const std::string& path);

// Renames or moves a file or folder and its stream siblings. Never replaces an existing
// target (EEXIST); a file moves across file systems by copying; EACCES while this process
// has the file open.
int HostRename(const std::string& from, const std::string& to);

// Copies a file with its stream siblings, its permissions and its modification time,
// replacing an existing target when replace is true (else EEXIST). Copying a stream sibling
// copies that stream alone. EACCES when the target is the source or is open in this process.
int HostCopyFile(const std::string& from, const std::string& to, bool replace);

// Creates a folder.
int HostCreateFolder(const std::string& path);

// Removes an empty folder (stream siblings left behind by vanished files do not count)
// and the folder's own siblings.
int HostRemoveFolder(const std::string& path);

// One entry of a folder listing; the name is Windows-1252.
struct HostDirEntry {
    std::string name;
    HostStatInfo info;
};

// Reads a folder entry by entry; never shows ".", "..", stream siblings or names that
// cannot be written in Windows-1252.
class HostFolderReader {
public:
    HostFolderReader();
    ~HostFolderReader();
    HostFolderReader(const HostFolderReader&) = delete;
    HostFolderReader& operator=(const HostFolderReader&) = delete;

    // Starts reading the folder at path.
    int Open(const std::string& path);
    // The next entry; ENOENT at the end.
    int Next(HostDirEntry* entry);
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Starts a program (an executable file) with the blank-separated parameters, or opens a
// document with the desktop's opener; *pid (may be null) gets the child. Children that
// have ended are collected on later calls.
int HostExecute(const std::string& path, const std::string& parameters, pid_t* pid);
// Whether this machine has the desktop's opener that HostExecute hands documents to.
bool HostHasDesktopOpener();

}  // namespace tw::platform
