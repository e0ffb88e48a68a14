// Default processing of windows, MDI children and frames; the MDI client.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "WsImpl.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/Display.h"

namespace tw::platform::ui {

void DrawFrameOf(WindowSystem::Impl& d, Win& w);

namespace {
WindowSystem& Ws() { return WindowSystem::Get(); }
}  // namespace

std::intptr_t WindowSystem::DefWindowProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    Win* w = d_->W(h);
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE:
            // For this message lp points to a CreateStruct, and the window's first title comes
            // from it.
            w->text = reinterpret_cast<const CreateStruct*>(lp)->name;
            return 1;
        case WM_CLOSE:
            DestroyWindow(h);
            return 0;
        case WM_SETTEXT:
            // A null lp clears the title.
            w->text = lp ? reinterpret_cast<const char*>(lp) : "";
            w->ncDirty = true;
            // Only windows without a parent pass their title on to the display.
            if (!w->parent && display_) display_->Titled(h, w->text);
            return 1;
        case WM_GETTEXT: {
            // Zero must be refused before the subtraction below, because wp is unsigned and wp - 1
            // would wrap.
            if (wp == 0 || !lp) return 0;
            // wp is the buffer size including the final zero: with wp 5 and the text "Hello", four
            // characters and a zero are written and 4 is returned.
            std::size_t n = std::min<std::size_t>(w->text.size(), wp - 1);
            std::memcpy(reinterpret_cast<char*>(lp), w->text.data(), n);
            reinterpret_cast<char*>(lp)[n] = 0;
            return std::intptr_t(n);
        }
        case WM_GETTEXTLENGTH:
            return std::intptr_t(w->text.size());
        case WM_PAINT: {
            PaintStruct ps;
            BeginPaint(h, ps);
            EndPaint(h, ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            auto* dc = reinterpret_cast<gfx::DeviceContext*>(wp);
            if (!dc) return 0;
            FillColor(*dc, GetClientRect(h), int(w->background));
            return 1;
        }
        case WM_NCPAINT:
            DrawFrameOf(*d_, *w);
            return 0;
        case WM_NCACTIVATE:
            w->ncActive = wp != 0;
            w->ncDirty = true;
            return 1;
        case WM_ACTIVATE:
            // A window activated while minimised does not take the focus.
            if (LoWord(wp) != WA_INACTIVE && !(w->style & WS_MINIMIZE)) SetFocus(h);
            return 0;
        case WM_MOUSEACTIVATE:
            if (w->parent) {
                // The parent is asked first, and its answer stands if it is not zero. Where the
                // parents also use this default, the question climbs to the top window, which
                // answers MA_ACTIVATE.
                std::intptr_t r = SendMessage(w->parent, WM_MOUSEACTIVATE, wp, lp);
                if (r) return r;
            }
            return MA_ACTIVATE;
        case WM_NCLBUTTONDOWN: {
            // wp holds the hit-test code and lp the pointer position in screen coordinates.
            Point p{PointX(lp), PointY(lp)};
            switch (int(wp)) {
                case HTCAPTION:
                    d_->MoveLoop(*w, p);
                    return 0;
                case HTCLOSE:
                    SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, lp);
                    return 0;
                case HTMAXBUTTON:
                    SendMessage(h, WM_SYSCOMMAND, (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, lp);
                    return 0;
                case HTMINBUTTON:
                    SendMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, lp);
                    return 0;
                case HTMENU: {
                    int item = d_->MenuBarItemAt(*w, p);
                    if (item >= 0) d_->TrackMenuBar(*w, item);
                    return 0;
                }
                case HTSYSMENU: {
                    HMENU sys = GetSystemMenu(h, false);
                    Rect s = GetWindowRect(h);
                    // TPM_RETURNCMD makes the call return the chosen id, with 0 for no choice. The
                    // command is then posted, so it runs only after this handler has returned,
                    // when the window may safely be closed by it.
                    int id = TrackPopupMenu(sys, TPM_RETURNCMD, Point{s.left + 4, s.top + 24}, h);
                    if (id) PostMessage(h, WM_SYSCOMMAND, std::uintptr_t(id), lp);
                    return 0;
                }
                case HTVSCROLL:
                case HTHSCROLL:
                    d_->ScrollBarClick(*w, int(wp) == HTVSCROLL ? SB_VERT : SB_HORZ, p);
                    return 0;
                default:
                    return 0;
            }
        }
        case WM_SYSCOMMAND:
            // The low four bits are masked off before comparing, so a command such as 0xF012 is
            // treated as 0xF010.
            switch (wp & 0xFFF0) {
                case SC_CLOSE: SendMessage(h, WM_CLOSE); return 0;
                case SC_MAXIMIZE: ShowWindow(h, SW_SHOWMAXIMIZED); return 0;
                case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); return 0;
                case SC_RESTORE: ShowWindow(h, SW_RESTORE); return 0;
                case SC_KEYMENU:
                    // lp carries the letter that picks a menu: WM_SYSCHAR passes one, while F10
                    // passes 0.
                    if (!w->parent) d_->KeyMenu(*w, std::uint8_t(lp));
                    return 0;
                default: return 0;
            }
        case WM_SYSKEYDOWN:
            if (int(wp) == VK_F4 && GetKeyState(VK_MENU)) {
                // The key may reach a child window, but Alt+F4 is meant for the top-level window,
                // so the command goes there.
                PostMessage(TopLevelOf(h), WM_SYSCOMMAND, SC_CLOSE, 0);
                return 0;
            }
            if (int(wp) == VK_F10) SendMessage(TopLevelOf(h), WM_SYSCOMMAND, SC_KEYMENU, 0);
            return 0;
        case WM_SYSCHAR:
            // Alt with a letter opens the menu of the bar that marks it.
            if (wp > ' ') SendMessage(TopLevelOf(h), WM_SYSCOMMAND, SC_KEYMENU, std::intptr_t(wp & 0xFF));
            return 0;
        default:
            return 0;
    }
}

