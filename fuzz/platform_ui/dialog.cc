// Dialog resources.
#include <cstdint>

#include "tw/platform/ui/DialogTemplate.h"

// Parses the input as a dialog template; a parsed one may hold at most 255 items.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto t = tw::platform::ui::DialogTemplate::Parse(data, size);
    if (t && t->items.size() > 255) __builtin_trap();
    return 0;
}
