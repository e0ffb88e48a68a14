/*
 * Shows a file list's items either as rows under column heads or as freely placed icons with
 * labels, and turns clicks, keys and menu commands into changes of the list's store. Drawing, hit
 * testing, scrolling and printing all read geometry that Measure caches: row height, column edges,
 * label widths and icon places. A change to the items, the view or the pane's size therefore has
 * to go through Refresh before those results agree with what is shown. A name is edited by a small
 * editor laid over the label, and its removal comes back to the pane as a posted command. A
 * second, smaller pane draws the list's summary line with an optional status after it.
 */
#include "tw/client/ItemPane.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "tw/client/CListObjects.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ItemCommands.h"
#include "tw/client/ItemListCommands.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CCommandHandler.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/Grfx.h"

namespace tw::client {

namespace fw = framework;
namespace G = framework::Grfx;
namespace gfx = tw::platform::gfx;
namespace ui = platform::ui;

namespace {

constexpr std::int32_t kSmallIconOffset = 1000;  // the 16 x 16 form of an item icon
constexpr std::int32_t kIconSize = 32;
// The grid of icons without a place of their own: a cell's width and height, and the margin.
constexpr std::int32_t kCellWidth = 88, kCellHeight = 64, kGridMargin = 8;
constexpr int kReturn = 13;
constexpr int kDeleteKey = 0x2E;  // the Delete key's virtual key
// The pane's own command that takes the editor of a finished rename away, and the editor's id.
constexpr std::int32_t kCmdEndRename = 0x7E51;
// ... and the one that gives the editor the keys once the click that made it is over.
constexpr std::int32_t kCmdFocusRenamer = 0x7E52;
constexpr std::int32_t kRenamerId = 9;
constexpr std::int32_t kNameLimit = 23;  // the characters an item's name holds

// The columns of the list: where each begins (edge index) and the key its head sorts by.
struct Column {
    // An index into the edges, not a pixel position. Indices 1 and 2 begin no column: the unread
    // dot and the "@" badge are drawn there, inside the icon column.
    int edge;
    std::int32_t key;
    const char* head;
};
constexpr Column kColumns[] = {
    {0, kSortIcon, ""}, {3, kSortName, "Name"}, {4, kSortSize, "Size"},
    {5, kSortSubject, "Subject"}, {6, kSortDate, "Date"}, {7, kSortStatus, "Status"},
};

// Looks the resource up only to learn whether it exists, so the handle is given back at once.
bool HasIcon(std::int32_t id) {
    LBHandle h = foundation::GetResource(FourCC("cicn"), id);
    if (!h) return false;
    foundation::ReleaseResource(h);
    return true;
}

// The item's own icon when the program has it, else the icon of its kind.
std::int32_t IconId(const FLItem& item) {
    // The sign of the stored number is dropped. Both sizes must exist, because the icon view draws
    // the id itself and the list draws the id plus 1000; with only one of them, one view would
    // have no picture.
    const std::int32_t own = std::abs(std::int32_t(item.Icon()));
    if (own != 0 && HasIcon(own) && HasIcon(own + kSmallIconOffset)) return own;
    switch (item.Type()) {
        case 1: return 8;
        case 2: case 10: return 26093;
        case 3: return 9471;
        case 5: case 6: case 22: case 35: return 17044;
        case 12: case 17: case 31: case 32: return 7014;
        case 14: return 150;
        case 24: return 23016;
        default: return 23032;
    }
}

// The face of an icon's label: 2 for an item flagged so (flags A bit 1); an unread item's label
// 4, or 6 with that flag.
std::int32_t LabelFace(const FLItem& item) {
    const bool flagged = (item.FlagsA() & kFlagAFace2) != 0;
    if (item.Local() & kLocalUnread) return flagged ? 6 : 4;
    return flagged ? 2 : 0;
}

// Draws one cell's text, shortened to fit before `right`. The box reaches 14 above the baseline
// and 5 below it.
void Text(const std::string& s, std::int32_t x, std::int32_t baseline, std::int32_t right) {
    constexpr std::int32_t kAbove = 14;  // the baseline within the clipping rectangle
    G::DrawTruncText(fw::Rect{x, baseline - kAbove, right, baseline + 5}, kAbove, s.data(), std::int32_t(s.size()));
}


}  // namespace

// Works out the default edges for a character width w. The first four are fixed and the last five
// add up from 40: with w = 7 they are 222, 264, 467, 579 and 656, the last being the right end of
// the list.
std::array<std::int32_t, 9> CItemPane::ColumnEdges(std::int32_t w) {
    std::array<std::int32_t, 9> e{3, 19, 29, 40, 0, 0, 0, 0, 0};
    // the subject column holds the 29 characters an item keeps; the date its day and time
    const std::int32_t widths[] = {26, 6, 29, 16, 11};
    for (int i = 0; i < 5; ++i) e[std::size_t(4 + i)] = e[std::size_t(3 + i)] + widths[i] * w;
    return e;
}

// Starts from the defaults, then applies the widths the user dragged; a width of 0 or less means
// the column was never sized. With w = 7 the name column is 182 wide, so a stored 200 moves every
// edge from index 4 on by 18.
void CItemPane::LayColumns(std::int32_t w) {
    std::array<std::int32_t, 9> e = ColumnEdges(w);
    for (std::size_t i = 0; i < widths_.size(); ++i) {
        if (widths_[i] <= 0) continue;
        // Earlier passes moved both of this column's edges by the same amount, so their difference
        // is still the default width.
        const std::int32_t by = widths_[i] - (e[4 + i] - e[3 + i]);
        for (std::size_t j = 4 + i; j < e.size(); ++j) e[j] += by;
    }
    // the subject column takes the room the pane has beyond the columns, unless the user sized it
    constexpr std::size_t kSubject = 2;
    if (widths_[kSubject] <= 0) {
        const std::int32_t room = Bounds().Width() - G::GetScrollBarWidth() - (e[8] + 3);
        if (room > 0)
            for (std::size_t j = 4 + kSubject; j < e.size(); ++j) e[j] += room;
    }
    edges_ = e;
}

// Follows a drag of a column's right line until the button is released. Returns false when the
// press was not near a line, so that MouseDown can treat it as a click on the head; true means the
// press was used up, even if nothing moved.
bool CItemPane::TrackColumnEdge(std::int32_t x) {
    constexpr std::int32_t kNear = 3;           // how near the line a press takes it
    constexpr std::int32_t kLeastColumn = 12;   // the narrowest a column is made
    std::size_t column = widths_.size();
    for (std::size_t i = 0; i < widths_.size(); ++i)
        if (std::abs(x - (edges_[4 + i] - 3)) <= kNear) column = i;
    if (column == widths_.size()) return false;
    const std::int32_t left = edges_[3 + column], start = edges_[4 + column];
    const ui::HWND self = Hwnd();
    fw::Point p;
    G::GetMousePos(p);
    const std::int32_t pressedAt = p.x;
    // Keeps the distance between the press and the line, so the line does not jump to the mouse
    // when the drag starts, and never lets the column get narrower than 12.
    auto edgeFor = [&](std::int32_t mouseX) { return std::max(left + kLeastColumn, start + mouseX - pressedAt); };
    // the line is drawn by inversion over the heads and the rows, and taken away the same way
    const std::int32_t bottom = HeadHeight() + 3 + GetCount() * rowHeight_ + Bounds().Height();
    auto line = [&](std::int32_t edge) { G::InvertRect(fw::Rect{edge - 3, 0, edge - 2, bottom}); };
    PushDC();
    std::int32_t at = start;
    // Inverting twice restores the pixels, so each drawing of the line must be paired with one at
    // the same `at`. Changing `at` without first inverting the old place would leave a stripe
    // behind.
    line(at);
    while (G::StillDown()) {
        G::GetMousePos(p);
        if (edgeFor(p.x) != at) {
            line(at);
            at = edgeFor(p.x);
            line(at);
        }
        G::WaitMouse();
        // No member may be touched after this point, since the pane can have gone with its window;
        // the handle was copied before the loop for this test.
        if (!fw::WindowAlive(self)) return true;  // what the wait served closed the window
    }
    // the release is the last movement
    G::GetMousePos(p);
    line(at);
    PopDC();
    at = edgeFor(p.x);
    if (at != start) {
        // Only the width is stored. Refresh lays the columns again from it, which also moves the
        // columns to the right.
        widths_[column] = at - left;
        Refresh();
    }
    return true;
}

// The last column that begins at or left of x wins, so a press on the dot or the badge counts as
// the icon column. Left of the first edge or past the last one the answer is 0, which SortByColumn
// ignores.
std::int32_t CItemPane::ColumnKeyAt(std::int32_t x) const {
    if (x < edges_[0]) return 0;
    std::int32_t key = 0;
    for (const Column& c : kColumns)
        if (x >= edges_[std::size_t(c.edge)]) key = c.key;
    return x < edges_[8] ? key : 0;
}

void CItemPane::SortByColumn(std::int32_t key) {
    if (key <= 0) return;
    const std::int32_t now = list_.Items().SortKey();
    // A second click on the same head flips the direction and keeps the key; a click on another
    // head starts that key unreversed.
    list_.Items().SetSortKey((now & ~kSortReverse) == key ? now ^ kSortReverse : key);
    Refresh();
    KeepShown();
}

// Hands the current view and sort key to the list to be kept. A failure is only logged, so the
// pane goes on showing what the user chose.
void CItemPane::KeepShown() {
    if (Result r = list_.ShowWith(view_, list_.Items().SortKey()))
        foundation::DebugPrintf("View and sort not sent: %d\n", int(r));
}

int CItemPane::DoCommand(std::int32_t command) {
    // Relies on the sort commands and the sort keys being numbered in the same order without gaps.
    // Unlike a click on a head, the menu command keeps the direction already chosen.
    if (command >= kCmdSortByIcon && command <= kCmdSortByStatus) {
        const std::int32_t key = command - kCmdSortByIcon + kSortIcon;
        list_.Items().SetSortKey(key | (list_.Items().SortKey() & kSortReverse));
        Refresh();
        KeepShown();
        return 1;
    }
    switch (command) {
        case kCmdEndRename:
            EndRename();
            return 1;
        case kCmdFocusRenamer:
            // The command was posted, so the editor may be finished or gone by the time it
            // arrives.
            if (renamer_ && !renamer_->Finished()) renamer_->TakeFocus();
            return 1;
        case kCmdReverseSort:
            // With no sort key there is nothing to reverse, so the flag is left alone.
            if ((list_.Items().SortKey() & ~kSortReverse) != kSortNone)
                list_.Items().SetSortKey(list_.Items().SortKey() ^ kSortReverse);
            Refresh();
            KeepShown();
            return 1;
        case kCmdViewIcons: SetView(kViewIcons); return 1;
        case kCmdCleanUpIcons:
            if (view_ == kViewIcons) CleanUpIcons();
            return 1;
        case kCmdViewList: SetView(kViewList); return 1;
        case kCmdDeleteItem:
            list_.DeleteSelected();
            return 1;
        default:
            // Commands on the selected items are handled outside the pane; what they changed is
            // redrawn here. A command unknown there goes on to the base class.
            if (RunItemCommand(list_, command)) {
                InvalidateAll();
                return 1;
            }
            return CPane::DoCommand(command);
    }
}

// Marks the present sort key, direction and view, and offers Delete only while logged in, with
// something selected and no request pending. Clean up is offered only for a non-empty icon view.
void CItemPane::UpdateMenus() {
    if (fw::gMenuBar) {
        const std::int32_t key = list_.Items().SortKey();
        for (std::int32_t c = kCmdSortByIcon; c <= kCmdSortByStatus; ++c) {
            fw::gMenuBar->EnableCommand(std::uint32_t(c));
            if ((key & ~kSortReverse) == c - kCmdSortByIcon + kSortIcon) fw::gMenuBar->CheckCommand(std::uint32_t(c));
        }
        fw::gMenuBar->EnableCommand(kCmdReverseSort);
        if (key & kSortReverse) fw::gMenuBar->CheckCommand(kCmdReverseSort);
        fw::gMenuBar->EnableCommand(kCmdViewIcons);
        fw::gMenuBar->EnableCommand(kCmdViewList);
        fw::gMenuBar->CheckCommand(view_ == kViewIcons ? kCmdViewIcons : kCmdViewList);
        if (view_ == kViewIcons && list_.Items().Count() > 0) fw::gMenuBar->EnableCommand(kCmdCleanUpIcons);
        CTWApp* app = CTWApp::Get();
        if (app && app->State() == kStateLoggedIn && list_.Items().SelectedCount() > 0 && !list_.RequestPending())
            fw::gMenuBar->EnableCommand(kCmdDeleteItem);
        EnableItemCommands(list_);
    }
    CPane::UpdateMenus();
}

void CItemPane::SetView(int view) {
    if (view != kViewIcons && view != kViewList) return;
    view_ = view;
    Refresh();
    KeepShown();
}

// Fills the cached geometry; without a window there is no device context to measure text in, so
// nothing changes. Text widths depend on the font and the face, which is why each label is
// measured in the face DrawIcon will use.
void CItemPane::Measure() {
    if (!Hwnd()) return;
    PushDC();
    fw::FontInfo info;
    // At least 18, so that the 16-pixel icon fits in a row with a pixel to spare above and below.
    rowHeight_ = std::max<std::int32_t>(G::GetFontInfo(info) + 2, 18);
    LayColumns(std::max<std::int32_t>(G::TextWidth("a", 1), 1));
    // icon view: each label's width, and a shift right so that no label starts left of the pane
    const FLItemStore& items = list_.Items();
    labelWidths_.assign(items.Count(), 0);
    places_.assign(items.Count(), {0, 0});
    originX_ = 0;
    std::int32_t leftmost = 0;
    // Never less than 1, as it is a divisor below. A pane 400 wide gives (400 - 16) / 88 = 4
    // columns, and cell 5 then lands in the second row and column, at v = 8 + 64 = 72 and h = 8 +
    // 88 + 28 = 124.
    const std::int32_t columns = std::max<std::int32_t>(1, (Bounds().Width() - 2 * kGridMargin) / kCellWidth);
    std::int32_t cell = 0;
    for (std::size_t i = 0; i < items.Count(); ++i) {
        const FLItem& item = items.At(i);
        const std::string label = items.Label(item);
        G::TextFace(LabelFace(item));
        labelWidths_[i] = G::TextWidth(label.data(), std::int32_t(label.size()));
        // A stored place of 0, 0 means the item has none. The computed place is held only in
        // `places_`, vertical first; the item itself is not changed.
        if (item.PosV() == 0 && item.PosH() == 0) {
            // placed nowhere: the next free cell of the grid, so that no two share a spot
            places_[i] = {kGridMargin + (cell / columns) * kCellHeight,
                          kGridMargin + (cell % columns) * kCellWidth + (kCellWidth - kIconSize) / 2};
            ++cell;
        } else {
            places_[i] = {item.PosV(), item.PosH()};
        }
        // The left end of the icon or its label, whichever is wider, around a centre 16 right of
        // the place. A label 100 wide at h = 20 starts at 36 - 52 = -16.
        leftmost = std::min(leftmost, places_[i].second + 16 - std::max(kIconSize, labelWidths_[i] + 4) / 2);
    }
    G::TextFace(0);
    // Since `leftmost` starts at 0, the shift is 2 when nothing reaches left of the pane. In the
    // example of -16 it is 18, which puts that label's left end at 2.
    originX_ = leftmost < 2 ? 2 - leftmost : 0;
    PopDC();
}

// Falls back on the item's own stored place when the list has grown since the last Measure.
std::pair<std::int32_t, std::int32_t> CItemPane::IconPlace(std::size_t position) const {
    if (position < places_.size()) return places_[position];
    const FLItem& item = list_.Items().At(position);
    return {item.PosV(), item.PosH()};
}

// Writes a grid place into every item, in list order, replacing places the user chose. The first
// cell is at 8, 36 and not 0, 0, so Measure afterwards takes all of these as placed.
void CItemPane::CleanUpIcons() {
    FLItemStore& items = list_.Items();
    const std::int32_t columns = std::max<std::int32_t>(1, (Bounds().Width() - 2 * kGridMargin) / kCellWidth);
    for (std::size_t i = 0; i < items.Count(); ++i) {
        const std::int32_t cell = std::int32_t(i);
        FLItem& item = items.At(i);
        item.Put16(8, kGridMargin + (cell / columns) * kCellHeight);
        item.Put16(10, kGridMargin + (cell % columns) * kCellWidth + (kCellWidth - kIconSize) / 2);
    }
    Refresh();
}

// The width decides both the room the subject column takes and the number of grid columns, so
// everything is laid out again.
void CItemPane::SizeChanged(std::int32_t width, std::int32_t height) {
    CPane::SizeChanged(width, height);
    Refresh();
}

// Gives an item's box in the pane's content coordinates, the one basis for hit testing, content
// size and the label's place. In icon view it encloses icon and label together: with v = 72 the
// icon spans 69 to 101 and the label begins at 101.
fw::Rect CItemPane::ItemRect(std::size_t position) const {
    if (view_ == kViewList) {
        const std::int32_t top = HeadHeight() + 3 + std::int32_t(position) * rowHeight_;
        return fw::Rect{0, top, edges_[8], top + rowHeight_};
    }
    const FLItem& item = list_.Items().At(position);
    // the icon centred 16 pixels right of the place, its bottom 29 below; the label beneath
    const auto [v, h] = IconPlace(position);
    const std::int32_t centre = originX_ + h + 16, bottom = v + 29;
    // An item not yet measured gets an estimate of 7 pixels a character.
    const std::int32_t label = position < labelWidths_.size()
                                   ? labelWidths_[position]
                                   : std::int32_t(list_.Items().Label(item).size()) * 7;
    const std::int32_t half = std::max(kIconSize, label + 4) / 2;
    return fw::Rect{centre - half, bottom - kIconSize, centre + half, bottom + rowHeight_};
}

int CItemPane::ItemAt(std::int32_t x, std::int32_t y) const {
    const FLItemStore& items = list_.Items();
    if (view_ == kViewList) {
        const std::int32_t row = (y - HeadHeight() - 3) / rowHeight_;
        // The test of y is needed besides the one of row: division rounds toward zero, so a point
        // just above the first row would also give row 0.
        if (y < HeadHeight() + 3 || x >= edges_[8] || row < 0 || std::size_t(row) >= items.Count()) return -1;
        return row;
    }
    // the last drawn (topmost) first
    for (std::size_t i = items.Count(); i-- > 0;) {
        const fw::Rect r = ItemRect(i);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return int(i);
    }
    return -1;
}

// Writes the positions of the selected items in list order and returns how many were written,
// stopping at `maximum`.
std::int32_t CItemPane::GetSelection(std::int32_t* out, std::int32_t maximum) const {
    std::int32_t n = 0;
    const FLItemStore& items = list_.Items();
    for (std::size_t i = 0; i < items.Count() && n < maximum; ++i)
        if (items.At(i).Local() & kLocalSelected) out[n++] = std::int32_t(i);
    return n;
}

// A negative position matches no item, so it clears the selection; the store's current item then
// stays as it was.
void CItemPane::SelectOnly(int position) {
    FLItemStore& items = list_.Items();
    for (std::size_t i = 0; i < items.Count(); ++i) items.Select(i, int(i) == position);
    if (position >= 0) items.SetCurrent(position);
    InvalidateAll();
}

void CItemPane::OpenAt(int position) {
    if (position < 0 || std::size_t(position) >= list_.Items().Count()) return;
    if (CTWApp* app = CTWApp::Get()) {
        Result r = app->OpenItem(list_.Id(), std::int16_t(list_.Items().At(std::size_t(position)).Key()));
        if (r) foundation::QueueAlert(r, nullptr);
    }
}

int CItemPane::OpenSelected() {
    CTWApp* app = CTWApp::Get();
    if (!app) return 0;
    // The first item that fails to open is reported and ends the walk, so a long selection does
    // not bring one alert after another.
    return list_.Items().RunCommand(0, [&](FLItem& item) {
        Result r = app->OpenItem(list_.Id(), std::int16_t(item.Key()));
        if (r) foundation::QueueAlert(r, nullptr);
        return r ? int(kWalkStop) : int(kWalkGoOn);
    });
}

// Measure comes first because the content's size is computed from the edges, row height and label
// widths it sets; scroll bars adjusted earlier would follow the old layout.
void CItemPane::Refresh() {
    Measure();
    AdjustScrollBars();
    InvalidateAll();
}

// The extent starts at the origin and has a small margin at the right and bottom. An empty icon
// view has no extent, while an empty list still has room for its heads.
void CItemPane::GetContentRect(fw::Rect& r) {
    r = fw::Rect{0, 0, 0, 0};
    const FLItemStore& items = list_.Items();
    if (view_ == kViewList) {
        r.right = edges_[8] + 3;
        r.bottom = HeadHeight() + 3 + std::int32_t(items.Count()) * rowHeight_ + 3;
        return;
    }
    for (std::size_t i = 0; i < items.Count(); ++i) {
        const fw::Rect b = ItemRect(i);
        r.right = std::max(r.right, b.right + 4);
        r.bottom = std::max(r.bottom, b.bottom + 4);
    }
}

void CItemPane::DrawRow(std::size_t position, std::int32_t top) {
    const FLItemStore& items = list_.Items();
    const FLItem& item = items.At(position);
    const std::int32_t base = top + rowHeight_ - 5;
    G::PlotIconID(fw::Rect{edges_[0], top + (rowHeight_ - 16) / 2, edges_[0] + 16, top + (rowHeight_ - 16) / 2 + 16},
                  IconId(item) + kSmallIconOffset, 0);
    if (item.Local() & kLocalUnread) {
        const std::int32_t mid = top + rowHeight_ / 2;
        G::PaintOval(fw::Rect{edges_[1] + 1, mid - 3, edges_[1] + 7, mid + 3});
    }
    if (item.FlagsA() & kFlagABadge) Text("@", edges_[2], base, edges_[3]);
    // the list's name column: bold while unread, italic for an item flagged so
    G::TextFace(((item.Local() & kLocalUnread) ? 1 : 0) | (LabelFace(item) & 2));
    std::string name = item.NameText();
    if (item.FlagsA() & kFlagAOutgoing) name = items.Label(item);
    Text(name, edges_[3], base, edges_[4] - 4);
    G::TextFace(0);
    const std::string size = std::to_string(item.Size()) + "K";
    // Sizes are aligned to the right, ending 4 before the subject column. The face must be plain
    // again before the width is measured.
    Text(size, edges_[5] - 4 - G::TextWidth(size.data(), std::int32_t(size.size())), base, edges_[5]);
    Text(item.SubjectText(), edges_[5] + 4, base, edges_[6] - 4);
    Text(DateText(item.Date()), edges_[6], base, edges_[7] - 2);
    Text(ItemStatusText(item), edges_[7], base, edges_[8]);
    // paper shows no selection
    if ((item.Local() & kLocalSelected) && !Printing()) G::InvertRect(fw::Rect{0, top, edges_[8], top + rowHeight_});
}

// Uses the same centre and bottom as ItemRect; the two must change together or clicks would miss
// what is drawn.
void CItemPane::DrawIcon(std::size_t position) {
    const FLItemStore& items = list_.Items();
    const FLItem& item = items.At(position);
    const auto [v, h] = IconPlace(position);
    const std::int32_t centre = originX_ + h + 16, bottom = v + 29;
    const fw::Rect icon{centre - 16, bottom - kIconSize, centre + 16, bottom};
    const bool selected = (item.Local() & kLocalSelected) && !Printing();
    G::PlotIconID(icon, IconId(item), selected ? 0x80 : 0);
    G::TextFace(LabelFace(item));
    const std::string label = items.Label(item);
    // Measured after the face is set, because the face can change the width that centres the
    // label.
    const std::int32_t width = G::TextWidth(label.data(), std::int32_t(label.size()));
    const fw::Rect box{centre - width / 2 - 1, bottom, centre + width / 2 + 2, bottom + rowHeight_};
    G::MoveTo(box.left + 1, bottom + rowHeight_ - 5);
    G::DrawText(label.data(), std::int32_t(label.size()));
    G::TextFace(0);
    if (selected) G::InvertRect(box);
}

void CItemPane::DrawHeads() {
    // the sorting column marked with its direction
    const FLItemStore& items = list_.Items();
    const std::int32_t key = items.SortKey() & ~kSortReverse;
    const bool reversed = (items.SortKey() & kSortReverse) != 0;
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        const Column& col = kColumns[c];
        const std::int32_t left = edges_[std::size_t(col.edge)];
        const std::int32_t right = c + 1 < std::size(kColumns) ? edges_[std::size_t(kColumns[c + 1].edge)] : edges_[8];
        // Each frame reaches one pixel into the next, so neighbours share a single line at the
        // edge minus 3. TrackColumnEdge looks for the press at that same place.
        G::FrameRect(fw::Rect{left - 3 < 0 ? 0 : left - 3, 0, right - 3 + 1, rowHeight_});
        std::string head = col.head;
        if (key == col.key) head += reversed ? " <" : " >";
        Text(head, left + 1, rowHeight_ - 5, right - 4);
    }
}