// ---- moving and scroll bars ----

void WindowSystem::Impl::MoveLoop(Win& w, Point start) {
    // The handle is kept because the messages sent below can destroy the window, after which w
    // must not be touched. W(h) is asked again before each use. A maximised window is not moved.
    HWND h = w.h;
    if (w.style & WS_MAXIMIZE) return;
    ws.SendMessage(h, WM_ENTERSIZEMOVE);
    // rawLoops stays raised exactly while this loop reads raw input; every way out of the loop
    // must pass the matching decrement.
    ++rawLoops;
    Rect origin = W(h) ? W(h)->rect : Rect{};
    InputEvent ev;
    while (W(h) && keys[VK_LBUTTON] && NextRawInput(ev)) {
        if (ev.kind == InputEvent::kKeyDown && ev.key == VK_ESCAPE) {
            // Escape puts the window back where the drag began.
            ws.MoveWindow(h, origin);
            break;
        }
        if (ev.kind == InputEvent::kMove || ev.kind == InputEvent::kButtonUp) {
            // The shift is measured from the starting point and applied to the original rectangle,
            // so errors do not add up. Origin (100, 50), start (110, 60) and pointer (130, 65)
            // give a shift of 20 and 5, and the window goes to (120, 55).
            int dx = ev.pos.x - start.x, dy = ev.pos.y - start.y;
            ws.MoveWindow(h, origin.Offset(dx, dy));
        }
        if (ev.kind == InputEvent::kButtonUp) break;
    }
    --rawLoops;
    if (W(h)) ws.SendMessage(h, WM_EXITSIZEMOVE);
}

