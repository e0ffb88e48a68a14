// Format names as other programs register them: a name gives a data type only in the
// private form, and then exactly the number it spells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tw/framework/CParcel.h"
#include "tw/framework/TransferFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    std::uint32_t type = tw::framework::PrivateNameToType(name);
    if (type == tw::framework::kParcelNone) return 0;
    std::string digits = name.substr(std::string("Tarnwick Data Format:").size());
    if (std::stoull(digits) != type) std::abort();
    return 0;
}
