/*
 * Wraps a native LISTBOX as a pane, either a child list or a pop-up. Its items are strings or
 * plain 32-bit values, and Strings() decides which, so the data methods deal in row indexes for
 * the first kind and in the values themselves for the second. Requests reach the control through
 * ToControl, while WindowProc takes over focus, keys, clicks and activation. DrawItem paints a
 * single row when asked by the system; Draw walks the rows itself and also serves PrintPage.
 */
#include "tw/framework/CListPane.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tw/foundation/Debug.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::WindowSystem;

namespace {
WindowSystem& Ws() { return WindowSystem::Get(); }
// A 2-byte or 4-byte item value (0 for other lengths).
std::uint32_t ReadValue(const void* data, std::int32_t length) {
    std::uint32_t value = 0;
    if (length == 2) {
        std::uint16_t v16 = 0;
        std::memcpy(&v16, data, 2);
        value = v16;
    } else if (length >= 4) {
        // Longer data gives its first four bytes.
        std::memcpy(&value, data, 4);
    }
    return value;
}
// What an owner-drawn item measures when nobody says otherwise.
constexpr std::int32_t kOwnerDrawnHeight = 40;
}  // namespace

CListPane::CListPane() {
    gCreate.className = "LISTBOX";
    gCreate.style = ui::WS_CHILD;
    subclass_ = 1;
    border_ = 1;
    font_ = gfx::Font::Create(Grfx::FontRecord());
}

CListPane::~CListPane() = default;

std::intptr_t CListPane::ToControl(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    // Without a window the answer is the list box error, not 0, so Select reports failure and
    // GetCount gives 0.
    if (!hwnd_) return ui::LB_ERR;
    if (prevProc_) return Ws().CallWindowProc(prevProc_, hwnd_, msg, wp, lp);
    return Ws().SendMessage(hwnd_, msg, wp, lp);
}

void CListPane::Dispose() {
    gPopupList = 0;
    gfx::FontPtr keep = font_;  // the control's font stays valid until its window is gone
    CWin::Dispose();
}

// Builds the control's style from the flags and creates the list, returning 0 or the creation
// error. A pop-up is made without a parent window, so its position is in screen coordinates and
// its link to the parent is added afterwards.
int CListPane::CreateList(std::uint32_t flags, const Rect& r, CView* parent, CCommandHandler* next, std::int32_t id) {
    auto& ws = Ws();
    flags_ = flags;
    bool popUp = (flags & kListPopUp) != 0;
    std::uint32_t style = (popUp ? ui::WS_POPUP : ui::WS_CHILD | ui::WS_VISIBLE) | ui::WS_CLIPSIBLINGS | ui::WS_VSCROLL |
                          ui::WS_HSCROLL | ui::LBS_NOTIFY | ui::LBS_NOINTEGRALHEIGHT;
    if (flags & kListExtended) style |= ui::LBS_EXTENDEDSEL;
    if (flags & kListMultiple) style |= ui::LBS_MULTIPLESEL;
    if (flags & kListColumns) style |= ui::LBS_MULTICOLUMN;
    if (flags & kListStrings) style |= ui::LBS_HASSTRINGS;
    if (flags & kListBorder) style |= ui::WS_BORDER;
    // A list without strings holds plain values: the control keeps values only when owner-drawn.
    if ((flags & kListOwnerDrawn) || !(flags & kListStrings)) style |= ui::LBS_OWNERDRAWFIXED;
    gCreate.style = style;
    gCreate.exStyle = ui::WS_EX_NOPARENTNOTIFY;
    Rect rect = r;
    rect.left += 1;
    int rc;
    ui::HWND owner = 0;
    if (popUp) {
        // Set before the window is created; a failure below and Dispose both reset it.
        gPopupList = 1;
        if (parent) {
            Point a{rect.left, rect.top}, b{rect.right, rect.bottom};
            // Both corners are converted, since the rectangle arrives in the parent's coordinates.
            parent->LocalToGlobal(a);
            parent->LocalToGlobal(b);
            rect = Rect{a.x, a.y, b.x, b.y};
            if (auto* pw = dynamic_cast<CWin*>(parent)) owner = ws.TopLevelOf(pw->Hwnd());
        }
        border_ = 1;
        rc = Create(rect, id, nullptr, next);
        if (rc == 0 && parent) {
            // linked into the parent's tree for the command chain, without a parent window
            AttachChildView(this, id, parent, next);
        }
        // The owner can be set once the window exists. It is the top-level window around the
        // parent, found when the parent is a CWin.
        if (rc == 0 && owner) ws.SetOwner(hwnd_, owner);
    } else {
        rc = CPane::CreateControl(id, rect, parent, next);
    }
    if (rc != 0) {
        if (popUp) gPopupList = 0;
        return rc;
    }
    ToControl(ui::WM_SETFONT, reinterpret_cast<std::uintptr_t>(font_.get()), 0);
    // Lists of plain values also get this height, as they were made owner-drawn above.
    if (style & ui::LBS_OWNERDRAWFIXED) ToControl(ui::LB_SETITEMHEIGHT, 0, kOwnerDrawnHeight);
    ws.ShowWindow(hwnd_, ui::SW_SHOW);
    return 0;
}

