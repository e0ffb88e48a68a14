/*
 * Decides where a window opens, creates it and answers its commands. IWind starts from the
 * caller's rectangle or, if that is empty, from the placement stored under the window's id, the
 * resource or a built-in default, then staggers, fits and shifts it before Create runs.
 * BoundsChanged stores the desk rectangle under the same id, which is how a later IWind finds it.
 * DoCommand leads to closing, printing, zooming to the panes' content and saving the views' text.
 * The stagger offsets are shared by the windows of the process, so each default placement moves
 * the next one.
 */
#include "tw/framework/CWind.h"

#include "tw/framework/CPrint.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/FileDialog.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/LBFile.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CPane.h"
#include "tw/framework/DeskTop.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/FileDialogs.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::WindowSystem;

namespace {
WindowSystem& Ws() { return WindowSystem::Get(); }
// Offset for the next window placed by default; IWind adds it and then advances it.
std::int32_t gStaggerX = 0, gStaggerY = 30;

// Gives 0 while the application, its frame or the desk does not exist, and callers take that as
// "no desk".
ui::HWND DeskHwnd() {
    return (gApp && gApp->Frame() && gApp->Frame()->Desk()) ? gApp->Frame()->Desk()->Hwnd() : 0;
}
}  // namespace

void ResetStagger() { gStaggerX = 0, gStaggerY = 30; }

// Reads big-endian 16-bit fields from a fixed part of 18 bytes, followed by a length byte and the
// title. The first test guarantees that d[18] may be read, the second that the title lies inside
// the data: a length of 5 needs 24 bytes.
std::optional<WindResource> ParseWindResource(const std::uint8_t* d, std::size_t size) {
    if (size < 19) return std::nullopt;
    auto i16 = [&](std::size_t at) { return std::int16_t((d[at] << 8) | d[at + 1]); };
    WindResource w;
    w.left = i16(0);
    w.top = i16(2);
    w.right = i16(4);
    w.bottom = i16(6);
    w.closeBox = i16(12);
    std::size_t len = d[18];
    if (19 + len > size) return std::nullopt;
    w.title.assign(reinterpret_cast<const char*>(d + 19), len);
    return w;
}

CWind::CWind() {
    gCreate.style = ui::WS_CLIPSIBLINGS | ui::WS_OVERLAPPEDWINDOW;
    closeable_ = 1;
}

CWind::~CWind() {
    // back_ points at a pointer kept elsewhere; clearing it here keeps that pointer from outliving
    // the window.
    if (back_) *back_ = nullptr;
}

// Calls fn for the desk's children first, then for the top-level windows, until fn returns 1. The
// result counts the windows visited, including the one that stopped the walk.
int ForEachWindow(int (*fn)(CWin*, std::intptr_t), std::intptr_t value) {
    auto& ws = Ws();
    int met = 0;
    std::vector<ui::HWND> order;
    if (ui::HWND desk = DeskHwnd()) order = ws.Children(desk);
    for (ui::HWND t : ws.TopLevels()) order.push_back(t);
    for (ui::HWND h : order) {
        // The handles were collected beforehand and each is looked up only at its turn, so one
        // without a CWin is passed over and not counted.
        CWin* w = LookupWindow(h);
        if (!w) continue;
        ++met;
        if (fn(w, value) == 1) break;
    }
    return met;
}

// Cuts r to the limit's size first and then moves it inside. With a limit from 0 to 600, an r from
// 100 to 900 is cut to 100..700 and then moved to 0..600.
void FitRectInRect(Rect& r, const Rect& limit) {
    bool widened = false;
    if (r.Width() > limit.Width()) {
        r.right = r.left + limit.Width();
        // A width that was cut means a horizontal scroll bar, so the height grows to make room for
        // it. This comes before the height test so that the addition is limited too.
        r.bottom += Grfx::GetScrollBarHeight();
        widened = true;
    }
    if (r.Height() > limit.Height()) {
        r.bottom = r.top + limit.Height();
        if (!widened) r.right += Grfx::GetScrollBarWidth();
    }
    // Right and bottom are corrected before left and top, so the top left corner wins when both
    // cannot be met.
    if (r.right > limit.right) r = r.Offset(limit.right - r.right, 0);
    if (r.bottom > limit.bottom) r = r.Offset(0, limit.bottom - r.bottom);
    if (r.left < limit.left) r = r.Offset(limit.left - r.left, 0);
    if (r.top < limit.top) r = r.Offset(0, limit.top - r.top);
}

