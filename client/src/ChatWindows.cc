/*
 * Puts chats and invitations on screen and runs the menu commands that start chats or invite
 * people. ShowChatObject receives a server object and opens a window or box for it, or refreshes
 * the window it already has; ChatObjectGone takes it down again. Both work on gChats and
 * gInvitations, whose entries can outlive the window or box they name, so that a closed one does
 * not come back. Titles travel separately: an accepted invitation or RunChatCommand queues a name
 * in gComing, and the next chat window to open takes the oldest.
 */
#include "tw/client/ChatWindows.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "tw/client/CCXChat.h"
#include "tw/client/CCXPane.h"
#include "tw/client/CTWApp.h"
#include "tw/client/SoundViewer.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/foundation/Services.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CSoundChannel.h"
#include "tw/framework/DeskTop.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/Profile.h"
#include "tw/platform/sound/WaveOut.h"
#include "tw/platform/ui/DialogTemplate.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/viewers/CCXEngine.h"

namespace tw::client {

namespace fw = framework;
namespace ui = platform::ui;

namespace {

constexpr std::int32_t kMargin = 4;
constexpr std::int32_t kEntryHeight = 22;
// The extension's pane when the extension has not asked for a size.
constexpr std::int32_t kExtensionWidth = 200;
constexpr std::int32_t kExtensionHeight = 150;
constexpr std::uint32_t kWaveType = 0x57415645u;  // 'WAVE'
constexpr std::uint32_t kWaveNumber = 263;        // its number in the container

// The chats and invitations on screen.
struct ShownChat {
    const CServerObject* object;
    fw::CWind* window;  // cleared by the window when it goes
};
// Held by pointer because the window is given the address of its entry's window field; that
// address must stay put when the vector grows.
std::vector<std::unique_ptr<ShownChat>> gChats;
struct ShownInvitation {
    CInviteChat* invitation;
    // Zero once the user has answered, or when the box could not be created.
    ui::HWND box;
};
std::vector<ShownInvitation> gInvitations;
// The titles of chats on their way: the name given to New Chat, or the chat an invitation names.
std::vector<std::string> gComing;
std::int32_t gStagger = 0;

// 255 is the most that the length byte of a Pascal string can state.
void Title(fw::CWind& w, const std::string& title) {
    PString t;
    foundation::CToPStrNCopy(t, title.c_str(), 255);
    w.SetTitle(t);
}

// First in, first out: with "Ann" and "Bob" waiting, this returns "Chat: Ann" and leaves "Bob" for
// the next window. A chat nobody here announced gets the bare title.
std::string TakeComingTitle() {
    if (gComing.empty()) return "Chat";
    std::string t = "Chat: " + gComing.front();
    gComing.erase(gComing.begin());
    return t;
}

// The window in front inside the frame, or null.
fw::CWin* FrontWindow(CTWApp& app) {
    fw::CMdiFrame* frame = app.Frame();
    if (!frame || !frame->Desk()) return nullptr;
    auto& ws = ui::WindowSystem::Get();
    return fw::LookupWindow(ui::HWND(ws.SendMessage(frame->Desk()->Hwnd(), ui::WM_MDIGETACTIVE)));
}

// ---- the invitation box ----

enum : int { kInviteText = 101 };

// The box is as high as the invitation's window (in pixels, its frame included), at least as
// high as its text and buttons need and at most as high as the screen; the buttons sit at its
// foot.
ui::DialogTemplate InvitationTemplate(const CInviteChat& invitation) {
    auto& ws = ui::WindowSystem::Get();
    ui::DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.caption = "Invitation to Chat";
    t.cx = 220;
    // An empty client area comes back as the frame alone, so frame.Height() is what the caption
    // and borders add.
    const ui::Rect frame = ws.AdjustWindowRect(ui::Rect{0, 0, 0, 0}, t.style, false, 0);
    // For a window height of 300 and a frame of 40, 260 pixels remain, and 260 * 8 / 13 gives 160
    // dialog units. Results below 64 are raised to 64.
    const std::int32_t height = std::min(invitation.WindowHeight(), ws.Metric(ui::SM_CYSCREEN));
    // dialog units are 13/8 of a pixel high
    t.cy = std::int16_t(std::max<std::int32_t>(64, (height - frame.Height()) * 8 / 13));
    // The buttons are 14 units high, which leaves 8 below them. At the least height of 64 the foot
    // is at 42, and the text runs from 8 to 36, ending 6 units above the buttons.
    const auto foot = std::int16_t(t.cy - 22);
    const std::string text = invitation.Inviter() + " invites you to the chat \"" + invitation.ChatName() + "\".";
    t.items.push_back({ui::SS_LEFT, 8, 8, 204, std::int16_t(foot - 14), kInviteText, "STATIC", text});
    t.items.push_back({ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, 104, foot, 50, 14, ui::IDOK, "BUTTON", "&Join"});
    t.items.push_back({ui::BS_PUSHBUTTON | ui::WS_TABSTOP, 162, foot, 50, 14, ui::IDCANCEL, "BUTTON", "&Decline"});
    return t;
}

ShownInvitation* InvitationOfBox(ui::HWND h) {
    for (auto& s : gInvitations)
        if (s.box == h) return &s;
    return nullptr;
}

// Returning 0 leaves a message to the dialog's default handling, 1 says it has been dealt with.
// Join and Decline share one path and differ only in the call to Accept.
std::intptr_t InvitationProc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
    if (msg == ui::WM_INITDIALOG) return 1;
    if (msg != ui::WM_COMMAND) return 0;
    const int id = ui::LoWord(wp);
    if (id != ui::IDOK && id != ui::IDCANCEL) return 0;
    ShownInvitation* shown = InvitationOfBox(h);
    if (!shown) return 1;
    CInviteChat* invitation = shown->invitation;
    Result r = 0;
    if (id == ui::IDOK) {
        r = invitation->Accept();
        // Queued only after Accept has succeeded, for the window that ShowChatObject opens when
        // the chat itself arrives.
        if (r == 0) gComing.push_back(invitation->ChatName());
    }
    // The invitation has done its work either way; its box goes with it.
    if (r == 0) r = invitation->Dismiss();
    // A failed Accept skips Dismiss and its error ends up here; the box is taken down in that case
    // too.
    if (r) foundation::QueueAlert(r, nullptr);
    auto& ws = ui::WindowSystem::Get();
    // Cleared before the box is destroyed, so that a command arriving during the destruction finds
    // no entry and the later clean-up does not go after an old handle.
    shown->box = 0;
    if (ws.IsWindow(h)) ws.DestroyWindow(h);
    return 1;
}

void ShowInvitation(CInviteChat& invitation) {
    for (auto& s : gInvitations)
        if (s.invitation == &invitation) return;
    auto& ws = ui::WindowSystem::Get();
    PlayInviteSound();
    ui::HWND box = ws.CreateDialog(InvitationTemplate(invitation), ws.GetActiveWindow(), InvitationProc, 0);
    // Entered even when no box could be made: the entry is what stops a later call for the same
    // invitation from playing the sound and trying again.
    gInvitations.push_back({&invitation, box});
    if (!box) return;
    // exactly the invitation's height, where its layout in dialog units rounded it
    const ui::Rect at = ws.GetRelativeRect(box);
    const std::int32_t height = std::min(invitation.WindowHeight(), ws.Metric(ui::SM_CYSCREEN));
    // The box is only ever made taller. With 261 pixels inside the frame the template got 160
    // units, which is 260 pixels, so one is added here; a box held up by the minimum of 64 units
    // keeps its size.
    if (height > at.Height()) ws.MoveWindow(box, ui::Rect{at.left, at.top, at.right, at.top + height});
    ws.ShowWindow(box, ui::SW_SHOW);
    ws.SetFocus(ws.GetDlgItem(box, ui::IDOK));
}

}  // namespace

