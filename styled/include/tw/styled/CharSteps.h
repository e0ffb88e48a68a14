// Steps over whole characters of text that may hold double-byte (Shift-JIS)
// characters: with double-byte text on, a lead byte followed by a trail byte
// is one character, and no offset the editor keeps falls between the two.
// With it off every byte is a character.
#pragma once

#include <cstdint>

namespace tw::styled {

// The offset after the character that starts at `at` (at < n); n at or past the end.
std::int32_t NextCharEnd(const char* t, std::int32_t n, std::int32_t at, bool doubleByte);
// The start of the character that ends at `at` (a character boundary); 0 at or before the start.
std::int32_t PrevCharStart(const char* t, std::int32_t n, std::int32_t at, bool doubleByte);
// `at` when it is a character boundary, else the start of the character that holds it; clamped to [0, n].
std::int32_t SnapToChar(const char* t, std::int32_t n, std::int32_t at, bool doubleByte);
// The code of the character at `at`: lead byte * 256 + trail byte for a double-byte character, else the byte.
std::uint16_t CharCodeAt(const char* t, std::int32_t n, std::int32_t at, bool doubleByte);
// Whether the character at `at` is a double-byte one.
bool IsDoubleByteAt(const char* t, std::int32_t n, std::int32_t at, bool doubleByte);

}  // namespace tw::styled
