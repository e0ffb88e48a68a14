// The abstract resource file: resources addressed by a four-character type
// code and a 16-bit id, or by type and name. CRezFmt keeps them in a
// Macintosh-format resource file; CWinResFile reads a program's own
// resources. The chain of resource files (Messages.h) asks either through
// these operations.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"

namespace tw::foundation {

class CFile;

// Result codes of the resource files (0 is success; file codes pass through).
enum : Result {
    kResErrNoMemory = 4701,  // out of memory
    kResErrBadMap = 4702,    // bad header or map
    kResErrTooLarge = 4704,  // the data area would pass 0xFFFFFF bytes
    kResErrNotFound = 4705,  // no such type or resource
};

// Called for each resource of ForEachResource; returning 1 stops the walk.
using ResourceCallback = int (*)(std::uint32_t type, std::int32_t id, ConstStringPtr name, void* context);
// Called for each type of ForEachType; returning 1 stops the walk.
using TypeCallback = int (*)(std::uint32_t type, void* context);

class CResFile : public CRoot {
public:
    CResFile() = default;
    CResFile(const CResFile&) = delete;
    CResFile& operator=(const CResFile&) = delete;
    ~CResFile() override = default;

    // Opens the file *file (null: reopen the file this object owns), read-only when readOnly; 0 or a code.
    virtual Result OpenResFile(CFile** file, int readOnly) = 0;
    // Makes *file an empty resource file with the given type and creator and takes it; 0 or a code.
    virtual Result CreateResFile(CFile** file, std::uint32_t type, std::uint32_t creator) = 0;
    // The resource's data, loaded once and kept by the file; 0 when missing or unreadable.
    virtual LBHandle GetResource(std::uint32_t type, std::int32_t id) = 0;
    // The resource of that name (compared without case), kept by the file; 0 when missing.
    virtual LBHandle GetNamedResource(std::uint32_t type, ConstStringPtr name) = 0;
    // The resource's data as a handle the caller owns; 0 when missing or unreadable.
    virtual LBHandle TakeResource(std::uint32_t type, std::int32_t id) = 0;
    // The resource's size in bytes; -1 when missing or unreadable.
    virtual std::int32_t GetResourceSize(std::uint32_t type, std::int32_t id) = 0;
    // Calls callback for each resource of type in map order until it returns 1; 0 or a code.
    virtual Result ForEachResource(std::uint32_t type, ResourceCallback callback, void* context) = 0;
    // Calls callback for each type until it returns 1; 0 or a code.
    virtual Result ForEachType(TypeCallback callback, void* context) = 0;
    // Copies the resource's name (empty when none) into a 256-byte Pascal buffer; 0 or 4705.
    virtual Result GetResourceName(std::uint32_t type, std::int32_t id, StringPtr name) = 0;
    // Always 4110.
    virtual Result UnsupportedOp() = 0;
    // Replaces the resource's name (null or empty removes it); 0 or a code.
    virtual Result SetResourceName(std::uint32_t type, std::int32_t id, ConstStringPtr name) = 0;
    // Removes the resource; 0 or a code.
    virtual Result RemoveResource(std::uint32_t type, std::int32_t id) = 0;
    // Marks the resource's data changed, to be written by UpdateResFile; 0 or a code.
    virtual Result ChangedResource(std::uint32_t type, std::int32_t id) = 0;
    // Adds data (the file takes the handle) as a new resource; 0 or a code.
    virtual Result AddResource(LBHandle data, std::uint32_t type, std::int32_t id, ConstStringPtr name) = 0;
    // Writes all changes to the file; 0 or a code.
    virtual Result UpdateResFile() = 0;
    // Disposes of a loaded resource handle and clears *data; 0 or a code when no resource holds it.
    virtual Result ReleaseResource(LBHandle* data) = 0;
    // Frees the data of unchanged, unlocked loaded resources.
    virtual void PurgeResources() = 0;
    // Reloads the data of a purged resource handle; 0 or a code.
    virtual Result LoadResource(LBHandle data) = 0;
    // 1 when changes wait for UpdateResFile, else 0 (4110 when the class cannot tell).
    virtual int IsModified() { return 4110; }
    // Returns 0.
    virtual int SpareOp() { return 0; }
    // 0 when data is one of this file's loaded resources, else 4705.
    virtual Result FindHandle(LBHandle data) = 0;
};

}  // namespace tw::foundation
