// Choice lists from hostile text: parse, and show and parse values through a choice field.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tw/forms/CLongField.h"
#include "tw/forms/CStringField.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto choices = tw::forms::ParseChoices(text);
    tw::forms::CEnum e;
    e.AddExtraData(tw::forms::key::kChoices, data, std::uint32_t(size));
    for (const auto& c : choices) {
        e.SetLong(c.value);
        e.FormatValue();
        e.SetText(c.name.data(), std::int32_t(c.name.size()));
    }
    e.StoreRow(std::int32_t(size % 7));
    return 0;
}
