// Character sets of message text: host text is Windows-1252, wire text is
// Mac Roman. The two tables are inverse permutations of the bytes 128-255,
// so a round trip loses nothing; characters missing from one set are paired
// with the leftover codes of the other.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::comm {

// Converts the characters of a Pascal string in place from the host to the
// wire character set; the length byte is unchanged. The program's loaded
// character tables take precedence over the built-in ones.
void TranslatePStrOut(StringPtr s);
// Converts the characters of a Pascal string in place from the wire to the
// host character set.
void TranslatePStrIn(StringPtr s);

// The single-byte conversions.
std::uint8_t HostToWireChar(std::uint8_t c);
std::uint8_t WireToHostChar(std::uint8_t c);

}  // namespace tw::comm
