#include "tw/client/ObjectWindows.h"

#include "tw/client/CTWApp.h"
#include "tw/client/ListWindows.h"
#include "tw/client/StyledBody.h"
#include "tw/foundation/Messages.h"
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
    Open();
    return 0;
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
    for (auto& s : shown_)
        if (s->window && fw::WindowAlive(s->window->Hwnd())) s->window->Dispose();
}

fw::CWind* WindowedObjects::WindowOf(const CServerObject& object) const {
    for (const auto& s : shown_)
        if (s->object == &object) return s->window;
    return nullptr;
}

void WindowedObjects::Completed(CServerObject& object) {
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
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if ((*it)->object != &object) continue;
        if ((*it)->window && fw::WindowAlive((*it)->window->Hwnd())) (*it)->window->Dispose();
        shown_.erase(it);
        return;
    }
}

}  // namespace tw::client
