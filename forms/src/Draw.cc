// How the boxes and fields draw themselves into the drawing layer's current port.
#include <algorithm>
#include <cstring>

#include "tw/foundation/Handles.h"
#include "tw/forms/CFixedList.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CPaneBox.h"
#include "tw/forms/CPictPane.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/BitmapEngine.h"
#include "tw/framework/FieldDraw.h"
#include "tw/framework/GraphicsResources.h"
#include "tw/framework/Grfx.h"
#include "FieldLook.h"

namespace tw::forms {

namespace G = tw::framework::Grfx;
using framework::FieldLook;
using framework::gDC;

namespace {

// The port keeps this colour as its foreground after the fill, so the caller must set the colour
// for whatever is drawn next: 31 as a rule, 14 on a selected box.
void PaintIn(std::int32_t colour, const Rect& r) {
    G::ForeColor(colour);
    G::PaintRect(r);
}

Rect Offset(const Rect& r, std::int32_t dx, std::int32_t dy) {
    return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

bool HasOuterFrame(const CBox& box);
// The square of a check box's image in r: at the top, or centred with bit 24; never taller than 16.
Rect CheckSquare(const CBox& box, const Rect& r) {
    const std::int32_t side = std::min<std::int32_t>(16, r.Height());
    // In a row 20 high the side is 16 and the centred square starts 2 below r.top. Up to a height
    // of 16 the side equals the height, so both branches give r.top.
    const std::int32_t top = (box.GetFlags() & attr::kCentred) ? r.top + (r.Height() - side) / 2 : r.top;
    const Rect square{r.left, top, r.left + side, top + side};
    return G::Get3DLook() ? square.Inset(1, 1) : square;
}

// A string field's text over its frame: a sunken frame outside an active, unframed field that does
// not sit in a box array; the framed look inside the bounds of a framed one.
void DrawFieldText(const CBox& box, const Rect& r, const std::string& text, std::uint8_t textFlags = 0) {
    const bool framed = box.GetFlags() & attr::kFramed;
    // This frame lies 2 pixels outside r, beyond the field's own bounds. CStringField::Invalidate
    // grows its rectangle by the same 2 pixels under the same test, so the two must change
    // together.
    if (HasOuterFrame(box))
        G::Draw3DFrame(Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}, 1, false, true);
    Look look(box);
    if (framed) look->frameFlags = 0x80;
    // The multi-line bit is added to what the caller passed: a multi-line CFloatRightString, which
    // passes 0x08, ends with 0x0C.
    if (box.GetFlags() & attr::kMultiLine) textFlags |= 0x04;
    look->textFlags = textFlags;
    G::DrawFieldFrame(*look, r, text.data(), std::int32_t(text.size()));
}

// The icon or bitmap fields' background: the teal fill of bit 17 on a colour screen.
void ResBackground(const CBox& box, const Rect& r) {
    if ((box.GetFlags() & attr::kFilled) && G::GetPortDepth() > 1) {
        PaintIn(32, r);
        G::ForeColor(31);
    }
}

}  // namespace

// ---- boxes ----

int CBox::DisplayMode() const {
    // A box without a pane reports mode 0, so the tests for mode 2, which brings hidden boxes into
    // view, treat it as ordinary display.
    const FormPane* pane = GetPane();
    return pane ? pane->DisplayMode() : 0;
}

// Leaves the foreground ready for the Draw that follows: 14 on a selected box, 31 otherwise. With
// kNoBackground it returns before touching either the pixels or the colour.
void CBox::DrawBackground(const Rect& r) {
    if (!gDC || (attrs_ & attr::kNoBackground)) return;
    if (IsSelected()) {
        PaintIn(13, r);
        G::ForeColor(14);
        return;
    }
    if (G::Get3DLook()) PaintIn(15, r);
    else G::EraseRect(r);
    G::ForeColor(31);
}

// Draws the children in list order, so a later one covers an earlier one where they overlap. Here
// r is the group's place in the port, and a child's bounds count from the group's top left corner.
void CGroup::Draw(const Rect& r) {
    if (!gDC) return;
    Rect clip;
    G::GetClipRect(clip);
    // A group wholly outside the clip is dropped at once, which spares the walk through its
    // children; the same test below drops single children.
    if (r.Intersect(clip).IsEmpty()) return;
    const bool all = DisplayMode() == 2;
    for (CBox* c : children_) {
        if ((c->GetFlags() & attr::kHidden) && !all) continue;
        const Rect cr = Offset(c->GetBounds(), r.left, r.top);
        if (cr.Intersect(clip).IsEmpty()) continue;
        c->DrawBackground(cr);
        // Mode 2 lays colour 15 over the background the child has just drawn, also under a child
        // with kNoBackground, which drew none. The foreground must return to 31 or the child would
        // draw in the fill colour.
        if (all) {
            PaintIn(15, cr);
            G::ForeColor(31);
        }
        c->Draw(cr);
    }
}

// Draws the outer frame, then the cells, then the dividing lines. The lines come last because the
// cells' backgrounds, painted in CGroup::Draw, would cover them.
void CBoxArray::Draw(const Rect& r) {
    if (!gDC) return;
    if (G::Get3DLook()) G::Draw3DFrame(Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}, 1, false, true);
    else G::FrameRect(r);
    CGroup::Draw(r);
    G::ForeColor(15);
    // Starts at 1 since a line marks the leading edge of a cell, and that of cell 0 belongs to the
    // outer frame: three cells get two lines, and one cell or none gets no line.
    for (std::int32_t i = 1; i < GetNumChildren(); ++i) {
        const Rect cell = Offset(CellBounds(i), r.left, r.top);
        // A non-zero vOffset_ means the cells are stacked downwards, so the dividers run across;
        // otherwise the cells stand side by side and the dividers run down.
        if (vOffset_) {
            G::MoveTo(r.left, cell.top);
            G::LineTo(r.right - 1, cell.top);
        } else {
            G::MoveTo(cell.left, r.top);
            G::LineTo(cell.left, r.bottom - 1);
        }
    }
    G::ForeColor(31);
}

