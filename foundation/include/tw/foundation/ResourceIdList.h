// Filling a list pane with the ids of enumerated resources, through a small
// interface so that this library does not depend on the window framework.
#pragma once

#include <cstdint>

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

// Enumeration call-back: adds id as 2-byte item data under fill's next item
// number and raises the number; returns 1 (go on), or 0 for a null fill or pane.
int AddResourceIdToList(std::int16_t id, void* fill);

}  // namespace tw::foundation
