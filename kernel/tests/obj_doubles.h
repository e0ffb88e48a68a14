// A store of stored objects in memory, with failures on demand, and a fixture
// that installs it with the standard type flags.
#pragma once

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "KernelFixture.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/StoredObject.h"

namespace tw::kernel {

// Keeps files in a map keyed by volume, folder number, lower-cased name and fork, and hands out
// File handles that work on the map's byte vectors. A handle holds the store and a key, not a
// pointer to the bytes, so it looks them up again on each call and must not outlive the store. The
// fork 0 entry decides whether a file exists; the entry of another fork appears when that fork is
// first opened. Tests set the public fields to force failures or task switches and read the
// counters afterwards. ObjTest installs the store before each test and checks at the end that no
// handle is left.
class MemoryStore : public ObjStore {
public:
    using Key = std::tuple<std::int16_t, std::uint32_t, std::string, int>;
    struct Node {
        std::vector<std::uint8_t> bytes;
        foundation::CFileInfo info{};
    };

    class File : public OFRFile {
    public:
        // The constructor and destructor keep openFiles equal to the number of live handles, which
        // ObjTest::TearDown expects to be zero.
        File(MemoryStore& store, Key key, bool writable) : store_(store), key_(key), writable_(writable) {
            ++store_.openFiles;
        }
        ~File() override { --store_.openFiles; }
        // A read that runs past the end fails whole and leaves the buffer alone: 4 bytes at offset
        // 8 of a 10-byte file answer 4107. The attempt still counts in reads.
        Result ReadAt(std::uint32_t offset, void* buffer, std::uint32_t size) override {
            auto& b = Bytes();
            ++store_.reads;
            // The sum is taken in 64 bits; in 32 bits offset 0xFFFFFFFF plus size 2 would wrap to
            // 1 and pass the check.
            if (std::uint64_t(offset) + size > b.size()) return 4107;
            std::memcpy(buffer, b.data() + offset, size);
            // As a file on disk does: the other tasks get a turn once the bytes are in.
            if (store_.yieldAfterRead) TaskYield();
            return 0;
        }
        Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) override {
            if (!writable_) return 4117;
            // With failWritesAfter at 2, the calls that see writes at 0 and 1 go through, and the
            // third and all later ones fail. While it is negative the count stands still.
            if (store_.failWritesAfter >= 0 && store_.writes++ >= store_.failWritesAfter) return 4102;
            // A write under way lets the other tasks run before its bytes are in.
            if (store_.yieldBeforeWrite) TaskYield();
            // Looked up only after the yield, since another task may have resized or erased the
            // vector meanwhile and a reference taken earlier could dangle.
            auto& b = Bytes();
            // Writing past the end grows the file and fills the gap with zeros: 4 bytes at offset
            // 20 of a 10-byte file make it 24 long.
            if (std::uint64_t(offset) + size > b.size()) b.resize(std::size_t(offset) + size);
            std::memcpy(b.data() + offset, buffer, size);
            return 0;
        }
        Result SetLength(std::uint32_t length) override {
            if (!writable_) return 4117;
            Bytes().resize(length);
            return 0;
        }
        Result Flush() override { return store_.failFlush; }
        Result GetLength(std::uint32_t* length) override {
            *length = std::uint32_t(Bytes().size());
            return 0;
        }
        std::vector<std::uint8_t>& Bytes() { return store_.files[key_].bytes; }

    private:
        MemoryStore& store_;
        Key key_;
        bool writable_;
    };