void CPaneBox::DrawBackground(const Rect& r) {
    if (!gDC || (attrs_ & attr::kNoBackground) || !G::Get3DLook()) return;
    PaintIn(15, r);
    G::ForeColor(31);
}

// Takes bounds_ as port coordinates as they stand, with no parent offset added, unlike the
// children, which CGroup::Draw shifts by their group's corner.
void CPaneBox::Paint() {
    DrawBackground(bounds_);
    Draw(bounds_);
}

// Paints the box at once rather than waiting for the pane's next painting. Nothing happens without
// a pane, or for a hidden box unless the pane is in mode 2.
void CBox::Redraw() {
    FormPane* pane = GetPane();
    if (!pane || ((attrs_ & attr::kHidden) && pane->DisplayMode() != 2)) return;
    // Such a box can't erase its old picture, and drawing the new one on top would mix the two. It
    // is invalidated instead, so that what lies behind it gets painted too.
    if (attrs_ & attr::kNoBackground) {
        Invalidate();
        return;
    }
    // gDC is tested only after BeginDrawing, and EndDrawing runs whether or not there was a port,
    // so that the two calls stay paired.
    pane->BeginDrawing();
    if (gDC) {
        G::ForeColor(31);
        const Rect r = GetFormBounds();
        DrawBackground(r);
        Draw(r);
    }
    pane->EndDrawing();
}

// Greys nothing: it draws a dotted frame 2 pixels outside the box. Classes whose surroundings or
// inner parts leave no room for that place the mark themselves.
void CBox::Dim() {
    if (!gDC) return;
    const Rect r = GetFormBounds();
    G::FrameDotted(Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2});
}

// Inverting ignores the on argument, so a second call on the same rectangle undoes the first.
// Calls must therefore come in pairs, or the box stays inverted.
void CBox::Hilite(const Rect& r, bool on) {
    if (gDC) G::InvertRect(r);
}

