// The window tree, messages, input, activation, focus and capture.
#include "tw/platform/ui/WindowSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "WsImpl.h"
#include "tw/platform/Clock.h"
#include "tw/platform/ui/Display.h"

namespace tw::platform::ui {
namespace {

// tolower is undefined for negative values other than EOF, so bytes above 127 have to pass through
// unsigned char first.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

EventLoop& Loop() { return EventLoop::Main(); }

bool IsTop(const Win& w) { return w.parent == 0; }

// Menus and pop-up lists (a pop-up without a dialog frame) are placed by us alone; every other
// top-level window is one a window manager knows.
bool Unmanaged(std::uint32_t style) { return (style & WS_POPUP) && !(style & WS_DLGFRAME); }

}  // namespace

// The instance is made on first use and not deleted, so code that runs while the program exits can
// still call it.
WindowSystem& WindowSystem::Get() {
    static WindowSystem* ws = new WindowSystem();
    return *ws;
}

WindowSystem::WindowSystem() : d_(std::make_unique<Impl>(*this)) { Reset(); }
WindowSystem::~WindowSystem() = default;

// Brings the system back to its starting state, and the constructor uses it for the first set-up
// as well. Windows go first, while their classes, menus and the display are still there, because
// their procedures receive WM_DESTROY and the display is told of each one. The built-in classes
// are registered again after the class table has been emptied.
void WindowSystem::Reset() {
    // Works on a copy, since destroying a window takes it out of tops and may take owned windows
    // with it. A handle that is already gone makes DestroyWindow return false and does no harm.
    auto tops = d_->tops;
    for (HWND h : tops) DestroyWindow(h);
    d_->wins.clear();
    d_->tops.clear();
    d_->classes.clear();
    d_->menus.clear();
    d_->dcs.clear();
    std::memset(d_->keys, 0, sizeof d_->keys);
    d_->clip.clear();
    d_->formatNames.clear();
    d_->clipOpen = d_->clipChanged = false;
    d_->inputEnded = false;
    d_->altAlone = false;
    input_.clear();
    active_ = focus_ = capture_ = 0;
    cursor_ = {};
    caret_ = {};
    menuDepth_ = 0;
    display_ = nullptr;
    foreignSink_ = nullptr;
    RegisterClass(kMdiClientClass, MdiClientProc, 12);
    RegisterClass(kDialogClass, DialogWindowProc, 15);
    RegisterClass(kMenuClass, MenuWindowProc, 4);
    RegisterClass("BUTTON", ButtonProc, 15);
    RegisterClass("STATIC", StaticProc, 15);
    RegisterClass("EDIT", EditProc, 5, 32513);
    RegisterClass("LISTBOX", ListBoxProc, 5);
    d_->lastDown = {};
}

bool WindowSystem::Impl::DoubleClick(HWND target, Point at, std::uint64_t atMs) {
    // Only the controls ask for double clicks; other windows see two presses.
    Win* w = W(target);
    const std::uint64_t read = std::uint64_t(platform::NowMs());
    // The display's time stamp is used when there is one and it does not lie in the future;
    // otherwise the time of reading counts.
    const std::uint64_t now = atMs && atMs <= read ? atMs : read;
    bool wants = w && (Lower(w->cls) == "edit" || Lower(w->cls) == "listbox");
    // A second press counts when it hits the same window, in time, and at most 4 pixels away in
    // each direction. The times are unsigned, so a press stamped earlier than the last one gives a
    // huge difference and counts as single.
    bool dbl = wants && lastDown.window == target && now - lastDown.time <= ws.DoubleClickTime() &&
               std::abs(at.x - lastDown.pos.x) <= 4 && std::abs(at.y - lastDown.pos.y) <= 4;
    // After a double click the memory is emptied, so of three quick presses the second is a double
    // click and the third a plain press again.
    lastDown = dbl ? LastDown{} : LastDown{target, now, at};
    return dbl;
}

// These sizes are also written as plain numbers in Insets, HitTest, MenuBarLayout and DrawFrameOf.
// A change here has to be made there too, or programs will compute layouts that do not match what
// is drawn. Unknown indexes give 0.
int WindowSystem::Metric(int index) const {
    switch (index) {
        case SM_CXSCREEN: return ScreenRect().right;
        case SM_CYSCREEN: return ScreenRect().bottom;
        case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL:
        case SM_CYVTHUMB: case SM_CXHTHUMB: return 16;
        case SM_CYCAPTION: return 20;
        case SM_CYSMCAPTION: return 14;
        case SM_CXBORDER: case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
        case SM_CYMENU: return 20;
        case SM_CXSIZE: case SM_CYSIZE: return 18;
        case SM_CXFRAME: case SM_CYFRAME: return 4;
        case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
        default: return 0;
    }
}

Rect WindowSystem::ScreenRect() const {
    // the display's own screen (windows open to fit it); 1024 x 768 without one
    std::int32_t w = 0, h = 0;
    if (display_ && display_->ScreenSize(&w, &h) && w > 0 && h > 0) return Rect{0, 0, w, h};
    return Rect{0, 0, 1024, 768};
}

// Passing null only detaches. Otherwise the display hears of the existing top-level windows from
// the lowest to the topmost, with their visibility, and they are marked for repainting.
void WindowSystem::AttachDisplay(Display* display) {
    display_ = display;
    if (!display_) return;
    for (auto it = d_->tops.rbegin(); it != d_->tops.rend(); ++it) {
        Win* w = d_->W(*it);
        display_->Created(w->h, w->rect, w->text, Unmanaged(w->style));
        if (w->style & WS_VISIBLE) display_->Shown(w->h, true);
        InvalidateRect(w->h, nullptr, true);
        w->ncDirty = true;
    }
    // Owners are reported in a second pass, because an owner may come later in the list than the
    // window it owns and the display should know both by then.
    for (HWND h : d_->tops)
        if (HWND owner = d_->W(h)->owner) display_->Owned(h, owner);
}

// ---- geometry ----

Rect WindowSystem::Impl::Insets(const Win& w) const {
    Rect in;
    int border = 0;
    if (w.style & WS_THICKFRAME) border = 4;
    else if (w.style & WS_DLGFRAME) border = 3;
    else if (w.style & WS_BORDER) border = 1;
    in.left = in.top = in.right = in.bottom = border;
    bool hideCaption = false;
    if (w.parent && (w.ex & WS_EX_MDICHILD) && (w.style & WS_MAXIMIZE)) hideCaption = false;
    // WS_CAPTION is made of more than one bit, so it must be compared in full. A plain bit test
    // would also accept a window that has just a border or a dialog frame.
    if ((w.style & WS_CAPTION) == WS_CAPTION && !hideCaption)
        in.top += (w.ex & WS_EX_TOOLWINDOW) ? 14 : 20;
    if (!w.parent && w.menu && !(w.style & WS_CHILD)) in.top += 20;
    if (w.style & WS_VSCROLL) in.right += 16;
    if (w.style & WS_HSCROLL) in.bottom += 16;
    return in;
}

Rect WindowSystem::Impl::ClientInWindow(const Win& w) const {
    Rect in = Insets(w);
    // The result is relative to the window's own upper left corner. A window smaller than its
    // frame gets an empty client area, not one with negative size.
    Rect r{in.left, in.top, w.rect.Width() - in.right, w.rect.Height() - in.bottom};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// A top-level rectangle is already in screen coordinates, while a child's is relative to its
// parent's client area. This and ClientOriginScreen call each other up to the top-level window.
// With a top-level window at 100,50 and insets of 4 and 24, a child at 10,10 lands at 114,84.
Rect WindowSystem::Impl::ScreenRect(const Win& w) const {
    if (IsTop(w)) return w.rect;
    Point o = ClientOriginScreen(*W(w.parent));
    return w.rect.Offset(o.x, o.y);
}

Point WindowSystem::Impl::ClientOriginScreen(const Win& w) const {
    Rect s = ScreenRect(w);
    Rect c = ClientInWindow(w);
    return Point{s.left + c.left, s.top + c.top};
}

// Each parent handle on the way up must still be in the window table; the walk does not check for
// a missing one.
Win* WindowSystem::Impl::Top(const Win& w) const {
    const Win* p = &w;
    while (p->parent) p = W(p->parent);
    return const_cast<Win*>(p);
}

// The top-level surface starts at that window's corner, frame included, so the difference between
// the two screen positions is the place on the surface. For a top-level window itself it is 0,0.
Point WindowSystem::Impl::OffsetInTop(const Win& w) const {
    Rect s = ScreenRect(w);
    Rect t = Top(w)->rect;
    return Point{s.left - t.left, s.top - t.top};
}

Rect WindowSystem::GetWindowRect(HWND h) const {
    Win* w = d_->W(h);
    return w ? d_->ScreenRect(*w) : Rect{};
}

Rect WindowSystem::GetClientRect(HWND h) const {
    Win* w = d_->W(h);
    if (!w) return {};
    Rect c = d_->ClientInWindow(*w);
    return Rect{0, 0, c.Width(), c.Height()};
}

// The rectangle as it is stored: relative to the parent's client for a child, in screen
// coordinates for a top-level window.
Rect WindowSystem::GetRelativeRect(HWND h) const {
    Win* w = d_->W(h);
    return w ? w->rect : Rect{};
}

Point WindowSystem::ClientToScreen(HWND h, Point p) const {
    Win* w = d_->W(h);
    if (!w) return p;
    Point o = d_->ClientOriginScreen(*w);
    return Point{p.x + o.x, p.y + o.y};
}

Point WindowSystem::ScreenToClient(HWND h, Point p) const {
    Win* w = d_->W(h);
    if (!w) return p;
    Point o = d_->ClientOriginScreen(*w);
    return Point{p.x - o.x, p.y - o.y};
}

Rect WindowSystem::AdjustWindowRect(const Rect& client, std::uint32_t style, bool hasMenu,
                                    std::uint32_t exStyle) const {
    // Fills a temporary window with the styles and asks Insets, so the answer agrees with real
    // windows. Scroll bar styles are masked out, and a caller who wants bars must add their 16
    // pixels. Insets only asks whether there is a menu, so an empty one will do. A client of
    // 0,0,200,100 with thick frame, caption and menu gives -4,-44,204,104.
    Win probe;
    probe.style = style & ~std::uint32_t(WS_VSCROLL | WS_HSCROLL);
    probe.ex = exStyle;
    probe.parent = (style & WS_CHILD) ? 1 : 0;
    Menu dummy;
    probe.menu = hasMenu && !(style & WS_CHILD) ? &dummy : nullptr;
    probe.parent = 0;
    if (style & WS_CHILD) probe.menu = nullptr;
    Rect in = d_->Insets(probe);
    return Rect{client.left - in.left, client.top - in.top, client.right + in.right,
                client.bottom + in.bottom};
}

// While a window is maximised or minimised this is the place it will be restored to, otherwise its
// current one.
Rect WindowSystem::NormalRect(HWND h) const {
    Win* w = d_->W(h);
    if (!w) return {};
    return (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) ? w->normal : w->rect;
}

// Marks an area of the parent's client for repainting, together with the frames and clients of the
// visible children that touch it, at any depth. Invalidate alone would reach just the one window.
void WindowSystem::Impl::InvalidateUnder(Win& parent, const Rect& r) {
    Invalidate(parent, &r, true);
    for (HWND c : parent.children) {
        Win* cw = W(c);
        if (!(cw->style & WS_VISIBLE)) continue;
        Rect hit = cw->rect.Intersect(r);
        if (hit.IsEmpty()) continue;
        cw->ncDirty = true;
        Rect in = ClientInWindow(*cw);
        // Turns the touched part into the child's own client coordinates. With a child at 10,10
        // and a border of 1, an area starting at 10,10 becomes -1,-1; the part below zero lies on
        // the frame and Invalidate clips it away.
        Rect local = hit.Offset(-cw->rect.left - in.left, -cw->rect.top - in.top);
        InvalidateUnder(*cw, local);
    }
}

bool WindowSystem::MoveWindow(HWND h, const Rect& rect, bool repaint) {
    Win* w = d_->W(h);
    if (!w) return false;
    Rect old = w->rect;
    Rect r = rect;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    // An unchanged rectangle counts as success and sends no messages, so repeated calls from
    // layout code cost nothing.
    if (r == old) return true;
    w->rect = r;
    // While maximised or minimised, the restore rectangle must survive a move, so it is left
    // alone.
    if (!(w->style & (WS_MAXIMIZE | WS_MINIMIZE))) w->normal = r;
    d_->Resized(*w, old);
    Rect c = d_->ClientInWindow(*w);
    if (old.left != r.left || old.top != r.top)
        SendMessage(h, WM_MOVE, 0, MakePoint(r.left + c.left, r.top + c.top));
    if (old.Width() != r.Width() || old.Height() != r.Height())
        SendMessage(h, WM_SIZE, (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                    std::intptr_t(MakeLong(c.Width(), c.Height())));
    return true;
}

// Follows up a new w.rect that the caller has already stored; old is the previous one. It sends no
// WM_MOVE or WM_SIZE, which is left to the callers.
void WindowSystem::Impl::Resized(Win& w, const Rect& old) {
    if (IsTop(w)) {
        // The surface is replaced when the size differs, and the old pixels are not copied over.
        // It is at least one pixel each way, even for an empty window.
        if (!w.surface || w.surface->Width() != w.rect.Width() || w.surface->Height() != w.rect.Height())
            w.surface = std::make_shared<gfx::Surface>(std::max(1, w.rect.Width()),
                                                       std::max(1, w.rect.Height()), 32);
        if (ws.display_) ws.display_->Moved(w.h, w.rect);
    } else if (w.style & WS_VISIBLE) {
        Win* p = W(w.parent);
        // For a child, the place it left must show the parent and the siblings behind it again.
        InvalidateUnder(*p, old);
    }
    w.ncDirty = true;
    Invalidate(w, nullptr, true);
    // Invalidating a window does not reach its children, so the tree is walked. Children need it
    // because they draw on the same surface at positions that have just changed.
    std::function<void(Win&)> all = [&](Win& x) {
        x.ncDirty = true;
        Invalidate(x, nullptr, true);
        for (HWND c : x.children) all(*W(c));
    };
    for (HWND c : w.children) all(*W(c));
}

// The front of a list is the top of the stacking order. A window that is already in front returns
// early, without a repaint or a call to the display.
void WindowSystem::BringToTop(HWND h) {
    Win* w = d_->W(h);
    if (!w) return;
    auto& list = w->parent ? d_->W(w->parent)->children : d_->tops;
    auto it = std::find(list.begin(), list.end(), h);
    if (it == list.begin()) return;
    list.erase(it);
    // Topmost windows (menus) stay above the others.
    auto pos = list.begin();
    if (!(w->ex & WS_EX_TOPMOST))
        while (pos != list.end() && (d_->W(*pos)->ex & WS_EX_TOPMOST)) ++pos;
    list.insert(pos, h);
    if (w->style & WS_VISIBLE) {
        // What the raise uncovers still shows the windows that were over it: each window of the
        // raised tree is erased with its background before it paints, so a part its own paint
        // leaves to the background (the space between a window's child panes) is not left stale.
        w->ncDirty = true;
        d_->Invalidate(*w, nullptr, true);
        std::function<void(Win&)> all = [&](Win& x) {
            x.ncDirty = true;
            d_->Invalidate(x, nullptr, true);
            for (HWND c : x.children) all(*d_->W(c));
        };
        for (HWND c : w->children) all(*d_->W(c));
        if (!w->parent && display_) display_->Raised(h);
    }
}

// Takes a point in screen coordinates and names the part of the window under it. The tests build
// on one another: outside, client, scroll bars, caption buttons, caption, menu bar, and what is
// left is border.
int WindowSystem::HitTest(HWND h, Point p) const {
    Win* w = d_->W(h);
    if (!w) return HTNOWHERE;
    Rect s = d_->ScreenRect(*w);
    if (!s.Contains(p.x, p.y)) return HTNOWHERE;
    Rect c = d_->ClientInWindow(*w).Offset(s.left, s.top);
    if (c.Contains(p.x, p.y)) return HTCLIENT;
    Rect in = d_->Insets(*w);
    int border = (w->style & WS_THICKFRAME) ? 4 : (w->style & WS_DLGFRAME) ? 3 : (w->style & WS_BORDER) ? 1 : 0;
    int x = p.x - s.left, y = p.y - s.top;
    // The right inset contains both the bar and the border. In a window 200 wide with a thick
    // frame the bar covers x from 180 to 195 and the border starts at 196.
    if ((w->style & WS_VSCROLL) && x >= s.Width() - in.right && x < s.Width() - border &&
        y >= c.top - s.top && y < c.bottom - s.top)
        return HTVSCROLL;
    if ((w->style & WS_HSCROLL) && y >= s.Height() - in.bottom && y < s.Height() - border &&
        x >= c.left - s.left && x < c.right - s.left)
        return HTHSCROLL;
    bool caption = (w->style & WS_CAPTION) == WS_CAPTION;
    int capH = (w->ex & WS_EX_TOOLWINDOW) ? 14 : 20;
    if (caption && y >= border && y < border + capH) {
        // Goes through the buttons from the right, lowering the limit after each. With width 200,
        // border 4 and a 20-pixel caption, close starts at 176, maximise at 156 and minimise at
        // 138. A tool window skips all but the close button.
        int right = s.Width() - border;
        int bw = capH - 2;
        if (w->style & WS_SYSMENU) {
            if (x >= right - bw - 2) return HTCLOSE;
            right -= bw + 4;
        }
        if (!(w->ex & WS_EX_TOOLWINDOW)) {
            if ((w->style & WS_MAXIMIZEBOX) && x >= right - bw) return HTMAXBUTTON;
            if (w->style & WS_MAXIMIZEBOX) right -= bw;
            if ((w->style & WS_MINIMIZEBOX) && x >= right - bw) return HTMINBUTTON;
            if ((w->style & WS_SYSMENU) && x < border + bw) return HTSYSMENU;
        }
        return HTCAPTION;
    }
    if (!w->parent && w->menu && y >= border + (caption ? capH : 0) && y < c.top - s.top) return HTMENU;
    return HTBORDER;
}

// Finds the deepest visible window under a screen point. Both lists are searched from the front,
// so the topmost window wins.
HWND WindowSystem::WindowFromPoint(Point p) const {
    for (HWND t : d_->tops) {
        Win* w = d_->W(t);
        if (!(w->style & WS_VISIBLE)) continue;
        if (!w->rect.Contains(p.x, p.y)) continue;
        HWND found = t;
        for (;;) {
            Win* f = d_->W(found);
            // Descends only through client areas. A point on a frame, caption or scroll bar
            // belongs to that window, even if a child's rectangle would reach under it.
            if (HitTest(found, p) != HTCLIENT) break;
            HWND next = 0;
            for (HWND c : f->children) {
                Win* cw = d_->W(c);
                if ((cw->style & WS_VISIBLE) && d_->ScreenRect(*cw).Contains(p.x, p.y)) {
                    next = c;
                    break;
                }
            }
            if (!next) break;
            found = next;
        }
        return found;
    }
    return 0;
}

// ---- classes and windows ----

bool WindowSystem::RegisterClass(const std::string& name, WndProc proc, std::uint32_t background,
                                 int cursor) {
    if (!proc) return false;
    // Names are compared without regard to case, since they are stored in lower case. emplace
    // keeps an existing entry, so registering a name twice returns false and the first procedure
    // stays.
    return d_->classes.emplace(Lower(name), Impl::Cls{proc, background, cursor}).second;
}

HWND WindowSystem::CreateWindowEx(std::uint32_t exStyle, const std::string& className,
                                  const std::string& title, std::uint32_t style, const Rect& rect,
                                  HWND parent, std::uintptr_t id, void* createParams, HMENU menu) {
    auto cls = d_->classes.find(Lower(className));
    if (cls == d_->classes.end()) return 0;
    if (parent && !IsWindow(parent)) return 0;
    if ((style & WS_CHILD) && !parent) return 0;
    // A pop-up list shows and takes clicks without taking the activation.
    if ((style & WS_POPUP) && Lower(className) == "listbox") exStyle |= WS_EX_NOACTIVATE;
    HWND owner = 0;
    // A window that is no child has no parent here. The window passed as parent becomes its owner
    // instead, raised to its top-level window.
    if (!(style & WS_CHILD) && parent) {
        owner = TopLevelOf(parent);
        parent = 0;
    }
    // The handle comes from the event loop. Messages the loop delivers to it go through
    // SendMessage, so the window's procedure is looked up at that moment and a later change of
    // GWL_WNDPROC takes effect.
    HWND h = Loop().AddWindow([this](const platform::Message& m) -> std::intptr_t {
        msgTime_ = m.time;
        return SendMessage(m.window, m.code, m.wParam, m.lParam);
    });
    auto win = std::make_unique<Win>();
    Win* w = win.get();
    w->h = h;
    w->cls = className;
    w->proc = cls->second.proc;
    w->background = cls->second.background;
    w->parent = parent;
    w->owner = owner;
    // The window starts out hidden whatever the style says. ShowWindow at the end makes it
    // visible, after the creation messages have run, and finds a real change to act on.
    w->style = style & ~std::uint32_t(WS_VISIBLE);
    w->ex = exStyle;
    w->rect = rect;
    if (w->rect.right < w->rect.left) w->rect.right = w->rect.left;
    if (w->rect.bottom < w->rect.top) w->rect.bottom = w->rect.top;
    w->normal = w->rect;
    w->id = id;
    w->menu = (style & WS_CHILD) ? nullptr : menu;
    d_->wins.emplace(h, std::move(win));
    if (parent) {
        // A new window goes to the front of its list and so above its siblings. Among top-level
        // windows it goes in front of the ordinary ones but behind the topmost ones, unless it is
        // topmost itself.
        d_->W(parent)->children.insert(d_->W(parent)->children.begin(), h);
    } else {
        auto pos = d_->tops.begin();
        if (!(exStyle & WS_EX_TOPMOST))
            while (pos != d_->tops.end() && (d_->W(*pos)->ex & WS_EX_TOPMOST)) ++pos;
        d_->tops.insert(pos, h);
        w->surface = std::make_shared<gfx::Surface>(std::max(1, w->rect.Width()),
                                                    std::max(1, w->rect.Height()), 32);
        if (display_) {
            display_->Created(h, w->rect, title, Unmanaged(style));
            if (owner) display_->Owned(h, owner);
        }
    }
    // This lives on the stack, so the procedure may use the pointer during WM_NCCREATE and
    // WM_CREATE but must not keep it. The style here still contains WS_VISIBLE.
    CreateStruct cs;
    cs.createParams = createParams;
    cs.menu = menu;
    cs.parent = parent ? parent : owner;
    cs.rect = w->rect;
    cs.style = style;
    cs.exStyle = exStyle;
    cs.name = title;
    cs.className = className;
    // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. It is then taken down again
    // and the caller gets 0.
    if (SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<std::intptr_t>(&cs)) == 0) {
        d_->DestroyTree(h);
        return 0;
    }
    if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<std::intptr_t>(&cs)) == -1) {
        DestroyWindow(h);
        return 0;
    }
    if (!IsWindow(h)) return 0;
    // The handlers above may have changed or destroyed the window, so its record is fetched again
    // before its size is reported.
    w = d_->W(h);
    Rect c = d_->ClientInWindow(*w);
    SendMessage(h, WM_SIZE, SIZE_RESTORED, std::intptr_t(MakeLong(c.Width(), c.Height())));
    SendMessage(h, WM_MOVE, 0, MakePoint(w->rect.left + c.left, w->rect.top + c.top));
    if (IsWindow(h) && (style & WS_VISIBLE)) ShowWindow(h, SW_SHOW);
    return IsWindow(h) ? h : 0;
}

