// The form of the customisation dialog: the button set to show (1000), the
// main toolbar's button style (1001) and position (1004), the frame of the
// palette (1002) and the hint line (1003).
#pragma once

#include "tw/forms/CForm.h"

namespace tw::toolbar {

class ToolBarForm;

// The button set the palette shows: a 'TWtb' id of 101 or above, -1 until one is listed.
std::int16_t SelectedButtonSet();

class TBCustomizeForm : public forms::CForm {
public:
    inline static constexpr std::int16_t kSets = 1000, kStyle = 1001, kFrame = 1002, kHint = 1003, kPosition = 1004;

    // Disposes of the palette, then the form.
    void Dispose() override;
    // Lists the button sets, shows the main toolbar's style and position, and the palette in field 1002.
    void Init();
    // A changed set rebuilds the palette; a changed style or position goes to the main toolbar. 1.
    int FieldChanged(forms::CBox* field);
    int ValidateField(forms::CBox* field) override { return FieldChanged(field); }
    // A new palette of the selected set in bounds (null: where the old one was).
    void ShowPalette(const framework::Rect* bounds);
    void SetHint(ConstStringPtr text);
    ToolBarForm* Palette() const { return palette_; }
    int Style() const { return style_; }
    int Position() const { return position_; }

private:
    ToolBarForm* palette_ = nullptr;
    framework::Rect paletteRect_{};
    int style_ = 0;
    int position_ = 0;
};

}  // namespace tw::toolbar
