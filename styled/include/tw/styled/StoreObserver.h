// What a styled text store tells its owner after each change, so that line
// layout and the selection follow the text.
#pragma once

#include <cstdint>

namespace tw::styled {

class StoreObserver {
public:
    virtual ~StoreObserver() = default;
    // len characters were inserted at `at`; inBatch is true while a styled insertion is open.
    virtual void TextInserted(std::int32_t at, std::int32_t len, bool inBatch) = 0;
    // len characters were removed at `at`.
    virtual void TextDeleted(std::int32_t at, std::int32_t len, bool inBatch) = 0;
    // The styles of [start, end) changed, or a styled insertion of [start, end) was closed.
    virtual void StyleChanged(std::int32_t start, std::int32_t end, bool inBatch) = 0;
};

}  // namespace tw::styled
