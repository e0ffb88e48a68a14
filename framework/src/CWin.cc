/*
 * Ties a view object to a native window and turns window messages into calls on that object.
 * Create builds the native window and enters its handle in the window table, through which
 * TWStubWinProc finds the object for a message. vis_ is the part of the content on show, so its
 * corner is the scroll position, and adding that corner turns client into content coordinates.
 * Drawing goes through gDC between PushDC and PopDC. Dispose destroys the object, so code that
 * calls out to handlers keeps the handle in a local and asks WindowAlive before touching members
 * again.
 */
#include "tw/framework/CWin.h"

#include <algorithm>
#include <cstring>

#include "GrfxState.h"
#include "tw/foundation/Assert.h"
#include "tw/foundation/Debug.h"
#include "tw/framework/CApp.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/Sounds.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::WindowSystem;

CreationParams gCreate;
// Is 1 while WM_CLOSE is being served, so code run by Close can tell this from a close made by the
// program.
int gUserClose = 0;
int gPopupList = 0;

namespace {

WindowSystem& Ws() { return WindowSystem::Get(); }
// The object whose native window is being made. WM_CREATE arrives before the handle is in the
// table, and this is how TWStubWinProc finds the object then.
CWin* gCreating = nullptr;

constexpr int kDCStackSize = 10;
struct DCEntry {
    const CWin* owner = nullptr;  // the window whose push made the entry
    gfx::DeviceContext* dc = nullptr;
    Grfx::detail::PortState port;
};
DCEntry gStack[kDCStackSize];
int gStackIdx = 0;
// Pushes the full stack refused: their pops take nothing off it.
int gRefusedPushes = 0;

void Check(bool ok, const char* expr) {
    if (!ok) foundation::AssertFailed(expr, "CWIN", 0);
}

Rect ToRect(const ui::Rect& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// Makes the port what the entry saved.
void RestoreEntry(const DCEntry& e) {
    gDC = e.dc;
    Grfx::detail::RestorePort(e.port);
}

// Takes out every entry a window that goes has pushed. An entry on top gives the port back
// as it was before the push; one further down hands what it saved to the entry above it,
// which saved the going window's DC.
void UnwindEntriesOf(const CWin* w) {
    // Going downwards keeps the indexes still to come valid while entries are removed. With A, W,
    // B on the stack and W going, B's entry takes over what W saved, keeps B as owner and slides
    // down, so B's pop restores the port as it was before W's push.
    for (int i = gStackIdx - 1; i >= 0; --i) {
        if (gStack[i].owner != w) continue;
        if (i == gStackIdx - 1) {
            RestoreEntry(gStack[i]);
        } else {
            const CWin* above = gStack[i + 1].owner;
            gStack[i + 1] = gStack[i];
            gStack[i + 1].owner = above;
            for (int j = i; j + 1 < gStackIdx; ++j) gStack[j] = gStack[j + 1];
        }
        --gStackIdx;
        gStack[gStackIdx] = DCEntry{};
    }
}

}  // namespace

CWindowTable& WindowTable() {
    static CWindowTable table;
    return table;
}

CWin* LookupWindow(ui::HWND h) { return WindowTable().Lookup(h); }

// Dispose takes the handle out of the table before it destroys anything, so this turns false as
// soon as a Dispose has begun, even while the native window still exists.
bool WindowAlive(ui::HWND h) { return h != 0 && Ws().IsWindow(h) && LookupWindow(h) != nullptr; }

int DCStackDepth() { return gStackIdx; }

CWin* WindowAtPoint(std::int32_t x, std::int32_t y) { return LookupWindow(Ws().WindowFromPoint({x, y})); }

void InvalidateTree(ui::HWND h) {
    Ws().InvalidateRect(h, nullptr, true);
    for (ui::HWND c : Ws().Children(h)) InvalidateTree(c);
}

CWin::CWin() {
    // Creation settings belong between constructing the object and calling Create. Constructing
    // another window in between wipes them.
    gCreate = CreationParams{};
}

CWin::~CWin() = default;

// Messages for a handle not in the table get the default handling: those that come early in
// creation, except WM_CREATE, and those that come after Dispose removed the handle.
std::intptr_t TWStubWinProc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    if (CWin* w = LookupWindow(h)) return w->WindowProc(msg, wp, lp);
    if (msg == ui::WM_CREATE && gCreating) {
        gCreating->hwnd_ = h;
        return gCreating->WindowProc(msg, wp, lp);
    }
    return Ws().DefWindowProc(h, msg, wp, lp);
}

