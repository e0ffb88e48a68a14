#include "tw/client/FormDocWindow.h"

#include "tw/client/ItemCommands.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tw/client/CListObjects.h"
#include "tw/client/CMessage.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/FormRules.h"
#include "tw/forms/CGroup.h"
#include "tw/forms/CPaneBox.h"
#include "tw/forms/PropertyTables.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CTextParcel.h"
#include "tw/framework/DragLoop.h"
#include "tw/foundation/Handles.h"
#include "Fields.h"
#include "tw/framework/WindowPlacements.h"

namespace tw::client {

namespace fw = framework;

namespace {

// The field of a name list's rows, and the label shown with them.
struct RowField {
    int list;
    std::int16_t field, label;
};
constexpr RowField kRowFields[] = {{kDataNames1, 9, 8}, {kDataNames2, 11, 10}, {kDataNamesOwn, 30, 29}, {kDataNames3, 5, 0}};

constexpr std::int32_t kFormAccountRequest = 90, kFormRegistration = 110;
// The window's close command, the attachment rows' field, and the form's display modes.
constexpr std::int32_t kCmdCloseWindow = 4;
constexpr std::int16_t kAttachmentRows = 13;
constexpr std::int32_t kModeEdit = 0, kModeReadOnly = 1;

bool IsListField(std::int32_t id) { return id == 9 || id == 11 || id == 30; }

std::string Question(Result code) {
    PString text;
    foundation::GetMessageIndString(code, text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}



// Every box of the tree that is no group, in order.
void Leaves(forms::CBox* box, std::vector<forms::CBox*>& out) {
    if (!box) return;
    if (!box->IsGroup()) {
        out.push_back(box);
        return;
    }
    auto* group = static_cast<forms::CGroup*>(box);
    for (std::int32_t i = 0; i < group->GetNumChildren(); ++i) Leaves(group->GetChild(i), out);
}

// The field type a box's value goes to the server as (by its data property and kind), and the
// value; false for a box that holds no value to save (a command, or a property with no encoding).
bool BoxValue(forms::CBox* box, std::int32_t& type, FieldValue& value) {
    std::uint32_t pid = 0, kind = 0;
    box->GetDataProperty(&pid, &kind);
    type = PropToFldType(int(pid), int(kind), box->GetPropertyTable().code == forms::code::kCheckBox);
    switch (type) {
        case kFldCheck:
        case kFldShort:
        case kFldLong:
            value.number = box->GetLong();
            return true;
        case kFldText: {
            // the whole text, however long: the server takes what a field holds, or says no
            std::vector<char> text(std::size_t(std::max<std::int32_t>(box->GetDataSize(), kMaxTitleText)) + 1);
            const std::int32_t n = box->GetText(text.data(), std::int32_t(text.size()));
            value.text.assign(text.data(), std::size_t(std::clamp<std::int32_t>(n, 0, std::int32_t(text.size()) - 1)));
            value.text.resize(std::strlen(value.text.c_str()));
            return true;
        }
        case kFldData:
        case kFldRawData: {
            // a picture, or other data: its bytes, which follow the update
            value.data.resize(std::size_t(std::max<std::int32_t>(box->GetDataSize(), 0)));
            const std::int32_t n = value.data.empty() ? 0 : box->GetData(value.data.data(), std::int32_t(value.data.size()));
            value.data.resize(std::size_t(std::clamp<std::int32_t>(n, 0, std::int32_t(value.data.size()))));
            return true;
        }
        default:
            return false;
    }
}

// Whether the document already holds the value (so that nothing need be sent).
bool Holds(const CFormDoc& doc, std::int32_t id, std::int32_t type, const FieldValue& value) {
    const FieldDatum* d = doc.Field(id, 0);
    if (type == kFldText) {
        if (!d) return value.text.empty();
        return d->isText && std::string(d->bytes.begin(), d->bytes.end()) == value.text;
    }
    if (type == kFldData || type == kFldRawData) {
        if (!d) return value.data.empty();
        return !d->isText && !d->isNumber && d->bytes == value.data;
    }
    if (!d) return value.number == 0;
    return d->isNumber && d->number == value.number;
}

}  // namespace

int CDocForm::ValidateField(forms::CBox* field) {
    forms::CGroup* group = field ? field->GetParent() : nullptr;
    const bool list = group && IsListField(group->GetID());
    // a list row is valid when it is empty or the document took it; the check before closing asks
    window_.SetFocusedRowValid(true);
    if (!list) return 1;
    char text[256] = {};
    field->GetText(text, sizeof text);
    CFormDoc* doc = window_.Doc();
    if (!doc || !text[0]) return 1;
    for (const RowField& r : kRowFields)
        if (r.field == group->GetID())
            for (const ListName& n : doc->Names(r.list))
                if (n.name == text) return 1;
    // a name typed into a list of an entry's form that may change: the server completes it from
    // the directory (or refuses it, which is told), and an empty row follows for the next
    if (const int list = NameListOf(group->GetID());
        list && doc->ClosesWithWindow() && doc->Editable() && GetMode() == kModeEdit) {
        if (Result r = doc->AddName(list, text); r == 0) {
            window_.KeepEmptyRow(group->GetID());
            return 1;
        }
    }
    window_.SetFocusedRowValid(false);
    return 1;
}

int NameListOf(std::int32_t fieldId) {
    for (const RowField& r : kRowFields)
        if (r.field == fieldId && r.list != kDataNames3) return r.list;
    return 0;
}

namespace {

// A dragged row: its name as text, its record as the row drag types.
class CRowParcel : public fw::CTextParcel {
public:
    CRowParcel(const std::string& name, std::vector<std::uint8_t> record30, std::vector<std::uint8_t> record59)
        : CTextParcel(name, nullptr, 0, std::int32_t(name.size())), records_{std::move(record30), std::move(record59)} {}
    Result GetData(std::int32_t index, LBHandle handle, std::uint32_t type) override {
        for (std::size_t i = 0; i < 2; ++i) {
            if (type != kRowDragTypes[i]) continue;
            if (index != 0) return fw::kParcelNoItem;
            return handle ? foundation::PtrToXHand(records_[i].data(), handle, std::uint32_t(records_[i].size())) : 0;
        }
        return CTextParcel::GetData(index, handle, type);
    }

private:
    std::vector<std::uint8_t> records_[2];
};

// The group of a name list that holds box (the box itself or its parent), or null.
forms::CGroup* NameListGroup(forms::CBox* box) {
    if (!box) return nullptr;
    if (box->IsGroup() && NameListOf(box->GetID())) return static_cast<forms::CGroup*>(box);
    forms::CGroup* parent = box->GetParent();
    return parent && NameListOf(parent->GetID()) ? parent : nullptr;
}

}  // namespace

fw::CParcel* MakeRowParcel(const CFormDoc& doc, std::int32_t fieldId, std::int32_t row, const std::string& name) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    auto first = RowDragRecord(std::int32_t(kRowDragTypes[0]), doc.Editable(), fieldId, row, doc.Id(), bytes, name.size());
    auto second = RowDragRecord(std::int32_t(kRowDragTypes[1]), doc.Editable(), fieldId, row, doc.Id(), bytes, name.size());
    if (first.empty() || name.empty()) return nullptr;
    return new CRowParcel(name, std::move(first), std::move(second));
}

int CDocForm::DragField(forms::CBox* field) {
    forms::CGroup* group = field ? field->GetParent() : nullptr;
    CFormDoc* doc = window_.Doc();
    if (!group || !NameListOf(group->GetID()) || !doc || GetMode() == 2) return CForm::DragField(field);
    char text[256] = {};
    field->GetText(text, sizeof text);
    std::int32_t row = 0;
    while (row < group->GetNumChildren() && group->GetChild(row) != field) ++row;
    fw::CParcel* parcel = MakeRowParcel(*doc, group->GetID(), row, text);
    if (!parcel) return 0;
    if (Editor()) CloseFieldEditor();
    fw::StartDrag(this, parcel, fw::kDragCopyAllowed);
    return 1;
}

int CDocForm::DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* data) {
    auto* parcel = static_cast<fw::CParcel*>(data);
    std::string record;
    if (!parcel || !fw::ReadParcelData(parcel, kRowDragTypes[0], record)) return CForm::DragTrack(phase, flags, x, y, data);
    if (phase == fw::kDragLeave) return fw::kDragNothing;
    CFormDoc* doc = window_.Doc();
    forms::CPaneBox* root = GetRootBox();
    if (!doc || !doc->Editable() || !root || record.size() < 6) return fw::kDragNothing;
    const fw::Rect rb = root->GetBounds();
    forms::CGroup* target = NameListGroup(root->FindBoxAt(x - rb.left, y - rb.top));
    if (!target) return fw::kDragNothing;
    // the record names the row's list kind and document: a row dropped on its own list stays
    const auto* r = reinterpret_cast<const std::uint8_t*>(record.data());
    const int list = NameListOf(target->GetID());
    if (detail::Word(r, 0) == list && detail::Word(r, 2) == doc->Id()) return fw::kDragNothing;
    if (phase != fw::kDragDrop) return fw::kDragCopied;
    std::string name;
    if (!fw::CTextParcel::TakeText(parcel, name) || name.empty()) return fw::kDragFailed;
    if (Result rc = doc->AddName(list, name)) {
        foundation::QueueAlert(rc, nullptr);
        return fw::kDragFailed;
    }
    return fw::kDragCopied;
}