// ---- the chat window ----

int CChatEntry::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    // Return sends the line. Reporting the key as handled keeps the edit pane from putting a line
    // break into the entry.
    if (character == '\r') {
        window_.SayEntry();
        return 1;
    }
    // Return without a character is swallowed, so that only the '\r' form has an effect and the
    // edit pane does not see the key.
    if (character == 0 && virtualKey == ui::VK_RETURN) return 1;
    return CEditPane::DoKey(character, virtualKey);
}

// Lays out the extension's pane first, because the transcript gets the width that is left. Returns
// -1 at the first part that fails and leaves the half-built window to the caller, which disposes
// of it.
int CChatWindow::OpenOn(CChat& chat, const fw::Rect& r, const std::string& title) {
    chat_ = &chat;
    if (IWind(r, 0) != 0) return -1;
    Title(*this, title);
    fw::Rect content;
    GetViewRect(content);
    const std::int32_t width = content.Width(), height = content.Height();
    std::int32_t right = width - kMargin;
    // In a content area 300 high the entry runs from 274 to 296, and the panes above it end at 270
    // at the lowest.
    const std::int32_t entryTop = height - kMargin - kEntryHeight;
    auto* cx = dynamic_cast<CCXChat*>(&chat);
    viewers::CCXEngine* engine = viewers::CCXEngine::Current();
    // Without a running engine an extension's chat still opens, as a plain transcript across the
    // full width.
    if (cx && engine) {
        const std::int32_t w = cx->Width() > 0 ? cx->Width() : kExtensionWidth;
        const std::int32_t h = cx->Height() > 0 ? cx->Height() : kExtensionHeight;
        // In a content area 460 wide, right is 456: a pane of 200 starts at max(153, 256) = 256
        // and the transcript ends at 252. A pane asking for 400 would start at 56 but is held at
        // 153, which keeps about a third for the transcript.
        const std::int32_t left = std::max(width / 3, right - w);
        extension_ = new CCXPane(*engine, *cx);
        if (extension_->CreateControl(3, fw::Rect{left, kMargin, right, std::min(entryTop - kMargin, kMargin + h)}, this,
                                      this) != 0)
            return -1;
        extension_->SetResizeModes(1, 2);  // keeps its size at the window's right
        right = left - kMargin;
    }
    transcript_ = new fw::CEditPane();
    transcript_->SetMultiLine(true);
    if (transcript_->CreateControl(1, fw::Rect{kMargin, kMargin, right, entryTop - kMargin}, this, this) != 0) return -1;
    transcript_->SetEditable(0);
    transcript_->SetPrintable(true);
    transcript_->SetResizeModes(5, 5);
    entry_ = new CChatEntry(*this);
    if (entry_->CreateControl(2, fw::Rect{kMargin, entryTop, width - kMargin, height - kMargin}, this, this) != 0)
        return -1;
    entry_->SetResizeModes(5, 3);  // the line to type in stays along the bottom
    // Matches the buffer in SayEntry, which has room for this many characters and the closing
    // zero.
    entry_->LimitText(kChatTextMax);
    // Starting from zero makes Refresh write out the lines the chat had gathered before its window
    // existed.
    shown_ = 0;
    Refresh();
    Open();
    entry_->TakeFocus();
    return 0;
}

