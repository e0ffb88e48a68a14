/*
 * Opens dialogs whose fields come from a form resource, plus a variant that edits keyword text,
 * with or without a file behind it. Setup has a fixed order: the window is placed and made, the
 * form is loaded into its content area, TransferData(1) fills the fields, and the window opens.
 * Command 100 goes the other way, ending the field edit and closing once TransferData(0) succeeds,
 * while 101 closes without storing. The keyword variant holds its text in doc_ and sends its save
 * commands 5 and 6 through command 100.
 */
#include "tw/forms/CFormDialog.h"

#include "tw/foundation/CFile.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/PStr.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/forms/CKWForm.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::forms {

namespace ui = tw::platform::ui;

namespace {
constexpr std::uint32_t kFormType = 0x54576674;  // 'TWft'
constexpr std::int32_t kFormPaneId = 1001;
}  // namespace

// If the form fails to load, Abandon and then Dispose run before the error is returned, so a
// caller must not touch the object afterwards.
Result CFormDialog::IFormDialog(std::int16_t formId) {
    const std::uint32_t type = foundation::ModuleTypeForCode(kFormType);
    FormInfo info;
    Rect r{};
    std::int32_t width = 0, height = 0;
    if (GetFormInfoFromResource(type, formId, &info) == 0) {
        r = info.bounds;
        width = r.Width();
        height = r.Height();
    } else {
        info = FormInfo{};
    }
    const std::int32_t windowId = formId + 1000;
    Rect stored;
    if (!framework::FetchWindowPlacement(std::uint16_t(windowId), &stored, nullptr)) {
        framework::CenterRectInFrame(r);
    } else if (width > 0) {
        // The stored placement gives the corner and the form gives the size. A stored corner of
        // 200, 150 with a form 300 wide and 100 high makes the rectangle 200, 150, 500, 250.
        r = Rect{stored.left, stored.top, stored.left + width, stored.top + height};
    }
    if (!Floating()) framework::gCreate.style = 0x04CF0000u;
    Result rc = IWind(r, windowId);
    if (rc != 0) return rc;
    Rect content;
    GetViewRect(content);
    if (!Floating()) framework::gCreate.style = ui::WS_CHILD | ui::WS_CLIPCHILDREN;
    if (!theForm_) theForm_ = new CForm();
    rc = theForm_->LoadFromResource(kFormPaneId, content, this, this, type, formId, false);
    if (rc != 0) {
        // No half-made window stays behind.
        Abandon();
        Dispose();
        return rc;
    }
    theForm_->SetEditable(true);
    TransferData(1);
    SetTitle(info.name);
    std::int16_t id, index;
    if (theForm_->Model().GetActiveFieldIDs(&id, &index) < 0) theForm_->SelectFirstField();
    Open();
    return 0;
}

int CFormDialog::DoCommand(std::int32_t command) {
    switch (command) {
        case 100:
            if (theForm_) theForm_->EndFieldEdit();
            if (theForm_ && theForm_->Editor()) return 0;  // the editor refused its content
            if (TransferData(0)) Close();
            return 0;
        case 101:
            Close();
            return 0;
        default:
            return CWind::DoCommand(command);
    }
}

int CFormDialog::DoKey(std::uint8_t character, std::uint8_t keyCode) {
    if (keyCode == 27) {
        // Escape is turned into command 101, so it closes the dialog by the same path as a cancel
        // command.
        framework::CApp::PostCommand(101, 0);
        return 1;
    }
    return CWind::DoKey(character, keyCode);
}

void CFormDialog::BoundsChanged(int) {
    Rect desk;
    GetDeskRect(desk);
    framework::StoreWindowPlacement(std::uint16_t(id_), desk, 0);
}

// ---- keyword forms ----

