/*
 * Runs the form inside a toolbar: it loads the boxes, packs them into a row, a column or wrapped
 * rows, runs their commands and saves them to the preferences file. Box bounds are the single
 * source of order: dropping or restyling only changes bounds, and Layout then sorts by them, packs
 * the boxes and reorders the root's children. In customise mode a press starts a drag instead of a
 * command; DragTrack on the target form answers it and inserts the button, and MouseDown on the
 * source form then removes the one that was moved away. Edits set dirty_, which makes Close save
 * before it disposes of the form.
 */
#include "tw/toolbar/ToolBarForm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tw/foundation/Debug.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/forms/CFormModel.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/toolbar/FloatingToolBar.h"
#include "tw/toolbar/MemoryMenuBar.h"
#include "tw/toolbar/ToolBarEntry.h"
#include "tw/toolbar/ToolBarParcel.h"

namespace tw::toolbar {

namespace G = tw::framework::Grfx;
namespace ui = tw::platform::ui;
using forms::CBox;
using forms::CButton;
using forms::CEnum;
using forms::CPropertyStream;

namespace {
bool gCustomizing = false;
// 6 means that no toolbar has given a position yet. The constructor sets the first one and Close
// replaces it with that of the toolbar closed last.
int gLastPosition = 6;
// The insertion marker of a drag; left -100 when none is drawn.
Rect gMarker{-100, 0, 0, 0};

// Indexed by style. Widths and heights must agree with ColumnWidth and RowHeight, from which the
// docked rectangle and the row step are computed; style 3, for example, is 60 by 35 in both
// places.
constexpr ButtonLook kLooks[] = {
    {false, true, 60, 50}, {true, false, 60, 50}, {true, true, 60, 50}, {false, true, 60, 35}, {true, false, 24, 24},
};

// A menu item's text as a list name: no key letter marks, nothing from the tab on.
std::string ItemName(framework::CMenuBar* bar, std::uint32_t command) {
    PString p;
    bar->GetCommandText(command, p, sizeof p);
    std::string out;
    // The first byte of a PString is its length, so the text starts at 1. "&Bold", a tab and
    // "Ctrl+B" come out as "Bold".
    for (int i = 1; i <= p[0]; ++i) {
        const char c = char(p[i]);
        if (c == '\t') break;
        if (c != '&') out += c;
    }
    // The cut at 50 leaves room in the 80 byte buffer of FillChoices for the separator, the number
    // and the semicolon.
    return out.substr(0, 50);
}

void SetFlag(std::uint32_t& flags, std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
}  // namespace

// A style outside 0 to 4, such as the 5 for "none", gets the look of style 0.
ButtonLook StyleLook(int style) { return kLooks[(style >= 0 && style <= 4) ? style : 0]; }
std::int32_t RowHeight(int style) { return style == 3 ? 35 : style == 4 ? 24 : 50; }
std::int32_t ColumnWidth(int style) { return style == 4 ? 24 : 60; }

// Tops are compared exactly, so a box even one pixel lower comes after the whole row above it. The
// ties keep boxes with the same corner in a fixed order, which std::sort alone would not.
bool ReadingOrderBefore(const Rect& a, int tieA, const Rect& b, int tieB) {
    if (a.top != b.top) return a.top < b.top;
    if (a.left != b.left) return a.left < b.left;
    return tieA < tieB;
}

bool CustomizeMode() { return gCustomizing; }
void SetCustomizeMode(bool on) { gCustomizing = on; }
int LastToolBarPosition() { return gLastPosition; }

ToolBarForm::ToolBarForm(ToolBarEntry* owner, int position) : owner_(owner), position_(position) {
    if (position_ == 6) position_ = gLastPosition == 6 ? kTop : gLastPosition;
    // The first toolbar made gives the position to those that have none stored until one closes;
    // the customisation palette is no place for a toolbar.
    if (gLastPosition == 6 && position_ >= kTop && position_ <= kFloating) gLastPosition = position_;
}

// The result is a copy of the child list, so callers such as Layout may remove and reinsert
// children while they go through it.
std::vector<CBox*> ToolBarForm::Boxes() const {
    std::vector<CBox*> out;
    forms::CPaneBox* root = model_.Root();
    if (!root) return out;
    for (std::int32_t i = 0; i < root->GetNumChildren(); ++i) out.push_back(root->GetChild(i));
    return out;
}

// 0 stands for no command: a null box, or one that is neither a button nor a list.
std::int32_t ToolBarForm::CommandOf(const CBox* box) {
    if (!box) return 0;
    if (box->GetBoxType() == forms::code::kButton) return static_cast<const CButton*>(box)->Cmd();
    if (box->GetBoxType() == forms::code::kEnum) return static_cast<const CEnum*>(box)->Cmd();
    return 0;
}

// Asking for 0 would find the first box without a command, so a caller must rule 0 out itself, as
// InsertButtons does.
CBox* ToolBarForm::FindCommand(std::int32_t command) const {
    for (CBox* b : Boxes())
        if (CommandOf(b) == command) return b;
    return nullptr;
}

// Right and bottom edges lie outside a box. Layout also leaves a pixel between neighbours, so with
// boxes at 2 to 62 and 63 to 123, x = 62 hits neither.
CBox* ToolBarForm::BoxAt(std::int32_t x, std::int32_t y) const {
    for (CBox* b : Boxes()) {
        const Rect r = b->GetFormBounds();
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return b;
    }
    return nullptr;
}

Result ToolBarForm::Open(std::int16_t id, const Rect& r, framework::CView* window) {
    Result rc = LoadFromResource(id + 1000, r, window, window, kToolBarType, id, false);
    if (rc != 0) return rc;
    // Clicks on a toolbar never take the focus from the window whose commands it runs.
    SetFloating(true);
    if (forms::CPaneBox* root = model_.Root()) {
        // Save writes position and style itself, ahead of the root's own properties. The pair that
        // came with the resource must therefore not stay on the root.
        for (std::uint32_t p : {forms::pid::kToolBarPosition, forms::pid::kToolBarStyle})
            if (auto* d = root->FindDynamicProperty(p)) root->RemoveDynamicProperty(d);
        root->SetBounds(Rect{0, 0, r.Width(), r.Height()});
    }
    for (CBox* b : Boxes()) {
        std::uint32_t f = b->GetFlags() | forms::attr::kActive;
        b->SetFlags(f & ~std::uint32_t(forms::attr::kSelected));
        // Toolbars at the sides and the palette get no choices for their lists; InsertButtons
        // makes the same test.
        if (position_ != kLeft && position_ != kRight && position_ != kPalette) FillChoices(b);
    }
    CForm::SetEditable(true);
    if (tbEditable_) SetPosition(position_);
    else Layout(false);
    // Laying out marks the form dirty when boxes move from their stored places, but loading is not
    // an edit.
    dirty_ = false;
    return 0;
}

void ToolBarForm::SetEditable(bool on) {
    tbEditable_ = on;
    CForm::SetEditable(true);  // the boxes stay active: a palette only starts drags
}

void ToolBarForm::SetPosition(int position) {
    switch (position) {
        case kTop: SetResizeModes(5, 2); break;
        case kBottom: SetResizeModes(5, 3); break;
        case kLeft: SetResizeModes(0, 5); break;
        case kRight: SetResizeModes(1, 5); break;
        default: break;
    }
    // Compared before position_ is overwritten. Layout comes last because it picks its direction
    // from position_.
    if (position != position_) dirty_ = true;
    position_ = position;
    Layout(true);
}

// Only buttons take the new size and icon; lists keep theirs. Each button keeps its top left
// corner, so boxes may overlap for a moment but still sort in the same order when Layout packs
// them.
void ToolBarForm::SetButtonStyle(int style) {
    const ButtonLook look = StyleLook(style);
    for (CBox* b : Boxes()) {
        if (b->GetBoxType() != forms::code::kButton) continue;
        const std::int16_t icon = std::int16_t(look.icon ? CommandOf(b) + kIconBase : 0);
        b->SetProperty(forms::pid::kResourceID, &icon, 2, forms::kTypeShort);
        std::uint32_t f = b->GetFlags();
        SetFlag(f, kButtonIconOnly, !look.title);
        b->SetFlags(f);
        const Rect r = b->GetBounds();
        b->SetBounds(Rect{r.left, r.top, r.left + look.width, r.top + look.height});
    }
    if (style != style_) dirty_ = true;
    // Must be set before Layout, which takes the row height from style_.
    style_ = style;
    Layout(true);
}

// Sorts the boxes by where they stand and packs them from (2, 2) with a gap of one pixel. At the
// top or bottom only left counts, at the sides only top, and elsewhere the boxes go in reading
// order and wrap at the visible width. Box sizes are kept. Since order comes from position alone,
// a caller moves a box by giving it rough bounds and calling this.
void ToolBarForm::Layout(bool redraw) {
    std::vector<CBox*> boxes = Boxes();
    std::vector<std::pair<CBox*, int>> order;
    for (std::size_t i = 0; i < boxes.size(); ++i) order.emplace_back(boxes[i], int(i));
    const bool horizontal = position_ == kTop || position_ == kBottom;
    const bool vertical = position_ == kLeft || position_ == kRight;
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        const Rect& ra = a.first->GetBounds();
        const Rect& rb = b.first->GetBounds();
        if (horizontal && ra.left != rb.left) return ra.left < rb.left;
        if (vertical && ra.top != rb.top) return ra.top < rb.top;
        if (horizontal || vertical) return a.second < b.second;
        return ReadingOrderBefore(ra, a.second, rb, b.second);
    });
    const std::int32_t width = vis_.Width() > 0 ? vis_.Width() : bounds_.Width();
    const std::int32_t row = RowHeight(style_);
    bool moved = false;
    Rect prev{};
    std::int32_t right = 0, bottom = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        CBox* b = order[i].first;
        const Rect old = b->GetBounds();
        const std::int32_t w = old.Width(), h = old.Height();
        std::int32_t x = 2, y = 2;
        if (i > 0) {
            if (horizontal) {
                x = prev.right + 1;
            } else if (vertical) {
                y = prev.bottom + 1;
            } else if (prev.right + 1 + w <= width) {
                x = prev.right + 1;
                y = prev.top;
            } else {
                // The step is at least a full row height, so a row that ends in a low list does
                // not let the next row run into its taller buttons.
                y = (row > prev.Height() ? prev.top + row : prev.bottom) + 1;
            }
        }
        const Rect placed{x, y, x + w, y + h};
        if (placed != old) moved = true;
        b->SetBounds(placed);
        prev = placed;
        right = std::max(right, placed.right);
        bottom = std::max(bottom, placed.bottom);
    }
    // The root's children keep their order as placed, so that a save writes them in reading order.
    if (forms::CPaneBox* root = model_.Root()) {
        // Removing a child and appending it again, in sorted order, leaves the whole list sorted.
        // RemoveChild only detaches the box; DeleteChild is the call that ends it.
        for (std::size_t i = 0; i < order.size(); ++i) {
            root->RemoveChild(order[i].first);
            root->InsertChild(order[i].first, -1);
        }
        // The 2 repeats the margin in front of the first box.
        contentW_ = right + 2;
        contentH_ = bottom + 2;
        root->SetBounds(Rect{0, 0, std::max(contentW_, width), std::max(contentH_, vis_.Height())});
    }
    // A layout that moves nothing leaves the flag alone, so a plain relayout causes no save.
    if (moved) dirty_ = true;
    if (redraw && Hwnd()) InvalidateAll();
}