void CChatWindow::Refresh() {
    if (!chat_ || !transcript_) return;
    const auto& lines = chat_->Lines();
    for (; shown_ < lines.size(); ++shown_) {
        // The break goes in front of a line, and not before the first, so the transcript does not
        // end in an empty line.
        std::string text = (transcript_->GetDataLength() > 0 ? "\r\n" : "") + chat_->LineText(lines[shown_]);
        transcript_->AppendText(text.c_str(), std::int32_t(text.size()));
    }
    if (extension_) extension_->InvalidateAll();
}

// The entry is emptied only after the chat has taken the text; when Say fails, the words stay
// there for another try. An empty entry counts as success and sends nothing.
Result CChatWindow::SayEntry() {
    if (!chat_ || !entry_) return 1005;
    char text[kChatTextMax + 1] = {};
    entry_->GetData(text, sizeof text);
    if (!text[0]) return 0;
    Result r = chat_->Say(text);
    if (r) {
        foundation::QueueAlert(r, nullptr);
        return r;
    }
    entry_->SetData("", 0);
    return 0;
}

int CChatWindow::DoCommand(std::int32_t command) {
    if (command == kCmdInviteToChat && chat_) {
        if (Result r = AskInvitee(*chat_)) foundation::QueueAlert(r, nullptr);
        return 1;
    }
    return CWind::DoCommand(command);
}

void CChatWindow::UpdateMenus() {
    CTWApp* app = CTWApp::Get();
    if (chat_ && fw::gMenuBar && app && app->State() == kStateLoggedIn) fw::gMenuBar->EnableCommand(kCmdInviteToChat);
    CWind::UpdateMenus();
}

int CChatWindow::CanClose() {
    if (chat_) {
        // The chat stays a live object until the server closes it; the window goes now, and its
        // entry stays so that what still comes for the chat opens no window again.
        chat_->Leave();
        // With chat_ cleared a second call does not leave again, and Refresh and SayEntry return
        // at once.
        chat_ = nullptr;
    }
    return 1;
}

// Cancelling the dialog or leaving the name empty returns 0, so callers that raise an alert on a
// nonzero result stay quiet.
Result AskInvitee(CChat& chat) {
    foundation::Dialog d;
    d.texts[3] = "";
    if (foundation::CurrentDialogProvider().RunDialog(kInviteDialog, d) != foundation::kIdOk || d.texts[3].empty())
        return 0;
    return chat.Invite(d.texts[3]);
}

