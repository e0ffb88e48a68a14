// Drags between this program and other programs on the same display: what a
// drop target of ours is told of a drag that another program started, and the
// data it reads from it in our clipboard formats.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tw/platform/gfx/Geometry.h"

namespace tw::platform::ui {

// The effects a drag allows and a drop takes (0: none).
enum : std::uint32_t { kForeignCopy = 1, kForeignMove = 2 };

// The data a drag from another program offers.
class ForeignData {
public:
    virtual ~ForeignData() = default;
    // The clipboard formats the offered targets give (text, RTF, files, images, registered names).
    virtual std::vector<std::uint32_t> Formats() = 0;
    // The data in one format; nothing when the source has none or does not answer.
    virtual std::optional<std::vector<std::uint8_t>> Get(std::uint32_t format) = 0;
};

// The program's side of drags coming from other programs (WindowSystem::SetForeignDropSink).
class ForeignDropSink {
public:
    virtual ~ForeignDropSink() = default;
    // The drag is over a screen point (entered: the first time it is over our windows); the
    // effect a drop there would take.
    virtual std::uint32_t Over(ForeignData& data, gfx::Point at, std::uint32_t allowed, bool entered) = 0;
    // The drag went away without a drop.
    virtual void Leave() = 0;
    // The drag was dropped at a screen point; the effect taken, 0 when refused.
    virtual std::uint32_t Drop(ForeignData& data, gfx::Point at, std::uint32_t allowed) = 0;
};

}  // namespace tw::platform::ui
