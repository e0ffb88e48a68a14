#include "tw/client/ComposeWindow.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "tw/client/AttachmentWindows.h"
#include "tw/client/Attachments.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/CListObjects.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/FormDocWindow.h"
#include "tw/client/FormRules.h"
#include "tw/client/MessageWindow.h"
#include "tw/client/StyleData.h"
#include "tw/client/StyledBody.h"
#include "tw/comm/MessageCodes.h"
#include "tw/forms/CGroup.h"
#include "tw/forms/CPaneBox.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CParcel.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/HostPath.h"

namespace tw::client {

namespace fw = framework;

namespace {

constexpr std::int32_t kEnvelopePane = 1001;
// The envelope's attachment rows and their label.
constexpr std::int16_t kAttachmentsLabel = 12;
constexpr std::int32_t kNamesWidth = 150;
constexpr std::int32_t kMargin = 4;
constexpr std::int32_t kMinEnvelope = 150;
constexpr std::int32_t kWidth = 600, kHeight = 420;

// The compose window waiting for each directory list it asked for, by the list's ObjID.
struct Picker {
    CComposeWindow* window;
    decltype(std::declval<CComposeWindow>().Hwnd()) hwnd;
};
std::map<std::int16_t, Picker>& Pickers() {
    static std::map<std::int16_t, Picker> pickers;
    return pickers;
}
// The window writing each message, by the message's ObjID.
std::map<std::int16_t, Picker>& Writers() {
    static std::map<std::int16_t, Picker> writers;
    return writers;
}

// The names list: a double click adds the name to the address field in use.
class CNameRows : public fw::CListPane {
public:
    explicit CNameRows(CComposeWindow& window) : window_(window) {}
    void DoubleClick(std::int32_t, std::int32_t) override {
        std::int32_t row = -1;
        if (GetSelection(&row, 1) < 1 || row < 0 || std::size_t(row) >= names.size()) return;
        if (Result r = window_.AddAddress(window_.CurrentAddressField(), names[std::size_t(row)]))
            foundation::QueueAlert(r, nullptr);
    }
    std::vector<std::string> names;

private:
    CComposeWindow& window_;
};

// The rows of an address field, in order.
std::vector<forms::CBox*> RowsOf(const forms::CForm& form, std::int16_t field) {
    std::vector<forms::CBox*> rows;
    forms::CPaneBox* root = form.GetRootBox();
    forms::CBox* box = root ? root->FindChildByID(field) : nullptr;
    if (!box || !box->IsGroup()) return rows;
    auto* group = static_cast<forms::CGroup*>(box);
    for (std::int32_t i = 0; i < group->GetNumChildren(); ++i) rows.push_back(group->GetChild(i));
    return rows;
}

std::string BoxText(forms::CBox* box) {
    char text[256] = {};
    box->GetText(text, sizeof text);
    return text;
}

}  // namespace

int NameListOfField(std::int32_t fieldId) {
    switch (fieldId) {
        case kFieldTo: return kDataNames1;
        case kFieldCc: return kDataNames2;
        case kFieldBcc: return kDataNamesOwn;
        default: return 0;
    }
}

int CEnvelopeForm::ValidateField(forms::CBox* field) {
    forms::CGroup* group = field ? field->GetParent() : nullptr;
    if (!group || !NameListOfField(group->GetID())) return 1;
    CMessage* m = window_.Message();
    if (!m) return 1;
    const int list = NameListOfField(group->GetID());
    // a name no row shows any more was changed or deleted: it leaves the message, from the last
    // so that the positions of the others hold
    const auto rows = RowsOf(*this, group->GetID());
    const auto& names = m->Names(list);
    for (std::size_t i = names.size(); i-- > 0;)
        if (std::none_of(rows.begin(), rows.end(), [&](forms::CBox* r) { return BoxText(r) == names[i].name; }))
            if (Result r = m->RemoveName(list, i)) foundation::QueueAlert(r, nullptr);
    const std::string name = BoxText(field);
    if (name.empty()) return 1;
    // a name typed into the last row leaves an empty row after it for the next
    if (!rows.empty() && rows.back() == field)
        AddListRow(group->GetID(), reinterpret_cast<ConstStringPtr>("\0"), -1);
    // a name the message has already
    if (std::any_of(names.begin(), names.end(), [&](const ListName& n) { return n.name == name; })) return 1;
    // a row the user typed: the server completes it from the directory, or refuses it
    Result r = m->AddName(list, name);
    if (r && r != kRcOffline) {
        foundation::QueueAlert(kAlertBadAddress, nullptr);
        return 0;
    }
    return 1;
}

namespace {
constexpr std::uint8_t kKeyTab = 9;
}  // namespace

std::vector<forms::CBox*> CEnvelopeForm::TabStops() {
    std::vector<forms::CBox*> stops;
    forms::CBox* first = Model().TabNextField(nullptr, false);
    for (forms::CBox* f = first; f; f = Model().TabNextField(f, false)) {
        forms::CGroup* group = f->GetParent();
        // an address field is entered by its empty row; a row holding a name is not a stop
        const bool named = group && NameListOfField(group->GetID()) && !BoxText(f).empty();
        if (!named) stops.push_back(f);
        if (stops.size() > 64 || Model().TabNextField(f, false) == first) break;
    }
    return stops;
}

void CEnvelopeForm::FocusOn(forms::CBox* field) {
    DeselectAll();
    SetActiveField(field, forms::fieldevent::kFocusByKey);
    TakeFocus();
    CreateEdit();
    SelectEditorText();
}

void CEnvelopeForm::FocusEnd(bool last) {
    const auto stops = TabStops();
    if (!stops.empty()) FocusOn(last ? stops.back() : stops.front());
}

int CEnvelopeForm::DoKey(std::uint8_t character, std::uint8_t keyCode) {
    if (keyCode != kKeyTab) return CForm::DoKey(character, keyCode);
    const bool back = fw::gInput.shift;
    forms::CBox* was = ActiveField();
    // the row being typed is judged first, as any field left
    if (!CommitFieldEdit()) return 1;
    const auto stops = TabStops();
    std::vector<forms::CBox*> order;
    for (forms::CBox* f = Model().TabNextField(nullptr, false); f;) {
        order.push_back(f);
        f = Model().TabNextField(f, false);
        if (f == order.front() || order.size() > 64) break;
    }
    // where the field left stands in the whole order, and the next stop on that side of it
    const auto at = std::find(order.begin(), order.end(), was);
    forms::CBox* target = nullptr;
    if (!was && !stops.empty()) target = back ? stops.back() : stops.front();
    else if (at != order.end()) {
        const std::ptrdiff_t from = at - order.begin();
        // the rows of the address field left are not stops on the way out of it
        forms::CGroup* left = was->GetParent();
        const bool address = left && NameListOfField(left->GetID());
        for (forms::CBox* stop : stops) {
            if (address && stop->GetParent() == left) continue;
            const std::ptrdiff_t i = std::find(order.begin(), order.end(), stop) - order.begin();
            if (!back && i > from && !target) target = stop;
            if (back && i < from) target = stop;
        }
    }
    // past the last field the body follows; before the first, the body too
    if (!target) window_.FocusBody(true);
    else FocusOn(target);
    return 1;
}

void CEnvelopeForm::GetContentRect(fw::Rect& r) {
    CForm::GetContentRect(r);
    // never wider than the pane less a scroll bar: a vertical bar shown for a moment while the
    // window fits the envelope to grown rows does not bring a horizontal one that stays
    r.right = std::min(r.right, r.left + Bounds().Width() - fw::Grfx::GetScrollBarWidth());
}

int CEnvelopeForm::DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) {
    const int answer = window_.DropFile(phase, flags, parcel);
    return answer >= 0 ? answer : CForm::DragTrack(phase, flags, x, y, parcel);
}

