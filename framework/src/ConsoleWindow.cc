/*
 * Shows a foundation::Console in a window and turns the user's input into messages for the
 * console's loop. Output reaches it through Echo and its relatives, which recompute the layout and
 * mark the window for repainting; Paint then draws from the console's screen, which holds the
 * text. Keys, menu commands and pastes go the other way, from Proc to the loop. Proc finds its
 * object through gWindow and handles messages only while hwnd_ matches. The selection is kept
 * twice, in the console and in sel_, and the two have to change together.
 */
#include "tw/framework/ConsoleWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/ScreenDialogs.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

namespace ui = tw::platform::ui;
using foundation::ConsoleScreen;
using ui::WindowSystem;

namespace {

constexpr const char* kClass = "LBConsole";
ConsoleWindow* gWindow = nullptr;  // one console per process
constexpr int kCmdCopy = 19, kCmdPaste = 20, kCmdSelectAll = 23, kCmdMark = 136;
// The window's own message: move to (wParam, lParam), keeping the size (PlaceAt).
constexpr std::uint32_t kPlaceMessage = ui::WM_USER + 0x70;
constexpr int kMinColumns = 16, kMinRows = 4;

WindowSystem& Ws() { return WindowSystem::Get(); }

}  // namespace

// Holds only static functions; being nested in the class, they can reach the window's private
// members.
struct ConsoleWindow::Impl {
    static std::intptr_t Proc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
    static void Paint(ConsoleWindow& cw);
    // Fits the screen to the client area and sets the bars; with follow, output has come and the
    // cursor is brought into view (a scroll the user made stays otherwise).
    static void Layout(ConsoleWindow& cw, bool follow);
    static void Command(ConsoleWindow& cw, int id);
    static void PointToCell(ConsoleWindow& cw, std::intptr_t lp, int* column, int* row);
};

ConsoleWindow::ConsoleWindow() = default;

ConsoleWindow::~ConsoleWindow() { Close(); }

// Fills sel with the anchor's column and row, then those of the moving end. The ends are not
// sorted, and sel is left untouched when nothing is being selected.
bool ConsoleWindow::Selection(int sel[4]) const {
    if (!console_ || !console_->selecting()) return false;
    std::copy(sel_, sel_ + 4, sel);
    return true;
}

// Tries to end whatever is waiting for the user: another active window is asked to close, a
// generic dialog gets its Cancel button, and three Escape presses follow. The messages are posted,
// so they are handled later by whichever loop is running.
void ConsoleWindow::InteractionTimedOut() {
    auto& ws = Ws();
    const ui::HWND active = ws.GetActiveWindow();
    const ui::HWND generic = CurrentGenericDialog();
    if (active && active != hwnd_ && active != generic) ws.PostMessage(active, ui::WM_CLOSE);
    if (generic) ws.PostMessage(generic, ui::WM_COMMAND, ui::MakeLong(ui::IDCANCEL, ui::BN_CLICKED), 0);
    // As typed keys, so that a menu or drag loop reading the input itself sees them too.
    for (int i = 0; i < 3; ++i) {
        ws.QueueInput({ui::InputEvent::kKeyDown, {}, 0, ui::VK_ESCAPE, 27});
        ws.QueueInput({ui::InputEvent::kKeyUp, {}, 0, ui::VK_ESCAPE, 0});
    }
}

