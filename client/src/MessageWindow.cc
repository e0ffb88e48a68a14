/*
 * Shows a message in a window of two panes, an address form above and a styled body below, with a
 * split bar between them. OpenOn builds the panes, copies the body in, then runs Fill and Layout
 * in that order, because Layout places the bar by the rows Fill has shown. Fill also rebuilds the
 * text lines that searches read, and each line keeps the field and row a hit leads back to. Edits
 * stay in the panes until WriteFromWindow hands the subject and body to the message, which sending
 * does first.
 */
#include "tw/client/MessageWindow.h"

#include <algorithm>

#include "tw/client/AttachmentWindows.h"
#include "tw/client/Attachments.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/CListObjects.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ComposeWindow.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/FormDocWindow.h"
#include "tw/client/ItemCommands.h"
#include "tw/client/ObjectWindows.h"
#include "tw/client/StyleData.h"
#include "tw/client/StyledBody.h"
#include "tw/forms/CGroup.h"
#include "tw/forms/CPaneBox.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/foundation/Services.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/CParcel.h"
#include "tw/framework/DragLoop.h"
#include "tw/platform/HostPath.h"

namespace tw::client {

namespace fw = framework;

namespace {

constexpr std::int32_t kMargin = 4;
constexpr std::int32_t kBarHeight = 4;
constexpr std::int32_t kRowHeight = 20;
constexpr std::int16_t kBccLabel = 29, kBccField = 30, kAttachmentsLabel = 12;
// The address fields with their labels and the name lists they show.
struct AddressField {
    int list;
    std::int16_t field, label;
    const char* line;
};
constexpr AddressField kAddressFields[] = {
    {kDataNames1, 9, 8, "To: "}, {kDataNames2, 11, 10, "Cc: "}, {kDataNamesOwn, kBccField, kBccLabel, "Bcc: "}};

// The rows of a field that holds rows; empty for another field.
forms::CGroup* RowGroup(forms::CForm& form, std::int16_t field) {
    forms::CPaneBox* root = form.GetRootBox();
    forms::CBox* box = root ? root->FindChildByID(field) : nullptr;
    return box && box->IsGroup() ? static_cast<forms::CGroup*>(box) : nullptr;
}

void ClearRows(forms::CForm& form, std::int16_t field) {
    // Rows go from the last to the first, so removing one does not move those still to be removed.
    if (forms::CGroup* g = RowGroup(form, field))
        for (std::int32_t i = g->GetNumChildren() - 1; i >= 0; --i) form.RemoveListRow(field, i);
}

// The lowest bottom among the shown boxes of the envelope (pane coordinates); -1 when none.
std::int32_t LastRowBottom(forms::CForm& form) {
    forms::CPaneBox* root = form.GetRootBox();
    if (!root) return -1;
    std::int32_t bottom = -1;
    std::vector<forms::CBox*> todo{root};
    while (!todo.empty()) {
        forms::CBox* b = todo.back();
        todo.pop_back();
        // A hidden box is dropped before its children are pushed, so nothing inside a hidden group
        // is measured. The root is walked through whatever its flags, and its own bounds do not
        // count as a row.
        if (b != root && (b->GetFlags() & forms::attr::kHidden)) continue;
        if (b != root) bottom = std::max(bottom, b->GetBounds().bottom);
        if (b->IsGroup()) {
            auto* g = static_cast<forms::CGroup*>(b);
            for (std::int32_t i = 0; i < g->GetNumChildren(); ++i) todo.push_back(g->GetChild(i));
        }
    }
    return bottom;
}

}  // namespace

// Gives the y of the split bar. The envelope's height is what its rows need below formTop, and it
// is granted in full while it is smaller than the content; otherwise it gets three quarters. With
// top 0 and bottom 400, a need of 120 puts the split at 120 and a need of 500 puts it at 300.
std::int32_t MessageSplit(std::int32_t top, std::int32_t bottom, const EnvelopeExtent& e, int objType,
                          std::int32_t formId) {
    // These get no envelope at all: the bar goes to 0 and the body takes the window.
    if (objType == 5 || (objType == 22 && (formId == 96 || formId == 0))) return 0;
    if (e.lastRowBottom < 0) return std::max<std::int32_t>(top, 0);
    std::int32_t height = e.lastRowBottom, rows = e.rows;
    // The row taken off here cancels the one Layout passes for an editable message, whose rows the
    // form already holds; what remains is 2 of extra space. The floor of 0 below keeps a count of
    // 0 from becoming -1 row and shrinking the envelope.
    if (e.editable) height += 2, rows -= 1;
    height += std::max<std::int32_t>(rows, 0) * e.rowHeight;
    if (e.newUnsent) height += 3 * e.rowHeight;
    if (e.attachments > 0) height += e.attachments * e.attachmentRowHeight + 4;
    const std::int32_t envelope = height - e.formTop, content = bottom - top;
    std::int32_t split;
    if (envelope / 3 < content / 4) split = top + envelope;
    else if (envelope < content) split = top + envelope;
    else split = top + content * 3 / 4;  // the body keeps a quarter of a window the envelope would fill
    // The upper bound is raised to 0 because a very low window can make bottom negative, and
    // std::clamp needs its lower bound not to exceed the upper one.
    return std::clamp<std::int32_t>(split, 0, std::max<std::int32_t>(bottom, 0));
}

int CMessageEnvelope::FieldDoubleClicked(std::int32_t x, std::int32_t y, forms::CBox* field) {
    forms::CGroup* group = field ? field->GetParent() : nullptr;
    // An attachment row is known by its parent group's ID. OpenSelectedAttachment finds the row
    // through the form's active field, so none is passed, and after a failure the click still
    // counts as handled.
    if (!group || group->GetID() != kEnvAttachments) return CForm::FieldDoubleClicked(x, y, field);
    if (Result r = window_.OpenSelectedAttachment()) foundation::QueueAlert(r, nullptr);
    return 1;
}

void CMessageEnvelope::GetContentRect(fw::Rect& r) {
    CForm::GetContentRect(r);
    const std::int32_t last = LastRowBottom(*this);
    // The rectangle is only made smaller: the bottom moves up to just under the last shown row.
    // With no shown row it stays as the base class set it.
    if (last >= 0) r.bottom = std::min(r.bottom, last + kMargin);
    r.right = std::min(r.right, r.left + Bounds().Width());
}

int CMessageEnvelope::ValidateField(forms::CBox* field) {
    // the subject the user commits names the window
    if (field && field->GetID() == kFieldSubject) {
        char text[256] = {};
        field->GetText(text, sizeof text);
        window_.ShowTitle(text);
    }
    return 1;
}

// Returns 0 once the window is open, or -1 at the first part that can't be made; the caller then
// disposes of what exists. The message is kept by pointer and must outlive the window.
int CMessageWindow::OpenOn(CMessage& message, const fw::Rect& r, const std::string& title) {
    message_ = &message;
    fallbackTitle_ = title;
    if (IWind(r, 0) != 0) return -1;
    fw::Rect content;
    GetViewRect(content);
    const std::int32_t width = content.right - content.left, height = content.bottom - content.top;
    const bool writing = message.Composing() && !message.Sent();
    envelope_ = new CMessageEnvelope(*this);
    // The half and half placing used for the panes is provisional; Layout sets the real bounds
    // before Open.
    if (LoadDocumentForm(*envelope_, kMessageEnvelopePane, fw::Rect{0, 0, width, height / 2}, this, this,
                         message.FormId(), message.ObjType(), writing) != 0) {
        if (!envelope_->Hwnd()) delete envelope_;  // a pane that was made goes with the window
        envelope_ = nullptr;
        return -1;
    }
    envelope_->SetPrintable(true);
    envelope_->SetResizeModes(5, 2);  // as wide as the window; its height is the split's
    body_ = new styled::CStyledPane();
    if (body_->CreateControl(2, fw::Rect{kMargin, height / 2 + kBarHeight, width - kMargin, height - kMargin}, this,
                             this) != 0)
        return -1;
    body_->SetPrintable(true);
    body_->SetResizeModes(5, 5);
    bar_ = new CTWSplitBar();
    if (bar_->Init(this, fw::Rect{0, height / 2, width, height / 2 + kBarHeight}, envelope_, body_) != 0) return -1;
    bar_->SetOwner(this);
    const styled::CStyledText& from = message.Body();
    std::vector<fw::StyleRun> runs;
    std::vector<fw::StyleEntry> styles;
    // The styles travel as one packed block: runs and entries are collected from the message,
    // packed into a handle, copied to a vector and the handle freed at once. With no handle the
    // vector stays empty and the body is loaded with null for its styles.
    CollectBodyStyles(from, runs, styles);
    LBHandle h = BuildCmpStyles(runs, styles);
    std::vector<std::uint8_t> data;
    if (h) {
        data.resize(foundation::GetHandleSize(h));
        std::uint32_t cap = std::uint32_t(data.size());
        foundation::GetHandleData(h, data.data(), &cap);
        foundation::DisposeHandle(&h);
    }
    std::string text = from.Substring(0, from.nText());
    LoadStyledBody(body_->Editor().Store(), text.data(), std::int32_t(text.size()), data.empty() ? nullptr : data.data(),
                   data.size());
    body_->SetEditable(writing ? 1 : 0);
    // The subject as it stands now is what WriteFromWindow compares with, so an untouched subject
    // is not saved again.
    subjectSent_ = message.Subject();
    Fill();
    Layout();
    Open();
    // the body takes the keys and the menus' commands
    body_->TakeFocus();
    // opened from a search result: the text searched for last is shown where it is first found
    CTWApp* app = CTWApp::Get();
    const CServerObject* parent = app ? app->Objects().Find(message.ParentId()) : nullptr;
    SearchHit hit;
    // Searching must wait for Fill, which makes envelopeLines_.
    if (parent && parent->ObjType() == kObjTypeSearchResult && !LastSearchText().empty())
        hit = FindInMessage(text, envelopeLines_, LastSearchText());
    if (hit.Found()) {
        // Kept so that Search Next goes on from here rather than finding the same place again.
        lastHit_ = hit;
        ShowHit(hit);
    } else if (!message.Quoted()) {
        body_->Editor().SetSelection(0, 0);  // a reply's caret stays after its quotation
    }
    return 0;
}

void CMessageWindow::ShowTitle(const std::string& subject) {
    const int type = message_ ? message_->ObjType() : 4;
    // An empty subject brings back the title given at opening. The copy is cut at 255 characters,
    // the most a length byte can count.
    const std::string title = subject.empty() ? fallbackTitle_ : DocumentTitle(type, subject);
    PString t;
    foundation::CToPStrNCopy(t, title.c_str(), 255);
    SetTitle(t);
}

// Runs at opening, on the Bcc command and when the message changes. Lines and list rows are
// dropped before new ones are added, so nothing appears twice.
void CMessageWindow::Fill() {
    if (!message_ || !envelope_) return;
    CMessage& m = *message_;
    forms::CForm& form = *envelope_;
    // These two vectors grow together through `line`, one entry each, so an index into the first
    // names the field and row in the second. ShowHit depends on this.
    envelopeLines_.clear();
    lineFields_.clear();
    auto line = [&](const std::string& text, std::int16_t field, std::int32_t row) {
        envelopeLines_.push_back(text);
        lineFields_.push_back(Line{field, row});
    };
    // what the server sent for the form's own fields first; the envelope's fields after
    for (const auto& [key, d] : m.Fields()) {
        const auto [id, row] = key;
        if (id < 1000 || id > 7999) continue;  // the envelope's fields are shown from the message below
        forms::CBox* box = form.Model().FindBox(std::int16_t(id), row);
        if (!box) continue;
        if (d.isNumber) box->SetLong(d.number);
        else if (d.isText) box->SetText(reinterpret_cast<const char*>(d.bytes.data()), std::int32_t(d.bytes.size()));
        else box->SetData(d.bytes.data(), std::int32_t(d.bytes.size()));
        box->Invalidate();
    }
    SetFormFieldText(form, 2, m.StatusLine());
    SetFormFieldText(form, kEnvAuthor, m.Author());
    line("From: " + m.Author(), kEnvAuthor, 0);
    const std::string date = m.Date() ? DateText(m.Date()) : std::string();
    SetFormFieldText(form, kEnvDate, date);
    form.Model().ShowField(14, !date.empty());
    if (!date.empty()) line("Date: " + date, kEnvDate, 0);
    for (const AddressField& a : kAddressFields) {
        const auto& names = m.Names(a.list);
        const bool bcc = a.field == kBccField;
        // To always shows; Cc once it holds names; Bcc while the user shows it
        const bool shown = bcc ? m.ShowBcc() : a.field == 9 || !names.empty();
        ClearRows(form, a.field);
        for (std::size_t i = 0; i < names.size(); ++i) {
            PString p;
            foundation::CToPStrNCopy(p, names[i].name.c_str(), 255);
            form.AddListRow(a.field, p, -1);
            // Hidden names get their rows but no search line, so a search can't lead to a field
            // the user does not see. Bcc names, for example, stay out until ShowBcc is on.
            if (shown) line(a.line + names[i].name, a.field, std::int32_t(i));
        }
        bands_.Show(form, a.label, a.field, shown);
    }
    // An empty subject is replaced by the message's name, except for type 4, where it stays empty
    // and the title below falls to m.Title().
    const std::string subject = m.Subject().empty() && m.ObjType() != 4 ? m.Name() : m.Subject();
    SetFormFieldText(form, kFieldSubject, subject);
    line("Subject: " + subject, kFieldSubject, 0);
    ClearRows(form, kEnvAttachments);
    const auto& attachments = m.Attachments();
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const AttachmentInfo info = ReadAttachmentEntry(attachments[i]);
        const std::string text = info.name + "  " + std::to_string(info.sizeKB) + "K";
        PString p;
        foundation::CToPStrNCopy(p, text.c_str(), 255);
        form.AddListRow(kEnvAttachments, p, -1);
        if (forms::CGroup* g = RowGroup(form, kEnvAttachments))
            if (forms::CBox* row = g->GetChild(g->GetNumChildren() - 1))
                row->SetFlags(row->GetFlags() | forms::attr::kDoubleClickOpens);
        // Row and attachment share the index i, which AttachmentAtRow counts on.
        line("Attachment: " + text, kEnvAttachments, std::int32_t(i));
    }
    bands_.Show(form, kAttachmentsLabel, kEnvAttachments, !attachments.empty());
    // What was just filled in came from the message, so the form must not count it as the user's
    // change.
    form.SetModified(false);
    form.InvalidateAll();
    ShowTitle(subject.empty() ? m.Title() : subject);
}