    // The first byte of the name is its length. Lower-casing makes lookups ignore case, so "Data"
    // and "DATA" are the same file.
    static std::string Name(const unsigned char* p) {
        std::string s(reinterpret_cast<const char*>(p) + 1, p[0]);
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    // The fields are copied to locals first so that the tuple's constructor, which takes
    // references, does not bind to the spec itself. The spec's kind is not part of the key.
    static Key KeyOf(const ObjSpec& spec, int fork) {
        std::int16_t volume = spec.volume;
        std::uint32_t folder = spec.fileNumber;
        return {volume, folder, Name(spec.name), fork};
    }

    // The caller owns the handle returned. Bit 1 of mode makes it writable, so mode 3 can write
    // and mode 1 only read.
    Result Open(const ObjSpec& spec, int mode, int fork, OFRFile** file) override {
        if (failOpen) return failOpen;
        Key data = KeyOf(spec, 0);
        if (!files.count(data)) return 4105;
        Key key = KeyOf(spec, fork);
        // A fork that was never written opens as an empty file instead of failing.
        if (fork && !files.count(key)) files[key];
        *file = new File(*this, key, mode & 2);
        return 0;
    }
    Result CreateFile(const ObjSpec& spec) override {
        if (failCreate) return failCreate;
        if (!HasFolder(spec)) return 4105;
        Key key = KeyOf(spec, 0);
        if (files.count(key)) return 4106;
        files[key];
        return 0;
    }
    Result CreateFolder(const ObjSpec& spec, std::uint32_t* folder) override {
        if (!HasFolder(spec)) return 4105;
        if (spec.name[0]) {
            auto named = std::make_tuple(std::get<0>(KeyOf(spec, 0)), std::get<1>(KeyOf(spec, 0)), Name(spec.name));
            // A duplicate name returns before nextFolder moves, so a refused call uses up no
            // number. Unnamed folders skip this check, and one parent can hold several.
            if (namedFolders.count(named)) return 4106;
            namedFolders[named] = nextFolder;
        }
        *folder = nextFolder++;
        // Registers the new number, so that HasFolder accepts specs that name it as their folder.
        folders.insert({std::get<0>(KeyOf(spec, 0)), *folder});
        return 0;
    }
    Result DeleteFile(const ObjSpec& spec) override {
        ++deletes;
        // Only fork 0 decides the answer; fork 1 may never have been made, so its erase is not
        // checked.
        if (!files.erase(KeyOf(spec, 0))) return 4105;
        files.erase(KeyOf(spec, 1));
        return 0;
    }
    Result DeleteFolder(std::int16_t volume, std::uint32_t folder) override {
        if (!folders.erase({volume, folder})) return 4105;
        // The step has no increment in the loop header because erase already returns the next
        // element.
        for (auto it = files.begin(); it != files.end();)
            it = std::get<0>(it->first) == volume && std::get<1>(it->first) == folder ? files.erase(it) : std::next(it);
        return 0;
    }
    bool WriteProtected(std::int16_t volume) override { return protectedVolumes.count(volume) != 0; }
    Result GetFileInfo(const ObjSpec& spec, foundation::CFileInfo* info) override {
        auto it = files.find(KeyOf(spec, 0));
        if (it == files.end()) return 4105;
        *info = it->second.info;
        // Both lengths come from the vectors as they are now and override whatever SetFileInfo
        // stored in the record.
        info->dataLength = std::uint32_t(it->second.bytes.size());
        auto r = files.find(KeyOf(spec, 1));
        info->rsrcLength = r == files.end() ? 0 : std::uint32_t(r->second.bytes.size());
        return 0;
    }
    Result SetFileInfo(const ObjSpec& spec, const foundation::CFileInfo* info) override {
        auto it = files.find(KeyOf(spec, 0));
        if (it == files.end()) return 4105;
        it->second.info = *info;
        return 0;
    }
    Result FlushVolumes() override {
        ++volumeFlushes;
        return 0;
    }

    bool HasFolder(const ObjSpec& spec) {
        Key k = KeyOf(spec, 0);
        return folders.count({std::get<0>(k), std::get<1>(k)}) != 0;
    }

    // Test side.
    std::vector<std::uint8_t>& Bytes(const ObjSpec& spec, int fork = 0) { return files[KeyOf(spec, fork)].bytes; }
    bool Exists(const ObjSpec& spec) { return files.count(KeyOf(spec, 0)) != 0; }
    void AddFolder(std::int16_t volume, std::uint32_t folder) { folders.insert({volume, folder}); }

    std::map<Key, Node> files;
    std::set<std::pair<std::int16_t, std::uint32_t>> folders;
    std::map<std::tuple<std::int16_t, std::uint32_t, std::string>, std::uint32_t> namedFolders;
    std::set<std::int16_t> protectedVolumes;
    std::uint32_t nextFolder = 1000;
    int openFiles = 0;
    int failWritesAfter = -1;  // writes that succeed before every later one fails
    int writes = 0;
    int reads = 0;
    int deletes = 0;
    int volumeFlushes = 0;
    Result failOpen = 0;
    Result failFlush = 0;  // what every flush of an open file answers
    Result failCreate = 0;
    bool yieldAfterRead = false;
    bool yieldBeforeWrite = false;
};

inline ObjSpec MakeSpec(std::int16_t volume, std::uint32_t folder, const char* name, std::int16_t kind) {
    ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = folder;
    spec.name[0] = std::uint8_t(std::strlen(name));
    std::memcpy(spec.name + 1, name, spec.name[0]);
    spec.kind = kind;
    return spec;
}

class ObjTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        for (int t = 0; t < kObjTypeCount; ++t) sessions.typeFlags[t] = StandardObjTypeFlags(t);
        SetObjStore(&store);
        // Folder 252 on volume 1 is the only one at the start; files in any other folder need
        // AddFolder or CreateFolder first.
        store.AddFolder(1, 252);
        UniqueIdsStart(sysProfile, [](void*) -> Result { return 0; }, nullptr);
    }
    void TearDown() override {
        // Both counts are checked while the store is still installed and before the base fixture
        // is torn down.
        EXPECT_EQ(OpenFileCount(), 0u) << "open-file records left behind";
        EXPECT_EQ(store.openFiles, 0) << "files left open";
        SetObjStore(nullptr);
        SetObjectServices(nullptr);
        KernelTest::TearDown();
    }
    MemoryStore store;
    std::uint8_t sysProfile[1194] = {};
};

}  // namespace tw::kernel
