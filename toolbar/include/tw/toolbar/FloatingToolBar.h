// A toolbar floating in its own small window with a tool-window caption,
// fitted to its buttons; closing it hides the toolbar through command 650.
#pragma once

#include "tw/forms/CFormDialog.h"

namespace tw::toolbar {

class ToolBarEntry;
class ToolBarForm;

class FloatingToolBar : public forms::CFormDialog {
public:
    // Opens the window (id + 1000) at the saved floating place ('TWfl' 1: x high word, y low word) with
    // the toolbar's form in it; 0, or the failing step's code (the window is then gone).
    Result Open(ToolBarEntry* entry, std::int16_t id);
    using forms::CFormDialog::Open;
    // The form's button style, then a fitted window.
    void SetStyle(int style);
    // The window sized to the form's content, the form covering its client area.
    void FitToContent();
    int Save();
    // Closes the form (a changed one is saved), then the window.
    void CloseToolBar();
    ToolBarForm* TheForm() const { return form_; }
    // The system close posts 650; a size lays the form out and fits the window (guarded).
    std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) override;
    // Command 4 hides the toolbar as the close box does.
    int DoCommand(std::int32_t command) override;
    // The place goes to the preferences file, not to the window placements.
    void BoundsChanged(int sized) override {}

private:
    ToolBarForm* form_ = nullptr;
    int guard_ = 0;  // -1 while opening, 1 while resizing
};

}  // namespace tw::toolbar