// Places the three parts from the top: envelope, a bar of 4, then the body. In a window 400 high
// the bar can go no lower than 396. Does nothing until all of them exist.
void CMessageWindow::Layout() {
    if (!envelope_ || !body_ || !bar_ || !message_) return;
    fw::Rect content;
    GetViewRect(content);
    const std::int32_t width = content.right - content.left, height = content.bottom - content.top;
    // the fields' column as wide as the window (less the envelope's scroll bar)
    widths_.Fit(*envelope_, width - fw::Grfx::GetScrollBarWidth());
    EnvelopeExtent e;
    e.lastRowBottom = LastRowBottom(*envelope_);
    // The margin is added only to a real bottom, so -1 still reaches MessageSplit as "no row".
    if (e.lastRowBottom >= 0) e.lastRowBottom += kMargin;
    e.rowHeight = kRowHeight;
    e.editable = message_->Composing() && !message_->Sent();
    e.rows = e.editable ? 1 : 0;  // the rows are laid out in the form already
    // A split the user has dragged wins over the computed one. The limit is applied to the local
    // value only, so userSplit_ is kept and a later Layout in a taller window can return to it.
    std::int32_t split = userSplit_ >= 0 ? std::min(userSplit_, height)
                                         : MessageSplit(0, height - kBarHeight, e, message_->ObjType(),
                                                        message_->FormId());
    split = std::clamp<std::int32_t>(split, 0, std::max<std::int32_t>(height - kBarHeight, 0));
    envelope_->SetBounds(fw::Rect{0, 0, width, split});
    bar_->SetBounds(fw::Rect{0, split, width, split + kBarHeight});
    body_->SetBounds(fw::Rect{kMargin, split + kBarHeight, std::max(width - kMargin, kMargin),
                              std::max(height - kMargin, split + kBarHeight)});
    envelope_->InvalidateAll();
    bar_->InvalidateAll();
    body_->InvalidateAll();
}

