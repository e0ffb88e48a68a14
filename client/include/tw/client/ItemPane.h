// The item list pane: a container's items either as icons at their places or as
// rows with columns (icon, marks, name, size, subject, date), the column heads
// sorting by their key, again to reverse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tw/client/CFileList.h"
#include "tw/client/CStretchyEditor.h"
#include "tw/framework/CPane.h"

namespace tw::client {

// View commands of the item list (the program's own) and the sort commands.
enum : std::int32_t {
    kCmdViewIcons = 7630,
    kCmdViewList = 7631,
    kCmdSortByIcon = 0xb5,     // by Icon, Date, Name, Subject, Size, Status: 0xb5 to 0xba
    kCmdSortByStatus = 0xba,
    kCmdReverseSort = 0xbe,
    kCmdCleanUpIcons = 0x87,
};

class CItemPane : public framework::CPane {
public:
    enum : int { kViewIcons = 1, kViewList = 2 };
    // The pane shows the list in the view its container was last shown with (else as a list).
    explicit CItemPane(CFileList& list) : list_(list), view_(list.ShownView() == kViewIcons ? kViewIcons : kViewList) {}

    // The left edges of the list's columns for "a" w pixels wide: 3, 19, 29 and 40, then
    // 40 + 26w, + 6w, + 34w, + 11w and + 11w (the last is the right end of the status column).
    static std::array<std::int32_t, 9> ColumnEdges(std::int32_t w);
    // The sort key of the column under x in the list's head: icon and marks by icon, name,
    // size, subject, date, status; 0 right of the last.
    std::int32_t ColumnKeyAt(std::int32_t x) const;
    // A click on a column head: the column's key, or, when the items are sorted by it already,
    // the same key with the order reversed; the pane is drawn again.
    void SortByColumn(std::int32_t key);
    // The sort and view commands, and Delete (144) on the selected items; 0 for any other command.
    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;

    int View() const { return view_; }
    void SetView(int view);
    // The item position under a point of the pane, or -1.
    int ItemAt(std::int32_t x, std::int32_t y) const;
    // The rectangle of the item at a position (its row, or its icon and label).
    framework::Rect ItemRect(std::size_t position) const;
    std::int32_t RowHeight() const { return rowHeight_; }
    std::int32_t HeadHeight() const { return view_ == kViewList ? rowHeight_ : 0; }

    // As a list pane: the selected positions (up to maximum, the count answered) and the count.
    std::int32_t GetSelection(std::int32_t* out, std::int32_t maximum) const;
    std::int32_t GetCount() const { return std::int32_t(list_.Items().Count()); }
    // Selects one item alone (-1: none) and draws again.
    void SelectOnly(int position);
    // Opens the item at a position through the server (request 7); an alert on failure.
    void OpenAt(int position);
    // Opens every selected item, asking first when there are 10 or more; the items opened.
    int OpenSelected();
    // The items changed: measures again and draws.
    void Refresh();
    // The place (top-left, vertical then horizontal) an item's icon is drawn at: its own, or,
    // for an item the server placed nowhere (0, 0), the next cell of a grid across the pane.
    std::pair<std::int32_t, std::int32_t> IconPlace(std::size_t position) const;
    // Clean Up Icons: every item takes its cell of the grid, in the order shown.
    void CleanUpIcons();
    // The pane's size changed: the grid, and the list's subject column, follow its width.
    void SizeChanged(std::int32_t width, std::int32_t height) override;

    void Draw(const framework::Rect& clip) override;
    void MouseDown(std::int32_t x, std::int32_t y) override;
    // Return opens the selected items; the Delete key deletes them as Message > Delete does.
    int DoKey(std::uint8_t character, std::uint8_t keyCode) override;
    // Renames the item at a position in place: a CStretchyEditor over its label holding the name
    // the server knows it by; Return asks the server for the new name, Escape keeps the old one,
    // a click elsewhere in the pane counts as Return. Begun by a click on the label of the one
    // selected item that is not the second click of a double click.
    void BeginRename(int position);
    // The editor of a rename under way, or null.
    CStretchyEditor* Renamer() const { return renamer_; }
    // Where the item's label lies in the pane's content (list view: the column of the name the
    // server knows it by, a message's subject or any other item's name).
    framework::Rect LabelRect(std::size_t position) const;
    void GetContentRect(framework::Rect& r) override;
    // A page of whole rows (icons): no row is cut by the page's end. A list wider than the page
    // prints the columns that do not fit beside the others on lines of their own under each row.
    std::int32_t PrintPage(const framework::Rect& rect, bool draw, std::int32_t* moreOut) override;

    // A run of the list's columns on paper: the part [left, right) of each row, drawn at x `at`.
    struct PrintBand {
        std::int32_t left, right, at;
    };
    // The columns on a page `width` wide: as many beside each other as fit, the rest on further
    // lines that begin under the name column.
    std::vector<PrintBand> PrintBands(std::int32_t width) const;

private:
    void Measure();
    // The columns for "a" w pixels wide, the user's widths and the pane's width.
    void LayColumns(std::int32_t w);
    // A press in the heads on the line at the right of a column's head (name to status): the line
    // follows the mouse while the button is held and the column takes the width it was let go
    // at. False when the press is on no such line.
    bool TrackColumnEdge(std::int32_t x);
    // The user chose a view or a sort: the server keeps them for the container's next open.
    void KeepShown();
    void DrawRow(std::size_t position, std::int32_t top);
    void DrawHeads();
    std::int32_t PrintIcons(const framework::Rect& rect, bool draw, std::int32_t* moreOut);
    void DrawIcon(std::size_t position);

    CFileList& list_;
    int view_ = kViewList;
    std::int32_t rowHeight_ = 18;
    std::array<std::int32_t, 9> edges_ = ColumnEdges(7);
    // The widths the user gave the name, size, subject, date and status columns; 0: as made.
    std::array<std::int32_t, 5> widths_{};
    std::vector<std::int32_t> labelWidths_;  // icon view, by position, as last measured
    std::vector<std::pair<std::int32_t, std::int32_t>> places_;  // icon view, by position
    std::int32_t originX_ = 0;                // icon view: places shift right by this
    // Takes the editor of a finished rename away (posted by its end, never from inside it).
    void EndRename();

    CStretchyEditor* renamer_ = nullptr;
    int lastClicked_ = -1;
    std::uint32_t lastPressTicks_ = 0;
};

// The summary strip under the items: their counts with their words ("3 Files, 1 Folder") and a
// status text of up to 39 characters; it clears only as wide an area as it has drawn on.
class CFLSummary : public framework::CPane {
public:
    explicit CFLSummary(CFileList& list) : list_(list) {}
    void SetStatus(const std::string& text);
    const std::string& Status() const { return status_; }
    // The text the strip shows now.
    std::string Text() const;
    void Draw(const framework::Rect& clip) override;

private:
    CFileList& list_;
    std::string status_;
    std::int32_t widest_ = 0;
};

}  // namespace tw::client
