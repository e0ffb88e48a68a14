/*
 * Turns directory entries and page indexes into their stored bytes and back, and makes and
 * compares the fixed-size keys they are ordered by. Entries follow one another in a page without
 * gaps, each with its length at both ends, so a reader steps by length and can tell a damaged
 * entry. Text keys and names pass through one shared character map, which must be loaded before
 * keys are made, since without it characters go in unchanged and would not match mapped ones. The
 * decoders check sizes before they read and report damage as an error code. The remaining helpers
 * work on strings that hold their length in byte 0.
 */
#include "PageCodec.h"

#include <cstdio>
#include <cstring>

#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/Log.h"

namespace tw::directory {

namespace fd = tw::foundation;

namespace {

std::uint8_t gMap[256];
bool gMapLoaded = false;

// The first keys of the 30 pages of a new text index. They must ascend, as pages are found by
// binary search, and have exactly four characters, as CreationKey copies four.
constexpr const char* kSplitKeys[kPagesPerIndex] = {
    "    ", "ARAN", "BEAT", "BOYC", "CANA", "CHIO", "COST", "DEMP", "ECCL", "FISH",
    "GHOS", "GUSE", "HODG", "JAHS", "KHAN", "LARO", "LOUV", "MARQ", "MELE", "MPAM",
    "OINA", "PEPP", "QUAL", "RODR", "SCHM", "SKIP", "STUB", "TIMB", "VELL", "WILK"};

// Numbers are stored low byte first, byte by byte, whatever the order of the machine.
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool IsPunct(std::uint8_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

}  // namespace

const std::uint8_t* CharMap() { return gMapLoaded ? gMap : nullptr; }

// The map must have 256 bytes, one for each character value. Null switches mapping off.
void SetCharMap(const std::uint8_t* map) {
    gMapLoaded = map != nullptr;
    if (map) std::memcpy(gMap, map, 256);
}

Result LoadCharMap() {
    if (gMapLoaded) return 0;
    LBHandle h = fd::GetResource(FourCC("CMap"), 132);
    // A longer resource is accepted and its first 256 bytes are used; a shorter one would be read
    // past its end.
    if (!h || fd::GetHandleSize(h) < 256) {
        if (h) fd::ReleaseResource(h);
        std::printf("CMap 132 missing\n");
        return kErrNoCharMap;
    }
    fd::HandleState st;
    const void* p = fd::HLock(h, &st);
    // SetCharMap copies the bytes, so the resource can be let go straight afterwards.
    if (p) SetCharMap(static_cast<const std::uint8_t*>(p));
    fd::HUnlock(h, st);
    fd::ReleaseResource(h);
    return gMapLoaded ? 0 : kErrNoCharMap;
}

void ODNormalizeName(StringPtr s) {
    if (!gMapLoaded) return;
    for (int i = 1; i <= s[0]; ++i) s[i] = gMap[s[i]];
}

// Fills the key with mapped characters and pads it with blanks; text beyond kKeySize is cut off.
// With skipBlanks, "Ann Lee" gives the characters of "AnnLee" and four blanks.
void TextKey(ConstStringPtr text, bool skipBlanks, std::uint8_t key[kKeySize]) {
    std::memset(key, ' ', kKeySize);
    int n = 0;
    for (int i = 1; i <= text[0] && n < kKeySize; ++i) {
        std::uint8_t c = text[i];
        if (skipBlanks && IsBlankChar(c)) continue;
        key[n++] = gMapLoaded ? gMap[c] : c;
    }
}

// The low byte comes first, so these keys do not sort by number: 256 (00 01) comes before 1 (01
// 00). They are fit for tests of equality, which is how PageForKey uses them.
void CidKey(std::uint32_t cid, std::uint8_t key[kKeySize]) {
    std::memset(key, 0, kKeySize);
    Put32(key, cid);
}

bool BlankKey(const std::uint8_t key[kKeySize]) {
    static const std::uint8_t blanks[kKeySize] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // A key that sorts below ten blanks, such as one that starts with a control character, counts
    // as blank too.
    return std::memcmp(key, blanks, kKeySize) <= 0;
}

// Compares up to the first blank of the search key. The result is 0 if the entry's key has a blank
// there too, and -2 if it goes on, so that the search key is only its beginning: SMITH against an
// entry SMITHSON gives -2. Otherwise 1 or -1 tells whether the entry sorts above or below.
int ODKeyCompare(const std::uint8_t entryKey[kKeySize], const std::uint8_t searchKey[kKeySize]) {
    for (int i = 0; i < kKeySize; ++i) {
        if (searchKey[i] == ' ') return entryKey[i] == ' ' ? 0 : -2;
        if (entryKey[i] != searchKey[i]) return entryKey[i] > searchKey[i] ? 1 : -1;
    }
    return 0;
}

std::vector<std::uint8_t> EncodeIndex(const ODPageIndex& index) {
    std::vector<std::uint8_t> out(std::size_t(kIndexHeadSize + kIndexEntrySize * index.count), 0);
    Put16(out.data(), std::uint16_t(index.count));
    std::uint32_t bits;
    // The four bytes of the version are carried over bit for bit, without converting the value;
    // DecodeIndex does the reverse.
    std::memcpy(&bits, &index.version, 4);
    Put32(out.data() + 2, bits);
    for (int i = 0; i < index.count; ++i) {
        std::uint8_t* p = out.data() + kIndexHeadSize + kIndexEntrySize * i;
        const ODPageRef& r = index.pages[i];
        std::memcpy(p, r.key, kKeySize);
        Put16(p + 10, r.volume);
        Put32(p + 12, r.fileNumber);
        Put16(p + 16, r.nameNumber);
    }
    return out;
}

Result DecodeIndex(const std::uint8_t* data, std::size_t size, ODPageIndex* index) {
    if (size < std::size_t(kIndexHeadSize)) return kErrDamaged;
    const int count = Get16(data);
    // The size must fit the count exactly, so a file cut short or with extra bytes is refused. An
    // index without pages is refused as well.
    if (count < 1 || count > kMaxPages || size != std::size_t(kIndexHeadSize + kIndexEntrySize * count))
        return kErrDamaged;
    index->count = count;
    std::uint32_t bits = Get32(data + 2);
    std::memcpy(&index->version, &bits, 4);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = data + kIndexHeadSize + kIndexEntrySize * i;
        ODPageRef& r = index->pages[i];
        std::memcpy(r.key, p, kKeySize);
        r.volume = Get16(p + 10);
        r.fileNumber = Get32(p + 12);
        r.nameNumber = Get16(p + 16);
        // Page keys ascend: a page is found by the last key not above the search key.
        if (i > 0 && std::memcmp(index->pages[i - 1].key, r.key, kKeySize) > 0) return kErrDamaged;
    }
    return 0;
}

// For the text indexes page must be below kPagesPerIndex, as it picks from kSplitKeys: page 1
// gives ARAN and six blanks. For index 2 the key is the page number itself.
void CreationKey(int indexNumber, int page, std::uint8_t key[kKeySize]) {
    if (indexNumber == 2) {
        CidKey(std::uint32_t(page), key);
        return;
    }
    unsigned char text[5] = {4};
    std::memcpy(text + 1, kSplitKeys[page], 4);
    TextKey(text, false, key);
}

std::vector<std::uint8_t> PackEntry(const ODEntry& entry, int indexType, const std::uint8_t key[kKeySize],
                                    int wordNumber, bool withExtended) {
    const bool ext = withExtended && (entry.flags & kODExtended);
    // Each string takes its length byte and its characters, and the final 2 is the closing length
    // word. Strings of 5, 4, 1 and 8 characters add 6 + 5 + 2 + 9 + 2 = 24 to kPackedFixed.
    std::size_t n = kPackedFixed + 1 + entry.lastName[0] + 1 + entry.firstName[0] + 1 + entry.initials[0] + 1 +
                    entry.userId[0] + 2;
    if (ext) n += 1 + entry.attributes[0] + 1 + entry.longText[0];
    std::vector<std::uint8_t> out(n, 0);
    Put16(out.data(), std::uint16_t(n));
    std::memcpy(out.data() + 2, key, kKeySize);
    std::uint8_t* f = out.data() + kPackedHead;
    std::memcpy(f, &entry, kODFixedSize);
    // The index type goes into the upper four bits: type 2 over a low half of 5 gives 0x25.
    f[0] = std::uint8_t((f[0] & 0x0F) | (indexType << 4));
    // The extended bit is cleared when the two long strings are left out, because UnpackEntry
    // decides by it whether to expect four strings or six.
    f[1] = std::uint8_t((f[1] & 0x0F & ~(ext ? 0 : kODExtended)) | (wordNumber << 4));
    std::memset(f + 14, 0, 4);
    std::uint8_t* p = out.data() + kPackedFixed;
    auto put = [&](const unsigned char* s) {
        std::memcpy(p, s, std::size_t(s[0]) + 1);
        p += s[0] + 1;
    };
    put(entry.lastName);
    put(entry.firstName);
    put(entry.initials);
    put(entry.userId);
    if (ext) {
        put(entry.attributes);
        put(entry.longText);
    }
    Put16(out.data() + n - 2, std::uint16_t(n));
    return out;
}

Result UnpackEntry(const std::uint8_t* page, std::size_t size, std::size_t offset, PackedHead* head,
                   ODEntry* entry, bool wantExtended) {
    // The offset is tested first: size - offset is unsigned and would wrap to a huge value if the
    // offset lay beyond the end.
    if (offset > size || size - offset < std::size_t(kPackedFixed + 2)) return kErrDamaged;
    const std::uint8_t* p = page + offset;
    const std::uint16_t n = Get16(p);
    if (n < kPackedFixed + 2 || n > kMaxPackedLength || n > size - offset) return kErrDamaged;
    if (Get16(p + n - 2) != n) return kErrDamaged;
    head->length = n;
    std::memcpy(head->key, p + 2, kKeySize);
    std::memcpy(head->fixed, p + kPackedHead, kODFixedSize);
    const bool ext = head->fixed[1] & kODExtended;
    // Walk the strings whether or not they are wanted: each must end inside the entry.
    std::size_t at = kPackedFixed;
    const std::size_t end = n - 2;
    struct Field {
        unsigned char* dst;
        int max;
    };
    ODEntry scratch;
    ODEntry& e = entry ? *entry : scratch;
    Field fields[6] = {{e.lastName, kODNameMax},   {e.firstName, kODNameMax}, {e.initials, kODInitialsMax},
                       {e.userId, kODUserIdMax},   {e.attributes, kODAttrMax}, {e.longText, kODLongMax}};
    const int count = ext ? 6 : 4;
    for (int i = 0; i < count; ++i) {
        if (at >= end) return kErrDamaged;
        const std::uint8_t len = p[at];
        if (len > fields[i].max || at + 1 + len > end) return kErrDamaged;
        // Strings are copied as the walk goes, so after an error the entry may be partly filled
        // and must not be used.
        if (entry && (i < 4 || wantExtended)) std::memcpy(fields[i].dst, p + at, std::size_t(len) + 1);
        at += 1 + len;
    }
    // The last string has to end exactly where the closing length word begins.
    if (at != end) return kErrDamaged;
    if (entry) {
        // The upper halves of the first two bytes still hold the index type and word number;
        // callers that want the plain values mask them off.
        std::memcpy(entry, head->fixed, kODFixedSize);
        if (!ext || !wantExtended) {
            entry->attributes[0] = 0;
            entry->longText[0] = 0;
        }
    }
    return 0;
}

// Makes the length checks of UnpackEntry but does not walk the strings, so damage inside them goes
// unnoticed.
Result PeekHead(const std::uint8_t* page, std::size_t size, std::size_t offset, PackedHead* head) {
    if (offset > size || size - offset < std::size_t(kPackedFixed + 2)) return kErrDamaged;
    const std::uint8_t* p = page + offset;
    const std::uint16_t n = Get16(p);
    if (n < kPackedFixed + 2 || n > kMaxPackedLength || n > size - offset || Get16(p + n - 2) != n)
        return kErrDamaged;
    head->length = n;
    std::memcpy(head->key, p + 2, kKeySize);
    std::memcpy(head->fixed, p + kPackedHead, kODFixedSize);
    return 0;
}

Result CheckPage(const std::uint8_t* page, std::size_t size) {
    std::size_t at = 0;
    PackedHead h;
    while (at < size) {
        if (Result r = UnpackEntry(page, size, at, &h, nullptr, false)) return r;
        at += h.length;
    }
    return 0;
}

// Words past maxWords are ignored and long ones are cut: with a maxLength of 3, "Anna Maria" gives
// "Ann" and "Mar". maxLength may be 23 at most, since byte 0 of the 24 holds the length.
int SplitWords(ConstStringPtr text, unsigned char words[][24], int maxWords, int maxLength) {
    int count = 0;
    int i = 1;
    while (i <= text[0] && count < maxWords) {
        while (i <= text[0] && IsBlankChar(text[i])) ++i;
        if (i > text[0]) break;
        unsigned char* w = words[count++];
        w[0] = 0;
        while (i <= text[0] && !IsBlankChar(text[i])) {
            if (w[0] < maxLength) w[++w[0]] = text[i];
            // Moves on even when the character is dropped, so the tail of a long word is not taken
            // for a new one.
            ++i;
        }
    }
    return count;
}

// Works in place, which is possible because n never gets ahead of i. "J. R." becomes "JR".
void ReduceInitials(StringPtr initials) {
    int n = 0;
    for (int i = 1; i <= initials[0] && n < kODInitialsMax; ++i) {
        std::uint8_t c = initials[i];
        if (IsBlankChar(c) || IsPunct(c) || c < 0x20) continue;
        initials[++n] = c;
    }
    initials[0] = std::uint8_t(n);
}

void RemoveBlanks(StringPtr s) {
    int n = 0;
    for (int i = 1; i <= s[0]; ++i)
        if (!IsBlankChar(s[i])) s[++n] = s[i];
    s[0] = std::uint8_t(n);
}

void PCopy(StringPtr dst, ConstStringPtr src, int max) {
    int n = src[0] < max ? src[0] : max;
    // memmove allows the two strings to overlap. dst needs room for max + 1 bytes.
    std::memmove(dst + 1, src + 1, std::size_t(n));
    dst[0] = std::uint8_t(n);
}

bool PEqual(ConstStringPtr a, ConstStringPtr b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// An empty prefix matches every string.
bool PPrefix(ConstStringPtr prefix, ConstStringPtr whole) {
    return prefix[0] <= whole[0] && std::memcmp(prefix + 1, whole + 1, prefix[0]) == 0;
}

}  // namespace tw::directory
