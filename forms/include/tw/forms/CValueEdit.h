// The editors of dates and periods: the value as text in a form the user
// can type back ("YYYY-MM-DD HH:MM:SS" for a date, "[D days ]HH:MM:SS" for a
// period), or a name of the field's choice list.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "tw/forms/CFieldEdit.h"

namespace tw::forms {

// Seconds since 1904-01-01 00:00 as "YYYY-MM-DD HH:MM:SS".
std::string DateEditText(std::uint32_t seconds);
// The seconds since 1904 of "YYYY-MM-DD[ HH:MM[:SS]]"; empty for other text or a time outside 1904 to 2040.
std::optional<std::uint32_t> ParseDateText(std::string_view text);
// The seconds of "[-][D days ]H:MM[:SS]" or of a plain number; empty for other text or beyond 32 bits.
std::optional<std::int32_t> ParsePeriodText(std::string_view text);

class CValueEdit : public CFieldEdit {
public:
    // code::kDate or code::kPeriod: how the value reads as text.
    explicit CValueEdit(int kind) : kind_(kind) {}
    // A 4-byte value, shown as text; 4, or 0 for any other length.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // The value of the text (4 bytes); 0 when the text does not read or the buffer is smaller.
    std::int32_t GetData(void* buffer, std::int32_t size) override;
    std::int32_t GetDataLength() override { return 4; }
    // The text reads as a value; otherwise the user is told the form it takes. 1 or 0.
    int QueryFlag() override;

protected:
    void Fill() override;

private:
    std::optional<std::int32_t> Value();
    int kind_;
};

}  // namespace tw::forms
