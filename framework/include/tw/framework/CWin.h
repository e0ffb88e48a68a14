// A view that owns a window of the system: its handle, its device context
// while drawing, its content coordinates and scrolling, painting (directly
// or through an off-screen bitmap) and the routing of messages to the
// view's operations through TWStubWinProc.
#pragma once

#include <cstdint>
#include <string>

#include "tw/framework/CView.h"
#include "tw/framework/CWindowTable.h"
#include "tw/platform/gfx/DeviceContext.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::framework {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;

// The shared block that constructors fill and Create reads.
struct CreationParams {
    std::string className = "LBWindow";
    std::string title;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int32_t defaultWidth = 200, defaultHeight = 200;
    bool hasMenu = false;
    std::uint32_t extraStyle = 0;  // added to non-MDI windows
    bool smallCaption = false;
    void* createData = nullptr;
};
extern CreationParams gCreate;
// 1 while WM_CLOSE calls Close.
extern int gUserClose;
// 1 while a pop-up list exists: the caption under it stays active.
extern int gPopupList;
// The class every framework window is made of.
inline constexpr const char* kFrameworkClass = "LBWindow";

// Draws the shape a mouse tracking shows for an anchor and the current point (content coordinates).
using TrackDrawFn = void (*)(std::int32_t anchorX, std::int32_t anchorY, const Point& point, void* data);

class CWin : public CView {
public:
    CWin();
    ~CWin() override;

    // Removes the handle from the table, restores a subclassed procedure, releases the DC,
    // disposes the view tree, then destroys the window.
    void Dispose() override;
    // Scroll commands, then the view's commands.
    int DoCommand(std::int32_t command) override;

    int IsVisible() override;
    void InvalidateAll() override;
    void InvalRect(const Rect& r) override;
    int TakeFocus() override;
    void GetMouse(Point& p) override;
    void FollowParentResize(std::int32_t dx, std::int32_t dy) override;
    void LocalToGlobal(Point& p) override;
    void GlobalToLocal(Point& p) override;

    virtual void PushDC();
    virtual void PopDC();
    // Disposes the window when CanClose answers true.
    virtual void Close();
    virtual void ScrollTo(std::int32_t x, std::int32_t y);
    virtual void GetOrigin(Point& p);
    virtual void ShowWindow();
    virtual void HideWindow();
    virtual void GetViewRect(Rect& r);
    virtual void SyncScrollBars();
    virtual void Open();
    virtual void Draw(const Rect& r) {}
    virtual void MouseDown(std::int32_t x, std::int32_t y) {}
    virtual int CanClose() { return closeable_; }
    virtual void AdjustCursor(std::int32_t x, std::int32_t y);
    virtual void BoundsChanged(int sized) {}
    virtual void GetFocusRect(Rect& r) { r = Rect{}; }
    // Makes the window (rect in the parent's content coordinates); 0, or -1 when no window
    // could be made or the window table is full (the window is then destroyed).
    virtual int Create(const Rect& r, std::int32_t id, CView* parent, CCommandHandler* next);
    virtual void Paint();
    virtual void SizeChanged(std::int32_t width, std::int32_t height);
    virtual void GetScrollSteps(bool vertical, std::int32_t* line, std::int32_t* page);
    virtual std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
    virtual int DrawItem(void* drawItem) { return 0; }