void ConsoleWindow::Open(foundation::Console& console) {
    // The console and gWindow are set before the window is created. hwnd_ is still 0 during
    // creation, so Proc leaves the messages of that phase to DefWindowProc.
    console_ = &console;
    gWindow = this;
    auto& ws = Ws();
    ws.RegisterClass(kClass, &Impl::Proc, 5, 32512);
    // The font comes first because the client size is counted in its cells: the screen's full
    // width by 25 lines.
    MakeFont();
    int cols = foundation::ConsoleScreen::kColumns;
    ui::Rect client{0, 0, cols * cellW_, 25 * cellH_};
    std::uint32_t style = ui::WS_OVERLAPPEDWINDOW | ui::WS_VSCROLL | ui::WS_HSCROLL;
    ui::Rect outer = ws.AdjustWindowRect(client, style, true, 0);
    // Moves the outer rectangle, whose corner may be negative after the borders were added, to
    // (40,40).
    outer = outer.Offset(40 - outer.left, 40 - outer.top);
    std::unique_ptr<ui::Menu> bar;
    // The name is a Pascal string: the leading byte 7 is the length of MENUBAR.
    if (LBHandle res = foundation::GetNamedResource(4, reinterpret_cast<ConstStringPtr>("\x07MENUBAR"))) {
        std::vector<std::uint8_t> bytes(foundation::GetHandleSize(res));
        std::uint32_t cap = std::uint32_t(bytes.size());
        foundation::GetHandleData(res, bytes.data(), &cap);
        foundation::ReleaseResource(res);
        hwnd_ = 0;
        ui::HMENU m = ws.LoadMenu(bytes.data(), cap);
        hwnd_ = ws.CreateWindowEx(0, kClass, "", style, outer, 0, 0, nullptr, m);
    } else {
        hwnd_ = ws.CreateWindowEx(0, kClass, "", style, outer, 0, 0);
    }
    // After a failed creation hwnd_ is 0, and the output and command methods do nothing.
    if (!hwnd_) return;
    Impl::Layout(*this, true);
    ws.ShowWindow(hwnd_, ui::SW_SHOW);
    // Paints at once, without waiting for a message loop to get round to it.
    ws.PaintPending();
}

void ConsoleWindow::Close() {
    if (hwnd_) {
        ui::HWND h = hwnd_;
        // Cleared before the window is destroyed, so that messages arriving during destruction no
        // longer match in Proc and go to DefWindowProc.
        hwnd_ = 0;
        Ws().DestroyWindow(h);
    }
    // Another console window may have taken over gWindow since, and must keep it.
    if (gWindow == this) gWindow = nullptr;
}

// Ignores what was written: the screen already holds the result, so the whole client area is
// marked and drawn from there. Painting itself waits for WM_PAINT or Flush.
void ConsoleWindow::Echo(unsigned char, ConsoleScreen::Effect, int) {
    if (!hwnd_) return;
    Impl::Layout(*this, true);
    Ws().InvalidateRect(hwnd_, nullptr, false);
}

// Clearing and cursor moves need the same new layout and full repaint as output, so they share
// Echo.
void ConsoleWindow::Cleared() { Echo(0, ConsoleScreen::Effect::kNone, 0); }
void ConsoleWindow::ClearedToEOL() { Echo(0, ConsoleScreen::Effect::kNone, 0); }
void ConsoleWindow::MovedCursor(int, int) { Echo(0, ConsoleScreen::Effect::kNone, 0); }

void ConsoleWindow::SetTitle(const std::string& title) {
    if (hwnd_) Ws().SetWindowText(hwnd_, title);
}

void ConsoleWindow::Minimize() {
    if (hwnd_) Ws().PostMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_MINIMIZE);
}

void ConsoleWindow::Maximize() {
    if (hwnd_) Ws().PostMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_MAXIMIZE);
}

// Sets font_ and the size of a character cell. Both cell sides are at least 1 because Layout and
// PointToCell divide by them.
void ConsoleWindow::MakeFont() {
    if (!fontChosen_ && Ws().Metric(ui::SM_CXSCREEN) > 640) {
        // Until a font is chosen, a screen wider than 640 pixels shows the console in the stock
        // fixed font; a narrower one in Courier New at 12 pixels.
        font_ = gfx::Font::SystemFixed();
        face_ = font_->Logical().faceName;
        height_ = font_->Logical().height;
        cellH_ = std::max(1, font_->Metrics().height);
        cellW_ = std::max(1, font_->Metrics().aveCharWidth);
        return;
    }
    gfx::LogFont lf;
    lf.height = height_;
    lf.pitchAndFamily = gfx::kFixedPitch | gfx::kFamilyModern;
    // At most size - 1 characters are copied, which keeps the last byte for the terminator.
    std::strncpy(lf.faceName, face_.c_str(), sizeof lf.faceName - 1);
    font_ = gfx::Font::Create(lf);
    cellH_ = std::max(1, font_->Metrics().height);
    cellW_ = std::max(1, font_->Metrics().aveCharWidth);
}

