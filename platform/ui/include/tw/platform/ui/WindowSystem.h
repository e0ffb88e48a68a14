// The window system: window classes and the window tree, messages through
// the event loop, input in order, focus, activation and capture, timers,
// painting into each top-level window's surface, non-client areas, scroll
// bars, menus and accelerators, the MDI client, modal dialogs and the text
// clipboard. One instance per process (Get); headless in memory unless a
// display back end is attached (Display.h).
//
// Messages: Post queues through the event loop, Send calls the window
// procedure at once and may nest. Device input (mouse, keys) waits in an
// input queue and becomes a message when the loop takes it, routed then:
// mouse to the capture window or the one under the pointer, keys to the
// focus window. WM_PAINT is made only when nothing else is queued.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tw/platform/EventLoop.h"
#include "tw/platform/gfx/DeviceContext.h"
#include "tw/platform/gfx/Surface.h"
#include "tw/platform/ui/AcceleratorTable.h"
#include "tw/platform/ui/DialogTemplate.h"
#include "tw/platform/ui/Menu.h"
#include "tw/platform/ui/UiTypes.h"
#include "tw/platform/ui/ForeignDrag.h"

namespace tw::platform::ui {

class Display;

// One device event: what the mouse or the keyboard did.
struct InputEvent {
    enum Kind { kMove, kButtonDown, kButtonUp, kKeyDown, kKeyUp };
    Kind kind = kMove;
    Point pos;                    // screen position (mouse events)
    int button = 0;               // 0 left, 1 right
    int key = 0;                  // virtual key
    std::uint8_t character = 0;   // the Windows-1252 character the key types, 0 none
    std::int64_t delayMs = 0;     // headless: clock advance before the event happens
    std::uint64_t atMs = 0;       // when it happened on the loop clock (a display's own stamp), 0 when read
};

// A message box's size in dialog units: the text's own lines measured in the dialog's font up to
// a width the screen leaves room for (wrapped past it), its height as wrapped (at most the screen's,
// less the caption and buttons), and a width that holds the buttons' row. Never fails.
struct MessageBoxSize {
    int width = 0;       // the box's
    int textHeight = 0;  // the text's
};
MessageBoxSize MeasureMessageBox(const std::string& text, int buttons, const Rect& screen);

class WindowSystem {
public:
    // The process's window system (on EventLoop::Main()).
    static WindowSystem& Get();
    // Destroys every window and forgets classes, input, menus and the clipboard (tests).
    void Reset();

    // ---- screen ----
    // GetSystemMetrics: the headless screen is 1024 x 768 at 96 dpi; 0 for unknown indexes.
    int Metric(int index) const;
    Rect ScreenRect() const;
    // The platform version: 4.
    int Version() const { return 4; }
    void AttachDisplay(Display* display);
    Display* display() const { return display_; }

    // ---- classes and windows ----
    // Registers a class; false when the name is taken or proc is null.
    bool RegisterClass(const std::string& name, WndProc proc, std::uint32_t background = 5,
                       int cursor = 32512);
    // Creates a window: WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, then WS_VISIBLE shows it.
    // rect is in the parent's client coordinates (screen for top-level windows).
    // Returns 0 when the class is unknown, the parent is not a window, or the
    // procedure refuses WM_NCCREATE (0) or WM_CREATE (-1).
    HWND CreateWindowEx(std::uint32_t exStyle, const std::string& className, const std::string& title,
                        std::uint32_t style, const Rect& rect, HWND parent, std::uintptr_t id,
                        void* createParams = nullptr, HMENU menu = nullptr);
    // Destroys a window and its children; false when it is not a window.
    bool DestroyWindow(HWND h);
    bool IsWindow(HWND h) const;
    HWND GetParent(HWND h) const;
    HWND GetOwner(HWND h) const;
    void SetOwner(HWND h, HWND owner);
    // The top-level window of h (itself when top-level); 0 when not a window.
    HWND TopLevelOf(HWND h) const;
    // Children from the top of the order down.
    std::vector<HWND> Children(HWND h) const;
    // Top-level windows from the top down.
    std::vector<HWND> TopLevels() const;
    bool IsChild(HWND parent, HWND h) const;
    std::string ClassName(HWND h) const;
    std::intptr_t GetWindowLong(HWND h, int index) const;
    // Sets a long (GWL_WNDPROC subclasses, GWL_STYLE, GWL_USERDATA, GWL_ID); returns the old value.
    std::intptr_t SetWindowLong(HWND h, int index, std::intptr_t value);
    WndProc GetWindowProc(HWND h) const;
    std::string GetWindowText(HWND h) const;
    void SetWindowText(HWND h, const std::string& text);
    std::uint32_t Style(HWND h) const;
    std::uint32_t ExStyle(HWND h) const;
    int GetDlgCtrlId(HWND h) const;
    HWND GetDlgItem(HWND dialog, int id) const;

