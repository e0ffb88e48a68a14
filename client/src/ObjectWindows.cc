/*
 * Opens, finds and closes the windows that show server objects. Completed is the way in for an
 * object that has arrived: chat objects and name lists asked for by a compose window are passed
 * on, an object with a window is refreshed, and a new one gets a window chosen by its class, if
 * there is one for it. Each window is kept in shown_ beside its object's address, which Show,
 * Changed, Progress and Gone look up later. The folder window here also steps to a neighbouring
 * item or to one of the same thread.
 */
#include "tw/client/ObjectWindows.h"
#include "tw/client/ItemListCommands.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <functional>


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
    // the items take what the window gives them; the counts stay a strip along its bottom
    fw::Rect content;
    GetViewRect(content);
    const std::int32_t bottom = content.Height() - kMargin;
    // With a content 400 high, bottom is 396, the rows fill 4 to 376 and the summary 378 to 396.
    fw::Rect inside{kMargin, kMargin, content.Width() - kMargin, bottom - kSummaryHeight};
    rows_ = new CItemPane(list);
    if (rows_->CreateControl(1, inside, this, this) != 0) return -1;
    rows_->SetPrintable(true);
    rows_->SetResizeModes(5, 5);
    summary_ = new CFLSummary(list);
    if (summary_->CreateControl(2, fw::Rect{kMargin, bottom - kSummaryHeight + 2, inside.right, bottom}, this, this) != 0)
        return -1;
    summary_->SetResizeModes(5, 3);
    summary_->SetPrintable(true);
    Refresh();
    Open();
    rows_->TakeFocus();
    return 0;
}