bool WindowSystem::IsWindow(HWND h) const { return h != 0 && d_->W(h) != nullptr; }
// For a child this is the parent; for a top-level window it is the owner, or 0 without one.
HWND WindowSystem::GetParent(HWND h) const {
    Win* w = d_->W(h);
    return w ? (w->parent ? w->parent : w->owner) : 0;
}
HWND WindowSystem::GetOwner(HWND h) const {
    Win* w = d_->W(h);
    return w ? w->owner : 0;
}
// Only the stored handle changes; the display is not told of the new owner.
void WindowSystem::SetOwner(HWND h, HWND owner) {
    if (Win* w = d_->W(h)) w->owner = owner;
}
HWND WindowSystem::TopLevelOf(HWND h) const {
    Win* w = d_->W(h);
    return w ? d_->Top(*w)->h : 0;
}
// Returns a copy, so the caller can destroy or reorder windows while going through it.
std::vector<HWND> WindowSystem::Children(HWND h) const {
    Win* w = d_->W(h);
    return w ? w->children : std::vector<HWND>{};
}
std::vector<HWND> WindowSystem::TopLevels() const { return d_->tops; }
// True at any depth below the parent. A window is not its own child, and the walk ends at the
// top-level window without looking at owners.
bool WindowSystem::IsChild(HWND parent, HWND h) const {
    for (Win* w = d_->W(h); w && w->parent; w = d_->W(w->parent))
        if (w->parent == parent) return true;
    return false;
}
std::string WindowSystem::ClassName(HWND h) const {
    Win* w = d_->W(h);
    return w ? w->cls : std::string();
}