void CEnvelopeForm::ContentResized(const fw::Rect& bounds) {
    CForm::ContentResized(bounds);
    window_.FitEnvelope();
}

int CComposeBody::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    const bool arrived = tabArrived_;
    tabArrived_ = false;
    if (virtualKey == kKeyTab && fw::gInput.shift) {
        window_.FocusEnvelope(false);
        return 1;
    }
    // the character of the Tab that brought the focus here
    if (arrived && virtualKey == 0 && character == kKeyTab) return 1;
    return styled::CStyledPane::DoKey(character, virtualKey);
}

int CComposeBody::DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) {
    const int answer = window_.DropFile(phase, flags, parcel);
    return answer >= 0 ? answer : styled::CStyledPane::DragTrack(phase, flags, x, y, parcel);
}

int CComposeWindow::DropFile(int phase, int flags, void* data) {
    auto* parcel = static_cast<fw::CParcel*>(data);
    if (!parcel || parcel->GetData(0, 0, fw::kParcelFiles) != 0) return -1;
    CMessage* message = Message();
    CTWApp* app = CTWApp::Get();
    if (phase == fw::kDragLeave || !message || !app || message->Sent() || message->RequestOutstanding() ||
        app->Transfer().Running() || fw::DropEffectFromFlags(std::uint32_t(flags)) == fw::kDropNone)
        return fw::kDragNothing;
    if (phase != fw::kDragDrop) return fw::kDragCopied;
    LBHandle h = foundation::NewHandle(0);
    std::uint32_t id = 0, cap = sizeof id;
    if (!h || parcel->GetData(0, h, fw::kParcelFiles) != 0 || foundation::GetHandleData(h, &id, &cap) != 0) id = 0;
    if (h) foundation::DisposeHandle(&h);
    foundation::CFile* file = id ? fw::FileFromRef(id) : nullptr;
    char host[1024] = "";
    std::string local;
    Result r = !file || file->GetFullNameC(host, sizeof host) != 0 ? kRcFileNotFound
               : platform::ResolveHostPath(host, local) != 0 ? kRcFileNotFound
                                                               : AttachFile(*app, *message, local);
    if (r) foundation::QueueAlert(r, nullptr);
    return r ? fw::kDragFailed : fw::kDragCopied;
}

