// bmpview: shows Windows bitmaps. Decoded once per instance; every paint
// draws the cached pixels.
#include <cstring>

#include "Skeleton.h"
#include "tw/viewers/BmpDecoder.h"
#include "tw/viewers/Extensions.h"

namespace tw::viewers {

namespace {

// A Pascal string: the first byte, 0x12, is the count 18, the length of the text after it. Change
// the text and the count must change with it.
constexpr std::uint8_t kName[] = "\x12Windows BMP Viewer";

struct BmpCache : DecodedCache {
    BmpPicture picture;
};

// 50 for "BM" with an information header of a size we read (at byte 14), else 0.
std::int32_t Match(const tCXMatch& m) {
    // The header size ends at byte 17, so anything under 18 bytes is turned down before a byte is
    // read.
    if (m.length < 18 || !m.data || m.data[0] != 'B' || m.data[1] != 'M') return 0;
    std::uint32_t header = m.data[14] | (m.data[15] << 8) | (m.data[16] << 16) | (std::uint32_t(m.data[17]) << 24);
    return (header == 12 || header == 40 || header == 108 || header == 124) ? 50 : 0;
}

bool Size(const InstanceRecord& r, std::uint16_t& width, std::uint16_t& height) {
    BmpInfo info;
    if (BmpDecoder::ReadInfo(r.data, r.count, info) != BmpStatus::kOk) return false;
    // The skeleton keeps sizes in 16 bits; a width of 65536 would wrap to 0.
    if (info.width > 0xFFFF || info.height > 0xFFFF) return false;
    width = std::uint16_t(info.width);
    height = std::uint16_t(info.height);
    return true;
}

bool Draw(InstanceRecord& r, tCXParamBlock* block) {
    // Append drops the cache when data arrives, so an empty cache means these bytes are not
    // decoded yet. A failed decode is cached too and is not tried again.
    if (!r.cache) {
        auto cache = std::make_unique<BmpCache>();
        cache->picture = BmpDecoder::Decode(r.data, r.count);
        r.cache = std::move(cache);
    }
    const BmpPicture& pic = static_cast<const BmpCache&>(*r.cache).picture;
    if (pic.status == BmpStatus::kTooLarge) return false;
    if (pic.rowCount == 0 || !block->jumpTable || !block->jumpTable->drawPixels) return true;
    const tCXRect clip = DrawClip(r);
    if (clip.right <= clip.left || clip.bottom <= clip.top) return true;
    const std::uint32_t w = std::uint32_t(pic.info.width);
    // The target and the source skip the same rows: with firstRow 10 and w 100, drawing starts at
    // top + 10 from pixel 1000.
    block->jumpTable->drawPixels(block, r.context, &clip, r.rect.left, r.rect.top + std::int32_t(pic.firstRow), w,
                                 pic.rowCount, pic.pixels.data() + std::size_t(pic.firstRow) * w, w);
    return true;
}

const ExtensionFormat kBmp = {
    "BM", 2, 18, 0, kName, "Untitled.bmp", "BMP Files (*.BMP)|*.BMP|All Files (*.*)|*.*|",
    true, Match, Size, Draw, false,  // its save routine is reached by no command: each answers 5005
};

}  // namespace

std::int32_t BmpViewMain(tCXParamBlock* block) { return SkeletonMain(kBmp, block); }

}  // namespace tw::viewers