// ---- what shows the chats ----

CChatWindow* ChatWindowOf(const CServerObject& chat) {
    // Null stands both for a chat that was never shown and for one whose window has gone;
    // ShowChatObject tells them apart by looking for the entry itself. The unchecked cast relies
    // on gChats being given CChatWindow objects only.
    for (auto& s : gChats)
        if (s->object == &chat && s->window && fw::WindowAlive(s->window->Hwnd()))
            return static_cast<CChatWindow*>(s->window);
    return nullptr;
}

std::uintptr_t InvitationBoxOf(const CServerObject& invitation) {
    for (auto& s : gInvitations)
        if (s.invitation == &invitation) return std::uintptr_t(s.box);
    return 0;
}

// True means that the object is a chat or an invitation, not that something was put up. False
// leaves the object to the caller.
bool ShowChatObject(CServerObject& object) {
    // An extension's chat asks the user whom to invite through the same dialog.
    static const bool asker = [] {
        CCXChat::SetInvitationAsker([](CCXChat& chat) { return AskInvitee(chat); });
        return true;
    }();
    (void)asker;
    if (auto* invitation = dynamic_cast<CInviteChat*>(&object)) {
        // An invitation that is not yet Known() gets no entry, so a later call can still show it.
        if (invitation->Known()) ShowInvitation(*invitation);
        return true;
    }
    auto* chat = dynamic_cast<CChat*>(&object);
    if (!chat) return false;
    if (CChatWindow* w = ChatWindowOf(*chat)) {
        w->Refresh();
        return true;
    }
    // A chat whose window the user closed is on its way out.
    for (auto& s : gChats)
        if (s->object == chat) return true;
    fw::Rect r{60 + gStagger, 60 + gStagger, 520 + gStagger, 360 + gStagger};
    // Each new window opens 30 pixels further right and down. The offsets run 0, 30, up to 210,
    // and then (210 + 30) % 240 returns to 0, giving eight places.
    gStagger = (gStagger + 30) % 240;
    auto shown = std::make_unique<ShownChat>(ShownChat{chat, nullptr});
    auto* w = new CChatWindow();
    shown->window = w;
    // Registered before OpenOn, so that a window that goes while it is being opened already clears
    // the entry. The address stays good when the entry moves into gChats, since only the owning
    // pointer moves.
    w->SetBackPointer(&shown->window);
    gChats.push_back(std::move(shown));
    // The entry stays even when opening fails; the chat is then treated like one whose window the
    // user closed, and no second attempt is made.
    if (w->OpenOn(*chat, r, TakeComingTitle()) != 0 && fw::WindowAlive(w->Hwnd())) w->Dispose();
    return true;
}

// True when the object had an invitation entry or is a chat, even one without an entry. The loops
// return right after erasing, because the iterator is no longer valid then.
bool ChatObjectGone(CServerObject& object) {
    for (auto it = gInvitations.begin(); it != gInvitations.end(); ++it) {
        if (it->invitation != &object) continue;
        auto& ws = ui::WindowSystem::Get();
        if (it->box && ws.IsWindow(it->box)) ws.DestroyWindow(it->box);
        gInvitations.erase(it);
        return true;
    }
    if (!dynamic_cast<CChat*>(&object)) return false;
    for (auto it = gChats.begin(); it != gChats.end(); ++it) {
        if ((*it)->object != &object) continue;
        fw::CWind* w = (*it)->window;
        if (w && fw::WindowAlive(w->Hwnd())) {
            static_cast<CChatWindow*>(w)->Detach();
            w->Dispose();
        }
        // Erased after Dispose, not before: the window holds the address of a field inside this
        // entry and clears it on its way out.
        gChats.erase(it);
        return true;
    }
    return true;
}

void CloseChatWindows() {
    auto& ws = ui::WindowSystem::Get();
    for (auto& s : gInvitations)
        if (s.box && ws.IsWindow(s.box)) ws.DestroyWindow(s.box);
    gInvitations.clear();
    for (auto& s : gChats) {
        fw::CWind* w = s->window;
        if (!w || !fw::WindowAlive(w->Hwnd())) continue;
        static_cast<CChatWindow*>(w)->Detach();
        w->Dispose();
    }
    // The entries are freed after the loop has disposed of the windows that point back into them.
    gChats.clear();
    // Titles still waiting are dropped, or they would end up on unrelated chats opened later.
    gComing.clear();
}

// ---- sound ----

