#include "tw/client/ObjectWindows.h"

#include "tw/client/AttachmentWindows.h"
#include "tw/client/Attachments.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ChatWindows.h"
#include "tw/client/ComposeWindow.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/FormDocWindow.h"
#include "tw/client/ItemCommands.h"
#include "tw/client/ListWindows.h"
#include "tw/client/StyleData.h"
#include "tw/client/StyledBody.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CCommandHandler.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CParcel.h"
#include "tw/framework/DragLoop.h"
#include "tw/platform/HostPath.h"
#include "tw/framework/CMenuBar.h"
#include "tw/foundation/PStr.h"
#include "tw/foundation/Services.h"

namespace tw::client {

namespace fw = framework;

namespace {
constexpr std::int32_t kEnvelopeHeight = 90;
constexpr std::int32_t kMargin = 4;
constexpr std::int32_t kSummaryHeight = 20;
}  // namespace

namespace {
void Title(fw::CWind& w, const std::string& title) {
    PString t;
    foundation::CToPStrNCopy(t, title.c_str(), 255);
    w.SetTitle(t);
}
}  // namespace

int CFileListWindow::OpenOn(CFileList& list, const fw::Rect& r, const std::string& title) {
    list_ = &list;
    if (IWind(r, 0) != 0) return -1;
    Title(*this, title);
    const std::int32_t bottom = r.bottom - r.top - kMargin;
    fw::Rect inside{kMargin, kMargin, r.right - r.left - kMargin, bottom - kSummaryHeight};
    rows_ = new CItemPane(list);
    if (rows_->CreateControl(1, inside, this, this) != 0) return -1;
    rows_->SetPrintable(true);
    summary_ = new CFLSummary(list);
    if (summary_->CreateControl(2, fw::Rect{kMargin, bottom - kSummaryHeight + 2, inside.right, bottom}, this, this) != 0)
        return -1;
    Refresh();
    Open();
    rows_->TakeFocus();
    return 0;
}

void CFileListWindow::Refresh() {
    if (rows_) rows_->Refresh();
    if (summary_) summary_->InvalidateAll();
}

int CMessageWindow::OpenOn(CMessage& message, const fw::Rect& r, const std::string& title) {
    message_ = &message;
    if (IWind(r, 0) != 0) return -1;
    Title(*this, title);
    std::int32_t width = r.right - r.left, height = r.bottom - r.top;
    envelope_ = new CEnvelopeRows(*this);
    if (envelope_->CreateList(fw::kListStrings, fw::Rect{kMargin, kMargin, width - kMargin, kEnvelopeHeight}, this,
                              this) != 0)
        return -1;
    envelope_->SetPrintable(true);
    auto addRow = [&](const std::string& row) {
        envelope_->AddCString(row.c_str());
        envelopeRows_.push_back(row);
    };
    addRow("From: " + message.Author());
    for (int list : {kDataNames1, kDataNames2, kDataNamesOwn, kDataNames3}) {
        const char* label = list == kDataNames1 ? "To: " : list == kDataNames2 ? "Cc: " : "Bcc: ";
        for (const auto& n : message.Names(list)) addRow(label + n.name);
    }
    firstAttachmentRow_ = envelope_->GetCount();
    for (const auto& a : message.Attachments()) {
        const AttachmentInfo info = ReadAttachmentEntry(a);
        addRow("Attachment: " + info.name + "  " + std::to_string(info.sizeKB) + "K");
    }
    body_ = new styled::CStyledPane();
    if (body_->CreateControl(2, fw::Rect{kMargin, kEnvelopeHeight + kMargin, width - kMargin, height - kMargin}, this,
                             this) != 0)
        return -1;
    body_->SetPrintable(true);
    const styled::CStyledText& from = message.Body();
    std::vector<fw::StyleRun> runs;
    std::vector<fw::StyleEntry> styles;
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
    body_->SetEditable(message.Composing() && !message.Sent() ? 1 : 0);
    Open();
    // the body takes the keys and the menus' commands
    body_->TakeFocus();
    // opened from a search result: the text searched for last is shown where it is first found
    CTWApp* app = CTWApp::Get();
    const CServerObject* parent = app ? app->Objects().Find(message.ParentId()) : nullptr;
    SearchHit hit;
    if (parent && parent->ObjType() == kObjTypeSearchResult && !LastSearchText().empty())
        hit = FindInMessage(text, envelopeRows_, LastSearchText());
    if (hit.Found()) {
        lastHit_ = hit;
        ShowHit(hit);
    } else if (!message.Quoted()) {
        body_->Editor().SetSelection(0, 0);  // a reply's caret stays after its quotation
    }
    return 0;
}

void CMessageWindow::ShowHit(const SearchHit& hit) {
    if (hit.where == SearchHit::kBody && body_) {
        body_->Editor().SetSelection(hit.at, hit.at + hit.length);
        body_->Editor().ScrollToCaret();
        body_->TakeFocus();
        body_->InvalidateAll();
    } else if (hit.where == SearchHit::kEnvelope && envelope_) {
        envelope_->Select(hit.at, true);
        envelope_->TakeFocus();
    }
}

SearchHit CMessageWindow::SearchFor(const std::string& text, bool onward) {
    const std::string body = body_ ? body_->Editor().Text() : std::string();
    const SearchHit hit = FindInMessage(body, envelopeRows_, text, onward ? lastHit_ : SearchHit{});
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
    SearchFor(LastSearchText(), false);
    return true;
}

Result CMessageWindow::SendFromWindow() {
    if (!message_ || !body_) return 1005;
    // the pane holds what the user wrote (after a reply's quotation): that is the body
    const styled::CStyledText& text = body_->Editor().Store();
    if (Result r = message_->WriteBody(text.Substring(0, text.nText()), BodyStyleData(text))) return r;
    if (!message_->DoCommand(kCmdSendItem)) return 1017;
    body_->SetEditable(0);
    return 0;
}

int CMessageWindow::DoCommand(std::int32_t command) {
    if (!message_) return CWind::DoCommand(command);
    switch (command) {
        case kCmdSendItem:
            if (Result r = SendFromWindow()) foundation::QueueAlert(r, nullptr);
            return 1;
        case kCmdReply:
        case kCmdReplyAll:
        case kCmdReplySender:
        case kCmdReplyConference:
        case kCmdReplyWithQuote:
            if (body_) {
                std::int32_t start = 0, end = 0;
                body_->Editor().GetOrderedSelection(start, end);
                message_->SetSelection(start, end);
            }
            message_->DoCommand(command);
            return 1;
        case kCmdForwardItem:
        case kCmdShowBcc:
            message_->DoCommand(command);
            return 1;
        case kCmdAttachFile:
            if (CTWApp* app = CTWApp::Get())
                if (Result r = AttachChosenFile(*app, *message_)) foundation::QueueAlert(r, nullptr);
            return 1;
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
                if (r > 0) foundation::QueueAlert(r, nullptr);
            }
            return 1;
        default:
            return CWind::DoCommand(command);
    }
}

