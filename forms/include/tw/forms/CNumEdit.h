// The editor of numeric fields: a one-line edit that takes digits and "-",
// shows value / multiplier, keeps the value within the field's limits and
// steps it with Up and Down, Home and End, or the spin buttons beside it.
#pragma once
#include "tw/forms/CFieldEdit.h"
#include "tw/forms/CLongField.h"

namespace tw::forms {

class CUpDownButton;

class CNumEdit : public CFieldEdit {
public:
    // Destroys the spin buttons with the edit.
    void Dispose() override;
    void SetRange(std::int32_t min, std::int32_t max);
    void SetScale(std::int32_t multiplier, std::int32_t increment);
    // Stores the value and shows it.
    void SetValue(std::int32_t value);
    // The value: the typed text times the multiplier when it was changed, else the stored one.
    std::int32_t GetValue();
    // A 1-, 2- or 4-byte value; 4, or 0 for any other length.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // The 32-bit value; 4, or 0 when the buffer holds fewer bytes.
    std::int32_t GetData(void* buffer, std::int32_t size) override;
    std::int32_t GetDataLength() override { return 4; }
    // The typed number lies within the limits (in shown units); otherwise the user is told the range. 1 or 0.
    int QueryFlag() override;
    // Editable: with spin buttons; read-only: without.
    void SetEditable(int flag) override;
    // 103 up, 104 down (Ctrl: to the limit); a step that would leave the range is not taken. 0.
    int DoCommand(std::int32_t command) override;
    // Home and End take the limits, Up and Down step; digits, "-", Backspace and Delete edit; Tab and Escape
    // go to the form; Return and other keys are dropped.
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;
    CUpDownButton* SpinButton() const { return spin_; }

protected:
    void Fill() override;
    void CreateSpinButton();
    NumEditValue limits_;
    std::int32_t value_ = 0;
    CUpDownButton* spin_ = nullptr;
};

}  // namespace tw::forms