// Takes enabled and checked states, and the current values of the lists, from bar. Without a bar,
// boxes with a command are enabled and the buttons among them lose their check mark, except that
// of command 56. Only boxes that really change are repainted.
void ToolBarForm::UpdateButtons(MemoryMenuBar* bar) {
    for (CBox* b : Boxes()) {
        const std::int32_t cmd = CommandOf(b);
        if (!cmd) continue;
        // Commands 74 and 73 are enabled by the state of 70 and 57, whose answer stands in for
        // theirs.
        const std::int32_t ask = cmd == 74 ? 70 : cmd == 73 ? 57 : cmd;
        const bool enabled = !bar || bar->IsCommandEnabled(std::uint32_t(ask));
        std::uint32_t f = b->GetFlags();
        const std::uint32_t before = f;
        SetFlag(f, kButtonDisabled, !enabled);
        SetFlag(f, forms::attr::kActive, enabled);
        bool changed = false;
        if (b->GetBoxType() == forms::code::kButton && cmd != 56)
            SetFlag(f, kButtonChecked, bar && bar->IsCommandChecked(std::uint32_t(cmd)));
        if (b->GetBoxType() == forms::code::kEnum && bar) {
            const std::uint32_t value = cmd == 56 ? bar->LastSize() : ask == 70 ? bar->LastFont() : cmd == 73 ? bar->LastColour() : 0;
            // 0 means that bar has no value to offer; the list then keeps the one it shows.
            if (value && std::int32_t(value) != b->GetLong()) {
                b->SetLong(std::int32_t(value));
                changed = true;
            }
        }
        if (f != before) {
            b->SetFlags(f);
            changed = true;
        }
        if (changed && Hwnd()) b->Invalidate();
    }
}

