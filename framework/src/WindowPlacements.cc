/*
 * Remembers where windows stood, in a fixed table keyed by window id and kept in an ini file
 * between runs. An id of 0xFFFF marks a free slot, so no window can be stored under it. Loading
 * replaces the whole table and so belongs before any lookup or store that should last. Saving
 * visits the current windows to mark their state, then writes the used records under consecutive
 * keys, which the loader depends on.
 */
#include "tw/framework/WindowPlacements.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tw/foundation/Debug.h"
#include "tw/framework/CWind.h"
#include "tw/platform/Profile.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {
namespace {

PlacementRecord gTable[kPlacementCount];
constexpr const char* kSection = "WindowPlacements";

// Values beyond 16 bits stop at the limit and do not wrap: 40000 becomes 32767, not -25536.
std::int16_t Clamp16(std::int32_t v) { return std::int16_t(std::clamp<std::int32_t>(v, -32768, 32767)); }

}  // namespace

void ClearWindowPlacements() {
    for (auto& r : gTable) r = PlacementRecord{};  // every byte 255
}

PlacementRecord* FindWindowPlacement(std::uint16_t id) {
    // Without this test the search would return a free slot as if it were a record.
    if (id == 0xFFFF) return nullptr;
    for (auto& r : gTable)
        if (r.id == id) return &r;
    return nullptr;
}

// Updates the record of this id or takes the first free slot. A full table returns 0, as no older
// record is dropped to make room. The flags are not set here.
int StoreWindowPlacement(std::uint16_t id, const Rect& rect, std::int32_t value) {
    if (id == 0xFFFF) return 0;
    PlacementRecord* r = FindWindowPlacement(id);
    if (!r)
        for (auto& f : gTable)
            if (f.id == 0xFFFF) {
                r = &f;
                r->id = id;
                break;
            }
    if (!r) return 0;
    r->left = Clamp16(rect.left);
    r->top = Clamp16(rect.top);
    r->right = Clamp16(rect.right);
    r->bottom = Clamp16(rect.bottom);
    // The value is split into two 16-bit halves: 70000 is stored as low 4464 and high 1, and
    // FetchWindowPlacement joins them again.
    r->valueLow = std::uint16_t(std::uint32_t(value) & 0xFFFF);
    r->valueHigh = std::uint16_t(std::uint32_t(value) >> 16);
    return 1;
}

// Either pointer may be null when the caller wants only the other part. Without a record both are
// left untouched.
int FetchWindowPlacement(std::uint16_t id, Rect* rect, std::int32_t* value) {
    PlacementRecord* r = FindWindowPlacement(id);
    if (!r) return 0;
    if (rect) *rect = Rect{r->left, r->top, r->right, r->bottom};
    if (value) *value = std::int32_t(std::uint32_t(r->valueLow) | (std::uint32_t(r->valueHigh) << 16));
    return 1;
}

bool WasWindowOpen(std::uint16_t id) {
    PlacementRecord* r = FindWindowPlacement(id);
    return r && (r->flags & kPlacementOpen);
}
bool WasWindowZoomed(std::uint16_t id) {
    PlacementRecord* r = FindWindowPlacement(id);
    return r && (r->flags & kPlacementZoomed);
}
bool WasWindowIconic(std::uint16_t id) {
    PlacementRecord* r = FindWindowPlacement(id);
    return r && (r->flags & kPlacementIconic);
}

// Reads one to nine decimal numbers separated by commas. Words left off the end keep the defaults
// set below, and out is written only when the whole text is valid. A comma at the very end is
// accepted.
bool ParsePlacement(const char* text, PlacementRecord& out) {
    std::int32_t words[9];
    int n = 0;
    const char* p = text;
    while (*p) {
        if (n == 9) return false;
        errno = 0;
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        // The range spans signed and unsigned 16-bit words, so an unsigned field may be written
        // either way: -1 and 65535 both store 0xFFFF.
        if (end == p || errno == ERANGE || v < -32768 || v > 65535) return false;
        words[n++] = std::int32_t(v);
        while (*end == ' ') ++end;
        if (*end == ',') ++end;
        else if (*end) return false;
        p = end;
    }
    if (n == 0) return false;
    PlacementRecord r;
    r.reserved = -1;
    r.left = r.top = r.right = r.bottom = 0;
    r.valueLow = r.valueHigh = 0;
    r.flags = 0x00FF;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&r);
    for (int i = 0; i < n; ++i) {
        // Positions 1 to 5 go to signed fields, where a number above 32767 would turn negative, so
        // it is refused.
        bool isSigned = i >= 1 && i <= 5;
        if (isSigned && words[i] > 32767) return false;
        if (!isSigned && words[i] < -32768) return false;
        std::uint16_t v = std::uint16_t(words[i]);
        // Word i lands at byte 2 * i, which makes the order and size of the record's fields part
        // of the file format. Moving a field would change the meaning of saved files.
        std::memcpy(bytes + 2 * i, &v, 2);
    }
    out = r;
    return true;
}

