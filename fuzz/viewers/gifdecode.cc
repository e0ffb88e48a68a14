// The GIF decoder on arbitrary bytes: every image's done rows lie inside it.
#include <cstdlib>

#include "tw/viewers/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::viewers;
    GifPicture p = GifDecoder::Decode(data, size, std::uint64_t(1) << 22);
    for (const GifImage& img : p.images) {
        if (img.rowsDone > img.height) std::abort();
        if (img.rowsDone && img.indexes.size() != std::size_t(img.width) * img.height) std::abort();
    }
    return 0;
}