void ToolBarForm::Draw(const Rect& clip) {
    const G::Scoped3DLook look;
    CForm::Draw(clip);
    if (!framework::gDC) return;
    // A pop-up list stays one while disabled (its value greyed), and shows no value until one of
    // its choices is the current one (no raw command number before a font was ever checked).
    for (CBox* b : Boxes()) {
        if (b->GetBoxType() != forms::code::kEnum || (b->GetFlags() & forms::attr::kHidden)) continue;
        auto* list = static_cast<CEnum*>(b);
        const std::int32_t row = list->SelectedRow();
        const bool disabled = (b->GetFlags() & kButtonDisabled) != 0;
        if (row >= 0 && !disabled) continue;  // drawn by the form as it is
        const Rect r = b->GetFormBounds();
        if (r.Intersect(clip).IsEmpty()) continue;
        // The form has already painted this list with its raw value, so the background must cover
        // that before the face is drawn again.
        b->DrawBackground(r);
        list->DrawFace(r, row >= 0 ? list->Rows()[std::size_t(row)].name : std::string(), disabled);
    }
    const Rect v = vis_;
    G::ForeColor(16);
    // A docked toolbar gets a line along the edge that faces the desk; a floating one and the
    // palette get none.
    switch (position_) {
        case kTop: G::MoveTo(v.left, v.bottom - 1), G::LineTo(v.right, v.bottom - 1); break;
        case kBottom: G::MoveTo(v.left, v.top), G::LineTo(v.right, v.top); break;
        case kLeft: G::MoveTo(v.right - 1, v.top), G::LineTo(v.right - 1, v.bottom); break;
        case kRight: G::MoveTo(v.left, v.top), G::LineTo(v.left, v.bottom); break;
        default: break;
    }
    G::ForeColor(31);
}