// x travels in the unsigned wParam by way of intptr_t, so that negative values come out of Proc's
// cast unchanged; -1 and -2 have a meaning of their own there.
void ConsoleWindow::PlaceAt(int x, int y) {
    // after the maximise already posted
    if (hwnd_) Ws().PostMessage(hwnd_, kPlaceMessage, std::uintptr_t(std::intptr_t(x)), y);
}

void ConsoleWindow::SetFont(const std::string& face, int height) {
    face_ = face;
    height_ = height;
    // Must be set before MakeFont, which would otherwise pick the stock font again on a wide
    // screen.
    fontChosen_ = true;
    MakeFont();
    Echo(0, ConsoleScreen::Effect::kNone, 0);
    if (hwnd_) {
        // The largest width allowed in WM_GETMINMAXINFO depends on the cell width, so the window
        // is restored and maximised again with the new cells.
        Ws().ShowWindow(hwnd_, ui::SW_RESTORE);
        Ws().ShowWindow(hwnd_, ui::SW_SHOWMAXIMIZED);
    }
}

// Only asks; applying the choice is left to the caller. On cancel, an empty face or a size below 1
// it returns false and leaves face and height as they were.
bool ConsoleWindow::ChooseFont(std::string& face, int& height) {
    auto& ws = Ws();
    // Used when there is no window, and so no device, to ask.
    int dpi = 96;
    if (gfx::DeviceContext* dc = hwnd_ ? ws.GetDC(hwnd_) : nullptr) {
        dpi = std::max(1, dc->GetDeviceCaps(gfx::kCapLogPixelsY));
        ws.ReleaseDC(hwnd_, dc);
    }
    // The chooser speaks in points; the window's font in pixels (negative: the em's height).
    const int points = height_ < 0 ? (-height_ * 72 + dpi / 2) / dpi : std::max(1, height_ * 72 / dpi);
    foundation::Dialog d;
    d.texts = {{1, face_}, {2, std::to_string(points)}, {3, "0"}};
    d.checks[kFontChooserFixedPitchOnly] = 1;
    if (foundation::CurrentDialogProvider().RunDialog(-70, d) != foundation::kIdOk) return false;
    const long size = std::strtol(d.texts[2].c_str(), nullptr, 10);
    if (d.texts[1].empty() || size < 1) return false;
    face = d.texts[1];
    // Points become a negative pixel height, rounded: 12 points at 96 dpi give (1152 + 36) / 72 =
    // 16, so -16. Converted back above, that is 12 again. Sizes over 999 are taken as 999.
    height = -int((std::min(size, 999L) * dpi + 36) / 72);
    return true;
}

void ConsoleWindow::Flush() {
    if (hwnd_) Ws().PaintPending();
}

void ConsoleWindow::Impl::Layout(ConsoleWindow& cw, bool follow) {
    auto& ws = Ws();
    ConsoleScreen& s = cw.console_->screen();
    ui::Rect c = ws.GetClientRect(cw.hwnd_);
    // Whole cells only; a partly visible one does not count. The window size must be set first,
    // since showing the cursor and both scroll ranges depend on it.
    s.SetWindowSize(std::max(16, c.Width() / cw.cellW_), std::max(4, c.Height() / cw.cellH_));
    if (follow) s.ShowCursor();
    // The last origin that still fills the window: 100 used rows in a window of 25 give a range of
    // 0 to 75. When everything fits, the range is 0.
    int maxRow = std::max(0, s.usedRows() - s.windowRows());
    int maxCol = std::max(0, s.columns() - s.windowColumns());
    ws.SetScrollRange(cw.hwnd_, ui::SB_VERT, 0, maxRow, true);
    ws.SetScrollRange(cw.hwnd_, ui::SB_HORZ, 0, maxCol, true);
    ws.SetScrollPos(cw.hwnd_, ui::SB_VERT, s.originRow(), true);
    ws.SetScrollPos(cw.hwnd_, ui::SB_HORZ, s.originColumn(), true);
    // The caret's place is in pixels from the visible origin, so it has to be set again after each
    // scroll. Paint reads it back to draw the bar.
    ws.SetCaretPos(ui::Point{(s.cursorColumn() - s.originColumn()) * cw.cellW_, (s.cursorRow() - s.originRow()) * cw.cellH_});
}

