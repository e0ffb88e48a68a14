#include "tw/client/ObjectWindows.h"

#include "tw/client/CTWApp.h"
#include "tw/client/ChatWindows.h"
#include "tw/client/ListWindows.h"
#include "tw/client/StyleData.h"
#include "tw/client/StyledBody.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CCommandHandler.h"
#include "tw/framework/CMenuBar.h"
#include "tw/foundation/PStr.h"

namespace tw::client {

namespace fw = framework;

namespace {
constexpr std::int32_t kEnvelopeHeight = 90;
constexpr std::int32_t kMargin = 4;
}  // namespace

std::string ItemRowText(const FLItemStore& store, const FLItem& item) {
    std::string row = (item.Local() & kLocalUnread) ? "* " : "  ";
    row += store.Label(item);
    if (!(item.Local() & kLocalLabelName) && item.bytes[16]) row += "  (" + item.NameText() + ")";
    else if (item.bytes[40]) row += "  " + item.SubjectText();
    row += "  " + std::to_string(item.Size()) + "K";
    return row;
}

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
    fw::Rect inside{kMargin, kMargin, r.right - r.left - kMargin, r.bottom - r.top - kMargin};
    rows_ = new CFLRows(list);
    if (rows_->CreateList(fw::kListStrings | fw::kListExtended, inside, this, this) != 0) return -1;
    Refresh();
    Open();
    return 0;
}

void CFileListWindow::Refresh() {
    if (!rows_ || !list_) return;
    rows_->SetRedraw(false);
    rows_->ClearList();
    const FLItemStore& items = list_->Items();
    for (std::size_t i = 0; i < items.Count(); ++i) rows_->AddCString(ItemRowText(items, items.At(i)).c_str());
    rows_->SetRedraw(true);
}

int CMessageWindow::OpenOn(CMessage& message, const fw::Rect& r, const std::string& title) {
    message_ = &message;
    if (IWind(r, 0) != 0) return -1;
    Title(*this, title);
    std::int32_t width = r.right - r.left, height = r.bottom - r.top;
    envelope_ = new fw::CListPane();
    if (envelope_->CreateList(fw::kListStrings, fw::Rect{kMargin, kMargin, width - kMargin, kEnvelopeHeight}, this,
                              this) != 0)
        return -1;
    envelope_->AddCString(("From: " + message.Author()).c_str());
    for (int list : {kDataNames1, kDataNames2, kDataNamesOwn, kDataNames3}) {
        const char* label = list == kDataNames1 ? "To: " : list == kDataNames2 ? "Cc: " : "Bcc: ";
        for (const auto& n : message.Names(list)) envelope_->AddCString((label + n.name).c_str());
    }
    for (const auto& a : message.Attachments()) {
        // the entry's name is a counted string at 16 (offset 24 of the reply)
        std::string name(reinterpret_cast<const char*>(a.data() + 17), std::min<std::size_t>(a[16], 31));
        envelope_->AddCString(("Attachment: " + name).c_str());
    }
    body_ = new styled::CStyledPane();
    if (body_->CreateControl(2, fw::Rect{kMargin, kEnvelopeHeight + kMargin, width - kMargin, height - kMargin}, this,
                             this) != 0)
        return -1;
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
    return 0;
}

Result CMessageWindow::SendFromWindow() {
    if (!message_ || !body_) return 1005;
    // the pane holds what the user wrote (after a reply's quotation): that is the body
    const styled::CStyledText& text = body_->Editor().Store();
    std::vector<fw::StyleRun> runs;
    std::vector<fw::StyleEntry> styles;
    CollectBodyStyles(text, runs, styles);
    std::vector<std::uint8_t> data;
    if (LBHandle h = BuildCmpStyles(runs, styles)) {
        data.resize(foundation::GetHandleSize(h));
        std::uint32_t cap = std::uint32_t(data.size());
        foundation::GetHandleData(h, data.data(), &cap);
        foundation::DisposeHandle(&h);
    }
    if (Result r = message_->WriteBody(text.Substring(0, text.nText()), data)) return r;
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
        default:
            return CWind::DoCommand(command);
    }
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
        foundation::CToPStrNCopy(text, message_->ShowBcc() ? "Hide &Bcc" : "Show &Bcc", 255);
        fw::gMenuBar->SetCommandText(kCmdShowBcc, text);
        fw::gMenuBar->EnableCommand(kCmdShowBcc);
    }
    CWind::UpdateMenus();
}

int CMessageWindow::CanClose() {
    CTWApp* app = CTWApp::Get();
    if (!message_ || !message_->Composing() || message_->Sent() || !app || app->State() != kStateLoggedIn)
        return CWind::CanClose();
    PString text;
    foundation::GetMessageIndString(kAlertUnsentMessage, text);
    const std::string question(reinterpret_cast<const char*>(text + 1), text[0]);
    switch (foundation::ShowMessageBox("Tarnwick", question, foundation::BoxButtons::kYesNoCancel,
                                       foundation::BoxIcon::kQuestion)) {
        case foundation::kIdYes:
            if (Result r = SendFromWindow()) {
                foundation::QueueAlert(r, nullptr);
                return 0;
            }
            return CWind::CanClose();
        case foundation::kIdNo:
            return CWind::CanClose();
        default:
            return 0;
    }
}

void CFLRows::DoubleClick(std::int32_t, std::int32_t) {
    std::int32_t row = -1;
    if (GetSelection(&row, 1) < 1 || row < 0 || std::size_t(row) >= list_.Items().Count()) return;
    if (CTWApp* app = CTWApp::Get()) {
        Result r = app->OpenItem(list_.Id(), std::int16_t(list_.Items().At(std::size_t(row)).Key()));
        if (r) foundation::QueueAlert(r, nullptr);
    }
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
    } else if (auto* message = dynamic_cast<CMessage*>(&object)) {
        auto* w = new CMessageWindow();
        shown->window = w;
        w->SetBackPointer(&shown->window);
        if (w->OpenOn(*message, r, "Message") != 0 && fw::WindowAlive(w->Hwnd())) w->Dispose();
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