void ToolBarForm::PostCommand(std::int32_t command) { framework::CApp::PostCommand(command, 0); }

// The rows of these lists carry command numbers as their values, so choosing a row means posting
// its value. A value of 0 or less stands for no choice and posts nothing.
int ToolBarForm::ValidateField(CBox* field) {
    const std::int32_t cmd = CommandOf(field);
    if (field && field->GetBoxType() == forms::code::kEnum && (cmd == 56 || cmd == 73 || cmd == 74)) {
        const std::int32_t value = field->GetLong();
        if (value > 0) framework::CApp::PostCommand(value, 0);
    }
    return 1;
}

void ToolBarForm::MouseDown(std::int32_t x, std::int32_t y) {
    CBox* box = BoxAt(x, y);
    if (!box) return;
    if (CustomizeMode()) {
        // A press without movement does nothing in customise mode, so no command runs by accident.
        if (!G::WaitMouseMoved()) return;
        auto* stream = new CPropertyStream();
        if (ButtonStream(box, *stream) != 0) {
            stream->Dispose();
            return;
        }
        const Rect r = box->GetFormBounds();
        framework::CParcel* parcel = new ToolBarParcel(stream, r, Point{x - r.left, y - r.top}, this);
        // While the drag lasts this names the button taken. InsertButtons needs it to move a
        // button within its own toolbar, without going through the stream.
        dragged_ = box;
        const std::uint32_t allowed =
            tbEditable_ ? (framework::kDragCopyAllowed | framework::kDragMoveAllowed) : framework::kDragMoveAllowed;
        // Kept in a local because the toolbar may be closed while the drag runs. After that no
        // member may be touched, so the test must use this copy and come first.
        const ui::HWND self = Hwnd();
        const int result = framework::StartDrag(this, parcel, allowed);
        if (!framework::WindowAlive(self)) return;
        // A button moved to another toolbar leaves this one; the palette keeps all of its buttons.
        if (result == framework::kDragMoved && position_ != kPalette && dragged_) RemoveButton(dragged_);
        dragged_ = nullptr;
        return;
    }
    if (!tbEditable_ || (box->GetFlags() & kButtonDisabled)) return;
    if (box->GetBoxType() == forms::code::kEnum) return PopUpChoices(box);
    if (box->GetBoxType() != forms::code::kButton) return;
    // The button shows pressed while the pointer stays on it; released there, it runs.
    const Rect r = box->GetFormBounds();
    bool inside = true;
    auto hilite = [&](bool on) {
        const G::Scoped3DLook look;
        box->Hilite(r, on);
    };
    hilite(true);
    const ui::HWND self = Hwnd();
    auto follow = [&] {
        Point p;
        G::GetMousePos(p);
        GlobalToLocal(p);
        const bool now = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
        // Repaints only when the pointer crosses the button's edge, not at each turn of the loop.
        if (now != inside) hilite(now), inside = now;
    };
    while (G::StillDown()) {
        follow();
        G::WaitMouse();
        if (!framework::WindowAlive(self)) return;  // what the wait served closed the toolbar
    }
    follow();  // where the button came up decides
    hilite(false);
    if (inside) PostCommand(CommandOf(box));
}