void CComposeWindow::FocusBody(bool byTab) {
    auto* body = static_cast<CComposeBody*>(body_);
    if (!body) return;
    if (envelope_) envelope_->DeselectAll();
    if (byTab) body->TabArrived();
    body->TakeFocus();
}

void CComposeWindow::FocusEnvelope(bool first) {
    if (envelope_) envelope_->FocusEnd(!first);
}

CMessage* CComposeWindow::Message() const {
    CTWApp* app = CTWApp::Get();
    return app ? dynamic_cast<CMessage*>(app->Objects().Find(messageId_)) : nullptr;
}

Result CComposeWindow::OpenOn(CMessage& message, const fw::Rect& r) {
    messageId_ = message.Id();
    if (IWind(r, 0) != 0) return -1;
    Writers()[messageId_] = Picker{this, Hwnd()};
    PString title;
    foundation::CToPStrNCopy(title, DocumentTitle(message.ObjType(), "New Message").c_str(), 255);
    SetTitle(title);
    const std::int32_t width = r.right - r.left, height = r.bottom - r.top;
    const std::int32_t envelopeRight = width - kNamesWidth - kMargin;
    envelope_ = new CEnvelopeForm(*this);
    const fw::Rect formRect{0, 0, envelopeRight, kMinEnvelope};
    if (Result rc = LoadDocumentForm(*envelope_, kEnvelopePane, formRect, this, this, 0, 0, true)) {
        if (!envelope_->Hwnd()) delete envelope_;  // a pane that was made goes with the window
        envelope_ = nullptr;
        Dispose();
        return rc;
    }
    PString status;
    foundation::CToPStrNCopy(status, DocumentStatusLine(0x08, 0, message.ObjType(), "").c_str(), 255);
    envelope_->FieldPString(kFieldStatus, status, 255, true);
    // one empty row in each address list to type a name into
    for (std::int16_t f : {kFieldTo, kFieldCc, kFieldBcc}) envelope_->AddListRow(f, reinterpret_cast<ConstStringPtr>("\0"), -1);
    envelope_->Model().ShowField(10, true);
    envelope_->Model().ShowField(kFieldCc, true);
    ShowBcc(false);
    // the attachment rows fold away until a file is attached
    bands_.Show(*envelope_, kAttachmentsLabel, kEnvAttachments, false);
    auto* names = new CNameRows(*this);
    names_ = names;
    if (names_->CreateList(fw::kListStrings, fw::Rect{envelopeRight + kMargin, kMargin, width - kMargin, kMinEnvelope},
                           this, this) != 0)
        return -1;
    body_ = new CComposeBody(*this);
    if (body_->CreateControl(2, fw::Rect{kMargin, kMinEnvelope + kMargin, width - kMargin, height - kMargin}, this,
                             this) != 0)
        return -1;
    body_->SetEditable(1);
    // a larger window gives the body the room; the envelope and the names keep their height
    envelope_->SetResizeModes(5, 2);
    names_->SetResizeModes(1, 2);
    body_->SetResizeModes(5, 5);
    // Print gives the envelope, then the body
    envelope_->SetPrintable(true);
    body_->SetPrintable(true);
    // the server answers a send; a refused one gives the message back to the writer
    CComposeWindow* self = this;
    const auto me = Hwnd();
    message.SetSendListener([self, me](bool send, Result r) {
        if (fw::WindowAlive(me)) self->SendAnswered(send, r);
    });
    ShowMessage();
    FitEnvelope();
    Open();
    // a message that has its recipients (a reply) is written in its body; else the first To row
    // takes the name
    if (!message.Names(kDataNames1).empty()) {
        body_->TakeFocus();
    } else {
        envelope_->SelectField(kFieldTo, 0);
        envelope_->TakeFocus();
    }
    return 0;
}