// ---- text fields ----

namespace {
// Whether a string field has the sunken frame outside its bounds.
bool HasOuterFrame(const CBox& box) {
    // A field in a box array goes without a frame because the array draws one round its cells. A
    // field with no parent is treated like one in an ordinary group.
    const CGroup* parent = box.GetParent();
    return G::Get3DLook() && box.IsActive() && !(box.GetFlags() & attr::kFramed) &&
           !(parent && parent->GetBoxType() == code::kBoxArray);
}

// The focus mark of a string-like field: inside the frame of a framed, active one.
void DimText(const CBox& box, std::int32_t shift) {
    if (!gDC) return;
    Rect r = box.GetFormBounds();
    // Moves the left edge alone, so the mark of a CStringWithIcon, with a shift of 17, surrounds
    // the text and leaves out the icon.
    r.left += shift;
    // Both bits must be set. A framed but inactive field gets its mark 2 pixels outside, like an
    // unframed one.
    const bool inside = (box.GetFlags() & (attr::kFramed | attr::kActive)) == (attr::kFramed | attr::kActive);
    const std::int32_t grow = inside ? 0 : 2;
    G::FrameDotted(Rect{r.left - grow, r.top - grow, r.right + grow, r.bottom + grow});
}
}  // namespace

void CStringField::Invalidate() {
    FormPane* pane = GetPane();
    if (!pane) return;
    Rect r = GetFormBounds();
    if (HasOuterFrame(*this)) r = Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
    pane->InvalidateFormRect(r);
}

void CStringField::Dim() { DimText(*this, 0); }
void CStringWithIcon::Dim() { DimText(*this, 17); }
void CNumeric::Dim() { DimText(*this, 0); }

void CEnum::Dim() {
    if (!gDC) return;
    const Rect r = GetFormBounds();
    // Stays 2 pixels inside the field and stops short of the 16 pixel drop button: for a field
    // from 0 to 100 the mark runs from 2 to 82.
    G::FrameDotted(Rect{r.left + 2, r.top + 2, r.right - 16 - 2, r.bottom - 2});
}

void CEnum::Invalidate() {
    if (FormPane* pane = GetPane()) {
        Rect r = GetFormBounds();
        r.bottom += 1;
        pane->InvalidateFormRect(r);
    }
}

void CCheckBox::Hilite(const Rect& r, bool on) {
    if (!gDC) return;
    const Rect square = CheckSquare(*this, r);
    // The image strip holds a released and a pressed picture for each value: value 0 uses images 0
    // and 1, value 1 uses 2 and 3. Draw calls this method with on false to get the released one.
    const std::int32_t image = 2 * value_ + (on ? 1 : 0);
    if (G::Get3DLook()) {
        G::DrawBitmapById(square, ImageSeries(true), image, 512);
    } else {
        G::EraseRect(square);
        G::DrawBitmapById(square, ImageSeries(false), image, 0);
    }
}

void CButton::Hilite(const Rect& r, bool on) {
    // the pressed look holds while the button is held, also through a repaint of the form
    held_ = on;
    Draw(r);
    Invalidate();  // and the screen gets it with the pane's next painting
}

std::string CVariableDataField::TextValue() const {
    std::string s(foundation::GetHandleSize(h_), '\0');
    // n goes in as the room in s and the string is then cut to what n holds after the call. An
    // empty handle or a failed read gives an empty string.
    std::uint32_t n = std::uint32_t(s.size());
    if (n && foundation::GetHandleData(h_, s.data(), &n) == 0) s.resize(n);
    else s.clear();
    return s;
}

// Differs from CBox in two ways: with the 3D look an active field is erased rather than painted in
// 15, and the foreground ends as 31 even when the field is selected.
void CStringField::DrawBackground(const Rect& r) {
    if (!gDC || (attrs_ & attr::kNoBackground)) return;
    if (IsSelected()) PaintIn(13, r);
    else if (G::Get3DLook() && !(attrs_ & attr::kActive)) PaintIn(15, r);
    else G::EraseRect(r);
    G::ForeColor(31);
}

