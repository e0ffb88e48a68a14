// Reads arbitrary bytes as the system profile "ConfMap": the check decides without
// reading past the record, and a profile written back reads again and passes it.
#include <cstdint>
#include <cstring>

#include "StoreHome.h"
#include "tw/kernel/SysFiles.h"

using namespace tw::kernel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 14) return 0;
    const std::string po = storefuzz::PostOffice();
    storefuzz::Clean();
    storefuzz::PutString(po + "/MASTER.FID", storefuzz::MasterFile());
    storefuzz::PutString(po + "/VOLUME.FID", storefuzz::VolumeFile());
    storefuzz::Put(po + "/ConfMap", data, size);
    FidForget();
    if (FidInit(0) != 0) __builtin_trap();
    SysProfile profile;
    std::memset(&profile, 0, sizeof profile);
    if (SysProfileReadWrite(kFidPrimaryVolume, 0xD001, nullptr, &profile, true) == 0) {
        bool valid = CheckSysProfile(profile);
        (void)valid;
        // Whatever was read, a write stores it with a checksum that holds on reading.
        RecordPut32(profile.bytes, 1068, 0);
        RecordPut32(profile.bytes, 0, 0x40600000);
        if (SysProfileReadWrite(kFidPrimaryVolume, 0xD001, nullptr, &profile, false) != 0) __builtin_trap();
        SysProfile back;
        if (SysProfileReadWrite(kFidPrimaryVolume, 0xD001, nullptr, &back, true) != 0) __builtin_trap();
        if (!CheckSysProfile(back) || std::memcmp(back.bytes, profile.bytes, kSysProfileSize) != 0) __builtin_trap();
    }
    FidForget();
    return 0;
}