void ConsoleWindow::Impl::Paint(ConsoleWindow& cw) {
    auto& ws = Ws();
    ui::PaintStruct ps;
    gfx::DeviceContext* dc = ws.BeginPaint(cw.hwnd_, ps);
    if (!dc) return;
    ConsoleScreen& s = cw.console_->screen();
    ui::Rect c = ws.GetClientRect(cw.hwnd_);
    // WM_ERASEBKGND reports the background as done, so Paint has to fill the whole client area
    // itself.
    dc->FillRect(c, gfx::Brush{gfx::BrushStyle::kSolid, gfx::GetSysColor(gfx::kColorWindow), nullptr});
    dc->SelectFont(cw.font_);
    dc->SetBkMode(gfx::kTransparent);
    dc->SetTextColor(gfx::GetSysColor(gfx::kColorWindowText));
    int sel[4];
    bool selecting = cw.Selection(sel);
    // r2 below r1 is an empty range; it is replaced only when there is a selection.
    int r1 = 0, r2 = -1, c1 = 0, c2 = 0;
    if (selecting) {
        // A drag may run up or to the left, so the ends are put in order for drawing.
        r1 = std::min(sel[1], sel[3]), r2 = std::max(sel[1], sel[3]);
        c1 = std::min(sel[0], sel[2]), c2 = std::max(sel[0], sel[2]);
    }
    // Goes one row beyond the whole rows in the window, so that a line cut off at the bottom is
    // drawn too, but never past the buffer.
    for (int i = 0; i <= s.windowRows() && s.originRow() + i < s.rows(); ++i) {
        int row = s.originRow() + i;
        std::string_view line = s.Line(row);
        // A line that ends left of the visible origin has nothing to show. The test also keeps
        // substr within the string.
        if (int(line.size()) > s.originColumn()) {
            std::string_view part = line.substr(std::size_t(s.originColumn()));
            // Each character in its own cell, so that columns line up whatever the font.
            for (std::size_t k = 0; k < part.size(); ++k)
                if (part[k] != ' ') dc->TextOut(int(k) * cw.cellW_, i * cw.cellH_, part.substr(k, 1));
        }
        // The selection is a block: each row is inverted over the same columns, both ends
        // included. Columns 2 to 4 with 8 pixel cells and origin 0 cover 16 to 40.
        if (selecting && row >= r1 && row <= r2)
            dc->InvertRect(ui::Rect{(c1 - s.originColumn()) * cw.cellW_, i * cw.cellH_,
                                    (c2 + 1 - s.originColumn()) * cw.cellW_, (i + 1) * cw.cellH_});
    }
    // The caret: a bar at the cursor while the window has the focus.
    if (ws.GetFocus() == cw.hwnd_) {
        // Only the lowest two pixel rows of the cell are inverted, so the character above stays
        // readable.
        ui::Point p = ws.GetCaretPos();
        dc->InvertRect(ui::Rect{p.x, p.y + cw.cellH_ - 2, p.x + cw.cellW_, p.y + cw.cellH_});
    }
    ws.EndPaint(cw.hwnd_, ps);
}

// Turns a mouse position into a cell of the buffer. With 8 pixel cells and an origin at column 10,
// x = 83 gives column 20. During a captured drag the position may lie outside the window: negative
// values count as 0, and the clamps hold the cell inside the buffer.
void ConsoleWindow::Impl::PointToCell(ConsoleWindow& cw, std::intptr_t lp, int* column, int* row) {
    ConsoleScreen& s = cw.console_->screen();
    *column = std::clamp(s.originColumn() + std::max(0, ui::PointX(lp)) / cw.cellW_, 0, s.columns() - 1);
    *row = std::clamp(s.originRow() + std::max(0, ui::PointY(lp)) / cw.cellH_, 0, s.rows() - 1);
}