std::intptr_t WindowSystem::GetWindowLong(HWND h, int index) const {
    Win* w = d_->W(h);
    if (!w) return 0;
    switch (index) {
        case GWL_WNDPROC: return reinterpret_cast<std::intptr_t>(w->proc);
        case GWL_ID: return std::intptr_t(w->id);
        case GWL_STYLE: return std::intptr_t(w->style);
        case GWL_EXSTYLE: return std::intptr_t(w->ex);
        case GWL_USERDATA: return w->user;
        default: return 0;
    }
}

// Returns the previous value, which is what a caller that replaces the procedure needs for
// CallWindowProc. A style change marks the frame for redrawing but sends no WM_SIZE, even if the
// client area becomes larger or smaller. Unknown indexes change nothing and give 0.
std::intptr_t WindowSystem::SetWindowLong(HWND h, int index, std::intptr_t value) {
    Win* w = d_->W(h);
    if (!w) return 0;
    std::intptr_t old = GetWindowLong(h, index);
    switch (index) {
        case GWL_WNDPROC: w->proc = reinterpret_cast<WndProc>(value); break;
        case GWL_ID: w->id = std::uintptr_t(value); break;
        case GWL_STYLE:
            w->style = std::uint32_t(value);
            w->ncDirty = true;
            break;
        case GWL_EXSTYLE: w->ex = std::uint32_t(value); break;
        case GWL_USERDATA: w->user = value; break;
        default: break;
    }
    return old;
}

