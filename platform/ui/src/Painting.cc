// Painting: invalid regions, device contexts on the top-level surfaces,
// the non-client areas, presenting to the display and the screen snapshot.
#include <algorithm>
#include <cstring>

#include "WsImpl.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/Display.h"

namespace tw::platform::ui {

using gfx::DeviceContext;
using gfx::Region;

void FillColor(DeviceContext& dc, const Rect& r, int sysColor) {
    dc.FillRect(r, gfx::Brush{gfx::BrushStyle::kSolid, gfx::GetSysColor(sysColor), nullptr});
}

// The marker for the mnemonic is handled by Menu::Label and Menu::MnemonicPos. The label is drawn
// whole, and a one-pixel bar then goes under one character. Its ends come from measuring the label
// up to that character and again with it included, so the bar fits proportional fonts too.
void DrawMenuText(DeviceContext& dc, int x, int y, const std::string& text, int sysColor) {
    const std::string label = Menu::Label(text);
    dc.SetTextColor(gfx::GetSysColor(sysColor));
    dc.TextOut(x, y, label);
    const int at = Menu::MnemonicPos(text);
    // A negative position means the text has no mnemonic, so the label stays without an underline.
    if (at < 0) return;
    const int from = dc.GetTextExtent(label.substr(0, std::size_t(at))).cx;
    const int to = dc.GetTextExtent(label.substr(0, std::size_t(at) + 1)).cx;
    const int base = y + dc.GetTextMetrics().ascent + 1;
    FillColor(dc, Rect{x + from, base, x + to, base + 1}, sysColor);
}

// The face is filled first and the edges go over it. Bottom and right are drawn last, so the
// corners they share with the top and left edges take the second colour. The box covers exactly r,
// edges included.
void Draw3dBox(DeviceContext& dc, const Rect& r, bool sunken) {
    if (r.IsEmpty()) return;
    FillColor(dc, r, gfx::kColorBtnFace);
    int light = sunken ? gfx::kColorBtnShadow : gfx::kColorBtnHighlight;
    int dark = sunken ? gfx::kColorBtnHighlight : gfx::kColor3dDkShadow;
    FillColor(dc, Rect{r.left, r.top, r.right, r.top + 1}, light);
    FillColor(dc, Rect{r.left, r.top, r.left + 1, r.bottom}, light);
    FillColor(dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    FillColor(dc, Rect{r.right - 1, r.top, r.right, r.bottom}, dark);
}

// The rectangle is in client coordinates, and a null one means the whole client area. It is
// clipped to the client first, and an empty result leaves the erase flag alone as well. The flag
// is one per window and adds up over calls: one call that asks for erasing makes the next
// BeginPaint erase, even if later calls do not ask.
void WindowSystem::Impl::Invalidate(Win& w, const Rect* r, bool erase) {
    Rect c = ClientInWindow(w);
    Rect all{0, 0, c.Width(), c.Height()};
    Rect add = r ? r->Intersect(all) : all;
    if (add.IsEmpty()) return;
    w.invalid.Union(Region(add));
    if (erase) w.erase = true;
}

// Works out which part of a window may be drawn on, in the coordinates of the top-level surface.
// Child lists run from the topmost window to the lowest, so a sibling that comes before a window
// in the list covers it. Other top-level windows play no part, because each has a surface of its
// own.
gfx::Region WindowSystem::Impl::VisibleRegion(const Win& w, bool client) const {
    Point off = OffsetInTop(w);
    Rect own = client ? ClientInWindow(w).Offset(off.x, off.y)
                      : Rect{off.x, off.y, off.x + w.rect.Width(), off.y + w.rect.Height()};
    Region reg(own);
    // Children of this window are not painted over.
    if (client)
        for (HWND c : w.children) {
            const Win* cw = W(c);
            if (!(cw->style & WS_VISIBLE)) continue;
            Point co = OffsetInTop(*cw);
            reg.Subtract(Region(Rect{co.x, co.y, co.x + cw->rect.Width(), co.y + cw->rect.Height()}));
        }
    // Nor are siblings above it, at every level; and the parents clip.
    const Win* cur = &w;
    // Climbs one level per round. The region is cut to the parent's client area, then loses the
    // visible siblings in front of the current window. The same is done for the parent among its
    // own siblings, so a pane that covers an ancestor also covers this window.
    while (cur->parent) {
        const Win* p = W(cur->parent);
        Point po = OffsetInTop(*p);
        reg.Intersect(Region(ClientInWindow(*p).Offset(po.x, po.y)));
        for (HWND s : p->children) {
            // Siblings from here on lie below the window and cannot hide it, so the walk ends at
            // the window itself.
            if (s == cur->h) break;
            const Win* sw = W(s);
            if (!(sw->style & WS_VISIBLE)) continue;
            Point so = OffsetInTop(*sw);
            reg.Subtract(Region(Rect{so.x, so.y, so.x + sw->rect.Width(), so.y + sw->rect.Height()}));
        }
        cur = p;
    }
    return reg;
}

// Drawing goes straight to the surface of the top-level window: the origin is moved to the
// window's client or frame corner and the clip is the visible region. A limit must be in surface
// coordinates like the clip. The context is owned by dcs and the caller gets a plain pointer, good
// until ReleaseDC removes it. Since dcs holds unique_ptrs, growth of the vector does not move a
// context already handed out.
DeviceContext* WindowSystem::Impl::MakeDC(Win& w, bool client, const Region* limit) {
    Win* top = Top(w);
    auto dc = std::make_unique<DeviceContext>(top->surface);
    Point off = OffsetInTop(w);
    Rect c = ClientInWindow(w);
    if (client) dc->SetViewportOrg(off.x + c.left, off.y + c.top);
    else dc->SetViewportOrg(off.x, off.y);
    Region clip = VisibleRegion(w, client);
    if (limit) clip.Intersect(*limit);
    dc->SelectClipRegion(clip);
    Rect b = clip.Bounds();
    if (!b.IsEmpty()) {
        // The area counts as dirty from the moment the context is made, whether or not something
        // is drawn. The dirty area is one box around all clips: clips 0,0,10,10 and 50,50,60,60
        // give 0,0,60,60. Present sends that box and empties it.
        top->dirty = top->dirty.IsEmpty() ? b
                                          : Rect{std::min(top->dirty.left, b.left), std::min(top->dirty.top, b.top),
                                                 std::max(top->dirty.right, b.right),
                                                 std::max(top->dirty.bottom, b.bottom)};
    }
    dcs.push_back(std::move(dc));
    return dcs.back().get();
}

gfx::DeviceContext* WindowSystem::GetDC(HWND h) {
    Win* w = d_->W(h);
    return w ? d_->MakeDC(*w, true, nullptr) : nullptr;
}

gfx::DeviceContext* WindowSystem::GetWindowDC(HWND h) {
    Win* w = d_->W(h);
    return w ? d_->MakeDC(*w, false, nullptr) : nullptr;
}

// The window handle is ignored and the context is found by its address. A pointer that is not in
// the list, null included, changes nothing.
void WindowSystem::ReleaseDC(HWND, gfx::DeviceContext* dc) {
    auto& v = d_->dcs;
    v.erase(std::remove_if(v.begin(), v.end(), [dc](const auto& p) { return p.get() == dc; }), v.end());
}

// Takes over the pending invalid region and clears it before anything is drawn, so an invalidation
// made by the paint handler itself counts as new. The context is clipped to the old region, moved
// from client to surface coordinates. PaintStruct gets bounding boxes in client coordinates.
gfx::DeviceContext* WindowSystem::BeginPaint(HWND h, PaintStruct& ps) {
    Win* w = d_->W(h);
    if (!w) return nullptr;
    Region inv = w->invalid;
    bool erase = w->erase;
    w->invalid = Region();
    w->erase = false;
    ps.paint = inv.Bounds();
    // The changed region is kept apart from the invalid one. InvalidateRect and ScrollWindow add
    // to it, while the internal Invalidate used for moves, raises and resizes does not. A handler
    // can so tell new content from a mere repaint.
    ps.changed = w->changed.Bounds();
    w->changed = Region();
    ps.erase = erase;
    Point off = d_->OffsetInTop(*w);
    Rect c = d_->ClientInWindow(*w);
    Region limit = inv;
    limit.Offset(off.x + c.left, off.y + c.top);
    DeviceContext* dc = d_->MakeDC(*w, true, &limit);
    ps.dc = dc;
    // The background is erased through the paint's own context, so the same clip holds. This comes
    // after ps.dc is set and before the caller gets the context to paint over it.
    if (erase) SendMessage(h, WM_ERASEBKGND, reinterpret_cast<std::uintptr_t>(dc), 0);
    return dc;
}

void WindowSystem::EndPaint(HWND h, const PaintStruct& ps) {
    // Only the paint's own DC ends: a DC another window holds stays whatever was made after it.
    if (ps.dc) ReleaseDC(h, ps.dc);
}

// Does the same clipping twice: once inside Invalidate for the invalid region, and once here to
// record the area as changed content for the next BeginPaint.
void WindowSystem::InvalidateRect(HWND h, const Rect* rect, bool erase) {
    Win* w = d_->W(h);
    if (!w) return;
    d_->Invalidate(*w, rect, erase);
    Rect c = d_->ClientInWindow(*w);
    Rect all{0, 0, c.Width(), c.Height()};
    Rect add = rect ? rect->Intersect(all) : all;
    if (!add.IsEmpty()) w->changed.Union(Region(add));
}

// A null rectangle validates the whole window. The erase flag and the changed region stay as they
// are, so a later invalidation still carries them into BeginPaint.
void WindowSystem::ValidateRect(HWND h, const Rect* rect) {
    Win* w = d_->W(h);
    if (!w) return;
    if (!rect) w->invalid = Region();
    else w->invalid.Subtract(Region(*rect));
}

bool WindowSystem::GetUpdateRect(HWND h, Rect* rect) const {
    Win* w = d_->W(h);
    if (!w) return false;
    if (rect) *rect = w->invalid.Bounds();
    return !w->invalid.IsEmpty();
}

// Paints now instead of waiting for the loop: a pending frame first, then the client through a
// sent WM_PAINT. A window that is hidden, or has a hidden ancestor, is left as it is and keeps its
// invalid region.
void WindowSystem::UpdateWindow(HWND h) {
    Win* w = d_->W(h);
    if (!w || !IsWindowVisible(h)) return;
    if (w->ncDirty) d_->DrawNonClient(*w);
    if (!w->invalid.IsEmpty()) {
        SendMessage(h, WM_PAINT);
        // The handler may have destroyed the window, so it is looked up again. Clearing the region
        // covers handlers that do not call BeginPaint.
        if (Win* again = d_->W(h)) again->invalid = Region();
    }
}

// Shifts the client's pixels on the shared surface where that is possible and invalidates the
// strips that come into view; otherwise the whole client is repainted. Child windows are moved by
// the same amount in both cases.
void WindowSystem::ScrollWindow(HWND h, int dx, int dy) {
    Win* w = d_->W(h);
    if (!w || (dx == 0 && dy == 0)) return;
    Rect c = GetClientRect(h);
    // Every pixel of the client shows other content now.
    w->changed = Region(c);
    Win* top = d_->Top(*w);
    Point off = d_->OffsetInTop(*w);
    Rect cw = d_->ClientInWindow(*w);
    Rect dev = c.Offset(off.x + cw.left, off.y + cw.top);
    Region vis = d_->VisibleRegion(*w, true);
    // Move the pixels that stay visible.
    Rect src = dev.Intersect(dev.Offset(-dx, -dy));
    gfx::Surface& s = *top->surface;
    // Copying needs the whole client to be visible. With a child or a sibling over it, the surface
    // holds their pixels there, and the copy would drag them along.
    if (!src.IsEmpty() && vis == Region(dev)) {
        Rect dst = src.Offset(dx, dy);
        int rowBytes = src.Width() * 4;
        // Source and target share one surface, so row order matters. Moving down copies from the
        // last row up, moving up from the first row down; otherwise a row would be overwritten
        // before it was read. Within a row memmove takes care of the overlap when the shift is
        // sideways.
        if (dy > 0) {
            for (int y = src.Height() - 1; y >= 0; --y)
                std::memmove(s.Row(dst.top + y) + dst.left * 4, s.Row(src.top + y) + src.left * 4, rowBytes);
        } else {
            for (int y = 0; y < src.Height(); ++y)
                std::memmove(s.Row(dst.top + y) + dst.left * 4, s.Row(src.top + y) + src.left * 4, rowBytes);
        }
        // The invalid part moves along.
        w->invalid.Offset(dx, dy);
        w->invalid.Intersect(Region(c));
        // One strip per direction. With a client 100 wide and dx = -5 the first strip spans
        // columns 95 to 100; with dx = 5 it spans 0 to 5. A zero shift gives an empty rectangle,
        // which the loop below skips.
        Rect uncovered[2] = {
            dx > 0 ? Rect{0, 0, dx, c.bottom} : dx < 0 ? Rect{c.right + dx, 0, c.right, c.bottom} : Rect{},
            dy > 0 ? Rect{0, 0, c.right, dy} : dy < 0 ? Rect{0, c.bottom + dy, c.right, c.bottom} : Rect{}};
        for (const Rect& u : uncovered)
            if (!u.IsEmpty()) d_->Invalidate(*w, &u, true);
        top->dirty = top->surface->Bounds();
    } else {
        d_->Invalidate(*w, nullptr, true);
    }
    // Child windows move with the content.
    for (HWND ch : w->children) {
        // The child's rectangle is relative to the parent's client, so the shift is simply added.
        // Resized repaints the child and the place it left, but no WM_MOVE is sent.
        Win* k = d_->W(ch);
        Rect old = k->rect;
        k->rect = k->rect.Offset(dx, dy);
        k->normal = k->rect;
        d_->Resized(*k, old);
    }
}

// Nothing is drawn here. The flag is picked up by UpdateWindow, or by FindPaint when a loop looks
// for paint work.
void WindowSystem::RedrawFrame(HWND h) {
    Win* w = d_->W(h);
    if (w) w->ncDirty = true;
}

gfx::SurfacePtr WindowSystem::SurfaceOf(HWND h) const {
    Win* w = d_->W(h);
    return (w && !w->parent) ? w->surface : nullptr;
}

// Copies the surfaces as they stand, without running pending paints first. The picture is 1024 by
// 768 whatever size the display reports.
gfx::Surface WindowSystem::Snapshot() const {
    gfx::Surface screen(1024, 768, 32);
    screen.Clear(gfx::GetSysColor(gfx::kColorBackground) & 0xFFFFFF);
    // A ColorRef has red in its low byte, while the surface wants red in the third. So 0xFF8040
    // becomes 0x4080FF.
    auto rgb = [](gfx::ColorRef c) { return std::uint32_t((c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF)); };
    screen.Clear(rgb(gfx::GetSysColor(gfx::kColorBackground)));
    // The list starts with the topmost window, so walking it backwards copies that one last and it
    // covers the others.
    for (auto it = d_->tops.rbegin(); it != d_->tops.rend(); ++it) {
        const Win* w = d_->W(*it);
        if (!(w->style & WS_VISIBLE) || !w->surface) continue;
        // The window may hang over the screen's edge. With its left side at -10 the copy starts at
        // screen column 0 and at column 10 of the window's surface.
        Rect dst = w->rect.Intersect(screen.Bounds());
        for (int y = dst.top; y < dst.bottom; ++y)
            std::memcpy(screen.Row(y) + dst.left * 4,
                        w->surface->Row(y - w->rect.top) + (dst.left - w->rect.left) * 4,
                        std::size_t(dst.Width()) * 4);
    }
    return screen;
}

// The dirty box is dropped even without a display or while the window is hidden. Nothing is lost
// by that, since ShowWindow invalidates the whole tree when the window appears.
void WindowSystem::Impl::Present(Win& top) {
    if (top.dirty.IsEmpty()) return;
    if (ws.display_ && (top.style & WS_VISIBLE)) ws.display_->Present(top.h, *top.surface, top.dirty);
    top.dirty = Rect{};
}

void WindowSystem::Impl::PresentAll() {
    for (HWND t : tops) Present(*W(t));
}

// ---- non-client drawing ----

namespace {

// The kinds are shared by DrawFrameOf and DrawMenuBar, which pass the same numbers. Glyphs have a
// fixed size around the centre of the box and do not grow with it.
void DrawGlyphBox(DeviceContext& dc, const Rect& r, int kind) {
    Draw3dBox(dc, r, false);
    gfx::Brush black{gfx::BrushStyle::kSolid, 0, nullptr};
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    switch (kind) {
        case 0:  // close: a cross
            for (int i = -3; i <= 3; ++i) {
                dc.FillRect(Rect{cx + i, cy + i, cx + i + 1, cy + i + 1}, black);
                dc.FillRect(Rect{cx + i, cy - i, cx + i + 1, cy - i + 1}, black);
            }
            break;
        case 1:  // maximise: a box
            dc.FrameRect(Rect{cx - 4, cy - 4, cx + 4, cy + 4}, black);
            dc.FillRect(Rect{cx - 4, cy - 4, cx + 4, cy - 2}, black);
            break;
        case 2:  // minimise: a bar
            dc.FillRect(Rect{cx - 4, cy + 2, cx + 3, cy + 4}, black);
            break;
        case 3:  // restore: two boxes
            dc.FrameRect(Rect{cx - 2, cy - 5, cx + 5, cy + 1}, black);
            dc.FrameRect(Rect{cx - 5, cy - 2, cx + 2, cy + 4}, black);
            break;
        default:  // system menu: a dash
            dc.FillRect(Rect{cx - 4, cy - 1, cx + 4, cy + 1}, black);
            break;
    }
}

}  // namespace

// Gives one rectangle per menu item, in window coordinates and in the order of the menu, so an
// index into the result is also an item's index. Without a menu the result is empty.
std::vector<Rect> WindowSystem::Impl::MenuBarLayout(Win& w) const {
    std::vector<Rect> out;
    if (!w.menu) return out;
    Rect in = Insets(w);
    int border = (w.style & WS_THICKFRAME) ? 4 : (w.style & WS_DLGFRAME) ? 3 : (w.style & WS_BORDER) ? 1 : 0;
    int top = in.top - 20 - ((w.style & WS_HSCROLL) ? 0 : 0);
    // Text can only be measured through a device context, so a one-pixel surface stands in for the
    // window's. The 14 pixels added to a label are the 7 that DrawMenuBar leaves before the text
    // and 7 after it.
    DeviceContext probe(std::make_shared<gfx::Surface>(1, 1, 32));
    int x = border + 2;
    int right = w.rect.Width() - border - 2;
    for (std::size_t i = 0; i < w.menu->Count(); ++i) {
        const Menu::Item& it = w.menu->At(i);
        int width;
        if (it.flags & MF_BITMAP) width = 18;
        else width = probe.GetTextExtent(Menu::Label(it.text)).cx + 14;
        out.push_back(Rect{x, top, x + width, top + 20});
        x += width;
    }
    // Bitmap items after the application's menus sit at the right end (the buttons of a maximised child).
    int n = int(out.size());
    int k = n;
    // Counts back over trailing bitmap items with system command ids. Item 0 is left out, so the
    // first item keeps its place at the left.
    while (k > 1 && (w.menu->At(std::size_t(k - 1)).flags & MF_BITMAP) &&
           w.menu->At(std::size_t(k - 1)).id >= SC_SIZE)
        --k;
    int rx = right;
    // Places these items from the right edge inwards, over the positions the first loop gave them.
    // In a window 400 wide with a border of 4, right is 394 and the last item takes 376 to 394,
    // the one before it 358 to 376.
    for (int i = n - 1; i >= k; --i) {
        out[std::size_t(i)] = Rect{rx - 18, top + 1, rx, top + 19};
        rx -= 18;
    }
    return out;
}

void WindowSystem::Impl::DrawMenuBar(Win& w, DeviceContext& dc, const Rect& bar) {
    FillColor(dc, bar, gfx::kColorMenu);
    auto rects = MenuBarLayout(w);
    dc.SetBkMode(gfx::kTransparent);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Menu::Item& it = w.menu->At(i);
        Rect r = rects[i];
        if (it.flags & MF_BITMAP) {
            int kind = it.id == SC_CLOSE ? 0 : it.id == SC_RESTORE ? 3 : it.id == SC_MINIMIZE ? 2 : 4;
            DrawGlyphBox(dc, r.Inset(1, 1), kind);
            continue;
        }
        // A grayed item still gets the highlight bar when it is selected, but its text stays gray,
        // since the gray test comes first in the colour choice below.
        if (int(i) == w.highlight) FillColor(dc, r, gfx::kColorHighlight);
        DrawMenuText(dc, r.left + 7, r.top + 3, it.text,
                     (it.flags & MF_GRAYED) ? gfx::kColorGrayText
                     : int(i) == w.highlight ? gfx::kColorHighlightText
                                             : gfx::kColorMenuText);
    }
}

void WindowSystem::Impl::DrawNonClient(Win& w) {
    // Cleared before the message goes out, so a frame marked dirty while it is being drawn is
    // drawn again later.
    w.ncDirty = false;
    if (ws.SendMessage(w.h, WM_NCPAINT, 1, 0) != 0) return;
}

// Draws the frame, caption, menu bar and scroll bars (WM_NCPAINT's default).
void DrawFrameOf(WindowSystem::Impl& d, Win& w) {
    Rect in = d.Insets(w);
    // A window without frame, caption, menu or scroll bars has nothing to draw. Leaving before
    // MakeDC also keeps its area out of the dirty box.
    if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return;
    DeviceContext* dc = d.MakeDC(w, false, nullptr);
    gfx::Region keep(Rect{0, 0, w.rect.Width(), w.rect.Height()});
    Rect full{0, 0, w.rect.Width(), w.rect.Height()};
    int border = (w.style & WS_THICKFRAME) ? 4 : (w.style & WS_DLGFRAME) ? 3 : (w.style & WS_BORDER) ? 1 : 0;
    bool active = w.ncActive;
    if (border) {
        gfx::Brush frameBrush{gfx::BrushStyle::kSolid, 0, nullptr};
        Rect inner = full.Inset(border, border);
        int fill = active ? gfx::kColorActiveBorder : gfx::kColorInactiveBorder;
        // A border of one pixel is just the black outline drawn below. Wider ones get four
        // coloured bands first, and the outline then covers their outermost pixel.
        if (border > 1) {
            FillColor(*dc, Rect{full.left, full.top, full.right, inner.top}, fill);
            FillColor(*dc, Rect{full.left, inner.bottom, full.right, full.bottom}, fill);
            FillColor(*dc, Rect{full.left, inner.top, inner.left, inner.bottom}, fill);
            FillColor(*dc, Rect{inner.right, inner.top, full.right, inner.bottom}, fill);
        }
        dc->FrameRect(full, frameBrush);
    }
    int y = border;
    if ((w.style & WS_CAPTION) == WS_CAPTION) {
        int capH = (w.ex & WS_EX_TOOLWINDOW) ? 14 : 20;
        Rect cap{border, y, full.right - border, y + capH};
        FillColor(*dc, cap, active ? gfx::kColorActiveCaption : gfx::kColorInactiveCaption);
        // The buttons are laid out from the right, each moving the right edge inwards. In a window
        // 200 wide with a border of 4 and a 20-pixel caption, close takes 177 to 195, maximise 157
        // to 175 and minimise 139 to 157. Whatever remains is for the title.
        int bw = capH - 2;
        int right = cap.right - 1;
        if (w.style & WS_SYSMENU) {
            DrawGlyphBox(*dc, Rect{right - bw, cap.top + 1, right, cap.bottom - 1}, 0);
            right -= bw + 2;
        }
        if (!(w.ex & WS_EX_TOOLWINDOW)) {
            if (w.style & WS_MAXIMIZEBOX) {
                DrawGlyphBox(*dc, Rect{right - bw, cap.top + 1, right, cap.bottom - 1},
                             (w.style & WS_MAXIMIZE) ? 3 : 1);
                right -= bw;
            }
            if (w.style & WS_MINIMIZEBOX) {
                DrawGlyphBox(*dc, Rect{right - bw, cap.top + 1, right, cap.bottom - 1}, 2);
                right -= bw;
            }
        }
        int textLeft = cap.left + 4;
        if ((w.style & WS_SYSMENU) && !(w.ex & WS_EX_TOOLWINDOW)) {
            DrawGlyphBox(*dc, Rect{cap.left + 1, cap.top + 1, cap.left + 1 + bw, cap.bottom - 1}, 4);
            textLeft += bw;
        }
        // The clip keeps a long title off the buttons. It has to be undone before the menu bar and
        // scroll bars are drawn through the same context.
        dc->SaveDC();
        dc->IntersectClipRect(Rect{textLeft, cap.top, right - 2, cap.bottom});
        dc->SetBkMode(gfx::kTransparent);
        dc->SetTextColor(gfx::GetSysColor(active ? gfx::kColorCaptionText : gfx::kColorInactiveCaptionText));
        dc->TextOut(textLeft, cap.top + (capH - 16) / 2, w.text);
        dc->RestoreDC(-1);
        y += capH;
    }
    if (!w.parent && w.menu) {
        d.DrawMenuBar(w, *dc, Rect{border, y, full.right - border, y + 20});
        y += 20;
    }
    Rect client = d.ClientInWindow(w);
    for (int bar = 0; bar < 2; ++bar) {
        bool vert = bar == SB_VERT;
        if (!(w.style & (vert ? WS_VSCROLL : WS_HSCROLL))) continue;
        // The bars lie just outside the client rectangle, in the 16 pixels that Insets sets aside
        // for each of them.
        Rect track = vert ? Rect{client.right, client.top, client.right + 16, client.bottom}
                          : Rect{client.left, client.bottom, client.right, client.bottom + 16};
        FillColor(*dc, track, gfx::kColorScrollBar);
        Rect a1 = vert ? Rect{track.left, track.top, track.right, track.top + 16}
                       : Rect{track.left, track.top, track.left + 16, track.bottom};
        Rect a2 = vert ? Rect{track.left, track.bottom - 16, track.right, track.bottom}
                       : Rect{track.right - 16, track.top, track.right, track.bottom};
        Draw3dBox(*dc, a1, false);
        Draw3dBox(*dc, a2, false);
        auto& b = w.bars[bar];
        // The 48 pixels are the two arrows and the thumb, 16 each, so len is how far the thumb can
        // travel. A track of 148 gives 100; with range 0 to 50 and position 25 the thumb starts at
        // 25 * 100 / 50 + 16 = 66. The 64-bit product keeps large ranges from overflowing, and the
        // max > min test keeps the divisor above zero.
        int len = (vert ? track.Height() : track.Width()) - 48;
        if (len > 0 && b.max > b.min) {
            int at = int(std::int64_t(b.pos - b.min) * len / (b.max - b.min)) + 16;
            Rect thumb = vert ? Rect{track.left, track.top + at, track.right, track.top + at + 16}
                              : Rect{track.left + at, track.top, track.left + at + 16, track.bottom};
            Draw3dBox(*dc, thumb, false);
        }
    }
    // With both bars shown, neither track reaches the square where they meet, so it is filled
    // separately.
    if ((w.style & WS_VSCROLL) && (w.style & WS_HSCROLL))
        FillColor(*dc, Rect{client.right, client.bottom, client.right + 16, client.bottom + 16}, gfx::kColorBtnFace);

    d.ws.ReleaseDC(w.h, dc);
}

}  // namespace tw::platform::ui
