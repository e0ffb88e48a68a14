/*
 * Keeps a console's text as a fixed grid of character cells whose rows form a ring, together with
 * a cursor and a visible area over the grid. Characters put in move the cursor and, at the bottom,
 * turn the ring instead of copying lines. Row numbers count from the oldest line kept, whose place
 * in the ring is first_. Scrolling may push the visible origin too far, and Clamp then brings it
 * back inside the grid.
 */
#include "tw/foundation/ConsoleScreen.h"

#include <algorithm>

namespace tw::foundation {

ConsoleScreen::ConsoleScreen(int columns, int rows)
    : columns_(std::max(columns, 16)),
      rows_(std::max(rows, 4)),
      cells_(std::size_t(columns_) * std::size_t(rows_), ' '),
      winCols_(columns_),
      winRows_(25) {}

void ConsoleScreen::SetWindowSize(int columns, int rows) {
    winCols_ = std::clamp(columns, 16, columns_);
    winRows_ = std::clamp(rows, 4, rows_);
    Clamp();
}

void ConsoleScreen::Clamp() {
    // The max keeps the upper bound from falling below the lower, which std::clamp forbids: the
    // window height starts at 25, so a 10-row grid would give 10 - 25 = -15.
    originCol_ = std::clamp(originCol_, 0, std::max(0, columns_ - winCols_));
    originRow_ = std::clamp(originRow_, 0, std::max(0, rows_ - winRows_));
}

void ConsoleScreen::NewLine() {
    col_ = 0;
    if (row_ + 1 < rows_) {
        ++row_;
        // The visible area follows the cursor.
        if (row_ >= originRow_ + winRows_) originRow_ = row_ - winRows_ + 1;
    } else {
        // The ring turns: the oldest line goes, the reused line is blanked.
        first_ = (first_ + 1) % rows_;
        // Here row_ stays on the last row; with first_ advanced, that row now names the storage of
        // the oldest line, whose text must not show through.
        std::fill_n(Cell(row_, 0), columns_, ' ');
    }
    Clamp();
}

ConsoleScreen::Effect ConsoleScreen::Put(unsigned char c, int* blanks) {
    switch (c) {
        case 7:
            return Effect::kBeep;
        case 8:
            if (col_ == 0) return Effect::kNone;
            --col_;
            *Cell(row_, col_) = ' ';
            return Effect::kBackspace;
        case 9: {
            // Stops lie every 8 columns: from column 10 the next is 16, six blanks away. With 80
            // columns, column 75 has its stop at 80, so five blanks fill the row and a new line
            // starts.
            int stop = (col_ / 8 + 1) * 8;
            int n = 0;
            if (stop >= columns_) {
                while (col_ < columns_) *Cell(row_, col_++) = ' ', ++n;
                if (blanks) *blanks = n;
                NewLine();
                return Effect::kTab;
            }
            while (col_ < stop) *Cell(row_, col_++) = ' ', ++n;
            if (blanks) *blanks = n;
            return Effect::kTab;
        }
        case 10:
            NewLine();
            return Effect::kNewLine;
        case 13:
            col_ = 0;
            return Effect::kReturn;
        default:
            *Cell(row_, col_) = c == 255 ? ' ' : char(c);
            // Wrapping at once keeps col_ below columns_ between calls, so the next store stays
            // inside the row.
            if (++col_ >= columns_) NewLine();
            return Effect::kStored;
    }
}

void ConsoleScreen::Write(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Put(static_cast<unsigned char>(text[i]));
}

void ConsoleScreen::Clear() {
    std::fill(cells_.begin(), cells_.end(), ' ');
    first_ = 0;
    col_ = row_ = 0;
    originCol_ = originRow_ = 0;
}

void ConsoleScreen::ClearToEOL() { std::fill(Cell(row_, col_), Cell(row_, 0) + columns_, ' '); }

void ConsoleScreen::GotoXY(int column, int row) {
    col_ = std::clamp(originCol_ + column - 1, 0, columns_ - 1);
    row_ = std::clamp(originRow_ + row - 1, 0, rows_ - 1);
}

std::string_view ConsoleScreen::Line(int row) const {
    if (row < 0 || row >= rows_) return {};
    return std::string_view(Cell(row, 0), std::size_t(columns_));
}

std::string ConsoleScreen::LineText(int row) const {
    std::string_view v = Line(row);
    std::size_t end = v.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view() : v.substr(0, end + 1));
}

// A step may overshoot; the final Clamp turns an origin of rows_ into the last full page and -1
// into 0.
void ConsoleScreen::ScrollBy(Scroll action) {
    switch (action) {
        case Scroll::kLineUp: --originRow_; break;
        case Scroll::kLineDown: ++originRow_; break;
        case Scroll::kPageUp: originRow_ -= winRows_; break;
        case Scroll::kPageDown: originRow_ += winRows_; break;
        case Scroll::kTop: originRow_ = 0; break;
        case Scroll::kBottom: originRow_ = rows_; break;
        case Scroll::kColumnLeft: --originCol_; break;
        case Scroll::kColumnRight: ++originCol_; break;
        case Scroll::kHalfLeft: originCol_ -= winCols_ / 2; break;
        case Scroll::kHalfRight: originCol_ += winCols_ / 2; break;
        case Scroll::kFirstColumn: originCol_ = 0; break;
        case Scroll::kLastColumn: originCol_ = columns_; break;
    }
    Clamp();
}

void ConsoleScreen::ScrollTo(int column, int row) {
    originCol_ = column;
    originRow_ = row;
    Clamp();
}

// Scrolls the least needed to bring the cursor into view: with the origin at row 0 and 25 visible
// rows, a cursor on row 30 gives 30 - 25 + 1 = 6.
void ConsoleScreen::ShowCursor() {
    if (row_ < originRow_) originRow_ = row_;
    if (row_ >= originRow_ + winRows_) originRow_ = row_ - winRows_ + 1;
    if (col_ < originCol_) originCol_ = col_;
    if (col_ >= originCol_ + winCols_) originCol_ = col_ - winCols_ + 1;
    Clamp();
}

// Takes a rectangle with inclusive corners in either order; columns 5 and 2 cover four cells per
// row. Trailing blanks are cut, and a blank row still adds its line break.
std::string ConsoleScreen::SelectionText(int column1, int row1, int column2, int row2) const {
    int c1 = std::clamp(std::min(column1, column2), 0, columns_ - 1);
    int c2 = std::clamp(std::max(column1, column2), 0, columns_ - 1);
    int r1 = std::clamp(std::min(row1, row2), 0, rows_ - 1);
    int r2 = std::clamp(std::max(row1, row2), 0, rows_ - 1);
    std::string out;
    for (int r = r1; r <= r2; ++r) {
        std::string_view v = Line(r).substr(std::size_t(c1), std::size_t(c2 - c1 + 1));
        std::size_t end = v.find_last_not_of(' ');
        if (end != std::string_view::npos) out.append(v.substr(0, end + 1));
        out += "\r\n";
    }
    return out;
}

}  // namespace tw::foundation
