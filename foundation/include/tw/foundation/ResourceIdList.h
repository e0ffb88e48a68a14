// Filling a list pane with the ids of enumerated resources, through a small
// interface so that this library does not depend on the window framework.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::foundation {

// What the fill needs of a list pane.
class ListItemTarget {
public:
    virtual ~ListItemTarget() = default;
    // Sets the item data of item number item to size bytes at data; returns the list's answer.
    virtual std::int32_t AddString(std::int16_t item, const void* data, std::int16_t size) = 0;
};

// The user data of AddResourceIdToList: the pane and the running item number.
struct ResourceIdListFill {
    ListItemTarget* pane = nullptr;
    std::int16_t nextItem = 0;
};

// Resource enumeration call-back (fill is a ResourceIdListFill): adds id as
// 2-byte item data under the next item number and raises the number; returns
// 0 (go on), or 1 (stop) for a null fill or pane.
int AddResourceIdToList(std::uint32_t type, std::int32_t id, ConstStringPtr name, void* fill);

}  // namespace tw::foundation