WndProc WindowSystem::GetWindowProc(HWND h) const {
    Win* w = d_->W(h);
    return w ? w->proc : nullptr;
}

std::string WindowSystem::GetWindowText(HWND h) const {
    Win* w = d_->W(h);
    return w ? w->text : std::string();
}

// The text goes through the window procedure, so a control can react to it. The message is handled
// before the call returns, so the pointer into the caller's string stays good for as long as it is
// used here.
void WindowSystem::SetWindowText(HWND h, const std::string& text) {
    SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>(text.c_str()));
}

std::uint32_t WindowSystem::Style(HWND h) const {
    Win* w = d_->W(h);
    return w ? w->style : 0;
}
std::uint32_t WindowSystem::ExStyle(HWND h) const {
    Win* w = d_->W(h);
    return w ? w->ex : 0;
}
int WindowSystem::GetDlgCtrlId(HWND h) const {
    Win* w = d_->W(h);
    return w ? int(w->id) : 0;
}
// Looks at direct children only, from the topmost down, so with duplicate ids the front one is
// found.
HWND WindowSystem::GetDlgItem(HWND dialog, int id) const {
    Win* w = d_->W(dialog);
    if (!w) return 0;
    for (HWND c : w->children)
        if (int(d_->W(c)->id) == id) return c;
    return 0;
}

void WindowSystem::Impl::Unlink(Win& w) {
    auto& list = w.parent ? W(w.parent)->children : tops;
    list.erase(std::remove(list.begin(), list.end(), w.h), list.end());
}

// WM_DESTROY reaches a parent before its children, WM_NCDESTROY the children before their parent.
// Any of these messages may lead to more windows being destroyed, so the record is looked up again
// after each step.
void WindowSystem::Impl::DestroyTree(HWND h) {
    Win* w = W(h);
    if (!w) return;
    w->destroying = true;
    ws.SendMessage(h, WM_DESTROY);
    // The children are copied because each one removes itself from the parent's list as it goes.
    auto kids = W(h) ? W(h)->children : std::vector<HWND>{};
    for (HWND c : kids) DestroyTree(c);
    if (!W(h)) return;
    ws.SendMessage(h, WM_NCDESTROY);
    w = W(h);
    if (!w) return;
    // No later message may go to a dead handle, so focus, capture, activation and caret are
    // cleared if they still point here.
    if (ws.focus_ == h) ws.focus_ = 0;
    if (ws.capture_ == h) ws.capture_ = 0;
    if (ws.active_ == h) ws.active_ = 0;
    if (ws.caret_.owner == h) ws.caret_ = {};
    // A top-level window takes its menu with it. A menu that is not in the list is left alone.
    if (w->menu && !w->parent) {
        HMENU m = w->menu;
        menus.erase(std::remove_if(menus.begin(), menus.end(),
                                   [m](const std::unique_ptr<Menu>& p) { return p.get() == m; }),
                    menus.end());
    }
    if (!w->parent && ws.display_) ws.display_->Destroyed(h);
    // Unlinking needs the record and the parent's, so it comes before the erase, which frees the
    // record.
    Unlink(*w);
    Loop().RemoveWindow(h);
    wins.erase(h);
}

bool WindowSystem::DestroyWindow(HWND h) {
    Win* w = d_->W(h);
    // A window already on its way out reports success without starting over, so a handler may call
    // this again for the same handle.
    if (!w || w->destroying) return w != nullptr;
    w->destroying = true;
    // Owned windows go first.
    auto owned = d_->tops;
    for (HWND o : owned)
        if (d_->W(o) && d_->W(o)->owner == h) DestroyWindow(o);
    // Hiding first lets ShowWindow hand the activation to another window while this one still
    // exists.
    if (w->style & WS_VISIBLE) ShowWindow(h, SW_HIDE);
    if (focus_ && (focus_ == h || IsChild(h, focus_))) {
        HWND old = focus_;
        // Cleared before the message, so a handler that asks for the focus no longer sees the
        // dying window. The message itself still reaches it, since the tree is destroyed
        // afterwards.
        focus_ = 0;
        SendMessage(old, WM_KILLFOCUS, 0);
    }
    if (capture_ && (capture_ == h || IsChild(h, capture_))) ReleaseCapture();
    d_->DestroyTree(h);
    return true;
}

// ---- showing, activation, focus, capture ----

bool WindowSystem::IsWindowVisible(HWND h) const {
    for (Win* w = d_->W(h); w; w = d_->W(w->parent)) {
        if (!(w->style & WS_VISIBLE)) return false;
        if (!w->parent) return true;
    }
    return false;
}
bool WindowSystem::IsIconic(HWND h) const { return (Style(h) & WS_MINIMIZE) != 0; }
bool WindowSystem::IsZoomed(HWND h) const { return (Style(h) & WS_MAXIMIZE) != 0; }

