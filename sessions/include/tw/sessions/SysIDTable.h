// The conference SysID table: the highest SysID of each conference, kept in
// memory and saved in the file "SysIDTab" (a 16-bit count, then 14-byte entries,
// little-endian; trailing free entries are not written). Reading a table gives
// it 50 free entries to grow into.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tw/Types.h"

namespace tw::kernel {
class OFRFile;
}

namespace tw::sessions {

struct TW_PACKED SysIDEntry {
    std::int16_t volume;      // 0: 0 marks a free entry
    std::uint32_t confId;     // 2: the conference's file number
    std::uint32_t highest;    // 6: its highest SysID
    std::uint8_t extra[4];    // 10: kept as read
};
TW_ASSERT_SIZE(SysIDEntry, 14);

// Opens the file name of the server's FID file system in the folder (volume, folder number) for
// reading and writing, creating it when create is set; its Flush pushes the data to the disk.
// 0 with *file, or a file code (4105 missing).
Result OpenFidSystemFile(std::int16_t volume, std::uint32_t folder, const char* name, bool create,
                         std::unique_ptr<kernel::OFRFile>* file);

class SysIDTable {
public:
    static constexpr int kGrowth = 50;
    // The largest stored count whose table, grown by kGrowth, still counts in 16 bits.
    static constexpr int kMaxStored = 65535 - kGrowth;

    // Replaces the table by the file's: 0 (a file of fewer than 2 bytes is an empty table),
    // 1016 for a count above kMaxStored, 4118 for a short read, 1002 without memory. On any
    // failure the table is kept.
    Result Read(kernel::OFRFile& file);
    // Writes the entries up to the last used one: 0 or the file's code.
    Result Write(kernel::OFRFile& file);
    // Opens the file name in the folder (volume, folder number), creating it when create is
    // set: 0 with *file, or a file code (4105 missing).
    using Opener = std::function<Result(std::int16_t volume, std::uint32_t folder, const char* name, bool create,
                                        std::unique_ptr<kernel::OFRFile>* file)>;
    // Where ReadWrite finds its file: the FID file system of the server (volume is the FID
    // volume id) unless replaced; an empty opener puts that one back.
    void SetOpener(Opener opener);
    // Reads or writes "SysIDTab" in the folder; discard empties the table afterwards. A missing
    // file reads as an empty table and is created by a write. 0 or the file's or Read's code.
    Result ReadWrite(std::int16_t volume, std::uint32_t folder, bool read, bool discard);
    // The conference's highest SysID: 0 when absent (Lookup), -1 when absent (Lookup2).
    std::uint32_t Lookup(std::int16_t volume, std::uint32_t confId) const;
    std::int64_t Lookup2(std::int16_t volume, std::uint32_t confId) const;
    // Stores the conference's highest SysID (0xFFFFFFFF frees its entry); with add a missing
    // conference takes the first free entry. A full table is saved to and read back from the
    // file of the last ReadWrite once to grow; still full, the conference is not recorded.
    // 0 or the read's code.
    Result Update(std::int16_t volume, std::uint32_t confId, std::uint32_t sysId, bool add);
    // ConfTableCheckAll: frees every entry whose conference exists no more (exists: whether
    // the conference of a volume and id is still there). The number freed; never fails.
    int CheckAll(const std::function<bool(std::int16_t volume, std::uint32_t confId)>& exists);
    const std::vector<SysIDEntry>& Entries() const { return entries_; }

    // The server's table.
    static SysIDTable& Server();

private:
    std::vector<SysIDEntry> entries_;
    Opener opener_;
    std::int16_t volume_ = 0;
    std::uint32_t folder_ = 0;
    bool placed_ = false;
};

// The audit's word on a conference (or mailbox) folder: the server table's entry takes newest,
// the highest SysID of the documents it still lists; an entry is added only for a non-zero one.
// 0 or Update's code.
Result SetConferenceNewest(std::int16_t volume, std::uint32_t folder, std::uint32_t newest);

}  // namespace tw::sessions
