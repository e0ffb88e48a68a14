#include "tw/kernel/ObjInfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KernelClock.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/StoredObject.h"

namespace tw::kernel {

namespace {

std::uint32_t gNameCounter = 0;
// The time part of the last name and how many names carried it: after 256 names the
// counter's byte would repeat, so the time part moves on to the next second.
std::uint32_t gNameTime = 0;
std::uint32_t gNamesThisTime = 0;

struct ExtEntry {
    std::uint32_t type, creator;
    char ext[4];
};
bool gMapLoaded = false;
std::vector<ExtEntry> gMap;

std::uint32_t Get32BE(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

char Fold(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

void LoadResourceMap() {
    gMapLoaded = true;
    LBHandle h = foundation::GetResource(FourCC("IMAP"), 128);
    if (!h) return;
    foundation::HandleState st;
    const void* p = foundation::HLock(h, &st);
    if (p) {
        LoadExtensionMap(p, foundation::GetHandleSize(h));
        foundation::HUnlock(h, st);
    }
}

}  // namespace

void MakeObjFileName(int type, StringPtr dest) {
    dest[0] = 0;
    char letter;
    switch (type) {
    case 0: case 1: case 2: case 24: return;
    case 3: case 4: letter = 'M'; break;
    case 5: letter = 'T'; break;
    case 6: letter = 'U'; break;
    case 12: case 17: case 22: case 31: case 32: letter = 'F'; break;
    case 14: letter = 'H'; break;
    case 35: letter = 'D'; break;
    default: letter = 'O'; break;
    }
    std::uint32_t counter = gNameCounter++;
    std::uint32_t now = NowSeconds();
    if (now > gNameTime) {
        gNameTime = now;
        gNamesThisTime = 0;
    } else if (++gNamesThisTime >= 256) {
        ++gNameTime;
        gNamesThisTime = 0;
    }
    int n = std::snprintf(reinterpret_cast<char*>(dest) + 1, 31, "%lX.%c%02lX",
                          static_cast<unsigned long>(gNameTime), letter,
                          static_cast<unsigned long>(counter & 0xFF));
    dest[0] = std::uint8_t(n);
}

void SetObjFileNameCounter(std::uint32_t counter) {
    gNameCounter = counter;
    gNameTime = 0;
    gNamesThisTime = 0;
}

Result GetToName(OCB& ocb, ItemRec& rec) {
    std::int32_t dataLength = 0, headerSize = 0;
    if (Result rc = ObjDataLength(ocb.ofr, &dataLength, &headerSize)) return rc;
    std::uint32_t now = NowSeconds();
    std::memcpy(reinterpret_cast<std::uint8_t*>(&rec) + 6, &now, 4);
    std::int64_t kb = (std::int64_t(dataLength) + headerSize + 1023) / 1024;
    rec.size = std::int16_t(kb > 32767 ? 32767 : kb);
    return 0;
}

int ExtensionOf(ConstStringPtr name, char dest[4]) {
    std::memset(dest, ' ', 4);
    int n = name ? name[0] : 0;
    int dot = -1;
    for (int i = n; i >= 1; --i)
        if (name[i] == '.') {
            dot = i;
            break;
        }
    if (dot < 0 || n - dot + 1 > 4) return 0;
    std::memcpy(dest, name + dot, std::size_t(n - dot + 1));
    return 1;
}

Result LoadExtensionMap(const void* bytes, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(bytes);
    if (!p || size < 2) return 4118;
    std::size_t count = std::size_t(p[0]) << 8 | p[1];
    if (2 + count * 16 > size) return 4118;
    gMap.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = p + 2 + i * 16;
        if (e[12] == '?') continue;
        ExtEntry entry;
        entry.type = Get32BE(e);
        entry.creator = Get32BE(e + 4);
        std::memcpy(entry.ext, e + 12, 4);
        gMap.push_back(entry);
    }
    gMapLoaded = true;
    return 0;
}

void ForgetExtensionMap() {
    gMap.clear();
    gMapLoaded = false;
}

Result ExtensionToTypeCreator(ConstStringPtr name, std::uint32_t* type, std::uint32_t* creator) {
    char ext[4];
    if (!ExtensionOf(name, ext)) return 4105;
    if (!gMapLoaded) LoadResourceMap();
    for (const ExtEntry& e : gMap) {
        bool same = true;
        for (int i = 0; i < 4 && same; ++i) same = Fold(e.ext[i]) == Fold(ext[i]);
        if (same) {
            if (type) *type = e.type;
            if (creator) *creator = e.creator;
            return 0;
        }
    }
    return 4105;
}

void FormatHex8(std::uint32_t value, StringPtr dest) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    dest[0] = 8;
    std::memcpy(dest + 1, text, 8);
}

void FillRandomTail(StringPtr string, int n) {
    std::uint32_t v = std::uint32_t(NowTicks());
    for (int i = string[0] + 1; i <= n; ++i) {
        string[i] = std::uint8_t(v);
        v += 773;
    }
}

void CopyNameTail(ConstStringPtr name, ItemRec& rec) {
    // The extra-name field: a length byte and the characters past the 23rd, at offset 150.
    auto* field = reinterpret_cast<std::uint8_t*>(&rec) + 150;
    int n = name ? name[0] : 0;
    if (n <= 23) return;
    int tail = n - 23;
    if (tail > 33) tail = 33;
    field[0] = std::uint8_t(tail);
    std::memcpy(field + 1, name + 24, std::size_t(tail));
}

}  // namespace tw::kernel