void CItemPane::Draw(const fw::Rect& clip) {
    G::EraseRect(clip);
    const FLItemStore& items = list_.Items();
    if (view_ == kViewIcons) {
        for (std::size_t i = 0; i < items.Count(); ++i) DrawIcon(i);
        return;
    }
    DrawHeads();
    for (std::size_t i = 0; i < items.Count(); ++i) {
        const std::int32_t top = HeadHeight() + 3 + std::int32_t(i) * rowHeight_;
        // Rows wholly outside the area to redraw are skipped, so a long list costs little to
        // scroll.
        if (top + rowHeight_ < clip.top || top > clip.bottom) continue;
        DrawRow(i, top);
    }
}

// Splits the columns into bands that fit the paper's width, each later band indented by the icon
// column. With the default edges for w = 7 and a width of 400, the bands cover 0 to 261, 261 to
// 576 and 576 to 659, the last two starting at 37.
std::vector<CItemPane::PrintBand> CItemPane::PrintBands(std::int32_t width) const {
    constexpr std::size_t n = std::size(kColumns);
    // where column c begins (its head's frame); past the last, the content's right end
    auto left = [&](std::size_t c) {
        return c < n ? std::max<std::int32_t>(0, edges_[std::size_t(kColumns[c].edge)] - 3) : edges_[8] + 3;
    };
    std::vector<PrintBand> bands;
    std::size_t first = 0;
    std::int32_t at = 0;
    for (std::size_t c = 1; c < n; ++c) {
        // column c goes on a line of its own when it would end past the page
        if (at + left(c + 1) - left(first) > width) {
            bands.push_back({left(first), left(c), at});
            first = c;
            at = left(1);
        }
    }
    bands.push_back({left(first), left(n), at});
    return bands;
}

