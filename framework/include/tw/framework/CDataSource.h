// Data offered by a drag or a drop in formats: what the drop side asks of the
// drag side, in this program or (through the display) in another.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tw::framework {

class CDataSource {
public:
    virtual ~CDataSource() = default;
    // The data of item `index` (-1: the whole, or item 0) in a format; nothing when it has none.
    virtual std::optional<std::vector<std::uint8_t>> GetData(std::uint32_t format, std::int32_t index) = 0;
    // Whether GetData would answer, without making the data.
    virtual bool QueryGetData(std::uint32_t format, std::int32_t index) = 0;
    // The formats offered, most wanted first.
    virtual std::vector<std::uint32_t> Formats() = 0;
};

}  // namespace tw::framework
