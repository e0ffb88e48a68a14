/*
 * Turns a drag over a window into DragTrack calls on the view under the pointer, and the view's
 * answer back into a drop effect. DragEnter wraps the data source in a parcel, DragOver moves the
 * enter and leave phases between views, and DragLeave or Drop ends the drag by clearing the
 * parcel, the last view and the acceptance.
 */
#include "tw/framework/CDropTarget.h"

#include "tw/foundation/Debug.h"
#include "tw/framework/CWin.h"

namespace tw::framework {

std::uint32_t DragFlagsFromKeys(std::uint32_t keys, std::uint32_t allowed) {
    std::uint32_t f = 0;
    if (keys & kKeyControl) f |= kDragControl;
    if (keys & kKeyShift) f |= kDragShift;
    if (keys & kKeyAlt) f |= kDragAlt;
    if (allowed & kDropCopy) f |= kDragCopyAllowed;
    if (allowed & kDropMove) f |= kDragMoveAllowed;
    return f;
}

// Without modifier keys a move wins over a copy. Ctrl with Shift asks for a link, which is
// refused, and a single key is strict: Ctrl when just a move is allowed gives kDropNone.
std::uint32_t ChooseEffect(bool accepted, std::uint32_t keys, std::uint32_t allowed) {
    if (!accepted) return kDropNone;
    bool ctrl = keys & kKeyControl, shift = keys & kKeyShift;
    std::uint32_t e;
    if (ctrl && shift) e = kDropLink;
    else if (ctrl) e = kDropCopy;
    else if (shift) e = kDropMove;
    else return (allowed & kDropMove) ? kDropMove : (allowed & kDropCopy) ? kDropCopy : kDropNone;
    if (e == kDropLink || !(allowed & e)) return kDropNone;
    return e;
}

CDropTarget::CDropTarget(ViewAt viewAt) : viewAt_(viewAt) {}
CDropTarget::~CDropTarget() = default;

CView* CDropTarget::Find(Point screen) {
    if (viewAt_) return viewAt_(screen);
    return WindowAtPoint(screen.x, screen.y);
}

int CDropTarget::TrackView(CView* view, int phase, std::uint32_t flags, Point screen) {
    if (!view || !parcel_) return 0;
    Point p = screen;
    view->GlobalToLocal(p);
    int answer = view->DragTrack(phase, int(flags), p.x, p.y, parcel_.get());
    // Answers 1 and 2 both accept; Drop later reads them as copy and move.
    accept_ = answer == 1 || answer == 2;
    return answer;
}

std::uint32_t CDropTarget::DragEnter(CDataSource* data, std::uint32_t keys, Point screen, std::uint32_t allowed) {
    foundation::DebugPrintf("CDropTarget::DragEnter(\n");
    if (lastView_) DragLeave();  // an enter without the leave of the last drag
    parcel_ = std::make_unique<COleSrcParcel>(data);
    CView* v = Find(screen);
    TrackView(v, kDragEnter, DragFlagsFromKeys(keys, allowed), screen);
    lastView_ = v;
    return ChooseEffect(accept_, keys, allowed);
}

std::uint32_t CDropTarget::DragOver(std::uint32_t keys, Point screen, std::uint32_t allowed) {
    if (!parcel_) return kDropNone;
    CView* v = Find(screen);
    std::uint32_t flags = DragFlagsFromKeys(keys, allowed);
    if (v == lastView_) {
        TrackView(v, kDragWithin, flags, screen);
    } else {
        // The old view leaves before the new one enters, so accept_ ends with the new view's
        // answer.
        if (lastView_) TrackView(lastView_, kDragLeave, flags, screen);
        TrackView(v, kDragEnter, flags, screen);
        lastView_ = v;
    }
    return ChooseEffect(accept_, keys, allowed);
}

void CDropTarget::DragLeave() {
    if (lastView_) TrackView(lastView_, kDragLeave, 0, Point{0, 0});
    lastView_ = nullptr;
    parcel_.reset();
    accept_ = false;
}

std::uint32_t CDropTarget::Drop(CDataSource* data, std::uint32_t keys, Point screen, std::uint32_t allowed) {
    if (!parcel_) parcel_ = std::make_unique<COleSrcParcel>(data);
    CView* v = Find(screen);
    std::uint32_t flags = DragFlagsFromKeys(keys, allowed);
    // A view the drag has not entered yet gets its enter phase before the drop phase.
    if (v != lastView_) {
        if (lastView_) TrackView(lastView_, kDragLeave, flags, screen);
        TrackView(v, kDragEnter, flags, screen);
    }
    int answer = TrackView(v, kDragDrop, flags, screen);
    lastView_ = nullptr;
    parcel_.reset();
    accept_ = false;
    // The view's answer to the drop decides the effect here, not the keys.
    return answer == 1 ? kDropCopy : answer == 2 ? kDropMove : kDropNone;
}

}  // namespace tw::framework
