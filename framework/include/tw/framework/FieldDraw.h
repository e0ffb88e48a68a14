// Field drawing for the fields of forms: fonts resolved through the parent
// chain, 3-D and plain frames, and field text.
#pragma once

#include <cstdint>

#include "tw/framework/Rects.h"

namespace tw::framework {

// What a field tells the field-drawing operations.
struct FieldLook {
    std::int16_t font = 0;  // -1 system, 0 inherit, else the font number
    std::int16_t size = 0;  // 0 inherit
    const FieldLook* parent = nullptr;
    std::uint8_t style = 0;       // TextFace bits; 0x04 also draws an underline
    std::uint8_t frameFlags = 0;  // bit 7 3-D frame, bit 3 filled, bit 5 selected text colour
    std::uint8_t textFlags = 0;   // bit 1 highlighted, bit 2 wrapped, bits 3-4 alignment, bit 5 password
    std::uint8_t vertFlags = 0;   // bit 0 centre, bit 1 bottom
};

namespace Grfx {

// The font and size a field draws with, from the first ancestor that names them.
void ResolveFieldFont(const FieldLook& field, std::int32_t& font, std::int32_t& size);
// UseFont with the resolved font and size and the field's style (underline cleared); the line height.
std::int32_t GetFieldLineHeight(const FieldLook& field);
// Style 0 raised, 1 sunken, 2 etched, 3 plain frame, 4 none; 3-D only when use3D and the port is deeper than 2 bits.
void Draw3DFrame(const Rect& r, int style, bool filled, bool use3D);
void DrawFieldFrame(const FieldLook& field, const Rect& r, const char* text, std::int32_t length);

}  // namespace Grfx
}  // namespace tw::framework