void CStringField::Draw(const Rect& r) {
    if (gDC) DrawFieldText(*this, r, TextValue());
}

void CFloatRightString::Draw(const Rect& r) {
    if (gDC) DrawFieldText(*this, r, TextValue(), 0x08);
}

void CTitledBox::Draw(const Rect& r) {
    if (!gDC) return;
    Look look(*this);
    const std::int32_t line = G::GetFieldLineHeight(*look);
    // The frame's top edge runs through the middle of the title line: with a line height of 16 it
    // starts 8 below r.top.
    const Rect frame{r.left, r.top + line / 2, r.right, r.bottom};
    if (G::Get3DLook()) {
        G::Draw3DFrame(frame, 2, false, true);
    } else {
        G::ForeColor(15);
        G::FrameRect(frame);
        G::ForeColor(31);
    }
    const std::string title = TextValue();
    const std::int32_t w = G::TextWidth(title.data(), std::int32_t(title.size()));
    // Must come after the frame, since it wipes a gap in the top edge for the title. The gap is 4
    // pixels wider than the text, which starts 1 pixel inside it.
    G::EraseRect(Rect{r.left + 10, r.top, r.left + 10 + w + 4, r.top + line});
    G::MoveTo(r.left + 11, r.top + G::UsedFontInfo().ascent);
    G::DrawText(title.data(), std::int32_t(title.size()));
}

// The icon takes 16 pixels and the text starts at 17, even when there is no icon to plot. Dim,
// FitToText and the editor's PlaceOver count on the same 17.
void CStringWithIcon::Draw(const Rect& r) {
    if (!gDC) return;
    const Rect icon{r.left, r.top, r.left + 16, r.top + 16};
    if (attrs_ & attr::kFramed) G::Draw3DFrame(icon, 1, false, G::Get3DLook());
    if (resourceId_) G::PlotIconID(icon, resourceId_, IsSelected() ? 128 : 0);
    DrawFieldText(*this, Rect{r.left + 17, r.top, r.right, r.bottom}, TextValue());
}

void CButton::Draw(const Rect& r) {
    if (!gDC) return;
    // Either source shows the pressed look: the attribute in the box's flags, or held_, which
    // Hilite sets while the mouse button is down.
    const bool pressed = (attrs_ & attr::kPressed) || held_;
    Rect face = r;
    if (attrs_ & attr::kFramed) {
        G::ForeColor(31);
        G::FrameRoundRect(face, 4, 4);
        face = face.Inset(1, 1);
    }
    G::Draw3DFrame(face, pressed ? 1 : 0, true, G::Get3DLook());
    const std::string label = TextValue();
    Look look(*this);
    // The height is not needed here. The call comes first for the font it leaves in the port,
    // which the measuring and drawing below rely on.
    G::GetFieldLineHeight(*look);
    Rect area = face.Inset(2, 2);
    Rect text;
    if (resourceId_) {
        // The icon above the label when both fit, else the icon alone (bit 30 hides the label): its own
        // size, or 16 x 16 where the icon falls back to the system's.
        Rect size{0, 0, 16, 16};
        framework::GraphicsResources* res = G::Resources();
        if (res && res->Find(FourCC("cicn"), resourceId_)) G::GetIconRect(size, resourceId_);
        const std::int32_t iw = std::min(size.Width(), area.Width()), ih = std::min(size.Height(), area.Height());
        const std::int32_t lh = (label.empty() || (attrs_ & attr::kNoShadow))
                                    ? -1
                                    : G::MeasureTextBox(label.data(), std::int32_t(label.size()), area);
        // Strictly less, so at least one pixel stays free: in an area 40 high a 32 pixel icon
        // leaves room for a label of 7, not of 8.
        const bool both = lh > 0 && ih + lh < area.Height();
        // In an area from 0 to 40, a 16 pixel icon with a 12 pixel label starts at 6 and the label
        // at 22. Alone the icon starts at 12, and the added 1 rounds an odd remainder up.
        const std::int32_t top = both ? area.top + (area.Height() - ih - lh) / 2 : (area.top + area.bottom - ih + 1) / 2;
        const std::int32_t left = (area.left + area.right - iw + 1) / 2;
        const Rect icon{left, top, left + iw, top + ih};
        G::PlotIconID(pressed ? Offset(icon, 1, 1) : icon, resourceId_, IsActive() ? 0 : 3);
        if (!both) return;
        text = Rect{area.left, icon.bottom, area.right, area.bottom};
    } else {
        const std::int32_t h = G::MeasureTextBox(label.data(), std::int32_t(label.size()), area);
        text = Rect{area.left, area.top + (area.Height() - h) / 2, area.right, area.bottom};
    }
    if (pressed) text = Offset(text, 1, 1);
    G::TextMode(1);
    // An inactive label is drawn twice, first in 30 one pixel down and right, then in 16 on top,
    // which gives it an engraved look. The order matters, as the second copy must cover the first.
    // kNoShadow gives the plain label in 31.
    if (!IsActive() && !(attrs_ & attr::kNoShadow)) {
        G::ForeColor(30);
        G::DrawTextAligned(label.data(), std::int32_t(label.size()), Offset(text, 1, 1), 1);
        G::ForeColor(16);
    } else {
        G::ForeColor(31);
    }
    G::DrawTextAligned(label.data(), std::int32_t(label.size()), text, 1);
    G::ForeColor(31);
}

