// Services the file library takes from elsewhere in the tree: the
// installation's INI files, debug output, the present time.
#pragma once

#include <cstdint>

namespace tw::foundation {

// An integer from section/key of the INI file named file in the installation home;
// dflt when the file, section or key is missing.
int FileProfileInt(const char* file, const char* section, const char* key, int dflt);

// printf-style debug output of the file library (DebugPrintf).
void FileDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bytes as KB counted in 512-byte units: halved, or rounded up to whole KB; 0xFFFFFFFF
// when the count does not fit 32 bits (file systems of 4 TiB and more).
std::uint32_t FileKB(std::uint64_t bytes, bool roundUp);

// The present time in seconds since 1904.
std::uint32_t FileNowMacSeconds();

}  // namespace tw::foundation
