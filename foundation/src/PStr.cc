/*
 * Copies, compares and edits strings in two forms: C strings ended by a zero, and Pascal strings
 * with the length in byte 0 and the characters from index 1. The length byte limits a Pascal
 * string to 255 characters, so limits passed in are clamped to 0..255 and longer results are cut.
 * Case is folded for ASCII letters only. Callers provide the destination buffers, which are not
 * checked for size; moves within one buffer use memmove because source and destination may
 * overlap.
 */
#include "tw/foundation/PStr.h"

#include <cstdio>
#include <cstring>

namespace tw::foundation {

namespace {

constexpr int kMaxPString = 255;

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// An assertion of this module failed: report it and carry on.
void AssertionFailed(const char* expression, const char* source, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, source, line);
}

// True when text starts with pattern (compared in upper case unless cs).
bool MatchesAt(const char* text, const char* pattern, bool cs) {
    // An empty pattern matches at any place, even at the end of the text.
    for (; *pattern; ++text, ++pattern) {
        if (!*text) return false;
        unsigned char a = static_cast<unsigned char>(*text), b = static_cast<unsigned char>(*pattern);
        if (cs ? a != b : Upper(a) != Upper(b)) return false;
    }
    return true;
}

}  // namespace

// ---- C strings ----

char* StrNCopy(char* dst, const char* src, std::size_t max) {
    // max counts characters without the terminator, so dst needs max + 1 bytes: max 3 turns
    // "abcdef" into "abc" and writes 4 bytes.
    std::size_t n = 0;
    while (n < max && src[n]) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
    return dst;
}

char* StrNCat(char* dst, const char* src, std::size_t max) {
    std::size_t len = std::strlen(dst);
    // max limits the whole result, not the part added: "abcd" plus "xyz" with max 6 gives
    // "abcdxy". A dst already longer is cut to max.
    if (len >= max) {
        dst[max] = 0;
        return dst;
    }
    StrNCopy(dst + len, src, max - len);
    return dst;
}

const char* StrFind(const char* text, const char* pattern, bool caseSensitive) {
    if (caseSensitive) return std::strstr(text, pattern);
    for (const char* p = text;; ++p) {
        // Tested before the end check, so an empty pattern is found even in an empty text, as
        // strstr does.
        if (MatchesAt(p, pattern, false)) return p;
        if (!*p) return nullptr;
    }
}

int StrCompare(const char* a, const char* b, bool caseSensitive) {
    if (caseSensitive) return std::strcmp(a, b);
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        int d = int(Upper(*x)) - int(Upper(*y));
        // When d is 0 both characters are equal, so testing x alone is enough to know that both
        // strings ended.
        if (d != 0 || !*x) return d;
    }
}

int StrBeginsWith(const char* text, const char* prefix, bool caseSensitive) {
    return MatchesAt(text, prefix, caseSensitive) ? 1 : 0;
}

int StrEquals(const char* a, const char* b, bool caseSensitive) {
    return StrCompare(a, b, caseSensitive) == 0 ? 1 : 0;
}

const char* GetNthWord(int n, const char* text) {
    // The result lives in one static buffer that the next call overwrites, so copy it to keep it.
    static char word[256];
    word[0] = 0;
    if (n < 0) return word;
    const char* p = text;
    // n counts from 0 and each blank separates: in "a  b" with two blanks, word 1 is empty and
    // word 2 is "b".
    for (int blanks = 0; blanks < n; ++p) {
        if (!*p) return word;
        if (*p == ' ') ++blanks;
    }
    std::size_t len = 0;
    while (p[len] && p[len] != ' ' && len < sizeof word - 1) {
        word[len] = p[len];
        ++len;
    }
    word[len] = 0;
    return word;
}

// ---- Pascal strings ----

