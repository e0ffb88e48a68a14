/*
 * Takes the application from start through the message loop to shutdown, and holds the queue of
 * posted commands. IApp comes before Run; Run hands each message on and then calls Idle, which
 * drains the ring that PostCommand and PostCommandTo fill. A command without a target goes through
 * DispatchCommand to gCurrentHandler and may climb its chain to CApp, which answers quit, print
 * setup and help. Menu state is rebuilt before each queued command, because DispatchCommand
 * refuses what the menu bar shows as disabled.
 */
#include "tw/framework/ForeignDrags.h"
#include "tw/framework/CApp.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tw/foundation/Debug.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CPrint.h"
#include "tw/framework/CRightMouseMenuBar.h"
#include "tw/framework/DeskTop.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/HelpViewer.h"
#include "tw/platform/ui/AcceleratorTable.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::WindowSystem;

std::int32_t gCommandParam = 0;
std::int32_t gCommandNumber = 0;
// While this is above zero, Run polls with PeekMessage instead of blocking, so Idle keeps coming
// round even without messages.
int gBusyCount = 0;
int gArranging = 0;

namespace {

WindowSystem& Ws() { return WindowSystem::Get(); }

// The help file's name, read at start.
std::string gHelpFile;

// One slot stays free so that gPut == gGet can mean empty: 16 slots hold at most 15 waiting
// commands.
constexpr int kRing = 16;
struct Entry {
    std::int32_t command = 0;
    std::int32_t parameter = 0;
    CCommandHandler* target = nullptr;
    ui::HWND targetWindow = 0;  // a window target is checked by its handle
};
Entry gRing[kRing];
std::uint16_t gPut = 0, gGet = 0;
int gIdleCountdown = 0;

bool Queue(CCommandHandler* target, std::int32_t command, std::int32_t parameter) {
    std::uint16_t next = std::uint16_t((gPut + 1) % kRing);
    if (next == gGet) {
        // A full ring keeps what waits: the new command is refused.
        foundation::DebugPrintf("Command ring full: %ld dropped\n", long(command));
        return false;
    }
    // The ring keeps a bare pointer. For a CWin the handle is recorded too, and DrainCommands
    // checks it before using the pointer; a target of another class must outlive its queued
    // command.
    ui::HWND h = 0;
    if (auto* w = dynamic_cast<CWin*>(target)) h = w->Hwnd();
    gRing[gPut] = Entry{command, parameter, target, h};
    gPut = next;
    return true;
}

}  // namespace

CApp::CApp() { gApp = this; }

CApp::~CApp() {
    // The timer goes first, while the frame can still supply the window handle it was set with.
    if (timer_ && frame_) Ws().KillTimer(frame_->Hwnd(), timer_);
    if (frame_) {
        CMdiFrame* f = frame_;
        // Cleared before Dispose, so code that runs while the frame goes down already finds frame_
        // null.
        frame_ = nullptr;
        f->Dispose();
    }
    if (LineBreaks() == lineBreaks_.get()) SetLineBreaks(nullptr);
    if (graphicsStarted_) Grfx::ReleaseFontMapper();
    if (gApp == this) gApp = nullptr;
    if (gCurrentHandler == this) gCurrentHandler = nullptr;
    // Drops what still waits, so no queued target is called after this application is gone.
    gPut = gGet = 0;
}

// Returns -1 when the window class or the frame fails, otherwise the result of OpenPrefsFile. Both
// 0 and 6006 complete the start; after another code the frame exists, but the timer, printing and
// the help file's name are not set up.
int CApp::IApp(const char* title) {
    auto& ws = Ws();
    // The drawing layer first: the screen's resolution, the palette, the default font and the
    // font table that the frame's font menu and every font list are filled from.
    {
        auto screen = std::make_shared<gfx::Surface>(1, 1, 32);
        gfx::DeviceContext desktop(screen);
        Grfx::InitGraphics(&desktop);
        graphicsStarted_ = true;
    }
    SetNextHandler(nullptr);
    ws.RegisterClass(kFrameworkClass, &TWStubWinProc, 5);
    if (ws.GetWindowProc(0) != nullptr) return -1;
    ForeignDrops::Install();  // drags from other programs land in our views
    gCurrentHandler = this;
    lineBreaks_ = std::make_unique<CLineBreaks>();
    SetLineBreaks(lineBreaks_.get());
    frame_ = new CMdiFrame();
    if (frame_->IMdiFrame(title) != 0) {
        frame_->Dispose();
        frame_ = nullptr;
        return -1;
    }
    int rc = OpenPrefsFile();
    if (rc == 0 || rc == 6006) {
        // Timer messages wake the blocking GetMessage in Run, so Idle gets its turn while the user
        // does nothing.
        timer_ = ws.SetTimer(frame_->Hwnd(), 1, 20);
        CPrint::InitPrinting();
        // the help file's name (string 2580: list 161, item 5), empty when there is none
        PString help{};
        foundation::GetIndString(help, 161, 5);
        // help[0] is the length byte of a Pascal string and the text begins at help + 1. A length
        // of 200 would be cut to 127.
        gHelpFile.assign(reinterpret_cast<const char*>(help + 1), std::min<std::size_t>(help[0], 127));
    }
    return rc;
}