Result CFormDocWindow::OpenOn(CFormDoc& doc, const fw::Rect& r) {
    doc_ = &doc;
    std::string type;
    std::int32_t id = 0;
    if (!doc.Template(type, id)) return kAlertNoForm;
    // a form's windows share one placement, kept beside the application's own
    const std::int32_t placement = doc.FormId() + kFormPlacementBase;
    const std::uint16_t placementId = placement > 0 && placement <= 0xFFFF ? std::uint16_t(placement) : 0;
    // where this client last left a window of that form, unless the server kept a place for it
    const std::int16_t* placed = doc.OpenAnswer().rect;
    const bool serverPlaced = placed[2] > placed[0] && placed[3] > placed[1];
    const bool remembered = placementId && !serverPlaced && fw::FindWindowPlacement(placementId);
    if (IWind(remembered ? fw::Rect{} : r, placementId) != 0) return -1;
    PString title;
    foundation::CToPStrNCopy(title, doc.Title().c_str(), 255);
    SetTitle(title);
    form_ = new CDocForm(*this);
    fw::Rect content;
    GetViewRect(content);
    if (Result rc = LoadDocumentForm(*form_, kFormDocPane, fw::Rect{0, 0, content.right - content.left,
                                                                     content.bottom - content.top},
                                     this, this, doc.FormId(), doc.ObjType(), doc.Editable())) {
        if (!form_->Hwnd()) delete form_;  // a pane that was made goes with the window
        form_ = nullptr;
        Dispose();
        return rc;
    }
    form_->SetPrintable(true);
    // the window takes the size of the template's form (measured again: the frame's share of
    // the window is known only once it is placed)
    forms::FormInfo info;
    if (!remembered && DocumentFormInfo(doc.FormId(), doc.ObjType(), info) && info.bounds.right > info.bounds.left &&
        info.bounds.bottom > info.bounds.top) {
        const std::int32_t width = info.bounds.right - info.bounds.left, height = info.bounds.bottom - info.bounds.top;
        for (int round = 0; round < 2; ++round) {
            GetViewRect(content);
            const std::int32_t dw = width - (content.right - content.left);
            const std::int32_t dh = height - (content.bottom - content.top);
            if (!dw && !dh) break;
            fw::Rect outer;
            GetBounds(outer);
            SetBounds(fw::Rect{outer.left, outer.top, outer.right + dw, outer.bottom + dh});
        }
        form_->SetBounds(fw::Rect{0, 0, width, height});
    }
    // where the window was last placed, when the server kept that (top, left, bottom, right)
    if (serverPlaced) SetBounds(fw::Rect{placed[1], placed[0], placed[3], placed[2]});
    // the server may send the form itself: it is built over the template's rectangle
    if (!doc.FormStream().empty()) RebuildDocumentForm(*form_, doc.FormStream(), doc.FormId(), doc.ObjType());
    reloadsShown_ = doc.Reloads();
    Fill();
    Open();
    // the form takes the keys; a field is chosen by the user
    form_->TakeFocus();
    return 0;
}

