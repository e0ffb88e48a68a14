// Fields that keep a signed 32-bit value and show it through a choice list,
// a checked printf-style format or as a plain number: numbers, gauges,
// choices, dates and periods.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tw/forms/CField.h"

namespace tw::forms {

// One entry of a choice list "name[=number];...".
struct Choice {
    std::string name;
    std::int32_t value = 0;
    bool separator = false;  // the entry "-"
};

// The entries of a choice list; numbers count on from the previous entry (the first from 0), and a
// number too large for 32 bits stops at the limit.
std::vector<Choice> ParseChoices(std::string_view text);

// True when a number format holds only literal text, "%%" and exactly one integer conversion
// (flags, a width and a precision of at most three digits, an optional l, then d i u x X o).
bool FormatAccepted(std::string_view format);

// value / multiplier (0 counts as 1) as text: through format when it is accepted, else as a plain number.
std::string FormatNumber(std::int32_t value, std::int32_t multiplier, std::string_view format);

// A period of seconds as text: days, hours, minutes, seconds by message list 143.
std::string PeriodText(std::int32_t seconds);

// The next spin value: value plus or minus increment (0 counts as 1), worked out in 64 bits; Ctrl takes
// the limit itself. False (value unchanged) when the result lies outside min to max.
bool SpinStep(std::int32_t* value, std::int32_t increment, std::int32_t min, std::int32_t max, bool up, bool ctrl);

// Whether an edited number lies within the limits shown in the field's units (multiplier 0 counts as 1).
bool SpinInRange(std::int64_t shown, std::int32_t min, std::int32_t max, std::int32_t multiplier);

// The repeat of a held spin button in ticks of 16 ms: a step at once, then after 20 ticks, 19, 18, ...
// down to every poll; moving to the other half starts over.
class SpinRepeat {
public:
    // The pointer is over half state (1 upper, 2 lower, 0 outside the button) at tick now: the command
    // to send (103 up, 104 down), or 0.
    int Poll(int state, std::uint32_t now);

private:
    int state_ = 0;
    std::uint32_t due_ = 0;
    std::int32_t delay_ = 20;
};

// The value side of a numeric field's edit: the text shows value / multiplier, typed text is multiplied
// back, and the range is checked in the shown units; a multiplier of 0 counts as 1, all sums in 64 bits.
class NumEditValue {
public:
    NumEditValue() = default;
    // Limits (both 0: none), multiplier and step as a numeric field holds them.
    NumEditValue(std::int32_t min, std::int32_t max, std::int32_t multiplier, std::int32_t increment);
    // The text of a stored value.
    std::string TextOf(std::int32_t value) const;
    // Whether typed text may be stored: its number (the first 11 characters) lies within the limits.
    bool CanCommit(std::string_view text) const;
    // The stored value of typed text; false (nothing stored) outside the limits or 32 bits.
    bool Store(std::string_view text, std::int32_t* value) const;
    // One spin step from value (Ctrl: to the limit); false when it would leave the range.
    bool Step(std::int32_t* value, bool up, bool ctrl) const;
    // Whether the edit takes a key: digits, "-", Backspace, Tab and Delete.
    static bool TakesKey(int character, int keyCode);
    std::int32_t Min() const { return min_; }
    std::int32_t Max() const { return max_; }

private:
    std::int64_t Shown(std::string_view text) const;
    std::int32_t min_ = INT32_MIN, max_ = INT32_MAX, multiplier_ = 1, increment_ = 1;
};

// Where a drop-down list opens next to field (all in the parent's coordinates): below it when it fits
// in room, else above, else on the side that loses less (shortened to whole lines above). Width 0 takes
// the field's width, height 0 lines x lineHeight.
Rect PlaceDropDown(const Rect& field, std::int32_t width, std::int32_t height, std::int32_t lineHeight,
                   std::int32_t lines, const Rect& room);

class CLongField : public CField {
public:
    // The shown value as a string field draws its text.
    void Draw(const Rect& r) override;
    // Frees the choice list and the format.
    ~CLongField() override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kLongField); }
    // 1, 2 or 4 bytes as a signed number; the length, or 0 (value kept) for any other length.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // 4 bytes; 0 when the buffer holds fewer.
    std::int32_t GetData(void* buffer, std::int32_t size) override;
    void GetDataProperty(std::uint32_t* id, std::uint32_t* type) const override {
        *id = pid::kValue, *type = kTypeLong;
    }
    std::int32_t GetDataSize() override { return 4; }
    std::int32_t GetLong() override { return value_; }
    void SetLong(std::int32_t v) override { value_ = v; }
    // A choice name (any case) or a decimal number, at most 255 characters; the length taken.
    std::int32_t SetText(const char* text, std::int32_t length) override;
    std::int32_t GetText(char* buffer, std::int32_t size) override;
    // Key 80 replaces the choice list.
    Result AddExtraData(std::int32_t key, const void* data, std::uint32_t length) override;

    // The choice list in use: the field's, a box array parent's, or the parent's extra data 80.
    std::string GetEnums() const;
    // The value as shown: a choice name, else the formatted number.
    virtual std::string FormatValue() const;
    std::int32_t Multiplier() const { return multiplier_; }
    std::int32_t Min() const { return min_; }
    std::int32_t Max() const { return max_; }
    std::int32_t Increment() const { return increment_; }