int CWin::Create(const Rect& r, std::int32_t id, CView* parent, CCommandHandler* next) {
    auto& ws = Ws();
    bool mdi = mdiChild_ != 0;
    std::uint32_t style = gCreate.style | (mdi ? 0 : gCreate.extraStyle);
    ui::Rect rect{r.left, r.top, r.right, r.bottom};
    // r gives the wanted client area; the result takes in the frame, title bar and menu row the
    // style calls for.
    rect = ws.AdjustWindowRect(rect, style, gCreate.hasMenu, gCreate.exStyle);
    // The view is attached before the native window exists, so parent_ is already set for messages
    // that arrive during creation. It stays attached when creation fails.
    AttachChildView(this, id, parent, next);
    ui::HWND parentH = 0;
    if (parent && parent != this) {
        if (auto* pw = dynamic_cast<CWin*>(parent)) {
            parentH = pw->hwnd_;
            rect = rect.Offset(-pw->vis_.left, -pw->vis_.top);
        }
    }
    gCreating = this;
    ui::HWND h = 0;
    std::string cls = gCreate.className, title = gCreate.title;
    if (mdi) {
        // The MDI client of the parent frame makes the child.
        ui::HWND client = 0;
        if (parentH)
            for (ui::HWND c : ws.Children(parentH))
                if (ws.ClassName(c) == ui::kMdiClientClass) client = c;
        if (!client && parentH && ws.ClassName(parentH) == ui::kMdiClientClass) client = parentH;
        if (client) {
            // The MDI child is made hidden whatever the style says; Open shows it.
            ui::MdiCreateStruct mcs{cls, title, rect, style & ~std::uint32_t(ui::WS_VISIBLE), 0};
            h = ui::HWND(ws.SendMessage(client, ui::WM_MDICREATE, 0, reinterpret_cast<std::intptr_t>(&mcs)));
        } else {
            // With no MDI client around, the window becomes an ordinary one for good, so
            // WindowProc, Select and Dispose take their plain paths too.
            mdiChild_ = 0;
            mdi = false;
        }
    }
    if (!mdi) h = ws.CreateWindowEx(gCreate.exStyle, cls, title, style, rect, parentH, std::uintptr_t(id), gCreate.createData);
    gCreating = nullptr;
    if (!h) return -1;
    hwnd_ = h;
    hMode_ = vMode_ = 5;
    ui::Rect client = ws.GetClientRect(h);
    vis_ = Rect{0, 0, client.right, client.bottom};
    ui::Rect real = ws.GetRelativeRect(h);
    bounds_ = Rect{rect.left, rect.top, rect.left + real.Width(), rect.top + real.Height()};
    if (!WindowTable().Insert(h, this)) {
        foundation::DebugPrintf("HWND HashTable full\n");
        hwnd_ = 0;
        ws.DestroyWindow(h);  // a window the table cannot find must not stay behind
        return -1;
    }
    if (subclass_) {
        ui::WndProc old = ws.GetWindowProc(h);
        // Our own procedure is not recorded as the previous one, since calling it from WindowProc
        // would come straight back here without end.
        prevProc_ = old == &TWStubWinProc ? nullptr : old;
        ws.SetWindowLong(h, ui::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&TWStubWinProc));
    }
    if (IsPane() && parentH) ws.ShowWindow(h, ui::SW_SHOW);
    return 0;
}

// The handle leaves the table first, so what DestroyWindow sends later does not reach a deleted
// object. After that come the DC entries, the window's own DC, the view tree, and last the native
// window; past CView::Dispose only the locals may be used.
void CWin::Dispose() {
    auto& ws = Ws();
    ui::HWND h = hwnd_;
    if (h) WindowTable().Remove(h);
    if (subclass_ && prevProc_ && h) ws.SetWindowLong(h, ui::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(prevProc_));
    // A window that goes in the middle of its own drawing (a MouseDown that closes it) takes its
    // entries off the DC stack; the DC of a paint under way is the paint's, which EndPaint ends.
    if (myDCCount_ > 0) UnwindEntriesOf(this);
    myDCCount_ = 0;
    if (ownDC_) {
        if (gDC == ownDC_) gDC = nullptr;
        ws.ReleaseDC(h, ownDC_);
        ownDC_ = nullptr;
    }
    myDC_ = nullptr;
    bool mdi = mdiChild_ != 0;
    hwnd_ = 0;
    CView::Dispose();  // destroys this object
    if (h && ws.IsWindow(h)) {
        ui::HWND parent = ws.GetParent(h);
        if (mdi && parent && ws.ClassName(parent) == ui::kMdiClientClass) ws.SendMessage(parent, ui::WM_MDIDESTROY, h);
        else ws.DestroyWindow(h);
    }
}