// Runs a command chosen by menu, key or mouse. Those that touch the selection or clipboard need
// work on this side as well; the rest are just posted to the console.
void ConsoleWindow::Impl::Command(ConsoleWindow& cw, int id) {
    auto& ws = Ws();
    auto& loop = cw.console_->loop();
    ConsoleScreen& s = cw.console_->screen();
    switch (id) {
        case kCmdCopy:
            // Sent, not posted: the console has to have done its copy before copied() is read on
            // the next line.
            loop.Send(platform::Message{cw.console_->window(), platform::kMsgCommand, std::uintptr_t(id), 0, 0});
            ws.SetClipboardText(cw.console_->copied());
            break;
        case kCmdPaste:
            for (char ch : ws.GetClipboardText()) {
                // Line feeds are dropped so that a CR LF pair in the clipboard types a single
                // Enter.
                if (ch == '\n') continue;
                // The cast keeps characters above 127 from being sign-extended into the message's
                // parameter.
                loop.Post(cw.console_->window(), platform::kMsgChar, static_cast<unsigned char>(ch));
            }
            break;
        case kCmdSelectAll:
            loop.Send(platform::Message{cw.console_->window(), platform::kMsgCommand, std::uintptr_t(id), 0, 0});
            // Repeats in sel_ what the console selects, since Paint draws from sel_: from the
            // first cell through the full width of the cursor's row.
            cw.sel_[0] = 0, cw.sel_[1] = 0, cw.sel_[2] = s.columns() - 1, cw.sel_[3] = s.cursorRow();
            break;
        case kCmdMark:
            loop.Send(platform::Message{cw.console_->window(), platform::kMsgCommand, std::uintptr_t(id), 0, 0});
            // Marking starts with one cell, the top left visible one, as both anchor and moving
            // end.
            cw.sel_[0] = cw.sel_[2] = s.originColumn(), cw.sel_[1] = cw.sel_[3] = s.originRow();
            break;
        default:
            loop.Post(cw.console_->window(), platform::kMsgCommand, std::uintptr_t(id), 0);
            break;
    }
    ws.InvalidateRect(cw.hwnd_, nullptr, false);
}