void CMessageWindow::ActivateTree() {
    CWind::ActivateTree();
    AnnounceActiveObject(message_);
}

void CMessageWindow::UpdateMenus() {
    CTWApp* app = CTWApp::Get();
    if (message_ && fw::gMenuBar && app && app->State() == kStateLoggedIn) {
        if (message_->Composing() && !message_->Sent() && !message_->RequestOutstanding())
            fw::gMenuBar->EnableCommand(kCmdSendItem);
        if (!message_->Composing()) {
            for (std::int32_t c : {kCmdReply, kCmdReplyAll, kCmdReplyWithQuote}) fw::gMenuBar->EnableCommand(c);
            if (!message_->RequestOutstanding()) fw::gMenuBar->EnableCommand(kCmdForwardItem);
        }
        PString text;
        foundation::CToPStrNCopy(text, BccMenuText(message_->ShowBcc()).c_str(), 255);
        fw::gMenuBar->SetCommandText(kCmdShowBcc, text);
        fw::gMenuBar->EnableCommand(kCmdShowBcc);
        if (message_->Composing() && !message_->Sent() && !app->Transfer().Running())
            fw::gMenuBar->EnableCommand(kCmdAttachFile);
        if (!message_->Attachments().empty() && !app->Transfer().Running())
            fw::gMenuBar->EnableCommand(kCmdViewAttachment);
        // without viewer extensions an attachment can only be saved
        foundation::CToPStrNCopy(text, app->Extensions() ? "&View Attachment" : "&Save Attachment...", 255);
        fw::gMenuBar->SetCommandText(kCmdViewAttachment, text);
        if (CanDeleteOpened(*message_)) fw::gMenuBar->EnableCommand(kCmdDeleteItem);
    }
    // searching needs no connection
    if (message_ && fw::gMenuBar) {
        fw::gMenuBar->EnableCommand(kCmdSearch);
        fw::gMenuBar->EnableCommand(kCmdSearchNext);
    }
    CWind::UpdateMenus();
}

int CMessageWindow::CanClose() {
    return AskBeforeClosingUnsent(message_, [this] { return SendFromWindow(); }) ? CWind::CanClose() : 0;
}

int CMessageWindow::AttachmentAtRow(std::int32_t row) const {
    if (!message_ || row < firstAttachmentRow_) return -1;
    const std::size_t n = std::size_t(row - firstAttachmentRow_);
    return n < message_->Attachments().size() ? int(n) : -1;
}

Result CMessageWindow::OpenSelectedAttachment() {
    CTWApp* app = CTWApp::Get();
    if (!message_ || !app || !envelope_) return 1005;
    std::int32_t row = -1;
    int n = envelope_->GetSelection(&row, 1) >= 1 ? AttachmentAtRow(row) : -1;
    if (n < 0) n = message_->Attachments().empty() ? -1 : 0;
    if (n < 0) return 1020;
    // without viewer extensions the command is Save Attachment...
    return app->Extensions() ? OpenAttachmentInWindow(*app, *message_, n) : SaveAttachmentAs(*app, *message_, n);
}

