// The styled text store: the characters, the style runs and the
// reference-counted style table, each in a relocatable handle, kept
// normalised through insertion, deletion and restyling.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/styled/StoreObserver.h"
#include "tw/styled/StyleRec.h"

namespace tw::styled {

// A refused operation: an argument broke an invariant of the store (reported on the console).
inline constexpr Result kErrRefused = -1;
// The style table is full (style indexes are 16-bit).
inline constexpr Result kErrTooManyStyles = -2;

// The most characters the store holds.
inline constexpr std::int64_t kMaxText = 0x7FFFFFF0;

class CStyledText {
public:
    CStyledText();
    ~CStyledText();
    CStyledText(const CStyledText&) = delete;
    CStyledText& operator=(const CStyledText&) = delete;

    // True when the three handles were made at construction.
    bool IsValid() const { return hText_ && hRuns_ && hStyles_; }
    void SetObserver(StoreObserver* observer) { observer_ = observer; }

    // Inserts len characters at `at` into the run that ends there; 1 when inserted, 0 when not (nothing changed).
    int InsertTextAt(std::int32_t at, const char* text, std::int32_t len);
    // Removes n > 0 characters at `at`; 0, or kErrRefused for a range outside the text (nothing changed).
    Result DeleteTextAt(std::int32_t at, std::int32_t n);
    // Applies the fields of `mask` to [start, end); 0, kErrRefused, or a handle error (range partly restyled, runs consistent).
    Result SetStyleRange(std::int32_t start, std::int32_t end, const StyleRec& style, int mask);

    // Opens a styled insertion at `at`; 0, or kErrRefused when one is open or `at` is outside the text.
    Result BeginInsertStyle(std::int32_t at);
    // Inserts text in a style built from separate values; as InsertTextWithStyle.
    Result InsertStyledRun(std::int32_t at, const char* text, std::int32_t len, std::int16_t font, std::uint16_t face,
                           std::int16_t size, std::uint32_t colour);
    // Inserts text and gives it `style`; 0, kErrRefused (bad offset), kErrHandleNoMemory (text not inserted) or a handle error.
    Result InsertTextWithStyle(std::int32_t at, const char* text, std::int32_t len, const StyleRec& style);
    // Closes the styled insertion; 0, or kErrRefused when none is open.
    Result EndInsertStyle();
    bool InStyledInsertion() const { return insertStyleBegan_ != 0; }

    // Gives the style at index the changes of mask (releasing one reference of it) and stores the
    // result's index in index; 0, -1 for an index outside the table, or a handle error (index unchanged).
    Result FindOrAddStyle(std::int16_t& index, const StyleRec& style, int mask);
    // Adds delta to a style's RefCount; the new count, -1 for an index outside the table or a count already 0.
    std::int32_t AddStyleRef(std::int32_t index, int delta);
    // Index i of the run with StartCh(i) <= offset < StartCh(i+1); nRuns when offset == nText; -1 otherwise.
    std::int32_t FindRunIndex(std::int32_t offset) const;

    std::int32_t nText() const { return nText_; }
    std::int32_t nRuns() const { return nRuns_; }
    std::int32_t nStyles() const { return nStyles_; }
    std::int32_t TextCapacity() const { return textCapacity_; }
    // The characters, runs (nRuns + 1 records) and styles; valid until the next change.
    const char* Text() const;
    const RunRec* Runs() const;
    const StyleRec* Styles() const;
    // The style of run i (style 0 for an index outside the runs).
    const StyleRec& RunStyle(std::int32_t i) const;
    // The style the character at offset has (the last run's at nText).
    const StyleRec& StyleAt(std::int32_t offset) const;
    // Copies [start, end) of the text (clamped to the text).
    std::string Substring(std::int32_t start, std::int32_t end) const;
    // The handles (for code that exchanges them whole).
    LBHandle TextHandle() const { return hText_; }

    // Replaces the allocator limit of the text for tests: a resize to more than `bytes` fails (0: no limit).
    void SetCapacityLimitForTest(std::int64_t bytes) { capacityLimit_ = bytes; }

private:
    Result GrowRuns(std::int32_t records);
    std::int32_t FindRunIndexBefore(std::int32_t offset) const;
    void ReleaseRun(const RunRec& run);
    void MergeRuns(std::int32_t from, std::int32_t to);
    RunRec* MutableRuns();
    StyleRec* MutableStyles();
    Result SetRunCount(std::int32_t n);

    LBHandle hText_ = 0;
    LBHandle hRuns_ = 0;
    LBHandle hStyles_ = 0;
    std::int32_t nText_ = 0;
    std::int32_t textCapacity_ = 0;
    std::int32_t nRuns_ = 0;
    std::int32_t runCapacity_ = 0;  // records the run handle has room for
    std::int32_t nStyles_ = 0;
    int insertStyleBegan_ = 0;
    std::int32_t insertStyleStart_ = 0;
    std::int32_t InsertStyleEndOffset_ = 0;
    bool toggleTaken_ = false;
    std::uint16_t toggleBits_ = 0;
    std::int64_t capacityLimit_ = 0;
    StoreObserver* observer_ = nullptr;
};

}  // namespace tw::styled
