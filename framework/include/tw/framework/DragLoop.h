// Drags inside the program: the parcel follows the mouse over the views,
// each told enter, within, leave and finally drop; the parcel's outline is
// drawn in our windows on the way.
#pragma once

#include <cstdint>

#include "tw/framework/CParcel.h"
#include "tw/framework/Rects.h"

namespace tw::framework {

class CView;

// The effect of framework flags: move when allowed unless Control asks for an allowed copy,
// else copy when allowed, else none.
std::uint32_t DropEffectFromFlags(std::uint32_t flags);
// True when other is view or lies anywhere in its tree of subviews.
bool IsSubview(CView* view, CView* other);
// The top-level framework window whose tree holds the view; null when none.
CView* FindWindowObject(CView* view);
// Runs a drag of the parcel from the source view while the button is held; the parcel is
// disposed of and the caller's pointer cleared. The drop's answer (1 copied, 2 moved), else 0.
int DragLoop(CView* source, CParcel*& parcel, std::uint32_t allowed);
// A drag: here always the loop above (drags to other programs go through the display).
int StartDrag(CView* source, CParcel*& parcel, std::uint32_t allowed);
// Draws (or, drawn again, erases) the parcel's outline moved from start to current (screen points).
void DrawDragOutline(CView* source, CParcel* parcel, Point start, Point current);
// The view under a screen point that the drag loop asks (tests replace it); null restores ours.
using ViewAtFn = CView* (*)(Point screen);
void SetDragViewFinder(ViewAtFn finder);

}  // namespace tw::framework