// Lays out, and with `draw` also prints, the part of the list from rect.top on, and returns where
// the page ends. `moreOut` is set to -1 only when the list is finished. Paper positions run on
// from page to page, so the heads appear only where the page covers the top.
std::int32_t CItemPane::PrintPage(const fw::Rect& rect, bool draw, std::int32_t* moreOut) {
    if (view_ != kViewList) return PrintIcons(rect, draw, moreOut);
    // On paper each row (and the heads) takes a line for each band of columns.
    const std::vector<PrintBand> bands = PrintBands(rect.Width());
    const std::int32_t lines = std::int32_t(bands.size());
    const std::int32_t headHeight = HeadHeight() + 3;
    const std::int32_t head = lines * headHeight, row = lines * rowHeight_;
    const std::int32_t bottom = head + GetCount() * row + 3;
    // the page ends after its last whole row; a row taller than the page is cut
    std::int32_t end = bottom;
    if (rect.bottom < bottom) {
        // With 42 for the heads, rows of 36 and a page bottom of 500, 12 whole rows fit and the
        // page ends at 42 + 432 = 474.
        end = rect.bottom < head ? 0 : head + (rect.bottom - head) / row * row;
        // When not even one whole row fits, the page is filled and cut, since returning rect.top
        // or less would make no progress.
        if (end <= rect.top) end = rect.bottom;
    }
    gfx::DeviceContext* dc = fw::gDC;
    if (draw && dc) {
        // a strip of the pane (from paneTop, height high) drawn band by band from paperTop down
        auto strip = [&](std::int32_t paneTop, std::int32_t paperTop, std::int32_t height, auto&& drawStrip) {
            if (paperTop + lines * height <= rect.top || paperTop >= end) return;
            for (const PrintBand& band : bands) {
                const std::optional<gfx::Region> clip = dc->ClipRegion();
                const gfx::Point org = dc->WindowOrg();
                // the band's right end holds the frame line of its last head
                dc->IntersectClipRect(fw::Rect{band.at, paperTop, band.at + band.right - band.left + 1, paperTop + height});
                dc->SetWindowOrg(org.x + band.left - band.at, org.y + paneTop - paperTop);
                drawStrip();
                dc->SetWindowOrg(org.x, org.y);
                // Intersecting can only narrow a clip, so the saved one must return before the
                // next band, which lies below this one.
                dc->SelectClipRegion(clip);
                paperTop += height;
            }
        };
        strip(0, 0, headHeight, [&] { DrawHeads(); });
        for (std::int32_t i = 0; i < GetCount(); ++i) {
            const std::int32_t top = headHeight + i * rowHeight_;
            strip(top, head + i * row, rowHeight_, [&] { DrawRow(std::size_t(i), top); });
        }
    }
    if (end < bottom) return end;
    if (moreOut) *moreOut = -1;
    return bottom;
}

