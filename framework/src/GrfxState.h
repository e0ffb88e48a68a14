// The drawing layer's global state, shared by its source files.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tw/framework/Grfx.h"

namespace tw::framework {
class CFontMapper;
}

namespace tw::framework::Grfx::detail {

// The program's one font mapper.
CFontMapper*& MapperSlot();

struct State {
    std::int32_t resX = 72, resY = 72;
    std::int32_t magnification = 0;
    std::int32_t family = 0, charset = 1, outPrecision = 4, fontSize = 10, editorFontSize = -1;
    std::string face;
    gfx::PalettePtr palette;
    std::vector<std::uint16_t> cache;  // 4096 slots: palette index + 1, 0 unknown
    gfx::ColorRef foreRGB = 0;
    gfx::LogFont font;
    bool fontDirty = true;
    std::int32_t fontNumber = -1;
    gfx::FontPtr realized;  // the font made from the record
    gfx::DeviceContext* realizedIn = nullptr;
    std::int32_t usedNumber = -1, usedSize = -1, usedStyle = 0;
    FontInfo usedInfo;
    bool printing = false;
    bool look3D = true;
    GraphicsResources* resources = nullptr;
    MouseInput* mouse = nullptr;
    std::function<bool(const char*, std::int32_t)> composition;
};

State& S();

// The port state a push or a print keeps and gives back: colour and font.
struct PortState {
    gfx::ColorRef foreRGB = 0;
    gfx::LogFont font;
    std::int32_t fontNumber = -1;
    gfx::FontPtr realized;
    std::int32_t usedNumber = -1, usedSize = -1, usedStyle = 0;
    FontInfo usedInfo;
};
PortState SavePort();
// Makes the port state what was kept; the font is made again for the next text.
void RestorePort(const PortState& kept);

// Reports a failed check of the drawing layer under its source name.
void Check(bool ok, const char* expression, const char* source);

}  // namespace tw::framework::Grfx::detail
