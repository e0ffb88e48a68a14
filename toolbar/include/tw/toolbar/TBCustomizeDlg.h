// The toolbar customisation dialog: at most one at a time; while it is open
// every toolbar is in customisation mode, its buttons dragged instead of run.
#pragma once

#include "tw/forms/CFormDialog.h"

namespace tw::toolbar {

class TBCustomizeForm;

class TBCustomizeDlg : public forms::CFormDialog {
public:
    // The dialog's 'TWft' form.
    inline static constexpr std::int16_t kFormId = 651;

    // Opens the dialog, or brings the open one to the front.
    static void OpenCustomizeDialog();
    // The open dialog, or null.
    static TBCustomizeDlg* Current();
    // The text into the open dialog's hint field.
    static void SetHint(ConstStringPtr text);

    // Customisation mode on, the window and its form; 0 or the dialog's code (mode off again).
    Result Init();
    // Customisation mode off.
    ~TBCustomizeDlg() override;
    // 650 is swallowed; 4 saves every toolbar, then closes.
    int DoCommand(std::int32_t command) override;
    // The base, then 650 and 651 enabled.
    void UpdateMenus() override;
    // Saves every toolbar, then closes.
    void Close() override;
    TBCustomizeForm* CustomizeForm() const;

protected:
    void Abandon() override;
};

}  // namespace tw::toolbar