// Returns whether the window was visible before. A window is activated on showing when it is
// top-level, neither a tool window nor marked as not activating, and the command does not rule it
// out.
bool WindowSystem::ShowWindow(HWND h, int cmd) {
    Win* w = d_->W(h);
    if (!w) return false;
    bool was = (w->style & WS_VISIBLE) != 0;
    bool activate = !w->parent && !(w->ex & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW)) &&
                    cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_HIDE;
    auto show = [&](bool on) {
        // No change of visibility means no message and no repaint. Otherwise WM_SHOWWINDOW goes
        // out before the style changes, and w is fetched again because the handler may destroy the
        // window; callers have to check for that.
        if (on == ((w->style & WS_VISIBLE) != 0)) return;
        SendMessage(h, WM_SHOWWINDOW, on ? 1 : 0, 0);
        w = d_->W(h);
        if (!w) return;
        if (on) w->style |= WS_VISIBLE;
        else w->style &= ~std::uint32_t(WS_VISIBLE);
        if (w->parent) {
            // Needed for showing and hiding alike: when a child disappears, the parent and the
            // windows behind it must fill the gap.
            d_->InvalidateUnder(*d_->W(w->parent), w->rect);
        } else if (display_) {
            display_->Shown(h, on);
        }
        if (on) {
            std::function<void(Win&)> all = [&](Win& x) {
                x.ncDirty = true;
                d_->Invalidate(x, nullptr, true);
                for (HWND c : x.children) all(*d_->W(c));
            };
            all(*w);
        }
    };
    switch (cmd) {
        case SW_HIDE:
            show(false);
            if (!IsWindow(h)) return was;
            if (active_ == h) d_->ActivateNext(h);
            if (focus_ && (focus_ == h || IsChild(h, focus_)) && w->parent) SetFocus(0);
            return was;
        case SW_SHOWMAXIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED: {
            bool max = cmd == SW_SHOWMAXIMIZED;
            // The restore rectangle is saved only from the normal state. Going from maximised to
            // minimised would otherwise save the full-size rectangle and the real one would be
            // lost.
            if (!(w->style & (WS_MAXIMIZE | WS_MINIMIZE))) w->normal = w->rect;
            w->style &= ~std::uint32_t(WS_MAXIMIZE | WS_MINIMIZE);
            w->style |= max ? WS_MAXIMIZE : WS_MINIMIZE;
            Rect target;
            if (max) {
                Rect area = w->parent ? GetClientRect(w->parent) : ScreenRect();
                Rect in = d_->Insets(*w);
                // The frame is pushed outside the area so that the client fills it. For a child
                // this hides its caption above the parent's client. A top-level window grows by 4
                // on each side instead: on a 1024 by 768 screen the target is -4,-4,1028,772.
                target = Rect{area.left - in.left, area.top - in.top, area.right + in.right,
                              area.bottom + in.bottom};
                if (!w->parent) target = Rect{area.left - 4, area.top - 4, area.right + 4, area.bottom + 4};
                // The window may limit its maximised size and place.
                MinMaxInfo info;
                info.maxSize = Point{target.Width(), target.Height()};
                info.maxPosition = Point{target.left, target.top};
                info.maxTrackSize = info.maxSize;
                SendMessage(h, WM_GETMINMAXINFO, 0, reinterpret_cast<std::intptr_t>(&info));
                if (!IsWindow(h)) return was;
                // The smaller of the two limits wins, and a size of at least 1 is kept even if the
                // handler writes zero or less.
                const int width = std::max(1, std::min(info.maxSize.x, info.maxTrackSize.x));
                const int height = std::max(1, std::min(info.maxSize.y, info.maxTrackSize.y));
                target = Rect{info.maxPosition.x, info.maxPosition.y, info.maxPosition.x + width,
                              info.maxPosition.y + height};
            } else {
                Rect area = w->parent ? GetClientRect(w->parent) : ScreenRect();
                // A minimised window becomes a strip of 160 by 24 in the lower left corner of the
                // area.
                target = Rect{area.left, area.bottom - 24, area.left + 160, area.bottom};
            }
            Rect old = w->rect;
            w->rect = target;
            d_->Resized(*w, old);
            show(true);
            Rect c = d_->ClientInWindow(*w);
            SendMessage(h, WM_SIZE, max ? SIZE_MAXIMIZED : SIZE_MINIMIZED,
                        std::intptr_t(MakeLong(c.Width(), c.Height())));
            // SW_MINIMIZE gives the activation away, while the other two commands in this branch
            // take it if the window may be activated.
            if (activate && cmd != SW_MINIMIZE) SetActiveWindow(h);
            else if (cmd == SW_MINIMIZE && active_ == h) d_->ActivateNext(h);
            return was;
        }
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            // Restoring from either state goes back to the saved rectangle and reports the size.
            // The code below then shows and activates the window as for any other command.
            if (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) {
                w->style &= ~std::uint32_t(WS_MAXIMIZE | WS_MINIMIZE);
                Rect old = w->rect;
                w->rect = w->normal;
                d_->Resized(*w, old);
                Rect c = d_->ClientInWindow(*w);
                SendMessage(h, WM_SIZE, SIZE_RESTORED, std::intptr_t(MakeLong(c.Width(), c.Height())));
            }
            [[fallthrough]];
        default:
            show(true);
            if (activate && IsWindow(h)) SetActiveWindow(h);
            return was;
    }
}

// The owner comes first if it is visible and enabled, so closing a dialog leads back to the window
// it belongs to. Otherwise it is the frontmost usable top-level window. If there is none, next
// stays 0 and no window is active.
void WindowSystem::Impl::ActivateNext(HWND leaving) {
    Win* w = W(leaving);
    HWND next = 0;
    if (w && w->owner && ws.IsWindowVisible(w->owner) && ws.IsWindowEnabled(w->owner)) next = w->owner;
    if (!next)
        for (HWND t : tops) {
            Win* c = W(t);
            if (t != leaving && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) &&
                !(c->ex & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)) && !c->destroying) {
                next = t;
                break;
            }
        }
    ws.SetActiveWindow(next);
}

bool WindowSystem::EnableWindow(HWND h, bool enable) {
    Win* w = d_->W(h);
    if (!w) return false;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    // Equal values mean the window is already in the wanted state: for an enabled window and
    // enable = true both sides are false. No WM_ENABLE is sent then.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) w->style &= ~std::uint32_t(WS_DISABLED);
    else w->style |= WS_DISABLED;
    // A disabled window must not keep receiving keys, so the focus is dropped if it is in this
    // window or below it.
    if (!enable && focus_ && (focus_ == h || IsChild(h, focus_))) SetFocus(0);
    SendMessage(h, WM_ENABLE, enable ? 1 : 0);
    return wasDisabled;
}

bool WindowSystem::IsWindowEnabled(HWND h) const {
    Win* w = d_->W(h);
    return w && !(w->style & WS_DISABLED);
}

HWND WindowSystem::SetActiveWindow(HWND h) {
    if (h) {
        // Only top-level windows can be active, so a child handle stands for the window it lives
        // in. Zero is allowed and leaves no window active.
        h = TopLevelOf(h);
        if (!h) return 0;
    }
    HWND old = active_;
    if (h == old) return old;
    // Set before the messages go out, so handlers already see the new state. A handler may
    // activate yet another window; the test of active_ == h below then stops this call from
    // raising a window that is no longer active.
    active_ = h;
    if (old && IsWindow(old)) {
        SendMessage(old, WM_NCACTIVATE, 0, 0);
        if (IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, std::intptr_t(h));
    }
    if (h && IsWindow(h) && active_ == h) {
        BringToTop(h);
        SendMessage(h, WM_NCACTIVATE, 1, 0);
        if (IsWindow(h)) SendMessage(h, WM_ACTIVATE, WA_ACTIVE, std::intptr_t(old));
    }
    // Keys go to the focus first, so a focus left in another top-level window would keep receiving
    // them. It is dropped here, and choosing a new one is up to the handlers.
    if (active_ == h && focus_ && TopLevelOf(focus_) != h) {
        HWND f = focus_;
        focus_ = 0;
        if (IsWindow(f)) SendMessage(f, WM_KILLFOCUS, 0);
    }
    return old;
}

