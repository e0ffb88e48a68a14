// Host character sets of the drawing layer: Windows-1252 single bytes, and
// the Shift-JIS double-byte code page where the host runs one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::platform::gfx {

// The Unicode code point of a Windows-1252 byte; undefined bytes map to themselves.
std::uint32_t Cp1252ToUnicode(std::uint8_t ch);
// Windows-1252 text as UTF-8.
std::string Cp1252ToUtf8(std::string_view cp1252);

// The host's multi-byte code page: 0 none (single bytes only), 932 Shift-JIS.
void SetHostCodePage(int codePage);
int HostCodePage();
// True when `ch` starts a two-byte character in the host code page.
bool IsLeadByte(std::uint8_t ch);

}  // namespace tw::platform::gfx