// Reduces a subject to what a reply or forward shares with its original. " Re: FWD: Budget" loses
// "Re:", is trimmed, loses "FWD:" and ends as "budget". Each removal starts the loop again, so
// marks may come in any order and number, and the trim at its head leaves no outer spaces.
std::string ThreadKey(const std::string& subject) {
    std::string s = subject;
    auto trim = [&] {
        const std::size_t a = s.find_first_not_of(' ');
        s = a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
    };
    for (bool again = true; again;) {
        trim();
        again = false;
        for (const char* mark : {"re:", "fwd:", "fw:"}) {
            const std::size_t n = std::strlen(mark);
            if (s.size() >= n && strncasecmp(s.c_str(), mark, n) == 0) {
                s.erase(0, n);
                again = true;
                break;
            }
        }
    }
    // tolower is undefined for most negative values, so a char goes in as unsigned.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Subjects that are empty once their marks are gone match nothing, not even each other, or all
// untitled items would form one thread.
bool SameThread(const std::string& a, const std::string& b) {
    const std::string ka = ThreadKey(a), kb = ThreadKey(b);
    if (ka.empty() || kb.empty()) return false;
    if (ka == kb) return true;
    // the list keeps 29 characters: a mark in front cuts a reply's subject earlier
    constexpr std::size_t kKept = 29;
    // A key that merely begins like the other counts only if one subject is long enough to have
    // been cut. An original of 29 characters and its "Re: " reply cut to 29 leave keys of 29 and
    // 25, and the first 25 are compared. "Plan" and "Planning" stay apart.
    const bool cut = a.size() >= kKept || b.size() >= kKept;
    const std::string& shorter = ka.size() < kb.size() ? ka : kb;
    const std::string& longer = ka.size() < kb.size() ? kb : ka;
    return cut && longer.compare(0, shorter.size(), shorter) == 0;
}

namespace {

// The item after or before the item of server index `from` that passes `accept`, in the order
// shown; -1 when there is none.
int NeighbourWhere(const FLItemStore& items, std::uint16_t from, bool next,
                   const std::function<bool(const FLItem&)>& accept) {
    // `from` is the server's index, while the walk is over positions in the list, so it is
    // converted first. The walk begins beside the item and ends at the list's edge without
    // wrapping; p is signed so that stepping below 0 stops it.
    const int at = items.Find(from);
    if (at < 0) return -1;
    const int step = next ? 1 : -1;
    for (int p = at + step; p >= 0 && std::size_t(p) < items.Count(); p += step)
        if (accept(items.At(std::size_t(p)))) return p;
    return -1;
}

}  // namespace

bool CFileListWindow::OpenNeighbour(std::uint16_t from, bool next, bool unreadOnly) {
    if (!list_ || !rows_) return false;
    const int p = NeighbourWhere(list_->Items(), from, next,
                                 [&](const FLItem& item) { return !unreadOnly || (item.Local() & kLocalUnread); });
    // False makes the message window beep; nothing has been selected by then.
    if (p < 0) return false;
    rows_->SelectOnly(p);
    rows_->OpenAt(p);
    return true;
}

bool CFileListWindow::OpenInThread(std::uint16_t from, bool next) {
    if (!list_ || !rows_) return false;
    const FLItemStore& items = list_->Items();
    const int at = items.Find(from);
    if (at < 0) return false;
    const std::string subject = items.At(std::size_t(at)).ServerName();
    const int p = NeighbourWhere(items, from, next, [&](const FLItem& item) {
        // Both the type and the subject have to agree with the item started from.
        return item.Type() == items.At(std::size_t(at)).Type() && SameThread(item.ServerName(), subject);
    });
    if (p < 0) return false;
    rows_->SelectOnly(p);
    rows_->OpenAt(p);
    return true;
}

void CFileListWindow::Refresh() {
    if (rows_) rows_->Refresh();
    if (summary_) summary_->InvalidateAll();
}

WindowedObjects::~WindowedObjects() {
    CloseChatWindows();
    // A window the user has closed already must not be disposed of twice, hence the check that it
    // is alive.
    for (auto& s : shown_)
        if (s->window && fw::WindowAlive(s->window->Hwnd())) s->window->Dispose();
}

fw::CWind* WindowedObjects::WindowOf(const CServerObject& object) const {
    for (const auto& s : shown_)
        if (s->object == &object) return s->window;
    return nullptr;
}

// The old window and its entry go first; if the entry stayed, Completed would only refresh the old
// window instead of picking a new kind.
void WindowedObjects::Reopen(CServerObject& object) {
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if ((*it)->object != &object) continue;
        if ((*it)->window && fw::WindowAlive((*it)->window->Hwnd())) (*it)->window->Dispose();
        shown_.erase(it);
        break;
    }
    Completed(object);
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
        if (auto* dw = dynamic_cast<CFormDocWindow*>(w)) dw->ShowNewNames();
        return;
    }
    // Each new place is 30 further right and down, from 40 through 250, and the ninth is back at
    // 40.
    fw::Rect r{40 + stagger_, 40 + stagger_, 480 + stagger_, 340 + stagger_};
    stagger_ = (stagger_ + 30) % 240;
    // Held by unique_ptr because the window is given the address of shown->window, which must not
    // move when shown_ grows.
    auto shown = std::make_unique<Shown>(Shown{&object, nullptr});
    if (auto* list = dynamic_cast<CFileList*>(&object)) {
        CTWApp* app = CTWApp::Get();
        const std::string title = app ? ContainerTitle(*app, object) : "Folder";
        auto* w = new CFileListWindow();
        shown->window = w;
        w->SetBackPointer(&shown->window);
        if (w->OpenOn(*list, r, title) != 0 && fw::WindowAlive(w->Hwnd())) w->Dispose();
    } else if (auto* written = dynamic_cast<CMessage*>(&object); written && written->Composing()) {
        // a message this client writes (a reply, a forward) opens with its envelope to address
        CComposeWindow* w = OpenComposeWindow(*written, r);
        // Without a window nothing is recorded, so a later arrival tries again.
        if (!w) return;
        shown->window = w;
        w->SetBackPointer(&shown->window);
        // An action the item list left for this item has to wait until its window exists.
        if (std::int32_t action = TakeListAction(object.ParentId(), object.ItemIndex()))
            RunListAction(action, *written, w);
    } else if (auto* message = dynamic_cast<CMessage*>(&object)) {
        auto* w = new CMessageWindow();
        shown->window = w;
        w->SetBackPointer(&shown->window);
        if (w->OpenOn(*message, r, "Message") != 0 && fw::WindowAlive(w->Hwnd())) w->Dispose();
        else if (std::int32_t action = TakeListAction(object.ParentId(), object.ItemIndex()))
            RunListAction(action, *message, w);
    } else if (auto* doc = dynamic_cast<CFormDoc*>(&object)) {
        // a form document on its template
        auto* w = new CFormDocWindow();
        shown->window = w;
        w->SetBackPointer(&shown->window);
        if (Result rc = w->OpenOn(*doc, r)) {
            if (!w->Hwnd()) delete w;  // no template: no window was made
            else if (rc == -1 && fw::WindowAlive(w->Hwnd())) w->Dispose();
            // -1 carries no reason of its own, so it is shown as kAlertNoForm; other codes are
            // shown as they are.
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

std::string ContainerTitle(CTWApp& app, const CServerObject& container) {
    if (container.ObjType() == 0) return "Desktop";
    if (container.ObjType() == 24) return "MailBox";
    // the name its item has in the list it was opened from
    const auto* parent = dynamic_cast<const CFileList*>(app.Objects().Find(container.ParentId()));
    const int at = parent ? parent->Items().Find(std::uint16_t(container.ItemIndex())) : -1;
    const std::string name = at >= 0 ? parent->Items().At(std::size_t(at)).ServerName() : std::string();
    return name.empty() ? "Folder" : name;
}

void WindowedObjects::Progress(CServerObject& object) {
    auto* doc = dynamic_cast<CFormDoc*>(&object);
    if (!doc) return;
    fw::CWind* w = WindowOf(object);
    // A document that has no window of its own yet gets its progress drawn in the frame.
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

bool WindowedObjects::Show(CServerObject& object) {
    fw::CWind* w = WindowOf(object);
    // False means no live window was found to bring forward.
    if (!w || !fw::WindowAlive(w->Hwnd())) return false;
    w->Select();
    // a command the item list gave the message is run in the window already open
    if (auto* message = dynamic_cast<CMessage*>(&object))
        if (std::int32_t action = TakeListAction(object.ParentId(), object.ItemIndex()))
            RunListAction(action, *message, w);
    return true;
}

void WindowedObjects::Changed(CServerObject& object) {
    auto* message = dynamic_cast<CMessage*>(&object);
    if (!message) return;
    // the window it is written in (a new message's is not among the views' own)
    if (CComposeWindow* compose = ComposeWindowOf(*message)) {
        compose->ShowAttachments();
        return;
    }
    fw::CWind* w = WindowOf(object);
    if (!w || !fw::WindowAlive(w->Hwnd())) return;
    if (auto* reader = dynamic_cast<CMessageWindow*>(w)) {
        // Fill first: Layout measures the rows it shows.
        reader->Fill();
        reader->Layout();
    }
}

void WindowedObjects::Gone(CServerObject& object) {
    if (ChatObjectGone(object)) return;
    // the window a message is written in goes with it (a new message's is not among the views' own)
    if (auto* message = dynamic_cast<CMessage*>(&object))
        if (CComposeWindow* writer = ComposeWindowOf(*message)) writer->Dispose();
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if ((*it)->object != &object) continue;
        // The window is disposed of while its entry exists, since it was given the address of that
        // entry's pointer. The entry has to go too, as it would otherwise keep the address of an
        // object that is gone.
        if ((*it)->window && fw::WindowAlive((*it)->window->Hwnd())) (*it)->window->Dispose();
        shown_.erase(it);
        return;
    }
}

}  // namespace tw::client