void CMessageWindow::SizeChanged(std::int32_t width, std::int32_t height) {
    CWind::SizeChanged(width, height);
    if (envelope_) widths_.Fit(*envelope_, width - fw::Grfx::GetScrollBarWidth());
}

std::int32_t CMessageWindow::PassNotify(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (a == kSplitMovedNotice && bar_) {
        userSplit_ = bar_->GetSplit();
        return 1;
    }
    return CWind::PassNotify(a, b, c);
}

// `at` means a byte offset in the body but an index into lineFields_ in the envelope, so that one
// is checked against the vector before use. A field that has no box gets no selection, though the
// envelope still takes the focus.
void CMessageWindow::ShowHit(const SearchHit& hit) {
    if (hit.where == SearchHit::kBody && body_) {
        body_->Editor().SetSelection(hit.at, hit.at + hit.length);
        body_->Editor().ScrollToCaret();
        body_->TakeFocus();
        body_->InvalidateAll();
    } else if (hit.where == SearchHit::kEnvelope && envelope_ && hit.at >= 0 &&
               std::size_t(hit.at) < lineFields_.size()) {
        const Line& l = lineFields_[std::size_t(hit.at)];
        forms::CBox* box = envelope_->Model().FindBox(l.field, l.row);
        if (box) envelope_->SetActiveField(box, 3);
        envelope_->TakeFocus();
        envelope_->InvalidateAll();
    }
}