    // ---- geometry ----
    // The outer rectangle in screen coordinates.
    Rect GetWindowRect(HWND h) const;
    // The client rectangle (0, 0, width, height).
    Rect GetClientRect(HWND h) const;
    // The outer rectangle in the parent's client coordinates.
    Rect GetRelativeRect(HWND h) const;
    Point ClientToScreen(HWND h, Point p) const;
    Point ScreenToClient(HWND h, Point p) const;
    // The outer rectangle a client rectangle needs with this style.
    Rect AdjustWindowRect(const Rect& client, std::uint32_t style, bool hasMenu,
                          std::uint32_t exStyle) const;
    // Moves and sizes (rect in the parent's client coordinates); WM_MOVE and WM_SIZE follow.
    bool MoveWindow(HWND h, const Rect& rect, bool repaint = true);
    // Raises a window to the top of its siblings.
    void BringToTop(HWND h);
    // The deepest visible, enabled window under a screen point; 0 when none.
    HWND WindowFromPoint(Point screen) const;
    // The hit-test code of a screen point for window h.
    int HitTest(HWND h, Point screen) const;

    // ---- showing, activation, focus, capture ----
    // Shows, hides, minimises or maximises h (within the size and place its WM_GETMINMAXINFO
    // allows); returns whether it was visible before.
    bool ShowWindow(HWND h, int cmd);
    bool IsWindowVisible(HWND h) const;  // h and all its ancestors visible
    bool IsIconic(HWND h) const;
    bool IsZoomed(HWND h) const;
    bool EnableWindow(HWND h, bool enable);  // returns whether it was disabled
    bool IsWindowEnabled(HWND h) const;
    HWND SetActiveWindow(HWND h);
    HWND GetActiveWindow() const { return active_; }
    HWND SetFocus(HWND h);
    HWND GetFocus() const { return focus_; }
    HWND SetCapture(HWND h);
    void ReleaseCapture();
    HWND GetCapture() const { return capture_; }
    // The window of the normal (restored) position: screen rect and shown state.
    Rect NormalRect(HWND h) const;

    // ---- messages ----
    std::intptr_t SendMessage(HWND h, std::uint32_t msg, std::uintptr_t wp = 0, std::intptr_t lp = 0);
    bool PostMessage(HWND h, std::uint32_t msg, std::uintptr_t wp = 0, std::intptr_t lp = 0);
    void PostQuitMessage(int code);
    std::intptr_t CallWindowProc(WndProc proc, HWND h, std::uint32_t msg, std::uintptr_t wp,
                                 std::intptr_t lp);
    // The default processing of every window.
    std::intptr_t DefWindowProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
    // The default processing of MDI child windows and of the frame that holds an MDI client.
    std::intptr_t DefMDIChildProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
    std::intptr_t DefFrameProc(HWND h, HWND client, std::uint32_t msg, std::uintptr_t wp,
                               std::intptr_t lp);
    // Waits for and removes the next message; false for WM_QUIT. Headless,
    // with the input script used up and nothing queued or to paint, the
    // answer is WM_QUIT (the user has gone).
    bool GetMessage(MSG& out);
    // Takes the next message without waiting; false when none. remove false leaves it queued.
    bool PeekMessage(MSG& out, bool remove);
    // Posts WM_CHAR for a key that types a character.
    bool TranslateMessage(const MSG& msg);
    std::intptr_t DispatchMessage(const MSG& msg);
    // Runs until nothing is queued, no input waits and nothing needs paint (tests).
    void PumpPending();
    // The time and cursor of the message being handled.
    std::uint64_t MessageTime() const { return msgTime_; }
    Point MessagePos() const { return msgPos_; }

    // ---- input ----
    // Queues a device event (headless script, or the display's events).
    void QueueInput(const InputEvent& ev);
    bool InputPending() const { return !input_.empty(); }
    // Takes one device event into the message queue; false when none.
    bool PullInput();
    // Takes every pending device event into the message queue, unless a menu, move or
    // scroll loop is reading them itself (for loops that take messages from the event loop).
    void DeliverInput();
    // True when a device event waits that only a loop with nothing else to do hands on (a key
    // DeliverInput held back while messages waited) and the event loop now holds no message.
    bool InputWaitsForIdle() const;
    // Paints what is invalid and presents it, leaving every other message queued.
    void PaintPending();
    // GetAsyncKeyState: pulls one pending device event, then answers 0x8000 when the key is down.
    std::int16_t GetAsyncKeyState(int vk);
    // GetKeyState: the state as of the last message taken (0x8000 down).
    std::int16_t GetKeyState(int vk) const;
    // The cursor position as of the device events taken so far; it takes none itself.
    Point GetCursorPos();
    void SetCursorPos(Point p) { cursor_ = p; }
    int SetCursor(int cursorId);
    int CurrentCursor() const { return cursorId_; }
    std::uint32_t DoubleClickTime() const { return 500; }