// Hands the key to the command chain and sends nothing to the control; for a child list WindowProc
// has already given it the key press.
int CListPane::DoKey(std::uint8_t character, std::uint8_t virtualKey) { return CCommandHandler::DoKey(character, virtualKey); }

int CListPane::TakeFocus() {
    // A pop-up leaves the focus where it is and reports that it took none.
    if (flags_ & kListPopUp) return 0;
    Ws().SetFocus(hwnd_);
    return 1;
}

std::intptr_t CListPane::WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    bool popUp = (flags_ & kListPopUp) != 0;
    switch (msg) {
        case ui::WM_MEASUREITEM:
            if (lp) {
                auto* mis = reinterpret_cast<ui::MeasureItemStruct*>(lp);
                mis->itemWidth = mis->itemHeight = kOwnerDrawnHeight;
            }
            return 1;
        case ui::WM_SIZE:
            if (wp != ui::SIZE_MINIMIZED) SizeChanged(std::int32_t(ui::LoWord(std::uintptr_t(lp))), std::int32_t(ui::HiWord(std::uintptr_t(lp))));
            return ToControl(msg, wp, lp);
        case ui::WM_ACTIVATE:
            if (popUp) return 0;
            return ToControl(msg, wp, lp);
        case ui::WM_MOUSEACTIVATE:
            // Lets the pop-up be clicked while the active window stays active.
            if (popUp) return ui::MA_NOACTIVATE;
            return ToControl(msg, wp, lp);
        case ui::WM_SETFOCUS:
        case ui::WM_KILLFOCUS:
        case ui::WM_CHAR:
            gLastKeyWParam = std::uint16_t(wp);
            gLastKeyLParam = lp;
            return CWin::WindowProc(msg, wp, lp);
        case ui::WM_KEYDOWN:
            // In a pop-up with a next handler, Return and VK_SCROLL accept and Escape cancels;
            // other keys go to the control. None of them continue to CWin.
            if (popUp && NextHandler()) {
                if (wp == ui::VK_RETURN || wp == ui::VK_SCROLL) NextHandler()->DoCommand(kCmdAccept);
                else if (wp == ui::VK_ESCAPE) NextHandler()->DoCommand(kCmdCancel);
                else ToControl(msg, wp, lp);
                return 0;
            }
            // The control goes first, so that handlers reached through CWin find the selection
            // already moved. Its reaction may end the window, hence the check before going on.
            ToControl(msg, wp, lp);
            if (!WindowAlive(hwnd_)) return 0;
            return CWin::WindowProc(msg, wp, lp);
        case ui::WM_LBUTTONUP:
            // A nonzero answer from Click keeps the release from the control.
            if (Click(ui::PointX(lp), ui::PointY(lp))) return 0;
            return ToControl(msg, wp, lp);
        case ui::WM_LBUTTONDBLCLK:
            DoubleClick(ui::PointX(lp), ui::PointY(lp));
            return 0;
        default:
            return ToControl(msg, wp, lp);
    }
}

