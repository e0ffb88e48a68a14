/*
 * Runs the application's main MDI window: creation, menu bar, client desktop and the messages that
 * reach them. IMdiFrame creates the window, and the rest is built while WM_CREATE is handled, so
 * menuBar_ and desk_ exist only from then on. WindowProc turns menu, timer, size and sound
 * messages into calls on the global objects gMenuBar, gApp and gCurrentHandler, which it tests
 * before use. The colour items are drawn here from the table that the menu bar holds, matched by
 * command numbers from 6000 up.
 */
#include "tw/framework/CMdiFrame.h"

#include "tw/foundation/DateTime.h"
#include "tw/foundation/Shell.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/DeskTop.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/Sounds.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::WindowSystem;

namespace {
WindowSystem& Ws() { return WindowSystem::Get(); }

// The smallest menu bar a frame can work with: Window and Help.
const std::uint8_t kFallbackBar[] = {0, 0, 0, 0, 0, 0x10, '&', 'W', 'i', 'n', 'd', 'o', 'w', 0,
                                     0, 0, 0, 25, '&', 'T', 'i', 'l', 'e', 0,
                                     0, 0x80, 0, 26, '&', 'C', 'a', 's', 'c', 'a', 'd', 'e', 0,
                                     0, 0x90, '&', 'H', 'e', 'l', 'p', 0,
                                     0, 0x80, 0, 252, '&', 'C', 'o', 'n', 't', 'e', 'n', 't', 's', 0};
}  // namespace

CMdiFrame::CMdiFrame() {
    // gCreate is shared by the window classes, so these values must be in place before IWind
    // creates the window.
    gCreate.className = kFrameworkClass;
    gCreate.style = ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN;
    gCreate.hasMenu = true;
    subclass_ = 0;
    mdiChild_ = 0;
    isFrame_ = true;
}

CMdiFrame::~CMdiFrame() {
    // The frame goes before its window (Dispose): the sounds stop with it, as at its destruction.
    SoundChannel().Stop();
    SetSoundNotifyWindow(0);
    // The global is cleared only if it still points to this frame's bar, and before the delete, so
    // that it does not outlive the object.
    if (gMenuBar == menuBar_) gMenuBar = nullptr;
    delete menuBar_;
}

// Returns 0 when the frame is open and -1 when IWind fails. A null title gives an empty caption.
int CMdiFrame::IMdiFrame(const char* title) {
    gCreate.hasMenu = true;
    if (IWind(Rect{}, kFrameId) != 0) return -1;
    Ws().SetWindowText(hwnd_, title ? title : "");
    Open();
    // Posted, not sent, so the window changes state once the message loop runs, after Open has
    // finished. If both saved states were set, maximised would win.
    if (WasWindowZoomed(kFrameId)) Ws().PostMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_MAXIMIZE);
    else if (WasWindowIconic(kFrameId)) Ws().PostMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_MINIMIZE);
    return 0;
}

int CMdiFrame::DoCommand(std::int32_t command) {
    // Command 4 counts as handled and stops here; the others go on to CWind.
    if (command == 4) return 1;
    return CWind::DoCommand(command);
}

