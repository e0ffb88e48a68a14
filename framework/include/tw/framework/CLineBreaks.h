// The process-wide line-break tables for Shift-JIS text (characters after
// which, or before which, a line must not break) and the input-method
// control of edit fields. This system has no input method: it reports
// itself unavailable and its calls do nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/foundation/Handles.h"

namespace tw::framework {

class CLineBreaks {
public:
    // Reads "LineBreaks" of TWSetup (default "ANSI"); for "ShiftJIS" loads the tables from the
    // raw-data resources "ShiftJISLead" and "ShiftJISTrail".
    CLineBreaks();
    // As above with the setting's value given.
    explicit CLineBreaks(const char* setting);
    // Shift-JIS text with the given tables (either may be empty); they are sorted here.
    CLineBreaks(std::vector<std::uint16_t> lead, std::vector<std::uint16_t> trail);
    ~CLineBreaks();
    CLineBreaks(const CLineBreaks&) = delete;
    CLineBreaks& operator=(const CLineBreaks&) = delete;

    // The two tables' handles (0 when not loaded) and entry counts.
    LBHandle LeadTable() const { return lead_; }
    LBHandle TrailTable() const { return trail_; }
    std::uint16_t LeadCount() const { return leadCount_; }
    std::uint16_t TrailCount() const { return trailCount_; }
    // True when the text may not break between a and b (a in the lead table or b in the trail table);
    // the tables are searched by binary search.
    bool Holds(std::uint16_t a, std::uint16_t b) const;
    // True when text is Shift-JIS: a lead byte and the trail byte after it make one character.
    bool ShiftJIS() const { return shiftJis_; }

    // Shift-JIS lead bytes (0x81-0x9F, 0xE0-0xFC) and the bytes that may follow one (0x40-0x7E, 0x80-0xFC).
    static bool IsLeadByte(std::uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
    static bool IsTrailByte(std::uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

    // A table from resource data: a 16-bit count N, then N 16-bit codes. The codes, or nothing
    // when the data is shorter than its count says (or has no count).
    static bool ParseTable(const std::uint8_t* data, std::size_t size, std::vector<std::uint16_t>& out);

private:
    LBHandle Load(const char* name, std::uint16_t& count);
    static LBHandle MakeTable(std::vector<std::uint16_t> codes, std::uint16_t& count);

    LBHandle lead_ = 0;
    LBHandle trail_ = 0;
    std::uint16_t leadCount_ = 0;
    std::uint16_t trailCount_ = 0;
    bool shiftJis_ = false;
};

// The resource type of raw program data.
inline constexpr std::uint32_t kRawDataResource = 10;

// The process's tables (made by the application at start-up); null before.
CLineBreaks* LineBreaks();
void SetLineBreaks(CLineBreaks* tables);
// The input method: always unavailable here.
bool IMEAvailable();
// Opens or closes the input method: 0 (there is none).
int SetIMEOpen(int open);
// Moves its conversion window to the default place: 0 (there is none).
int MoveIMEWindow();

}  // namespace tw::framework