std::intptr_t CWin::WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    auto& ws = Ws();
    // Taken into a local because a handler may delete this object. def reads members as well, so
    // after such a handler it may be called only if WindowAlive(h) holds.
    ui::HWND h = hwnd_;
    auto def = [&]() -> std::intptr_t {
        if (subclass_ && prevProc_) return ws.CallWindowProc(prevProc_, h, msg, wp, lp);
        if (mdiChild_) return ws.DefMDIChildProc(h, msg, wp, lp);
        return ws.DefWindowProc(h, msg, wp, lp);
    };
    auto keyState = [&] {
        // Message time is in milliseconds, so one tick is 16 ms: 1000 ms gives 62.
        gInput.eventTicks = std::uint32_t(ws.MessageTime() >> 4);
        gInput.shift = ws.GetKeyState(ui::VK_SHIFT) != 0;
        gInput.ctrl = ws.GetKeyState(ui::VK_CONTROL) != 0;
    };
    switch (msg) {
        case ui::WM_DESTROY: return 0;
        case ui::WM_MOVE:
            if (!ws.IsIconic(h) && !ws.IsZoomed(h)) {
                // During a drag by the user the change is just noted, and WM_EXITSIZEMOVE reports
                // it once at the end.
                if (inSizeMove_) moved_ = true;
                else BoundsChanged(0);
            }
            return def();
        case ui::WM_SIZE:
            DropKept();
            if (wp != ui::SIZE_MINIMIZED) SizeChanged(std::int32_t(ui::LoWord(std::uintptr_t(lp))), std::int32_t(ui::HiWord(std::uintptr_t(lp))));
            if (!WindowAlive(h)) return 0;
            if (!ws.IsIconic(h) && !ws.IsZoomed(h)) {
                if (inSizeMove_) sized_ = true;
                else BoundsChanged(1);
            }
            return def();
        case ui::WM_ACTIVATE:
            return floating_ ? 0 : def();
        case ui::WM_SETFOCUS: {
            if (floating_) return 0;
            Activate();
            if (parent_) parent_->SetActiveChild(this);
            CView* deep = DeepestActive();
            gCurrentHandler = deep;
            // Focus is handed down to the deepest active child, whose own WM_SETFOCUS then runs
            // this case; it ends there because deep is that child itself.
            if (deep != this) deep->TakeFocus();
            return WindowAlive(h) ? def() : 0;
        }
        case ui::WM_KILLFOCUS:
            Deactivate();
            return def();
        case ui::WM_PAINT:
            Paint();
            return 0;
        case ui::WM_CLOSE:
            gUserClose = 1;
            Close();
            gUserClose = 0;
            return 0;
        case ui::WM_MOUSEACTIVATE:
            return floating_ ? std::intptr_t(ui::MA_NOACTIVATE) : def();
        case ui::WM_GETMINMAXINFO: {
            if (lp) reinterpret_cast<ui::MinMaxInfo*>(lp)->minTrackSize = ui::Point{80, 20};
            return def();
        }
        case ui::WM_DRAWITEM: {
            auto* dis = reinterpret_cast<ui::DrawItemStruct*>(lp);
            CWin* item = dis ? LookupWindow(dis->hwndItem) : nullptr;
            return item ? (item->DrawItem(dis) & 0xFFFF) : 0;
        }
        case ui::WM_NCACTIVATE:
            if (wp) return floating_ ? 0 : def();
            if (gPopupList) return 0;
            return def();
        case ui::WM_KEYDOWN: {
            int vk = int(wp);
            // These keys reach DoKey as a key code with character 0; characters come through
            // WM_CHAR with key code 0.
            switch (vk) {
                case ui::VK_BACK: case ui::VK_TAB: case ui::VK_RETURN: case ui::VK_ESCAPE:
                case ui::VK_PRIOR: case ui::VK_NEXT: case ui::VK_END: case ui::VK_HOME:
                case ui::VK_LEFT: case ui::VK_UP: case ui::VK_RIGHT: case ui::VK_DOWN:
                case ui::VK_INSERT: case ui::VK_DELETE: case ui::VK_HELP: case ui::VK_SCROLL:
                    keyState();
                    DoKey(0, std::uint8_t(vk));
                    break;
                default: break;
            }
            return 0;
        }
        case ui::WM_CHAR:
            keyState();
            DoKey(std::uint8_t(wp), 0);
            return 0;
        case ui::WM_COMMAND:
            // A nonzero lp is the handle of a control; commands from menus and accelerators have
            // 0.
            if (lp == 0) DoCommand(std::int32_t(ui::LoWord(wp)));
            return 0;
        case ui::WM_HSCROLL:
        case ui::WM_VSCROLL: {
            int code = int(ui::LoWord(wp));
            // The horizontal commands are the vertical ones plus 8, so 84 becomes 92.
            // DoScrollCommand takes the 8 off again.
            int add = msg == ui::WM_HSCROLL ? 8 : 0;
            int command = 0;
            switch (code) {
                case ui::SB_LINEUP: command = 84; break;
                case ui::SB_LINEDOWN: command = 85; break;
                case ui::SB_PAGEUP: command = 86; break;
                case ui::SB_PAGEDOWN: command = 87; break;
                case ui::SB_THUMBPOSITION: case ui::SB_THUMBTRACK: command = 90; break;
                default: return 0;
            }
            std::int32_t pos = std::int16_t(ui::HiWord(wp));
            int bar = msg == ui::WM_HSCROLL ? ui::SB_HORZ : ui::SB_VERT;
            int lo = 0, hi = 0;
            ws.GetScrollRange(h, bar, &lo, &hi);
            if (command == 90) {
                pos = std::int32_t(ui::HiWord(wp));
                if (hi > 65535) {
                    // The message holds only 16 bits: the cursor says where the thumb is.
                    ui::Point cur = ws.ScreenToClient(h, ws.GetCursorPos());
                    ui::Rect c = ws.GetClientRect(h);
                    int arrow = 16;
                    int along = bar == ui::SB_VERT ? cur.y : cur.x;
                    int track = (bar == ui::SB_VERT ? c.Height() : c.Width()) - 2 * arrow;
                    // A track of 300 with the cursor 150 along it and hi at 100000 gives 50000.
                    // The product is formed in 64 bits because it can outgrow 32, and
                    // DoScrollCommand clamps what a cursor off the track yields.
                    pos = track > 0 ? std::int32_t(std::int64_t(along - arrow) * hi / track) : 0;
                }
            }
            DoScrollCommand(command + add, pos);
            return 0;
        }
        case ui::WM_MOUSEMOVE:
            AdjustCursor(ui::PointX(lp) + vis_.left, ui::PointY(lp) + vis_.top);
            return 0;
        case ui::WM_LBUTTONDOWN:
        case ui::WM_RBUTTONDOWN:
            MousePress(msg == ui::WM_RBUTTONDOWN, wp, lp);
            return 0;
        case ui::WM_LBUTTONUP:
        case ui::WM_RBUTTONUP: {
            ui::Point s = ws.ClientToScreen(h, {ui::PointX(lp), ui::PointY(lp)});
            gInput.lastUpX = s.x;
            gInput.lastUpY = s.y;
            gInput.lastUpTicks = std::uint32_t(ws.MessageTime() >> 4);
            return 0;
        }
        case ui::WM_MDIACTIVATE:
            if (ui::HWND(lp) == h) {
                DeepestActive()->TakeFocus();
                ActivateTree();
            } else {
                DeactivateTree();
            }
            return def();
        case ui::WM_ENTERSIZEMOVE:
            inSizeMove_ = true;
            moved_ = sized_ = false;
            return 0;
        case ui::WM_EXITSIZEMOVE:
            inSizeMove_ = false;
            if (moved_) BoundsChanged(0);
            if (sized_) BoundsChanged(1);
            return 0;
        default:
            return def();
    }
}