// Reads the editor's present text, so unsaved typing is searched too. `onward` resumes after
// lastHit_, otherwise the search starts from the top. There is no wrapping round: with the last
// match at 50, another onward search beeps, and lastHit_ stays at 50 because a miss doesn't change
// it.
SearchHit CMessageWindow::SearchFor(const std::string& text, bool onward) {
    const std::string body = body_ ? body_->Editor().Text() : std::string();
    const SearchHit hit = FindInMessage(body, envelopeLines_, text, onward ? lastHit_ : SearchHit{});
    if (!hit.Found()) {
        foundation::SysBeep();
        return hit;
    }
    lastHit_ = hit;
    ShowHit(hit);
    return hit;
}

bool CMessageWindow::AskAndSearch() {
    foundation::Dialog d;
    d.texts[3] = LastSearchText();
    if (foundation::CurrentDialogProvider().RunDialog(kDialogSearch, d) != foundation::kIdOk || d.texts[3].empty())
        return false;
    SetLastSearchText(d.texts[3]);
    // The stored text is used instead of the dialog's because SetLastSearchText may have cut it.
    // The return value tells that a search was made, not that it found something.
    SearchFor(LastSearchText(), false);
    return true;
}

// Hands the window's subject and body to the message and returns 0 or the first error. The subject
// goes first, so one that is too long or fails to save stops the body from being written.
Result CMessageWindow::WriteFromWindow() {
    if (!message_ || !body_) return 1005;
    // the subject as the user left it, when it changed
    if (envelope_) {
        if (envelope_->Editor() && !envelope_->CommitFieldEdit()) envelope_->CloseFieldEditor();
        const std::string subject = FormFieldText(*envelope_, kFieldSubject);
        if (subject.size() > kSubjectKept) return kAlertSubjectTooLong;
        if (subject != subjectSent_ && message_->Composing()) {
            FieldValue v;
            v.text = subject;
            if (Result r = message_->SaveField(kFieldSubject, 0, kFldText, v)) return r;
            // Moved on only after SaveField succeeds, so a failed save is tried again at the next
            // write.
            subjectSent_ = subject;
            ShowTitle(subject);
        }
    }
    // the pane holds what the user wrote (after a reply's quotation): that is the body, in place
    // of what the server keeps
    const styled::CStyledText& text = body_->Editor().Store();
    return message_->WriteBody(text.Substring(0, text.nText()), BodyStyleData(text));
}

