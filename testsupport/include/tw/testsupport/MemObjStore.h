// A store of stored objects in memory for tests and fuzz targets.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tw/kernel/StoredObject.h"
#include "tw/testsupport/BytesFile.h"

namespace tw::testing {

// Stored objects' files in memory, by volume, file number and exact name; what
// the store does not keep (folders, deleting, file information) fails with 4110.
class MemObjStore : public kernel::ObjStore {
public:
    using Key = std::tuple<std::int16_t, std::uint32_t, std::string>;
    std::map<Key, std::vector<std::uint8_t>> files;

    using File = BytesFile<std::vector<std::uint8_t>&>;

    static Key KeyOf(const kernel::ObjSpec& spec) {
        // Copies: ObjSpec is packed.
        std::int16_t volume = spec.volume;
        std::uint32_t file = spec.fileNumber;
        return {volume, file, std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0])};
    }
    Result Open(const kernel::ObjSpec& spec, int, int fork, kernel::OFRFile** file) override {
        auto it = files.find(KeyOf(spec));
        if (fork != 0 || it == files.end()) return 4105;
        *file = new File(it->second);
        return 0;
    }
    Result CreateFile(const kernel::ObjSpec& spec) override {
        return files.emplace(KeyOf(spec), std::vector<std::uint8_t>{}).second ? 0 : 4106;
    }
    // The file name in the folder, created first with create (a system file's opener).
    Result OpenNamed(std::int16_t volume, std::uint32_t folder, const char* name, bool create,
                     std::unique_ptr<kernel::OFRFile>* file) {
        kernel::ObjSpec spec{};
        spec.volume = volume;
        spec.fileNumber = folder;
        spec.name[0] = std::uint8_t(std::strlen(name));
        std::memcpy(spec.name + 1, name, spec.name[0]);
        if (create) CreateFile(spec);
        kernel::OFRFile* raw = nullptr;
        Result r = Open(spec, 3, 0, &raw);
        file->reset(raw);
        return r;
    }
    Result CreateFolder(const kernel::ObjSpec&, std::uint32_t*) override { return 4110; }
    Result DeleteFile(const kernel::ObjSpec&) override { return 4110; }
    Result DeleteFolder(std::int16_t, std::uint32_t) override { return 4110; }
    bool WriteProtected(std::int16_t) override { return false; }
    Result GetFileInfo(const kernel::ObjSpec&, foundation::CFileInfo*) override { return 4110; }
    Result SetFileInfo(const kernel::ObjSpec&, const foundation::CFileInfo*) override { return 4110; }
    Result FlushVolumes() override { return 0; }
};

// An item of kind named name (also its object's name) whose object is (volume, file).
inline kernel::ItemRec NamedItem(int kind, const std::string& name, std::int16_t volume, std::uint32_t file) {
    kernel::ItemRec rec{};
    rec.kind = std::uint8_t(kind);
    std::size_t n = name.size() < 31 ? name.size() : 31;
    rec.name[0] = rec.objName[0] = std::uint8_t(n);
    std::memcpy(rec.name + 1, name.data(), n);
    std::memcpy(rec.objName + 1, name.data(), n);
    rec.objVolume = volume;
    rec.objFile = file;
    return rec;
}

// The stored bytes of a container of type holding items: its header, then the records.
inline std::vector<std::uint8_t> ContainerBytes(const std::vector<kernel::ItemRec>& items,
                                                std::int16_t type = kernel::kObjFolder) {
    std::vector<std::uint8_t> bytes(kernel::kDirHeaderSize + items.size() * kernel::kItemRecSize);
    kernel::DirHeader h{};
    h.version = 1;
    h.firstItem = kernel::kDirHeaderSize;
    h.objType = std::uint16_t(type);
    h.count1 = std::uint16_t(items.size());
    std::memcpy(bytes.data(), &h, sizeof h);
    for (std::size_t i = 0; i < items.size(); ++i)
        std::memcpy(&bytes[kernel::kDirHeaderSize + i * kernel::kItemRecSize], &items[i], sizeof items[i]);
    return bytes;
}

}  // namespace tw::testing