void CCheckBox::Draw(const Rect& r) {
    if (!gDC) return;
    if (G::Get3DLook()) G::Draw3DFrame(CheckSquare(*this, r), 1, false, true);
    Hilite(r, false);
    const std::string label = TextValue();
    Look look(*this);
    G::GetFieldLineHeight(*look);
    G::TextMode(1);
    // The label starts 18 pixels in, past the 16 pixel image and a gap of 2.
    G::MoveTo(r.left + 16 + 2, r.top + ((attrs_ & attr::kCentred) ? 0 : 2) + G::UsedFontInfo().ascent);
    G::DrawText(label.data(), std::int32_t(label.size()));
}

// ---- sizes ----

namespace {
// Width of the text in the box's font, and the line height; false without a port.
bool Measure(const CBox& box, const std::string& text, std::int32_t* width, std::int32_t* line) {
    // The callers return 0 in this case and leave the rectangle they were given unchanged.
    if (!gDC) return false;
    Look look(box);
    *line = G::GetFieldLineHeight(*look);
    *width = G::TextWidth(text.data(), std::int32_t(text.size()));
    return true;
}

// The top edge stays put and one side edge moves. With left 10, right 50 and a width of 60,
// keepRight gives -10 to 50; otherwise the result is 10 to 70.
void Fit(Rect* b, std::int32_t width, std::int32_t height, bool keepRight) {
    if (keepRight) b->left = b->right - width;
    else b->right = b->left + width;
    b->bottom = b->top + height;
}
}  // namespace

int CStringField::FitToText(Rect* b) {
    std::int32_t w, line;
    if (!Measure(*this, TextValue(), &w, &line)) return 0;
    // The right edge is held only when kFitRight is set without kFitLeft; with both or neither the
    // left edge stays.
    Fit(b, w + 8, line, (attrs_ & attr::kFitRight) && !(attrs_ & attr::kFitLeft));
    return 1;
}

int CStringWithIcon::FitToText(Rect* b) {
    std::int32_t w, line;
    if (!Measure(*this, TextValue(), &w, &line)) return 0;
    Fit(b, w + 8 + 17, line, (attrs_ & attr::kFitRight) && !(attrs_ & attr::kFitLeft));
    return 1;
}