std::int32_t CItemPane::PrintIcons(const fw::Rect& rect, bool draw, std::int32_t* moreOut) {
    fw::Rect content;
    GetContentRect(content);
    // the page ends above the first icon or label it would cut
    std::int32_t end = std::min(rect.bottom, content.bottom);
    // Moving the end up can make it cut another item, so the search repeats until nothing is cut.
    // With items at 480 to 540 and 470 to 490, an end of 500 goes to 480 and then to 470.
    for (bool moved = true; moved && end < content.bottom;) {
        moved = false;
        for (std::size_t i = 0; i < list_.Items().Count(); ++i) {
            const fw::Rect r = ItemRect(i);
            // An item starting at or above the page's top does not move the end; otherwise one
            // taller than the page would leave it empty.
            if (r.top < end && end < r.bottom && r.top > rect.top) {
                end = r.top;
                moved = true;
            }
        }
    }
    if (draw && end > rect.top) {
        const std::optional<gfx::Region> clip = fw::gDC ? fw::gDC->ClipRegion() : std::nullopt;
        // Keeps the items that belong below `end` off this page, since all icons are drawn each
        // time.
        if (fw::gDC) fw::gDC->IntersectClipRect(fw::Rect{rect.left, rect.top, rect.right, end});
        for (std::size_t i = 0; i < list_.Items().Count(); ++i) DrawIcon(i);
        if (fw::gDC) fw::gDC->SelectClipRegion(clip);
    }
    if (end < content.bottom) return end;
    if (moreOut) *moreOut = -1;
    return content.bottom;
}

