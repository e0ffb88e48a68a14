/*
 * Wraps a native EDIT control as a pane, with its operations turned into messages that ToControl
 * sends. User edits such as undo, paste, keys and drops end in ChangeCheck, which gives one change
 * notice until ClearModified allows the next. WindowProc holds back a press on selected text so
 * that DragSelection can drag it, and DragTrack receives such drags, including those that come
 * from the same pane. Printing does not use the control's own layout: WrapLine breaks the window's
 * text into lines and PrintText draws them in points.
 */
#include "tw/framework/CEditPane.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Debug.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CTextParcel.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::WindowSystem;

namespace {
WindowSystem& Ws() { return WindowSystem::Get(); }
// In points: the printed text's indent at both sides and its tab stops.
constexpr std::int32_t kTabStop = 36;
constexpr std::int32_t kPrintIndent = 10;
}  // namespace

CEditPane::CEditPane() {
    gCreate.className = "EDIT";
    gCreate.style = ui::WS_CHILD | ui::WS_CLIPSIBLINGS;
    subclass_ = 1;
    border_ = 1;
    font_ = gfx::Font::Create(Grfx::FontRecord());
}

// Calls prevProc_ directly when there is one, so WindowProc can hand a message on without being
// entered again. Without a window it returns 0, which callers read as no text, no modification or
// nothing to undo.
std::intptr_t CEditPane::ToControl(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    if (!hwnd_) return 0;
    if (prevProc_) return Ws().CallWindowProc(prevProc_, hwnd_, msg, wp, lp);
    return Ws().SendMessage(hwnd_, msg, wp, lp);
}

void CEditPane::Dispose() {
    // The font outlives the window: the control drops its pointer with the window.
    gfx::FontPtr keep = font_;
    CWin::Dispose();
}

// The fields for lines, password and alignment are read just here, so they must be set before the
// call. The font is sent after creation, because ToControl does nothing without a window.
int CEditPane::CreateControl(std::int32_t id, const Rect& r, CView* parent, CCommandHandler* next) {
    std::uint32_t style = 0;
    if (!multiLine_) style |= ui::ES_AUTOHSCROLL;
    else style |= ui::ES_MULTILINE | ui::ES_AUTOVSCROLL | ui::WS_VSCROLL;
    if (password_) style |= ui::ES_PASSWORD;
    if (alignment_ < 0) style |= ui::ES_RIGHT;
    // A positive alignment centres, a negative one sets the text right. Centring must come after
    // the multi-line styles, since it takes away the scroll bar they add.
    if (alignment_ > 0) style = (style | ui::ES_CENTER | ui::ES_MULTILINE | ui::WS_BORDER) & ~std::uint32_t(ui::WS_VSCROLL);
    gCreate.style |= style;
    int rc = CPane::CreateControl(id, r, parent, next);
    if (rc != 0) return rc;
    ToControl(ui::WM_SETFONT, reinterpret_cast<std::uintptr_t>(font_.get()), 1);
    return 0;
}

void CEditPane::SetFont(gfx::FontPtr font) {
    if (!font) return;
    // The control is given a bare pointer, so font_ has to hold the font for as long as the
    // control draws with it.
    font_ = std::move(font);
    ToControl(ui::WM_SETFONT, reinterpret_cast<std::uintptr_t>(font_.get()), 1);
}

void CEditPane::UpdateMenus() {
    if (gMenuBar) {
        if (!Ws().GetClipboardText().empty()) gMenuBar->EnableCommand(20);
        std::int32_t s = 0, e = 0;
        GetSelection(&s, &e);
        // Equal ends mean an empty selection, which leaves commands 18, 19 and 21 as they were.
        if (s != e) {
            gMenuBar->EnableCommand(18);
            gMenuBar->EnableCommand(19);
            gMenuBar->EnableCommand(21);
        }
        gMenuBar->EnableCommand(23);
        if (ToControl(ui::EM_CANUNDO)) gMenuBar->EnableCommand(16);
    }
    CCommandHandler::UpdateMenus();
}

void CEditPane::Undo() {
    ToControl(ui::EM_UNDO);
    ChangeCheck();
}

void CEditPane::Cut() {
    ToControl(ui::WM_CUT);
    ChangeCheck();
}

void CEditPane::Copy() { ToControl(ui::WM_COPY); }

void CEditPane::Paste() {
    ToControl(ui::WM_PASTE);
    ChangeCheck();
}