CComposeWindow::~CComposeWindow() {
    auto it = Writers().find(messageId_);
    if (it != Writers().end() && it->second.window == this) Writers().erase(it);
    if (CMessage* m = Message()) m->SetSendListener({});
}

void CComposeWindow::FitEnvelope() {
    if (!envelope_ || !names_ || !body_ || fitting_ || !envelope_->GetRootBox()) return;
    fitting_ = true;
    fw::Rect content;
    GetViewRect(content);
    const std::int32_t width = content.right - content.left, height = content.bottom - content.top;
    // the fields' column as wide as the envelope's room (less its scroll bar) allows
    widths_.Fit(*envelope_, std::max<std::int32_t>(width - kNamesWidth - kMargin, 0) - fw::Grfx::GetScrollBarWidth());
    const std::int32_t fields = envelope_->GetRootBox()->GetBounds().bottom + kMargin;
    const std::int32_t split = std::clamp<std::int32_t>(fields, 0, std::max<std::int32_t>(height * 3 / 4, 0));
    // the envelope at the left, the names beside it, the body below both
    const std::int32_t envelopeRight = std::max<std::int32_t>(width - kNamesWidth - kMargin, 0);
    const fw::Rect e{0, 0, envelopeRight, split};
    if (envelope_->Bounds() != e) {
        envelope_->SetBounds(e);
        envelope_->ContentResized(envelope_->GetRootBox()->GetBounds());  // its scroll bars, for its new size
        names_->SetBounds(fw::Rect{envelopeRight + kMargin, kMargin, std::max(width - kMargin, envelopeRight + kMargin),
                                   std::max(split, kMargin)});
        body_->SetBounds(fw::Rect{kMargin, split + kMargin, std::max(width - kMargin, kMargin),
                                  std::max(height - kMargin, split + kMargin)});
        envelope_->InvalidateAll();
        names_->InvalidateAll();
        body_->InvalidateAll();
    }
    fitting_ = false;
}

void CComposeWindow::SizeChanged(std::int32_t width, std::int32_t height) {
    CWind::SizeChanged(width, height);
    FitEnvelope();
}

void CComposeWindow::PutRow(std::int32_t fieldId, const std::string& name) {
    // the name takes the first empty row, else a new one, leaving an empty row to type into
    forms::CBox* row = nullptr;
    for (forms::CBox* r : RowsOf(*envelope_, std::int16_t(fieldId)))
        if (BoxText(r).empty()) {
            row = r;
            break;
        }
    PString text;
    foundation::CToPStrNCopy(text, name.c_str(), 255);
    if (row) row->SetText(reinterpret_cast<const char*>(text + 1), text[0]);
    else envelope_->AddListRow(std::int16_t(fieldId), text, -1);
    envelope_->AddListRow(std::int16_t(fieldId), reinterpret_cast<ConstStringPtr>("\0"), -1);
}

void CComposeWindow::ShowMessage() {
    CMessage* m = Message();
    if (!m || !envelope_) return;
    // the subject the server gave it (a reply's or a forward's)
    const std::string& subject = m->Subject();
    if (!subject.empty() && subjectSent_.empty()) {
        PString text;
        foundation::CToPStrNCopy(text, subject.c_str(), 255);
        envelope_->FieldPString(kFieldSubject, text, 255, true);
        subjectSent_ = subject;
        ShowSubject(subject);
    }
    // the names it already has (a reply's) that no row shows yet
    for (std::int16_t f : {kFieldTo, kFieldCc, kFieldBcc}) {
        const auto rows = RowsOf(*envelope_, f);
        for (const ListName& n : m->Names(NameListOfField(f)))
            if (std::none_of(rows.begin(), rows.end(), [&](forms::CBox* r) { return BoxText(r) == n.name; }))
                PutRow(f, n.name);
    }
    // the body it came with (a reply's quotation, a forward's text), the caret after it
    const styled::CStyledText& from = m->Body();
    if (body_ && from.nText() > 0 && body_->Editor().Store().nText() == 0) {
        const std::string text = from.Substring(0, from.nText());
        const std::vector<std::uint8_t> styles = BodyStyleData(from);
        LoadStyledBody(body_->Editor().Store(), text.data(), std::int32_t(text.size()),
                       styles.empty() ? nullptr : styles.data(), styles.size());
        const std::int32_t end = body_->Editor().Store().nText();
        body_->Editor().SetSelection(m->Quoted() ? end : 0, m->Quoted() ? end : 0);
        body_->InvalidateAll();
    }
    ShowAttachments();
    envelope_->InvalidateFormRect(fw::Rect{0, 0, 32767, 32767});
}