void WindowSystem::Impl::ScrollBarClick(Win& w, int bar, Point p) {
    HWND h = w.h;
    bool vert = bar == SB_VERT;
    std::uint32_t msg = vert ? WM_VSCROLL : WM_HSCROLL;
    Rect c = ClientInWindow(w);
    Rect s = ScreenRect(w);
    // The bar is a strip 16 pixels wide just outside the client area, at its right or bottom edge.
    // It is shifted to screen coordinates next, because p is given in those.
    Rect track = vert ? Rect{c.right, c.top, c.right + 16, c.bottom} : Rect{c.left, c.bottom, c.right, c.bottom + 16};
    track = track.Offset(s.left, s.top);
    int along = vert ? p.y - track.top : p.x - track.left;
    int length = vert ? track.Height() : track.Width();
    auto& b = w.bars[bar];
    // The travel of the thumb is the length less two arrows and the thumb itself, 16 pixels each.
    int len = length - 48;
    // With length 148, range 0 to 200 and position 50, len is 100 and the thumb starts at 50 * 100
    // / 200 + 16 = 41. With no range or no room it is put at -100, where no click can hit it, and
    // a click between the arrows then counts as page down.
    int thumbAt = (len > 0 && b.max > b.min) ? int(std::int64_t(b.pos - b.min) * len / (b.max - b.min)) + 16 : -100;
    int code;
    if (along < 16) code = SB_LINEUP;
    else if (along >= length - 16) code = SB_LINEDOWN;
    else if (along >= thumbAt && along < thumbAt + 16) code = SB_THUMBTRACK;
    else code = along < thumbAt ? SB_PAGEUP : SB_PAGEDOWN;
    if (code != SB_THUMBTRACK) {
        ws.SendMessage(h, msg, std::uintptr_t(code), 0);
        // The first message may have destroyed the window, so it is looked up before the closing
        // SB_ENDSCROLL.
        if (W(h)) ws.SendMessage(h, msg, SB_ENDSCROLL, 0);
        return;
    }
    int pos = b.pos;
    InputEvent ev;
    ++rawLoops;
    while (W(h) && keys[VK_LBUTTON] && NextRawInput(ev)) {
        if (ev.kind != InputEvent::kMove && ev.kind != InputEvent::kButtonUp) continue;
        // This keeps the grip where the thumb was taken hold of. In the example above, pressing at
        // 45 with the thumb at 41 and moving to 70 gives 70 - 16 - (45 - 41 - 16) - 16 = 50, hence
        // position 50 * 200 / 100 = 100.
        int at = (vert ? ev.pos.y - track.top : ev.pos.x - track.left) - 16 - (along - thumbAt - 16) - 16;
        // The product is formed in 64 bits so that a wide range does not overflow, and the clamp
        // holds the position when the pointer leaves the track.
        if (len > 0) pos = std::clamp(b.min + int(std::int64_t(at) * (b.max - b.min) / len), b.min, b.max);
        // The new position is only reported, never written to the bar here; the window's own
        // handler has to set it. Release sends SB_THUMBPOSITION, the moves before it
        // SB_THUMBTRACK.
        ws.SendMessage(h, msg, MakeLong(ev.kind == InputEvent::kButtonUp ? SB_THUMBPOSITION : SB_THUMBTRACK,
                                        std::uint32_t(pos)), 0);
        if (ev.kind == InputEvent::kButtonUp) break;
    }
    --rawLoops;
    if (W(h)) ws.SendMessage(h, msg, SB_ENDSCROLL, 0);
}

// ---- MDI ----

Win* WindowSystem::Impl::MdiClientOf(Win& child) const {
    // Both the extended style and a parent of the MDI client class are required; DefMDIChildProc
    // treats any other window as an ordinary one.
    if (!(child.ex & WS_EX_MDICHILD) || !child.parent) return nullptr;
    Win* p = W(child.parent);
    return p && p->cls == kMdiClientClass ? p : nullptr;
}

Win* WindowSystem::Impl::MdiClientInFrame(Win& frame) const {
    for (HWND c : frame.children)
        if (W(c)->cls == kMdiClientClass) return W(c);
    return nullptr;
}

// Rebuilds the window list at the end of the menu from mdiOrder. It must run after each change to
// the children, their titles or the active one.
void WindowSystem::Impl::MdiRefreshMenu(Win& client) {
    Menu* m = client.windowMenu;
    if (!m) return;
    // Drop the entries of the children and the separator before them.
    for (std::size_t i = m->Count(); i-- > 0;) {
        auto& it = m->At(i);
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id >= client.firstChild &&
            it.id < client.firstChild + 100)
            m->Remove(i);
    }
    // The id 0xFFFF marks the separator added below, so a separator of the application's own at
    // the end of the menu is kept.
    if (m->Count() && (m->At(m->Count() - 1).flags & MF_SEPARATOR) && m->At(m->Count() - 1).id == 0xFFFF)
        m->Remove(m->Count() - 1);
    if (client.mdiOrder.empty()) return;
    m->Insert(m->Count(), MF_SEPARATOR, 0xFFFF, "");
    int n = 1;
    for (HWND c : client.mdiOrder) {
        Win* cw = W(c);
        std::string label = "&" + std::to_string(n) + " " + cw->text;
        // The entry carries the child's id, from which DefFrameProc finds the child again when it
        // is chosen.
        m->Insert(m->Count(), c == client.mdiActive ? std::uint32_t(MF_CHECKED) : 0u, std::uint32_t(cw->id), label);
        ++n;
    }
}

