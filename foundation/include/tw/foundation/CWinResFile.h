// A program's own resources, read-only: a resource module is a compiled
// resource container (tools/rezc), either embedded in the program or loaded
// from a container file by path. Windows resource types are kept in the
// container as type codes: a numbered type n (1-16, 257-266) as the code n,
// a named type as its four characters. Ids are 16-bit; a named resource has
// id 0 and its name. Strings lie in blocks of 16 (type 6, id n / 16 + 1),
// each string a u16 big-endian length and its bytes.
//
// CWinResFile answers the requests of a resource file over one module, with
// four-character codes mapped to the module's types; every operation that
// would change resources answers 4110. Resources it hands out are copies kept
// in a cache for the life of the file, so a request made twice gets the same
// handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tw/foundation/CResFile.h"

namespace tw::foundation {

struct ResModule;

// Registers the container embedded in the program (made by tw_embed_resources); the bytes
// must stay for the life of the process.
void SetProgramResources(const void* bytes, std::size_t size);
// The module over the embedded container; null when none was embedded or it cannot be read.
ResModule* ProgramModule();
// A module over a copy of the container bytes; null when they are not a container.
ResModule* LoadResModule(const void* bytes, std::size_t size);
// A module over the whole of an existing file (opened read-only and closed again); null on failure.
ResModule* LoadResModuleFile(CFile* file);
// Frees a module of LoadResModule or LoadResModuleFile; nothing for null or the program's module.
void FreeResModule(ResModule* module);
// String id of a module (a string of 0 bytes counts as missing); true with its text.
bool LoadModuleString(ResModule* module, std::uint32_t id, std::string& text);

// The module's type for a four-character code: 'TWft' ... 'TWtb' are the numbered types
// 257-266, any other code is the named type of its four characters.
std::uint32_t ModuleTypeForCode(std::uint32_t code);
// The four-character code of a module type: the table above both ways, the standard
// types 1-16 as 'CURS' 'BMAP' 'ICON' 'MENU' 'DLOG' 'STRS' 'FOND' 'FONT' 'ACCL' 'RCDt'
// 'ERRT' 'OICN' '??13' 'CICN' 'NTAB' 'VERS', a named type as itself.
std::uint32_t CodeForModuleType(std::uint32_t type);

class CWinResFile : public CResFile {
public:
    CWinResFile();
    ~CWinResFile() override;

    // Takes module (asserting it is not null); the file does not free it.
    void Init(ResModule* module);

    // Loads *file as a module and disposes of the file object (*file set to null); 0, 4105
    // when the file does not exist, 4111 when it is not a container.
    Result OpenResFile(CFile** file, int readOnly) override;
    // 4110.
    Result CreateResFile(CFile** file, std::uint32_t type, std::uint32_t creator) override;
    // The cached copy; 0 for ids below 1 or above 65535, or when missing.
    LBHandle GetResource(std::uint32_t type, std::int32_t id) override;
    // The cached copy of the resource named name (at most 79 characters); 0 when missing.
    LBHandle GetNamedResource(std::uint32_t type, ConstStringPtr name) override;
    // A fresh copy the caller owns; 0 for ids below 1 or when missing.
    LBHandle TakeResource(std::uint32_t type, std::int32_t id) override;
    // The resource's size; -1 when missing.
    std::int32_t GetResourceSize(std::uint32_t type, std::int32_t id) override;
    // Calls callback (code, id (0 for a resource with only a name), name or empty) for every resource
    // whose type maps to type (every resource when type is 0) until it returns 1; returns 0.
    Result ForEachResource(std::uint32_t type, ResourceCallback callback, void* context) override;
    // 4110 from here on: the module is read-only.
    Result ForEachType(TypeCallback callback, void* context) override;
    Result GetResourceName(std::uint32_t type, std::int32_t id, StringPtr name) override;
    Result UnsupportedOp() override;
    Result SetResourceName(std::uint32_t type, std::int32_t id, ConstStringPtr name) override;
    Result RemoveResource(std::uint32_t type, std::int32_t id) override;
    Result ChangedResource(std::uint32_t type, std::int32_t id) override;
    Result AddResource(LBHandle data, std::uint32_t type, std::int32_t id, ConstStringPtr name) override;
    Result UpdateResFile() override;
    Result ReleaseResource(LBHandle* data) override;
    // Does nothing: the cache holds its copies for the life of the file.
    void PurgeResources() override;
    Result LoadResource(LBHandle data) override;
    // 0 when data is one of the cached copies, else 4705.
    Result FindHandle(LBHandle data) override;

    // The module read.
    virtual ResModule* ModuleHandle() { return module_; }

    // Number of cached resources.
    std::size_t CacheCount() const { return cache_.size(); }

private:
    struct CacheEntry {
        std::uint32_t type;
        std::int32_t id;
        std::string name;  // empty for a lookup by id
        bool byName;
        LBHandle handle;
    };
    void Reset();
    LBHandle Cached(std::uint32_t type, std::int32_t id, const std::string* name);

    ResModule* module_ = nullptr;
    bool ownsModule_ = false;
    std::vector<CacheEntry> cache_;
};

}  // namespace tw::foundation