HWND WindowSystem::SetFocus(HWND h) {
    if (h && !IsWindow(h)) return 0;
    HWND old = focus_;
    if (h == old) return old;
    if (h) {
        HWND top = TopLevelOf(h);
        // The focus must lie in the active window, so that one is activated first. Its handlers
        // may destroy h or move the focus themselves, which is why both are checked again before
        // going on.
        if (top != active_) {
            SetActiveWindow(top);
            if (!IsWindow(h)) return old;
            old = focus_;
            if (h == old) return old;
        }
    }
    focus_ = h;
    if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, std::uintptr_t(h));
    // The window that lost the focus may have moved it elsewhere in its handler. Then h no longer
    // has it and is not told that it does.
    if (h && focus_ == h && IsWindow(h)) SendMessage(h, WM_SETFOCUS, std::uintptr_t(old));
    return old;
}

HWND WindowSystem::SetCapture(HWND h) {
    HWND old = capture_;
    // An invalid handle releases the capture. While it is set, PullInput sends all mouse events to
    // this window as client messages, wherever the pointer is.
    capture_ = IsWindow(h) ? h : 0;
    if (old && old != capture_ && IsWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, std::intptr_t(capture_));
    return old;
}

void WindowSystem::ReleaseCapture() {
    HWND old = capture_;
    capture_ = 0;
    if (old && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
}

// ---- messages ----

std::intptr_t WindowSystem::SendMessage(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    Win* w = d_->W(h);
    if (!w || !w->proc) return 0;
    return w->proc(h, msg, wp, lp);
}

bool WindowSystem::PostMessage(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    // Handle 0 is let through to the loop. Only a handle that names no window is refused.
    if (h && !IsWindow(h)) return false;
    return Loop().Post(h, msg, wp, lp);
}

void WindowSystem::PostQuitMessage(int code) { Loop().PostQuit(code); }

std::intptr_t WindowSystem::CallWindowProc(WndProc proc, HWND h, std::uint32_t msg, std::uintptr_t wp,
                                           std::intptr_t lp) {
    return proc ? proc(h, msg, wp, lp) : DefWindowProc(h, msg, wp, lp);
}

// Finds the next window to paint, from the lowest top-level window upwards and each parent before
// its children. Frames that are dirty are drawn on the way. The caller must see to it that the
// window's invalid region is emptied, or the same window is found again.
bool WindowSystem::Impl::FindPaint(HWND& out) {
    std::function<bool(Win&)> walk = [&](Win& w) -> bool {
        // Ends the whole branch: children of a hidden window wait with their invalid regions until
        // it is shown.
        if (!(w.style & WS_VISIBLE)) return false;
        if (w.ncDirty) DrawNonClient(w);
        if (!w.invalid.IsEmpty()) {
            out = w.h;
            return true;
        }
        for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
            if (walk(*W(*it))) return true;
        return false;
    };
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if (walk(*W(*it))) return true;
    return false;
}

// The order sets the priorities: queued messages, then input, then painting, and when nothing is
// left the surfaces are presented. PullInput turns an event into posted messages, so the loop goes
// back to the queue after it.
bool WindowSystem::PeekMessage(MSG& out, bool remove) {
    platform::Message m;
    for (;;) {
        if (Loop().PeekMessage(m, remove ? PeekMode::kRemove : PeekMode::kKeep)) break;
        if (PullInput()) continue;
        HWND h = 0;
        if (d_->FindPaint(h)) {
            // WM_PAINT is made up on the spot and does not sit in the queue. It is reported again
            // until the invalid region is empty, whether or not remove is set.
            m = platform::Message{h, WM_PAINT, 0, 0, std::uint64_t(Loop().Now())};
            break;
        }
        d_->PresentAll();
        return false;
    }
    out = MSG{m.window, m.code, m.wParam, m.lParam, m.time, cursor_};
    return true;
}

bool WindowSystem::GetMessage(MSG& out) {
    for (;;) {
        if (PeekMessage(out, true)) return out.message != WM_QUIT;
        if (display_) {
            // Wait returning false means the display has ended, and the program is told to quit.
            if (!display_->Wait()) {
                out = MSG{0, WM_QUIT, 0, 0, std::uint64_t(Loop().Now()), cursor_};
                return false;
            }
            continue;
        }
        // Headless and nothing left: the scripted user has gone.
        out = MSG{0, WM_QUIT, 0, 0, std::uint64_t(Loop().Now()), cursor_};
        return false;
    }
}

// PullInput puts the character into bits 16 to 23 of lParam, and here it is read back: for 'a' the
// value 0x610001 gives 0x61. Keys without a character give 0 and no message follows.
bool WindowSystem::TranslateMessage(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    auto ch = std::uint8_t((msg.lParam >> 16) & 0xFF);
    if (!ch) return false;
    return PostMessage(msg.hwnd, msg.message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg.lParam);
}

// Stores the time and place of the message before calling the procedure, so a handler sees the
// values of the message it is handling.
std::intptr_t WindowSystem::DispatchMessage(const MSG& msg) {
    msgTime_ = msg.time;
    msgPos_ = msg.pt;
    if (msg.message == WM_PAINT) {
        std::intptr_t r = SendMessage(msg.hwnd, WM_PAINT);
        if (Win* w = d_->W(msg.hwnd)) w->invalid = gfx::Region();  // never paint in a loop
        return r;
    }
    // Timers, and targets of the loop that are no windows (the input pump), are the loop's own.
    if (msg.message == WM_TIMER || !msg.hwnd || !d_->W(msg.hwnd))
        return Loop().Dispatch(platform::Message{msg.hwnd, msg.message, msg.wParam, msg.lParam, msg.time});
    return SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

void WindowSystem::PumpPending() {
    MSG m;
    while (PeekMessage(m, true)) {
        if (m.message == WM_QUIT) {
            // The quit message was removed from the queue by this inner loop, so it is posted
            // again for the outer one.
            Loop().PostQuit(int(m.wParam));
            return;
        }
        TranslateMessage(m);
        DispatchMessage(m);
    }
}

// ---- input ----

void WindowSystem::QueueInput(const InputEvent& ev) { input_.push_back(ev); }

namespace {
// Scripted delays move a manual clock forward, so timers and double clicks behave as if the time
// had passed. With any other clock the delay is ignored.
void AdvanceFor(const InputEvent& ev) {
    if (ev.delayMs <= 0) return;
    if (auto* manual = dynamic_cast<ManualClock*>(&CurrentClock())) manual->AdvanceMs(ev.delayMs);
}
}  // namespace

// Takes one device event and turns it into posted messages. True means that an event was used up,
// even if it reached no window, so loops know to go round again.
bool WindowSystem::PullInput() {
    if (input_.empty() && display_) display_->Poll();
    if (input_.empty()) return false;
    InputEvent ev = input_.front();
    input_.pop_front();
    AdvanceFor(ev);
    auto mouseKeys = [&] {
        std::uintptr_t k = 0;
        if (d_->keys[VK_LBUTTON]) k |= MK_LBUTTON;
        if (d_->keys[VK_RBUTTON]) k |= MK_RBUTTON;
        if (d_->keys[VK_SHIFT]) k |= MK_SHIFT;
        if (d_->keys[VK_CONTROL]) k |= MK_CONTROL;
        return k;
    };
    switch (ev.kind) {
        case InputEvent::kMove:
        case InputEvent::kButtonDown:
        case InputEvent::kButtonUp: {
            cursor_ = ev.pos;
            int vk = ev.button ? VK_RBUTTON : VK_LBUTTON;
            // Key and button states follow the events as they are read, not as their messages are
            // handled. They are updated before the messages are built, so a press already carries
            // its own button in mouseKeys.
            if (ev.kind == InputEvent::kButtonDown) d_->keys[vk] = true, d_->altAlone = false;
            if (ev.kind == InputEvent::kButtonUp) d_->keys[vk] = false;
            HWND target = capture_ ? capture_ : WindowFromPoint(ev.pos);
            if (!target) return true;
            // With the capture set, every position counts as client area, so coordinates may be
            // negative or lie beyond the window.
            int ht = capture_ ? HTCLIENT : HitTest(target, ev.pos);
            Point c = ScreenToClient(target, ev.pos);
            // Mouse messages carry the moment the display saw the event, so a slow program still
            // tells a double click by the user's timing, not by when it got round to reading.
            auto post = [&](HWND h, std::uint32_t code, std::uintptr_t wp, std::intptr_t lp) {
                if (!IsWindow(h)) return;
                platform::Message m;
                m.window = h;
                m.code = code;
                m.wParam = wp;
                m.lParam = lp;
                m.time = ev.atMs;
                Loop().PostStamped(m);
            };
            if (ev.kind == InputEvent::kMove) {
                if (ht == HTCLIENT) post(target, WM_MOUSEMOVE, mouseKeys(), MakePoint(c.x, c.y));
                else post(target, WM_NCMOUSEMOVE, std::uintptr_t(ht), MakePoint(ev.pos.x, ev.pos.y));
                return true;
            }
            if (ev.kind == InputEvent::kButtonDown && !capture_) {
                HWND top = TopLevelOf(target);
                if (!IsWindowEnabled(top) || !IsWindowEnabled(target)) return true;  // a modal box is up
                Win* tw = d_->W(target);
                // A press can also land inside an MDI child that is not the active one, directly
                // or through a window within it. The walk over the ancestors finds that case, and
                // the window is asked about activation although its top-level window is active
                // already.
                bool inactiveMdi = (tw->ex & WS_EX_MDICHILD) && d_->MdiClientOf(*tw) &&
                                   d_->MdiClientOf(*tw)->mdiActive != target;
                HWND probe = target;
                if (!inactiveMdi)
                    for (Win* p = tw; p && p->parent; p = d_->W(p->parent))
                        if ((p->ex & WS_EX_MDICHILD) && d_->MdiClientOf(*p) &&
                            d_->MdiClientOf(*p)->mdiActive != p->h)
                            inactiveMdi = true;
                if (top != active_ || inactiveMdi) {
                    auto r = SendMessage(probe, WM_MOUSEACTIVATE, top,
                                         std::intptr_t(MakeLong(std::uint32_t(ht), ev.button ? WM_RBUTTONDOWN : WM_LBUTTONDOWN)));
                    // An answer of 0 counts as a yes, so a procedure that does not know the
                    // message still lets its window be activated.
                    if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT || r == 0) && top != active_ && IsWindow(top))
                        SetActiveWindow(top);
                    // These two answers swallow the press. The state in keys has been set all the
                    // same, and the release still arrives later.
                    if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return true;
                    if (!IsWindow(target)) return true;
                }
            }
            bool down = ev.kind == InputEvent::kButtonDown;
            std::uint32_t msg;
            if (ht == HTCLIENT) {
                msg = ev.button ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP) : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
                if (msg == WM_LBUTTONDOWN && d_->DoubleClick(target, ev.pos, ev.atMs)) msg = WM_LBUTTONDBLCLK;
                post(target, msg, mouseKeys(), MakePoint(c.x, c.y));
            } else {
                msg = ev.button ? (down ? std::uint32_t(WM_NCRBUTTONDOWN) : 0u) : (down ? std::uint32_t(WM_NCLBUTTONDOWN) : std::uint32_t(WM_NCLBUTTONUP));
                // The release of the right button outside the client area has no message here, so
                // msg is 0 and nothing is posted.
                if (msg) post(target, msg, std::uintptr_t(ht), MakePoint(ev.pos.x, ev.pos.y));
            }
            return true;
        }
        case InputEvent::kKeyDown:
        case InputEvent::kKeyUp: {
            bool down = ev.kind == InputEvent::kKeyDown;
            const bool wasDown = d_->keys[ev.key & 0xFF];
            d_->keys[ev.key & 0xFF] = down;
            // Alt pressed and let go with nothing in between opens the menu bar.
            const bool altTapped = ev.key == VK_MENU && !down && d_->altAlone;
            // Holding Alt repeats its key-down event. A repeat keeps the flag as it was: after
            // Alt, F and another Alt repeat it stays false, so letting go does not open the menu.
            if (ev.key == VK_MENU) d_->altAlone = down && (wasDown ? d_->altAlone : true);
            else if (down) d_->altAlone = false;
            HWND target = focus_ ? focus_ : active_;
            if (!target) return true;
            // When Alt is released its entry in keys is already false, so the key itself is tested
            // too and its release still goes out as WM_SYSKEYUP.
            bool sys = d_->keys[VK_MENU] || ev.key == VK_F10 || ev.key == VK_MENU;
            std::uint32_t msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
            // The low word is a repeat count of 1, the character sits from bit 16 on for
            // TranslateMessage, and a release sets bits 30 and 31.
            std::intptr_t lp = 1 | (std::intptr_t(ev.character) << 16) | (down ? 0 : (std::intptr_t(3) << 30));
            PostMessage(target, msg, std::uintptr_t(ev.key), lp);
            if (altTapped) PostMessage(TopLevelOf(target), WM_SYSCOMMAND, SC_KEYMENU, 0);
            return true;
        }
    }
    return true;
}

