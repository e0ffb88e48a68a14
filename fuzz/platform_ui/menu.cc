// Menu and accelerator resources.
#include <cstdint>

#include "tw/platform/ui/AcceleratorTable.h"
#include "tw/platform/ui/Menu.h"

// Parses the input as a menu, then as an accelerator table, and runs one lookup on each that
// parses, ignoring the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto m = tw::platform::ui::Menu::FromResource(data, size)) m->FindCommand(0xFFFF, nullptr);
    if (auto t = tw::platform::ui::AcceleratorTable::FromResource(data, size)) t->Match(0x41, 'a', 0);
    return 0;
}
