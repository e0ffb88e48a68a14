#include "tw/foundation/ResourceIdList.h"

namespace tw::foundation {

int AddResourceIdToList(std::int16_t id, void* fill) {
    auto* f = static_cast<ResourceIdListFill*>(fill);
    if (!f || !f->pane) return 0;
    f->pane->AddString(f->nextItem++, &id, static_cast<std::int16_t>(sizeof id));
    return 1;
}

}  // namespace tw::foundation