// Hands device events to a loop that takes messages straight from the event loop and does not call
// PeekMessage here. Moves and releases are passed on in one run, while a press or a key ends the
// round.
void WindowSystem::DeliverInput() {
    if (d_->rawLoops > 0) return;
    // An event handed on earlier has not been handled yet (a press that may start a loop reading
    // the events after it): everything behind it waits for the round queued after it.
    if (d_->inputPumpQueued && d_->inputPump && Loop().IsWindow(d_->inputPump)) return;
    // The rest of the device events wait for a later round, after what the loop holds now.
    auto later = [this] {
        // The pump is a handle in the event loop without a window record. It is made on first use,
        // and again if the loop no longer knows it. Its message clears the queued flag first, as
        // DeliverInput would otherwise return at once.
        if (!d_->inputPump || !Loop().IsWindow(d_->inputPump))
            d_->inputPump = Loop().AddWindow([this](const platform::Message&) -> std::intptr_t {
                d_->inputPumpQueued = false;
                DeliverInput();
                return 0;
            });
        d_->inputPumpQueued = true;
        Loop().Post(d_->inputPump, WM_NULL);
    };
    for (;;) {
        if (input_.empty() && display_) display_->Poll();
        if (input_.empty()) return;
        const auto kind = input_.front().kind;
        if (kind == InputEvent::kKeyDown || kind == InputEvent::kKeyUp) {
            // A key goes to the window that has the focus once everything before it has been
            // handled, since an earlier key may move the focus (Tab to the next field's editor).
            // While messages wait the key stays queued, with no round of its own queued behind
            // them (a timer always due under load would put it off round after round): the
            // loop takes it when it finds nothing else (InputWaitsForIdle, for loops that take
            // their messages from the event loop itself, as the server's console does).
            platform::Message pending;
            if (Loop().PeekMessage(pending, platform::PeekMode::kKeep)) return;
            PullInput();
            // One key per round: its messages must be handled before the next key is given a
            // target.
            if (!input_.empty()) later();
            return;
        }
        bool press = kind == InputEvent::kButtonDown;
        PullInput();
        if (press) {
            // A press may start a loop that reads the device events itself (a menu, a move,
            // a drag): the rest, however soon it comes, waits until the press has been handled.
            later();
            return;
        }
    }
}

// Tells the loop that events are left and nothing else will bring them in: no loop reads raw
// events, no pump round is on its way and no message is queued. In that case the loop should
// deliver them itself.
bool WindowSystem::InputWaitsForIdle() const {
    if (input_.empty() || d_->rawLoops > 0) return false;
    if (d_->inputPumpQueued && d_->inputPump && Loop().IsWindow(d_->inputPump)) return false;
    return Loop().QueuedCount() == 0;
}