int CApp::Run() {
    auto& ws = Ws();
    std::unique_ptr<ui::AcceleratorTable> keys;
    // The leading \x07 is the length byte for the seven letters of the name. Without this resource
    // keys stays null and the accelerator step below is skipped.
    if (LBHandle h = foundation::GetNamedResource(9, reinterpret_cast<ConstStringPtr>("\x07MENUBAR"))) {
        std::vector<std::uint8_t> bytes(foundation::GetHandleSize(h));
        std::uint32_t cap = std::uint32_t(bytes.size());
        foundation::GetHandleData(h, bytes.data(), &cap);
        keys = ui::AcceleratorTable::FromResource(bytes.data(), cap);
        foundation::ReleaseResource(h);
    }
    ui::MSG m;
    for (;;) {
        bool got;
        if (gBusyCount > 0) {
            got = ws.PeekMessage(m, true);
        } else {
            got = true;
            if (!ws.GetMessage(m)) return int(m.wParam);
        }
        if (got) {
            // GetMessage reports quitting by returning false, but PeekMessage hands WM_QUIT over
            // like any message, so the polling path needs this test.
            if (m.message == ui::WM_QUIT) return int(m.wParam);
            ui::HWND client = frame_ && frame_->Desk() ? frame_->Desk()->Hwnd() : 0;
            // The first taker wins: MDI system keys, then the active dialog, then the menu
            // shortcuts. Only an untaken message is translated and dispatched, so a shortcut does
            // not also arrive as typed text.
            bool taken = client && ws.TranslateMDISysAccel(client, m);
            // A modeless dialog in front takes its keys.
            if (!taken) taken = ws.IsDialogMessage(ws.GetActiveWindow(), m);
            if (!taken && keys && frame_) taken = ws.TranslateAccelerator(frame_->Hwnd(), *keys, m);
            if (!taken) {
                ws.TranslateMessage(m);
                ws.DispatchMessage(m);
            }
        }
        Idle();
    }
}

int CApp::DoCommand(std::int32_t command) {
    switch (command) {
        case 1: Ws().PostQuitMessage(0); return 0;
        case 8: CPrint::PrintSetup(frame_); return 0;
        case 252: ShowHelp(gHelpFile, HelpRequest::kContents); return 0;
        case 253: ShowHelp(gHelpFile, HelpRequest::kSearch); return 0;
        case 254: ShowHelp(gHelpFile, HelpRequest::kOnHelp); return 0;
        default: return CCommandHandler::DoCommand(command);
    }
}

// Enables the commands that DoCommand above answers. DrainCommands disables everything beforehand,
// so a command that no handler enables again is refused in DispatchCommand.
void CApp::UpdateMenus() {
    if (gMenuBar) {
        gMenuBar->EnableCommandMenu(25);
        gMenuBar->EnableCommand(1);
        gMenuBar->EnableCommand(8);
        for (std::uint32_t help = 252; help <= 254; ++help) gMenuBar->EnableCommand(help);
    }
    CCommandHandler::UpdateMenus();
}

bool CApp::PostCommand(std::int32_t command, std::int32_t parameter) { return Queue(nullptr, command, parameter); }

bool CApp::PostCommandTo(CCommandHandler* target, std::int32_t command, std::int32_t parameter) {
    return Queue(target, command, parameter);
}

// Adding kRing keeps the difference positive after a wrap: gPut 2 and gGet 14 give (2 - 14 + 16) %
// 16 = 4.
int CApp::PendingCommands() { return (gPut - gGet + kRing) % kRing; }