void ToolBarForm::PopUpChoices(CBox* field) {
    auto& ws = ui::WindowSystem::Get();
    // The list is copied, so the rows compared after the menu closes are the ones that went into
    // it.
    const std::vector<forms::Choice> rows = static_cast<CEnum*>(field)->Rows();
    if (rows.empty()) return;
    ui::HMENU menu = ws.CreatePopupMenu();
    if (!menu) return;
    // Each row is the command it stands for: the status bar shows that command's help while the
    // row is marked (a row without a command number cannot be chosen).
    auto command = [](const forms::Choice& c) { return c.value > 0 && c.value <= 0xFFFF ? std::uint32_t(c.value) : 0u; };
    for (const forms::Choice& c : rows)
        if (c.separator) menu->Insert(menu->Count(), ui::MF_SEPARATOR, 0, "");
        else menu->Insert(menu->Count(),
                     (c.value == field->GetLong() ? std::uint32_t(ui::MF_CHECKED) : 0u) | (command(c) ? 0u : std::uint32_t(ui::MF_GRAYED)),
                     command(c), c.name);
    const Rect r = field->GetFormBounds();
    Point at{r.left, r.bottom};
    LocalToGlobal(at);
    ui::HWND owner = framework::gApp && framework::gApp->Frame() ? framework::gApp->Frame()->Hwnd() : Hwnd();
    const int chosen = ws.TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_CHOICES, {at.x, at.y}, owner);
    ws.DestroyMenu(menu);
    // A result of 0 means that nothing was picked. It must be ruled out first, or it would match a
    // row whose command is 0.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const forms::Choice& c) { return chosen > 0 && command(c) == std::uint32_t(chosen); });
    if (row == rows.end()) return;
    // Set before ValidateField, which reads the value back from the field and posts it as a
    // command.
    field->SetLong(row->value);
    field->Invalidate();
    ValidateField(field);
}

// Wraps the box as the only child of a pane, since InsertButtons loads the stream as a whole model
// and takes the children of its root. The first step to fail stops the rest, and its code is
// returned.
Result ToolBarForm::ButtonStream(CBox* box, CPropertyStream& out) {
    const std::int16_t root = forms::code::kPaneBox;
    Result rc = out.WriteProperty(forms::pid::kElementType, &root, 2, forms::kTypeShort);
    if (rc == 0) rc = out.WriteMarker251();
    if (rc == 0) rc = box->WriteProperties(out);
    if (rc == 0) rc = out.WriteMarker252();
    if (rc == 0) rc = out.WriteEnd();
    return rc;
}

