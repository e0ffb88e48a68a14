// The LISTBOX control: items that are strings or plain values, fixed
// owner-drawn items (WM_MEASUREITEM once, WM_DRAWITEM per item to the
// parent, or to the owner of a pop-up list), single, multiple and extended
// selection, several columns, the caret, anchor and top index, keys, mouse
// and scroll bar. A pop-up list (WS_POPUP) never takes the focus or the
// activation by a click: the window that opened it keeps both.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "WsImpl.h"
#include "tw/platform/gfx/System.h"

namespace tw::platform::ui {
namespace {

WindowSystem& Ws() { return WindowSystem::Get(); }

// Which field carries the content depends on the style: text when HasStrings holds, data alone
// otherwise. The selected flag counts in multiple and extended lists; a single-selection list goes
// by ListData::current instead.
struct Item {
    std::string text;
    std::uintptr_t data = 0;
    bool selected = false;
};

// The list's state, kept on its window. Inserting or deleting an item shifts current, anchor and
// caret so that they stay on the same items.
struct ListData {
    std::vector<Item> items;
    int current = -1;  // single selection
    // Stays 0 in an empty list, so Count must be checked before it is used as an index.
    int caret = 0;
    // Fixed end of a shift or drag range in an extended list; -1 means none is set yet.
    int anchor = -1;
    // Index of the first item shown. With several columns SetTop keeps it on the first item of a
    // column.
    int top = 0;
    int itemHeight = 16;
    int columnWidth = 0;
    gfx::Font* font = nullptr;
    bool redraw = true;
    // True from a button press until the release or the loss of the capture; mouse moves select
    // only meanwhile.
    bool tracking = false;
    bool vBar = false, hBar = false;  // asked for at creation (an empty range hides a bar)
};

// Creates the state at the first message that needs it. The cast is unchecked, so this may be
// called for list box windows only.
ListData& Data(Win& w) {
    if (!w.control) w.control = std::make_shared<ListData>();
    return *static_cast<ListData*>(w.control.get());
}

// The aliasing constructor with an empty owner gives a pointer that does not own the font: whoever
// sent WM_SETFONT must keep it alive while the list uses it.
gfx::FontPtr FontOf(const ListData& d) { return d.font ? gfx::FontPtr(gfx::FontPtr(), d.font) : gfx::Font::System(); }

bool OwnerDraw(const Win& w) { return (w.style & LBS_OWNERDRAWFIXED) != 0; }
bool HasStrings(const Win& w) { return !OwnerDraw(w) || (w.style & LBS_HASSTRINGS); }
bool Multiple(const Win& w) { return (w.style & LBS_MULTIPLESEL) != 0; }
bool Extended(const Win& w) { return (w.style & LBS_EXTENDEDSEL) != 0; }
bool AnyMulti(const Win& w) { return Multiple(w) || Extended(w); }
bool Columns(const Win& w) { return (w.style & LBS_MULTICOLUMN) != 0; }

// Where notices and owner-drawing go: the parent, or the owner of a pop-up list.
HWND Receiver(const Win& w) { return w.parent ? w.parent : w.owner; }

// Packs the control id in the low word and the notice in the high word. The message is sent, not
// posted, so the receiver's handler runs before this returns and may even destroy the list;
// callers must look the window up again before they touch it.
void Notify(Win& w, std::uint32_t code) {
    if (!(w.style & LBS_NOTIFY)) return;
    if (HWND r = Receiver(w)) Ws().SendMessage(r, WM_COMMAND, MakeLong(std::uint32_t(w.id), code), std::intptr_t(w.h));
}

int Count(const ListData& d) { return int(d.items.size()); }
bool Valid(const ListData& d, std::intptr_t i) { return i >= 0 && i < std::intptr_t(d.items.size()); }

// Counts whole rows only: a client height of 100 with items of 16 gives 6. The result is at least
// 1, so callers can divide by it.
int Rows(const Win& w, const ListData& d) {
    return std::max(1, Ws().GetClientRect(w.h).Height() / std::max(1, d.itemHeight));
}
// Without a set width one column fills the client area.
int ColumnWidth(const Win& w, const ListData& d) {
    return d.columnWidth > 0 ? d.columnWidth : std::max(1, Ws().GetClientRect(w.h).Width());
}
int VisibleColumns(const Win& w, const ListData& d) {
    return std::max(1, Ws().GetClientRect(w.h).Width() / ColumnWidth(w, d));
}
// Items that show at once.
int PageSize(const Win& w, const ListData& d) { return Rows(w, d) * (Columns(w) ? VisibleColumns(w, d) : 1); }

// Gives client coordinates, also for items scrolled out of view, which then lie outside the client
// area or at negative positions.
Rect ItemRect(const Win& w, const ListData& d, int i) {
    int rows = Rows(w, d);
    if (Columns(w)) {
        int top = d.top - d.top % rows;
        // Rounds the division down for items before the top. With 4 rows and top 8, item 14 is in
        // column 6 / 4 = 1, row 2; item 7 has offset -1, which plain division would put in column
        // 0, and the correction makes it column -1, row 3.
        int col = (i - top) / rows - ((i - top) < 0 && (i - top) % rows ? 1 : 0);
        int row = ((i % rows) + rows) % rows;
        int cw = ColumnWidth(w, d);
        return Rect{col * cw, row * d.itemHeight, (col + 1) * cw, (row + 1) * d.itemHeight};
    }
    int width = Ws().GetClientRect(w.h).Width();
    return Rect{0, (i - d.top) * d.itemHeight, width, (i - d.top + 1) * d.itemHeight};
}

// Returns the nearest item rather than a miss, so a drag outside the window still has a target. An
// empty list gives 0, which is no valid index; callers check Count first.
int IndexAt(const Win& w, const ListData& d, Point p) {
    int rows = Rows(w, d);
    // A point above the client area counts as row -1, the item before the top one, so dragging up
    // scrolls a single-column list by one item per move.
    int row = p.y < 0 ? -1 : p.y / std::max(1, d.itemHeight);
    if (Columns(w)) {
        int top = d.top - d.top % rows;
        int col = p.x < 0 ? 0 : p.x / ColumnWidth(w, d);
        // Keeps a point above or below within its own column; without this it would run into the
        // neighbouring one.
        row = std::clamp(row, 0, rows - 1);
        return std::clamp(top + col * rows + row, 0, std::max(0, Count(d) - 1));
    }
    return std::clamp(d.top + row, 0, std::max(0, Count(d) - 1));
}

// With redraw off nothing is invalidated; WM_SETREDRAW repaints the whole list when it is turned
// on again.
void Invalidate(Win& w, ListData& d) {
    if (d.redraw) Ws().InvalidateRect(w.h, nullptr, true);
}

void UpdateScrollBar(Win& w, ListData& d) {
    auto& ws = Ws();
    if (Columns(w)) {
        if (!d.hBar) return;
        int rows = Rows(w, d);
        // Rounds up so that a part-filled column counts: 10 items in 4 rows make (10 + 3) / 4 = 3
        // columns. The horizontal bar works in columns, the vertical one in items.
        int columns = (Count(d) + rows - 1) / rows;
        ws.SetScrollRange(w.h, SB_HORZ, 0, std::max(0, columns - VisibleColumns(w, d)), false);
        ws.SetScrollPos(w.h, SB_HORZ, d.top / rows, d.redraw);
        return;
    }
    if (!d.vBar) return;
    ws.SetScrollRange(w.h, SB_VERT, 0, std::max(0, Count(d) - Rows(w, d)), false);
    ws.SetScrollPos(w.h, SB_VERT, d.top, d.redraw);
}

// Takes any index and brings it into range, so scroll steps may overshoot. It does nothing when
// the top stays the same; callers whose count or size changed must refresh the scroll bar
// themselves.
void SetTop(Win& w, ListData& d, int top) {
    int rows = Rows(w, d);
    // A single column stops with its last page full: 20 items in 6 rows allow a top of at most 14.
    // Several columns may scroll until the last column comes first.
    int maxTop = Columns(w) ? std::max(0, Count(d) - 1) : std::max(0, Count(d) - rows);
    top = std::clamp(top, 0, maxTop);
    // Rounds down to the start of a column, which ItemRect and the bar position count on: with 4
    // rows, 10 becomes 8.
    if (Columns(w)) top -= top % rows;
    if (top == d.top) return;
    d.top = top;
    Invalidate(w, d);
    UpdateScrollBar(w, d);
}

// Scrolls just far enough to show the item. With a page of 6 in one column, item 10 gives top 5.
// With 4 rows and 2 columns, item 9 gives 9 - 8 + 4 = 5, which SetTop rounds to 4, so items 4 to
// 11 show.
void ShowItem(Win& w, ListData& d, int i) {
    if (!Valid(d, i)) return;
    int page = PageSize(w, d);
    if (i < d.top) SetTop(w, d, i);
    else if (i >= d.top + page) SetTop(w, d, Columns(w) ? i - page + Rows(w, d) : i - page + 1);
}

void Changed(Win& w, ListData& d) {
    Invalidate(w, d);
    UpdateScrollBar(w, d);
}

// An index outside the list, such as -1, just clears every selection.
void SelectOnly(ListData& d, int i) {
    for (auto& it : d.items) it.selected = false;
    if (i >= 0 && i < Count(d)) d.items[std::size_t(i)].selected = true;
}

// Takes the ends in either order, includes both, and ignores the part outside the list.
void SelectRange(ListData& d, int a, int b, bool on) {
    if (a > b) std::swap(a, b);
    for (int i = std::max(0, a); i <= b && i < Count(d); ++i) d.items[std::size_t(i)].selected = on;
}

// Inserts at an index, or with -2 at the sorted place when LBS_SORT applies to strings and at the
// end otherwise. Returns the index the item got.
int Insert(Win& w, ListData& d, std::intptr_t at, std::intptr_t lp) {
    Item it;
    if (HasStrings(w)) it.text = lp ? reinterpret_cast<const char*>(lp) : "";
    else it.data = std::uintptr_t(lp);
    if (at == -2) {  // sorted append
        at = Count(d);
        if ((w.style & LBS_SORT) && HasStrings(w)) {
            auto less = [](const std::string& a, const std::string& b) {
                return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                    // The casts are needed because tolower is undefined for negative values, which
                    // a signed char above 127 would give.
                    return std::tolower(std::uint8_t(x)) < std::tolower(std::uint8_t(y));
                });
            };
            // Stops at the first item that is greater, so equal texts keep their order of
            // insertion: a new "b" among "a", "b", "c" goes to index 2. This relies on the items
            // already being in order.
            at = 0;
            while (at < Count(d) && !less(it.text, d.items[std::size_t(at)].text)) ++at;
        }
    }
    if (at < 0 || at > Count(d)) at = Count(d);
    d.items.insert(d.items.begin() + at, std::move(it));
    // Items from the insertion point on moved by one, and the stored indices follow. A value of -1
    // is below any insertion point and stays.
    if (d.current >= at) ++d.current;
    if (d.anchor >= at) ++d.anchor;
    // The count already includes the new item. The first item of an empty list must leave the
    // caret at 0, or it would point past the end.
    if (d.caret >= at && Count(d) > 1) ++d.caret;
    Changed(w, d);
    return int(at);
}