void CFormDocWindow::Fill() {
    CFormDoc* doc = Doc();
    if (!doc || !form_) return;
    SetFormFieldText(*form_, 2, doc->StatusLine());
    SetFormFieldText(*form_, kFieldName, doc->Name());
    // the envelope's date, and its object number when it gave one
    if (doc->Date()) SetFormFieldText(*form_, kFieldDate, DateText(doc->Date()));
    if (doc->Number()) SetFormFieldText(*form_, kFieldNumber, std::to_string(doc->Number()));
    // the date's label stands aside while the status line says the document is unsent
    const std::uint8_t first = doc->Options().first;
    form_->Model().ShowField(14, !(!(first & 0x20) && (first & 0x08)));
    // a document that may not be changed and names nobody shows no address label
    if (!doc->Editable() && doc->Names(kDataNames1).empty()) form_->Model().ShowField(8, false);
    ShowNewNames();
    for (const auto& [key, d] : doc->Fields()) {
        const auto [id, row] = key;
        if (id < -32768 || id > 32767) continue;
        forms::CBox* box = form_->Model().FindBox(std::int16_t(id), row);
        if (!box) continue;
        if (d.isNumber) {
            box->SetLong(d.number);
        } else if (d.isText) {
            if (row != 0) box->SetText("", 0);
            box->SetText(reinterpret_cast<const char*>(d.bytes.data()), std::int32_t(d.bytes.size()));
        } else {
            if (row != 0) box->SetData(nullptr, 0);
            box->SetData(d.bytes.data(), std::int32_t(d.bytes.size()));
        }
        box->Invalidate();
    }
    // the account request names the user who asks, unless the server sent a name
    if (doc->FormId() == kFormAccountRequest && FormFieldText(*form_, 1000).empty())
        if (CTWApp* app = CTWApp::Get()) SetFormFieldText(*form_, 1000, app->ConnectionDoc().userId.substr(0, 255));
    form_->SetModified(false);
}