fw::Rect CItemPane::LabelRect(std::size_t position) const {
    const fw::Rect row = ItemRect(position);
    // the list's column of what the server names the item by: a message's subject, else its name
    if (view_ == kViewList)
        return list_.Items().At(position).IsMessage() ? fw::Rect{edges_[5] + 2, row.top, edges_[6], row.bottom}
                                                          : fw::Rect{edges_[3] - 2, row.top, edges_[4], row.bottom};
    return fw::Rect{row.left, row.bottom - rowHeight_, row.right, row.bottom};
}

// Opens an editor over the item's label, unless one is already there or the position is out of
// range. The callbacks hold the item's key, not its position, because the list may be sorted or
// changed while the name is edited.
void CItemPane::BeginRename(int position) {
    FLItemStore& items = list_.Items();
    if (renamer_ || position < 0 || std::size_t(position) >= items.Count()) return;
    const FLItem& item = items.At(std::size_t(position));
    const std::uint16_t key = item.Key();
    fw::Rect r = LabelRect(std::size_t(position));
    const fw::Rect& seen = VisibleRect();
    // From content coordinates to those of the visible part of the pane, where the editor is
    // placed.
    r = fw::Rect{r.left - seen.left, r.top - seen.top, r.right - seen.left, r.bottom - seen.top};
    CStretchyEditor::Owner owner;
    owner.done = [this, key](bool commit, const std::string& text) {
        if (commit)
            if (Result rc = list_.RenameItem(key, text)) foundation::QueueAlert(rc, nullptr);
        // The editor is still running when it makes this call, so its removal is posted and
        // happens after the call has returned.
        fw::CApp::PostCommandTo(this, kCmdEndRename, 0);
    };
    owner.twice = [this, key] {
        fw::CApp::PostCommandTo(this, kCmdEndRename, 0);
        OpenAt(list_.Items().Find(key));
    };
    // The editor may grow to 4 pixels before the pane's right side, but its limit is never less
    // than its starting width.
    const std::int32_t most = std::max(r.Width(), Bounds().Width() - r.left - 4);
    renamer_ = new CStretchyEditor(std::move(owner), r.Width(), most);
    if (renamer_->Begin(kRenamerId, r, this, this, item.ServerName(), kNameLimit) != 0) {
        renamer_->Dispose();
        renamer_ = nullptr;
        return;
    }
    fw::CApp::PostCommandTo(this, kCmdFocusRenamer, 0);
}

