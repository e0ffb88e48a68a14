/*
 * Thin helpers that give the file code profile values, debug output, sizes in KB and the time.
 */
#include "FileSupport.h"

#include <cstdarg>
#include <cstdio>

#include "tw/foundation/Debug.h"
#include "tw/platform/Clock.h"
#include "tw/platform/Profile.h"

namespace tw::foundation {
int FileProfileInt(const char* file, const char* section, const char* key, int dflt) {
    return tw::platform::GetPrivateProfileInt(section, key, dflt, file);
}

void FileDebugPrint(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    DebugVPrintf(format, ap, false);
    va_end(ap);
}

std::uint32_t FileKB(std::uint64_t bytes, bool roundUp) {
    // Bytes short of a full 512 are dropped first. 1536 bytes are 3 units, giving 1 KB, or 2 when
    // rounding up.
    std::uint64_t kb = ((bytes >> 9) + (roundUp ? 1 : 0)) >> 1;
    return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(kb);
}

std::uint32_t FileNowMacSeconds() {
    std::int64_t now = tw::platform::NowServerSeconds();
    // Times outside the unsigned 32-bit range are held at its ends instead of wrapping.
    return now < 0 ? 0 : now > 0xFFFFFFFFLL ? 0xFFFFFFFFu : std::uint32_t(now);
}

}  // namespace tw::foundation