// Places a dropped button by giving it bounds around the pointer and letting Layout sort it in. A
// button from this toolbar is only shifted; one from elsewhere is read from the stream and takes
// this toolbar's look. With boxes 60 wide at 2, 63 and 124, dropping the first at x = 130 gives it
// left 100, so it lands between the other two.
void ToolBarForm::InsertButtons(CPropertyStream& stream, const Point& at, ToolBarForm* source) {
    forms::CPaneBox* root = model_.Root();
    if (!root) return;
    const bool vertical = position_ == kLeft || position_ == kRight;
    const bool horizontal = position_ == kTop || position_ == kBottom;
    if (source == this && dragged_) {
        const Rect b = dragged_->GetBounds();
        const std::int32_t w = b.Width(), h = b.Height();
        Rect n;
        if (vertical) {
            n = Rect{at.x, at.y - h / 2, at.x + w, at.y - h / 2 + h};
        } else if (horizontal) {
            n = Rect{at.x - w / 2, at.y, at.x - w / 2 + w, at.y + h};
        } else {
            CBox* under = BoxAt(at.x, at.y);
            // In wrapped rows the button joins the row of the box under the pointer. Over empty
            // space or over itself it stays in its own row.
            const std::int32_t top = under && under != dragged_ ? under->GetBounds().top : b.top;
            n = Rect{at.x - w / 2, top, at.x - w / 2 + w, top + h};
        }
        dragged_->SetBounds(n);
    } else {
        forms::CFormModel incoming;
        // An unreadable or empty stream returns before anything has changed.
        if (incoming.IByStream(stream) != 0 || !incoming.Root() || incoming.Root()->GetNumChildren() == 0) return;
        CBox* under = BoxAt(at.x, at.y);
        // Read now, because the box under the pointer may be the very one deleted below.
        const std::int32_t underTop = under ? under->GetBounds().top : at.y;
        CBox* first = incoming.Root()->GetChild(0);
        // A toolbar holds a command once: the box already there gives way to the one dropped.
        // Boxes without a command are not compared.
        if (CBox* same = FindCommand(CommandOf(first)); same && CommandOf(first)) root->DeleteChild(same);
        const ButtonLook look = StyleLook(style_);
        bool firstBox = true;
        while (incoming.Root()->GetNumChildren() > 0) {
            CBox* b = incoming.Root()->GetChild(0);
            // Detached from the incoming model before it joins this root, since that model ends
            // with this block.
            incoming.Root()->RemoveChild(b);
            // Disabled and checked states belong to the source toolbar; UpdateButtons sets them
            // afresh here.
            std::uint32_t f = (b->GetFlags() | forms::attr::kActive) & ~std::uint32_t(kButtonDisabled | kButtonChecked);
            b->SetFlags(f);
            Rect r = b->GetBounds();
            if (b->GetBoxType() == forms::code::kButton) {
                const std::int16_t icon = std::int16_t(look.icon ? CommandOf(b) + kIconBase : 0);
                b->SetProperty(forms::pid::kResourceID, &icon, 2, forms::kTypeShort);
                SetFlag(f, kButtonIconOnly, !look.title);
                b->SetFlags(f);
                r = Rect{0, 0, look.width, look.height};
            }
            const std::int32_t w = r.Width(), h = r.Height();
            if (firstBox) {
                r = vertical ? Rect{at.x, at.y - h / 2, at.x + w, at.y - h / 2 + h}
                             : Rect{at.x - w / 2, underTop, at.x - w / 2 + w, underTop + h};
            }
            b->SetBounds(r);
            root->InsertChild(b, -1);
            if (position_ != kLeft && position_ != kRight && position_ != kPalette) FillChoices(b);
            firstBox = false;
        }
    }
    dirty_ = true;
    Layout(true);
    // Comes after Layout, which works out the size of the content.
    FitWindow();
}

void ToolBarForm::RemoveButton(CBox* box) {
    forms::CPaneBox* root = model_.Root();
    // A box that is no longer a child is ignored, so a late removal does no harm to the others.
    if (!root || root->IndexOf(box) < 0) return;
    // The model must let go of the box before it is deleted, or its active field would point at
    // freed memory.
    if (ActiveField() == box) model_.SetActiveField(nullptr);
    root->DeleteChild(box);
    dirty_ = true;
    Layout(true);
    FitWindow();
}

void ToolBarForm::FitWindow() {
    if (position_ == kFloating && owner_ && owner_->Window()) owner_->Window()->FitToContent();
}