// Moves r away from a desk window whose corner lies less than 3 pixels off in both directions.
// With a window at (80,80), an r at (81,79) tries (84,99) next.
void AvoidStacking(Rect& r) {
    ui::HWND desk = DeskHwnd();
    if (!desk) return;
    Point at{r.left, r.top};
    // Each move starts the scan again, because the new spot may hit a window already passed. If 31
    // scans in a row find a collision, r stays as it was.
    for (int restarts = 0; restarts <= 30; ++restarts) {
        bool moved = false;
        for (ui::HWND h : Ws().Children(desk)) {
            CWin* w = LookupWindow(h);
            if (!w) continue;
            Rect c;
            w->GetDeskRect(c);
            if (std::abs(c.left - at.x) < 3 && std::abs(c.top - at.y) < 3) {
                at.x += 3;
                at.y += 20;
                moved = true;
                break;
            }
        }
        if (!moved) {
            r = r.Offset(at.x - r.left, at.y - r.top);
            return;
        }
    }
}

void CenterRectInFrame(Rect& r) {
    if (!gApp || !gApp->Frame()) return;
    const Rect& v = gApp->Frame()->VisibleRect();
    // Halves towards minus infinity, where plain division would go towards zero: -5 gives -3, not
    // -2. The difference is negative when r is larger than the visible area.
    auto floorHalf = [](std::int32_t x) { return x >= 0 ? x / 2 : -((-x + 1) / 2); };
    std::int32_t x = v.left + floorHalf(v.Width() - r.Width());
    std::int32_t y = v.top + floorHalf(v.Height() - r.Height());
    r = r.Offset(x - r.left, y - r.top);
}

