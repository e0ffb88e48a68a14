// The maintenance run: the daily save of the system tables (and at once after a
// recovery or on request), the volume check every minute, and the upgrade of an
// old post office at start-up.
#pragma once

#include <cstdint>

namespace tw::kernel {

inline constexpr std::uint32_t kVolumeCheckSeconds = 60;
inline constexpr std::uint32_t kLowMemoryBytes = 50000;

// Server time of the next volume check.
extern std::uint32_t nextVolumeCheck;

// One maintenance run (the maintenance task calls it on every turn).
void ServerPeriodic();
// Writes every table and report; failures are logged and the rest goes on.
void SaveSystemTables();
// The next run checks the volumes.
void RequestVolumeCheck();
// "Server is low on memory" when the usable memory is below 50,000 bytes.
void CheckLowMemory();
// Raises an old post office's format version to 4.
void UpgradePostOffice();

}  // namespace tw::kernel