ConstStringPtr PStrCopy(StringPtr dst, ConstStringPtr src) {
    std::memmove(dst, src, std::size_t(src[0]) + 1);
    // Returns the byte just after src, where the next string starts when Pascal strings are packed
    // one after another.
    return src + src[0] + 1;
}

void PStrNCopy(StringPtr dst, ConstStringPtr src, int max) {
    int n = src[0] < Clamp(max, 0, kMaxPString) ? src[0] : Clamp(max, 0, kMaxPString);
    std::memmove(dst + 1, src + 1, std::size_t(n));
    dst[0] = static_cast<unsigned char>(n);
}

void PStrCat(StringPtr dst, ConstStringPtr src) {
    int len = dst[0], add = src[0];
    // If the sum is too long, the end of dst gives way and src is kept whole: 200 plus 100
    // characters keep 155 of dst.
    if (len + add > kMaxPString) len = kMaxPString - add;
    std::memmove(dst + 1 + len, src + 1, std::size_t(add));
    dst[0] = static_cast<unsigned char>(len + add);
}

void PStrNCat(StringPtr dst, ConstStringPtr src, int max) {
    max = Clamp(max, 0, kMaxPString);
    // Here src gives way instead: with max 10, a dst of 8 takes 2 characters of src. A dst longer
    // than max is first cut to it.
    int len = dst[0] < max ? dst[0] : max;
    int add = src[0] < max - len ? src[0] : max - len;
    std::memmove(dst + 1 + len, src + 1, std::size_t(add));
    dst[0] = static_cast<unsigned char>(len + add);
}

int PStrEqual(ConstStringPtr a, ConstStringPtr b) {
    return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0 ? 1 : 0;
}

