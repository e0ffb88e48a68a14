/*
 * Appends one resource id to a list pane as a raw 16-bit value, and returns 1 when there is no
 * pane.
 */
#include "tw/foundation/ResourceIdList.h"

namespace tw::foundation {

int AddResourceIdToList(std::uint32_t, std::int32_t id, ConstStringPtr, void* fill) {
    auto* f = static_cast<ResourceIdListFill*>(fill);
    if (!f || !f->pane) return 1;
    const auto shortId = static_cast<std::int16_t>(id);
    f->pane->AddString(f->nextItem++, &shortId, static_cast<std::int16_t>(sizeof shortId));
    return 0;
}

}  // namespace tw::foundation