    // ---- timers ----
    std::uintptr_t SetTimer(HWND h, std::uintptr_t id, std::uint32_t ms);
    bool KillTimer(HWND h, std::uintptr_t id);

    // ---- painting ----
    void InvalidateRect(HWND h, const Rect* rect, bool erase);
    void ValidateRect(HWND h, const Rect* rect);
    bool GetUpdateRect(HWND h, Rect* rect) const;
    // Sends WM_PAINT now when part of the window is invalid.
    void UpdateWindow(HWND h);
    // A DC on the window's client area, clipped to what is visible; null when not a window.
    gfx::DeviceContext* GetDC(HWND h);
    // A DC on the whole window (non-client included).
    gfx::DeviceContext* GetWindowDC(HWND h);
    void ReleaseDC(HWND h, gfx::DeviceContext* dc);
    gfx::DeviceContext* BeginPaint(HWND h, PaintStruct& ps);
    void EndPaint(HWND h, const PaintStruct& ps);
    // Scrolls client pixels by (dx, dy) and invalidates what the move uncovers.
    void ScrollWindow(HWND h, int dx, int dy);
    // Redraws the non-client area (frame, caption, menu bar, scroll bars).
    void RedrawFrame(HWND h);
    void DrawMenuBar(HWND h) { RedrawFrame(h); }
    // The surface a top-level window paints into (null for child windows).
    gfx::SurfacePtr SurfaceOf(HWND h) const;
    // The screen as the user sees it: desktop and visible top-level windows.
    gfx::Surface Snapshot() const;

    // ---- scroll bars, caret ----
    int SetScrollPos(HWND h, int bar, int pos, bool redraw);
    int GetScrollPos(HWND h, int bar) const;
    void SetScrollRange(HWND h, int bar, int min, int max, bool redraw);
    void GetScrollRange(HWND h, int bar, int* min, int* max) const;
    void CreateCaret(HWND h, int width, int height);
    void DestroyCaret();
    void SetCaretPos(Point p);
    Point GetCaretPos() const { return caret_.pos; }
    void ShowCaret(HWND h);
    void HideCaret(HWND h);
    bool CaretVisible() const { return caret_.owner != 0 && caret_.shown > 0; }

    // ---- menus ----
    HMENU CreateMenu();
    HMENU CreatePopupMenu();
    // A menu from type-4 resource data; null when malformed.
    HMENU LoadMenu(const std::uint8_t* data, std::size_t size);
    // Destroys a menu that no window or item holds.
    void DestroyMenu(HMENU m);
    bool SetMenu(HWND h, HMENU m);
    HMENU GetMenu(HWND h) const;
    // The window's system menu (made on first use); with revert, restored to the standard one.
    HMENU GetSystemMenu(HWND h, bool revert);
    // Enables (MF_ENABLED) or greys (MF_GRAYED) an item; returns the old state or -1 when missing.
    int EnableMenuItem(HMENU m, std::uint32_t which, std::uint32_t flags);
    int CheckMenuItem(HMENU m, std::uint32_t which, std::uint32_t flags);
    // The item's flags; -1 (as 0xFFFFFFFF) when missing.
    std::uint32_t GetMenuState(HMENU m, std::uint32_t which, std::uint32_t flags);
    // Shows a pop-up menu at a screen point and follows the input until a
    // choice or a cancel. With TPM_RETURNCMD the chosen command is returned
    // (0 cancelled); otherwise it is posted to owner as WM_COMMAND and the answer is 1.
    int TrackPopupMenu(HMENU m, std::uint32_t flags, Point at, HWND owner);
    // The menu tracking in progress (pop-up windows), for drawing.
    bool MenuActive() const { return menuDepth_ > 0; }
    // Keys to commands: WM_COMMAND (high word 1) to h and true when the message matched.
    bool TranslateAccelerator(HWND h, const AcceleratorTable& table, const MSG& msg);
    // Ctrl+F4 and Ctrl+F6 for the MDI client's active child.
    bool TranslateMDISysAccel(HWND client, const MSG& msg);

