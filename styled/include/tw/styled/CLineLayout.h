// Line layout of a styled text store: breaks the text into lines that fit
// the text area, keeps the line table, recomputes only what a change touched
// (stopping where the new lines meet the old line starts again), and maps
// between offsets and points.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"
#include "tw/styled/CStyledText.h"
#include "tw/styled/StyleRec.h"
#include "tw/styled/TextMeasurer.h"

namespace tw::framework {
class CLineBreaks;
}

namespace tw::styled {

// Where a layout says which parts of the pane must be drawn again.
class RedrawSink {
public:
    virtual ~RedrawSink() = default;
    // Marks {left, top, right, bottom} for redrawing.
    virtual void InvalRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) = 0;
};

// The budget the store and editing operations pass, and the typing path's.
inline constexpr std::int32_t kFullBudget = 10000;
inline constexpr std::int32_t kTypingBudget = 2;
// The reset start of the changed range.
inline constexpr std::int32_t kNoChange = 0x7FFFFFF;

class CLineLayout {
public:
    CLineLayout(const CStyledText& store, TextMeasurer& measurer);
    ~CLineLayout();
    CLineLayout(const CLineLayout&) = delete;
    CLineLayout& operator=(const CLineLayout&) = delete;

    // The text area's left and right edges (pane coordinates); marks everything for relayout.
    void SetTextArea(std::int32_t left, std::int32_t right);
    void SetRedrawSink(RedrawSink* sink) { sink_ = sink; }
    // The double-byte text setting and break tables (null: single-byte text); marks everything for relayout.
    void SetLineBreaks(const tw::framework::CLineBreaks* breaks);
    // Whether the text is double-byte text (whole characters are one or two bytes).
    bool DoubleByte() const;
    // Whether a line may end at `at` (0 < at < nText, a character boundary): after a space or tab; with
    // break tables, also between two double-byte characters that the tables do not hold together.
    bool BreakAllowed(std::int32_t at) const;

    // The store inserted or deleted characters: line starts after them move.
    void TextInserted(std::int32_t at, std::int32_t len);
    void TextDeleted(std::int32_t at, std::int32_t len);
    void ResetChangedRange();
    void WidenChangedRange(std::int32_t start, std::int32_t end);
    bool Pending() const { return pending_; }
    std::int32_t ChangedStart() const { return changedStart_; }
    std::int32_t ChangedEnd() const { return changedEnd_; }

    // Lays out from the line before the change, at most budget lines; 0 when done or paused, or the
    // handle error of a line table that cannot grow (the old table stays in use).
    Result RecalcLines(std::int32_t budget);
    // Lays out the whole text; 0 or the handle error.
    Result RelayoutAll();

    std::int32_t nLines() const { return nLines_; }
    // The line records; valid until the next change or layout.
    const LineRec* Lines() const;
    // Line i's record (a copy).
    LineRec LineAt(std::int32_t line) const;
    // The offset where line i starts.
    std::int32_t LineStart(std::int32_t line) const;
    // The offset where line i ends (the next line's start, nText for the last line).
    std::int32_t LineEnd(std::int32_t line) const;
    // The line that shows offset; with lineEnd, an offset that starts a line is shown at the end of the line before.
    std::int32_t LineOfOffset(std::int32_t offset, bool lineEnd) const;
    // The horizontal position (pane coordinates) of offset on line.
    std::int32_t XOfOffset(std::int32_t line, std::int32_t offset);
    // The offset nearest to x on line; lineEnd says that it is the end of that line.
    std::int32_t OffsetAtX(std::int32_t line, std::int32_t x, bool& lineEnd);
    // The line at vertical position y (the first or last line beyond the table).
    std::int32_t LineAtY(std::int32_t y) const;
    // The height of all lines.
    std::int32_t TotalHeight() const;

    // Measures [pieceStart, textEnd) of the line that begins at textStart in the selected style
    // against the room left in widthInOut. True with the line's end in breakOut when the line must
    // break there; false when all of it fits (its width taken off widthInOut, lastBreak moved past
    // its last space). Offsets outside the text report "Parameter error in LBStyledLineBreak" and
    // answer a break inside the text after the line's start.
    bool LBStyledLineBreak(std::int32_t textStart, std::int32_t pieceStart, std::int32_t textEnd,
                           std::int32_t& lastBreak, std::int32_t& widthInOut, std::int32_t& breakOut);

    // The next tab stop after x (relative to the text area): stops every 36 units.
    static std::int32_t NextTabStop(std::int32_t x) { return (x + 36) / 36 * 36; }

    // Lines stored by layouts so far (benchmarks compare them).
    std::uint64_t storedLines = 0;

    // A line table growth to more than `records` fails (0: no limit); for tests.
    void SetLineLimitForTest(std::int32_t records) { lineLimit_ = records; }

private:
    struct Computed {
        std::int32_t next = 0;
        std::int32_t height = 0;
        std::int32_t asc = 0;
        bool endsWithCR = false;
    };
    Computed ComputeLine(std::int32_t start);
    void LineMetrics(std::int32_t start, std::int32_t end, Computed& c);
    Result Reserve(std::int32_t records);
    // The records as stored: line starts from shiftFrom_ on still lack shiftBy_.
    const LineRec* Raw() const;
    // Applies the deferred shift of line starts.
    void Settle() const;
    // Redraws the recomputed lines [from, tail) that differ from `before` or show [start, end], and
    // the area below them when the later lines moved or lines went.
    void InvalidateChangedLines(const std::vector<LineRec>& before, std::int32_t from, std::int32_t tail,
                                bool tailMoved, std::int32_t oldBottom, std::int32_t start, std::int32_t end);

    const CStyledText& store_;
    TextMeasurer& measurer_;
    RedrawSink* sink_ = nullptr;
    const tw::framework::CLineBreaks* breaks_ = nullptr;
    LBHandle hLines_ = 0;
    std::int32_t nLines_ = 0;
    std::int32_t capacity_ = 0;
    std::int32_t left_ = 0;
    std::int32_t right_ = 400;
    std::int32_t changedStart_ = kNoChange;
    std::int32_t changedEnd_ = 0;
    bool pending_ = true;
    bool resume_ = false;
    std::int32_t lineLimit_ = 0;
    // Typing moves every later line start; the move is kept as one deferred shift of the lines
    // from shiftFrom_ on, so that a keystroke does not touch every line below the caret.
    mutable std::int32_t shiftFrom_ = 0;
    mutable std::int32_t shiftBy_ = 0;
};

}  // namespace tw::styled