// WriteFromWindow returns 0 only with message_ and body_ set, so both are used unchecked below.
// The panes turn read-only only after the command is accepted; on an error the user can go on
// editing.
Result CMessageWindow::SendFromWindow() {
    if (Result r = WriteFromWindow()) return r;
    if (!message_->DoCommand(kCmdSendItem)) return 1017;
    body_->SetEditable(0);
    if (envelope_) envelope_->SetEditable(false);
    return 0;
}

void CMessageWindow::ActivateTree() {
    CWind::ActivateTree();
    AnnounceActiveObject(message_);
}

int CMessageWindow::CanClose() {
    return AskBeforeClosingUnsent(
               message_, [this] { return SendFromWindow(); }, [this] { return WriteFromWindow(); })
               ? CWind::CanClose()
               : 0;
}

int CMessageWindow::AttachmentAtRow(std::int32_t row) const {
    if (!message_ || row < 0) return -1;
    // Fill adds one row per attachment in the same order, so the row number is the index; anything
    // outside the list gives -1.
    return std::size_t(row) < message_->Attachments().size() ? int(row) : -1;
}

Result CMessageWindow::OpenSelectedAttachment() {
    CTWApp* app = CTWApp::Get();
    if (!message_ || !app || !envelope_) return 1005;
    // Takes the attachment whose row is active, or else the first. With the third row active n is
    // 2; with the subject active it is 0; with no attachments the result is 1020.
    int n = -1;
    forms::CBox* active = envelope_->ActiveField();
    if (active && active->GetParent() && active->GetParent()->GetID() == kEnvAttachments) {
        forms::CGroup* g = active->GetParent();
        for (std::int32_t i = 0; i < g->GetNumChildren(); ++i)
            if (g->GetChild(i) == active) n = AttachmentAtRow(i);
    }
    if (n < 0) n = message_->Attachments().empty() ? -1 : 0;
    if (n < 0) return 1020;
    // without viewer extensions the command is Save Attachment...
    return app->Extensions() ? OpenAttachmentInWindow(*app, *message_, n) : SaveAttachmentAs(*app, *message_, n);
}

}  // namespace tw::client