    // With the DC pushed and the button down: follows the mouse from point until the button is up,
    // the shape (by default the frame of the rectangle from the anchor to the point) drawn inverted
    // at each new point; a point past the visible rectangle scrolls the window one line first.
    // The last point goes into point; the shape is erased and the pen draws plainly again.
    // False when the window went during the loop (nothing of it may be touched then).
    bool TrackXorRect(std::int32_t anchorX, std::int32_t anchorY, Point& point, TrackDrawFn draw = nullptr,
                      void* data = nullptr);
    // The scroll commands 84-90 and 92-98; 1 when taken.
    int DoScrollCommand(std::int32_t command, std::int32_t position);
    void Select();
    void SetResizeModes(int horizontal, int vertical) { hMode_ = horizontal, vMode_ = vertical; }
    void GetBounds(Rect& r);
    void SetBounds(const Rect& r);
    void GetDeskRect(Rect& r);
    void SetTitle(ConstStringPtr title);
    void GetTitle(StringPtr out);
    // Plays the sound resource named by the window's title, when it has a title and there is one.
    void PlayOpenSound();
    void Update();
    void ValidRect(const Rect& r);
    void SetVScrollPos(std::int32_t pos);
    void SetHScrollPos(std::int32_t pos);
    void SetVScrollRange(std::int32_t min, std::int32_t max);
    void SetHScrollRange(std::int32_t min, std::int32_t max);
    void ScrollRect(const Rect& r, std::int32_t dx, std::int32_t dy);
    void ScrollToRect(const Rect* r);

    ui::HWND Hwnd() const { return hwnd_; }
    // The bounds in the parent's content coordinates.
    const Rect& Bounds() const { return bounds_; }
    const Rect& VisibleRect() const { return vis_; }
    bool Floating() const { return floating_ != 0; }
    void SetFloating(bool on) { floating_ = on ? 1 : 0; }
    // Paints through a bitmap kept between paints: a paint redraws into it only what changed and
    // copies the rest from it. Switching it off drops the bitmap.
    void SetOffscreen(bool on);
    bool Offscreen() const { return offscreen_ != 0; }
    // The kept bitmap (null when none) and the part of it, in client coordinates, that holds the
    // window's current drawing.
    const gfx::SurfacePtr& KeptBitmap() const { return kept_; }
    const gfx::Region& KeptValid() const { return keptValid_; }
    void SetCloseable(bool on) { closeable_ = on ? 1 : 0; }
    bool IsMdiChild() const { return mdiChild_ != 0; }
    gfx::DeviceContext* DC() const { return myDC_; }
    int DCCount() const { return myDCCount_; }

    // The procedure of class LBWindow and of subclassed controls.
    friend std::intptr_t TWStubWinProc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);

protected:
    void ResetVisibleFromClient();
    void MousePress(bool right, std::uintptr_t wp, std::intptr_t lp);

    Rect vis_;
    Rect bounds_;
    std::int32_t floating_ = 0;
    std::int16_t offscreen_ = 0;
    ui::WndProc prevProc_ = nullptr;
    std::int32_t subclass_ = 0;
    std::int32_t mdiChild_ = 1;
    std::int32_t hMode_ = 5, vMode_ = 5;
    std::int32_t closeable_ = 0;
    std::int32_t myDCCount_ = 0;
    gfx::DeviceContext* myDC_ = nullptr;
    gfx::DeviceContext* ownDC_ = nullptr;  // the DC PushDC got from the window system, released by this window
    ui::HWND hwnd_ = 0;
    bool inSizeMove_ = false, moved_ = false, sized_ = false;

private:
    void DropKept();

    gfx::SurfacePtr kept_;      // the off-screen drawing, the size of the client area
    gfx::Region keptValid_;     // its part that is current, client coordinates
    Point keptOrigin_;          // the content origin it was drawn at
    bool painting_ = false;     // inside Paint
};

std::intptr_t TWStubWinProc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
// The framework window of a handle; null when none.
CWin* LookupWindow(ui::HWND h);
// The program's window table.
CWindowTable& WindowTable();
// The framework window under a screen point; null when none.
CWin* WindowAtPoint(std::int32_t x, std::int32_t y);
// Invalidates the window with erasing and every child window.
void InvalidateTree(ui::HWND h);
// True while the framework window of that handle exists (liveness by handle, never by address).
bool WindowAlive(ui::HWND h);
// Depth of the DC stack.
int DCStackDepth();

}  // namespace tw::framework
