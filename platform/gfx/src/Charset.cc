/*
 * Converts Windows-1252 bytes to Unicode code points and UTF-8, and keeps one host code page for
 * the whole process that decides which bytes begin a two-byte character. The conversions don't
 * consult that code page.
 */
#include "tw/platform/gfx/Charset.h"

namespace tw::platform::gfx {

namespace {
// Code points of bytes 0x80-0x9F; the other bytes are Latin-1.
const std::uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
int gCodePage = 0;
}  // namespace

std::string Cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    for (unsigned char ch : cp1252) {
        std::uint32_t u = Cp1252ToUnicode(ch);
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            // Table values such as 0x20AC need three bytes: E2 82 AC.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::uint32_t Cp1252ToUnicode(std::uint8_t ch) {
    if (ch >= 0x80 && ch < 0xA0) return kHigh[ch - 0x80];
    return ch;
}

// Any page other than 932 is stored as 0, and IsLeadByte then answers false for each byte.
void SetHostCodePage(int codePage) { gCodePage = codePage == 932 ? 932 : 0; }
int HostCodePage() { return gCodePage; }

bool IsLeadByte(std::uint8_t ch) {
    if (gCodePage != 932) return false;
    return (ch >= 0x81 && ch <= 0x9F) || (ch >= 0xE0 && ch <= 0xFC);
}

}  // namespace tw::platform::gfx
