// A pane that shows one picture (picture data in a handle: a size word, the
// frame, then the image) at its natural size, its frame's top-left corner at
// the pane's origin, scrolling inside its parent.
#pragma once
#include <memory>

#include "tw/Types.h"
#include "tw/framework/CPane.h"
#include "tw/framework/CPicture.h"
#include "tw/framework/CWind.h"

namespace tw::forms {

using framework::Rect;

// The frame of the picture data in h (16-bit big-endian top, left, bottom, right after the size word); an
// empty rectangle for a null handle or one shorter than 10 bytes.
Rect GetPictFrame(LBHandle h);
// Plays the picture data of h into r in the current port, drawing only inside clip; nothing for a null or
// unlockable handle or without a port.
void DrawPictureHandle(LBHandle h, const Rect& r, const Rect& clip, bool transparent);

class CPictPane : public framework::CPane {
public:
    CPictPane() = default;
    // Frees the picture.
    ~CPictPane() override;
    // Makes the pane (r in the parent's content coordinates); 0 or -1.
    int SetFrame(std::int32_t id, const Rect& r, framework::CView* parent, framework::CCommandHandler* next);
    // Takes over h (the previous picture is freed); the frame becomes h's moved to the origin. A null
    // handle is refused (nothing changes).
    void SetPictureHandle(LBHandle h);
    LBHandle PictureHandle() const { return pict_; }
    // Takes over a picture object, drawn from then on instead of the handle (which stays for dragging);
    // the frame becomes the object's moved to the origin. A null object is refused (nothing changes).
    void SetPicture(std::unique_ptr<framework::CPicture> picture);
    const framework::CPicture* Picture() const { return picture_.get(); }
    // The picture's frame at the origin: the pane's content.
    void GetContentRect(Rect& r) override { r = frame_; }
    void Draw(const Rect& clip) override;
    // A press that moves drags the picture out (a copy, as kParcelPicture and as a bitmap) to another window
    // or program; a pane showing only a bitmap offers that bitmap.
    void MouseDown(std::int32_t x, std::int32_t y) override;

private:
    LBHandle pict_ = 0;
    std::unique_ptr<framework::CPicture> picture_;
    Rect frame_{};
};

// A window showing one picture at its own size in a picture pane (id 32002) 5 pixels inside its edges.
class CPictPaneWindow : public framework::CWind {
public:
    static constexpr std::int32_t kMargin = 5;
    static constexpr std::int32_t kPaneId = 32002;
    // Makes and opens the window with its left and top at place's (the default place for an empty place),
    // showing picture when given (drawn) and data when given (taken over; drawn without a picture object,
    // dragged out); 0, or -1 when no window could be made (data freed).
    int OpenOn(const Rect& place, ConstStringPtr title, std::unique_ptr<framework::CPicture> picture, LBHandle data);
    // The window's picture pane; null before OpenOn.
    CPictPane* Pane() const { return pane_; }

private:
    CPictPane* pane_ = nullptr;
};

// Opens a window titled "Picture" (string list 149) showing a copy of the picture data at its own size in a
// picture pane (id 32002) 5 pixels inside the window's edges; 0, 6001 for no memory, -1 when no window could
// be made.
Result OpenPictureWindow(LBHandle picture);

}  // namespace tw::forms