void CComposeWindow::ShowAttachments() {
    CMessage* m = Message();
    if (!m || !envelope_) return;
    // the files attached so far, one row each below the subject: shown, never edited or a Tab stop
    const auto& attachments = m->Attachments();
    const auto rows = RowsOf(*envelope_, kEnvAttachments);
    if (rows.size() != attachments.size() || attachmentsShown_ != !attachments.empty()) {
        for (std::int32_t i = std::int32_t(rows.size()) - 1; i >= 0; --i) envelope_->RemoveListRow(kEnvAttachments, i);
        for (const auto& entry : attachments) {
            const AttachmentInfo info = ReadAttachmentEntry(entry);
            PString text;
            foundation::CToPStrNCopy(text, (info.name + "  " + std::to_string(info.sizeKB) + "K").c_str(), 255);
            envelope_->AddListRow(kEnvAttachments, text, -1);
        }
        for (forms::CBox* row : RowsOf(*envelope_, kEnvAttachments))
            row->SetFlags(row->GetFlags() | forms::attr::kNeverActive | forms::attr::kProtected);
        attachmentsShown_ = !attachments.empty();
        bands_.Show(*envelope_, kAttachmentsLabel, kEnvAttachments, attachmentsShown_);
        FitEnvelope();
    }
}

void CComposeWindow::SendAnswered(bool send, Result r) {
    if (!envelope_ || !body_) return;
    CMessage* m = Message();
    // a send the server refused leaves the message unsent and open to be mended; an unsend it
    // refused leaves it sent
    const bool sent = send ? r == 0 : r != 0;
    if (!send && !sent && m) m->SetStateFlags(m->StateFlags() | kStateEditable);
    body_->SetEditable(sent ? 0 : 1);
    envelope_->SetEditable(!sent);
    // sent: From and Date as the server gave them with the send (its envelope comes first)
    if (send && sent && m) {
        SetFormFieldText(*envelope_, kEnvAuthor, m->Author());
        SetFormFieldText(*envelope_, kEnvDate, m->Date() ? DateText(m->Date()) : std::string());
    }
    PString status;
    foundation::CToPStrNCopy(status, DocumentStatusLine(sent ? 0x28 : 0x08, 0, m ? m->ObjType() : 4, "").c_str(), 255);
    envelope_->FieldPString(kFieldStatus, status, 255, true);
}

CComposeWindow* ComposeWindowOf(const CMessage& message) {
    auto it = Writers().find(message.Id());
    if (it == Writers().end()) return nullptr;
    return fw::WindowAlive(it->second.hwnd) ? it->second.window : nullptr;
}

CComposeWindow* OpenComposeWindow(CMessage& message, const fw::Rect& at) {
    if (CComposeWindow* w = ComposeWindowOf(message)) {
        w->ShowMessage();
        return w;
    }
    auto* window = new CComposeWindow();
    if (Result r = window->OpenOn(message, fw::Rect{at.left, at.top, at.left + kWidth, at.top + kHeight})) {
        if (r == -1 && fw::WindowAlive(window->Hwnd())) window->Dispose();
        else if (!window->Hwnd()) delete window;
        foundation::QueueAlert(r == -1 ? kAlertNoForm : r, nullptr);
        return nullptr;
    }
    return window;
}

void CComposeWindow::ShowSubject(const std::string& subject) {
    CMessage* m = Message();
    PString title;
    foundation::CToPStrNCopy(title, DocumentTitle(m ? m->ObjType() : 4, subject.empty() ? "New Message" : subject).c_str(),
                             255);
    SetTitle(title);
}