void CWin::MousePress(bool right, std::uintptr_t wp, std::intptr_t lp) {
    ui::HWND h = hwnd_;
    auto* parentWin = dynamic_cast<CWin*>(parent_);
    // A floating window, or a pane directly inside one, takes a press without taking the focus.
    if (gCurrentHandler != this && !floating_ && !(parentWin && parentWin->floating_)) TakeFocus();
    if (!WindowAlive(h)) return;
    gInput.eventTicks = std::uint32_t(Ws().MessageTime() >> 4);
    gInput.shift = (wp & ui::MK_SHIFT) != 0;
    gInput.ctrl = (wp & ui::MK_CONTROL) != 0;
    gInput.rightButton = right;
    const ui::Point down = Ws().ClientToScreen(h, {ui::PointX(lp), ui::PointY(lp)});
    gInput.downX = down.x;
    gInput.downY = down.y;
    PushDC();
    // The press is in client coordinates; the DC's device space has the client at its viewport origin.
    const gfx::Point vp = gDC->ViewportOrg();
    // The window origin does the scrolling part: with vis_.top at 200, a press at client y 10
    // reaches MouseDown as 210.
    gfx::Point p = gDC->DeviceToLogical(gfx::Point{ui::PointX(lp) + vp.x, ui::PointY(lp) + vp.y});
    MouseDown(p.x, p.y);
    // MouseDown may have closed the window: only a live handle is touched again.
    if (!WindowAlive(h)) return;
    PopDC();
    if (right && gApp) {
        Point g{p.x, p.y};
        LocalToGlobal(g);
        gApp->RightMouseMenu(this, g);
    }
}

// Pushes nest. The first gets a DC from the window system unless Paint has put its own in myDC_;
// later ones share it, and the PopDC that brings the count back to 0 lets it go.
void CWin::PushDC() {
    Check(myDCCount_ >= 0, "myDCCount>=0");
    if (!myDC_) {
        // Drawing straight on the window, outside a paint, leaves the kept bitmap behind.
        if (!painting_) keptValid_ = gfx::Region();
        myDC_ = ownDC_ = Ws().GetDC(hwnd_);
        Check(myDC_ != nullptr, "myDC!=NULL");
        // Makes the DC take content coordinates, so drawing code need not know the scroll
        // position.
        if (myDC_) myDC_->SetWindowOrg(vis_.left, vis_.top);
    }
    // Every push is counted and popped once, whatever failed: a pop never takes an entry
    // another push made.
    ++myDCCount_;
    Check(gStackIdx < kDCStackSize - 1, "DCStackIdx<(DCSTACKSIZE-1)");
    if (gStackIdx >= kDCStackSize - 1) {
        ++gRefusedPushes;
        return;
    }
    auto& st = Grfx::detail::S();
    gStack[gStackIdx] = DCEntry{this, gDC, Grfx::detail::SavePort()};
    ++gStackIdx;
    // without a DC of its own the window draws nowhere rather than into another's
    gDC = myDC_;
    Check(gDC != nullptr, "gDC!=NULL");
    if (!gDC) return;
    if (const auto& pal = Grfx::ProgramPalette()) {
        gDC->SelectPalette(pal);
        gDC->RealizePalette();
    }
    // Each push that gets this far starts from the same text and colour settings, whatever earlier
    // drawing left behind.
    gDC->SetTextAlign(gfx::kTaBaseline | gfx::kTaUpdateCp);
    Grfx::TextFont(1);
    Grfx::TextSize(Grfx::DefaultFontSize());
    Grfx::TextFace(0);
    gDC->SetBkMode(gfx::kTransparent);
    gDC->SetBkColor(Grfx::GetColorByNumber(30));
    gDC->SetTextColor(Grfx::GetColorByNumber(31));
    st.realizedIn = nullptr;
}