int PlayInviteSound() {
    // Setting InviteSound to 0 turns the sound off; without the setting it plays. The result 1 for
    // silence by choice differs from -1 for a sound that was not found.
    if (platform::GetPrivateProfileInt("Chat", "InviteSound", 1, "TWCLIENT.INI") == 0) return 1;
    LBHandle h = foundation::GetResource(kWaveType, kInviteSound);
    // The sound may be filed under the type's letters or under its number; the number is tried
    // second.
    if (!h) h = foundation::GetResource(kWaveNumber, kInviteSound);
    if (!h) return -1;
    return ClientSoundChannel().PlaySoundHandle(h);
}

// ---- commands ----

void AddChatKindMenus(const viewers::CCXEngine& engine) {
    if (!fw::gMenuBar) return;
    // Moves along with each item added, so the kinds appear below New Chat in the engine's order.
    // Adding them all directly after New Chat would reverse them.
    std::uint32_t after = kCmdNewChat;
    for (const viewers::CCXExt* ext : engine.Extensions()) {
        if (!(ext->Init().typeBits & kCXTypeChat)) continue;
        const auto& name = ext->Name();
        PString text = {0};
        if (!name.empty()) {
            // The name begins with its own length byte, which is not relied on: a length of 10 in
            // a name of 6 bytes gives min(10, 5) = 5, so the copy stays inside the name.
            text[0] = std::uint8_t(std::min<std::size_t>(name[0], std::min<std::size_t>(name.size() - 1, 255)));
            std::copy_n(name.begin() + 1, text[0], text + 1);
        }
        fw::gMenuBar->AppendMenuItem(text, std::uint32_t(ext->Number()), after);
        after = std::uint32_t(ext->Number());
    }
}

// True means the command was dealt with, which includes a beep or a cancelled dialog; false passes
// it on. A plain chat has kind 0, an extension's chat a positive code from the engine.
bool RunChatCommand(CTWApp& app, std::int32_t command) {
    std::int32_t kind = -1;
    if (command == kCmdNewChat) {
        kind = 0;
    } else if (viewers::CCXEngine* engine = viewers::CCXEngine::Current(); engine && command > kCmdNewChat) {
        bool chatKind = false;
        for (const viewers::CCXExt* ext : engine->Extensions())
            chatKind |= ext->Number() == command && (ext->Init().typeBits & kCXTypeChat);
        if (!chatKind) return false;
        // Has to come before CodeForCommand, whose answer depends on the version of the server.
        engine->SetServerVersion(std::uint16_t(app.ServerVersion()));
        kind = engine->CodeForCommand(command);
        if (kind <= 0) {
            // The server is too old for chats of this kind.
            foundation::SysBeep();
            return true;
        }
    } else if (command == kCmdInviteToChat) {
        auto* w = dynamic_cast<CChatWindow*>(FrontWindow(app));
        if (!w || !w->Chat()) {
            foundation::SysBeep();
            return true;
        }
        if (Result r = AskInvitee(*w->Chat())) foundation::QueueAlert(r, nullptr);
        return true;
    } else {
        return false;
    }
    foundation::Dialog d;
    d.texts[3] = "Chat";
    if (foundation::CurrentDialogProvider().RunDialog(kChatNameDialog, d) != foundation::kIdOk || d.texts[3].empty())
        return true;
    // The shortened name is used for the request and for the window title alike, so the two agree.
    const std::string name = d.texts[3].substr(0, 31);
    Result r = StartChat(name, std::uint16_t(kind), [](Result result, CServerObject*) {
        if (result) {
            if (!gComing.empty()) gComing.pop_back();
            foundation::QueueAlert(result, nullptr);
        }
    });
    // The title is queued only when the request went out; after an immediate failure no chat will
    // come to take it.
    if (r) foundation::QueueAlert(r, nullptr);
    else gComing.push_back(name);
    return true;
}

// Goes by the extension's type alone. A kind the server is too old for is enabled as well, and
// RunChatCommand beeps when it is chosen.
void EnableChatCommands(CTWApp& app) {
    if (!fw::gMenuBar || app.State() != kStateLoggedIn) return;
    fw::gMenuBar->EnableCommand(kCmdNewChat);
    if (viewers::CCXEngine* engine = viewers::CCXEngine::Current())
        for (const viewers::CCXExt* ext : engine->Extensions())
            if (ext->Init().typeBits & kCXTypeChat) fw::gMenuBar->EnableCommand(std::uint32_t(ext->Number()));
    if (dynamic_cast<CChatWindow*>(FrontWindow(app))) fw::gMenuBar->EnableCommand(kCmdInviteToChat);
}

}  // namespace tw::client