Result CComposeWindow::AddAddress(std::int32_t fieldId, const std::string& name) {
    const int list = NameListOfField(fieldId);
    if (!list || name.empty() || !envelope_) return 1017;
    CMessage* m = Message();
    if (!m) return 1005;
    if (Result r = m->AddName(list, name)) return r;
    // what is being typed goes first, so that the editor does not write over the name
    if (envelope_->Editor() && !envelope_->CommitFieldEdit()) envelope_->CloseFieldEditor();
    PutRow(fieldId, name);
    envelope_->InvalidateFormRect(fw::Rect{0, 0, 32767, 32767});
    return 0;
}

std::int32_t CComposeWindow::CurrentAddressField() const {
    forms::CBox* active = envelope_ ? envelope_->ActiveField() : nullptr;
    forms::CGroup* group = active ? active->GetParent() : nullptr;
    if (group && NameListOfField(group->GetID())) return group->GetID();
    return kFieldTo;
}

void CComposeWindow::ShowBcc(bool on) {
    bccShown_ = on;
    if (!envelope_) return;
    bands_.Show(*envelope_, 29, kFieldBcc, on);
}

Result CComposeWindow::PickNames() {
    CTWApp* app = CTWApp::Get();
    if (!app) return 1005;
    CComposeWindow* self = this;
    const auto me = Hwnd();
    return OpenDirectoryList(*app, false, "*", [self, me](Result r, CServerObject* list) {
        if (r) foundation::QueueAlert(r, nullptr);
        else if (list && fw::WindowAlive(me)) Pickers()[list->Id()] = Picker{self, me};
    });
}

CComposeWindow* NamePickerFor(const CServerObject& object) {
    auto it = Pickers().find(object.Id());
    if (it == Pickers().end()) return nullptr;
    const Picker p = it->second;
    Pickers().erase(it);
    // a window closed meanwhile takes nothing, and the list is shown as any other
    return fw::WindowAlive(p.hwnd) ? p.window : nullptr;
}

void CComposeWindow::NamesArrived(CUserList& list) {
    auto* rows = static_cast<CNameRows*>(names_);
    if (!rows) return;
    rows->names.clear();
    rows->SetRedraw(false);
    rows->ClearList();
    for (const auto& e : list.Entries()) {
        const std::string& name = e.userId.empty() ? e.name : e.userId;
        if (name.empty()) continue;
        rows->names.push_back(name);
        rows->AddCString((e.name.empty() ? name : e.name).c_str());
    }
    rows->SetRedraw(true);
}

bool CComposeWindow::AddressesValid() const {
    CMessage* m = Message();
    if (!m || !envelope_) return false;
    // names still on their way are judged by the server before the send, which follows them
    if (m->NamesPending() > 0) return true;
    for (std::int16_t f : {kFieldTo, kFieldCc, kFieldBcc}) {
        const auto& taken = m->Names(NameListOfField(f));
        for (forms::CBox* row : RowsOf(*envelope_, f)) {
            const std::string name = BoxText(row);
            if (!name.empty() && std::none_of(taken.begin(), taken.end(), [&](const ListName& n) { return n.name == name; }))
                return false;
        }
    }
    return true;
}

Result CComposeWindow::SaveWriting() {
    CMessage* m = Message();
    if (!m || !body_ || !envelope_) return 1005;
    PString subject{};
    envelope_->FieldPString(kFieldSubject, subject, 255, false);
    std::string text(reinterpret_cast<const char*>(subject + 1), subject[0]);
    // a subject longer than a message keeps stays in its field, and nothing goes
    if (text.size() > kSubjectKept) {
        foundation::QueueAlert(kAlertSubjectTooLong, nullptr);
        return kAlertSubjectTooLong;
    }
    if (text != subjectSent_) {
        FieldValue v;
        v.text = text;
        // the update (and a long subject's text after it); its answer comes to the document
        if (Result r = m->SaveField(kFieldSubject, 0, kFldText, v)) return r;
        subjectSent_ = text;
        ShowSubject(text);
    }
    // the body replaces what the server keeps of it
    const styled::CStyledText& store = body_->Editor().Store();
    return m->WriteBody(store.Substring(0, store.nText()), BodyStyleData(store));
}

Result CComposeWindow::KeepUnsent(bool evenWithBadRow) {
    if (!envelope_) return 1005;
    // the row being typed goes to the server as any name left; one it cannot take was told
    if (!envelope_->CommitFieldEdit() && !evenWithBadRow) return kAlertBadAddress;
    return SaveWriting();
}