void CEditPane::Clear() {
    ToControl(ui::WM_CLEAR);
    ChangeCheck();
}

// The range 0 to -1 is the edit control's form for its whole text.
void CEditPane::SelectAll() { SetSelection(0, -1); }

// Needs both the control's modified flag and a clear noticeSent_, so a run of typing gives one
// notice. ClearModified resets noticeSent_ and the next edit notifies again.
void CEditPane::ChangeCheck() {
    if (!noticeSent_ && IsModified()) {
        noticeSent_ = 1;
        NotifyChanged();
    }
}

// Passes the text on when it was modified, first announcing the range and then giving the
// characters. This method does not clear the modified flag itself.
void CEditPane::SaveText() {
    if (!IsModified()) return;
    const char* text = reinterpret_cast<const char*>(ToControl(ui::EM_GETHANDLE));
    if (!text) {
        foundation::DebugPrintf("FarLocalLock fails\n");
        return;
    }
    std::string copy = text;  // the callees may change the control
    OnRange(0, 32767);
    OnText(0, copy.data(), std::int32_t(copy.size()));
}

// Searches without regard to case and returns an offset or -1. The pattern carries its length in
// byte 0 and its characters from byte 1; an empty one is never found.
std::int32_t CEditPane::FindText(const char* text, std::int32_t length, ConstStringPtr pattern) {
    if (!text || !pattern) return -1;
    std::int32_t n = pattern[0];
    if (n == 0 || n > length) return -1;
    // The last start tried still leaves room for the pattern: a length of 5 and a pattern of 3 try
    // offsets 0 to 2.
    for (std::int32_t i = 0; i + n <= length; ++i) {
        std::int32_t k = 0;
        while (k < n && std::toupper(std::uint8_t(text[i + k])) == std::toupper(pattern[1 + k])) ++k;
        if (k == n) return i;
    }
    return -1;
}

int CEditPane::Find(ConstStringPtr pattern, int flags) {
    const char* text = reinterpret_cast<const char*>(ToControl(ui::EM_GETHANDLE));
    if (!text || !pattern) return 0;
    auto length = std::int32_t(std::strlen(text));
    std::int32_t s = 0, e = 0, from = 0;
    GetSelection(&s, &e);
    // Bit 0 continues after the selection; a selection that reaches the end of the text starts
    // again from 0.
    if ((flags & 1) && e < length) from = e;
    std::int32_t at = FindText(text + from, length - from, pattern);
    if (at < 0) return 0;
    // The hit counts from the place where the search began: with from at 7 and at equal to 2, the
    // selection starts at 9.
    SetSelection(from + at, from + at + pattern[0]);
    return 1;
}

int CEditPane::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    // A Tab types through its key: its character message (which follows) is left out,
    // so that a filtered Tab moves on once and a typed one gives one tab.
    if (character == 9 && virtualKey == 0) return 1;
    if (virtualKey == ui::VK_TAB) character = 9;
    if (FilterKey(virtualKey, character)) return 1;
    // Return has no use in a single line, but the filter above has already had its chance to pass
    // it on.
    if (character == '\r' && !multiLine_) return 1;
    // A key without a character goes to the control as a key press, one with a character as the
    // character itself.
    if (character == 0) ToControl(ui::WM_KEYDOWN, virtualKey, 1);
    else ToControl(ui::WM_CHAR, character, 1);
    // Handling the key may have ended the window, so it is checked before the control is asked for
    // its modified flag.
    if (WindowAlive(hwnd_)) ChangeCheck();
    return 1;
}

void CEditPane::CopyText(int, TextSink* sink) {
    if (!sink) return;
    const char* text = reinterpret_cast<const char*>(ToControl(ui::EM_GETHANDLE));
    if (text) sink->Write(text, std::int32_t(std::strlen(text)));
}