int PStrCompareNoCase(ConstStringPtr a, ConstStringPtr b) {
    int n = a[0] < b[0] ? a[0] : b[0];
    for (int i = 1; i <= n; ++i) {
        unsigned char x = Upper(a[i]), y = Upper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With all shared characters equal, the shorter string sorts first.
    return a[0] == b[0] ? 0 : a[0] < b[0] ? -1 : 1;
}

int IUCompString(ConstStringPtr a, ConstStringPtr b) { return PStrCompareNoCase(a, b); }

void PStrUpper(StringPtr s) {
    for (int i = 1; i <= s[0]; ++i) s[i] = Upper(s[i]);
}

// Removes every blank, inner ones too. The write index cannot overtake the read index, so this
// works in place.
void PStrStripBlanks(StringPtr s) {
    int out = 0;
    for (int i = 1; i <= s[0]; ++i) {
        if (s[i] != ' ') s[++out] = s[i];
    }
    s[0] = static_cast<unsigned char>(out);
}

void PStrTrimSpaces(StringPtr s) {
    int len = s[0];
    while (len > 0 && s[len] == ' ') --len;
    int lead = 0;
    while (lead < len && s[1 + lead] == ' ') ++lead;
    // The trailing blanks are already left out of len, so a string of blanks only has len 0 and
    // comes out empty.
    if (lead) std::memmove(s + 1, s + 1 + lead, std::size_t(len - lead));
    s[0] = static_cast<unsigned char>(len - lead);
}

void PStrDelete(StringPtr s, int position, int count) {
    int len = s[0];
    if (position < 1) position = 1;
    if (position > len || count <= 0) return;
    // Positions start at 1 and the count stops at the end of the string: deleting 10 from position
    // 5 of "abcdef" removes 2 and leaves "abcd".
    if (count > len - position + 1) count = len - position + 1;
    std::memmove(s + position, s + position + count, std::size_t(len - position - count + 1));
    s[0] = static_cast<unsigned char>(len - count);
}

void PStrInsertChar(StringPtr s, int position, unsigned char c) {
    int len = s[0];
    // position is the number of characters that stay in front: 1 puts X into "abc" as "aXbc", and
    // 0 puts it first. A full string, or a position past the end, changes nothing.
    if (position < 0) position = 0;
    if (position > len || len >= kMaxPString) return;
    std::memmove(s + position + 2, s + position + 1, std::size_t(len - position));
    s[position + 1] = c;
    s[0] = static_cast<unsigned char>(len + 1);
}

int PStrInsert(StringPtr dst, int position, ConstStringPtr src, int max) {
    int len = dst[0];
    if (position < 0) position = 0;
    if (position > len) return len;
    max = Clamp(max, 0, kMaxPString);
    int add = src[0];
    // Only as much of src as fits is inserted: length 250, max 255 and a src of 10 insert 5. The
    // return value is the resulting length in each case.
    if (len + add > max) add = max - len;
    if (add < 1) return len;
    // src may lie inside dst: keep a copy of the characters to insert.
    unsigned char chars[kMaxPString];
    std::memcpy(chars, src + 1, std::size_t(add));
    // The tail has to move out of the way before the new characters are written over its old
    // place.
    std::memmove(dst + 1 + position + add, dst + 1 + position, std::size_t(len - position));
    std::memcpy(dst + 1 + position, chars, std::size_t(add));
    dst[0] = static_cast<unsigned char>(len + add);
    return len + add;
}

void PStrTranslate(StringPtr s, ConstStringPtr from, ConstStringPtr to) {
    for (int i = 1; i <= s[0]; ++i) {
        const void* hit = std::memchr(from + 1, s[i], from[0]);
        if (!hit) continue;
        // Measured from the length byte, so the place is one-based and indexes to directly.
        // Characters of from with no partner in to stay unchanged.
        int place = int(static_cast<ConstStringPtr>(hit) - from);
        if (place <= to[0]) s[i] = to[place];
    }
}

void PStrClearTail(StringPtr s, int bufferSize) {
    // bufferSize is the whole buffer with the length byte; the bytes behind the string are zeroed
    // so that old contents do not remain there.
    int used = s[0] + 1;
    if (bufferSize > used) std::memset(s + used, 0, std::size_t(bufferSize - used));
}

void PStrFromBytes(StringPtr dst, const void* bytes, int count, int max) {
    if (count < 0) {
        AssertionFailed("DataLen>=0", "PSTR", __LINE__);
        dst[0] = 0;
        return;
    }
    int n = count < Clamp(max, 0, kMaxPString) ? count : Clamp(max, 0, kMaxPString);
    std::memmove(dst + 1, bytes, std::size_t(n));
    dst[0] = static_cast<unsigned char>(n);
}

// Replaces ^1, ^2 and ^3 by the parameters: "Save ^1?" with p1 "doc" becomes "Save doc?". A null
// parameter gives nothing, '^' before any other character gives that character, so "^^" is "^",
// and a final '^' stays. Inserted text is not searched again.
void PStrParamSubst(StringPtr s, int max, ConstStringPtr p1, ConstStringPtr p2, ConstStringPtr p3) {
    max = Clamp(max, 0, kMaxPString);
    // Built apart from s, because a parameter longer than its mark would overwrite characters not
    // yet read.
    unsigned char out[kMaxPString + 1];
    int n = 0;
    auto put = [&](const unsigned char* chars, int count) {
        for (int k = 0; k < count && n < max; ++k) out[n++] = chars[k];
    };
    for (int i = 1; i <= s[0] && n < max; ++i) {
        if (s[i] != '^' || i == s[0]) {
            put(&s[i], 1);
            continue;
        }
        unsigned char c = s[++i];
        ConstStringPtr param = c == '1' ? p1 : c == '2' ? p2 : c == '3' ? p3 : nullptr;
        if (c >= '1' && c <= '3') {
            if (param) put(param + 1, param[0]);
        } else {
            put(&c, 1);
        }
    }
    std::memcpy(s + 1, out, std::size_t(n));
    s[0] = static_cast<unsigned char>(n);
}

// ---- Conversions ----

StringPtr CtoPstr(char* s) {
    std::size_t len = std::strlen(s);
    if (len > std::size_t(kMaxPString)) {
        AssertionFailed("len<256", "LBWMISC", __LINE__);
        len = kMaxPString;
    }
    // Converts in place without needing more room: the characters move up over the terminator and
    // the length takes the first byte.
    std::memmove(s + 1, s, len);
    auto* p = reinterpret_cast<StringPtr>(s);
    p[0] = static_cast<unsigned char>(len);
    return p;
}

char* PtoCstr(StringPtr s) {
    std::size_t len = s[0];
    // The reverse shift: the byte freed at the end takes the terminator, so the buffer need not
    // grow.
    std::memmove(s, s + 1, len);
    s[len] = 0;
    return reinterpret_cast<char*>(s);
}

void CToPStrCopy(StringPtr dst, const char* src) { CToPStrNCopy(dst, src, kMaxPString); }

void CToPStrNCopy(StringPtr dst, const char* src, int max) {
    int limit = Clamp(max, 0, kMaxPString);
    // Reads at most max characters of src, so a source without a terminator works if it is at
    // least that long.
    int n = 0;
    while (n < limit && src[n]) ++n;
    std::memmove(dst + 1, src, std::size_t(n));
    dst[0] = static_cast<unsigned char>(n);
}

void PToCStrCopy(char* dst, ConstStringPtr src) { PToCStrNCopy(dst, src, kMaxPString); }

void PToCStrNCopy(char* dst, ConstStringPtr src, int max) {
    int n = src[0] < Clamp(max, 0, kMaxPString) ? src[0] : Clamp(max, 0, kMaxPString);
    std::memmove(dst, src + 1, std::size_t(n));
    // dst needs one byte more than the characters copied, up to max + 1.
    dst[n] = 0;
}

void NumToString(std::int32_t n, StringPtr dst) {
    char text[16];
    // The longest result, "-2147483648", has 11 characters, so dst needs 12 bytes at most.
    int len = std::snprintf(text, sizeof text, "%ld", long(n));
    std::memcpy(dst + 1, text, std::size_t(len));
    dst[0] = static_cast<unsigned char>(len);
}

// Skips leading white space, takes one optional sign and reads digits up to the first other
// character: "12ab" gives 12, and no digits give 0.
void StringToNum(ConstStringPtr s, std::int32_t* n) {
    int i = 1, end = s[0];
    auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i <= end && isSpace(s[i])) ++i;
    bool negative = false;
    if (i <= end && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::int64_t value = 0;
    // The negative range reaches one further, 2147483648 against 2147483647.
    const std::int64_t limit = negative ? -std::int64_t(INT32_MIN) : INT32_MAX;
    for (; i <= end && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Capping after each digit keeps the 64-bit value from overflowing however long the input
        // is; "9999999999" gives 2147483647.
        if (value > limit) value = limit;
    }
    *n = static_cast<std::int32_t>(negative ? -value : value);
}

// ---- Memory ----

void FillMem(void* p, std::uint16_t count, std::uint8_t value) { std::memset(p, value, count); }

void ZeroMem(void* p, std::size_t count) { std::memset(p, 0, count); }

// The source comes first here, the other way round from memmove.
void BlockMove(const void* src, void* dst, std::size_t count) { std::memmove(dst, src, count); }

void BlockMoveBytes(const void* src, void* dst, std::size_t count) {
    auto* s = static_cast<const unsigned char*>(src);
    auto* d = static_cast<unsigned char*>(dst);
    // When dst lies above src, copying runs from the end, so that overlapping source bytes are
    // read before they are overwritten.
    if (reinterpret_cast<std::uintptr_t>(d) > reinterpret_cast<std::uintptr_t>(s)) {
        while (count--) d[count] = s[count];
    } else {
        for (std::size_t i = 0; i < count; ++i) d[i] = s[i];
    }
}

}  // namespace tw::foundation
