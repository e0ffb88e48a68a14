// A keyword document edited in a form dialog: the fields are filled from the
// document's "keyword = value" text, and OK writes them back into the text
// (lines the table does not name are kept) and saves it to its file.
#pragma once
#include "tw/forms/CFormDialog.h"
#include "tw/forms/KeywordForm.h"

namespace tw::forms {

class CKWForm : public CFormDialog {
public:
    // Reads the whole file (kept, not owned, for saving) and opens form formId on it; 0 or the first
    // failing step's code. The window's title is the file's name.
    Result IKWFormFromFile(foundation::CFile* file, std::int16_t formId, const KWEntry* const* table,
                           const char* section);
    // Takes over *text (cleared on success) and opens form formId on it; 0 or the failing step's code,
    // *text then still the caller's (and, when the form could not be built, this dialog disposed of).
    Result IKWForm(LBHandle* text, std::int16_t formId, const KWEntry* const* table, const char* section);
    // 1: the text into the form; 0: the form into the text, then saved. A failure is shown with the file's
    // name and answers 0 (the dialog stays open).
    int TransferData(int direction) override;
    // 5 (save) is OK. 6 (save as) lets the user choose a new place for the document's file (the save
    // dialog), creates the file there when it does not exist and then goes on as OK, saving to it; a
    // cancelled dialog, or a file that cannot be made, leaves the dialog and the old file as they were.
    int DoCommand(std::int32_t command) override;
    // Enables save, and save as when the document has a file.
    void UpdateMenus() override;
    const CKWDocument& Document() const { return doc_; }
    CKWDocument& Document() { return doc_; }
    // Fills field fieldId's choices with the files of folderName in the application's folder whose
    // extension is ext (with addNone, " - " for none at the end); 0, 4108, or the folder's code.
    Result ListFolderIntoField(std::int16_t fieldId, const char* folderName, std::string_view ext, bool addNone);
    // The document's file (null: none).
    foundation::CFile* File() const { return file_; }

private:
    void Abandon() override;
    void SaveAs();
    void TitleFromFile();
    CKWDocument doc_;
    LBHandle* callerText_ = nullptr;
    foundation::CFile* file_ = nullptr;
};

}  // namespace tw::forms
