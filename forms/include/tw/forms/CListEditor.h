// The drop-down list of a choice field: one row per choice, placed below the
// field or above it when there is no room, the field's value selected.
// Choosing a row (a click, or Return after the arrow keys) ends the edit.
#pragma once
#include <string>
#include <vector>

#include "tw/forms/CFieldEditor.h"
#include "tw/forms/CLongField.h"

namespace tw::forms {

class CListEditor : public CFieldEditor {
public:
    // The rows to offer (the choices without separators).
    void SetRows(std::vector<Choice> rows) { rows_ = std::move(rows); }
    // A 16-bit (2 bytes) or 32-bit (4 bytes) value selects its row and becomes the initial value; the length,
    // or 0 for any other length.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // The selected row's number (4 bytes); 0 when the buffer is smaller.
    std::int32_t GetData(void* buffer, std::int32_t size) override;
    std::int32_t GetDataLength() override { return 4; }
    // Whether the selected row's number differs from the initial value.
    bool IsModified() const override;
    Result StoreInto(CBox* field) override;
    void SelectAll() override {}
    // Up, Down, Home and End move the selection, a letter selects the next row starting with it, Return and
    // Space choose; Tab and Escape go to the form.
    int DoKey(std::uint8_t character, std::uint8_t keyCode) override;
    void Draw(const Rect& clip) override;
    // A click on a row selects it and ends the edit.
    void MouseDown(std::int32_t x, std::int32_t y) override;
    std::int32_t Selected() const { return selected_; }
    std::int32_t LineHeight() const { return lineHeight_; }

protected:
    void Fill() override;
    Rect PlaceOver(const Rect& r) override;
    void Choose();
    std::vector<Choice> rows_;
    std::int32_t selected_ = -1;
    std::int32_t initial_ = 0;
    std::int32_t lineHeight_ = 16;
};

}  // namespace tw::forms