int CButton::FitToText(Rect* b) {
    std::int32_t w, line;
    if (!Measure(*this, TextValue(), &w, &line)) return 0;
    Rect icon{};
    framework::GraphicsResources* res = G::Resources();
    if (resourceId_ && res && res->Find(FourCC("cicn"), resourceId_)) G::GetIconRect(icon, resourceId_);
    // A label 50 wide with a 32 pixel icon gives 98. Without an icon found, the empty rectangle
    // adds nothing and the width is 66.
    Fit(b, w + 8 + icon.Width() + 8, std::max(line, icon.Height()), (attrs_ & attr::kFitRight) && !(attrs_ & attr::kFitLeft));
    return 1;
}

int CCheckBox::FitToText(Rect* b) {
    std::int32_t w, line;
    if (!Measure(*this, TextValue(), &w, &line)) return 0;
    Fit(b, w + 24, std::max(line, 16), false);
    return 1;
}

int CIconField::FitToText(Rect* b) {
    Rect icon;
    G::GetIconRect(icon, resourceId_);
    Fit(b, icon.Width(), icon.Height(), false);
    return 1;
}

int CPictField::FitToText(Rect* b) {
    // The field's own picture decides the size; without one the PICT resource does. If that is not
    // found either, the frame from PictureFrame stands.
    Rect f = PictureFrame();
    if (!HasPicture()) {
        framework::GraphicsResources* res = G::Resources();
        const auto pict = res ? res->Find(FourCC("PICT"), resourceId_) : std::nullopt;
        if (pict) f = PictFrame(pict->data(), std::uint32_t(pict->size()));
    }
    Fit(b, f.Width(), f.Height(), false);
    return 1;
}

void COwnerDraw::Draw(const Rect& r) {
    if (FormPane* pane = GetPane()) pane->DrawOwnerDraw(r);
}

void FormPane::DrawOwnerDraw(const Rect& r) {
    if (!gDC) return;
    G::MoveTo(r.left, r.top + 10);
    // The count of 10 takes in the leading tab.
    G::DrawText("\tOwnerDraw", 10);
}

// ---- numbers ----

void CLongField::Draw(const Rect& r) {
    if (gDC) DrawFieldText(*this, r, FormatValue());
}

void CGauge::Draw(const Rect& r) {
    if (!gDC) return;
    G::Draw3DFrame(r, 1, false, G::Get3DLook());
    const Rect inner = r.Inset(2, 2);
    Rect bar{inner.left, inner.top, inner.left + BarWidth(inner.Width()), inner.bottom};
    if (bar.IsEmpty()) return;
    if (G::Get3DLook()) {
        G::Draw3DFrame(bar, 0, false, true);
        bar = bar.Inset(2, 2);
    }
    PaintIn(32, bar);
    G::ForeColor(31);
}

void CEnum::Draw(const Rect& r) {
    if (!gDC) return;
    const std::string text = FormatValue();
    // The inactive form below puts its text in the same rectangle as DrawFace does, so the text
    // does not jump when the field becomes active.
    if (IsActive()) return DrawFace(r, text, false);
    Look look(*this);
    G::DrawFieldFrame(*look, Rect{r.left + 4, r.top + 2, r.right - 16, r.bottom}, text.data(), std::int32_t(text.size()));
}

void CEnum::DrawFace(const Rect& r, const std::string& text, bool dimmed) {
    if (!gDC) return;
    Look look(*this);
    const bool look3D = G::Get3DLook();
    if (look3D) G::Draw3DFrame(r, 0, true, true);
    else G::FrameRect(r);
    const Rect button = Rect{r.right - 16, r.top, r.right, r.bottom}.Inset(look3D ? 2 : 1, look3D ? 2 : 1);
    G::DrawBitmapById(button, 135, 0, 0);
    if (dimmed) G::ForeColor(16);
    G::DrawFieldFrame(*look, Rect{r.left + 4, r.top + 2, r.right - 16, r.bottom}, text.data(), std::int32_t(text.size()));
    if (dimmed) G::ForeColor(31);
}

// ---- resource fields ----