// Case-insensitive: the prefix (or the whole text) of a string item; the value of an item without text.
int Find(const Win& w, const ListData& d, std::intptr_t start, std::intptr_t lp, bool exact) {
    int n = Count(d);
    if (!n) return int(LB_ERR);
    // The search begins after start, wraps round the end and looks at start itself last. With 5
    // items and start 4, from is 5 and the remainder below makes it 0. An invalid start such as -1
    // searches from the top.
    int from = Valid(d, start) ? int(start) + 1 : 0;
    std::string key = HasStrings(w) && lp ? reinterpret_cast<const char*>(lp) : "";
    for (int k = 0; k < n; ++k) {
        int i = (from + k) % n;
        const Item& it = d.items[std::size_t(i)];
        // Here lp is the value itself and not a pointer to text.
        if (!HasStrings(w)) {
            if (it.data == std::uintptr_t(lp)) return i;
            continue;
        }
        // An exact match needs equal lengths; a prefix match needs only enough characters, which
        // also keeps the comparison below within the item's text.
        if (exact ? it.text.size() != key.size() : it.text.size() < key.size()) continue;
        bool same = true;
        for (std::size_t c = 0; c < key.size() && same; ++c)
            same = std::tolower(std::uint8_t(it.text[c])) == std::tolower(std::uint8_t(key[c]));
        if (same) return i;
    }
    return int(LB_ERR);
}