void CApp::DrainCommands() {
    while (gGet != gPut) {
        Entry e = gRing[gGet];
        // The entry is copied out and the slot released before the handler runs, so a nested drain
        // cannot run it twice. A command posted by the handler is still picked up by this same
        // loop.
        gGet = std::uint16_t((gGet + 1) % kRing);
        gCommandParam = e.parameter;
        if (gMenuBar) gMenuBar->DisableAll();
        if (gCurrentHandler) gCurrentHandler->UpdateMenus();
        if (e.targetWindow) {
            // A command for a window that closed meanwhile is dropped.
            if (WindowAlive(e.targetWindow) && LookupWindow(e.targetWindow) == e.target) e.target->DoCommand(e.command);
        } else if (e.target) {
            e.target->DoCommand(e.command);
        } else {
            DispatchCommand(e.command);
        }
        gCommandParam = 0;
    }
}

int CApp::Idle() {
    DrainCommands();
    // The counter is tested before it drops, so after a reset to 10 the next ten calls skip this
    // block and the eleventh enters it.
    if (gIdleCountdown-- <= 0) {
        gIdleCountdown = 10;
        IdleInterval();
        if (gCurrentHandler && gCurrentHandler != this) gCurrentHandler->Idle();
    }
    return 0;
}

int DispatchCommand(std::int32_t command) {
    auto& ws = Ws();
    ui::HWND client = (gApp && gApp->Frame() && gApp->Frame()->Desk()) ? gApp->Frame()->Desk()->Hwnd() : 0;
    std::uint32_t arrange = command == 25 ? ui::WM_MDITILE : command == 26 ? ui::WM_MDICASCADE
                          : command == 28 ? std::uint32_t(ui::WM_MDIICONARRANGE) : 0u;
    if (arrange) {
        gArranging = 1;
        if (client) ws.SendMessage(client, arrange);
        gArranging = 0;
        return 0;
    }
    if (command == 29) return 0;
    foundation::DebugPrintf("Cmd Msg %ld\n", long(command));
    // Milliseconds become ticks of 16 ms, so 1000 gives 62. SecondPress compares times in this
    // unit.
    gInput.eventTicks = std::uint32_t(ws.MessageTime() >> 4);
    gInput.shift = ws.GetKeyState(ui::VK_SHIFT) != 0;
    gInput.ctrl = ws.GetKeyState(ui::VK_CONTROL) != 0;
    // The top two bits of a command flip the modifier keys and the low 24 bits are its number:
    // 0x4000001F runs command 31 with shift inverted.
    if (std::uint32_t(command) & 0x80000000u) gInput.ctrl = !gInput.ctrl;
    if (command & 0x40000000) gInput.shift = !gInput.shift;
    gCommandNumber = command & 0xFFFFFF;
    if (!gCurrentHandler) return 0;
    if (gMenuBar && !gMenuBar->IsCommandEnabled(std::uint32_t(command))) return 0;
    int r = gCurrentHandler->DoCommand(gCommandNumber);
    RefreshCursorAfterCommand();
    return r;
}

void RefreshCursorAfterCommand() {
    auto& ws = Ws();
    ui::Point p = ws.GetCursorPos();
    CWin* w = WindowAtPoint(p.x, p.y);
    if (!w || !w->IsPane()) return;
    Point local{p.x, p.y};
    w->GlobalToLocal(local);
    w->AdjustCursor(local.x, local.y);
}

void CApp::RightMouseMenu(CWin* window, const Point& at) {
    if (!frame_ || !gMenuBar || !window) return;
    // Taken before the menu is tracked, because the window may close meanwhile; afterwards the
    // handle is tested before the pointer is used.
    ui::HWND h = window->Hwnd();
    CRightMouseMenuBar popup;
    if (popup.Init(gMenuBar) != 0) return;
    // The usual round first, so that the bar reflects the present state.
    gMenuBar->DisableAll();
    if (gCurrentHandler) gCurrentHandler->UpdateMenus();
    // Then the window's own handlers, with the chain cut before the application.
    CMenuBar* saved = gMenuBar;
    // Handlers write to whatever gMenuBar points at, so this swap makes their UpdateMenus fill the
    // popup. It must be undone before tracking.
    gMenuBar = &popup;
    std::vector<std::pair<CCommandHandler*, CCommandHandler*>> cut;
    for (CCommandHandler* c = gCurrentHandler; c; c = c->NextHandler())
        if (c->NextHandler() == this) {
            cut.emplace_back(c, this);
            // UpdateMenus climbs through next_, so unlinking the application keeps its own
            // commands out of the popup. The link is put back right after the call.
            c->SetNextHandler(nullptr);
            break;
        }
    if (gCurrentHandler && gCurrentHandler != this) gCurrentHandler->UpdateMenus();
    for (auto& [c, next] : cut) c->SetNextHandler(next);
    gMenuBar = saved;
    int command = popup.Track(at.x, at.y, frame_->Hwnd());
    if (command && WindowAlive(h)) window->DoCommand(command);
}

}  // namespace tw::framework