std::intptr_t CMdiFrame::WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    auto& ws = Ws();
    ui::HWND h = hwnd_;
    ui::HWND client = desk_ ? desk_->Hwnd() : 0;
    // With a client window the default handling must be DefFrameProc, which does the MDI work.
    // Before desk_ exists, as during WM_CREATE, client is 0 and DefWindowProc takes over.
    auto def = [&] { return client ? ws.DefFrameProc(h, client, msg, wp, lp) : ws.DefWindowProc(h, msg, wp, lp); };
    switch (msg) {
        case ui::WM_CREATE: {
            menuBar_ = new CMenuBar();
            // The order matters: a menu must be loaded before SetWindowMenu attaches it and before
            // LoadColourMenu inserts items into it.
            if (menuBar_->LoadMenuBar() != 0) menuBar_->LoadMenuBarFrom(kFallbackBar, sizeof kFallbackBar);
            menuBar_->SetWindowMenu(h);
            gMenuBar = menuBar_;
            menuBar_->LoadColourMenu(foundation::AppIniPath().c_str());
            desk_ = new DeskTop();
            if (desk_->Create(this) != 0) {
                desk_ = nullptr;
                // Returning -1 from WM_CREATE makes the window's creation fail.
                return -1;
            }
            foundation::LoadIntlSettings();
            ws.ShowWindow(desk_->Hwnd(), ui::SW_SHOW);
            // the colour menu's items are as tall as a line of the window's text
            PushDC();
            if (const std::int32_t height = gDC->GetTextExtent("H").cy; height > 0) colourItemHeight_ = height;
            PopDC();
            // the sound channel's done notices come here
            SetSoundNotifyWindow(h);
            return 0;
        }
        case ui::WM_DESTROY:
            // The sound channel gets the platform's own destroy message number, not the msg
            // received, and hears of it while the notify window is still set.
            SoundChannel().SoundWindowHook(platform::Message{h, platform::kMsgDestroy, wp, lp, 0});
            SetSoundNotifyWindow(0);
            ws.PostQuitMessage(0);
            return 0;
        case platform::sound::kMsgWaveOutDone:
            SoundChannel().SoundWindowHook(platform::Message{h, msg, wp, lp, 0});
            return 0;
        case ui::WM_MOVE:
            // Bounds are reported only in the normal state, so a minimised or maximised rectangle
            // never replaces the normal one.
            if (!ws.IsIconic(h) && !ws.IsZoomed(h)) BoundsChanged(0);
            return def();
        case ui::WM_SIZE:
            // A minimised size is not passed on. The message does not reach DefFrameProc either,
            // which would stretch the MDI client over the whole frame.
            if (wp != ui::SIZE_MINIMIZED) SizeChanged(std::int32_t(ui::LoWord(std::uintptr_t(lp))), std::int32_t(ui::HiWord(std::uintptr_t(lp))));
            if (!ws.IsIconic(h) && !ws.IsZoomed(h)) BoundsChanged(1);
            return 0;
        case ui::WM_CLOSE:
            // Closing becomes command 1, so it takes the same route as a menu choice. Returning 0
            // keeps the default handling from destroying the window at once.
            DispatchCommand(1);
            return 0;
        case ui::WM_SYSCOLORCHANGE:
            Grfx::RefreshPaletteColors();
            return 0;
        case ui::WM_WININICHANGE: {
            // the regional settings changed: dates and times follow them from now on
            const char* section = reinterpret_cast<const char*>(lp);
            if (section && std::string_view(section) == "intl") foundation::LoadIntlSettings();
            return 0;
        }
        case ui::WM_MEASUREITEM: {
            auto* mis = reinterpret_cast<ui::MeasureItemStruct*>(lp);
            // Only colour items are measured here; other owner-drawn items get the default
            // handling. The height was taken from the text in WM_CREATE.
            if (mis && gMenuBar && mis->itemId >= 6000 && mis->itemId <= gMenuBar->LastColourCommand()) {
                mis->itemWidth = 100;
                mis->itemHeight = std::uint32_t(colourItemHeight_);
                return 0;
            }
            return def();
        }
        case ui::WM_DRAWITEM: {
            auto* dis = reinterpret_cast<ui::DrawItemStruct*>(lp);
            if (dis && gMenuBar && dis->itemId >= 6000 && dis->itemId <= gMenuBar->LastColourCommand()) {
                auto* dc = static_cast<gfx::DeviceContext*>(dis->hdc);
                // The command number less 6000 is the index in the colour table: item 6003 shows
                // entry 3. The range test above keeps the index valid.
                const ColourEntry& e = gMenuBar->Colours()[dis->itemId - 6000];
                gfx::ColorRef colour = dc->GetNearestColor(gfx::Rgb(e.red, e.green, e.blue));
                gfx::ColorRef menu = gfx::GetSysColor(gfx::kColorMenu);
                bool selected = dis->itemState & ui::ODS_SELECTED;
                gfx::ColorRef fill, text;
                // A usable item shows its name in its own colour, and selection swaps text and
                // background. A greyed item gives up its colour and uses the system's.
                if (dis->itemState & ui::ODS_GRAYED) {
                    fill = selected ? gfx::GetSysColor(gfx::kColorHighlight) : menu;
                    text = gfx::GetSysColor(gfx::kColorGrayText);
                } else {
                    fill = selected ? colour : menu;
                    text = selected ? menu : colour;
                }
                dc->FillRect(dis->rcItem, gfx::Brush{gfx::BrushStyle::kSolid, fill, nullptr});
                dc->SetBkMode(gfx::kTransparent);
                dc->SetTextColor(text);
                dc->SetTextAlign(gfx::kTaTop);
                dc->TextOut(dis->rcItem.left + 18, dis->rcItem.top, e.name);
                // The check mark must be drawn by hand in an owner-drawn item. It sits at 4, in
                // the margin left free by the name, which starts at 18.
                if (dis->itemState & ui::ODS_CHECKED) dc->TextOut(dis->rcItem.left + 4, dis->rcItem.top, "\x95");
                return 0;
            }
            return def();
        }
        case ui::WM_NCACTIVATE:
            // While a popup is open the caption is drawn as active, by passing 1 in place of the 0
            // received.
            if (!wp && gPopupList) return ws.DefWindowProc(h, msg, 1, lp);
            return def();
        case ui::WM_MOUSEMOVE:
        case ui::WM_NCMOUSEMOVE:
            // The text is a Pascal string of length 0, which clears the status line.
            if (gApp) gApp->ShowStatusText(reinterpret_cast<ConstStringPtr>("\0"), 0);
            return def();
        case ui::WM_COMMAND:
            DispatchCommand(std::int32_t(ui::LoWord(wp)));
            // DefFrameProc must see the command as well, since it activates the MDI child picked
            // from the Window menu.
            return def();
        case ui::WM_TIMER:
            if (gApp) gApp->Idle();
            return 0;
        case ui::WM_INITMENU:
            // Everything is greyed first, then the current handler enables what applies now.
            // Without a handler the application menus stay grey.
            if (gMenuBar) gMenuBar->DisableAll();
            if (gCurrentHandler) gCurrentHandler->UpdateMenus();
            return 0;
        case ui::WM_MENUSELECT:
            if (gApp) {
                // For a popup the low word is a position, not a command, so there is no help text
                // to look up.
                if (ui::HiWord(wp) & ui::MF_POPUP) gApp->ShowStatusText(reinterpret_cast<ConstStringPtr>("\0"), 0);
                else gApp->ShowCommandHelp(std::int32_t(ui::LoWord(wp)), 0);
            }
            return def();
        case ui::WM_SETFOCUS:
            return def();
        default:
            return CWind::WindowProc(msg, wp, lp);
    }
}

}  // namespace tw::framework
