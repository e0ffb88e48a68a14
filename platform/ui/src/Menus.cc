// Menus: the calls, the menu bar, pop-up tracking and accelerators.
#include <algorithm>
#include <cctype>

#include "WsImpl.h"
#include "tw/platform/gfx/System.h"

namespace tw::platform::ui {

// The handle is a plain pointer; the system owns the menu until DestroyMenu.
HMENU WindowSystem::CreateMenu() {
    d_->menus.push_back(std::make_unique<Menu>(false));
    return d_->menus.back().get();
}

HMENU WindowSystem::CreatePopupMenu() {
    d_->menus.push_back(std::make_unique<Menu>(true));
    return d_->menus.back().get();
}

HMENU WindowSystem::LoadMenu(const std::uint8_t* data, std::size_t size) {
    auto m = Menu::FromResource(data, size);
    if (!m) return nullptr;
    d_->menus.push_back(std::move(m));
    return d_->menus.back().get();
}

// Finds menus made by the calls above; a submenu belongs to its item and goes with its parent.
void WindowSystem::DestroyMenu(HMENU m) {
    auto& v = d_->menus;
    v.erase(std::remove_if(v.begin(), v.end(), [m](const auto& p) { return p.get() == m; }), v.end());
    // Windows hold the bare pointer, so it must be cleared or they would use a destroyed menu.
    for (auto& [h, w] : d_->wins)
        if (w->menu == m) w->menu = nullptr;
}

bool WindowSystem::SetMenu(HWND h, HMENU m) {
    Win* w = d_->W(h);
    // A window with a parent cannot have a menu bar.
    if (!w || w->parent) return false;
    // The bar takes its height from the client area, so the area is measured on both sides of the
    // change. WM_SIZE is sent only if it differs, as when a bar appears or goes; swapping bars of
    // equal height just repaints the frame.
    Rect before = d_->ClientInWindow(*w);
    w->menu = m;
    Rect after = d_->ClientInWindow(*w);
    w->ncDirty = true;
    if (before != after) {
        d_->Resized(*w, w->rect);
        SendMessage(h, WM_SIZE, SIZE_RESTORED, std::intptr_t(MakeLong(after.Width(), after.Height())));
    }
    return true;
}

HMENU WindowSystem::GetMenu(HWND h) const {
    Win* w = d_->W(h);
    return w ? w->menu : nullptr;
}

HMENU WindowSystem::GetSystemMenu(HWND h, bool revert) {
    Win* w = d_->W(h);
    if (!w) return nullptr;
    // Built on first request and then kept by the window, so changes the program makes last. With
    // revert a new menu replaces it, and handles from earlier calls become invalid.
    if (!w->sysMenu || revert) {
        auto m = std::make_unique<Menu>(true);
        // There are at most 8 items, so position 9 is past the end each time and Insert appends.
        m->Insert(9, (w->style & WS_MAXIMIZE) ? 0u : std::uint32_t(MF_GRAYED), SC_RESTORE, "&Restore");
        m->Insert(9, 0, SC_MOVE, "&Move");
        m->Insert(9, 0, SC_SIZE, "&Size");
        m->Insert(9, 0, SC_MINIMIZE, "Mi&nimize");
        m->Insert(9, 0, SC_MAXIMIZE, "Ma&ximize");
        m->Insert(9, MF_SEPARATOR, 0, "");
        m->Insert(9, 0, SC_CLOSE, (w->ex & WS_EX_MDICHILD) ? "&Close\tCtrl+F4" : "&Close\tAlt+F4");
        if (w->ex & WS_EX_MDICHILD) m->Insert(9, 0, SC_NEXTWINDOW, "Nex&t\tCtrl+F6");
        w->sysMenu = std::move(m);
    }
    return w->sysMenu.get();
}

int WindowSystem::EnableMenuItem(HMENU m, std::uint32_t which, std::uint32_t flags) {
    if (!m) return -1;
    Menu::Item* it = m->Lookup(which, flags);
    if (!it) return -1;
    int old = int(it->flags & (MF_GRAYED | MF_DISABLED));
    // Clears both bits before setting the new ones: flags without either of them enable the item.
    it->flags = (it->flags & ~std::uint32_t(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

int WindowSystem::CheckMenuItem(HMENU m, std::uint32_t which, std::uint32_t flags) {
    if (!m) return -1;
    Menu::Item* it = m->Lookup(which, flags);
    if (!it) return -1;
    int old = int(it->flags & MF_CHECKED);
    it->flags = (it->flags & ~std::uint32_t(MF_CHECKED)) | (flags & MF_CHECKED);
    return old;
}

std::uint32_t WindowSystem::GetMenuState(HMENU m, std::uint32_t which, std::uint32_t flags) {
    if (!m) return 0xFFFFFFFFu;
    Menu::Item* it = m->Lookup(which, flags);
    // All bits set means no such item, since 0 is the normal state of an enabled, unchecked one.
    return it ? it->flags : 0xFFFFFFFFu;
}

int WindowSystem::Impl::MenuBarItemAt(Win& w, Point screen) {
    auto rects = MenuBarLayout(w);
    // The layout is relative to the window's corner, not to its client area.
    Point p{screen.x - w.rect.left, screen.y - w.rect.top};
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].Contains(p.x, p.y)) return int(i);
    return -1;
}

namespace {

constexpr int kItemHeight = 18;
constexpr int kSeparatorHeight = 8;

// Lays out a pop-up: item rectangles in the pop-up's client coordinates; the pop-up's size.
Size LayoutPopup(WindowSystem& ws, Menu& m, HWND owner, std::vector<Rect>& rects) {
    // Text must be measured before the pop-up window exists, so a one-pixel surface serves as the
    // context.
    gfx::DeviceContext probe(std::make_shared<gfx::Surface>(1, 1, 32));
    rects.clear();
    int x = 0, y = 0, colWidth = 0, height = 0;
    std::vector<std::size_t> column;
    // Widens each item of the column to the widest one, then moves on to the right: widths 60 and
    // 90 both become 90, and the next column starts 90 further.
    auto closeColumn = [&] {
        for (std::size_t i : column) rects[i].right = rects[i].left + colWidth;
        x += colWidth;
        colWidth = 0;
        column.clear();
    };
    for (std::size_t i = 0; i < m.Count(); ++i) {
        Menu::Item& it = m.At(i);
        // A break on the first item is ignored, as it would leave an empty column.
        if ((it.flags & (MF_MENUBREAK | MF_MENUBARBREAK)) && i > 0) {
            closeColumn();
            y = 0;
        }
        int w, h;
        if (it.flags & MF_SEPARATOR) {
            w = 20;
            h = kSeparatorHeight;
        } else if (it.flags & MF_OWNERDRAW) {
            MeasureItemStruct mis;
            mis.ctlType = ODT_MENU;
            mis.itemId = it.id;
            mis.itemData = it.data;
            // The owner measures its item while the layout runs; a height left at 0 falls back to
            // the normal one.
            ws.SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<std::intptr_t>(&mis));
            w = int(mis.itemWidth) + 24;
            h = int(mis.itemHeight ? mis.itemHeight : kItemHeight);
        } else {
            // The padding leaves room for the check mark at the left, where PaintPopup starts the
            // text 20 in, and for the submenu sign at the right.
            w = probe.GetTextExtent(Menu::Label(it.text)).cx + 40;
            std::string key = Menu::KeyText(it.text);
            if (!key.empty()) w += probe.GetTextExtent(key).cx + 16;
            h = kItemHeight;
        }
        rects.push_back(Rect{x, y, x + w, y + h});
        column.push_back(i);
        colWidth = std::max(colWidth, w);
        y += h;
        height = std::max(height, y);
    }
    // The last column has no break after it and must be closed here, or its items keep uneven
    // widths and x lacks it.
    closeColumn();
    return Size{x, height};
}

void PaintPopup(WindowSystem& ws, Win& w) {
    PaintStruct ps;
    gfx::DeviceContext* dc = ws.BeginPaint(w.h, ps);
    if (!dc || !w.menuShown) {
        ws.EndPaint(w.h, ps);
        return;
    }
    Menu& m = *w.menuShown;
    FillColor(*dc, ws.GetClientRect(w.h), gfx::kColorMenu);
    dc->SetBkMode(gfx::kTransparent);
    // The rectangles date from when the pop-up opened, so the loop is bounded by both counts in
    // case the menu has changed since.
    for (std::size_t i = 0; i < m.Count() && i < w.itemRects.size(); ++i) {
        Menu::Item& it = m.At(i);
        Rect r = w.itemRects[i];
        bool hi = int(i) == w.highlight;
        if (it.flags & MF_SEPARATOR) {
            FillColor(*dc, Rect{r.left + 2, r.top + 3, r.right - 2, r.top + 4}, gfx::kColorBtnShadow);
            FillColor(*dc, Rect{r.left + 2, r.top + 4, r.right - 2, r.top + 5}, gfx::kColorBtnHighlight);
            continue;
        }
        // The owner paints the item entirely; no highlight, text or mark is added.
        if (it.flags & MF_OWNERDRAW) {
            DrawItemStruct dis;
            dis.ctlType = ODT_MENU;
            dis.itemId = it.id;
            dis.itemState = (hi ? std::uint32_t(ODS_SELECTED) : 0u) | ((it.flags & MF_GRAYED) ? std::uint32_t(ODS_GRAYED) : 0u) |
                            ((it.flags & MF_CHECKED) ? std::uint32_t(ODS_CHECKED) : 0u);
            dis.hwndItem = w.h;
            dis.hdc = dc;
            dis.rcItem = r;
            dis.itemData = it.data;
            ws.SendMessage(w.menuOwner, WM_DRAWITEM, 0, reinterpret_cast<std::intptr_t>(&dis));
            continue;
        }
        if (hi) FillColor(*dc, r, gfx::kColorHighlight);
        // Grey wins over the highlight, so a disabled item still reads as such under the pointer.
        const int color = (it.flags & MF_GRAYED) ? gfx::kColorGrayText : hi ? gfx::kColorHighlightText : gfx::kColorMenuText;
        DrawMenuText(*dc, r.left + 20, r.top + 1, it.text, color);
        if (it.flags & MF_CHECKED) dc->TextOut(r.left + 6, r.top + 1, "\x95");
        std::string key = Menu::KeyText(it.text);
        // Measured and set back from the right edge, so that the key texts line up there.
        if (!key.empty()) dc->TextOut(r.right - 8 - dc->GetTextExtent(key).cx, r.top + 1, key);
        if (it.flags & MF_POPUP) dc->TextOut(r.right - 12, r.top + 1, ">");
    }
    ws.EndPaint(w.h, ps);
}

bool Selectable(const Menu::Item& it) { return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// The first item whose text marks the character typed (either case); -1 when none does.
int ItemWithMnemonic(const Menu& m, std::uint8_t typed) {
    // Mnemonic gives 0 for a text without a marked letter, so a typed 0 would match the first such
    // item.
    if (!typed) return -1;
    const int key = typed >= 'a' && typed <= 'z' ? typed - 32 : typed;
    for (std::size_t i = 0; i < m.Count(); ++i)
        if (!(m.At(i).flags & MF_BITMAP) && Menu::Mnemonic(m.At(i).text) == key) return int(i);
    return -1;
}

// The first selectable item after `after` (round the end) whose label begins with the character
// typed (either case); -1 when none does.
int ItemStartingWith(const Menu& m, std::uint8_t typed, int after) {
    if (typed <= ' ') return -1;
    const int n = int(m.Count());
    for (int k = 1; k <= n; ++k) {
        // Starts after the highlight and comes to it last: after 1 of 4 items the order is 2, 3,
        // 0, 1. With no highlight it starts at 0. Typing a letter again thus steps through its
        // items.
        const int i = ((after < 0 ? -1 : after) + k) % n;
        const Menu::Item& it = m.At(std::size_t(i));
        if (!Selectable(it) || (it.flags & (MF_BITMAP | MF_OWNERDRAW))) continue;
        const std::string label = Menu::Label(it.text);
        if (!label.empty() && std::tolower(std::uint8_t(label[0])) == std::tolower(typed)) return i;
    }
    return -1;
}

}  // namespace

std::intptr_t MenuWindowProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    WindowSystem& ws = WindowSystem::Get();
    Win* w = ws.impl().W(h);
    if (w && msg == WM_PAINT) {
        PaintPopup(ws, *w);
        return 0;
    }
    // A click on the pop-up must leave the activation with the window that opened it.
    if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    return ws.DefWindowProc(h, msg, wp, lp);
}

// Shows one pop-up and runs its own input loop until something is chosen or the menu closes; a
// submenu is a nested call. A positive result is the command, 0 means closed without one, and -1
// from a nested call tells the caller to close as well.
int WindowSystem::Impl::Track(Menu* m, Point at, HWND owner, int depth, std::uint32_t flags) {
    const bool choices = (flags & TPM_CHOICES) != 0;
    if (!m || depth > 8) return 0;
    std::vector<Rect> rects;
    Size size = LayoutPopup(ws, *m, owner, rects);
    Rect r{at.x, at.y, at.x + size.cx + 2, at.y + size.cy + 2};
    Rect screen = ws.ScreenRect();
    // Right and bottom are corrected first, then left and top, so a pop-up larger than the screen
    // keeps its upper left corner in view.
    if (r.right > screen.right) r = r.Offset(screen.right - r.right, 0);
    if (r.bottom > screen.bottom) r = r.Offset(0, screen.bottom - r.bottom);
    if (r.left < 0) r = r.Offset(-r.left, 0);
    if (r.top < 0) r = r.Offset(0, -r.top);
    HWND popup = ws.CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST, kMenuClass, "",
                                   WS_POPUP | WS_BORDER, r, 0, 0);
    if (!popup) return 0;
    Win* pw = W(popup);
    pw->menuShown = m;
    pw->itemRects = rects;
    pw->menuOwner = owner;
    // Shows the window without activating it.
    ws.ShowWindow(popup, SW_SHOWNA);
    // Both counters are lowered again after the loop. No path may return in between, or the system
    // would go on as if a menu were open.
    ++ws.menuDepth_;
    ++rawLoops;
    // Repaints and tells the owner only when the highlight really changes. An item with a submenu
    // is reported by position, any other by its id. Items that cannot be chosen may be highlighted
    // too.
    auto setHighlight = [&](int i) {
        Win* p = W(popup);
        if (!p || p->highlight == i) return;
        p->highlight = i;
        ws.InvalidateRect(popup, nullptr, false);
        if (i >= 0) {
            const Menu::Item& it = m->At(std::size_t(i));
            ws.SendMessage(owner, WM_MENUSELECT, MakeLong(it.sub ? std::uint32_t(i) : it.id, it.flags),
                           reinterpret_cast<std::intptr_t>(m));
        }
    };
    auto itemAt = [&](Point s) {
        Point c = ws.ScreenToClient(popup, s);
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (rects[i].Contains(c.x, c.y)) return int(i);
        return -1;
    };
    // Skips separators and disabled items and wraps round; going down with nothing highlighted
    // starts at item 0. If nothing is selectable the highlight stays.
    auto step = [&](int dir) {
        int n = int(m->Count());
        if (n == 0) return;
        int i = W(popup)->highlight;
        for (int k = 0; k < n; ++k) {
            i = (i + dir + n) % n;
            if (i < 0) i = n - 1;
            if (Selectable(m->At(std::size_t(i)))) {
                setHighlight(i);
                return;
            }
        }
    };
    if (choices) {
        // the keys start at the current choice
        for (std::size_t i = 0; i < m->Count(); ++i)
            if ((m->At(i).flags & MF_CHECKED) && Selectable(m->At(i))) {
                setHighlight(int(i));
                break;
            }
    }
    int result = 0;
    auto choose = [&](int i) -> bool {  // true when tracking ends
        if (i < 0 || !Selectable(m->At(std::size_t(i)))) return false;
        Menu::Item& it = m->At(std::size_t(i));
        if (it.sub) {
            // Sent before the submenu is laid out, so the owner can still enable, check or change
            // its items.
            ws.SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<std::uintptr_t>(it.sub.get()),
                           MakeLong(std::uint32_t(i), 0));
            Rect ir = rects[std::size_t(i)];
            Point p = ws.ClientToScreen(popup, Point{ir.right, ir.top});
            int sub = Track(it.sub.get(), p, owner, depth + 1);
            if (sub > 0) {
                result = sub;
                return true;
            }
            // With 0 only the submenu closed, for example by Escape, and this level goes on.
            return sub < 0;  // cancelled outright
        }
        result = int(it.id);
        return true;
    };
    InputEvent ev;
    bool done = false;
    // Input is taken straight from the source here and does not reach the windows while the menu
    // is open.
    while (!done && NextRawInput(ev)) {
        switch (ev.kind) {
            case InputEvent::kMove: {
                int i = itemAt(ev.pos);
                if (i >= 0) setHighlight(i);
                break;
            }
            case InputEvent::kButtonDown:
                // Pressing inside does nothing yet; the choice falls on release, so the pointer
                // can be dragged to an item. Pressing outside closes the menu.
                if (!W(popup)->rect.Contains(ev.pos.x, ev.pos.y)) {
                    result = depth > 0 ? -1 : 0;
                    done = true;
                }
                break;
            case InputEvent::kButtonUp: {
                int i = itemAt(ev.pos);
                if (i >= 0) {
                    setHighlight(i);
                    done = choose(i);
                }
                break;
            }
            case InputEvent::kKeyDown:
                switch (ev.key) {
                    case VK_ESCAPE: result = 0; done = true; break;
                    case VK_LEFT:
                        // Left goes back from a submenu to its parent; the outermost pop-up
                        // ignores it.
                        if (depth > 0) result = 0, done = true;
                        break;
                    case VK_UP: step(-1); break;
                    case VK_DOWN: step(1); break;
                    case VK_RIGHT:
                        // Right only opens submenus; it does not choose a command.
                        if (W(popup)->highlight >= 0 && m->At(std::size_t(W(popup)->highlight)).sub)
                            done = choose(W(popup)->highlight);
                        break;
                    case VK_RETURN: done = choose(W(popup)->highlight); break;
                    default:
                        if (choices) {
                            // In a list of choices a letter moves the highlight and Return
                            // confirms. In a normal menu a marked letter chooses at once.
                            if (int i = ItemStartingWith(*m, ev.character, W(popup)->highlight); i >= 0) setHighlight(i);
                        } else if (int i = ItemWithMnemonic(*m, ev.character); i >= 0) {
                            setHighlight(i);
                            done = choose(i);
                        }
                        break;
                }
                break;
            default:
                break;
        }
    }
    if (!done) result = depth > 0 ? -1 : 0;  // the input ran out
    --ws.menuDepth_;
    --rawLoops;
    ws.DestroyWindow(popup);
    // Only the outermost pop-up reports the end: flags of 0xFFFF with no menu are the usual sign
    // that a menu closed. The internal -1 does not leave this function there.
    if (depth == 0) {
        ws.SendMessage(owner, WM_MENUSELECT, MakeLong(0, 0xFFFF), 0);
        if (result < 0) result = 0;
    }
    return result;
}

