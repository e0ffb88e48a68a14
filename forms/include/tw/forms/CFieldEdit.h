// The edit a form opens over a text field: the framework's edit pane, one
// line (or several for a multi-line field), limited to the field's MaxChars.
// Keys that end the edit (Tab and Escape; on one line also Return, Up and
// Down) go to the form. Numbers, dates and periods have edits of their own
// built on this one; choices open a list (CListEditor).
#pragma once
#include <cstdint>
#include <string>

#include "tw/forms/CBox.h"
#include "tw/framework/CEditPane.h"

namespace tw::forms {

class CForm;

class CFieldEdit : public framework::CEditPane {
public:
    CFieldEdit() = default;
    // Makes the edit for field (its form bounds r) in form and gives it the field's value; 0 or -1.
    int CreateOver(CForm* form, CBox* field, const Rect& r);
    // Keys that end the edit go to the form; the rest edit (a protected edit refuses the keys that copy or
    // cut with a beep). 1.
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;
    // A protected edit (the field's bit 21) gives its text to no one: Copy and Cut beep, the selection is
    // not dragged out, and the menu offers neither.
    void SetProtected(bool on) { protected_ = on; }
    bool Protected() const { return protected_; }
    void Copy() override;
    void Cut() override;
    void UpdateMenus() override;
    std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) override;
    // The whole text.
    std::string Text();
    CBox* Field() const { return field_; }
    // Moves the edit over its field again after the form's layout moved the field.
    void FollowField();

protected:
    // The edit's rectangle for a field at r: shrunk by 1 inside the frame of a framed, active field; 17
    // pixels in for a text with an icon; at least one line high.
    virtual Rect PlaceOver(const Rect& r);
    // Takes the field's value once the window exists.
    virtual void Fill();
    // Replaces the text (the pane's own SetData).
    void SetText(const std::string& text);
    // Hands the key to the form; 1.
    int PassToForm(std::uint8_t character, std::uint8_t virtualKey);

    CForm* form_ = nullptr;
    CBox* field_ = nullptr;
    bool multi_ = false;
    bool protected_ = false;
};

// The editor a field opens over itself in form (its class by the field's type), filled with the field's
// value; null for a field that has none (buttons, check boxes, frames, pictures and shapes, a choice
// without choices) or when no window could be made.
framework::CEditor* CreateFieldEditor(CForm* form, CBox* field);
// Moves the editor's content into the field; 0, or the field's refusal (6001 for text it cannot store,
// -1 for a value it does not take).
Result StoreFromEditor(CBox* field, framework::CEditor* editor);

}  // namespace tw::forms