// Points gDC at the given context while the row is drawn and puts the previous one back. SaveDC
// and RestoreDC bracket the palette, clipping and alignment, so the caller's context comes back
// unchanged.
int CListPane::DrawItem(void* drawItem) {
    auto* dis = static_cast<ui::DrawItemStruct*>(drawItem);
    if (!dis || !dis->hdc) return 1;
    auto* dc = static_cast<gfx::DeviceContext*>(dis->hdc);
    gfx::DeviceContext* previous = gDC;
    gDC = dc;
    int saved = dc->SaveDC();
    if (const auto& palette = Grfx::ProgramPalette()) {
        dc->SelectPalette(palette);
        dc->RealizePalette();
    }
    ui::Rect client = Ws().GetClientRect(hwnd_);
    dc->IntersectClipRect(client);
    // An item number of -1 stands for no row, as in an empty list, so nothing is drawn for it.
    if (std::int32_t(dis->itemId) >= 0) {
        dc->SetTextAlign(gfx::kTaBaseline | gfx::kTaUpdateCp);
        DrawListItem((dis->itemState & ui::ODS_SELECTED) != 0, dis->rcItem, std::int32_t(dis->itemId),
                     std::uint32_t(dis->itemData));
    }
    dc->RestoreDC(saved);
    gDC = previous;
    return 1;
}

// Paints the rows that touch r from the top of the list, not from the control's scroll position,
// which is what lets PrintPage ask for later rows.
void CListPane::Draw(const Rect& r) {
    if (!gDC) return;
    // The height is kept at 1 or more because it divides below, and the control answers with an
    // error value when there is no window.
    const std::int32_t n = GetCount(), h = std::max<std::int32_t>(1, GetItemHeight());
    const std::int32_t width = Ws().GetClientRect(hwnd_).Width();
    // Owner-drawn lists go through DrawListItem even when they hold strings.
    const bool strings = Strings() && !(flags_ & kListOwnerDrawn);
    const int saved = gDC->SaveDC();
    if (strings && font_) gDC->SelectFont(font_);
    gDC->SetTextAlign(gfx::kTaBaseline | gfx::kTaUpdateCp);
    gDC->SetTextColor(Grfx::GetColorByNumber(31));
    gDC->SetBkMode(gfx::kTransparent);
    const std::int32_t ascent = gDC->GetTextMetrics().ascent;
    // Begins with the row that contains r.top: with a height of 20 and r from 50 to 100, rows 2, 3
    // and 4 are drawn.
    for (std::int32_t i = std::max<std::int32_t>(0, r.top / h); i < n && i * h < r.bottom; ++i) {
        const Rect row{0, i * h, width, (i + 1) * h};
        if (!strings) {
            DrawListItem(false, row, i, GetItemValue(i));
            continue;
        }
        // Text beyond 255 characters is cut here.
        char text[256] = {};
        GetItem(i, text, sizeof text);
        gDC->MoveTo(row.left + 2, row.top + ascent);
        // With kTaUpdateCp the text starts at the pen set by MoveTo, and the two zeros are
        // ignored.
        gDC->TextOut(0, 0, std::string_view(text));
    }
    gDC->RestoreDC(saved);
}

// Returns where the page ended, which is the top for the next page. With rows of 40 and a page
// bottom of 100 that is 80; moreOut becomes -1 once the last row is reached.
std::int32_t CListPane::PrintPage(const Rect& rect, bool draw, std::int32_t* moreOut) {
    const std::int32_t h = std::max<std::int32_t>(1, GetItemHeight());
    const std::int32_t bottom = GetCount() * h;
    // the page ends after its last whole row; a row taller than a page is cut
    std::int32_t end = std::min(bottom, rect.bottom / h * h);
    // No whole row fits below rect.top, so the page takes a part of one; otherwise printing would
    // never get past it.
    if (end <= rect.top) end = std::min(bottom, rect.bottom);
    // Set around Draw alone, so that row drawing can tell paper from screen.
    printing_ = 1;
    if (draw && end > rect.top) Draw(Rect{rect.left, rect.top, rect.right, end});
    printing_ = 0;
    if (end >= bottom && moreOut) *moreOut = -1;
    return end;
}

// Selects an item and does not fill the list. For strings the data is a row index; for plain
// values it is the value to look for. Null data changes nothing.
std::int32_t CListPane::SetData(const void* data, std::int32_t length) {
    if (!data) return length;
    std::uint32_t value = ReadValue(data, length);
    if (!Strings()) {
        if (length == 2) {
            // the low 16 bits decide
            for (std::int32_t i = 0, n = GetCount(); i < n; ++i)
                if ((GetItemValue(i) & 0xFFFF) == value) {
                    Select(i, true);
                    break;
                }
        } else {
            // The start index of -1 makes the search begin at the first item.
            ToControl(ui::LB_SELECTSTRING, std::uintptr_t(-1), std::intptr_t(value));
        }
    } else {
        ToControl(ui::LB_SETCURSEL, value);
    }
    return length;
}