// The member is cleared before Dispose, so nothing called from there finds the old editor. A
// second posted end finds none and does nothing.
void CItemPane::EndRename() {
    if (!renamer_) return;
    CStretchyEditor* gone = renamer_;
    renamer_ = nullptr;
    gone->Dispose();
    TakeFocus();
    InvalidateAll();
}

void CItemPane::MouseDown(std::int32_t x, std::int32_t y) {
    // a click in the pane while a name is edited keeps what was typed
    if (renamer_ && !renamer_->Finished()) renamer_->Finish(true);
    TakeFocus();
    if (view_ == kViewList && y < HeadHeight()) {
        // A press near a line sizes the column; only a press elsewhere on the heads sorts.
        if (!TrackColumnEdge(x)) SortByColumn(ColumnKeyAt(x));
        return;
    }
    const int at = ItemAt(x, y);
    const std::uint32_t now = fw::gInput.eventTicks;
    // Compared with the previous press, so this has to come before the two members are updated.
    // Both presses must fall on the same item, and empty space never counts.
    const bool twice = at >= 0 && at == lastClicked_ && fw::SecondPress(lastPressTicks_);
    lastClicked_ = at;
    lastPressTicks_ = now;
    if (twice) {
        OpenAt(at);
        return;
    }
    FLItemStore& items = list_.Items();
    // Shift and Ctrl do the same: they toggle this one item and leave the rest of the selection.
    if (at >= 0 && (fw::gInput.shift || fw::gInput.ctrl)) {
        items.Select(std::size_t(at), !(items.At(std::size_t(at)).Local() & kLocalSelected));
        InvalidateAll();
        return;
    }
    // a click on the label of the one item selected renames it
    const bool alone = at >= 0 && (items.At(std::size_t(at)).Local() & kLocalSelected) && items.SelectedCount() == 1;
    SelectOnly(at);
    // An editor finished by this same click stays in `renamer_` until its posted command arrives,
    // so the click only ends that edit and starts no new one.
    if (!alone || renamer_) return;
    const fw::Rect label = LabelRect(std::size_t(at));
    if (x >= label.left && x < label.right && y >= label.top && y < label.bottom) BeginRename(at);
}