void CWin::PopDC() {
    --myDCCount_;
    Check(myDCCount_ >= 0, "myDCCount>=0");
    if (myDCCount_ <= 0 && myDC_) {
        // Only a DC this window got is released here; a paint's DC is ended by its EndPaint.
        if (ownDC_ == myDC_) {
            Ws().ReleaseDC(hwnd_, ownDC_);
            ownDC_ = nullptr;
        }
        if (gDC == myDC_) gDC = nullptr;
        myDC_ = nullptr;
    }
    if (myDCCount_ < 0) myDCCount_ = 0;
    if (gRefusedPushes > 0) {
        // the innermost push was one the full stack refused
        --gRefusedPushes;
        return;
    }
    Check(gStackIdx > 0, "DCStackIdx>0");
    if (gStackIdx <= 0) return;
    --gStackIdx;
    RestoreEntry(gStack[gStackIdx]);
    gStack[gStackIdx] = DCEntry{};
}

void CWin::SetOffscreen(bool on) {
    offscreen_ = on ? 1 : 0;
    if (!on) DropKept();
}

void CWin::DropKept() {
    kept_.reset();
    keptValid_ = gfx::Region();
}

void CWin::Paint() {
    auto& ws = Ws();
    ui::PaintStruct ps;
    // The window may already hold a DC when a paint arrives, for instance when ScrollTo forces an
    // update between a PushDC and its PopDC. It is set aside here and put back before the PopDC
    // below.
    gfx::DeviceContext* before = myDC_;
    gfx::DeviceContext* dc = ws.BeginPaint(hwnd_, ps);
    if (!dc) return;
    const ui::Rect paint = ps.paint;
    Rect area = ToRect(paint).Offset(vis_.left, vis_.top);
    dc->SetWindowOrg(vis_.left, vis_.top);
    // Off-screen, the window draws into a bitmap of its client area that it keeps between paints
    // (client coordinates). What the program changed, and what the bitmap does not hold yet, is
    // drawn again into it (on white); the whole paint rectangle is then copied from it, so a part
    // that was only uncovered costs no drawing.
    std::unique_ptr<gfx::DeviceContext> memory;
    Rect redraw = area;
    if (offscreen_ && !area.IsEmpty()) {
        const ui::Rect client = ws.GetClientRect(hwnd_);
        // The bitmap holds one client size at one scroll position; if either differs, none of it
        // can be reused.
        if (kept_ && (kept_->Width() != client.Width() || kept_->Height() != client.Height() ||
                      keptOrigin_.x != vis_.left || keptOrigin_.y != vis_.top))
            DropKept();
        memory = gfx::DeviceContext::CreateMemory(dc);
        if (memory && !kept_) {
            // in the window's format: a memory DC starts on a one-bit bitmap
            kept_ = dc->CreateCompatibleBitmap(std::max(1, client.Width()), std::max(1, client.Height()));
            keptValid_ = gfx::Region();
        }
        if (!memory || !kept_) {
            // No bitmap to be had: the window paints directly from now on.
            offscreen_ = 0;
            DropKept();
            memory.reset();
        } else {
            keptOrigin_ = Point{vis_.left, vis_.top};
            // If the paint covers rows 0 to 100, the bitmap holds them and the program changed 40
            // to 60, need comes out as 40 to 60 and just those rows are drawn again.
            keptValid_.Subtract(gfx::Region(ps.changed));
            gfx::Region need(paint);
            need.Subtract(keptValid_);
            // Two separate parts become the one box around them. Draw gets this box, and the whole
            // box is then counted as held.
            const ui::Rect stale = need.Bounds();
            memory->SelectBitmap(kept_);
            memory->SetWindowOrg(vis_.left, vis_.top);
            memory->SetViewportOrg(0, 0);
            memory->SelectClipRegion(gfx::Region(stale));
            // the clip is in the bitmap's pixels, the fill in content coordinates like the drawing
            redraw = ToRect(stale).Offset(vis_.left, vis_.top);
            if (!stale.IsEmpty()) memory->PatBlt(redraw.left, redraw.top, redraw.Width(), redraw.Height(), gfx::Rop3(0xFF0062));
            keptValid_.Union(gfx::Region(stale));
        }
    }
    // The paint's DC is ended by EndPaint alone, after the paint: the pop that follows never
    // releases it, and never a DC another window made or holds.
    const ui::HWND h = hwnd_;
    myDC_ = memory ? memory.get() : dc;
    painting_ = true;
    PushDC();
    // With nothing stale the copy from the bitmap is enough and Draw is skipped.
    if (!memory || !redraw.IsEmpty()) Draw(redraw);
    if (!WindowAlive(h)) {  // the drawing closed the window: its entries went with it
        ws.EndPaint(h, ps);
        return;
    }
    painting_ = false;
    if (memory) {
        dc->BitBlt(area.left, area.top, area.Width(), area.Height(), memory.get(), area.left, area.top, gfx::Rop3(0xCC0020));
    }
    ws.EndPaint(h, ps);
    // myDC_ is put back first so that PopDC compares ownDC_ with the window's own DC and not with
    // the paint's.
    myDC_ = before;
    PopDC();
}

