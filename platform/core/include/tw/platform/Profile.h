// Profile (INI file) calls with the semantics the programs expect of the
// Windows ones. A bare file name ("TWSPRA.INI") lies in the installation home
// (Home.h); other names are Linux paths. Sections and keys match without regard
// to case; values are read with their blanks trimmed and one pair of enclosing
// quotes removed. Writes replace the file atomically (a new file renamed over it).
#pragma once

#include <cstdint>

namespace tw::platform {

// The default profile in the installation home.
inline constexpr const char* kDefaultProfileName = "WIN.INI";

// Copies the value of section/key (or def, trailing blanks removed, when there is none or the
// file is missing) into out, cut to size - 1 characters and terminated; returns the characters
// copied. With key null: the section's key names, with section null: the section names, each
// ended by a NUL and the list by another; a list that does not fit is cut, ended by two NULs,
// and the result is size - 2. Nothing is written and 0 returned when out is null or size is 0.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                      std::uint32_t size, const char* file);

// The integer value of section/key: optional sign, then decimal digits or "0x" and hexadecimal
// digits, stopping at the first other character (0 when there are no digits, clamped to 32 bits);
// def when the key is missing, its value is empty or the file is missing.
std::int32_t GetPrivateProfileInt(const char* section, const char* key, std::int32_t def, const char* file);

// Sets section/key to value, creating the file, section and key as needed; value null removes the
// key, key null removes the whole section. False when section is null, a name or value cannot be
// stored (see ProfileText::Set), or the file cannot be read or replaced (the old file then stays).
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// The same three calls on the default profile, WIN.INI in the installation home.
std::uint32_t GetProfileString(const char* section, const char* key, const char* def, char* out, std::uint32_t size);
std::int32_t GetProfileInt(const char* section, const char* key, std::int32_t def);
bool WriteProfileString(const char* section, const char* key, const char* value);

}  // namespace tw::platform
