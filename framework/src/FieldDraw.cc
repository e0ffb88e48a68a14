/*
 * Draws the frame and text of a field with the drawing state in gDC, and does nothing when gDC is
 * null. DrawFieldFrame is the full path: border first, then font choice, background, text and
 * underline, each inside the rectangle the border leaves. Fonts come from a chain of FieldLook
 * parents, and measuring a line also selects its font. Pen and text colours are shared state, so
 * the order of colour calls matters.
 */
#include "tw/framework/FieldDraw.h"

#include <algorithm>
#include <string>

#include "GrfxState.h"

namespace tw::framework::Grfx {

// Walks from the field to its ancestors and takes font and size separately, each from the nearest
// level that sets it. Zero means inherit; font -1 means font 0 chosen outright. A field with font
// 0 and size 12 under a parent with font -1 and size 9 gets font 0, size 12.
void ResolveFieldFont(const FieldLook& field, std::int32_t& font, std::int32_t& size) {
    font = 0;
    size = 0;
    bool haveFont = false, haveSize = false;
    const FieldLook* f = &field;
    for (; f && !(haveFont && haveSize); f = f->parent) {
        if (!haveFont && f->font != 0) {
            font = f->font == -1 ? 0 : f->font;
            haveFont = true;
        }
        if (!haveSize && f->size != 0) {
            size = f->size;
            haveSize = true;
        }
    }
    if (!haveFont) font = 1;
    // Needs the font settled first, since the fallback size depends on it.
    if (!haveSize) size = font == 0 ? 10 : DefaultFontSize();
}

std::int32_t GetFieldLineHeight(const FieldLook& field) {
    std::int32_t font, size;
    ResolveFieldFont(field, font, size);
    // Bit 4 is underline, which DrawFieldFrame draws itself as a line.
    return UseFont(font, size, field.style & ~4);
}

namespace {

void HLine(std::int32_t number, std::int32_t x0, std::int32_t x1, std::int32_t y) {
    if (x1 <= x0) return;
    ForeColor(number);
    MoveTo(x0, y);
    LineTo(x1, y);
}

void VLine(std::int32_t number, std::int32_t x, std::int32_t y0, std::int32_t y1) {
    if (y1 <= y0) return;
    ForeColor(number);
    MoveTo(x, y0);
    LineTo(x, y1);
}

// One ring of a 3-D border: `lt` on the top and left, `rb` on the bottom and right; 0 leaves a side.
void Ring(const Rect& r, std::int32_t lt, std::int32_t rb) {
    if (EmptyRect(r)) return;
    if (lt) {
        HLine(lt, r.left, r.right, r.top);
        VLine(lt, r.left, r.top, r.bottom);
    }
    if (rb) {
        // Drawn after `lt`, so the top right and bottom left corners take `rb`.
        HLine(rb, r.left, r.right, r.bottom - 1);
        VLine(rb, r.right - 1, r.top, r.bottom);
    }
}

}  // namespace

void Draw3DFrame(const Rect& r, int style, bool filled, bool use3D) {
    if (!gDC) return;
    if (use3D && GetPortDepth() > 2) {
        Rect inner = r.Inset(2, 2);
        if (filled) {
            EraseRect(inner);
        } else {
            gfx::ColorRef keep = GetForeRGB();
            SetForeRGB(GetColorByNumber(15));
            PaintRect(inner);
            SetForeRGB(keep);
        }
        Rect in1 = r.Inset(1, 1);
        switch (style) {
        case 0:  // raised
            Ring(r, 20, 0);
            Ring(in1, 0, 16);
            break;
        case 1:  // sunken
            Ring(r, 16, 20);
            Ring(in1, 15, 0);
            break;
        case 2:  // etched
            Ring(r, 16, 20);
            Ring(in1, 20, 16);
            break;
        case 3: FrameRect(r); break;
        // Style 4 lands here: the interior is painted but gets no border, while the flat path
        // below draws nothing for it.
        default: break;
        }
        ForeColor(31);
        return;
    }
    if (style == 4) return;
    EraseRect(r);
    FrameRect(r);
}

void DrawFieldFrame(const FieldLook& field, const Rect& rect, const char* text, std::int32_t length) {
    if (!gDC) return;
    Rect r = rect;
    if (field.frameFlags & 0x80) {
        Draw3DFrame(rect, 1, (field.frameFlags & 0x08) != 0, Get3DLook());
        r = r.Inset(2, 2);
    }
    // Called for its side effect: it selects the font that UsedFontInfo and TextWidth then
    // measure.
    GetFieldLineHeight(field);
    const FontInfo& fi = UsedFontInfo();
    bool selected = (field.frameFlags & 0x20) != 0;
    if (selected) ForeColor(14);
    gfx::ColorRef oldBack = gDC->BkColor();
    if ((field.textFlags & 0x02) && GetPortDepth() > 1) {
        gfx::ColorRef keep = GetForeRGB();
        gfx::ColorRef textColour = gDC->TextColor();
        SetForeRGB(GetColorByNumber(32));
        PaintRect(r);
        SetForeRGB(keep);
        gDC->SetTextColor(textColour);
        gDC->SetBkColor(GetColorByNumber(32));
    }
    std::string shown;
    // Masked text never reads `text`, only its length.
    if (field.textFlags & 0x20)
        shown.assign(std::size_t(std::max(0, length)), '*');
    else if (text && length > 0)
        shown.assign(text, std::size_t(length));
    std::int32_t n = std::int32_t(shown.size());
    if (field.textFlags & 0x04) {
        bool b3 = (field.textFlags & 0x08) != 0, b4 = (field.textFlags & 0x10) != 0;
        int align = b3 && b4 ? 1 : b3 ? -1 : b4 ? 2 : 0;
        DrawTextAligned(shown.data(), n, Rect{r.left + 1, r.top, r.right - 1, r.bottom}, align);
    } else {
        std::int32_t baseline = fi.ascent;
        bool underline = (field.style & 0x04) != 0;
        if (field.vertFlags & 0x01)
            baseline = (r.Height() - (fi.ascent + fi.descent)) / 2 + fi.ascent;
        else if (field.vertFlags & 0x02)
            baseline = r.Height() - fi.descent - (underline ? 2 : 0);
        Rect box = r;
        if (field.textFlags & 0x08) box.left = r.right - TextWidth(shown.data(), n) - 3;
        // Right-aligned text wider than the field would start left of it; the clamp keeps its
        // beginning in view.
        DrawTruncText(Rect{std::max(box.left, r.left - 1), box.top, box.right, box.bottom}, baseline, shown.data(), n);
        if (underline) {
            MoveTo(r.left, r.top + baseline + 2);
            LineTo(r.right - 1, r.top + baseline + 2);
        }
    }
    gDC->SetBkColor(oldBack);
    if (selected) ForeColor(31);
}

}  // namespace tw::framework::Grfx