void WindowSystem::Impl::MdiActivate(Win& client, HWND child) {
    HWND old = client.mdiActive;
    if (child == old) {
        // For a child that is already active only the focus may need mending, and only if its
        // top-level window is active and the focus is not already on the child or inside it.
        if (child && ws.active_ == Top(client)->h && ws.focus_ != child && !ws.IsChild(child, ws.focus_))
            ws.SetFocus(child);
        return;
    }
    bool wasMax = old && W(old) && (W(old)->style & WS_MAXIMIZE);
    // The maximised state passes from the old child to the new one. The old one is restored first,
    // while it is still known as active, so that its buttons leave the menu bar before the new
    // child's are added.
    if (wasMax && child) MdiMaximize(client, old, false);
    // This must be set before any message goes out: the WM_SETFOCUS handling in DefMDIChildProc
    // compares against it, and with the old value it would activate the child again from within
    // this call.
    client.mdiActive = child;
    if (old && W(old)) {
        ws.SendMessage(old, WM_NCACTIVATE, 0, 0);
        // Each message can run code that destroys the window, hence the fresh lookup before the
        // next one.
        if (W(old)) ws.SendMessage(old, WM_MDIACTIVATE, old, std::intptr_t(child));
    }
    // The handlers just called may have destroyed the child or activated another, in which case
    // the later choice stands.
    if (child && W(child) && client.mdiActive == child) {
        ws.BringToTop(child);
        if (!(W(child)->style & WS_VISIBLE)) ws.ShowWindow(child, SW_SHOWNA);
        ws.SendMessage(child, WM_NCACTIVATE, 1, 0);
        if (W(child)) ws.SendMessage(child, WM_MDIACTIVATE, old, std::intptr_t(child));
        if (W(child) && ws.active_ == Top(client)->h) ws.SetFocus(child);
        if (wasMax && W(child)) MdiMaximize(client, child, true);
    }
    MdiRefreshMenu(client);
}

void WindowSystem::Impl::MdiMaximize(Win& client, HWND child, bool on) {
    Win* cw = W(child);
    if (!cw) return;
    Win* frame = Top(client);
    Menu* bar = frame->menu;
    bool isMax = (cw->style & WS_MAXIMIZE) != 0;
    // Doing nothing when the state already matches keeps the insertions and removals on the menu
    // bar in pairs.
    if (on == isMax) return;
    if (on) {
        ws.ShowWindow(child, SW_SHOWMAXIMIZED);
        client.mdiMaximized = true;
        if (bar) {
            // One entry for the child goes in front and three buttons at the end. Their ids are
            // system commands, which DefFrameProc forwards to the active child.
            bar->Insert(0, MF_BITMAP | MF_SYSMENU, 0, "", nullptr, child);
            bar->Insert(bar->Count(), MF_BITMAP, SC_MINIMIZE, "");
            bar->Insert(bar->Count(), MF_BITMAP, SC_RESTORE, "");
            bar->Insert(bar->Count(), MF_BITMAP, SC_CLOSE, "");
        }
    } else {
        ws.ShowWindow(child, SW_RESTORE);
        client.mdiMaximized = false;
        // The flag on the first entry shows that the buttons are there. A bar of 5 entries grew to
        // 9; removing the first and then the last three brings it back to 5.
        if (bar && bar->Count() >= 4 && (bar->At(0).flags & MF_SYSMENU)) {
            bar->Remove(0);
            for (int i = 0; i < 3; ++i) bar->Remove(bar->Count() - 1);
        }
    }
    frame->ncDirty = true;
    // The frame's rectangle has not changed, but its menu bar may have, so it is laid out again
    // with its present rectangle as the old one.
    Resized(*frame, frame->rect);
}

// Gives the visible children that are not minimised, in mdiOrder order; tiling and cascading share
// it.
std::vector<HWND> WindowSystem::Impl::MdiArrangeable(Win& client) {
    std::vector<HWND> list;
    for (HWND c : client.mdiOrder)
        if ((W(c)->style & WS_VISIBLE) && !(W(c)->style & WS_MINIMIZE)) list.push_back(c);
    // Arranging gives up the maximised state.
    if (!list.empty() && client.mdiMaximized && client.mdiActive) MdiMaximize(client, client.mdiActive, false);
    return list;
}

