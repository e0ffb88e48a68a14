/*
 * Converts names between a one-byte host encoding and UTF-8, and compares host names without
 * regard to case. Both directions use the same table for bytes 0x80-0x9F, so an encoded name
 * decodes to the same bytes. Encoding accepts any byte, while decoding fails on malformed UTF-8 or
 * on a character that has no host byte. Case folding works on host bytes, so UTF-8 text has to be
 * decoded before it is compared.
 */
#include "tw/platform/NameCodec.h"

#include <cstdint>

namespace tw::platform {
namespace {

// Code points of bytes 0x80-0x9F. The five unassigned bytes keep their C1 code
// point so that any byte string survives a round trip.
constexpr std::uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::uint32_t CodePoint(unsigned char c) { return (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : c; }

// Gives -1 when no byte stands for the code point. U+0080 is such a case, because byte 0x80 means
// U+20AC in the table.
int ByteFor(std::uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}

}  // namespace

std::string NameToUtf8(std::string_view host) {
    std::string out;
    out.reserve(host.size() + host.size() / 4);
    for (unsigned char c : host) {
        std::uint32_t cp = CodePoint(c);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            // Three bytes are enough for any table entry: byte 0x80 is U+20AC and becomes E2 82
            // AC.
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool NameFromUtf8(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        std::uint32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c, n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, n = 3;
        } else {
            return false;  // four-byte forms lie outside Windows-1252 anyway
        }
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Accepting these would give one name several spellings: C0 AF would decode to 0x2F, the
        // same '/' as the plain byte.
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800)) return false;  // overlong
        int b = ByteFor(cp);
        // On failure out keeps the part decoded so far, so its content counts only when the result
        // is true.
        if (b < 0) return false;
        out += char(b);
        i += n;
    }
    return true;
}

unsigned char FoldNameChar(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    // 0xF7 is the division sign, and 0xD7 is the multiplication sign rather than its capital. 0xFF
    // is handled below because its capital is 0x9F, not 0xDF.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    switch (c) {
        case 0x9A: return 0x8A;
        case 0x9C: return 0x8C;
        case 0x9E: return 0x8E;
        case 0xFF: return 0x9F;
        default: return c;
    }
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldNameChar(a[i]) != FoldNameChar(b[i])) return false;
    return true;
}

}  // namespace tw::platform