// Returns 0 on success, or the code from Create. An r that is not empty on entry overrides both
// the stored placement and the resource's rectangle.
int CWind::IWind(const Rect& given, std::int32_t id) {
    auto& ws = Ws();
    tabStop_ = floating_ ? 0 : 1;
    Rect r = given;
    bool byDefault = false;
    std::optional<WindResource> wind;
    LBHandle h = foundation::GetResource(0x57494E44u, id + 128);  // 'WIND'
    if (!h) h = foundation::GetResource(262, id + 128);             // its number in the container
    if (h) {
        std::vector<std::uint8_t> bytes(foundation::GetHandleSize(h));
        std::uint32_t cap = std::uint32_t(bytes.size());
        foundation::GetHandleData(h, bytes.data(), &cap);
        wind = ParseWindResource(bytes.data(), cap);
        foundation::ReleaseResource(h);
    }
    // A stored placement comes before the resource's own rectangle. Only the latter is scaled to
    // the device and counts as a default to be staggered.
    if (wind && r.IsEmpty()) {
        if (!FetchWindowPlacement(std::uint16_t(id), &r, nullptr)) {
            r = Rect{wind->left, wind->top, wind->right, wind->bottom};
            Grfx::ScaleRectToDevice(r);
            byDefault = true;
        }
    }
    if (wind) closeable_ = wind->closeBox ? 1 : 0;
    // Reached with an empty r when there was no resource, or its rectangle was empty too.
    if (r.IsEmpty() && !FetchWindowPlacement(std::uint16_t(id), &r, nullptr)) {
        if (isFrame_)
            r = Rect{10, 2 * ws.Metric(ui::SM_CYCAPTION) + 10, ws.Metric(ui::SM_CXSCREEN) - 10, ws.Metric(ui::SM_CYSCREEN) - 10};
        else
            r = Rect{80, 80, 620, 300};
        byDefault = !isFrame_;
    }
    Rect limit;
    int cap = ws.Metric(ui::SM_CYCAPTION);
    // The limit is the screen for a frame or floating window, with room kept above for the caption
    // and, on a frame, the menu. Other windows are held inside the desk's visible part, less their
    // borders and caption.
    if (isFrame_ || floating_) {
        limit = Rect{0, cap + (isFrame_ ? ws.Metric(ui::SM_CYMENU) : 0), ws.Metric(ui::SM_CXSCREEN), ws.Metric(ui::SM_CYSCREEN)};
    } else if (gApp && gApp->Frame() && gApp->Frame()->Desk()) {
        Rect v = gApp->Frame()->Desk()->VisibleRect();
        int fw = ws.Metric(ui::SM_CXFRAME);
        limit = Rect{v.left + fw, v.top + cap + ws.Metric(ui::SM_CYFRAME), v.right - fw, v.bottom - fw};
        // A window whose corner is at or beyond the origin in both directions is treated as never
        // having been placed.
        if (r.left <= 0 && r.top <= 0) byDefault = true;
    } else {
        limit = Rect{0, 0, ws.Metric(ui::SM_CXSCREEN), ws.Metric(ui::SM_CYSCREEN)};
    }
    // Successive defaults are shifted by (0,30), (5,50), (10,70) and so on. Each direction starts
    // over by itself once another step would pass the limit: a bottom of 690 plus 20 exceeds 700,
    // so the vertical offset returns to 30.
    if (byDefault && !isFrame_ && !floating_) {
        r = r.Offset(gStaggerX, gStaggerY);
        gStaggerX += 5;
        gStaggerY += 20;
        if (r.bottom + 20 > limit.bottom) gStaggerY = 30;
        if (r.right + 5 > limit.right) gStaggerX = 0;
    }
    FitRectInRect(r, limit);
    if (floating_) {
        mdiChild_ = 0;
        gCreate.exStyle |= ui::WS_EX_TOOLWINDOW | ui::WS_EX_WINDOWEDGE;
    }
    if (isFrame_ || floating_) mdiChild_ = 0;
    AvoidStacking(r);
    CView* parent = isFrame_ || !gApp || !gApp->Frame() ? nullptr : gApp->Frame();
    // The frame has no other window to belong to, so it is passed as its own parent.
    if (isFrame_) parent = this;
    int rc = Create(r, id, parent, gApp);
    if (rc != 0) return rc;
    // The system menu exists only once Create has succeeded. A window without a close box loses
    // the Close item; a floating one keeps it but drops the shortcut text after the tab.
    if (ui::HMENU sys = ws.GetSystemMenu(hwnd_, false)) {
        std::size_t pos = 0;
        if (ui::Menu* holder = sys->FindCommand(ui::SC_CLOSE, &pos)) {
            if (!closeable_) holder->Remove(pos);
            else if (floating_) holder->At(pos).text = holder->At(pos).text.substr(0, holder->At(pos).text.rfind('\t'));
            ws.DrawMenuBar(hwnd_);
        }
    }
    if (wind) ws.SetWindowText(hwnd_, wind->title);
    return 0;
}

namespace {

constexpr int kSaveTextPrompt = 1111;  // string: the save dialog's prompt

// Where CopyText writes for SaveAsText: the text, kept until it is known to hold something.
class StringTextSink : public TextSink {
public:
    void Write(const char* text, std::int32_t length) override {
        // Null text and lengths of zero or less are ignored, so a negative length cannot turn into
        // a huge size_t.
        if (text && length > 0) text_.append(text, std::size_t(length));
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Writes all of text to fd; 0 or the errno of the first failure.
int WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        // A write interrupted by a signal is repeated from the same place.
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno and would repeat for ever, so it is reported as a full
        // disk.
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        p += n, left -= std::size_t(n);
    }
    return 0;
}

}  // namespace