namespace tw::client {

namespace {

// The window of the message's container, when it is open.
CFileListWindow* ContainerWindow(const CMessage& m) {
    CTWApp* app = CTWApp::Get();
    auto* views = dynamic_cast<WindowedObjects*>(CurrentObjectViews());
    CServerObject* parent = app ? app->Objects().Find(m.ParentId()) : nullptr;
    return parent && views ? dynamic_cast<CFileListWindow*>(views->WindowOf(*parent)) : nullptr;
}

}  // namespace

// Returns 1 for each command named here, even when it can only beep or do nothing, so the base
// class isn't asked again. Without a message everything goes to the base class.
int CMessageWindow::DoCommand(std::int32_t command) {
    if (!message_) return CWind::DoCommand(command);
    switch (command) {
        case kCmdReply:
        case kCmdReplyAll:
        case kCmdReplySender:
        case kCmdReplyConference:
        case kCmdReplyWithQuote:
            if (body_) {
                std::int32_t start = 0, end = 0;
                // The selection has to be on the message before the command runs, since DoCommand
                // is given only the command number.
                body_->Editor().GetOrderedSelection(start, end);
                message_->SetSelection(start, end);
            }
            message_->DoCommand(command);
            return 1;
        case kCmdForwardItem:
            message_->DoCommand(command);
            return 1;
        case kCmdShowBcc:
            if (CTWApp* app = CTWApp::Get(); app && envelope_ && HasBccField(*envelope_, app->ServerVersion())) {
                message_->DoCommand(command);
                Fill();
                Layout();
            }
            return 1;
        case kCmdOwnRequest:
            foundation::ShowMessageBox("Get Info", DocumentInfoText(*message_), foundation::BoxButtons::kOk,
                                       foundation::BoxIcon::kInformation);
            return 1;
        case kCmdOpenNextItem:
        case kCmdOpenNextUnread:
        case kCmdOpenPreviousItem:
        case kCmdOpenPreviousUnread: {
            // the container's window steps from this message's item
            CFileListWindow* list = ContainerWindow(*message_);
            // The index is tested before the cast, as -1 would turn into 65535. The two flags are
            // direction and unread only: kCmdOpenPreviousUnread gives false and true. The beep
            // covers a closed container window as well as a list with no further item.
            if (!list || message_->ItemIndex() < 0 ||
                !list->OpenNeighbour(std::uint16_t(message_->ItemIndex()),
                                     command == kCmdOpenNextItem || command == kCmdOpenNextUnread,
                                     command == kCmdOpenNextUnread || command == kCmdOpenPreviousUnread))
                foundation::SysBeep();
            return 1;
        }
        case kCmdOpenNextInThread:
        case kCmdOpenPreviousInThread: {
            // the conversation's next or previous item in the container's window
            CFileListWindow* list = ContainerWindow(*message_);
            if (!list || message_->ItemIndex() < 0 ||
                !list->OpenInThread(std::uint16_t(message_->ItemIndex()), command == kCmdOpenNextInThread))
                foundation::SysBeep();
            return 1;
        }
        case kCmdApproveItem:
            message_->DoCommand(command);
            return 1;
        case kCmdUnsendItem: {
            // the user's own message sent: taken back, it is written on in the compose window
            if (!message_->OwnSent()) return 1;
            // The callback holds the message and not the window, because Reopen disposes of this
            // window.
            CMessage* m = message_;
            m->SetSendListener([m](bool send, Result r) {
                m->SetSendListener({});
                if (send || r) return;
                // Must be set before Reopen, whose call to Completed picks the compose window by
                // Composing().
                m->SetComposing(true);
                m->SetStateFlags(m->StateFlags() | kStateEditable);
                if (auto* views = dynamic_cast<WindowedObjects*>(CurrentObjectViews())) views->Reopen(*m);
            });
            if (Result r = m->RequestSend(false)) {
                m->SetSendListener({});
                foundation::QueueAlert(r, nullptr);
            }
            return 1;
        }
        case kCmdMessageHistory: {
            CTWApp* app = CTWApp::Get();
            if (!app || message_->ItemIndex() < 0 || message_->RequestOutstanding()) {
                foundation::SysBeep();
                return 1;
            }
            // Failure can show in two ways: at once through the return value, or later through the
            // callback.
            Result r = OpenHistory(*app, message_->ParentId(), message_->ItemIndex(), [](Result rc, CServerObject*) {
                if (rc) foundation::QueueAlert(rc, nullptr);
            });
            if (r) foundation::QueueAlert(r, nullptr);
            return 1;
        }
        case kCmdViewAttachment:
            if (Result r = OpenSelectedAttachment()) foundation::QueueAlert(r, nullptr);
            return 1;
        case kCmdSearch:
            AskAndSearch();
            return 1;
        case kCmdSearchNext:
            if (LastSearchText().empty()) foundation::SysBeep();
            else SearchFor(LastSearchText(), true);
            return 1;
        case kCmdDeleteItem:
            if (CTWApp* app = CTWApp::Get()) {
                Result r = DeleteOpened(*app, *message_);
                // Only positive results are shown as alerts; a negative one ends the command
                // silently.
                if (r > 0) foundation::QueueAlert(r, nullptr);
            }
            return 1;
        default:
            return CWind::DoCommand(command);
    }
}

void CMessageWindow::UpdateMenus() {
    CTWApp* app = CTWApp::Get();
    fw::CMenuBar* bar = fw::gMenuBar;
    if (message_ && bar && app && app->State() == kStateLoggedIn) {
        const bool outstanding = message_->RequestOutstanding();
        // These are the conditions DoCommand checks first; whether a neighbour exists is found out
        // only when the command runs.
        if (ContainerWindow(*message_) && message_->ItemIndex() >= 0)
            for (std::int32_t c : {kCmdOpenNextItem, kCmdOpenNextUnread, kCmdOpenPreviousItem, kCmdOpenPreviousUnread,
                                   kCmdOpenNextInThread, kCmdOpenPreviousInThread})
                bar->EnableCommand(std::uint32_t(c));
        // an item the server lets this user approve
        if ((message_->StateFlags() & kStateCanApprove) && message_->ItemIndex() >= 0 && !outstanding)
            bar->EnableCommand(kCmdApproveItem);
        for (std::int32_t c : {kCmdReply, kCmdReplyAll, kCmdReplySender, kCmdReplyConference, kCmdReplyWithQuote})
            bar->EnableCommand(std::uint32_t(c));
        if (!outstanding) bar->EnableCommand(kCmdForwardItem);
        if (message_->ItemIndex() >= 0 && !outstanding) bar->EnableCommand(kCmdMessageHistory);
        if (message_->OwnSent() && !outstanding) bar->EnableCommand(kCmdUnsendItem);
        // the marks show the envelope's options of the message received
        for (std::int32_t c = 300; c <= 322; ++c)
            if (IsOptionCommand(c) && OptionChecked(c, message_->Options())) bar->CheckCommand(std::uint32_t(c));
        if (envelope_ && HasBccField(*envelope_, app->ServerVersion())) {
            // The menu text depends on whether Bcc shows now, so it is set again whenever the
            // menus are updated.
            bar->SetCommandIndString(kCmdShowBcc, kStringsBcc, BccMenuIndex(message_->ShowBcc()));
            bar->EnableCommand(kCmdShowBcc);
        }
        if (message_->CommandEnabled(kCmdOwnRequest) && !outstanding) bar->EnableCommand(kCmdOwnRequest);
        if (!message_->Attachments().empty() && !app->Transfer().Running()) bar->EnableCommand(kCmdViewAttachment);
        // without viewer extensions an attachment can only be saved
        bar->SetCommandIndString(kCmdViewAttachment, kStringsAttachment, app->Extensions() ? 6 : 3);
        if (CanDeleteOpened(*message_)) bar->EnableCommand(kCmdDeleteItem);
    }
    // searching needs no connection
    if (message_ && bar) {
        bar->EnableCommand(kCmdSearch);
        bar->EnableCommand(kCmdSearchNext);
    }
    CWind::UpdateMenus();
}

}  // namespace tw::client