void WindowSystem::Impl::MdiTile(Win& client) {
    std::vector<HWND> list = MdiArrangeable(client);
    if (list.empty()) return;
    Rect area = ws.GetClientRect(client.h);
    int n = int(list.size());
    // Five windows give 3 columns and (5 + 3 - 1) / 3 = 2 rows.
    int cols = int(std::ceil(std::sqrt(double(n))));
    int rows = (n + cols - 1) / cols;
    for (int i = 0; i < n; ++i) {
        int col = i % cols, row = i / cols;
        // The last row may hold fewer windows, which then share the full width: with five, the
        // second row has two, each half as wide as the area.
        int inRow = (row == rows - 1) ? n - row * cols : cols;
        // Multiplying before dividing lets neighbours share an edge and leaves no gap at the end:
        // a width of 100 in three columns has edges at 0, 33, 66 and 100.
        int x0 = area.Width() * col / inRow, x1 = area.Width() * (col + 1) / inRow;
        int y0 = area.Height() * row / rows, y1 = area.Height() * (row + 1) / rows;
        ws.MoveWindow(list[std::size_t(i)], Rect{x0, y0, x1, y1});
    }
}

void WindowSystem::Impl::MdiCascade(Win& client) {
    std::vector<HWND> list = MdiArrangeable(client);
    if (list.empty()) return;
    // The active child ends on top, at the last step.
    auto act = std::find(list.begin(), list.end(), client.mdiActive);
    // The rotation moves the active child to the end and keeps the others in order. Each window is
    // brought to the top in turn, so the last one placed lies highest.
    if (act != list.end()) std::rotate(act, act + 1, list.end());
    Rect area = ws.GetClientRect(client.h);
    const int step = 24;
    int w = area.Width() * 3 / 4, h = area.Height() * 3 / 4;
    for (std::size_t i = 0; i < list.size(); ++i) {
        int at = int(i) * step;
        ws.MoveWindow(list[i], Rect{at, at, at + w, at + h});
        ws.BringToTop(list[i]);
    }
}

void WindowSystem::Impl::MdiArrange(Win& client) {
    Rect area = ws.GetClientRect(client.h);
    int x = 0, y = area.bottom - 24;
    for (HWND c : client.mdiOrder) {
        if (!(W(c)->style & WS_MINIMIZE)) continue;
        ws.MoveWindow(c, Rect{x, y, x + 160, y + 24});
        x += 160;
        // Minimised children fill rows of 160 by 24 from the bottom up. In an area 500 wide they
        // stand at 0, 160 and 320; a fourth would end at 640, so a new row starts above.
        if (x + 160 > area.Width()) x = 0, y -= 24;
    }
}

