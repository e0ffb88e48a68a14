// The file calls of the FID system, on Linux paths. Every call returns 0 or an
// errno value. Tests install their own operations to fail a chosen call, so
// that an interrupted save or optimisation can be checked step by step.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw::kernel {

class FidFileOps {
public:
    virtual ~FidFileOps() = default;
    // write: open for reading and writing; create: also create the file (never replacing).
    virtual int Open(const std::string& path, bool write, bool create, int* fd);
    virtual int Close(int fd);
    // Reads up to n bytes at offset; *got the count read.
    virtual int PRead(int fd, void* buffer, std::size_t n, off_t offset, std::size_t* got);
    // Writes all n bytes at offset.
    virtual int PWrite(int fd, const void* buffer, std::size_t n, off_t offset);
    virtual int Truncate(int fd, off_t length);
    virtual int Length(int fd, off_t* length);
    // Makes the file's data permanent.
    virtual int Sync(int fd);
    // Leaves the file's sync to the server's later syncs (SyncBatch.h): false when it must be
    // synced now.
    virtual bool SyncLater(int fd);
    // Makes the folder's entries permanent.
    virtual int SyncFolder(const std::string& folder);
    // Replaces to atomically.
    virtual int Rename(const std::string& from, const std::string& to);
    // A second name for the same file (never replacing).
    virtual int Link(const std::string& from, const std::string& to);
    virtual int Unlink(const std::string& path);
    virtual bool Exists(const std::string& path);
    virtual int MakeFolder(const std::string& path);
};

// The operations in force.
FidFileOps& FidOps();
// Installs ops (null: the plain ones); returns the previous (null for the plain ones).
FidFileOps* SetFidFileOps(FidFileOps* ops);

}  // namespace tw::kernel