// Stores a list's choices as text of the form "name=number;", where the number is the command that
// picking the row posts. Other boxes, other commands and a missing menu bar leave the field as it
// is.
void ToolBarForm::FillChoices(CBox* field) {
    if (!field || field->GetBoxType() != forms::code::kEnum) return;
    const std::int32_t cmd = CommandOf(field);
    framework::CMenuBar* bar = framework::gApp && framework::gApp->Frame() ? framework::gApp->Frame()->MenuBar()
                                                                          : framework::gMenuBar;
    if (!bar || (cmd != 56 && cmd != 73 && cmd != 74)) return;
    std::string text;
    int entries = 0;
    auto add = [&](const std::string& entry) {
        // An entry that would pass 4000 characters, or come after the 499th, is dropped whole, so
        // the text never ends in half an entry.
        if (entries >= 499 || text.size() + entry.size() > 4000) return;
        text += entry;
        ++entries;
    };
    char buffer[80];
    if (cmd == 73) {
        const auto& colours = bar->Colours();
        for (std::size_t i = 0; i < colours.size(); ++i) {
            std::snprintf(buffer, sizeof buffer, "%.14s=%d;", colours[i].name, int(6000 + i));
            add(buffer);
        }
    } else {
        const std::uint32_t first = cmd == 56 ? 5001 : 4001, last = cmd == 56 ? 5998 : 4998;
        std::vector<std::string> items;
        for (std::uint32_t c = first; c <= last; ++c) {
            const std::string name = ItemName(bar, c);
            if (name.empty()) continue;
            // 0x1F sorts below a space, so "Arial" comes before "Arial Black". With "=" already in
            // place the space would sort first and turn the two round.
            std::snprintf(buffer, sizeof buffer, "%s%c%d;", name.c_str(), 0x1F, int(c));
            items.push_back(buffer);
        }
        // Fonts by name (the separator keeps a name apart from its number); sizes in command order.
        if (cmd == 74) std::sort(items.begin(), items.end());
        for (std::string& e : items) {
            std::replace(e.begin(), e.end(), char(0x1F), '=');
            add(e);
        }
    }
    field->AddExtraData(forms::key::kChoices, text.data(), std::uint32_t(text.size()));
}

// Inverting twice restores the picture, so the same call puts the frame on and takes it off.
// highlighted_ says which comes next, and callers test it first.
void ToolBarForm::Highlight() {
    if (!Hwnd()) return;
    PushDC();
    G::InvertFrameRect(&vis_, 0, 2);
    PopDC();
    highlighted_ = !highlighted_;
}

// Inverts, so drawing the same rectangle a second time erases it. A left of -100 means that there
// is no marker.
void ToolBarForm::DrawMarker(const Rect& r) {
    if (!Hwnd() || r.left == -100) return;
    PushDC();
    G::InvertRect(r);
    PopDC();
}

void ToolBarForm::ClearMarker() {
    DrawMarker(gMarker);
    gMarker = Rect{-100, 0, 0, 0};
}

// Answers each phase of a drag over this form with the effect offered, 0 being a refusal. Only a
// ToolBarParcel in customise mode is taken. A drag from this same toolbar, or one with Control
// held, gets 1, and others get 2.
int ToolBarForm::DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* data) {
    if (!CustomizeMode() || !data) return 0;
    auto* parcel = dynamic_cast<ToolBarParcel*>(static_cast<framework::CParcel*>(data));
    if (!parcel) return 0;
    const bool fromHere = parcel->GetSourceForm() == this;
    // The palette takes no button but answers a move, so that a button dragged onto it leaves its toolbar.
    const int effect = position_ == kPalette ? 2 : (fromHere || (flags & framework::kDragControl)) ? 1 : 2;
    switch (phase) {
        case framework::kDragEnter:
            if (!highlighted_) Highlight();
            ClearMarker();
            return effect;
        case framework::kDragWithin: {
            if (position_ == kPalette) return effect;
            CBox* under = BoxAt(x, y);
            Rect marker{-100, 0, 0, 0};
            if (under) {
                const Rect b = under->GetFormBounds();
                if (position_ == kLeft || position_ == kRight) {
                    // The marker is a strip 6 pixels thick on the nearer edge of the box. For a
                    // side by side pair, a box from 63 to 123 with x = 80 is left of its middle at
                    // 93, so the strip spans 60 to 66.
                    const std::int32_t edge = y < (b.top + b.bottom) / 2 ? b.top : b.bottom;
                    marker = Rect{b.left, edge - 3, b.right, edge + 3};
                } else {
                    const std::int32_t edge = x < (b.left + b.right) / 2 ? b.left : b.right;
                    marker = Rect{edge - 3, b.top, edge + 3, b.bottom};
                }
            }
            // Drawn only on a change, since each redraw inverts pixels and would flicker. Leaving
            // all boxes gives the empty marker, which erases the old one.
            if (marker != gMarker) {
                ClearMarker();
                gMarker = marker;
                DrawMarker(gMarker);
            }
            return effect;
        }
        case framework::kDragLeave:
            if (highlighted_) Highlight();
            ClearMarker();
            return 0;
        case framework::kDragDrop:
            if (highlighted_) Highlight();
            // Frame and marker must be off before InsertButtons moves the boxes, because they can
            // only be erased over the picture they were drawn on.
            ClearMarker();
            // The palette keeps nothing dropped on it; the move it answers removes the button at its source.
            if (position_ == kPalette) return effect;
            InsertButtons(parcel->Stream(), Point{x, y}, parcel->GetSourceForm());
            return effect;
        default:
            return 0;
    }
}

