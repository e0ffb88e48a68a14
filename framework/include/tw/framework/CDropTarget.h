// Takes drags from other programs (or from this one through the display):
// the view under the pointer is told enter, within, leave and drop with a
// parcel over the offered data, and the effect follows its answers and the keys.
#pragma once

#include <cstdint>
#include <memory>

#include "tw/framework/COleSrcParcel.h"
#include "tw/framework/Rects.h"

namespace tw::framework {

class CView;

// Drop effects, and the keys of a drag.
enum : std::uint32_t { kDropNone = 0, kDropCopy = 1, kDropMove = 2, kDropLink = 4 };
enum : std::uint32_t { kKeyShift = 4, kKeyControl = 8, kKeyAlt = 0x20 };
// Framework drag flags and results.
enum : std::uint32_t {
    kDragMoveAllowed = 0x001,
    kDragCopyAllowed = 0x002,
    kDragLinkAllowed = 0x004,
    kDragAlt = 0x100,
    kDragShift = 0x200,
    kDragControl = 0x800,
};
enum : int { kDragNothing = 0, kDragCopied = 1, kDragMoved = 2, kDragFailed = 4 };
// DragTrack phases.
enum : int { kDragEnter = 0, kDragWithin = 1, kDragLeave = 2, kDragDrop = 3 };

// The framework flags of the keys and the effects allowed.
std::uint32_t DragFlagsFromKeys(std::uint32_t keys, std::uint32_t allowedEffects);
// The effect of a drop: none unless the view accepted; Control and Shift choose copy and move,
// neither the allowed move (else copy); a chosen effect not allowed, or a link, is none.
std::uint32_t ChooseEffect(bool accepted, std::uint32_t keys, std::uint32_t allowedEffects);

class CDropTarget {
public:
    // The view under a screen point (default: the framework window there).
    using ViewAt = CView* (*)(Point screen);
    explicit CDropTarget(ViewAt viewAt = nullptr);
    ~CDropTarget();

    // A drag comes in; an enter while one is still in progress first ends that one with a leave.
    std::uint32_t DragEnter(CDataSource* data, std::uint32_t keys, Point screen, std::uint32_t allowed);
    std::uint32_t DragOver(std::uint32_t keys, Point screen, std::uint32_t allowed);
    void DragLeave();
    std::uint32_t Drop(CDataSource* data, std::uint32_t keys, Point screen, std::uint32_t allowed);

    CView* LastView() const { return lastView_; }

private:
    int TrackView(CView* view, int phase, std::uint32_t flags, Point screen);
    CView* Find(Point screen);

    ViewAt viewAt_;
    bool accept_ = false;
    std::unique_ptr<COleSrcParcel> parcel_;
    CView* lastView_ = nullptr;
};

}  // namespace tw::framework
