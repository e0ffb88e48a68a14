// A toolbar: a form of buttons and pop-up lists built from a 'TWtb'
// resource, laid out in a row, a column or a wrapping grid by where it sits,
// its buttons kept in step with what the command handlers enable and check,
// its buttons dragged between toolbars while customisation is on, and its
// layout saved into the user's preferences file.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/forms/CForm.h"
#include "tw/forms/CPropertyStream.h"

namespace tw::toolbar {

using framework::Point;
using framework::Rect;

class MemoryMenuBar;
class ToolBarEntry;

// Positions of a toolbar.
enum : int { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3, kFloating = 4, kPalette = 5 };
// The toolbar resource type and the parcel type of a dragged button.
inline constexpr std::uint32_t kToolBarType = 0x54577462;  // 'TWtb'
inline constexpr std::uint32_t kParcelToolBarButton = 0x8110;
// A button's disabled and checked flags, and the flag of an icon-only button.
inline constexpr std::uint32_t kButtonDisabled = 0x80, kButtonChecked = 0x20000000, kButtonIconOnly = 0x40000000;
// A button's icon: the command + 11000.
inline constexpr std::int32_t kIconBase = 11000;

struct ButtonLook {
    bool icon;
    bool title;
    std::int32_t width, height;
};
// The look of a button style 0 to 4 (others as 0).
ButtonLook StyleLook(int style);
// Row height of a style (35, 24 or 50) and column width (24 or 60).
std::int32_t RowHeight(int style);
std::int32_t ColumnWidth(int style);
// The order of the floating and palette layout: a strict total order on rectangles (by top, then left,
// then the tie-break numbers), so that sorting is well defined.
bool ReadingOrderBefore(const Rect& a, int tieA, const Rect& b, int tieB);

// Customisation mode: on while the customisation dialog is open.
bool CustomizeMode();
void SetCustomizeMode(bool on);
// The position the last closed toolbar had, else the first toolbar's made (6 = none yet).
int LastToolBarPosition();

class ToolBarForm : public forms::CForm {
public:
    // A clean form with no content; the last position when none is given (6). The first one made
    // (not the palette) sets the last position when none is set yet.
    ToolBarForm(ToolBarEntry* owner, int position);

    // Builds the form from 'TWtb' id in r of window (pane id id + 1000), fills the pop-up lists (not on
    // the left, right or palette) and, when editable, applies the position; 0 or the builder's code.
    Result Open(std::int16_t id, const Rect& r, framework::CView* window);
    using forms::CForm::Open;
    // Sizing modes for the side, the position kept, a new layout.
    void SetPosition(int position);
    // The style's icon, title and size on every button, a new layout and a redraw.
    void SetButtonStyle(int style);
    // Sorts and places the buttons by the position; the content size follows. With redraw, the pane is
    // invalidated. Marks the form dirty when a box moved.
    void Layout(bool redraw);
    // Each button enabled and checked as its command is in bar, each pop-up list showing the bar's
    // remembered command; with no bar every button shows enabled. Changed buttons are redrawn.
    void UpdateButtons(MemoryMenuBar* bar);
    void Draw(const Rect& clip) override;
    // Outside customisation a press runs the button (or opens the pop-up list); inside it starts a drag.
    void MouseDown(std::int32_t x, std::int32_t y) override;
    // The drop target of dragged buttons (customisation mode and button parcels only); 0, 1 copy, 2 move.
    int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) override;
    // Buttons post their commands to the application.
    void PostCommand(std::int32_t command) override;
    // The pop-up lists post the command of their chosen value.
    int ValidateField(forms::CBox* field) override;
    // Remembers the position, saves when dirty, then disposes of the form.
    void Close() override;
    // Writes position, style and boxes as 'TWtb' (id - 1000) into the preferences file, and a floating
    // toolbar's corner as 'TWfl' 1; 1 when done or nothing to do, 0 on failure (logged).
    int Save();
    void SetEditable(bool on);
    bool IsEditable() const { return tbEditable_; }

    // Inserts the boxes of a button stream at the point (content coordinates): a box whose command is on
    // the form already replaces it; from this same form the dragged box moves instead. Lays out.
    void InsertButtons(forms::CPropertyStream& stream, const Point& at, ToolBarForm* source);
    // Removes a box (from a move out of this form), lays out and fits a floating window.
    void RemoveButton(forms::CBox* box);
    // A button's properties as a one-element form stream; 0 or the stream's code.
    static Result ButtonStream(forms::CBox* box, forms::CPropertyStream& out);
    // Gives the pop-up list of command 56, 73 or 74 its choices.
    void FillChoices(forms::CBox* field);

    std::int16_t ToolBarId() const { return std::int16_t(Id() - 1000); }
    int Position() const { return position_; }
    int ButtonStyle() const { return style_; }
    bool Dirty() const { return dirty_; }
    void SetDirty(bool on) { dirty_ = on; }
    std::int32_t ContentWidth() const { return contentW_; }
    std::int32_t ContentHeight() const { return contentH_; }
    void GetContentRect(Rect& r) override { r = Rect{0, 0, contentW_, contentH_}; }
    ToolBarEntry* Owner() const { return owner_; }
    // The boxes of the root in their order.
    std::vector<forms::CBox*> Boxes() const;
    // The box with that command, or null.
    forms::CBox* FindCommand(std::int32_t command) const;
    // The box under a point (content coordinates), or null.
    forms::CBox* BoxAt(std::int32_t x, std::int32_t y) const;
    // A box's command (a button's or a pop-up list's), 0 for others.
    static std::int32_t CommandOf(const forms::CBox* box);
    // The parcel of the drag that started here, or null.
    forms::CBox* DraggedButton() const { return dragged_; }
    // The dropped box's command whose drag ended in a move (for the source's removal).
    bool HasDragSource() const { return dragged_ != nullptr; }

private:
    void ClearMarker();
    void DrawMarker(const Rect& r);
    void Highlight();
    void PopUpChoices(forms::CBox* field);
    void FitWindow();

    ToolBarEntry* owner_;
    bool dirty_ = false;
    forms::CBox* dragged_ = nullptr;
    bool tbEditable_ = true;
    int position_;
    int style_ = 0;
    std::int32_t contentW_ = 0, contentH_ = 0;
    bool highlighted_ = false;
};

}  // namespace tw::toolbar
