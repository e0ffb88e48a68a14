// Texts of the file result codes, and the server's data root (the post office)
// from key TWPO of section TWSetup in TWSERVER.INI.
#pragma once

#include <cstddef>

#include "tw/Types.h"

namespace tw::kernel {

// The text of a file result code 0 or 4101-4128; "unknown error" for any other.
const char* FileErrorText(Result code);

// The default data root name (string 2702 of list 0); "" while it cannot be read.
const char* GetDefaultPostOffice();

// The longest data root accepted; a longer TWPO value is refused, never cut.
inline constexpr std::size_t kMaxPostOfficePath = 1023;

// The data root: TWPO, or the default name when the key is missing; read once and
// cached. "" (and a console line) when the value is longer than kMaxPostOfficePath.
const char* GetPostOfficePath();

// Copies the data root into dest (max characters and a terminator): 0, or 4103 with
// dest empty when the path is longer than max.
Result CopyPostOfficePath(char* dest, std::size_t max);

// Forgets the cached names, so that the next call reads them again.
void ResetDataPathCache();

}  // namespace tw::kernel