std::intptr_t CEditPane::WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    switch (msg) {
        case ui::WM_SIZE:
            if (wp != ui::SIZE_MINIMIZED) SizeChanged(std::int32_t(ui::LoWord(std::uintptr_t(lp))), std::int32_t(ui::HiWord(std::uintptr_t(lp))));
            return ToControl(msg, wp, lp);
        case ui::WM_SETFOCUS:
        case ui::WM_KILLFOCUS:
        case ui::WM_KEYDOWN:
        case ui::WM_CHAR:
            // Stored before CWin handles the message, so that code run from there can read the raw
            // values.
            gLastKeyWParam = std::uint16_t(wp);
            gLastKeyLParam = lp;
            return CWin::WindowProc(msg, wp, lp);
        case ui::WM_CLOSE:
            Close();
            return 0;
        case ui::WM_LBUTTONDBLCLK:
            if (dblClickCommand_) return DoCommand(kCmdDoubleClick);
            return ToControl(msg, wp, lp);
        case ui::WM_LBUTTONDOWN: {
            std::int32_t s = 0, e = 0;
            GetSelection(&s, &e);
            // A drag can start on selected text without Shift; password text is excluded so that
            // it cannot be dragged out. With 3 to 6 selected, offsets 3, 4 and 5 count as inside,
            // and a press at 6 goes to the control.
            if (s < e && !password_ && !(wp & ui::MK_SHIFT)) {
                const auto at = std::int32_t(ToControl(ui::EM_CHARFROMPOS, 0, lp));
                if (at >= s && at < e) {
                    // The release is read here while looking for a drag: the control sees no press.
                    if (Grfx::WaitMouseMoved()) {
                        DragSelection(s, e);
                    } else {
                        // The control was not told of the press, so the focus and the caret that a
                        // plain click sets are set here.
                        TakeFocus();
                        SetSelection(at, at);
                    }
                    return 0;
                }
            }
            return ToControl(msg, wp, lp);
        }
        default:
            return ToControl(msg, wp, lp);
    }
}

// Takes pane coordinates and subtracts the visible origin. Each value is held within 0 to 0x7FFF
// to fit its 16-bit half: the point 15, 30 with the origin at 5, 10 is sent as 10 in the low half
// and 20 in the high half.
std::int32_t CEditPane::OffsetAt(std::int32_t x, std::int32_t y) {
    const auto cx = std::uint16_t(std::clamp(x - vis_.left, 0, 0x7FFF));
    const auto cy = std::uint16_t(std::clamp(y - vis_.top, 0, 0x7FFF));
    return std::int32_t(ToControl(ui::EM_CHARFROMPOS, 0, std::intptr_t(cx | (std::uint32_t(cy) << 16))));
}

void CEditPane::DragSelection(std::int32_t start, std::int32_t end) {
    // A copy of the handle, because the pane may be gone when StartDrag returns.
    const ui::HWND h = hwnd_;
    const std::string text = Ws().GetWindowText(hwnd_);
    if (end > std::int32_t(text.size())) return;
    CParcel* parcel = new CTextParcel(text.substr(std::size_t(start), std::size_t(end - start)), this, start, end);
    droppedOnSelf_ = false;
    // A pane that is not editable offers its text for copying alone.
    const int result = StartDrag(this, parcel, kDragCopyAllowed | (editable_ ? std::uint32_t(kDragMoveAllowed) : 0u));
    // The window is tested first, before a member is read. A move within this pane was completed
    // by DragTrack, which sets droppedOnSelf_, so the old offsets must not be used again.
    if (!WindowAlive(h) || result != kDragMoved || droppedOnSelf_) return;
    SetSelection(start, end);
    ToControl(ui::EM_REPLACESEL, 1, reinterpret_cast<std::intptr_t>(""));
    ChangeCheck();
}

// Serves the enter, move and drop phases with the same tests, so the effect shown during the drag
// agrees with the one at the drop. It returns 0 to refuse, else kDragMoved or kDragCopied. A
// parcel offers text when GetData answers 0 for kParcelText.
int CEditPane::DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* data) {
    auto* parcel = static_cast<CParcel*>(data);
    if (phase == kDragLeave || !editable_ || !parcel || parcel->GetData(0, 0, kParcelText) != 0) return 0;
    std::int32_t at = OffsetAt(x, y);
    auto* own = dynamic_cast<CTextParcel*>(parcel);
    const std::uint32_t effect = DropEffectFromFlags(std::uint32_t(flags));
    const bool moveHere = own && own->Source() == this && effect == kDropMove;
    // Moving a selection strictly inside itself is refused; a target at either of its ends is
    // accepted.
    if (effect == kDropNone || (moveHere && at > own->Start() && at < own->End())) return 0;
    const int answer = effect == kDropMove ? kDragMoved : kDragCopied;
    // Before the drop phase the answer is all that is wanted, and the text stays untouched.
    if (phase != kDragDrop) return answer;
    std::string text;
    if (!CTextParcel::TakeText(parcel, text)) return 0;
    std::string lines;  // this control ends its lines with CR LF
    for (std::size_t i = 0; i < text.size(); ++i) {
        lines += text[i];
        // A CR without its LF gets one: a CR between two letters becomes CR LF, while an existing
        // CR LF stays as it is.
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) lines += '\n';
    }
    if (moveHere) {
        SetSelection(own->Start(), own->End());
        ToControl(ui::EM_REPLACESEL, 1, reinterpret_cast<std::intptr_t>(""));
        // A target behind the source moves left by the source's length: with a source of 2 to 5,
        // target 9 becomes 6. A target in front of the source keeps its offset.
        if (at >= own->End()) at -= own->End() - own->Start();
        droppedOnSelf_ = true;
    }
    SetSelection(at, at);
    ToControl(ui::EM_REPLACESEL, 1, reinterpret_cast<std::intptr_t>(lines.c_str()));
    // Selects what was dropped, counted with the added LFs.
    SetSelection(at, at + std::int32_t(lines.size()));
    TakeFocus();
    ChangeCheck();
    return answer;
}