std::intptr_t ConsoleWindow::Impl::Proc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    auto& ws = Ws();
    ConsoleWindow* cw = gWindow;
    // Covers the time before hwnd_ is set and after Close has cleared it, when there is no console
    // to pass a message to.
    if (!cw || cw->hwnd_ != h || !cw->console_) return ws.DefWindowProc(h, msg, wp, lp);
    ConsoleScreen& s = cw->console_->screen();
    auto& loop = cw->console_->loop();
    // Changes the console's selection and sel_ together, so that what is copied matches what is
    // highlighted. The first pair is the anchor, the second the moving end.
    auto select = [&](int c1, int r1, int c2, int r2) {
        cw->console_->Select(c1, r1, c2, r2);
        cw->sel_[0] = c1, cw->sel_[1] = r1, cw->sel_[2] = c2, cw->sel_[3] = r2;
        ws.InvalidateRect(h, nullptr, false);
    };
    switch (msg) {
        case ui::WM_PAINT:
            Paint(*cw);
            return 0;
        case ui::WM_ERASEBKGND:
            return 1;
        case ui::WM_SIZE:
            // Resizing does not follow the cursor, so a place the user scrolled to is not lost.
            Layout(*cw, false);
            ws.InvalidateRect(h, nullptr, false);
            return 0;
        case ui::WM_SETFOCUS:
        case ui::WM_KILLFOCUS:
            // Paint draws the caret only with the focus, so a change of focus needs a repaint.
            ws.InvalidateRect(h, nullptr, false);
            return 0;
        case ui::WM_CHAR:
            return 0;  // the character came with its key (below)
        case ui::WM_KEYDOWN: {
            // The console's pump takes messages without translating keys: the character a key
            // types goes to the type-ahead from here.
            const auto ch = std::uint8_t((lp >> 16) & 0xFF);
            // Enter copies a selection to the clipboard and ends it.
            if (ch == 13 && cw->console_->selecting()) {
                Command(*cw, kCmdCopy);
                return 0;
            }
            // A key that types a character ends here. Those that type none, such as the arrows,
            // have 0 and go on to the tests below.
            if (ch) {
                loop.Post(cw->console_->window(), platform::kMsgChar, ch);
                return 0;
            }
            if (int(wp) == ui::VK_INSERT && ws.GetKeyState(ui::VK_SHIFT)) {
                Command(*cw, kCmdPaste);
                return 0;
            }
            const bool ctrl = ws.GetKeyState(ui::VK_CONTROL) != 0;
            // While a selection is active the movement keys change it; otherwise they scroll the
            // view.
            if (cw->console_->selecting()) {
                if (int(wp) == ui::VK_INSERT && ctrl) {
                    Command(*cw, kCmdCopy);
                    return 0;
                }
                // Marking with the keys: they move the moving end; with Shift the anchor stays.
                int c = cw->sel_[2], r = cw->sel_[3];
                switch (int(wp)) {
                    case ui::VK_LEFT: c -= 1; break;
                    case ui::VK_RIGHT: c += 1; break;
                    case ui::VK_UP: r -= 1; break;
                    case ui::VK_DOWN: r += 1; break;
                    case ui::VK_HOME: c = 0; break;
                    case ui::VK_END: c = s.columns() - 1; break;
                    case ui::VK_PRIOR: r -= s.windowRows(); break;
                    case ui::VK_NEXT: r += s.windowRows(); break;
                    // Other keys without a character are swallowed during marking.
                    default: return 0;
                }
                c = std::clamp(c, 0, s.columns() - 1);
                r = std::clamp(r, 0, s.rows() - 1);
                // With Shift, Right after marking column 5 gives columns 5 to 6; without it both
                // ends move and only column 6 is marked.
                if (ws.GetKeyState(ui::VK_SHIFT)) select(cw->sel_[0], cw->sel_[1], c, r);
                else select(c, r, c, r);
                return 0;
            }
            int col = s.originColumn(), row = s.originRow();
            switch (int(wp)) {
                // Ctrl with the vertical paging and arrow keys is not a scroll here and gets the
                // default handling.
                case ui::VK_PRIOR: if (ctrl) return ws.DefWindowProc(h, msg, wp, lp); row -= s.windowRows(); break;
                case ui::VK_NEXT: if (ctrl) return ws.DefWindowProc(h, msg, wp, lp); row += s.windowRows(); break;
                case ui::VK_HOME: if (ctrl) row = 0; else col = 0; break;
                // Deliberately beyond the range; the clamp below turns it into the last full page.
                // With 100 used rows and 25 visible, 100 becomes 75.
                case ui::VK_END: if (ctrl) row = s.usedRows(); else col = s.columns(); break;
                case ui::VK_UP: if (ctrl) return ws.DefWindowProc(h, msg, wp, lp); row -= 1; break;
                case ui::VK_DOWN: if (ctrl) return ws.DefWindowProc(h, msg, wp, lp); row += 1; break;
                case ui::VK_LEFT: col -= ctrl ? s.windowColumns() / 2 : 1; break;
                case ui::VK_RIGHT: col += ctrl ? s.windowColumns() / 2 : 1; break;
                default: return ws.DefWindowProc(h, msg, wp, lp);
            }
            // the origin stays within the scroll ranges: the lines written so far
            s.ScrollTo(std::clamp(col, 0, std::max(0, s.columns() - s.windowColumns())),
                       std::clamp(row, 0, std::max(0, s.usedRows() - s.windowRows())));
            // Brings scroll bars and caret into line with the new origin. Following the cursor
            // here would undo the scroll just made.
            Layout(*cw, false);
            ws.InvalidateRect(h, nullptr, false);
            return 0;
        }
        case ui::WM_VSCROLL:
        case ui::WM_HSCROLL: {
            bool vert = msg == ui::WM_VSCROLL;
            int col = s.originColumn(), row = s.originRow();
            // v stands for the origin that the bar controls, so one switch serves both directions
            // and the other coordinate keeps its value.
            int& v = vert ? row : col;
            int page = vert ? s.windowRows() : s.windowColumns();
            switch (int(ui::LoWord(wp))) {
                case ui::SB_LINEUP: v -= 1; break;
                case ui::SB_LINEDOWN: v += 1; break;
                case ui::SB_PAGEUP: v -= page; break;
                case ui::SB_PAGEDOWN: v += page; break;
                case ui::SB_TOP: v = 0; break;
                case ui::SB_BOTTOM: v = vert ? s.usedRows() : s.columns(); break;
                case ui::SB_THUMBPOSITION: case ui::SB_THUMBTRACK: v = int(ui::HiWord(wp)); break;
                default: return 0;
            }
            // the origin stays within the scroll ranges: the lines written so far
            s.ScrollTo(std::clamp(col, 0, std::max(0, s.columns() - s.windowColumns())),
                       std::clamp(row, 0, std::max(0, s.usedRows() - s.windowRows())));
            Layout(*cw, false);
            ws.InvalidateRect(h, nullptr, false);
            return 0;
        }
        case ui::WM_LBUTTONDOWN: {
            int c, r;
            PointToCell(*cw, lp, &c, &r);
            // With the mouse captured, moves and the button's release still arrive when the
            // pointer has left the window.
            ws.SetCapture(h);
            cw->dragging_ = true;
            // A press begins a new selection of one cell, which is also the anchor for the drag.
            select(c, r, c, r);
            return 0;
        }
        case ui::WM_MOUSEMOVE:
            if (cw->dragging_) {
                int c, r;
                PointToCell(*cw, lp, &c, &r);
                select(cw->sel_[0], cw->sel_[1], c, r);
            }
            return 0;
        case ui::WM_LBUTTONUP:
            if (cw->dragging_) {
                // Only the drag ends; the selection stays until it is copied or replaced.
                cw->dragging_ = false;
                ws.ReleaseCapture();
            }
            return 0;
        case ui::WM_RBUTTONDOWN:
            // The right button copies an existing selection, as Enter does, and does nothing
            // without one.
            if (cw->console_->selecting()) Command(*cw, kCmdCopy);
            return 0;
        case ui::WM_COMMAND:
            // A menu command has a zero lParam; messages from controls carry a handle there and
            // are ignored.
            if (lp == 0) Command(*cw, int(ui::LoWord(wp)));
            return 0;
        case ui::WM_INITMENU:
            // Lets the hook adjust the menu just before it opens; without one the menu shows as it
            // is.
            if (cw->menuHook_) cw->menuHook_(reinterpret_cast<ui::HMENU>(wp));
            return 0;
        case ui::WM_GETMINMAXINFO: {
            // At most the buffer's width, at least 16 columns and 4 lines.
            auto* info = reinterpret_cast<ui::MinMaxInfo*>(lp);
            if (!info) return 0;
            const std::uint32_t style = ws.Style(h);
            const bool menu = ws.GetMenu(h) != 0;
            // Converts a size in cells to a full window size, with the borders, the menu if there
            // is one, and room for both scroll bars.
            auto outer = [&](int columns, int rows) {
                ui::Rect r = ws.AdjustWindowRect(ui::Rect{0, 0, columns * cw->cellW_, rows * cw->cellH_}, style, menu, 0);
                return ui::Point{r.Width() + ws.Metric(ui::SM_CXVSCROLL), r.Height() + ws.Metric(ui::SM_CYHSCROLL)};
            };
            const ui::Point widest = outer(s.columns(), 1);
            // Only ever lowers the system's limits, and only in width; the single row passed to
            // outer plays no part.
            info->maxSize.x = std::min(info->maxSize.x, widest.x);
            info->maxTrackSize.x = std::min(info->maxTrackSize.x, widest.x);
            info->minTrackSize = outer(kMinColumns, kMinRows);
            return 0;
        }
        // For each coordinate -2 centres the window, -1 keeps its place and other values are taken
        // as they are. On a screen 1024 wide starting at 0, a window of 824 is centred at 100.
        case kPlaceMessage: {
            const int x = int(std::intptr_t(wp)), y = int(lp);
            ui::Rect r = ws.GetWindowRect(h);
            const ui::Rect screen = ws.ScreenRect();
            const int left = x == -2 ? screen.left + (screen.Width() - r.Width()) / 2 : x == -1 ? r.left : x;
            const int top = y == -2 ? screen.top + (screen.Height() - r.Height()) / 2 : y == -1 ? r.top : y;
            ws.MoveWindow(h, r.Offset(left - r.left, top - r.top));
            return 0;
        }
        case ui::WM_CLOSE:
            // The console stays while the program runs: closing it is the Exit command.
            Command(*cw, 1);
            // Returning without DefWindowProc keeps the window from being destroyed; the posted
            // command leaves the decision to the console.
            return 0;
        default:
            return ws.DefWindowProc(h, msg, wp, lp);
    }
}

}  // namespace tw::framework