int CWin::DoScrollCommand(std::int32_t command, std::int32_t position) {
    bool vertical;
    // 84 to 90 scroll vertically and 92 to 98 horizontally; 91 and the rest are not handled and
    // give 0, which lets DoCommand pass them on.
    if (command >= 84 && command <= 90) vertical = true;
    else if (command >= 92 && command <= 98) vertical = false;
    else return 0;
    int base = vertical ? command : command - 8;
    std::int32_t line = 0, page = 0;
    GetScrollSteps(vertical, &line, &page);
    auto& ws = Ws();
    int bar = vertical ? ui::SB_VERT : ui::SB_HORZ;
    std::int32_t current = ws.GetScrollPos(hwnd_, bar);
    std::int32_t pos = current;
    switch (base) {
        case 84: pos = current - line; break;
        case 85: pos = current + line; break;
        case 86: pos = current - page; break;
        case 87: pos = current + page; break;
        // 88 and 89 overshoot towards the two ends and rely on the clamp below: in a range of 0 to
        // 500, 32767 becomes 500.
        case 88: pos = -32767; break;
        case 89: pos = 32767; break;
        case 90: pos = position; break;
        default: break;
    }
    int lo = 0, hi = 0;
    ws.GetScrollRange(hwnd_, bar, &lo, &hi);
    // std::clamp needs its limits in order, hence the max for a range whose hi lies below lo.
    pos = std::clamp(pos, lo, std::max(lo, hi));
    if (vertical) ScrollTo(vis_.left, pos);
    else ScrollTo(pos, vis_.top);
    ws.SetScrollPos(hwnd_, bar, pos, true);
    return 1;
}

int CWin::DoCommand(std::int32_t command) {
    if (DoScrollCommand(command, 0)) return 1;
    return CView::DoCommand(command);
}

void CWin::GetScrollSteps(bool vertical, std::int32_t* line, std::int32_t* page) {
    *line = 16;
    // A page is one line less than the extent, so a line of the old view stays visible: a height
    // of 300 gives 284.
    std::int32_t extent = vertical ? vis_.Height() : vis_.Width();
    *page = std::max(0, extent - 16);
}

void CWin::ScrollTo(std::int32_t x, std::int32_t y) {
    if (vis_.left == x && vis_.top == y) return;
    auto& ws = Ws();
    // What is waiting to be painted is painted now, while pixels and vis_ still agree on the old
    // position.
    ws.UpdateWindow(hwnd_);
    std::int32_t dx = vis_.left - x, dy = vis_.top - y;
    // The children keep their content position: the window system moves them with the pixels.
    ws.ScrollWindow(hwnd_, dx, dy);
    // From top 0 to y 40, dy is -40: the pixels go up by 40 and vis_ goes down by 40.
    vis_ = vis_.Offset(-dx, -dy);
    if (myDC_) myDC_->SetWindowOrg(vis_.left, vis_.top);
    for (CView* c = firstChild_; c; c = c->NextSibling())
        if (auto* cw = dynamic_cast<CWin*>(c)) cw->bounds_ = cw->bounds_;
    ws.UpdateWindow(hwnd_);
}

void CWin::GetOrigin(Point& p) { p = Point{vis_.left, vis_.top}; }

int CWin::IsVisible() { return Ws().IsWindowVisible(hwnd_) ? 1 : 0; }

// Off-screen windows ask for no background erase, since the paint copies the whole rectangle over
// it; erasing first would flicker.
void CWin::InvalidateAll() { Ws().InvalidateRect(hwnd_, nullptr, !offscreen_); }

void CWin::InvalRect(const Rect& r) {
    ui::Rect c{r.left - vis_.left, r.top - vis_.top, r.right - vis_.left, r.bottom - vis_.top};
    Ws().InvalidateRect(hwnd_, &c, !offscreen_);
}

void CWin::ValidRect(const Rect& r) {
    ui::Rect c{r.left - vis_.left, r.top - vis_.top, r.right - vis_.left, r.bottom - vis_.top};
    Ws().ValidateRect(hwnd_, &c);
}

int CWin::TakeFocus() {
    Ws().SetFocus(hwnd_);
    return 1;
}

void CWin::GetMouse(Point& p) {
    ui::Point c = Ws().ScreenToClient(hwnd_, Ws().GetCursorPos());
    p = Point{c.x + vis_.left, c.y + vis_.top};
}

void CWin::LocalToGlobal(Point& p) {
    ui::Point s = Ws().ClientToScreen(hwnd_, {p.x - vis_.left, p.y - vis_.top});
    p = Point{s.x, s.y};
}

void CWin::GlobalToLocal(Point& p) {
    ui::Point c = Ws().ScreenToClient(hwnd_, {p.x, p.y});
    p = Point{c.x + vis_.left, c.y + vis_.top};
}

void CWin::ResetVisibleFromClient() {
    ui::Rect c = Ws().GetClientRect(hwnd_);
    vis_.right = vis_.left + c.right;
    vis_.bottom = vis_.top + c.bottom;
}