// Collects the text of the enabled child views in memory and opens the file only when there is
// something to write. Cancelling the dialog ends it silently; failures of the path or the file are
// shown as alerts.
void CWind::SaveAsText() {
    auto& ws = Ws();
    std::string name = ws.GetWindowText(hwnd_);
    // A title is no path: characters that name folders or drives are not taken into the name.
    for (char& c : name)
        if (std::strchr("\\/:*?\"<>|", c)) c = '_';
    name += ".txt";
    if (name.size() > 255) name.resize(255);
    foundation::FileDialogRequest ask;
    ask.save = true;
    ask.initialName = name;
    char prompt[256] = {};
    // The prompt's number splits into a list and a place counted from 1: 1111 / 16 is list 69, and
    // 1111 % 16 + 1 is string 8.
    foundation::GetIndCString(prompt, kSaveTextPrompt / 16, kSaveTextPrompt % 16 + 1, sizeof prompt);
    ask.title = prompt;
    ask.options = ui::OFN_OVERWRITEPROMPT;
    std::string host, local;
    if (!foundation::CurrentFileDialogProvider().ChooseFile(ask, host)) return;  // cancelled
    if (int e = platform::ResolveHostPath(host, local)) {
        foundation::QueueAlert(foundation::LBMapErrno(e), nullptr);
        return;
    }
    StringTextSink sink;
    for (CView* v = FirstChild(); v; v = v->NextSibling())
        if (v->Enabled()) v->CopyText(0, &sink);
    // A window that shows no text saves nothing, and says so; a file already there is left alone.
    if (sink.text().find_first_not_of(" \t\r\n") == std::string::npos) {
        foundation::ShowMessageBox("Save As Text", "This window shows no text to save.",
                                   foundation::BoxButtons::kOk, foundation::BoxIcon::kStop);
        return;
    }
    // Created, or opened when it exists; cut at the written end.
    int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        foundation::QueueAlert(foundation::LBMapErrno(errno), nullptr);
        return;
    }
    int error = WriteAll(fd, sink.text());
    // The file was opened without truncation, so an older, longer one is cut here: 40 bytes
    // written over 100 leave 40. After a failed write it is not cut.
    if (!error && ::ftruncate(fd, off_t(sink.text().size())) != 0) error = errno;
    // close can report a late write error. It counts only if nothing failed earlier, so the first
    // cause is the one shown.
    if (::close(fd) != 0 && !error) error = errno;
    if (error) foundation::QueueAlert(foundation::LBMapErrno(error), nullptr);
}

void CWind::Print() {
    // The Ctrl state of the command goes with the print; a failure is shown, a cancel is not.
    CPrint::ReportPrintError(CPrint::Print(this, gInput.ctrl ? 1 : 0));
}

// Returns 1 for the commands handled here and leaves the others to CWin.
int CWind::DoCommand(std::int32_t command) {
    switch (command) {
        case 4:
        case 101: Close(); return 1;
        case 9: Print(); return 1;
        case 11: Zoom(3); return 1;
        case 14: SaveAsText(); return 1;
        default: return CWin::DoCommand(command);
    }
}

void CWind::UpdateMenus() {
    if (gMenuBar) {
        if (closeable_) gMenuBar->EnableCommand(4);
        gMenuBar->EnableCommand(14);
        gMenuBar->EnableCommand(9);
    }
    CWin::UpdateMenus();
}

void CWind::BoundsChanged(int) {
    Rect desk;
    GetDeskRect(desk);
    // The id is narrowed to 16 bits just as in IWind's lookups; both must use the same key.
    StoreWindowPlacement(std::uint16_t(id_), desk, 0);
}