void CFormDocWindow::ShowNewNames() {
    CFormDoc* doc = Doc();
    if (!doc || !form_) return;
    forms::CPaneBox* root = form_->GetRootBox();
    for (std::size_t i = 0; i < sizeof kRowFields / sizeof kRowFields[0]; ++i) {
        const RowField& r = kRowFields[i];
        const auto& names = doc->Names(r.list);
        forms::CGroup* rows = root ? root->FindGroupByID(r.field) : nullptr;
        if (names.size() > namesShown_[i]) {
            if (r.label) form_->Model().ShowField(r.label, true);
            form_->Model().ShowField(r.field, true);
        }
        for (; namesShown_[i] < names.size(); ++namesShown_[i]) {
            // the row the user typed the name into shows it already
            forms::CBox* typed = rows && std::int32_t(namesShown_[i]) < rows->GetNumChildren()
                                     ? rows->GetChild(std::int32_t(namesShown_[i]))
                                     : nullptr;
            char text[256] = {};
            if (typed) typed->GetText(text, sizeof text);
            if (typed && names[namesShown_[i]].name == text) continue;
            PString p;
            foundation::CToPStrNCopy(p, names[namesShown_[i]].name.c_str(), 255);
            form_->AddListRow(r.field, p, typed ? std::int32_t(namesShown_[i]) : -1);
        }
        // a list of an entry's form that may change ends with an empty row to type a name into
        if (rows && r.list != kDataNames3 && doc->ClosesWithWindow() && doc->Editable()) KeepEmptyRow(r.field);
    }
}