void CIconField::Draw(const Rect& r) {
    if (!gDC || (resourceId_ == 0 && !changed_)) return;
    ResBackground(*this, r);
    G::PlotIconID(r, resourceId_, 0);
}

void CSmallIconField::Draw(const Rect& r) {
    if (!gDC || (resourceId_ == 0 && !changed_)) return;
    ResBackground(*this, r);
    G::DrawBitmapById(r, resourceId_, 0, 512);
}

void CPictField::Draw(const Rect& r) {
    if (!gDC) return;
    if (!HasPicture()) {
        if (resourceId_) G::PlotBitmapId(r, resourceId_, 0);
        return;
    }
    const Rect frame = PictureFrame();
    // The picture keeps its own size and is centred. One 100 wide in a field 60 wide starts 20
    // left of the field, which is why the drawing below is clipped to r.
    const std::int32_t left = r.left + (r.Width() - frame.Width()) / 2;
    const std::int32_t top = r.top + (r.Height() - frame.Height()) / 2;
    const Rect dest{left, top, left + frame.Width(), top + frame.Height()};
    Rect clip;
    G::GetClipRect(clip);
    DrawPictureHandle(pict_, dest, clip.Intersect(r), false);
    if (G::Get3DLook() && !IsActive()) {
        // dimmed: every other pixel, as a chessboard, keeps no more than the face colour of its own
        static const std::uint8_t kChess[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
        const Rect area = dest.Intersect(r).Intersect(clip);
        const auto brush = gDC->SelectBrush(platform::gfx::MakePatternBrush(kChess));
        const auto text = gDC->SetTextColor(G::GetColorByNumber(15));
        const auto back = gDC->SetBkColor(platform::gfx::Rgb(255, 255, 255));
        constexpr platform::gfx::Rop3 kPatternAndDest = 0x00A000C9;
        // Combining with AND leaves a pixel as it was under the white half of the pattern and
        // mixes in the face colour under the other half.
        if (!area.IsEmpty()) gDC->PatBlt(area.left, area.top, area.Width(), area.Height(), kPatternAndDest);
        // The brush and both colours are put back, since the port is shared with the boxes drawn
        // after this one.
        gDC->SetBkColor(back);
        gDC->SetTextColor(text);
        gDC->SelectBrush(brush);
    }
}

// ---- shapes ----

void CLineField::Draw(const Rect& r) {
    if (!gDC) return;
    G::MoveTo(r.left, r.top);
    G::LineTo(r.right, r.bottom);
}

void CRectField::Draw(const Rect& r) {
    if (!gDC) return;
    if (attrs_ & attr::kFilled) {
        if (G::GetPortDepth() == 1) {
            G::FrameRect(r);
        } else {
            PaintIn(32, r);
            G::ForeColor(31);
        }
        return;
    }
    // With the 3D look a rectangle one pixel thick becomes an etched line, made of two strokes;
    // other rectangles get a plain frame.
    if (!G::Get3DLook() || (r.Height() != 1 && r.Width() != 1)) {
        G::FrameRect(r);
        return;
    }
    const bool horizontal = r.Height() == 1;
    G::ForeColor(16);
    G::MoveTo(r.left, r.top);
    G::LineTo(horizontal ? r.right - 1 : r.left, horizontal ? r.top : r.bottom - 1);
    G::ForeColor(20);
    // The second stroke runs beside the first: for a horizontal line at y 5 it lies at y 6, for a
    // vertical one at x 5 it lies at x 6.
    const std::int32_t dx = horizontal ? 0 : 1, dy = horizontal ? 1 : 0;
    G::MoveTo(r.left + dx, r.top + dy);
    G::LineTo((horizontal ? r.right - 1 : r.left) + dx, (horizontal ? r.top : r.bottom - 1) + dy);
    G::ForeColor(31);
}

void CRoundRectField::Draw(const Rect& r) {
    if (gDC) G::FrameRoundRect(r, 16, 16);
}

void COvalField::Draw(const Rect& r) {
    if (gDC) G::FrameOval(r);
}

}  // namespace tw::forms
