/*
 * Decodes a dialog template from a block of big-endian bytes: a fixed header, two zero-terminated
 * strings, then one record for each item the header counted. A small cursor walks the bytes and
 * remembers any short read in a flag, so the parser reads a run of fields and tests once. The
 * fields carry no tags, so the order of the reads is the format.
 */
#include "tw/platform/ui/DialogTemplate.h"

namespace tw::platform::ui {
namespace {

struct In {
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool ok = true;
    std::uint32_t U(int n) {
        if (end - p < n) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        // The first byte ends up highest: 01 02 gives 258.
        for (int i = 0; i < n; ++i) v = (v << 8) | *p++;
        return v;
    }
    std::string Str() {
        const std::uint8_t* q = p;
        while (q < end && *q) ++q;
        if (q == end) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p), std::size_t(q - p));
        p = q + 1;
        return s;
    }
};

}  // namespace

std::optional<DialogTemplate> DialogTemplate::Parse(const std::uint8_t* data, std::size_t size) {
    In in{data, data + size};
    DialogTemplate t;
    t.style = in.U(4);
    std::uint32_t count = in.U(2);
    t.x = std::int16_t(in.U(2));
    t.y = std::int16_t(in.U(2));
    t.cx = std::int16_t(in.U(2));
    t.cy = std::int16_t(in.U(2));
    t.fontSize = std::uint16_t(in.U(2));
    t.font = in.Str();
    t.caption = in.Str();
    // Tested before the loop, so a failed header or a count over 255 builds no items.
    if (!in.ok || count > 255) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        Item item;
        item.style = in.U(4);
        item.x = std::int16_t(in.U(2));
        item.y = std::int16_t(in.U(2));
        item.cx = std::int16_t(in.U(2));
        item.cy = std::int16_t(in.U(2));
        item.id = std::uint16_t(in.U(2));
        item.className = in.Str();
        item.text = in.Str();
        if (!in.ok) return std::nullopt;
        t.items.push_back(std::move(item));
    }
    return t;
}

}  // namespace tw::platform::ui