void CFormDocWindow::KeepEmptyRow(std::int32_t fieldId) {
    forms::CPaneBox* root = form_ ? form_->GetRootBox() : nullptr;
    forms::CGroup* rows = root ? root->FindGroupByID(fieldId) : nullptr;
    if (!rows) return;
    char text[256] = {};
    forms::CBox* last = rows->GetNumChildren() > 0 ? rows->GetChild(rows->GetNumChildren() - 1) : nullptr;
    if (last) last->GetText(text, sizeof text);
    if (!last || text[0]) form_->AddListRow(std::int16_t(fieldId), reinterpret_cast<ConstStringPtr>("\0"), -1);
}

Result CFormDocWindow::SaveForm() {
    CFormDoc* doc = Doc();
    if (!doc || !form_) return 1005;
    // what is being typed counts
    if (form_->Editor() && !form_->CommitFieldEdit()) form_->CloseFieldEditor();
    if (!doc->Editable()) return 0;
    std::vector<forms::CBox*> boxes;
    Leaves(form_->GetRootBox(), boxes);
    for (forms::CBox* box : boxes) {
        const std::int32_t id = box->GetID();
        if (id < 1000 || id > 7999 || (box->GetParent() && box->GetParent()->GetID() == id)) continue;
        std::int32_t type = 0;
        FieldValue value;
        if (!BoxValue(box, type, value) || Holds(*doc, id, type, value)) continue;
        if (Result r = doc->SaveField(id, 0, type, value)) return r;
    }
    form_->SetModified(false);
    return 0;
}

std::int32_t CFormDocWindow::FocusedListField() const {
    forms::CBox* active = form_ ? form_->ActiveField() : nullptr;
    forms::CGroup* group = active ? active->GetParent() : nullptr;
    return group && IsListField(group->GetID()) ? group->GetID() : 0;
}

void CFormDocWindow::PlacementRect(std::int16_t rect[4]) {
    fw::Rect b;
    GetBounds(b);
    rect[0] = std::int16_t(b.top), rect[1] = std::int16_t(b.left), rect[2] = std::int16_t(b.bottom),
    rect[3] = std::int16_t(b.right);
}

int CFormDocWindow::DoCommand(std::int32_t command) {
    CFormDoc* doc = Doc();
    if (!doc || !form_) return CWind::DoCommand(command);
    switch (command) {
        case kCmdSendForm:
            if (Result r = SaveForm()) {
                foundation::QueueAlert(r, nullptr);
                return 1;
            }
            if (doc->DoCommand(command)) SetFormFieldText(*form_, 2, doc->StatusLine());
            return 1;
        case kCmdFormDelete:
            if (AskDelete()) doc->DoCommand(command);
            return 1;
        case kCmdCloseWindow:
            // the account request's OK: what the user left empty takes the client's own
            if (doc->FormId() == kFormAccountRequest && doc->Editable()) FillAccountDefaults();
            return CWind::DoCommand(command);
        case kCmdOwnRequest:
            foundation::ShowMessageBox("Get Info", DocumentInfoText(*doc), foundation::BoxButtons::kOk,
                                       foundation::BoxIcon::kInformation);
            return 1;
        case kCmdFormSetting1:
            // the attachment rows' selection goes first
            if (auto* rows = form_->GetRootBox() ? form_->GetRootBox()->FindGroupByID(kAttachmentRows) : nullptr)
                for (std::int32_t i = 0; i < rows->GetNumChildren(); ++i)
                    if (forms::CBox* row = rows->GetChild(i); row && row->IsSelected()) {
                        row->SetSelected(false);
                        row->Invalidate();
                    }
            form_->SetMode(kModeReadOnly);
            return 1;
        case kCmdFormSetting2:
            form_->SetMode(kModeReadOnly);
            return 1;
        case kCmdFormOwnMode:
            form_->SetMode(doc->Editable() ? kModeEdit : kModeReadOnly);
            return 1;
        case kCmdFormMark:
            // the registration form marks itself done and ends the session
            if (doc->FormId() == kFormRegistration) {
                form_->SetModified(true);
                fw::CApp::PostCommand(kCmdLogoff, 0);
            }
            return CWind::DoCommand(command);
        default:
            return CWind::DoCommand(command);
    }
}