Result CComposeWindow::SendMessage() {
    CMessage* m = Message();
    CTWApp* app = CTWApp::Get();
    if (!m || !body_ || !envelope_ || !app) return 1005;
    // the row being typed counts; a name the server refused keeps the message here
    if (!envelope_->CommitFieldEdit() || !AddressesValid()) {
        foundation::QueueAlert(kAlertBadAddress, nullptr);
        return kAlertBadAddress;
    }
    if (Result r = SaveWriting()) return r;
    if (Result r = m->RequestSend(true)) return r;
    // nothing is changed while the server decides; its answer marks the message sent or not
    body_->SetEditable(0);
    envelope_->SetEditable(false);
    return 0;
}

bool AskBeforeClosingUnsent(CMessage* message, const std::function<Result()>& send,
                            const std::function<Result()>& keep) {
    CTWApp* app = CTWApp::Get();
    // sent, or its send on its way: nothing to ask
    if (!message || !message->Composing() || message->Sent() || message->RequestOutstanding() || !app ||
        app->State() != kStateLoggedIn)
        return true;
    PString text;
    foundation::GetMessageIndString(kAlertUnsentMessage, text);
    const std::string question(reinterpret_cast<const char*>(text + 1), text[0]);
    switch (foundation::ShowMessageBox("Tarnwick", question, foundation::BoxButtons::kYesNoCancel,
                                       foundation::BoxIcon::kQuestion)) {
        case foundation::kIdYes:
            if (Result r = send()) {
                if (r > 0) foundation::QueueAlert(r, nullptr);
                return false;
            }
            return true;
        case foundation::kIdNo:
            // kept unsent: what was written stays with the message; a failure keeps the window
            if (Result r = keep()) {
                if (r > 0) foundation::QueueAlert(r, nullptr);
                return false;
            }
            return true;
        default:
            return false;
    }
}

namespace {

// The windows writing a message not sent: new messages' and drafts' (a message window on a
// message being composed), from the top.
std::vector<fw::CWind*> UnsentWriters() {
    std::vector<fw::CWind*> found;
    fw::ForEachWindow(
        [](fw::CWin* w, std::intptr_t out) {
            CMessage* m = nullptr;
            if (auto* c = dynamic_cast<CComposeWindow*>(w)) m = c->Message();
            else if (auto* v = dynamic_cast<CMessageWindow*>(w)) m = v->Message();
            if (m && m->Composing() && !m->Sent())
                reinterpret_cast<std::vector<fw::CWind*>*>(out)->push_back(static_cast<fw::CWind*>(w));
            return 0;
        },
        reinterpret_cast<std::intptr_t>(&found));
    return found;
}

}  // namespace

bool AskAboutUnsentMessages() {
    for (fw::CWind* w : UnsentWriters()) {
        if (!fw::WindowAlive(w->Hwnd())) continue;
        // the window comes to the front, so that the user sees which message is asked about
        w->Select();
        if (!w->CanClose()) return false;
    }
    return true;
}

void KeepUnsentMessages() {
    for (fw::CWind* w : UnsentWriters()) {
        if (!fw::WindowAlive(w->Hwnd())) continue;
        Result r = 0;
        if (auto* c = dynamic_cast<CComposeWindow*>(w)) r = c->KeepUnsent(true);
        else if (auto* v = dynamic_cast<CMessageWindow*>(w)) r = v->WriteFromWindow();
        if (r) foundation::DebugPrintf("An unsent message not kept: %d\n", int(r));
        w->Dispose();
    }
}

int CComposeWindow::CanClose() {
    // the address and subject alerts are told already
    auto told = [](Result r) { return r == kAlertBadAddress || r == kAlertSubjectTooLong ? Result(-1) : r; };
    return AskBeforeClosingUnsent(
               Message(), [this, told] { return told(SendMessage()); }, [this, told] { return told(KeepUnsent()); })
               ? CWind::CanClose()
               : 0;
}

int CComposeWindow::DoCommand(std::int32_t command) {
    CMessage* message = Message();
    // priority, sensitivity and receipts: the envelope's option bytes, the server told at once
    if (message && IsOptionCommand(command)) {
        message->DoCommand(command);
        return 1;
    }
    switch (command) {
        case kCmdUnsendItem:
            // the server's answer makes the message writable again (SendAnswered)
            if (message)
                if (Result r = message->RequestSend(false)) foundation::QueueAlert(r, nullptr);
            return 1;
        case kCmdOwnRequest:
            if (message)
                foundation::ShowMessageBox("Get Info", DocumentInfoText(*message), foundation::BoxButtons::kOk,
                                           foundation::BoxIcon::kInformation);
            return 1;
        case kCmdSendItem:
            if (Result r = SendMessage(); r && r != kAlertBadAddress && r != kAlertSubjectTooLong)
                foundation::QueueAlert(r, nullptr);
            return 1;
        case kCmdShowBcc:
            if (CTWApp* app = CTWApp::Get(); app && envelope_ && HasBccField(*envelope_, app->ServerVersion()))
                ShowBcc(!bccShown_);
            return 1;
        case kCmdPickNames:
            if (Result r = PickNames()) foundation::QueueAlert(r, nullptr);
            return 1;
        case kCmdAttachFile:
            if (CMessage* m = Message(); m && CTWApp::Get())
                if (Result r = AttachChosenFile(*CTWApp::Get(), *m)) foundation::QueueAlert(r, nullptr);
            return 1;
        default:
            return CWind::DoCommand(command);
    }
}

