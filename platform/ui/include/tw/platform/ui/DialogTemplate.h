// A dialog as resource data of type 5 describes it: the box and its items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw::platform::ui {

class DialogTemplate {
public:
    struct Item {
        std::uint32_t style = 0;
        std::int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
        std::uint16_t id = 0;
        std::string className;  // "BUTTON", "STATIC", "EDIT"
        std::string text;
    };

    // Parses big-endian data: u32 style, u16 count, i16 x, y, cx, cy, u16
    // font size, C strings font and caption, then per item u32 style, i16 x,
    // y, cx, cy, u16 id, C strings class and text. Empty when the data ends
    // early or holds more than 255 items.
    static std::optional<DialogTemplate> Parse(const std::uint8_t* data, std::size_t size);

    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint16_t fontSize = 0;
    std::string font;
    std::string caption;
    std::vector<Item> items;
};

}  // namespace tw::platform::ui
