// The console's screen model, without any window-system code: a ring of
// 400 lines of 80 characters, the cursor, the visible window's origin and
// the text of a selection. Front ends (terminal, window) draw from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::foundation {

class ConsoleScreen {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 400;

    // What a written character did, for the front end to show.
    enum class Effect { kStored, kNewLine, kReturn, kBackspace, kTab, kBeep, kNone };

    ConsoleScreen(int columns = kColumns, int rows = kRows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Cursor, in buffer coordinates (row 0 is the oldest line kept).
    int cursorColumn() const { return col_; }
    int cursorRow() const { return row_; }
    // The visible window: its size in characters and its origin.
    void SetWindowSize(int columns, int rows);
    int windowColumns() const { return winCols_; }
    int windowRows() const { return winRows_; }
    int originColumn() const { return originCol_; }
    int originRow() const { return originRow_; }
    // Rows written so far (the cursor's row + 1).
    int usedRows() const { return row_ + 1; }

    // Writes one character at the cursor; returns what it did. For kTab,
    // *blanks receives the cells blanked.
    Effect Put(unsigned char c, int* blanks = nullptr);
    // Writes count characters.
    void Write(const char* text, std::size_t count);
    // Blanks everything, homes the cursor and the origin.
    void Clear();
    // Blanks from the cursor to the end of its line.
    void ClearToEOL();
    // Moves the cursor to a 1-based place in the visible window, clamped to
    // the buffer.
    void GotoXY(int column, int row);

    // Line row of the buffer (0: oldest kept), all its columns.
    std::string_view Line(int row) const;
    // Line row without trailing blanks.
    std::string LineText(int row) const;

    // Scrolling the visible window; the origin is always clamped.
    enum class Scroll { kLineUp, kLineDown, kPageUp, kPageDown, kTop, kBottom, kColumnLeft, kColumnRight,
                        kHalfLeft, kHalfRight, kFirstColumn, kLastColumn };
    void ScrollBy(Scroll action);
    void ScrollTo(int column, int row);
    // Scrolls so that the cursor is visible.
    void ShowCursor();

    // The text between two corners (columns and rows inclusive, any order):
    // for each line the characters between the two columns, trailing
    // blanks removed, each line ended by carriage return and line feed.
    std::string SelectionText(int column1, int row1, int column2, int row2) const;

private:
    char* Cell(int row, int column) { return &cells_[std::size_t(((first_ + row) % rows_) * columns_ + column)]; }
    const char* Cell(int row, int column) const {
        return &cells_[std::size_t(((first_ + row) % rows_) * columns_ + column)];
    }
    void NewLine();
    void Clamp();

    int columns_, rows_;
    std::vector<char> cells_;
    int first_ = 0;  // ring index of the oldest line
    int col_ = 0, row_ = 0;
    int winCols_, winRows_;
    int originCol_ = 0, originRow_ = 0;
};

}  // namespace tw::foundation