std::intptr_t MdiClientProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    WindowSystem& ws = Ws();
    WindowSystem::Impl& d = ws.impl();
    Win* w = d.W(h);
    if (!w) return 0;
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<const CreateStruct*>(lp);
            if (auto* ccs = static_cast<const ClientCreateStruct*>(cs->createParams)) {
                // The menu and the first child id come from the creation data. Child ids are
                // counted from firstChild, so it has to be in place before the first WM_MDICREATE.
                w->windowMenu = ccs->windowMenu;
                w->firstChild = ccs->idFirstChild;
            }
            return 0;
        }
        case WM_MDICREATE: {
            auto* mcs = reinterpret_cast<const MdiCreateStruct*>(lp);
            Rect r = mcs->rect;
            // An empty rectangle asks for a default place: three quarters of the area, 24 pixels
            // further on for each child already there. The third starts at 48, and the ninth is
            // back at 0.
            if (r.IsEmpty()) {
                Rect area = ws.GetClientRect(h);
                int at = int(w->mdiOrder.size() % 8) * 24;
                r = Rect{at, at, at + area.Width() * 3 / 4, at + area.Height() * 3 / 4};
            }
            std::uint32_t style = mcs->style | WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU |
                                  WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
            // The child is created hidden and not maximised, so that it is listed in mdiOrder
            // before it is shown, and MdiActivate decides about the maximised state.
            style &= ~std::uint32_t(WS_VISIBLE | WS_MAXIMIZE);
            // The id is firstChild plus the index in mdiOrder. DefFrameProc relies on this to turn
            // a menu id into a child.
            std::uint32_t id = w->firstChild + std::uint32_t(w->mdiOrder.size());
            HWND c = ws.CreateWindowEx(WS_EX_MDICHILD, mcs->className, mcs->title, style, r, h, id,
                                       reinterpret_cast<void*>(mcs->lParam));
            if (!c) return 0;
            // Creating a window runs handlers, so the client is looked up again and the earlier
            // pointer is not relied on.
            w = d.W(h);
            w->mdiOrder.push_back(c);
            ws.ShowWindow(c, SW_SHOWNA);
            d.MdiActivate(*w, c);
            return std::intptr_t(c);
        }
        case WM_MDIDESTROY: {
            HWND c = HWND(wp);
            auto& order = w->mdiOrder;
            auto it = std::find(order.begin(), order.end(), c);
            // A child no longer in the list is ignored, which also ends a repeated request that
            // arrives while the first is still under way.
            if (it == order.end()) return 0;
            bool wasMax = d.W(c) && (d.W(c)->style & WS_MAXIMIZE);
            // Restoring first takes the child's buttons off the frame's menu bar while the child
            // still exists.
            if (wasMax) d.MdiMaximize(*w, c, false);
            order.erase(it);
            // Renumber the children that follow.
            for (std::size_t i = 0; i < order.size(); ++i) d.W(order[i])->id = w->firstChild + std::uint32_t(i);
            bool wasActive = w->mdiActive == c;
            if (wasActive) {
                w->mdiActive = 0;
                HWND next = 0;
                // The first other visible MDI child in children becomes the active one.
                for (HWND k : w->children)
                    if (k != c && (d.W(k)->ex & WS_EX_MDICHILD) && (d.W(k)->style & WS_VISIBLE)) {
                        next = k;
                        break;
                    }
                if (next) {
                    d.MdiActivate(*w, next);
                    // The closing child was restored above, so MdiActivate saw nothing maximised
                    // to hand on; the state is passed to the next child here.
                    if (wasMax) d.MdiMaximize(*w, next, true);
                } else if (ws.GetFocus() == c || ws.IsChild(c, ws.GetFocus())) {
                    // With no child to follow, the focus moves to the client before the window
                    // holding it is destroyed.
                    ws.SetFocus(h);
                }
            }
            ws.DestroyWindow(c);
            if (d.W(h)) d.MdiRefreshMenu(*d.W(h));
            return 0;
        }
        case WM_MDIACTIVATE:
            // Only a direct child of this client can be activated.
            if (d.W(HWND(wp)) && d.W(HWND(wp))->parent == h) d.MdiActivate(*w, HWND(wp));
            return 0;
        case WM_MDIGETACTIVE:
            if (lp) *reinterpret_cast<int*>(lp) = w->mdiMaximized ? 1 : 0;
            return std::intptr_t(w->mdiActive);
        case WM_MDIMAXIMIZE:
            d.MdiMaximize(*w, HWND(wp), true);
            return 0;
        case WM_MDIRESTORE:
            // A maximised child has to go through MdiMaximize so that the menu bar is put right;
            // one that is minimised is simply shown restored.
            if (d.W(HWND(wp)) && (d.W(HWND(wp))->style & WS_MAXIMIZE)) d.MdiMaximize(*w, HWND(wp), false);
            else ws.ShowWindow(HWND(wp), SW_RESTORE);
            return 0;
        case WM_MDINEXT: {
            if (w->mdiOrder.size() < 2 || !w->mdiActive) return 0;
            // The bottom-most child comes to the top.
            HWND last = 0;
            for (HWND k : w->children)
                if (d.W(k)->ex & WS_EX_MDICHILD) last = k;
            if (last) d.MdiActivate(*w, last);
            return 0;
        }
        case WM_MDITILE:
            d.MdiTile(*w);
            return 1;
        case WM_MDICASCADE:
            d.MdiCascade(*w);
            return 1;
        case WM_MDIICONARRANGE:
            d.MdiArrange(*w);
            return 0;
        case WM_MDISETMENU:
            // A null lp keeps the present menu and only rebuilds its list.
            if (lp) w->windowMenu = reinterpret_cast<HMENU>(lp);
            d.MdiRefreshMenu(*w);
            return 0;
        case WM_SIZE:
            if (w->mdiMaximized && w->mdiActive) {
                Win* c = d.W(w->mdiActive);
                Rect in = d.Insets(*c);
                Rect area = ws.GetClientRect(h);
                Rect old = c->rect;
                // The child's border and caption are pushed outside the client so that its inner
                // area fills it. With insets of 24 at the top and 4 elsewhere, an area of 400 by
                // 300 gives (-4, -24, 404, 304).
                c->rect = Rect{-in.left, -in.top, area.right + in.right, area.bottom + in.bottom};
                d.Resized(*c, old);
                Rect cc = d.ClientInWindow(*c);
                ws.SendMessage(c->h, WM_SIZE, SIZE_MAXIMIZED, std::intptr_t(MakeLong(cc.Width(), cc.Height())));
            }
            return 0;
        case WM_SETFOCUS:
            if (w->mdiActive && ws.IsWindow(w->mdiActive)) ws.SetFocus(w->mdiActive);
            return 0;
        default:
            return ws.DefWindowProc(h, msg, wp, lp);
    }
}