void ToolBarForm::Close() {
    gLastPosition = position_;
    // Saving needs the model, so it comes before Dispose.
    if (dirty_) Save();
    Dispose();
}

// Returns 1 when the toolbar is saved or has nothing to save, and 0 on failure. The old resource
// is replaced under the same number.
int ToolBarForm::Save() {
    if (!tbEditable_ || position_ == kPalette) return 1;
    foundation::CResFile* prefs = foundation::GetPrefsResFile();
    forms::CPaneBox* root = model_.Root();
    if (!prefs || !root) return 1;
    CPropertyStream s;
    // Stored as 16-bit values because ReadSetting takes only properties of length 2.
    const std::int16_t pos = std::int16_t(position_), style = std::int16_t(style_);
    Result rc = s.WriteProperty(forms::pid::kToolBarPosition, &pos, 2, forms::kTypeShort);
    if (rc == 0) rc = s.WriteProperty(forms::pid::kToolBarStyle, &style, 2, forms::kTypeShort);
    if (rc == 0) rc = root->WriteProperties(s);
    if (rc == 0) rc = s.WriteEnd();
    LBHandle h = 0;
    if (rc == 0) rc = foundation::PtrToHand(s.Bytes(), &h, s.Length());
    if (rc != 0) {
        foundation::DebugPrintf("ToolBarForm::Save stream: %d\n", int(rc));
        return 0;
    }
    const std::int16_t id = ToolBarId();
    PString name{};
    // Read before the removal, so that the new resource can take over the name.
    prefs->GetResourceName(kToolBarType, id, name);
    if (prefs->GetResourceSize(kToolBarType, id) >= 0) prefs->RemoveResource(kToolBarType, id);
    rc = prefs->AddResource(h, kToolBarType, id, name[0] ? name : nullptr);
    // Once added, the handle belongs to the resource file; only after a failure is it still ours
    // to free.
    if (rc != 0) foundation::DisposeHandle(&h);
    if (rc == 0 && position_ == kFloating && owner_ && owner_->Window()) {
        const ui::Rect w = ui::WindowSystem::Get().GetWindowRect(owner_->Window()->Hwnd());
        // Left goes into the upper 16 bits and top into the lower. The mask keeps a negative top
        // out of left: left 100 and top -5 give 0x0064FFFB, stored as the bytes 00 64 FF FB.
        const std::uint32_t v = std::uint32_t(w.left) << 16 | (std::uint32_t(w.top) & 0xFFFF);
        const std::uint8_t be[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
        LBHandle fl = 0;
        rc = foundation::PtrToHand(be, &fl, 4);
        if (rc == 0) {
            // The number is 1 whichever toolbar floats, so they share one stored place.
            if (prefs->GetResourceSize(FourCC("TWfl"), 1) >= 0) prefs->RemoveResource(FourCC("TWfl"), 1);
            rc = prefs->AddResource(fl, FourCC("TWfl"), 1, nullptr);
            if (rc != 0) foundation::DisposeHandle(&fl);
        }
    }
    if (rc == 0) rc = prefs->UpdateResFile();
    // Only this error is shown to the user; others go to the debug output.
    if (rc == foundation::kResErrTooLarge) {
        foundation::DebugPrintf("ToolBarForm::Save: the preferences file would grow too large\n");
        foundation::ReportMessage(rc, 0, "The toolbar could not be saved: the preferences file would grow too large");
        return 0;
    }
    if (rc != 0) {
        foundation::DebugPrintf("ToolBarForm::Save: %d\n", int(rc));
        return 0;
    }
    // Cleared only on success, so after a failure Close tries to save again.
    dirty_ = false;
    return 1;
}

}  // namespace tw::toolbar
