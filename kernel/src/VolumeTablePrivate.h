// How the volume table learns a volume's free space; tests put their own figures in.
#pragma once

#include <cstdint>

namespace tw::kernel {

// Free kilobytes of a FID volume; 0 when unknown.
using FreeSpaceProbe = std::uint32_t (*)(std::uint16_t volumeId);
// Installs a probe (null: the FID system's drive information).
void SetFreeSpaceProbe(FreeSpaceProbe probe);

}  // namespace tw::kernel
