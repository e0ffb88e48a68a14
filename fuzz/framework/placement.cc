// Placement values as the INI file holds them.
#include <cstdint>
#include <string>

#include "tw/framework/WindowPlacements.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    tw::framework::PlacementRecord r;
    if (tw::framework::ParsePlacement(text.c_str(), r) && r.reserved != -1 && text.find(',') == std::string::npos)
        __builtin_trap();  // one number alone leaves the reserved word at -1
    return 0;
}