int CItemPane::DoKey(std::uint8_t character, std::uint8_t keyCode) {
    if (character == kReturn) {
        OpenSelected();
        return 1;
    }
    // the Delete key is Message > Delete: the same question, then the selected items go
    if (keyCode == kDeleteKey && character == 0) return DoCommand(kCmdDeleteItem);
    return CPane::DoKey(character, keyCode);
}

// Keeps at most the first 39 bytes of the text.
void CFLSummary::SetStatus(const std::string& text) {
    status_ = text.substr(0, 39);
    InvalidateAll();
}

std::string CFLSummary::Text() const {
    const std::string counts = list_.Summary();
    return status_.empty() ? counts : counts + "   " + status_;
}

void CFLSummary::Draw(const fw::Rect& clip) {
    const std::string text = Text();
    // The 4 covers the 2 pixels before the text and as many after it.
    const std::int32_t width = G::TextWidth(text.data(), std::int32_t(text.size())) + 4;
    // the widest text drawn so far is cleared, so a shorter one leaves nothing behind
    widest_ = std::max(widest_, width);
    G::EraseRect(fw::Rect{clip.left, clip.top, std::max(clip.right, widest_), clip.bottom});
    fw::FontInfo info;
    G::GetFontInfo(info);
    G::MoveTo(2, 2 + info.ascent);
    G::DrawText(text.data(), std::int32_t(text.size()));
}

}  // namespace tw::client