int WindowSystem::TrackPopupMenu(HMENU m, std::uint32_t flags, Point at, HWND owner) {
    if (!m || !IsWindow(owner)) return 0;
    SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<std::uintptr_t>(m), 0);
    int id = d_->Track(m, at, owner, 0, flags);
    // With this flag the caller gets the id and nothing is posted; 0 means nothing was chosen.
    if (flags & TPM_RETURNCMD) return id;
    // Posted, so the command runs after the caller has returned. Ids from SC_SIZE up are system
    // commands.
    if (id) PostMessage(owner, id >= int(SC_SIZE) ? WM_SYSCOMMAND : WM_COMMAND, std::uintptr_t(id), 0);
    return 1;
}

void WindowSystem::Impl::TrackMenuBar(Win& w, int item) {
    HWND h = w.h;
    Menu* bar = w.menu;
    if (!bar || item < 0 || std::size_t(item) >= bar->Count()) return;
    ws.SendMessage(h, WM_INITMENU, reinterpret_cast<std::uintptr_t>(bar), 0);
    // The handler of WM_INITMENU may have destroyed the window, set another menu or removed items,
    // so all three are checked again before the item is used.
    if (!W(h) || W(h)->menu != bar || std::size_t(item) >= bar->Count()) return;
    Menu::Item& it = bar->At(std::size_t(item));
    auto rects = MenuBarLayout(w);
    Rect r = rects[std::size_t(item)].Offset(w.rect.left, w.rect.top);
    int id = 0;
    HWND target = h;
    if (it.flags & MF_SYSMENU) {
        // The system menu of the maximised MDI child.
        target = HWND(it.data);
        HMENU sys = ws.GetSystemMenu(target, false);
        id = Track(sys, Point{r.left, r.bottom}, h, 0);
        if (id) ws.PostMessage(target, WM_SYSCOMMAND, std::uintptr_t(id), 0);
        return;
    }
    if (it.flags & MF_BITMAP) {
        // A bitmap item acts as a button: its id goes at once to the active MDI child as a system
        // command.
        Win* client = MdiClientInFrame(w);
        if (client && client->mdiActive) ws.PostMessage(client->mdiActive, WM_SYSCOMMAND, it.id, 0);
        return;
    }
    // Keeps the bar item highlighted while its pop-up is open.
    W(h)->highlight = item;
    W(h)->ncDirty = true;
    if (it.sub) {
        ws.SendMessage(h, WM_INITMENUPOPUP, reinterpret_cast<std::uintptr_t>(it.sub.get()),
                       MakeLong(std::uint32_t(item), 0));
        // Opens below the bar item, at its lower left corner in screen coordinates.
        id = Track(it.sub.get(), Point{r.left, r.bottom}, h, 0);
    } else if (Selectable(it)) {
        // A bar item without a submenu is a command of its own.
        id = int(it.id);
    }
    // Tracking runs the owner's handlers, so the window is looked up again before its highlight is
    // cleared.
    if (Win* again = W(h)) {
        again->highlight = -1;
        again->ncDirty = true;
    }
    if (id) ws.PostMessage(h, id >= int(SC_SIZE) ? WM_SYSCOMMAND : WM_COMMAND, std::uintptr_t(id), 0);
}