// Paints everything that is invalid and then presents it, for loops that do not get their WM_PAINT
// from PeekMessage.
void WindowSystem::PaintPending() {
    // Events Xlib read ahead during a round trip leave no trace on the socket: take them now.
    if (display_) {
        display_->Poll();
        DeliverInput();
    }
    HWND h = 0;
    while (d_->FindPaint(h)) {
        SendMessage(h, WM_PAINT);
        // Without this a handler that leaves its region invalid would be found again by FindPaint
        // and the loop would not end.
        if (Win* w = d_->W(h)) w->invalid = gfx::Region();
    }
    d_->PresentAll();
}

// Serves loops that want the events themselves rather than messages. Painting and presenting come
// first, so the screen is up to date before the loop waits. False means that no more input will
// come: on quit, when the display ends, or without a display once input and messages have run out.
bool WindowSystem::Impl::NextRawInput(InputEvent& ev) {
    for (;;) {
        HWND h = 0;
        while (FindPaint(h)) {
            ws.SendMessage(h, WM_PAINT);
            if (Win* w = W(h)) w->invalid = gfx::Region();
        }
        PresentAll();
        if (ws.input_.empty() && ws.display_) ws.display_->Poll();
        if (!ws.input_.empty()) {
            ev = ws.input_.front();
            ws.input_.pop_front();
            AdvanceFor(ev);
            if (ev.kind != InputEvent::kMove) altAlone = false;  // a key or press the loop takes
            // The event does not pass through PullInput here, so the key and button states and the
            // cursor have to be updated in the same way. Key events leave the cursor where it is.
            if (ev.kind == InputEvent::kButtonDown || ev.kind == InputEvent::kButtonUp)
                keys[ev.button ? VK_RBUTTON : VK_LBUTTON] = ev.kind == InputEvent::kButtonDown;
            if (ev.kind == InputEvent::kKeyDown || ev.kind == InputEvent::kKeyUp)
                keys[ev.key & 0xFF] = ev.kind == InputEvent::kKeyDown;
            if (ev.kind != InputEvent::kKeyDown && ev.kind != InputEvent::kKeyUp) ws.cursor_ = ev.pos;
            return true;
        }
        // While no input waits the rest of the program goes on, as in any other loop: timers and
        // posted messages are handled, so a menu left open neither stops the program's work nor
        // leaves a queued message to wake the wait below again and again.
        platform::Message m;
        if (Loop().PeekMessage(m, PeekMode::kRemove)) {
            if (m.code == WM_QUIT) {
                // The quit was taken out of the queue here and is posted again, so the program's
                // main loop ends as well once this one has returned.
                Loop().PostQuit(int(m.wParam));
                return false;
            }
            ws.DispatchMessage(MSG{m.window, m.code, m.wParam, m.lParam, m.time, ws.cursor_});
            continue;
        }
        if (!ws.display_ || !ws.display_->Wait()) return false;
    }
}

// Reads one waiting event first, so a loop that polls a button without fetching messages still
// sees it released. That event's messages are posted as usual. GetKeyState does not read anything
// and just reports the state so far.
std::int16_t WindowSystem::GetAsyncKeyState(int vk) {
    PullInput();
    // Headless, with the script used up, the user has let go of the mouse.
    if (!display_ && input_.empty()) d_->keys[VK_LBUTTON] = d_->keys[VK_RBUTTON] = false;
    // The top bit marks a key that is down. As a 16-bit signed value that is -32768, so callers
    // can test for a negative result.
    return d_->keys[vk & 0xFF] ? std::int16_t(0x8000) : 0;
}

std::int16_t WindowSystem::GetKeyState(int vk) const {
    return d_->keys[vk & 0xFF] ? std::int16_t(0x8000) : 0;
}

Point WindowSystem::GetCursorPos() { return cursor_; }

int WindowSystem::SetCursor(int id) {
    int old = cursorId_;
    cursorId_ = id;
    return old;
}

// ---- timers ----

std::uintptr_t WindowSystem::SetTimer(HWND h, std::uintptr_t id, std::uint32_t ms) {
    if (h && !IsWindow(h)) return 0;
    return Loop().SetTimer(h, id, ms);
}
bool WindowSystem::KillTimer(HWND h, std::uintptr_t id) { return Loop().KillTimer(h, id); }

// ---- caret ----

void WindowSystem::CreateCaret(HWND h, int width, int height) {
    caret_ = Caret{h, width, height, 0, {}};
}
void WindowSystem::DestroyCaret() { caret_ = {}; }
void WindowSystem::SetCaretPos(Point p) { caret_.pos = p; }
void WindowSystem::ShowCaret(HWND h) {
    // Calls are counted, so each HideCaret needs its own ShowCaret. Handle 0 means whichever
    // window owns the caret, and calls for other windows are ignored.
    if (caret_.owner && (h == 0 || h == caret_.owner)) ++caret_.shown;
}
void WindowSystem::HideCaret(HWND h) {
    if (caret_.owner && (h == 0 || h == caret_.owner)) --caret_.shown;
}

// ---- scroll bars ----

int WindowSystem::SetScrollPos(HWND h, int bar, int pos, bool redraw) {
    Win* w = d_->W(h);
    if (!w || bar < 0 || bar > 1) return 0;
    auto& b = w->bars[bar];
    int old = b.pos;
    // The position is kept within the range: with 0 to 50 a request for 70 gives 50. std::clamp
    // requires its upper bound not to be below the lower one, hence the max for a reversed range.
    b.pos = std::clamp(pos, b.min, std::max(b.min, b.max));
    if (redraw) w->ncDirty = true;
    return old;
}

int WindowSystem::GetScrollPos(HWND h, int bar) const {
    Win* w = d_->W(h);
    return (w && bar >= 0 && bar <= 1) ? w->bars[bar].pos : 0;
}

// The range also decides whether the bar exists: it is shown when max is above min and removed
// otherwise. The old position is pulled into the new range.
void WindowSystem::SetScrollRange(HWND h, int bar, int min, int max, bool redraw) {
    Win* w = d_->W(h);
    if (!w || bar < 0 || bar > 1) return;
    auto& b = w->bars[bar];
    b.min = min;
    b.max = max;
    b.pos = std::clamp(b.pos, min, std::max(min, max));
    std::uint32_t bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    bool show = max > min;
    if (show != ((w->style & bit) != 0)) {
        Rect before = d_->ClientInWindow(*w);
        // The style is changed before the message goes out, so a WM_SIZE handler that sets the
        // same range again finds nothing to change and does not recurse.
        if (show) w->style |= bit;
        else w->style &= ~bit;
        Rect after = d_->ClientInWindow(*w);
        w->ncDirty = true;
        d_->Invalidate(*w, nullptr, true);
        // A bar takes 16 pixels from the client or gives them back, so a window without a frame
        // goes from 200 to 184 wide. If the client was empty before and after, its size is the
        // same and no message is sent.
        if (before != after)
            SendMessage(h, WM_SIZE, SIZE_RESTORED, std::intptr_t(MakeLong(after.Width(), after.Height())));
    } else if (redraw) {
        w->ncDirty = true;
    }
}

// A bad handle or bar gives 0 and 0, and either pointer may be null.
void WindowSystem::GetScrollRange(HWND h, int bar, int* min, int* max) const {
    Win* w = d_->W(h);
    int lo = 0, hi = 0;
    if (w && bar >= 0 && bar <= 1) lo = w->bars[bar].min, hi = w->bars[bar].max;
    if (min) *min = lo;
    if (max) *max = hi;
}

// ---- clipboard ----


void WindowSystem::DisplayMoved(HWND h, const Rect& rect) {
    Win* w = d_->W(h);
    // Our own moves are reported to the display by Resized and may come back from there. The
    // rectangle then matches and the exchange ends here.
    if (!w || w->parent || w->rect == rect) return;
    MoveWindow(h, rect);
}

void WindowSystem::DisplayExposed(HWND h) {
    Win* w = d_->W(h);
    if (!w || !w->surface) return;
    // The surface still holds the picture, so no window has to repaint. The whole of it is marked
    // and goes out with the next PresentAll.
    w->dirty = w->surface->Bounds();
}

}  // namespace tw::platform::ui
