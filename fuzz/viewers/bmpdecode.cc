// The BMP decoder on arbitrary bytes: the decoded rows lie inside the picture.
#include <cstdlib>

#include "tw/viewers/BmpDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::viewers;
    BmpPicture p = BmpDecoder::Decode(data, size, std::uint64_t(1) << 22);
    if (p.rowCount && (std::uint64_t(p.firstRow) + p.rowCount > std::uint64_t(p.info.height) ||
                       p.pixels.size() != std::size_t(p.info.width) * std::size_t(p.info.height)))
        std::abort();
    return 0;
}