// Reads the row with the caret, which in a multiple selection need not be a selected one. Strings
// give the row index, plain values the value, and a 2-byte request takes the low 16 bits. An empty
// list returns 0 and leaves the buffer alone.
std::int32_t CListPane::GetData(void* buffer, std::int32_t length) {
    if (GetCount() == 0) return 0;
    auto caret = std::int32_t(ToControl(ui::LB_GETCARETINDEX));
    if (caret < 0) caret = 0;
    std::uint32_t value = Strings() ? std::uint32_t(caret) : GetItemValue(caret);
    if (length == 2) {
        auto v16 = std::uint16_t(value);
        if (buffer) std::memcpy(buffer, &v16, 2);
    } else if (length == 4) {
        if (buffer) std::memcpy(buffer, &value, 4);
    } else {
        foundation::DebugPrintf("CListPane::GetData unsupported len %ld\n", long(length));
    }
    return length;
}

// Compares bytes over the shared length; if those are equal the shorter item comes first, so "ab"
// precedes "abc".
int CListPane::CompareItems(const void* a, std::int32_t lengthA, const void* b, std::int32_t lengthB) {
    int c = std::memcmp(a, b, std::size_t(std::min(lengthA, lengthB)));
    if (c != 0) return c < 0 ? -1 : 1;
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

std::int32_t CListPane::AddCString(const char* text) {
    return std::int32_t(ToControl(ui::LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(text ? text : "")));
}

std::int32_t CListPane::AddPString(ConstStringPtr text) {
    std::string s = text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
    return AddCString(s.c_str());
}

void CListPane::SetRedraw(bool on) {
    ToControl(ui::WM_SETREDRAW, on ? 1 : 0);
    // Changes made while redrawing was off were not painted, so the whole pane is repainted.
    if (on) InvalidateAll();
}

void CListPane::InvalidateItem(std::int32_t index) {
    ui::Rect r;
    if (ToControl(ui::LB_GETITEMRECT, std::uintptr_t(index), reinterpret_cast<std::intptr_t>(&r)) == ui::LB_ERR) return;
    // The control answers in its own coordinates, and adding the visible origin gives the pane's:
    // a row at 20 with vis_.top at 10 is invalidated at 30.
    InvalRect(Rect{r.left + vis_.left, r.top + vis_.top, r.right + vis_.left, r.bottom + vis_.top});
}

std::int32_t CListPane::GetTopIndex() { return std::int32_t(ToControl(ui::LB_GETTOPINDEX)); }
void CListPane::SetTopIndex(std::int32_t index) { ToControl(ui::LB_SETTOPINDEX, std::uintptr_t(index)); }
void CListPane::DeleteItem(std::int32_t index) { ToControl(ui::LB_DELETESTRING, std::uintptr_t(index)); }
void CListPane::ClearList() { ToControl(ui::LB_RESETCONTENT); }
// An error answer counts as an empty list, so loops up to the count do not run.
std::int32_t CListPane::GetCount() { return std::max<std::int32_t>(0, std::int32_t(ToControl(ui::LB_GETCOUNT))); }

std::uint32_t CListPane::GetItemValue(std::int32_t index) {
    std::intptr_t v = ToControl(ui::LB_GETITEMDATA, std::uintptr_t(index));
    // A bad index reads as 0, just like an item whose value is 0; check the index first where the
    // difference matters.
    return v == ui::LB_ERR ? 0 : std::uint32_t(v);
}

bool CListPane::SetItemValue(std::int32_t index, std::uint32_t value) {
    return ToControl(ui::LB_SETITEMDATA, std::uintptr_t(index), std::intptr_t(value)) != ui::LB_ERR;
}

std::int32_t CListPane::GetItemHeight() { return std::int32_t(ToControl(ui::LB_GETITEMHEIGHT)); }

void CListPane::SetCellSize(std::int32_t width, std::int32_t height) {
    ToControl(ui::LB_SETITEMHEIGHT, 0, height);
    // The column width has a meaning for multi-column lists; a negative one is sent as 0.
    ToControl(ui::LB_SETCOLUMNWIDTH, std::uintptr_t(std::max(0, width)));
}

// Returns how many indexes were found. A single-selection list ignores maximum and writes one
// index, or -1 when nothing is selected, so out needs room for one entry even then.
std::int32_t CListPane::GetSelection(std::int32_t* out, std::int32_t maximum) {
    if (!Multi()) {
        std::intptr_t i = ToControl(ui::LB_GETCURSEL);
        if (out) *out = std::int32_t(i);
        return i != ui::LB_ERR ? 1 : 0;
    }
    std::intptr_t n = ToControl(ui::LB_GETSELITEMS, std::uintptr_t(std::max(0, maximum)), reinterpret_cast<std::intptr_t>(out));
    return n == ui::LB_ERR ? 0 : std::int32_t(n);
}

bool CListPane::Select(std::int32_t index, bool on) {
    // In a single-selection list, switching off clears the selection whatever index was given.
    if (!Multi()) return ToControl(ui::LB_SETCURSEL, on ? std::uintptr_t(index) : std::uintptr_t(-1)) != ui::LB_ERR;
    // This message takes the state first and the index second, the other way round from
    // LB_SETCURSEL.
    return ToControl(ui::LB_SETSEL, on ? 1 : 0, index) != ui::LB_ERR;
}

bool CListPane::SelectRange(std::int32_t first, std::int32_t last, bool on) {
    if (!Multi()) return false;
    // Both ends share one 32-bit value, so each index must fit in 16 bits.
    return ToControl(ui::LB_SELITEMRANGE, on ? 1 : 0, std::intptr_t(ui::MakeLong(std::uint32_t(first), std::uint32_t(last)))) !=
           ui::LB_ERR;
}

std::int32_t CListPane::GetSelCount() {
    if (Multi()) return std::max<std::int32_t>(0, std::int32_t(ToControl(ui::LB_GETSELCOUNT)));
    return ToControl(ui::LB_GETCURSEL) != ui::LB_ERR ? 1 : 0;
}

// Adds rows whose value is their own index: going from 2 rows to 5 adds the values 2, 3 and 4. A
// smaller n removes nothing, and string lists are left alone.
void CListPane::SetItemCount(std::int32_t n) {
    if (Strings()) return;
    for (std::int32_t i = GetCount(); i < n; ++i) ToControl(ui::LB_ADDSTRING, 0, i);
}

// For text the result counts the terminator, so "abc" in a large enough buffer gives 4. Plain
// values need room for 4 bytes and return 4; 0 means failure in both cases.
std::int32_t CListPane::GetItem(std::int32_t index, void* buffer, std::int32_t maximum) {
    if (!buffer || maximum <= 0) return 0;
    if (!(flags_ & kListOwnerDrawn) && Strings()) {
        std::intptr_t length = ToControl(ui::LB_GETTEXTLEN, std::uintptr_t(index));
        if (length == ui::LB_ERR || length < 0) return 0;
        // LB_GETTEXT is not told the size of its buffer, so the full text is fetched here and then
        // cut to the caller's maximum.
        std::string text(std::size_t(length) + 1, '\0');
        ToControl(ui::LB_GETTEXT, std::uintptr_t(index), reinterpret_cast<std::intptr_t>(text.data()));
        auto n = std::int32_t(std::min<std::intptr_t>(length, maximum - 1));
        std::memcpy(buffer, text.data(), std::size_t(n));
        static_cast<char*>(buffer)[n] = 0;
        return n + 1;
    }
    if (maximum < 4 || index < 0 || index >= GetCount()) return 0;
    std::uint32_t v = GetItemValue(index);
    std::memcpy(buffer, &v, 4);
    return 4;
}

// For plain values an index at or past the end appends, and a smaller one overwrites that row.
// String lists ignore the index and return the position the control reports.
std::int32_t CListPane::AddString(std::int32_t index, const void* data, std::int32_t length) {
    if (!Strings()) {
        std::uint32_t value = ReadValue(data, length);
        if (index >= GetCount()) return std::int32_t(ToControl(ui::LB_ADDSTRING, 0, std::intptr_t(value)));
        SetItemValue(index, value);
        return index;
    }
    std::string text(static_cast<const char*>(data), std::size_t(std::clamp(length, 0, 255)));
    // Ends the text at its first zero byte, if there is one within the 255 bytes taken.
    text.resize(std::strlen(text.c_str()));
    return AddCString(text.c_str());
}

}  // namespace tw::framework
