// A store of one folder in memory for the stored-object fuzz targets: files are
// byte vectors keyed by name and fork.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tw/kernel/Log.h"
#include "tw/kernel/StoredObject.h"

namespace fuzzstore {

using namespace tw::kernel;
using tw::Result;

// Keeps each fork as a byte vector in one map. A file exists when its fork 0 has an entry;
// opening, creating and deleting all decide by that.
class Store final : public ObjStore {
public:
    using Bytes = std::vector<std::uint8_t>;
    class File final : public OFRFile {
    public:
        // Holds a reference into the map, not a copy, so writes show in the store at once. Adding
        // other files leaves it valid, but erasing the entry ends its life.
        explicit File(Bytes& b) : b_(b) {}
        Result ReadAt(std::uint32_t offset, void* buffer, std::uint32_t size) override {
            // The sum is taken in 64 bits so that a large offset cannot wrap. Reads are all or
            // nothing: 4 bytes at offset 8 of a 10-byte file give 4107 and copy nothing.
            if (std::uint64_t(offset) + size > b_.size()) return 4107;
            std::memcpy(buffer, b_.data() + offset, size);
            return 0;
        }
        Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) override {
            // Caps a file at 16 MiB, so an arbitrary offset cannot demand gigabytes of memory.
            if (std::uint64_t(offset) + size > (1u << 24)) return 4102;
            // Any gap is filled with zeros: 4 bytes written at offset 10 of an empty file leave 14
            // bytes, the first ten zero.
            if (std::uint64_t(offset) + size > b_.size()) b_.resize(std::size_t(offset) + size);
            std::memcpy(b_.data() + offset, buffer, size);
            return 0;
        }
        Result SetLength(std::uint32_t length) override {
            if (length > (1u << 24)) return 4102;
            b_.resize(length);
            return 0;
        }
        Result GetLength(std::uint32_t* length) override {
            *length = std::uint32_t(b_.size());
            return 0;
        }

    private:
        Bytes& b_;
    };

    // The name's first byte is its length, cut to 31 here. Volume and file number are not part of
    // the key, so specs differing only in those share a file.
    static std::pair<std::string, int> Key(const ObjSpec& s, int fork) {
        return {std::string(reinterpret_cast<const char*>(s.name) + 1, s.name[0] > 31 ? 31 : s.name[0]), fork};
    }
    Result Open(const ObjSpec& spec, int, int fork, OFRFile** file) override {
        // Only fork 0 is checked; another fork comes into being, empty, when first opened.
        if (!files.count(Key(spec, 0))) return 4105;
        *file = new File(files[Key(spec, fork)]);
        return 0;
    }
    Result CreateFile(const ObjSpec& spec) override {
        if (files.count(Key(spec, 0))) return 4106;
        files[Key(spec, 0)];
        return 0;
    }
    Result CreateFolder(const ObjSpec&, std::uint32_t* folder) override {
        *folder = ++folders;
        return 0;
    }
    Result DeleteFile(const ObjSpec& spec) override {
        // Fork 1 may be absent, so only the erasure of fork 0 decides the result.
        files.erase(Key(spec, 1));
        return files.erase(Key(spec, 0)) ? 0 : 4105;
    }
    Result DeleteFolder(std::int16_t, std::uint32_t) override { return 0; }
    bool WriteProtected(std::int16_t) override { return false; }
    Result GetFileInfo(const ObjSpec& spec, tw::foundation::CFileInfo* info) override {
        std::memset(info, 0, sizeof *info);
        info->dataLength = std::uint32_t(files[Key(spec, 0)].size());
        return 0;
    }
    Result SetFileInfo(const ObjSpec&, const tw::foundation::CFileInfo*) override { return 0; }
    Result FlushVolumes() override { return 0; }

    std::map<std::pair<std::string, int>, Bytes> files;
    std::uint32_t folders = 1000;
};

inline ObjSpec Spec(const char* name, std::int16_t kind) {
    ObjSpec s{};
    s.volume = 1;
    s.fileNumber = 252;
    s.name[0] = std::uint8_t(std::strlen(name));
    std::memcpy(s.name + 1, name, s.name[0]);
    s.kind = kind;
    return s;
}

// Quiet logs and the store installed, once per process.
inline Store& Install() {
    // Static because its address is installed once and must hold for later runs.
    static Store store;
    static bool done = [] {
        SetConsoleSink([](const char*, void*) {}, nullptr);
        SetObjStore(&store);
        return true;
    }();
    (void)done;
    // Each run starts without files, while the folder counter keeps rising.
    store.files.clear();
    return store;
}

}  // namespace fuzzstore