    // ---- dialogs ----
    using DlgProc = std::intptr_t (*)(HWND, std::uint32_t, std::uintptr_t, std::intptr_t);
    // A modeless dialog from a template; 0 on failure.
    HWND CreateDialog(const DialogTemplate& t, HWND owner, DlgProc proc, std::intptr_t param);
    // Runs a dialog modally with the owner disabled; returns EndDialog's value, -1 on failure
    // (and, headless, -1 when the input runs out).
    std::intptr_t DialogBox(const DialogTemplate& t, HWND owner, DlgProc proc, std::intptr_t param);
    bool EndDialog(HWND dialog, std::intptr_t result);
    // A message to a modeless dialog or its controls: the keys every dialog understands (Tab,
    // Return, Escape, Alt with a mnemonic) are the dialog's, any other is translated and
    // dispatched; true. False (nothing done) for a message to another window.
    bool IsDialogMessage(HWND dialog, const MSG& m);
    std::string GetDlgItemText(HWND dialog, int id) const;
    void SetDlgItemText(HWND dialog, int id, const std::string& text);
    void CheckDlgButton(HWND dialog, int id, int state);
    int IsDlgButtonChecked(HWND dialog, int id) const;
    // A message box as a modal dialog; returns the chosen button id.
    int MessageBox(HWND owner, const std::string& text, const std::string& caption, int buttons);

    // ---- clipboard (text, Windows-1252) ----
    void SetClipboardText(const std::string& text);
    // The clipboard text; empty when there is none.
    std::string GetClipboardText();

    // ---- clipboard formats ----
    // The number of a named format (0xC000 up; a name in any case keeps its number); 0 for no name.
    std::uint32_t RegisterClipboardFormat(const std::string& name);
    // The name of a registered format; empty for the standard ones and unknown numbers.
    std::string GetClipboardFormatName(std::uint32_t format) const;
    // Opens the clipboard for a window; false while it is already open.
    bool OpenClipboard(HWND owner);
    // Closes it; what was put meanwhile is offered to other programs. False when it was not open.
    bool CloseClipboard();
    // Removes every format; false unless the clipboard is open.
    bool EmptyClipboard();
    // Puts the data of one format; false unless the clipboard is open.
    bool SetClipboardData(std::uint32_t format, std::vector<std::uint8_t> data);
    // The data of a format: ours, or what another program offers, converted; nothing when none.
    std::optional<std::vector<std::uint8_t>> GetClipboardData(std::uint32_t format);
    bool IsClipboardFormatAvailable(std::uint32_t format);

    // ---- the display back end's side ----
    // ---- drags between programs ----
    // Where drags from other programs land (null: nowhere); the caller keeps it alive.
    void SetForeignDropSink(ForeignDropSink* sink) { foreignSink_ = sink; }
    ForeignDropSink* GetForeignDropSink() const { return foreignSink_; }
    // Our drag is over a screen point outside our windows, offering data in clipboard formats:
    // the effect the program there answered; 0 when none there takes drags (or headless).
    std::uint32_t DragOutside(Point at, const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& data,
                              std::uint32_t allowed);
    // True when a window of another program that takes drags lies over ours at a screen point
    // (false headless): a drag there goes to that program.
    bool ForeignTargetAt(Point at);
    // Our drag ended at a screen point outside our windows: the effect the program there took, 0 when none.
    std::uint32_t DropOutside(Point at);
    // Our drag left the other programs (back over ours, or cancelled).
    void LeaveOutside();

    // The display moved or resized a top-level window (screen rect).
    void DisplayMoved(HWND h, const Rect& rect);
    // The display needs a top-level window drawn again.
    void DisplayExposed(HWND h);

    struct Impl;
    // The private state, for the window system's own sources.
    Impl& impl() { return *d_; }

private:
    WindowSystem();
    ~WindowSystem();
    friend struct Impl;
    std::unique_ptr<Impl> d_;
    Display* display_ = nullptr;
    ForeignDropSink* foreignSink_ = nullptr;
    HWND active_ = 0;
    HWND focus_ = 0;
    HWND capture_ = 0;
    Point cursor_;
    int cursorId_ = 32512;
    std::uint64_t msgTime_ = 0;
    Point msgPos_;
    std::deque<InputEvent> input_;
    int menuDepth_ = 0;
    struct Caret {
        HWND owner = 0;
        int width = 0, height = 0, shown = 0;
        Point pos;
    } caret_;
};

// The window system's class and window names.
inline constexpr const char* kMdiClientClass = "mdiclient";
inline constexpr const char* kDialogClass = "#32770";
inline constexpr const char* kMenuClass = "#32768";

}  // namespace tw::platform::ui