protected:
    void* PropertyPlace(std::uint32_t id) override;
    // The choice name of the value, if a choice list names it.
    bool ChoiceName(std::string* name) const;
    LBHandle enums_ = 0;
    std::int32_t value_ = 0, multiplier_ = 0, min_ = 0, max_ = 0, increment_ = 0;
    LBHandle format_ = 0;
};

// A number edited with spin buttons.
class CNumeric : public CLongField {
public:
    void Dim() override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kNumeric); }
    // A framed field grows by 2 on every side.
    void Init(std::uint32_t attrs, std::int16_t id, const Rect& bounds) override;
    // One spin step (Up, Down, Ctrl for the limit); false when it would leave the range.
    bool Spin(bool up, bool ctrl);
    // The value side of the field's edit.
    NumEditValue EditValue() const { return NumEditValue(min_, max_, multiplier_, increment_); }
};

// A percentage shown as a bar.
class CGauge : public CLongField {
public:
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kGauge); }
    // Width of the bar inside an inner width: inner * value / 100, value clamped to 0 to 100.
    std::int32_t BarWidth(std::int32_t inner) const;
};

// A choice offered in a drop-down list.
class CEnum : public CLongField {
public:
    // The text area.
    void Dim() override;
    // The bottom grown by 1.
    void Invalidate() override;
    void Draw(const Rect& r) override;
    // Draws the list as one that opens at r: frame, arrow button and text; dimmed greys the text.
    void DrawFace(const Rect& r, const std::string& text, bool dimmed);
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kEnum); }
    // The rows of the drop-down list: the choices without separators.
    std::vector<Choice> Rows() const;
    // The row whose number is the value, or -1.
    std::int32_t SelectedRow() const;
    // Takes the number of row (counting choices only); false and nothing changed when there is no such row.
    bool StoreRow(std::int32_t row);
    // The command the list stands for (0 = none).
    std::int32_t Cmd() const { return cmd_; }

protected:
    void* PropertyPlace(std::uint32_t id) override;

private:
    std::int32_t cmd_ = 0;
};

// Seconds since 1904 shown as a date and time.
class CDate : public CLongField {
public:
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kDate); }
    std::string FormatValue() const override;
};

// Seconds shown as days, hours, minutes and seconds.
class CPeriod : public CLongField {
public:
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kPeriod); }
    std::string FormatValue() const override;
};

}  // namespace tw::forms
