// The window of a form document: the form built from the document's template
// (with its fallbacks), its fields filled by id from what the server sent,
// the commands common to forms, and the check before the window closes.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/client/CFormDoc.h"
#include "tw/forms/CForm.h"
#include "tw/framework/CParcel.h"
#include "tw/framework/CWind.h"

namespace tw::client {

inline constexpr std::int32_t kFormDocPane = 1001;
// A form document window keeps its placement under its form id plus this.
inline constexpr std::int32_t kFormPlacementBase = 10000;

class CFormDocWindow;

// The form of a document window: a list row the user leaves must be valid (a row that names
// an address the document holds).
class CDocForm : public forms::CForm {
public:
    explicit CDocForm(CFormDocWindow& window) : window_(window) {}
    int ValidateField(forms::CBox* field) override;
    // A row of a name list (9, 11, 30) of a document that may be changed is dragged out: the
    // parcel carries its name as text and the row record (RowDragRecord) as types 30 and 59.
    int DragField(forms::CBox* field) override;
    // A dragged row dropped on a name list of a document that may be changed: the name goes to
    // that list (CFormDoc::AddName), unless it came from that very list. Anything else as the form
    // takes it.
    int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) override;

private:
    CFormDocWindow& window_;
};

// The drag types of a dragged row's record.
inline constexpr std::uint32_t kRowDragTypes[] = {30, 59};
// The parcel of a dragged row of a name list: the name (kParcelText) and the row's record for each
// of kRowDragTypes; null for a field that is no name list or a document that may not be changed.
framework::CParcel* MakeRowParcel(const CFormDoc& doc, std::int32_t fieldId, std::int32_t row, const std::string& name);
// The name list (data type 4, 5 or 14) of a list field (9, 11, 30), else 0.
int NameListOf(std::int32_t fieldId);

// What Get Info (143) tells of a document: its name, kind, date, author, size and whether it
// was sent, one per line.
std::string DocumentInfoText(const CFormDoc& doc);

class CFormDocWindow : public framework::CWind {
public:
    // Makes and opens the window at r's top left, sized to the template's form, or at the
    // rectangle the server kept for the document's window: 0, 6001 when no template could be
    // built (nothing left behind), -1 when no window could be made.
    Result OpenOn(CFormDoc& doc, const framework::Rect& r);
    forms::CForm* Form() const { return form_; }
    // The document (the window goes when the document goes).
    CFormDoc* Doc() const { return doc_; }

    // Shows what the document holds: status line, name, field values and rows.
    void Fill();
    // Sends each field (1000-7999, row 0) whose value the user changed; 0 or the first code.
    Result SaveForm();
    // Whether the row the focus is in is valid (a list row is, unless the user left it invalid).
    bool FocusedRowValid() const { return focusedValid_; }
    void SetFocusedRowValid(bool on) { focusedValid_ = on; }
    // The field id of the list (9, 11, 30) the focus is in, else 0.
    std::int32_t FocusedListField() const;
    // Shows the names the document took since the window showed its lists; each list of an
    // entry's form that may change ends with an empty row to type a name into.
    void ShowNewNames();
    // Adds an empty row to the list field fieldId unless its last row is empty.
    void KeepEmptyRow(std::int32_t fieldId);

    // 152 saves and sends, 144 asks (alert 151) and deletes, 101 marks the registration form and
    // logs off before the window closes; 4 on the account request (form 90) fills its three
    // defaults first; 143 tells what the client holds of the document; 161, 166 and 339 set the
    // form's display mode (161 the document's own, 166 and 339 read only; 166 first drops the
    // selection of the attachment rows); the rest to the window (4 and 101 close it).
    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;
    // The window in front: the server hears which document the user works in.
    void ActivateTree() override;
    // The check before closing: 4052 for a list row not valid, the form saved, then 13958 for an
    // unsent document that asks to be sent (close, keep, send and close). 1 when it may close.
    int CanClose() override;

    // The account request's defaults for what the user left empty: the settings document this
    // client connected with (field 1001), its user id (1452) and password (1453).
    void FillAccountDefaults();

private:
    // The rectangle of the window (top, left, bottom, right) for the placement.
    void PlacementRect(std::int16_t rect[4]);
    CFormDoc* doc_ = nullptr;
    CDocForm* form_ = nullptr;
    bool focusedValid_ = true;
    int reloadsShown_ = 0;
    std::size_t namesShown_[4] = {};  // rows shown of each name list, in kRowFields' order
};

}  // namespace tw::client
