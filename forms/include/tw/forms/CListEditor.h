// The drop-down list of a choice field: the framework's list pane with one
// row per choice, placed below the field or above it when there is no room,
// the field's value selected. A click on a row or Return ends the edit with
// that row; Escape ends it without.
#pragma once
#include <vector>

#include "tw/forms/CBox.h"
#include "tw/forms/CLongField.h"
#include "tw/framework/CListPane.h"

namespace tw::forms {

class CForm;

class CListEditor : public framework::CListPane {
public:
    // Makes the list next to field (its form bounds r) in form with one row per choice and the field's
    // value selected; 0 or -1. With kListPopUp in style the list is a window of its own whose room is the
    // whole screen; a list the form's visible rectangle cannot hold whole takes that style by itself.
    int CreateNextToField(CForm* form, CBox* field, const Rect& r, std::vector<Choice> rows, std::uint32_t style = 0);
    // A 16-bit (2 bytes) or 32-bit (4 bytes) value selects its row and becomes the initial value; the length,
    // or 0 for any other length.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // The selected row's number (4 bytes); 0 when none is selected or the buffer is smaller.
    std::int32_t GetData(void* buffer, std::int32_t size) override;
    // Whether the selected row's number differs from the initial value.
    int IsModified() override;
    // Return chooses (251 to the form), Escape gives up (255), Tab goes to the form; the arrows move in the list.
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;
    // A click on a row chooses it. 0.
    int Click(std::int32_t x, std::int32_t y) override;
    // Right after a press on the field opened the list: waits while the button stays down; when the pointer
    // comes into the list first, the list takes the press over there (the row under the pointer follows it
    // and the release chooses) and the answer is true. False when the button came up first or the list went.
    bool TrackPress();
    // The selected row, or -1.
    std::int32_t Selected();
    // The row's choice; null outside the rows.
    const Choice* Row(std::int32_t index) const;

protected:
    // Where a list of that size goes next to field f: in the form's visible rectangle, or with kListPopUp in
    // style (added when the form cannot hold the list whole) the whole screen in the form's coordinates.
    static Rect Place(CForm* form, const Rect& f, std::int32_t width, std::int32_t height, std::int32_t line,
                      std::int32_t lines, std::uint32_t& style);
    // Moves the made list to place (form coordinates), a pop-up list in the screen's.
    void MoveTo(const Rect& place);
    // Sends a command to the form after this handler: the form may close the list.
    void Tell(std::int32_t command);
    CForm* form_ = nullptr;
    std::vector<Choice> rows_;
    std::int32_t initial_ = 0;
};

}  // namespace tw::forms