std::int32_t CEditPane::SetData(const void* data, std::int32_t length) {
    if (length < 0) {
        foundation::AssertFailed("len>=0", "CEDITPANE", 0);
        return 0;
    }
    const char* text = static_cast<const char*>(data);
    // Read before the text is replaced, so that the pane can be scrolled back to the same line
    // afterwards.
    auto first = std::int32_t(ToControl(ui::EM_GETFIRSTVISIBLELINE));
    std::string s;
    s.reserve(std::size_t(length) + 16);
    for (std::int32_t i = 0; i < length && text; ++i) {
        s += text[i];
        if (text[i] == '\r' && (i + 1 >= length || text[i + 1] != '\n')) s += '\n';
    }
    Ws().SetWindowText(hwnd_, s);
    if (first) ToControl(ui::EM_LINESCROLL, 0, first);
    // The caller's length is returned, without the LFs added above.
    return length;
}

std::int32_t CEditPane::GetData(void* buffer, std::int32_t maximum) {
    if (!buffer || maximum <= 0) return 0;
    std::string text = Ws().GetWindowText(hwnd_);
    // One byte is kept for the terminator: a buffer of 10 takes at most 9 characters, and the
    // result does not count the zero.
    auto n = std::int32_t(std::min<std::size_t>(text.size(), std::size_t(maximum - 1)));
    std::memcpy(buffer, text.data(), std::size_t(n));
    static_cast<char*>(buffer)[n] = 0;
    return n;
}

std::int32_t CEditPane::GetDataLength() { return std::int32_t(Ws().GetWindowText(hwnd_).size()); }

void CEditPane::SetEditable(int flag) {
    editable_ = flag;
    ToControl(ui::EM_SETREADONLY, flag == 0 ? 1 : 0);
    // Text that can no longer be edited does not count as modified, so SaveText skips it.
    if (!flag) ToControl(ui::EM_SETMODIFY, 0);
}

int CEditPane::IsModified() { return ToControl(ui::EM_GETMODIFY) != 0 ? 1 : 0; }

void CEditPane::ClearModified() {
    ToControl(ui::EM_SETMODIFY, 0);
    noticeSent_ = 0;
}

void CEditPane::SetModified() { ToControl(ui::EM_SETMODIFY, 1); }

void CEditPane::SetSelection(std::int32_t start, std::int32_t end) {
    // The start is widened with its sign, so -1 reaches the control as -1.
    ToControl(ui::EM_SETSEL, std::uintptr_t(std::intptr_t(start)), end);
}

void CEditPane::GetSelection(std::int32_t* start, std::int32_t* end) {
    // The control writes through these pointers; without a window the zeros stand and the
    // selection reads as empty.
    std::uint32_t s = 0, e = 0;
    ToControl(ui::EM_GETSEL, reinterpret_cast<std::uintptr_t>(&s), reinterpret_cast<std::intptr_t>(&e));
    if (start) *start = std::int32_t(s);
    if (end) *end = std::int32_t(e);
}

// An empty selection at the end makes the replacement in InsertText an append.
void CEditPane::AppendText(const char* text, std::int32_t length) {
    std::int32_t end = GetDataLength();
    SetSelection(end, end);
    InsertText(text, length);
}

void CEditPane::InsertText(const char* text, std::int32_t length) {
    std::string s(text ? text : "", text && length > 0 ? std::size_t(length) : 0);
    // The 0 keeps the insertion out of undo. Text put in by the program is not a user edit, so the
    // modified mark is cleared next, along with one left by earlier typing.
    ToControl(ui::EM_REPLACESEL, 0, reinterpret_cast<std::intptr_t>(s.c_str()));
    ClearModified();
}

