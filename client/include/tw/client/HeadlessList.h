// The scripted client's listing of a container: opens it, waits for the whole
// list and prints one line per item.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "tw/Types.h"

namespace tw::client {

class CTWApp;

// Opens object `objId` (index 0), idles with `idle` until its list is complete, and prints
// "item <index> <kind> <unread 0/1> <name>|<subject>" per item, then "items <count>".
// 0, the open's result, 1014 when the object is no container, or 4037 when no answer came
// or `idle` gave up (returned false) first.
Result ListContainer(CTWApp& app, std::int16_t objId, std::FILE* out, const std::function<bool()>& idle);

}  // namespace tw::client