void Paint(Win& w, ListData& d) {
    WindowSystem& ws = Ws();
    PaintStruct ps;
    gfx::DeviceContext* dc = ws.BeginPaint(w.h, ps);
    Rect client = ws.GetClientRect(w.h);
    FillColor(*dc, client, gfx::kColorWindow);
    gfx::FontPtr old = dc->SelectFont(FontOf(d));
    bool focused = ws.GetFocus() == w.h;
    // PageSize counts whole rows and columns, so one more column's worth is added to reach items
    // that are cut off at the edge. Those that fall outside the client area are skipped below.
    int last = std::min(Count(d), d.top + PageSize(w, d) + Rows(w, d));
    for (int i = d.top; i < last; ++i) {
        const Item& it = d.items[std::size_t(i)];
        Rect r = ItemRect(w, d, i);
        if (!r.Intersect(client).Width() || r.top >= client.bottom) continue;
        bool selected = AnyMulti(w) ? it.selected : i == d.current;
        if (OwnerDraw(w)) {
            DrawItemStruct dis;
            dis.ctlType = ODT_LISTBOX;
            dis.ctlId = std::uint32_t(w.id);
            dis.itemId = std::uint32_t(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (selected ? std::uint32_t(ODS_SELECTED) : 0u) | (focused && i == d.caret ? std::uint32_t(ODS_FOCUS) : 0u);
            dis.hwndItem = w.h;
            dis.hdc = dc;
            dis.rcItem = r;
            dis.itemData = it.data;
            // The receiver may leave its own font, colours or clipping in the context; restoring
            // it keeps them from leaking into the next item.
            int saved = dc->SaveDC();
            if (HWND to = Receiver(w)) ws.SendMessage(to, WM_DRAWITEM, std::uintptr_t(w.id), reinterpret_cast<std::intptr_t>(&dis));
            dc->RestoreDC(saved);
            // The handler of WM_DRAWITEM may have destroyed the window, and its state must not be
            // touched after that.
            if (!ws.IsWindow(w.h)) return;
        } else {
            FillColor(*dc, r, selected ? gfx::kColorHighlight : gfx::kColorWindow);
            dc->SetBkMode(gfx::kTransparent);
            dc->SetTextColor(gfx::GetSysColor(selected ? gfx::kColorHighlightText : gfx::kColorWindowText));
            dc->TextOut(r.left + 2, r.top, it.text);
        }
        // Drawn after the item's content, for owner-drawn items as well, so that the background
        // fill does not cover it.
        if (focused && i == d.caret)
            dc->FrameRect(r, gfx::Brush{gfx::BrushStyle::kSolid, gfx::GetSysColor(gfx::kColorWindowText), nullptr});
    }
    dc->SelectFont(old);
    ws.EndPaint(w.h, ps);
}

// Moves the caret by keys or a click, selecting by the list's kind.
void MoveTo(Win& w, ListData& d, int i, bool shift, bool ctrl, bool byClick) {
    if (!Count(d)) return;
    i = std::clamp(i, 0, Count(d) - 1);
    int before = d.current;
    // The selection as it was, compared at the end so that the notice goes out for a real change.
    std::vector<bool> was;
    for (auto& it : d.items) was.push_back(it.selected);
    d.caret = i;
    if (Multiple(w)) {
        if (byClick) d.items[std::size_t(i)].selected = !d.items[std::size_t(i)].selected;
    } else if (Extended(w)) {
        // The anchor stays put, so ranges can be redrawn from it: with anchor 2, shift to 5
        // selects 2 to 5, and shift to 1 then selects 1 to 2, because the old range is cleared
        // first. With ctrl the old selection is kept. Without an anchor the branches below set
        // one.
        if (shift && d.anchor >= 0) {
            if (!ctrl) SelectOnly(d, -1);
            SelectRange(d, d.anchor, i, true);
        } else if (ctrl) {
            if (byClick) d.items[std::size_t(i)].selected = !d.items[std::size_t(i)].selected;
            d.anchor = i;
        } else {
            SelectOnly(d, i);
            d.anchor = i;
        }
    } else {
        d.current = i;
    }
    ShowItem(w, d, i);
    Invalidate(w, d);
    bool changed = before != d.current;
    for (std::size_t k = 0; k < was.size() && !changed; ++k) changed = was[k] != d.items[k].selected;
    // Must come last, since the receiver may destroy the window. A multiple list reports even when
    // only the caret moved.
    if (changed || Multiple(w)) Notify(w, LBN_SELCHANGE);
}

}  // namespace