std::intptr_t WindowSystem::DefMDIChildProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    Win* w = d_->W(h);
    if (!w) return 0;
    Win* client = d_->MdiClientOf(*w);
    if (!client) return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
        case WM_CLOSE:
            // Closing goes through the client, which takes the child out of mdiOrder and picks a
            // successor. The plain default would destroy the window and leave its handle in the
            // list.
            SendMessage(client->h, WM_MDIDESTROY, h);
            return 0;
        case WM_MOUSEACTIVATE: {
            std::intptr_t r = DefWindowProc(h, msg, wp, lp);
            if (client->mdiActive != h) d_->MdiActivate(*client, h);
            return r;
        }
        case WM_SETFOCUS:
            // The comparison stops a loop, since MdiActivate itself sets the focus to the child.
            if (client->mdiActive != h) d_->MdiActivate(*client, h);
            return 0;
        case WM_SYSCOMMAND:
            switch (wp & 0xFFF0) {
                case SC_MAXIMIZE: d_->MdiMaximize(*client, h, true); return 0;
                case SC_RESTORE:
                    if (w->style & WS_MAXIMIZE) d_->MdiMaximize(*client, h, false);
                    else ShowWindow(h, SW_RESTORE);
                    return 0;
                case SC_MINIMIZE:
                    // Minimising straight from the maximised state would leave mdiMaximized set
                    // and the buttons on the frame's bar, so the child is restored first.
                    if (w->style & WS_MAXIMIZE) d_->MdiMaximize(*client, h, false);
                    ShowWindow(h, SW_SHOWMINIMIZED);
                    return 0;
                case SC_CLOSE: SendMessage(h, WM_CLOSE); return 0;
                case SC_NEXTWINDOW: SendMessage(client->h, WM_MDINEXT, h); return 0;
                default: return 0;
            }
        case WM_SETTEXT: {
            std::intptr_t r = DefWindowProc(h, msg, wp, lp);
            // The window menu shows the titles, so it is rebuilt once the new text is stored.
            d_->MdiRefreshMenu(*client);
            return r;
        }
        default:
            return DefWindowProc(h, msg, wp, lp);
    }
}

std::intptr_t WindowSystem::DefFrameProc(HWND h, HWND clientH, std::uint32_t msg, std::uintptr_t wp,
                                         std::intptr_t lp) {
    Win* client = d_->W(clientH);
    if (!client) return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
        case WM_COMMAND: {
            std::uint32_t id = LoWord(wp);
            // Ids from firstChild on stand for children: with firstChild 1000, id 1002 is
            // mdiOrder[2]. The upper bound is the present number of children, so the index is
            // valid.
            if (id >= client->firstChild && id < client->firstChild + client->mdiOrder.size()) {
                HWND c = client->mdiOrder[id - client->firstChild];
                d_->MdiActivate(*client, c);
                if (IsIconic(c)) ShowWindow(c, SW_RESTORE);
                return 0;
            }
            // Ids from SC_SIZE up are system commands, such as those of the buttons MdiMaximize
            // puts on the menu bar, and go to the active child.
            if (id >= SC_SIZE && client->mdiActive) SendMessage(client->mdiActive, WM_SYSCOMMAND, id, 0);
            return 0;
        }
        case WM_SETFOCUS:
            SetFocus(client->mdiActive ? client->mdiActive : clientH);
            return 0;
        case WM_SIZE: {
            Rect c = GetClientRect(h);
            // The client fills the frame's whole client area; its own WM_SIZE handling then refits
            // a maximised child.
            MoveWindow(clientH, c);
            return 0;
        }
        default:
            return DefWindowProc(h, msg, wp, lp);
    }
}

}  // namespace tw::platform::ui