void CFormDocWindow::FillAccountDefaults() {
    CTWApp* app = CTWApp::Get();
    if (!app || !form_) return;
    const std::string& path = app->SettingsPath();
    const std::size_t slash = path.find_last_of('/');
    const struct {
        std::int16_t id;
        std::string value;
    } defaults[] = {
        {1001, slash == std::string::npos ? path : path.substr(slash + 1)},
        {1452, app->ConnectionDoc().userId},
        {1453, app->ConnectionDoc().password},
    };
    for (const auto& d : defaults) {
        if (FormFieldText(*form_, d.id).empty() && !d.value.empty()) {
            SetFormFieldText(*form_, d.id, d.value);
            form_->SetModified(true);
        }
    }
}

std::string DocumentInfoText(const CFormDoc& doc) {
    const std::uint8_t first = doc.Options().first;
    const bool unsent = !(first & 0x20) && (first & 0x08);
    std::string text = "Name: " + (doc.Name().empty() ? doc.Title() : doc.Name()) +
                       "\nKind: " + DocumentStatusLine(0x20, 0, doc.ObjType(), doc.Name());
    if (doc.Date()) text += "\nDate: " + DateText(doc.Date());
    if (!doc.Author().empty()) text += "\nFrom: " + doc.Author();
    text += "\nSize: " + std::to_string((doc.ExpectedBytes() + 1023) / 1024) + "K";
    text += std::string("\nStatus: ") + (unsent ? "Not sent" : doc.Editable() ? "Open for changes" : "Read only");
    return text;
}

void CFormDocWindow::UpdateMenus() {
    CTWApp* app = CTWApp::Get();
    CFormDoc* doc = Doc();
    if (doc && fw::gMenuBar && app && app->State() == kStateLoggedIn && !doc->RequestOutstanding())
        for (std::int32_t c : {kCmdSendForm, kCmdOwnRequest, kCmdFormDelete})
            if (doc->CommandEnabled(c)) fw::gMenuBar->EnableCommand(c);
    CWind::UpdateMenus();
}

void CFormDocWindow::ActivateTree() {
    CWind::ActivateTree();
    AnnounceActiveObject(Doc());
}

int CFormDocWindow::CanClose() {
    CFormDoc* doc = Doc();
    if (!doc || !form_) return CWind::CanClose();
    if (form_->Editor() && !form_->CommitFieldEdit()) form_->CloseFieldEditor();
    const std::int32_t focused = FocusedListField();
    if (CheckBeforeClose(focused, focusedValid_, false, 0, 0) == CloseCheck::kRefuse) {
        foundation::QueueAlert(kAlertBadAddress, nullptr);
        return 0;
    }
    if (Result r = SaveForm(); r && r != kRcOffline) {
        foundation::QueueAlert(r, nullptr);
        return 0;
    }
    std::int16_t rect[4];
    PlacementRect(rect);
    fw::Rect b;
    GetBounds(b);
    doc->SavePlacement(rect, form_->Bounds().bottom - form_->Bounds().top, b.bottom - b.top);
    if (!CWind::CanClose()) return 0;
    // a form the server fills for its window (an entry's form) is applied as its window closes
    if (doc->ClosesWithWindow()) {
        if (Result r = doc->CloseOnServer(); r && r != kRcOffline) foundation::QueueAlert(r, nullptr);
        return 1;
    }
    if (CheckBeforeClose(focused, true, doc->Connected(), doc->Options().first, doc->Options().second) !=
        CloseCheck::kAskUnsent)
        return 1;
    switch (foundation::ShowMessageBox("Tarnwick", Question(kAlertUnsentMessage), foundation::BoxButtons::kYesNoCancel,
                                       foundation::BoxIcon::kQuestion)) {
        case foundation::kIdYes:
            // send it as it is, then close
            if (Result r = doc->SendDocument()) foundation::QueueAlert(r, nullptr);
            return 1;
        case foundation::kIdNo:
            return 1;
        default:
            return 0;
    }
}

}  // namespace tw::client
