// A resource file in the Macintosh resource-fork layout, over any CFile:
//
//   header (16 bytes at 0, then reserved bytes up to the data area):
//     u32 data-area offset, u32 map offset, u32 data length, u32 map length
//   data area: per resource u32 length, then the bytes
//   map: copy of the header, 6 kept bytes, u16 file attributes,
//     u16 type-list offset (28), u16 name-list offset, i16 types - 1,
//     8-byte type entries (code, count - 1, offset of its first reference
//     from the type list), 12-byte references (i16 id, u16 name offset or
//     0xFFFF, u8 attributes, u24 data offset, u32 reserved 0), name list of
//     Pascal strings.
// All numbers are big-endian. The map is read whole and checked against the
// file's size: any offset, count or name outside the file or its lists is
// refused with 4702. Changes stay in memory until UpdateResFile, which
// compacts the data area. A disk file is replaced by a complete new file
// renamed into place, so a crash never leaves half a resource file.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/foundation/CResFile.h"

namespace tw::foundation {

// Attribute bits of a reference.
enum : std::uint8_t {
    kResAttrChanged = 0x02,  // data to be written by UpdateResFile
    kResAttrRemoved = 0x80,  // removed; its data still fills the file until UpdateResFile
};
// Data offset of a resource not yet written.
inline constexpr std::uint32_t kResNotWritten = 0xFFFFFF;

class CRezFmt : public CResFile {
public:
    CRezFmt();
    ~CRezFmt() override;

    // Opens *file (null: reopen the owned file) and reads its map. Read-write with
    // sharing 3, or read-only with sharing 2 when readOnly; reopening a file that
    // cannot be written falls back to read-only and answers 4111. On success the
    // object takes *file (set to null). 0, 4111, 4125 (no owned file to reopen) or a
    // read or map code.
    Result OpenResFile(CFile** file, int readOnly) override;
    // InitEmpty on *file; on success the object takes it; 0 or a code.
    Result CreateResFile(CFile** file, std::uint32_t type, std::uint32_t creator) override;
    LBHandle GetResource(std::uint32_t type, std::int32_t id) override;
    LBHandle GetNamedResource(std::uint32_t type, ConstStringPtr name) override;
    LBHandle TakeResource(std::uint32_t type, std::int32_t id) override;
    // The loaded handle's size, else the stored length; -1 when missing or unreadable.
    std::int32_t GetResourceSize(std::uint32_t type, std::int32_t id) override;
    // 0 after the walk, 4705 for an unknown type.
    Result ForEachResource(std::uint32_t type, ResourceCallback callback, void* context) override;
    // 0 after the walk, 4104 when no map is loaded.
    Result ForEachType(TypeCallback callback, void* context) override;
    Result GetResourceName(std::uint32_t type, std::int32_t id, StringPtr name) override;
    Result UnsupportedOp() override;
    // 0 or 4705 when missing.
    Result SetResourceName(std::uint32_t type, std::int32_t id, ConstStringPtr name) override;
    // 0 or 4705 when missing.
    Result RemoveResource(std::uint32_t type, std::int32_t id) override;
    // 0 or 4705 when missing.
    Result ChangedResource(std::uint32_t type, std::int32_t id) override;
    // 0; 4125 for a null handle or an id outside -32768..32767; 4701 out of memory; 4104 without a map.
    Result AddResource(LBHandle data, std::uint32_t type, std::int32_t id, ConstStringPtr name) override;
    // 0; 4704 when some data would lie past 0xFFFFFF (those stay unwritten); 4701;
    // 4702 for stored data that overlaps or passes the data area; or the file's code
    // (the map then stays changed and the file as it was).
    Result UpdateResFile() override;
    // 0, or 4705 when no resource holds *data.
    Result ReleaseResource(LBHandle* data) override;
    void PurgeResources() override;
    // 0 (data reloaded when it was purged), 4705 when no resource holds it, 4107 on a short read.
    Result LoadResource(LBHandle data) override;
    int IsModified() override;
    Result FindHandle(LBHandle data) override;

    // Reads header, map and name list from the open file (positioned at 0); 0, 4107 for a
    // short header, 4702 for a bad header or map, 4701 out of memory.
    virtual Result ReadMap(CFile* file);
    // Makes file an empty resource file (286 bytes) with type and creator (0 leaves them).
    // 0 or a code; on failure the file is closed and forgotten.
    virtual Result InitEmpty(CFile* file, std::uint32_t type, std::uint32_t creator);
    // 0 or 4705 when missing.
    virtual Result SetResourceID(std::uint32_t type, std::int32_t oldId, std::int32_t newId);
    // 0, 4705 when missing, 4701 out of memory.
    virtual Result ChangeResourceType(std::uint32_t type, std::int32_t id, std::uint32_t newType);

    // Logs every inconsistency of the map through the debug output; returns how many it found.
    int CheckMap() const;

    // The file the map was read from (null when none).
    CFile* File() const { return file_; }

private:
    struct TypeEntry {
        std::uint32_t code;
        std::int32_t countMinus1;
        std::uint32_t refOffset;  // from the type list to the first reference
    };
    struct RefEntry {
        std::int16_t id;
        std::uint16_t nameOffset;  // 0xFFFF for none
        std::uint32_t attrOffset;  // attributes << 24 | data offset
        LBHandle handle;           // loaded data, 0 when not loaded
    };
    struct Planned;

    void ReleaseMap();
    int FindType(std::uint32_t code) const;
    int FindRef(std::uint32_t type, std::int32_t id) const;
    int FindNamedRef(std::uint32_t type, ConstStringPtr name) const;
    int FindRefByHandle(LBHandle h) const;
    // Sets the map header's type-list offset, name-list offset and type count to those of the
    // map in memory (its type list right after the header).
    std::uint32_t DescribeMap();
    void RenumberTypes();
    void NameOf(const RefEntry& ref, StringPtr name) const;
    void RemoveName(RefEntry& ref);
    Result AppendName(RefEntry& ref, ConstStringPtr name);
    Result InsertRef(std::uint32_t type, const RefEntry& ref);
    void EraseRef(int index);
    LBHandle Load(std::uint32_t offset);
    Result ReloadInto(std::uint32_t offset, LBHandle h);
    Result ReadStoredLength(std::uint32_t offset, std::uint32_t* length);
    Result BuildMapImage(std::vector<std::uint8_t>& map, std::uint32_t dataLength);
    Result UpdateInPlace(const std::vector<Planned>& plan, std::uint32_t dataLength);
    Result UpdateByReplace(const std::vector<Planned>& plan, std::uint32_t dataLength, const char* hostPath,
                           bool* replaced);

    CFile* file_ = nullptr;
    std::uint32_t header_[4] = {};  // data offset, map offset, data length, map length
    std::uint8_t mapHeader_[30] = {};
    std::vector<TypeEntry> types_;
    std::vector<RefEntry> refs_;       // per type in type order, then removal markers
    std::vector<std::uint8_t> names_;  // the name list
    bool loaded_ = false;
    bool mapChanged_ = false;
    bool ownsFile_ = false;
    bool readOnly_ = false;
    std::uint32_t access_ = 0;
    std::uint32_t sharing_ = 0;
};

}  // namespace tw::foundation
