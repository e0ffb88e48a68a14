// A top-level window whose whole content is one form: size, title and form
// from one 'TWft' resource, its place remembered under its window id, OK
// (command 100) hands the values back through TransferData and closes,
// Cancel (101) and Escape close without them.
#pragma once
#include <cstdint>

#include "tw/Types.h"
#include "tw/forms/CForm.h"
#include "tw/framework/CWind.h"

namespace tw::forms {

class CFormDialog : public framework::CWind {
public:
    CFormDialog() = default;
    // Builds the window and its form from 'TWft' formId (window id formId + 1000, form pane id 1001),
    // fills it (TransferData 1), selects the first field and opens it; 0, or the first failing step's code
    // (-1 for a missing or unreadable form): the dialog has then disposed of itself, window and object.
    Result IFormDialog(std::int16_t formId);
    // 100 ends the field edit and closes when TransferData (0) agrees; 101 closes. 0 for both.
    int DoCommand(std::int32_t command) override;
    // Escape posts 101.
    int DoKey(std::uint8_t character, std::uint8_t keyCode) override;
    // Remembers the window's place under its id.
    void BoundsChanged(int sized) override;
    // Direction 1 moves the dialog's data into the form, 0 back; nonzero on success. 1 here.
    virtual int TransferData(int direction) { return 1; }
    CForm* Form() const { return theForm_; }
    // A form of a subclass of CForm, given before IFormDialog.
    void SetForm(CForm* form) { theForm_ = form; }

protected:
    // Runs before a dialog that could not be built disposes of itself.
    virtual void Abandon() {}
    CForm* theForm_ = nullptr;
};

}  // namespace tw::forms
