// The window system's private state, shared by its source files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tw/platform/gfx/Region.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::platform::ui {

struct Win {
    HWND h = 0;
    std::string cls;
    WndProc proc = nullptr;
    std::uint32_t background = 5;
    HWND parent = 0;
    HWND owner = 0;
    std::vector<HWND> children;  // top first
    std::uint32_t style = 0;
    std::uint32_t ex = 0;
    Rect rect;        // parent's client coordinates; screen for top-level windows
    Rect normal;      // the restored rectangle
    std::uintptr_t id = 0;
    std::string text;
    std::intptr_t user = 0;
    gfx::Region invalid;
    // The part the program invalidated or scrolled since the last paint (client coordinates): its
    // content changed. The rest of an invalid region was only uncovered or newly shown.
    gfx::Region changed;
    bool erase = false;
    bool ncDirty = true;
    bool ncActive = false;
    bool destroying = false;
    HMENU menu = nullptr;
    std::unique_ptr<Menu> sysMenu;
    struct Bar {
        int min = 0, max = 0, pos = 0;
    } bars[2];
    gfx::SurfacePtr surface;  // top-level windows
    Rect dirty;               // part of the surface not yet presented
    // mdi client
    HMENU windowMenu = nullptr;
    std::uint32_t firstChild = 0;
    HWND mdiActive = 0;
    bool mdiMaximized = false;
    std::vector<HWND> mdiOrder;  // children in creation order
    // dialogs and controls
    WindowSystem::DlgProc dlgProc = nullptr;
    bool modal = false;
    bool ended = false;
    std::intptr_t result = 0;
    int check = 0;
    bool pressed = false;
    std::size_t caret = 0;
    // a control's own state (edit text and layout, list items)
    std::shared_ptr<void> control;
    // popup menus
    Menu* menuShown = nullptr;
    int highlight = -1;
    std::vector<Rect> itemRects;
    HWND menuOwner = 0;
};

struct WindowSystem::Impl {
    explicit Impl(WindowSystem& ws) : ws(ws) {}
    WindowSystem& ws;
    struct Cls {
        WndProc proc;
        std::uint32_t background;
        int cursor;
    };
    std::map<std::string, Cls> classes;  // lower-case names
    std::map<HWND, std::unique_ptr<Win>> wins;
    std::vector<HWND> tops;  // top first
    std::vector<std::unique_ptr<Menu>> menus;
    std::vector<std::unique_ptr<gfx::DeviceContext>> dcs;
    bool keys[256] = {};
    std::map<std::uint32_t, std::vector<std::uint8_t>> clip;  // our clipboard by format
    std::vector<std::string> formatNames;                     // registered, from 0xC000
    bool clipOpen = false;
    bool clipChanged = false;
    bool inputEnded = false;
    bool altAlone = false;    // Alt is down and nothing else was pressed since  // headless: the script ran out in a modal loop
    int rawLoops = 0;
    bool inputPumpQueued = false;  // a round of the input pump waits in the loop
    HWND inputPump = 0;       // the loop target that takes held-back device events         // menu, move and scroll loops reading device events themselves

    struct LastDown {
        HWND window = 0;
        std::uint64_t time = 0;
        Point pos;
    } lastDown;
    // A left press that completes a double click on a control (which then gets WM_LBUTTONDBLCLK).
    // atMs: when the display saw the press (0: now).
    bool DoubleClick(HWND target, Point at, std::uint64_t atMs);

    Win* W(HWND h) const {
        auto it = wins.find(h);
        return it == wins.end() ? nullptr : it->second.get();
    }
    // Non-client insets of a window: left, top (caption and menu), right, bottom.
    Rect Insets(const Win& w) const;
    Rect ClientInWindow(const Win& w) const;  // client rect in window coordinates
    Point ClientOriginScreen(const Win& w) const;
    Rect ScreenRect(const Win& w) const;
    Win* Top(const Win& w) const;
    // Offset of a window's outer top-left inside its top-level window's surface.
    Point OffsetInTop(const Win& w) const;
    gfx::Region VisibleRegion(const Win& w, bool client) const;  // in top surface coordinates
    void Invalidate(Win& w, const Rect* r, bool erase);
    void InvalidateUnder(Win& parent, const Rect& rectInParentClient);
    void Resized(Win& w, const Rect& oldRect);
    void DestroyTree(HWND h);
    void Unlink(Win& w);
    void ActivateNext(HWND leaving);
    void Present(Win& top);
    void PresentAll();
    bool FindPaint(HWND& h);
    void DrawNonClient(Win& w);
    void DrawMenuBar(Win& w, gfx::DeviceContext& dc, const Rect& bar);
    std::vector<Rect> MenuBarLayout(Win& w) const;  // window coordinates
    int MenuBarItemAt(Win& w, Point screen);
    void TrackMenuBar(Win& w, int item);
    // Opens the menu of the bar whose letter was typed with Alt; the first menu for 0.
    void KeyMenu(Win& w, std::uint8_t typed);
    int Track(Menu* m, Point at, HWND owner, int depth, std::uint32_t flags = 0);
    bool NextRawInput(InputEvent& ev);  // for modal loops; false when input ended
    void MoveLoop(Win& w, Point start);
    void ScrollBarClick(Win& w, int bar, Point screen);
    gfx::DeviceContext* MakeDC(Win& w, bool client, const gfx::Region* limit);
    // mdi
    void MdiActivate(Win& client, HWND child);
    void MdiRefreshMenu(Win& client);
    void MdiMaximize(Win& client, HWND child, bool on);
    // The visible children that are not minimised, in creation order; restores a maximised one.
    std::vector<HWND> MdiArrangeable(Win& client);
    void MdiTile(Win& client);
    void MdiCascade(Win& client);
    void MdiArrange(Win& client);
    Win* MdiClientOf(Win& child) const;
    Win* MdiClientInFrame(Win& frame) const;
};

std::intptr_t MdiClientProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
std::intptr_t DialogWindowProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
std::intptr_t ButtonProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
std::intptr_t StaticProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
std::intptr_t ListBoxProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
std::intptr_t EditProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
std::intptr_t MenuWindowProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);

// Drawing helpers of the non-client areas and controls.
void Draw3dBox(gfx::DeviceContext& dc, const Rect& r, bool sunken);
void FillColor(gfx::DeviceContext& dc, const Rect& r, int sysColor);
// A menu item's text at (x, y) in a system colour, its marked letter underlined.
void DrawMenuText(gfx::DeviceContext& dc, int x, int y, const std::string& text, int sysColor);

}  // namespace tw::platform::ui