// Mode 1 moves with the right edge and 3 with the bottom edge, 5 stretches, and other values stay
// put. For dx 20, 100..150 becomes 120..170 in mode 1 and 100..170 in mode 5.
void CWin::FollowParentResize(std::int32_t dx, std::int32_t dy) {
    Rect b = bounds_;
    if (hMode_ == 1) b.left += dx, b.right += dx;
    else if (hMode_ == 5) b.right += dx;
    if (vMode_ == 3) b.top += dy, b.bottom += dy;
    else if (vMode_ == 5) b.bottom += dy;
    if (b == bounds_) return;
    Point origin{};
    if (auto* pw = dynamic_cast<CWin*>(parent_)) origin = Point{pw->vis_.left, pw->vis_.top};
    Ws().MoveWindow(hwnd_, ui::Rect{b.left - origin.x, b.top - origin.y, b.right - origin.x, b.bottom - origin.y});
    // MoveWindow may have sent WM_SIZE, where SizeChanged already added the difference to bounds_.
    // Assigning the finished rectangle keeps it from being counted twice.
    bounds_ = b;
    ResetVisibleFromClient();
}

void CWin::SizeChanged(std::int32_t width, std::int32_t height) {
    // Measured against vis_, so a repeated message with the same size gives 0 and moves nothing.
    std::int32_t dx = width - vis_.Width(), dy = height - vis_.Height();
    vis_.right += dx;
    vis_.bottom += dy;
    bounds_.right += dx;
    bounds_.bottom += dy;
    for (CView* c = firstChild_; c; c = c->NextSibling())
        if (c->IsPane()) c->FollowParentResize(dx, dy);
    // A second pass, so that the panes all have their new places before the first one adjusts its
    // scroll bars.
    for (CView* c = firstChild_; c; c = c->NextSibling())
        if (c->IsPane()) c->AdjustScrollBars();
}

void CWin::Close() {
    if (CanClose()) Dispose();
}

void CWin::ShowWindow() { Ws().ShowWindow(hwnd_, ui::SW_SHOW); }
void CWin::HideWindow() { Ws().ShowWindow(hwnd_, ui::SW_HIDE); }

void CWin::GetViewRect(Rect& r) {
    ui::Rect c = Ws().GetClientRect(hwnd_);
    r = Rect{vis_.left, vis_.top, vis_.left + c.right, vis_.top + c.bottom};
}

void CWin::SyncScrollBars() {
    Ws().SetScrollPos(hwnd_, ui::SB_HORZ, vis_.left, true);
    Ws().SetScrollPos(hwnd_, ui::SB_VERT, vis_.top, true);
}

void CWin::Select() {
    auto& ws = Ws();
    ui::HWND parent = ws.GetParent(hwnd_);
    if (mdiChild_ && parent && ws.ClassName(parent) == ui::kMdiClientClass)
        ws.PostMessage(parent, ui::WM_MDIACTIVATE, hwnd_);
    else
        ws.ShowWindow(hwnd_, ui::SW_SHOW);
}

void CWin::Open() {
    CView* lastTab = nullptr;
    for (CView* c = firstChild_; c; c = c->NextSibling()) {
        c->AdjustScrollBars();
        // Ends as the last child with a tab stop, which gets the focus below if no child is active
        // yet.
        if (c->TabStop()) lastTab = c;
    }
    if (!IsPane()) PlayOpenSound();
    ShowWindow();
    if (!floating_) Select();
    if (!activeChild_ && lastTab) lastTab->TakeFocus();
}

void CWin::AdjustCursor(std::int32_t, std::int32_t) {
    if (gApp) gApp->ShowStatusText(reinterpret_cast<ConstStringPtr>("\0"), 0);
    Ws().SetCursor(32512);
}

void CWin::GetBounds(Rect& r) {
    ui::Rect n = Ws().NormalRect(hwnd_);
    Point origin{};
    if (auto* pw = dynamic_cast<CWin*>(parent_)) origin = Point{pw->vis_.left, pw->vis_.top};
    r = Rect{n.left + origin.x, n.top + origin.y, n.right + origin.x, n.bottom + origin.y};
}

void CWin::SetBounds(const Rect& in) {
    Rect r = in;
    if (r.bottom < r.top) r.bottom = r.top;
    Point origin{};
    if (auto* pw = dynamic_cast<CWin*>(parent_)) origin = Point{pw->vis_.left, pw->vis_.top};
    Ws().MoveWindow(hwnd_, ui::Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y});
    bounds_ = r;
    AdjustScrollBars();
}

void CWin::GetDeskRect(Rect& r) {
    auto& ws = Ws();
    ui::Rect c = ws.GetClientRect(hwnd_);
    ui::Point o = ws.ClientToScreen(hwnd_, {0, 0});
    ui::HWND parent = ws.GetParent(hwnd_);
    if (mdiChild_ && parent && ws.ClassName(parent) == ui::kMdiClientClass) o = ws.ScreenToClient(parent, o);
    r = Rect{o.x, o.y, o.x + c.right, o.y + c.bottom};
}

void CWin::SetTitle(ConstStringPtr title) {
    Ws().SetWindowText(hwnd_, std::string(reinterpret_cast<const char*>(title + 1), title[0]));
}

void CWin::GetTitle(StringPtr out) {
    // Cut to 255 because the length must fit in out[0]; out therefore needs room for up to 256
    // bytes.
    std::string t = Ws().GetWindowText(hwnd_).substr(0, 255);
    out[0] = std::uint8_t(t.size());
    std::memcpy(out + 1, t.data(), t.size());
}

