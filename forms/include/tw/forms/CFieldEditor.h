// The small editing pane a form opens over its active field: one line (or
// several) of Windows-1252 text with a selection and a caret. Keys that end
// the edit (Tab, Return, Escape, Up and Down on one line) go back to the
// form. Numbers and choices have editors of their own built on this one.
#pragma once
#include <cstdint>
#include <string>

#include "tw/forms/CBox.h"
#include "tw/framework/CPane.h"

namespace tw::forms {

class CForm;

class CFieldEditor : public framework::CPane {
public:
    CFieldEditor() = default;
    // Makes the editor's window for field next to r (the field's form bounds) in form; 0 or -1.
    int CreateOver(CForm* form, CBox* field, const Rect& r);
    // Moves the content into field; 0, or the field's refusal (6001 for text it cannot store).
    virtual Result StoreInto(CBox* field);

    // Replaces the text with the bytes (cut at MaxChars); the length taken.
    virtual std::int32_t SetData(const void* data, std::int32_t length);
    // Copies the text into buffer (at most size bytes); the bytes copied.
    virtual std::int32_t GetData(void* buffer, std::int32_t size);
    // The bytes GetData would give.
    virtual std::int32_t GetDataLength() { return std::int32_t(text_.size()); }
    // Whether the content may be stored into the field; a refusal tells the user why. True here.
    virtual bool CanCommit() { return true; }
    virtual bool IsModified() const { return modified_; }
    void SetModified(bool on) { modified_ = on; }
    virtual void SetEditable(bool on) { editable_ = on; }
    bool Editable() const { return editable_; }
    // With on, a double click in the editor sends command 514 to the form.
    void SetDoubleClickCommand(bool on) { doubleClickCommand_ = on; }
    void SetMultiLine(bool on) { multiLine_ = on; }
    void SetMaxChars(std::int32_t n) { maxChars_ = n; }
    // Selects the whole text.
    void SelectAll() override;
    const std::string& Text() const { return text_; }
    std::int32_t SelStart() const { return selStart_; }
    std::int32_t SelEnd() const { return selEnd_; }
    CBox* Field() const { return field_; }

    // Typing replaces the selection; Backspace, Delete, Left, Right, Home and End edit and move; keys that
    // end the edit go to the form. 1 when taken.
    int DoKey(std::uint8_t character, std::uint8_t keyCode) override;
    void Draw(const Rect& clip) override;
    // Places the caret at the click; a double click sends 514 to the form when asked to.
    void MouseDown(std::int32_t x, std::int32_t y) override;
    void Activate() override;

protected:
    // The editor's rectangle for a field at r: shrunk by 1 inside the frame of a framed, active field;
    // at least one line high.
    virtual Rect PlaceOver(const Rect& r);
    // Takes the field's value once the window exists.
    virtual void Fill();
    // Whether the key ends the edit and belongs to the form.
    virtual bool IsExitKey(std::uint8_t character, std::uint8_t keyCode) const;
    // Whether the editor takes a typed character.
    virtual bool TakesCharacter(std::uint8_t character) const { return character >= 32 || (multiLine_ && character == 13); }
    void ReplaceSelection(const std::string& with);
    std::int32_t CaretX(std::int32_t index);

    CForm* form_ = nullptr;
    CBox* field_ = nullptr;
    std::string text_;
    std::int32_t selStart_ = 0, selEnd_ = 0;
    std::int32_t maxChars_ = 0;
    bool modified_ = false;
    bool editable_ = true;
    bool multiLine_ = false;
    bool doubleClickCommand_ = false;
    std::uint32_t lastClickTicks_ = 0;
};

// The editor a field opens (its class by the field's type), not yet created as a window; null for a
// field that has none (buttons, check boxes, frames, pictures and shapes, a choice without choices).
CFieldEditor* NewFieldEditor(CBox* field);

}  // namespace tw::forms
