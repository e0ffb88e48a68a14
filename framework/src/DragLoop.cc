#include "tw/framework/DragLoop.h"

#include "tw/framework/CDropTarget.h"
#include "tw/framework/CWin.h"
#include "tw/framework/ForeignDrags.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

namespace ui = tw::platform::ui;

namespace {
ViewAtFn gFinder = nullptr;
CView* ViewAt(Point p) { return gFinder ? gFinder(p) : WindowAtPoint(p.x, p.y); }
// Cursors of the program's resources while dragging.
constexpr std::int32_t kDragCursorMove = 139, kDragCursorCopy = 140, kDragCursorNo = 138, kDragCursorWait = 4,
                       kDragCursorArrow = 136;
}  // namespace

void SetDragViewFinder(ViewAtFn finder) { gFinder = finder; }

std::uint32_t DropEffectFromFlags(std::uint32_t flags) {
    bool move = flags & kDragMoveAllowed, copy = flags & kDragCopyAllowed, ctrl = flags & kDragControl;
    if (move && !(ctrl && copy)) return kDropMove;
    if (copy) return kDropCopy;
    return kDropNone;
}

bool IsSubview(CView* view, CView* other) {
    if (!view || !other) return false;
    // an explicit stack: deep trees need no deep recursion
    std::vector<CView*> todo{view};
    while (!todo.empty()) {
        CView* v = todo.back();
        todo.pop_back();
        if (v == other) return true;
        for (CView* c = v->FirstChild(); c; c = c->NextSibling()) todo.push_back(c);
    }
    return false;
}

CView* FindWindowObject(CView* view) {
    for (ui::HWND h : ui::WindowSystem::Get().TopLevels())
        if (CWin* w = LookupWindow(h); w && IsSubview(w, view)) return w;
    return nullptr;
}

void DrawDragOutline(CView* source, CParcel* parcel, Point start, Point current) {
    auto* win = dynamic_cast<CWin*>(source);
    if (!win || !parcel || !win->Hwnd()) return;
    auto& ws = ui::WindowSystem::Get();
    ui::HWND top = ws.TopLevelOf(win->Hwnd());
    gfx::DeviceContext* dc = ws.GetDC(top);
    if (!dc) return;
    gfx::DeviceContext* previous = gDC;
    gDC = dc;
    // the frames are in the source's content coordinates: to the top-level window's client
    ui::Point origin = ws.ClientToScreen(win->Hwnd(), {0, 0});
    ui::Point topOrigin = ws.ClientToScreen(top, {0, 0});
    std::int32_t dx = current.x - start.x + origin.x - topOrigin.x - win->VisibleRect().left;
    std::int32_t dy = current.y - start.y + origin.y - topOrigin.y - win->VisibleRect().top;
    dc->SetTextAlign(gfx::kTaBaseline | gfx::kTaUpdateCp);
    dc->SetROP2(gfx::kR2Not);
    parcel->DrawOutline(dx, dy);
    dc->SetROP2(gfx::kR2CopyPen);
    gDC = previous;
    ws.ReleaseDC(top, dc);
}

int DragLoop(CView* source, CParcel*& parcel, std::uint32_t allowed) {
    CParcel* p = parcel;
    parcel = nullptr;
    Point start;
    Grfx::GetMousePos(start);
    Point last = start;
    CView* view = nullptr;
    int answer = 0;
    bool shown = false;
    Point shownAt = start;
    // Outside our windows the drag is offered to the program under the pointer.
    auto& ws = ui::WindowSystem::Get();
    bool outside = false, offered = false;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> offer;
    const std::uint32_t effects = ((allowed & kDragCopyAllowed) ? std::uint32_t(kDropCopy) : 0u) |
                                  ((allowed & kDragMoveAllowed) ? std::uint32_t(kDropMove) : 0u);
    auto answerOf = [](std::uint32_t effect) { return effect == kDropMove ? 2 : effect == kDropCopy ? 1 : 0; };
    // The views hear the modifier keys with what is allowed: Control asks for a copy.
    std::uint32_t keys = Grfx::KeysHeld();
    auto flagsNow = [&] { return int(DragFlagsFromKeys(keys, 0) | allowed); };
    // One round: the views under the pointer hear where it is and which keys are held.
    auto follow = [&](const Point& now) {
        const std::uint32_t keysNow = Grfx::KeysHeld();
        if (now != last || keysNow != keys || (!view && !outside)) {
            last = now;
            keys = keysNow;
            const int flags = flagsNow();
            CView* under = ViewAt(now);
            const bool wasOutside = outside;
            // Another program's window over ours there takes the drag, not our view beneath it.
            const bool ours = under || ws.WindowFromPoint(now);
            outside = p && ws.display() && (!ours || ws.ForeignTargetAt(now));
            if (outside) under = nullptr;
            Point local = now;
            if (under) under->GlobalToLocal(local);
            if (outside && !offered) offer = ForeignOffer(*p), offered = true;
            if (wasOutside && !outside) ws.LeaveOutside();
            if (under == view && under) {
                answer = under->DragTrack(kDragWithin, flags, local.x, local.y, p);
            } else {
                if (view) {
                    Point l = now;
                    view->GlobalToLocal(l);
                    view->DragTrack(kDragLeave, flags, l.x, l.y, p);
                }
                answer = under                       ? under->DragTrack(kDragEnter, flags, local.x, local.y, p)
                         : outside && !offer.empty() ? answerOf(ws.DragOutside(now, offer, effects))
                                                     : 0;
                view = under;
            }
            if (shown) {
                DrawDragOutline(source, p, start, shownAt);
                shown = false;
            }
            if ((answer == 2 && !(allowed & kDragMoveAllowed)) || (answer == 1 && !(allowed & kDragCopyAllowed)))
                answer = 0;
            Grfx::SetCursorById(answer == 2 ? kDragCursorMove : answer == 1 ? kDragCursorCopy : kDragCursorNo);
            if (answer == 1 || answer == 2) {
                DrawDragOutline(source, p, start, now);
                shown = true;
                shownAt = now;
            }
        }
    };
    while (Grfx::StillDown()) {
        Point now;
        Grfx::GetMousePos(now);
        follow(now);
        Grfx::WaitMouse();
    }
    int result = kDragNothing;
    Point end;
    Grfx::GetMousePos(end);
    // The release is the last movement: where the button came up is heard before the drop,
    // however quickly the moves before it came.
    follow(end);
    CView* under = ViewAt(end);
    if (outside) {
        // The program there may still be answering the last move: it decides on the drop itself.
        const int taken = offer.empty() ? 0 : answerOf(ws.DropOutside(end));
        if (offer.empty()) ws.LeaveOutside();
        result = taken == 2 ? kDragMoved : taken == 1 ? kDragCopied : kDragNothing;
    } else if (view && (answer == 1 || answer == 2) && under == view) {
        Grfx::SetCursorById(kDragCursorWait);
        Point l = end;
        view->GlobalToLocal(l);
        result = view->DragTrack(kDragDrop, flagsNow(), l.x, l.y, p);
        if (result != kDragCopied && result != kDragMoved) result = kDragNothing;
    } else if (view) {
        Point l = end;
        view->GlobalToLocal(l);
        view->DragTrack(kDragLeave, flagsNow(), l.x, l.y, p);
    }
    Grfx::SetCursorById(kDragCursorArrow);
    if (shown) DrawDragOutline(source, p, start, shownAt);
    if (p) p->Dispose();
    return result;
}

int StartDrag(CView* source, CParcel*& parcel, std::uint32_t allowed) { return DragLoop(source, parcel, allowed); }

}  // namespace tw::framework