void CComposeWindow::UpdateMenus() {
    CTWApp* app = CTWApp::Get();
    CMessage* m = Message();
    fw::CMenuBar* bar = fw::gMenuBar;
    if (m && bar && app && app->State() == kStateLoggedIn) {
        const bool outstanding = m->RequestOutstanding();
        if (!m->Sent()) {
            if (!outstanding) bar->EnableCommand(kCmdSendItem);
            // the envelope's options while it is written: priority, sensitivity, receipts
            for (std::int32_t c = 300; c <= 322; ++c)
                if (IsOptionCommand(c)) bar->EnableCommand(std::uint32_t(c));
        } else if (!outstanding) {
            bar->EnableCommand(kCmdUnsendItem);
        }
        for (std::int32_t c = 300; c <= 322; ++c)
            if (IsOptionCommand(c) && OptionChecked(c, m->Options())) bar->CheckCommand(std::uint32_t(c));
        if (envelope_ && HasBccField(*envelope_, app->ServerVersion())) {
            bar->SetCommandIndString(kCmdShowBcc, kStringsBcc, BccMenuIndex(bccShown_));
            bar->EnableCommand(kCmdShowBcc);
        }
        bar->EnableCommand(kCmdPickNames);
        if (!m->Sent() && !app->Transfer().Running()) bar->EnableCommand(kCmdAttachFile);
        if (m->CommandEnabled(kCmdOwnRequest)) bar->EnableCommand(kCmdOwnRequest);
    }
    CWind::UpdateMenus();
}

namespace {

// Request 13 for a message: on success the new message becomes a live object being written
// and its window opens.
class CNewMessageRequest : public CSendReply {
public:
    explicit CNewMessageRequest(std::function<void(Result, CComposeWindow*)> done)
        : CSendReply({comm::kMsgCreate}), done_(std::move(done)) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        std::int16_t id = 0;
        if (length >= 6) std::memcpy(&id, body + 4, 2);
        Result r = replyResult_;
        CComposeWindow* window = nullptr;
        if (r == 0 && id <= 0) r = 1014;
        if (r == 0) {
            std::uint8_t record[kOpenReplySize] = {};
            record[2] = 4;
            std::memcpy(record + 4, &id, 2);
            auto* m = dynamic_cast<CMessage*>(app.CreateServerObject(nullptr, 0, record, kOpenReplySize));
            if (!m) r = 1014;
            if (m) {
                m->SetComposing(true);
                window = new CComposeWindow();
                if (Result w = window->OpenOn(*m, fw::Rect{60, 40, 60 + kWidth, 40 + kHeight})) {
                    if (w == -1 && fw::WindowAlive(window->Hwnd())) window->Dispose();
                    window = nullptr;
                    r = w == -1 ? kAlertNoForm : w;
                }
            }
        }
        if (done_) done_(r, window);
        else if (r) foundation::QueueAlert(r, nullptr);
        return true;
    }
    void TimedOut(CTWApp& app) override {
        if (done_) done_(kRcReplyTimeout, nullptr);
        else CSendReply::TimedOut(app);
    }

private:
    std::function<void(Result, CComposeWindow*)> done_;
};

}  // namespace

Result StartNewMessage(CTWApp& app, std::int16_t container, std::function<void(Result, CComposeWindow*)> done) {
    std::uint8_t body[comm::kMaxMessage] = {};
    body[0] = 4;  // a message, with no name of its own
    std::int16_t words[3] = {container, 1, 0};  // container, tag, form
    std::memcpy(body + 26, words, sizeof words);
    return app.SendRequest(comm::kMsgCreate, body, 32, std::make_unique<CNewMessageRequest>(std::move(done)));
}

}  // namespace tw::client