void CWind::Zoom(int code) {
    auto& ws = Ws();
    switch (code) {
        case 0: ws.SendMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_MAXIMIZE); return;
        case 1: ws.SendMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_MINIMIZE); return;
        case 2: ws.SendMessage(hwnd_, ui::WM_SYSCOMMAND, ui::SC_RESTORE); return;
        case 3: {
            Rect z;
            if (!GetZoomRect(z)) return;
            // The scroll bar styles are masked out, so the outer size is worked out for a window
            // without scroll bars.
            ui::Rect outer = ws.AdjustWindowRect(ui::Rect{0, 0, z.Width(), z.Height()}, std::uint32_t(ws.Style(hwnd_)) & ~std::uint32_t(ui::WS_VSCROLL | ui::WS_HSCROLL), false, ws.ExStyle(hwnd_));
            ui::Rect now = ws.GetRelativeRect(hwnd_);
            Rect r{now.left, now.top, now.left + outer.Width(), now.top + outer.Height()};
            if (gApp && gApp->Frame() && gApp->Frame()->Desk()) {
                // The window keeps its top left corner if it can; the inset leaves one pixel free
                // on each side of the desk.
                Rect limit = gApp->Frame()->Desk()->VisibleRect().Inset(1, 1);
                FitRectInRect(r, limit);
            }
            SetBounds(r);
            return;
        }
        default: foundation::DebugPrintf("Undefined Zoom Code\n"); return;
    }
}

// Takes the content size of the largest CPane among the direct children, not the union of them
// all. Unless there is exactly one pane, r grows by 16 both ways; with none, that is the caller's
// own r.
int CWind::GetZoomRect(Rect& r) {
    int panes = 0;
    std::int64_t best = -1;
    for (CView* c = firstChild_; c; c = c->NextSibling()) {
        auto* p = dynamic_cast<CPane*>(c);
        if (!p) continue;
        ++panes;
        Rect ideal;
        p->GetContentRect(ideal);
        // The product is formed in 64 bits: 50,000 by 50,000 would not fit in 32.
        std::int64_t area = std::int64_t(ideal.Width()) * ideal.Height();
        if (area > best) best = area, r = ideal;
    }
    if (panes != 1) {
        r.right += 16;
        r.bottom += 16;
    }
    return 1;
}

void CWind::ShowProgress(bool on) {
    // Without a change there is nothing to redraw, so repeated calls cost no repaint of the frame.
    if ((progress_ != 0) == on) return;
    progress_ = on ? 1 : 0;
    Ws().RedrawFrame(hwnd_);
}

// Draws a red bar into the top border of the window, through a DC that covers the frame as well.
// It does nothing unless ShowProgress has turned the bar on, or while the window is minimised.
void CWind::DrawProgress(std::int32_t done, std::int32_t total) {
    auto& ws = Ws();
    if (!progress_ || ws.IsIconic(hwnd_)) return;
    gfx::DeviceContext* dc = ws.GetWindowDC(hwnd_);
    if (!dc) return;
    // The bar is two pixels thinner than the border: a border of 4 gives t = 2 and y = 2, so rows
    // 1 and 2 are filled.
    std::int32_t t = std::max(1, ws.Metric(ui::SM_CYFRAME) - 2);
    std::int32_t x = ws.Metric(ui::SM_CXFRAME) + ws.Metric(ui::SM_CXSIZE) + t / 2;
    std::int32_t y = (t + 1) / 2 + 1;
    std::int32_t w = ws.GetWindowRect(hwnd_).Width() - 2 * x;
    std::int32_t start, end;
    // With no known total, a 15 pixel block moves 16 pixels per step and wraps. A width of 300
    // leaves 284 for its start, so step 20 gives 320 % 284 = 36 and fills 36 to 51.
    if (total == 0) {
        w -= 16;
        start = w > 0 ? (done * 16) % w : 0;
        end = start + 15;
        // The block moves, so the whole track is painted over first to remove its last position.
        dc->FillRect(Rect{x, y - t / 2, x + w + 16, y - t / 2 + t},
                     gfx::Brush{gfx::BrushStyle::kSolid, gfx::GetSysColor(gfx::kColorInactiveBorder), nullptr});
    } else {
        start = 0;
        // Rounds to the nearest pixel, in 64 bits: for a width of 100, 1 of 3 gives 33 and 2 of 3
        // gives 67.
        end = std::int32_t((std::int64_t(w) * done + total / 2) / total);
    }
    dc->FillRect(Rect{x + start, y - t / 2, x + end, y - t / 2 + t},
                 gfx::Brush{gfx::BrushStyle::kSolid, gfx::Rgb(255, 0, 0), nullptr});
    ws.ReleaseDC(hwnd_, dc);
}

}  // namespace tw::framework