void CEnvelopeRows::DoubleClick(std::int32_t, std::int32_t) {
    std::int32_t row = -1;
    if (GetSelection(&row, 1) < 1 || window_.AttachmentAtRow(row) < 0) return;
    if (Result r = window_.OpenSelectedAttachment()) foundation::QueueAlert(r, nullptr);
}

int CEnvelopeRows::DragTrack(int phase, int flags, std::int32_t, std::int32_t, void* data) {
    auto* parcel = static_cast<fw::CParcel*>(data);
    CMessage* message = window_.Message();
    CTWApp* app = CTWApp::Get();
    // a file (the first of those dropped) for a message being written, while no upload runs
    if (phase == fw::kDragLeave || !parcel || !message || !app || !message->Composing() || message->Sent() ||
        app->Transfer().Running() || parcel->GetData(0, 0, fw::kParcelFiles) != 0 ||
        fw::DropEffectFromFlags(std::uint32_t(flags)) == fw::kDropNone)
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

WindowedObjects::~WindowedObjects() {
    CloseChatWindows();
    for (auto& s : shown_)
        if (s->window && fw::WindowAlive(s->window->Hwnd())) s->window->Dispose();
}

fw::CWind* WindowedObjects::WindowOf(const CServerObject& object) const {
    for (const auto& s : shown_)
        if (s->object == &object) return s->window;
    return nullptr;
}

void WindowedObjects::Completed(CServerObject& object) {
    if (ShowChatObject(object)) return;
    // a directory list asked for by a new message's window fills its names instead
    if (CComposeWindow* picker = NamePickerFor(object)) {
        if (auto* names = dynamic_cast<CUserList*>(&object))
            picker->NamesArrived(*names);
        return;
    }
    if (fw::CWind* w = WindowOf(object)) {
        if (auto* lw = dynamic_cast<CFileListWindow*>(w)) lw->Refresh();
        if (auto* lw = dynamic_cast<CListWindow*>(w)) lw->Refresh();
        return;
    }
    fw::Rect r{40 + stagger_, 40 + stagger_, 480 + stagger_, 340 + stagger_};
    stagger_ = (stagger_ + 30) % 240;
    auto shown = std::make_unique<Shown>(Shown{&object, nullptr});
    if (auto* list = dynamic_cast<CFileList*>(&object)) {
        const char* title = object.ObjType() == 0 ? "Desktop" : object.ObjType() == 24 ? "MailBox" : "Folder";
        auto* w = new CFileListWindow();
        shown->window = w;
        w->SetBackPointer(&shown->window);
        if (w->OpenOn(*list, r, title) != 0 && fw::WindowAlive(w->Hwnd())) w->Dispose();
    } else if (auto* written = dynamic_cast<CMessage*>(&object); written && written->Composing()) {
        // a message this client writes (a reply, a forward) opens with its envelope to address
        CComposeWindow* w = OpenComposeWindow(*written, r);
        if (!w) return;
        shown->window = w;
        w->SetBackPointer(&shown->window);
    } else if (auto* message = dynamic_cast<CMessage*>(&object)) {
        auto* w = new CMessageWindow();
        shown->window = w;
        w->SetBackPointer(&shown->window);
        if (w->OpenOn(*message, r, "Message") != 0 && fw::WindowAlive(w->Hwnd())) w->Dispose();
    } else if (auto* doc = dynamic_cast<CFormDoc*>(&object)) {
        // a form document on its template
        auto* w = new CFormDocWindow();
        shown->window = w;
        w->SetBackPointer(&shown->window);
        if (Result rc = w->OpenOn(*doc, r)) {
            if (!w->Hwnd()) delete w;  // no template: no window was made
            else if (rc == -1 && fw::WindowAlive(w->Hwnd())) w->Dispose();
            foundation::QueueAlert(rc == -1 ? kAlertNoForm : rc, nullptr);
        }
    } else if (auto* entries = dynamic_cast<CListObject*>(&object)) {
        auto* w = new CListWindow();
        shown->window = w;
        w->SetBackPointer(&shown->window);
        if (w->OpenOn(*entries, r) != 0 && fw::WindowAlive(w->Hwnd())) w->Dispose();
    } else {
        return;
    }
    shown_.push_back(std::move(shown));
}

void WindowedObjects::Progress(CServerObject& object) {
    auto* doc = dynamic_cast<CFormDoc*>(&object);
    if (!doc) return;
    fw::CWind* w = WindowOf(object);
    if (!w && fw::gApp) w = fw::gApp->Frame();
    if (!w || !fw::WindowAlive(w->Hwnd())) return;
    std::int32_t done = 0, total = 0;
    if (doc->ProgressMark(&done, &total)) {
        w->ShowProgress(true);
        w->DrawProgress(done, total);
    } else {
        w->ShowProgress(false);
    }
}

void WindowedObjects::Gone(CServerObject& object) {
    if (ChatObjectGone(object)) return;
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if ((*it)->object != &object) continue;
        if ((*it)->window && fw::WindowAlive((*it)->window->Hwnd())) (*it)->window->Dispose();
        shown_.erase(it);
        return;
    }
}

}  // namespace tw::client
