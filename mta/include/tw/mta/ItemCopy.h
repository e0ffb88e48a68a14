// Copies of items between a session's containers: a message or form document is
// made anew in the target with the source's envelope, names and parts (its
// attached files copied too); a file is copied under a new name and listed in
// the target.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::mta {

// Copies item (its object source) into the open container target for the current session:
// 0 with *placed the new item's index; 1014 for an object that is neither a document nor a
// file, the create's codes (1030, 1042), or the store's code, with nothing left behind.
Result CopyItem(kernel::OCB& target, const kernel::ObjSpec& source, const kernel::ItemRec& item,
                std::int32_t* placed);

}  // namespace tw::mta