Result CKWForm::IKWFormFromFile(foundation::CFile* file, std::int16_t formId, const KWEntry* const* table,
                                const char* section) {
    LBHandle h = foundation::NewHandle(0);
    if (!h) return 6001;
    Result rc = file ? ReadFileIntoHandle(file, h) : 0;
    if (!file && rc == 0) rc = foundation::SetHandleSize(h, 1) == 0 ? 0 : 6001;
    if (rc == 0) {
        file_ = file;
        rc = IKWForm(&h, formId, table, section);
    }
    // The title has to wait for IFormDialog, which sets the form's own name, and it is skipped on
    // error because the object may be gone.
    if (rc == 0 && file) TitleFromFile();
    foundation::DisposeHandle(&h);
    return rc;
}

void CKWForm::TitleFromFile() {
    char name[260] = "";
    if (!file_ || file_->GetLeafNameC(name) != 0) return;
    PString p;
    foundation::CToPStrCopy(p, name);
    SetTitle(p);
}

void CKWForm::SaveAs() {
    if (!file_) return;
    // the place chosen replaces the file's, so the old one is kept to come back to
    char oldPath[1024] = "";
    const bool hadPath = file_->GetFullNameC(oldPath, sizeof oldPath) == 0;
    Result rc = file_->ChooseFile(0, 1, 5, nullptr);
    if (rc != 0) {
        if (rc != 4109) foundation::ShowMessageAlert(rc, nullptr);  // 4109: the user cancelled
        return;
    }
    if (!file_->Exists() && (rc = file_->Create()) != 0) {
        PString p;
        char name[260] = "";
        file_->GetLeafNameC(name);
        name[127] = 0;
        foundation::CToPStrCopy(p, name);
        if (hadPath) file_->SetPathC(oldPath);
        foundation::ShowMessageAlert(rc, p);
        return;
    }
    TitleFromFile();
    // Command 100 also closes the dialog when the transfer succeeds, so saving to a new place ends
    // the editing.
    CFormDialog::DoCommand(100);
}

Result CKWForm::IKWForm(LBHandle* text, std::int16_t formId, const KWEntry* const* table, const char* section) {
    if (!text || !*text) return 4105;
    // The document and its file must be ready before IFormDialog, which already calls
    // TransferData(1) to fill the fields from them.
    Result rc = doc_.Init(text, table, section);
    if (rc != 0) return rc;
    doc_.SetFile(file_);
    callerText_ = text;
    rc = IFormDialog(formId);  // on failure this object is gone
    if (rc != 0) return rc;
    // The pointer is needed just while IFormDialog can fail. Clearing it keeps a later Abandon
    // from writing through a variable of a caller that has returned.
    callerText_ = nullptr;
    Zoom(3);
    return 0;
}

void CKWForm::Abandon() {
    if (callerText_) *callerText_ = doc_.Release();
    callerText_ = nullptr;
}

// Returns 1 when doc_ moved the data. A 0 makes command 100 leave the dialog open, after an alert
// that carries the file's leaf name cut to 127 characters.
int CKWForm::TransferData(int direction) {
    if (!theForm_) return 0;
    Result rc = 0;
    if (doc_.TransferData(theForm_->Model(), direction, &rc)) return 1;
    char name[260] = "";
    if (file_) file_->GetLeafNameC(name);
    name[127] = 0;
    PString p;
    foundation::CToPStrCopy(p, name);
    foundation::ShowMessageAlert(rc, p);
    return 0;
}

int CKWForm::DoCommand(std::int32_t command) {
    if (command == 5) {
        CFormDialog::DoCommand(100);
        return 1;
    }
    if (command == 6) {
        SaveAs();
        return 1;
    }
    return CFormDialog::DoCommand(command);
}

Result CKWForm::ListFolderIntoField(std::int16_t fieldId, const char* folderName, std::string_view ext, bool addNone) {
    if (!theForm_) return 0;
    return forms::ListFolderIntoField(theForm_->Model(), fieldId, folderName, ext, addNone);
}

void CKWForm::UpdateMenus() {
    if (framework::gMenuBar) framework::gMenuBar->EnableCommand(5);
    if (framework::gMenuBar && file_) framework::gMenuBar->EnableCommand(6);
    CFormDialog::UpdateMenus();
}

}  // namespace tw::forms