void LoadWindowPlacements(const char* iniFile) {
    ClearWindowPlacements();
    int at = 0;
    for (int n = 1; n <= kPlacementCount; ++n) {
        char key[32], value[256];
        std::snprintf(key, sizeof key, "Placement%d", n);
        platform::GetPrivateProfileString(kSection, key, "", value, sizeof value, iniFile);
        // The first missing or empty key ends the list, so records after a gap in the numbering
        // are not read.
        if (!value[0]) break;
        PlacementRecord r;
        if (!ParsePlacement(value, r)) {
            foundation::DebugPrintf("Placement%d skipped: \"%s\"\n", n, value);
            continue;
        }
        // Records are packed as they are read: if Placement2 is malformed, Placement1 and
        // Placement3 fill slots 0 and 1.
        gTable[at++] = r;
    }
}

bool SaveWindowPlacements(const char* iniFile) {
    // Clears the state left from before, so that a record whose window is now closed is not saved
    // as open.
    for (auto& r : gTable)
        if (r.id != 0xFFFF) r.flags &= std::uint16_t(~(kPlacementOpen | kPlacementZoomed | kPlacementIconic));
    auto& ws = platform::ui::WindowSystem::Get();
    ForEachWindow(
        [](CWin* w, std::intptr_t) -> int {
            auto& ws = platform::ui::WindowSystem::Get();
            // Windows inside another window are passed over, except MDI children.
            if (w->Parent() && !w->IsMdiChild()) return 0;
            auto id = std::uint16_t(w->Id());
            PlacementRecord* r = FindWindowPlacement(id);
            if (!r) {
                Rect desk;
                w->GetDeskRect(desk);
                // A window without a record gets one from its present rectangle. If the table is
                // full or the id is 0xFFFF, it is left out.
                if (!StoreWindowPlacement(id, desk, 0)) return 0;
                r = FindWindowPlacement(id);
            }
            r->flags |= kPlacementOpen;
            if (ws.IsZoomed(w->Hwnd())) r->flags |= kPlacementZoomed;
            if (ws.IsIconic(w->Hwnd())) r->flags |= kPlacementIconic;
            return 0;
        },
        0);
    (void)ws;
    int n = 0;
    bool ok = true;
    for (const auto& r : gTable) {
        if (r.id == 0xFFFF) continue;
        char key[32], value[128];
        // The number rises only for used slots, so the keys have no gaps at which loading would
        // stop early.
        std::snprintf(key, sizeof key, "Placement%d", ++n);
        // Every word is printed as signed: an id of 40000 is written as -25536, which
        // ParsePlacement turns back into 40000.
        std::snprintf(value, sizeof value, "%d,%d,%d,%d,%d,%d,%d,%d,%d", std::int16_t(r.id), r.reserved, r.left, r.top,
                      r.right, r.bottom, std::int16_t(r.valueLow), std::int16_t(r.valueHigh), std::int16_t(r.flags));
        // The write stands before the && so that the remaining keys are still written after one
        // has failed.
        ok = platform::WritePrivateProfileString(kSection, key, value, iniFile) && ok;
    }
    // Keys past the last one written would be read back as records: they go.
    for (int k = n + 1; k <= kPlacementCount + 1; ++k) {
        char key[32], value[8];
        std::snprintf(key, sizeof key, "Placement%d", k);
        // Only whether the key has any text matters, so a small buffer is enough. The first absent
        // key ends the clearing.
        if (!platform::GetPrivateProfileString(kSection, key, "", value, sizeof value, iniFile)) break;
        ok = platform::WritePrivateProfileString(kSection, key, nullptr, iniFile) && ok;
    }
    return ok;
}

}  // namespace tw::framework