void CEditPane::LimitText(std::int32_t n) { ToControl(ui::EM_LIMITTEXT, std::uintptr_t(std::max(0, n))); }

// Packs the text in place and returns the new length; no terminator is written.
std::int32_t CEditPane::StripLF(char* text, std::int32_t length) {
    if (!text) return 0;
    std::int32_t out = 0;
    for (std::int32_t i = 0; i < length; ++i)
        if (text[i] != '\n') text[out++] = text[i];
    return out;
}

// Returns the start of the next line and stores the length to draw, which leaves out the line end
// or the space at the break. Width is measured at spaces, so a word too wide for the line is not
// split.
const char* CEditPane::WrapLine(const char* text, std::int32_t length, std::int32_t width, std::int32_t* lineLength) {
    const char* end = text + length;
    const char* p = text;
    const char* lastSpace = nullptr;
    while (p < end) {
        if (*p == '\r') {
            *lineLength = std::int32_t(p - text);
            ++p;
            if (p < end && *p == '\n') ++p;
            return p;
        }
        if (*p == ' ') {
            // The text up to this space is too wide, so the line ends at the space before: in "one
            // two three", if "one two" does not fit, the length is 3 and the next line starts at
            // offset 4.
            if (Grfx::TextWidth(text, std::int32_t(p - text)) > width) {
                if (lastSpace) {
                    *lineLength = std::int32_t(lastSpace - text);
                    return lastSpace + 1;
                }
                *lineLength = std::int32_t(p - text);
                return p + 1;
            }
            lastSpace = p;
        }
        p = Grfx::NextChar(p);
    }
    // The last word has no space behind it to trigger the test above, so the remainder is measured
    // here.
    if (lastSpace && Grfx::TextWidth(text, length) > width) {
        *lineLength = std::int32_t(lastSpace - text);
        return lastSpace + 1;
    }
    *lineLength = length;
    return end;
}

std::int32_t CEditPane::PrintPage(const Rect& rect, bool draw, std::int32_t* moreOut) {
    printedHeight_ = PrintText(Ws().GetWindowText(hwnd_), rect, draw, moreOut);
    return printedHeight_;
}

// Wraps from the start of the text for each page and draws just the lines at or below rect.top.
// The result is the position under the last whole line, and moreOut becomes -1 when the text has
// run out.
std::int32_t CEditPane::PrintText(const std::string& text, const Rect& rect, bool draw, std::int32_t* moreOut) {
    // the page is in points
    const std::int32_t indent = kPrintIndent, stop = kTabStop;
    std::int32_t left = rect.left + indent, right = rect.right - indent;
    std::int32_t width = right - left;
    FontInfo info;
    // At least 1, or the loop below would not move down.
    std::int32_t lh = std::max<std::int32_t>(1, Grfx::GetFontInfo(info));
    const char* p = text.data();
    const char* end = p + text.size();
    std::int32_t y = 0;
    // A line that does not fit whole is left out: with a height of 12 and a bottom of 100, the
    // last line starts at 84 and 96 is returned.
    for (; y + lh <= rect.bottom; y += lh) {
        std::int32_t n = 0;
        const char* next = p < end ? WrapLine(p, std::int32_t(end - p), width, &n) : p;
        if (next == p) {
            if (moreOut) *moreOut = -1;
            break;
        }
        if (y >= rect.top && draw) {
            // runs between tabs, each tab to the next stop (36 points) from the line's left
            Grfx::MoveTo(left, y + info.ascent);
            const char* run = p;
            const char* lineEnd = p + n;
            // Runs through lineEnd itself, so that the text after the last tab is drawn too.
            for (const char* q = p; q <= lineEnd; ++q) {
                if (q == lineEnd || *q == '\t') {
                    Grfx::DrawText(run, std::int32_t(q - run));
                    if (q < lineEnd) {
                        Point pen;
                        Grfx::GetPen(pen);
                        std::int32_t at = pen.x - left;
                        // Rounds up to a stop: 40 points from the left gives 75 / 36 = 2, so the
                        // pen goes to 72.
                        Grfx::MoveTo(left + (at + stop - 1) / stop * stop, pen.y);
                    }
                    run = q + 1;
                }
            }
        }
        p = next;
    }
    return y;
}

}  // namespace tw::framework