// The list's window procedure. Messages that select for the program (LB_SETCURSEL, LB_SETSEL and
// the like) send no LBN_SELCHANGE; that notice comes from MoveTo, on mouse and key input.
std::intptr_t ListBoxProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    WindowSystem& ws = Ws();
    Win* w = ws.impl().W(h);
    if (!w) return 0;
    ListData& d = Data(*w);
    // Reads the index as a signed 32-bit number, so that -1 passed as 0xFFFFFFFF is -1 and not
    // 4294967295 where the parameter has 64 bits.
    auto idx = std::intptr_t(std::int32_t(wp));
    switch (msg) {
        case WM_CREATE: {
            d.vBar = (w->style & WS_VSCROLL) != 0;
            d.hBar = (w->style & WS_HSCROLL) != 0;
            d.itemHeight = std::max(1, FontOf(d)->Metrics().height);
            if (OwnerDraw(*w)) {
                MeasureItemStruct mis;
                mis.ctlType = ODT_LISTBOX;
                mis.ctlId = std::uint32_t(w->id);
                // Starts with the font's height, which stands when the receiver does not fill in a
                // value or sets it to 0.
                mis.itemHeight = std::uint32_t(d.itemHeight);
                if (HWND to = Receiver(*w)) ws.SendMessage(to, WM_MEASUREITEM, std::uintptr_t(w->id), reinterpret_cast<std::intptr_t>(&mis));
                // The receiver may have destroyed the window during the message. Returning -1 from
                // WM_CREATE makes the creation fail.
                if (!(w = ws.impl().W(h))) return -1;
                if (mis.itemHeight) d.itemHeight = int(mis.itemHeight);
            }
            UpdateScrollBar(*w, d);
            return 0;
        }
        case WM_SIZE:
            // A new height changes the number of rows, so the top must be clamped, and with
            // several columns rounded, again. The bar is updated separately because SetTop skips
            // it when the top stays.
            SetTop(*w, d, d.top);
            UpdateScrollBar(*w, d);
            return 0;
        case WM_PAINT:
            Paint(*w, d);
            return 0;
        case WM_MOUSEACTIVATE:
            if (w->style & WS_POPUP) return MA_NOACTIVATE;
            return ws.DefWindowProc(h, msg, wp, lp);
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The caret frame shows only with the focus, so both messages need a repaint.
            Invalidate(*w, d);
            Notify(*w, msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
            return 0;
        case WM_SETFONT:
            d.font = reinterpret_cast<gfx::Font*>(wp);
            // An owner-drawn list keeps the height measured at creation or set with
            // LB_SETITEMHEIGHT.
            if (!OwnerDraw(*w)) d.itemHeight = std::max(1, FontOf(d)->Metrics().height);
            if (lp) Changed(*w, d);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<std::intptr_t>(d.font);
        case WM_SETREDRAW:
            d.redraw = wp != 0;
            // Catches up on everything that changed while drawing was off.
            if (d.redraw) Changed(*w, d);
            return 0;
        case WM_LBUTTONDOWN: {
            if (!(w->style & WS_POPUP)) {
                ws.SetFocus(h);
                // Changing the focus sends messages, and their handlers may have destroyed this
                // window.
                if (!(w = ws.impl().W(h))) return 0;
            }
            if (!Count(d)) return 0;
            MoveTo(*w, d, IndexAt(*w, d, {PointX(lp), PointY(lp)}), (wp & MK_SHIFT) != 0, (wp & MK_CONTROL) != 0, true);
            if (!ws.IsWindow(h)) return 0;
            // A multiple list toggles once per click, so it does not follow a drag. This comes
            // after the check above because the selection notice may have destroyed the window.
            d.tracking = !Multiple(*w);
            if (d.tracking) ws.SetCapture(h);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (d.tracking && ws.GetCapture() == h) {
                int i = IndexAt(*w, d, {PointX(lp), PointY(lp)});
                // Acts only when the pointer reaches another item. An extended list drags as if
                // shift were held: pressing on 3 and moving to 6 selects 3 to 6.
                if (i != d.caret) MoveTo(*w, d, i, Extended(*w), false, false);
            }
            return 0;
        case WM_LBUTTONUP:
            if (d.tracking && ws.GetCapture() == h) ws.ReleaseCapture();
            d.tracking = false;
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the capture, so the drag ends without a button release.
            d.tracking = false;
            return 0;
        case WM_LBUTTONDBLCLK:
            Notify(*w, LBN_DBLCLK);
            return 0;
        case WM_KEYDOWN: {
            bool shift = ws.GetKeyState(VK_SHIFT) != 0, ctrl = ws.GetKeyState(VK_CONTROL) != 0;
            int rows = Rows(*w, d), page = PageSize(*w, d);
            int to = d.caret;
            switch (int(wp)) {
                case VK_UP: to -= 1; break;
                case VK_DOWN: to += 1; break;
                // With several columns, left and right move by a whole column to the same row;
                // otherwise they act like up and down.
                case VK_LEFT: to -= Columns(*w) ? rows : 1; break;
                case VK_RIGHT: to += Columns(*w) ? rows : 1; break;
                // One item less than a page, so that one stays in view for orientation: a page of
                // 6 moves by 5.
                case VK_PRIOR: to -= std::max(1, page - 1); break;
                case VK_NEXT: to += std::max(1, page - 1); break;
                case VK_HOME: to = 0; break;
                case VK_END: to = Count(d) - 1; break;
                case VK_SPACE:
                    // Space acts as a click on the caret item, which is how a multiple list is
                    // toggled from the keyboard.
                    if (Multiple(*w) && Valid(d, d.caret)) MoveTo(*w, d, d.caret, false, false, true);
                    else if (Extended(*w) && Valid(d, d.caret)) MoveTo(*w, d, d.caret, shift, ctrl, true);
                    return 0;
                default: return 0;
            }
            if (Multiple(*w) || (Extended(*w) && ctrl && !shift)) {
                // the caret moves alone
                d.caret = std::clamp(to, 0, std::max(0, Count(d) - 1));
                ShowItem(*w, d, d.caret);
                Invalidate(*w, d);
            } else {
                // The target may be outside the list here, for example -1 after going up from the
                // first item; MoveTo clamps it.
                MoveTo(*w, d, to, shift, false, false);
            }
            return 0;
        }
        case WM_CHAR: {
            // a typed letter goes to the next string item that starts with it
            if (!HasStrings(*w) || wp < 0x20) return 0;
            char key[2] = {char(wp), 0};
            // Starts after the caret, so typing the same letter again goes on to the next match
            // and wraps round at the end.
            int i = Find(*w, d, d.caret, reinterpret_cast<std::intptr_t>(key), false);
            if (i >= 0) MoveTo(*w, d, i, false, false, false);
            return 0;
        }
        case WM_VSCROLL:
        case WM_HSCROLL: {
            // Horizontal steps are whole columns, that is Rows items each.
            int step = msg == WM_HSCROLL ? Rows(*w, d) : 1;
            int page = PageSize(*w, d);
            switch (int(LoWord(wp))) {
                case SB_LINEUP: SetTop(*w, d, d.top - step); break;
                case SB_LINEDOWN: SetTop(*w, d, d.top + step); break;
                case SB_PAGEUP: SetTop(*w, d, d.top - page); break;
                case SB_PAGEDOWN: SetTop(*w, d, d.top + page); break;
                case SB_THUMBPOSITION:
                // The position is in the bar's own units: horizontally with 4 rows, position 2 is
                // column 2 and so top 8.
                case SB_THUMBTRACK: SetTop(*w, d, int(HiWord(wp)) * step); break;
                case SB_TOP: SetTop(*w, d, 0); break;
                // The count lies past the last possible top, and SetTop brings it back to the last
                // page.
                case SB_BOTTOM: SetTop(*w, d, Count(d)); break;
                default: break;
            }
            return 0;
        }
        case LB_ADDSTRING:
            return Insert(*w, d, -2, lp);
        case LB_INSERTSTRING:
            // A negative index, or one past the end, appends. LBS_SORT has no say here.
            return Insert(*w, d, idx < 0 ? Count(d) : (idx > Count(d) ? Count(d) : idx), lp);
        case LB_DELETESTRING:
            if (!Valid(d, idx)) return LB_ERR;
            d.items.erase(d.items.begin() + idx);
            if (d.current == idx) d.current = -1;
            else if (d.current > idx) --d.current;
            if (d.anchor == idx) d.anchor = -1;
            else if (d.anchor > idx) --d.anchor;
            // Follows its item when an earlier one goes, and steps back when it fell off the end:
            // with 5 items and the caret on 4, deleting item 4 leaves it on 3.
            if (d.caret > idx || d.caret >= Count(d)) d.caret = std::max(0, d.caret - 1);
            // A shorter list may no longer allow the old top. Changed is still needed, because
            // items moved even when the top did not.
            SetTop(*w, d, d.top);
            Changed(*w, d);
            return Count(d);
        case LB_RESETCONTENT:
            d.items.clear();
            d.current = d.anchor = -1;
            d.caret = d.top = 0;
            Changed(*w, d);
            return 0;
        case LB_GETCOUNT:
            return Count(d);
        case LB_SETCURSEL:
            if (AnyMulti(*w)) return LB_ERR;
            // An index outside the list, usually -1, clears the selection; the answer is LB_ERR
            // then, even though clearing worked.
            d.current = Valid(d, idx) ? int(idx) : -1;
            if (d.current >= 0) {
                d.caret = d.current;
                ShowItem(*w, d, d.current);
            }
            Invalidate(*w, d);
            return d.current >= 0 ? d.current : LB_ERR;
        case LB_GETCURSEL:
            // Lists with more than one selection have no single current item, so the caret stands
            // in for it.
            if (AnyMulti(*w)) return Count(d) ? d.caret : LB_ERR;
            return d.current >= 0 ? d.current : LB_ERR;
        case LB_SETSEL:
            if (!AnyMulti(*w)) return LB_ERR;
            // An index of -1, in full width or as a 32-bit value, means all items. In an empty
            // list the range from 0 to -1 touches nothing.
            if (lp == -1 || std::int32_t(lp) == -1) {
                SelectRange(d, 0, Count(d) - 1, wp != 0);
            } else {
                if (!Valid(d, lp)) return LB_ERR;
                d.items[std::size_t(lp)].selected = wp != 0;
                d.caret = int(lp);
                // Selecting sets the start of a later shift range; deselecting leaves the old one.
                if (wp) d.anchor = int(lp);
            }
            Invalidate(*w, d);
            return 0;
        case LB_GETSEL:
            if (!Valid(d, idx)) return LB_ERR;
            return AnyMulti(*w) ? (d.items[std::size_t(idx)].selected ? 1 : 0) : (d.current == idx ? 1 : 0);
        case LB_GETSELCOUNT:
            if (!AnyMulti(*w)) return LB_ERR;
            return std::count_if(d.items.begin(), d.items.end(), [](const Item& it) { return it.selected; });
        case LB_GETSELITEMS: {
            if (!AnyMulti(*w)) return LB_ERR;
            // The caller's array must have room for wp indices; no more than that are written.
            // They come in ascending order.
            auto* out = reinterpret_cast<std::int32_t*>(lp);
            int n = 0;
            for (int i = 0; i < Count(d) && n < int(wp); ++i)
                if (d.items[std::size_t(i)].selected) {
                    if (out) out[n] = i;
                    ++n;
                }
            return n;
        }
        case LB_SELITEMRANGE:
            if (!AnyMulti(*w)) return LB_ERR;
            // Both ends share lp, so each is limited to 16 bits; LB_SELITEMRANGEEX takes them in
            // separate parameters.
            SelectRange(d, int(LoWord(std::uintptr_t(lp))), int(HiWord(std::uintptr_t(lp))), wp != 0);
            Invalidate(*w, d);
            return 0;
        case LB_SELITEMRANGEEX:
            if (!AnyMulti(*w)) return LB_ERR;
            // The order of the ends picks the action: 3 and 7 select items 3 to 7, 7 and 3
            // deselect them.
            if (idx <= lp) SelectRange(d, int(idx), int(lp), true);
            else SelectRange(d, int(lp), int(idx), false);
            Invalidate(*w, d);
            return 0;
        case LB_GETTEXT: {
            if (!Valid(d, idx)) return LB_ERR;
            const Item& it = d.items[std::size_t(idx)];
            if (!HasStrings(*w)) {
                if (lp) std::memcpy(reinterpret_cast<void*>(lp), &it.data, sizeof(std::uint32_t));
                return sizeof(std::uint32_t);
            }
            // Copies the terminator too, so the buffer needs one byte more than the length
            // returned here and by LB_GETTEXTLEN.
            if (lp) std::memcpy(reinterpret_cast<char*>(lp), it.text.c_str(), it.text.size() + 1);
            return std::intptr_t(it.text.size());
        }
        case LB_GETTEXTLEN:
            if (!Valid(d, idx)) return LB_ERR;
            return HasStrings(*w) ? std::intptr_t(d.items[std::size_t(idx)].text.size()) : std::intptr_t(sizeof(std::uint32_t));
        case LB_SELECTSTRING: {
            if (AnyMulti(*w)) return LB_ERR;
            int i = Find(*w, d, idx, lp, false);
            if (i < 0) return LB_ERR;
            // Reached only on a match; a failed search leaves the selection as it was.
            d.current = d.caret = i;
            ShowItem(*w, d, i);
            Invalidate(*w, d);
            return i;
        }
        case LB_FINDSTRING:
            return Find(*w, d, idx, lp, false);
        case LB_FINDSTRINGEXACT:
            return Find(*w, d, idx, lp, true);
        case LB_GETTOPINDEX:
            return d.top;
        case LB_SETTOPINDEX:
            // Index 0 is accepted in an empty list, where it is the only sensible position.
            if (!Valid(d, idx) && !(idx == 0 && Count(d) == 0)) return LB_ERR;
            SetTop(*w, d, int(idx));
            return 0;
        case LB_GETITEMRECT: {
            if (!Valid(d, idx) && !(idx == 0 && Count(d) == 0)) return LB_ERR;
            if (lp) *reinterpret_cast<Rect*>(lp) = ItemRect(*w, d, int(idx));
            return 1;
        }
        case LB_GETITEMDATA:
            if (!Valid(d, idx)) return LB_ERR;
            return std::intptr_t(d.items[std::size_t(idx)].data);
        case LB_SETITEMDATA:
            if (!Valid(d, idx)) return LB_ERR;
            d.items[std::size_t(idx)].data = std::uintptr_t(lp);
            // An owner-drawn item may look different with its new data.
            Invalidate(*w, d);
            return 1;
        case LB_SETANCHORINDEX:
            if (!Valid(d, idx)) return LB_ERR;
            d.anchor = int(idx);
            return 0;
        case LB_GETANCHORINDEX:
            return d.anchor;
        case LB_SETCARETINDEX:
            if (!Valid(d, idx)) return LB_ERR;
            d.caret = int(idx);
            // A nonzero lp moves the caret without scrolling to it.
            if (!lp) ShowItem(*w, d, d.caret);
            Invalidate(*w, d);
            return 0;
        case LB_GETCARETINDEX:
            return Count(d) ? d.caret : LB_ERR;
        case LB_SETITEMHEIGHT:
            if (lp <= 0 || lp > 255) return LB_ERR;
            d.itemHeight = int(lp);
            Changed(*w, d);
            return 0;
        case LB_GETITEMHEIGHT:
            return d.itemHeight;
        case LB_SETCOLUMNWIDTH:
            // A width of 0 returns to a single column as wide as the client area.
            d.columnWidth = int(wp);
            Changed(*w, d);
            return 0;
        default:
            return ws.DefWindowProc(h, msg, wp, lp);
    }
}

}  // namespace tw::platform::ui
