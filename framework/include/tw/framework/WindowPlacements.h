// Where each window was and whether it was open, maximised or minimised:
// 100 records keyed by window id, kept in section "WindowPlacements" of the
// program's INI file as "Placement1", "Placement2", ... with nine numbers each.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/framework/Rects.h"

namespace tw::framework {

struct TW_PACKED PlacementRecord {
    std::uint16_t id = 0xFFFF;  // 0xFFFF: free
    std::int16_t reserved = -1;
    std::int16_t left = -1, top = -1, right = -1, bottom = -1;
    std::uint16_t valueLow = 0xFFFF, valueHigh = 0xFFFF;
    std::uint16_t flags = 0xFFFF;  // low byte 255; high byte 0x80 open, 0x20 maximised, 0x40 minimised
};
TW_ASSERT_SIZE(PlacementRecord, 18);

inline constexpr int kPlacementCount = 100;
inline constexpr std::uint16_t kPlacementOpen = 0x8000;
inline constexpr std::uint16_t kPlacementZoomed = 0x2000;
inline constexpr std::uint16_t kPlacementIconic = 0x4000;

// Frees every record.
void ClearWindowPlacements();
// The record of the id; null when none.
PlacementRecord* FindWindowPlacement(std::uint16_t id);
// Stores the rectangle (each coordinate kept within 16 bits) and value under the id;
// 0 when the table is full, else 1.
int StoreWindowPlacement(std::uint16_t id, const Rect& rect, std::int32_t value);
// The rectangle and value of the id (either may be null); 0 when the id has no record.
int FetchWindowPlacement(std::uint16_t id, Rect* rect, std::int32_t* value);
bool WasWindowOpen(std::uint16_t id);
bool WasWindowZoomed(std::uint16_t id);
bool WasWindowIconic(std::uint16_t id);
// Marks the open top-level windows and writes the records in use to iniFile; keys past the
// last one written are removed. False when the file cannot be written.
bool SaveWindowPlacements(const char* iniFile);
// Reads the records from iniFile. A value with fewer numbers gets reserved -1 and flags 0
// for what is missing; a value with a number outside 16 bits or other text is skipped.
void LoadWindowPlacements(const char* iniFile);
// Parses one value into a record; false when it holds no number, too many, or one outside 16 bits.
bool ParsePlacement(const char* text, PlacementRecord& out);

}  // namespace tw::framework