void CWin::PlayOpenSound() {
    const std::string title = Ws().GetWindowText(hwnd_);
    if (!title.empty()) PlaySoundResource(0, title.substr(0, 255));
}

void CWin::Update() { Ws().UpdateWindow(hwnd_); }

void CWin::SetVScrollPos(std::int32_t pos) { Ws().SetScrollPos(hwnd_, ui::SB_VERT, pos, true); }
void CWin::SetHScrollPos(std::int32_t pos) { Ws().SetScrollPos(hwnd_, ui::SB_HORZ, pos, true); }
void CWin::SetVScrollRange(std::int32_t min, std::int32_t max) {
    // A new range can show or hide the scroll bar, which changes the client size, so vis_ is read
    // again afterwards.
    Ws().SetScrollRange(hwnd_, ui::SB_VERT, min, max, true);
    ResetVisibleFromClient();
}
void CWin::SetHScrollRange(std::int32_t min, std::int32_t max) {
    Ws().SetScrollRange(hwnd_, ui::SB_HORZ, min, max, true);
    ResetVisibleFromClient();
}

void CWin::ScrollRect(const Rect& r, std::int32_t dx, std::int32_t dy) {
    if (myDC_) {
        // The part of r that is still inside r after the shift. With rows 0 to 100 and dy 10, rows
        // 0 to 90 are copied to 10 to 100, and the strip 0 to 10 is invalidated below.
        Rect src = r.Offset(-dx, -dy).Intersect(r);
        if (!src.IsEmpty())
            myDC_->BitBlt(src.left + dx, src.top + dy, src.Width(), src.Height(), myDC_, src.left, src.top,
                          gfx::Rop3(0xCC0020));
    }
    if (dx > 0) InvalRect(Rect{r.left, r.top, r.left + dx, r.bottom});
    if (dx < 0) InvalRect(Rect{r.right + dx, r.top, r.right, r.bottom});
    if (dy > 0) InvalRect(Rect{r.left, r.top, r.right, r.top + dy});
    if (dy < 0) InvalRect(Rect{r.left, r.bottom + dy, r.right, r.bottom});
}

void CWin::ScrollToRect(const Rect* target) {
    Rect t;
    if (target) t = *target;
    else GetFocusRect(t);
    if (t.IsEmpty()) return;
    // Returns how far to scroll. In a view of 100 to 200, a target of 180 to 230 gives 30 and one
    // starting at 80 gives -20; one already inside and shorter than the view gives 0. A target as
    // long as the view or longer is lined up by its start.
    auto axis = [](std::int32_t start, std::int32_t end, std::int32_t vStart, std::int32_t vEnd) -> std::int32_t {
        std::int32_t extent = vEnd - vStart;
        if (start >= vStart) {
            if (end - start < extent) return std::max(0, end - vEnd);
            return start - vStart;
        }
        return start - vStart;
    };
    std::int32_t dx = axis(t.left, t.right, vis_.left, vis_.right);
    std::int32_t dy = axis(t.top, t.bottom, vis_.top, vis_.bottom);
    if (dx || dy) {
        ScrollTo(vis_.left + dx, vis_.top + dy);
        SyncScrollBars();
    }
}

// Follows the mouse with an inverted outline until the button is released, then stores the last
// position in point. The caller must have a DC pushed; without one this returns true at once and
// leaves point unchanged. False means the window was closed meanwhile, and its members must not be
// used.
bool CWin::TrackXorRect(std::int32_t anchorX, std::int32_t anchorY, Point& point, TrackDrawFn draw, void* data) {
    if (!draw)
        draw = [](std::int32_t ax, std::int32_t ay, const Point& p, void*) {
            Grfx::FrameRect(Rect{std::min(ax, p.x), std::min(ay, p.y), std::max(ax, p.x) + 1, std::max(ay, p.y) + 1});
        };
    const ui::HWND h = hwnd_;
    if (!gDC) return true;
    // Inverting twice restores the pixels, so each shape is erased by drawing it again with the
    // same points.
    gDC->SetROP2(gfx::kR2Not);
    Point at = point;
    draw(anchorX, anchorY, at, data);
    while (Grfx::StillDown()) {
        Grfx::WaitMouse();
        if (!WindowAlive(h)) return false;
        // the release ends it where the moves before it left the shape (a pane scrolled by the
        // last move scrolls no further)
        if (!Grfx::StillDown()) break;
        Point p;
        GetMouse(p);
        if (p == at) continue;
        draw(anchorX, anchorY, at, data);  // the old shape goes
        if (!vis_.Contains(p.x, p.y)) {
            // This push is undone for the command, which may scroll, paint or close the window;
            // the one below sets the DC up again afterwards.
            PopDC();
            // Below gives 85, above 84, right 93 and left 92; past a corner the vertical direction
            // wins.
            DoCommand(p.y >= vis_.bottom ? 85 : p.y < vis_.top ? 84 : p.x >= vis_.right ? 93 : 92);
            // a command may close the window
            if (!WindowAlive(h)) return false;
            PushDC();
            gDC->SetROP2(gfx::kR2Not);
        }
        at = p;
        draw(anchorX, anchorY, at, data);
    }
    point = at;
    draw(anchorX, anchorY, at, data);
    gDC->SetROP2(gfx::kR2CopyPen);
    return true;
}

}  // namespace tw::framework