// A typed letter opens the bar item that marks it, and no match does nothing. A 0 opens the first
// ordinary menu.
void WindowSystem::Impl::KeyMenu(Win& w, std::uint8_t typed) {
    Menu* bar = w.menu;
    if (!bar) return;
    int item = -1;
    if (typed) {
        item = ItemWithMnemonic(*bar, typed);
    } else {
        // The bar's first menu of the program (a maximised child's system menu comes before it).
        for (std::size_t i = 0; i < bar->Count() && item < 0; ++i)
            if (!(bar->At(i).flags & (MF_BITMAP | MF_SYSMENU))) item = int(i);
    }
    if (item >= 0) TrackMenuBar(w, item);
}

// Returns true when the key has been dealt with, so the caller must not pass the message on.
bool WindowSystem::TranslateAccelerator(HWND h, const AcceleratorTable& table, const MSG& msg) {
    if (!IsWindow(h)) return false;
    int vk = 0;
    std::uint8_t ch = 0;
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) vk = int(msg.wParam);
    else if (msg.message == WM_CHAR) ch = std::uint8_t(msg.wParam);
    else return false;
    std::uint16_t mods = 0;
    if (GetKeyState(VK_SHIFT)) mods |= AcceleratorTable::kShift;
    if (GetKeyState(VK_CONTROL)) mods |= AcceleratorTable::kControl;
    if (GetKeyState(VK_MENU)) mods |= AcceleratorTable::kAlt;
    // Key messages are matched by virtual key; WM_CHAR is matched by character, with -1 for no
    // key.
    std::uint16_t cmd = vk ? table.Match(vk, 0, mods) : table.Match(-1, ch, mods);
    if (!cmd) return false;
    HMENU bar = GetMenu(h);
    if (bar) {
        // Gives the program the chance to bring its menu up to date, so the state read next is
        // current.
        SendMessage(h, WM_INITMENU, reinterpret_cast<std::uintptr_t>(bar), 0);
        std::uint32_t state = GetMenuState(bar, cmd, MF_BYCOMMAND);
        // The key of a disabled command is swallowed without running it. A command that is not in
        // the menu is sent as usual.
        if (state != 0xFFFFFFFFu && (state & (MF_GRAYED | MF_DISABLED))) return true;
    }
    // A high word of 1 tells the receiver that the command came from an accelerator and not from a
    // menu.
    SendMessage(h, WM_COMMAND, MakeLong(cmd, 1), 0);
    return true;
}

// Handles ctrl with F4 and F6 for the active MDI child. The commands are posted to the child, so
// it closes or switches after this call, and true tells the caller that the key is used up.
bool WindowSystem::TranslateMDISysAccel(HWND clientH, const MSG& msg) {
    Win* client = d_->W(clientH);
    if (!client || msg.message != WM_KEYDOWN || !client->mdiActive || !GetKeyState(VK_CONTROL)) return false;
    if (int(msg.wParam) == VK_F4) {
        PostMessage(client->mdiActive, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    if (int(msg.wParam) == VK_F6) {
        PostMessage(client->mdiActive, WM_SYSCOMMAND, SC_NEXTWINDOW, 0);
        return true;
    }
    return false;
}

}  // namespace tw::platform::ui
