// Reads arbitrary bytes as the volume table "VTMap": the table read holds the stored
// entries plus twenty free ones, and writing it back gives a file that reads again.
#include <cstdint>
#include <cstring>

#include "StoreHome.h"
#include "tw/kernel/VolumeTable.h"

using namespace tw::kernel;

// Puts the input in place as the table file of a freshly started volume, reads it, writes the same
// table back and checks the file's size against its count. The other two files must be there
// before FidInit, whose failure here traps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const std::string po = storefuzz::PostOffice();
    storefuzz::Clean();
    storefuzz::PutString(po + "/MASTER.FID", storefuzz::MasterFile());
    storefuzz::PutString(po + "/VOLUME.FID", storefuzz::VolumeFile());
    storefuzz::Put(po + "/VTMap", data, size);
    FidForget();
    if (FidInit(0) != 0) __builtin_trap();
    VolumeTable table;
    if (VolumeTableReadWrite(std::int16_t(kFidPrimaryVolume), 0xD001, true, &table, false) == 0) {
        std::int16_t stored = 0;
        if (size >= 2) std::memcpy(&stored, data, 2);
        if (stored < 0) stored = 0;
        // The input's first two bytes are a signed count: FF FF is -1, taken as 0, so 20 entries
        // are expected. From 32747 up only the minimum of 20 is checked.
        if (table.count < 20 || (stored < 0x7FFF - 20 && table.count != stored + 20)) __builtin_trap();
        for (int i = 0; i < table.count; ++i)
            if (table.entries[i].label[0] > 31) __builtin_trap();
        if (VolumeTableReadWrite(std::int16_t(kFidPrimaryVolume), 0xD001, false, &table, true) != 0) __builtin_trap();
        std::string back = storefuzz::Get(po + "/VTMap");
        if (back.size() < 2) __builtin_trap();
        std::int16_t count;
        std::memcpy(&count, back.data(), 2);
        // A count of 0 means a file of exactly two bytes.
        if (count < 0 || back.size() != 2 + std::size_t(count) * sizeof(VolumeEntry)) __builtin_trap();
    }
    FreeVolumeTable(&table);
    FidForget();
    return 0;
}
