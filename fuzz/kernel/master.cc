// Loads arbitrary bytes as MASTER.FID beside a sound volume file: the load ends with
// a result, never a crash or a loop, and a loaded list is written back readable.
#include <cstdint>

#include "StoreHome.h"

using namespace tw::kernel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const std::string po = storefuzz::PostOffice();
    storefuzz::Clean();
    storefuzz::Put(po + "/MASTER.FID", data, size);
    storefuzz::PutString(po + "/VOLUME.FID", storefuzz::VolumeFile());
    FidForget();
    if (FidInit(0) == 0) {
        // What was loaded is written back and loads again (a list without the primary
        // volume loads empty).
        if (FidSaveAll() != 0) __builtin_trap();
        FidForget();
        if (FidInit(0) != 0) __builtin_trap();
    }
    FidForget();
    return 0;
}
