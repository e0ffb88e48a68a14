// gifview: shows GIF pictures. Decoded once per instance; every paint draws
// the cached rows.
#include <cstring>

#include "Skeleton.h"
#include "tw/viewers/Extensions.h"
#include "tw/viewers/GifDecoder.h"

namespace tw::viewers {

namespace {

constexpr std::uint32_t kGifType = 0x47494666;  // 'GIFf'
constexpr std::uint8_t kName[] = "\x12Windows GIF Viewer";

struct GifCache : DecodedCache {
    GifPicture picture;
};

std::int32_t Match(const tCXMatch& m) {
    // Without any bytes the file type alone decides. One to five bytes are too few for the
    // signature and answer 0, whatever the type.
    if (m.length < 6) return (m.length == 0 && m.fileType == kGifType) ? 50 : 0;
    if (!m.data) return 0;
    // Five bytes are compared for GIF87, so any sixth byte passes; GIF89a must match whole.
    if (std::memcmp(m.data, "GIF87", 5) == 0 || std::memcmp(m.data, "GIF89a", 6) == 0) return 50;
    return 0;
}

bool Size(const InstanceRecord& r, std::uint16_t& width, std::uint16_t& height) {
    // Takes the screen size from the header without decoding, so a picture with damaged image data
    // still has bounds.
    return GifDecoder::ReadScreenSize(r.data, r.count, width, height);
}

bool Draw(InstanceRecord& r, tCXParamBlock* block) {
    if (!r.cache) {
        auto cache = std::make_unique<GifCache>();
        cache->picture = GifDecoder::Decode(r.data, r.count);
        r.cache = std::move(cache);
    }
    const GifPicture& pic = static_cast<const GifCache&>(*r.cache).picture;
    // Only this status is reported as a failure. After the others, the images decoded so far are
    // still drawn.
    if (pic.status == GifStatus::kTooLarge) return false;
    if (!block->jumpTable || !block->jumpTable->drawIndexRows) return true;
    const tCXRect clip = DrawClip(r);
    if (clip.right <= clip.left || clip.bottom <= clip.top) return true;
    for (const GifImage& img : pic.images) {
        if (img.rowsDone == 0) continue;
        // Image offsets count from the corner of the GIF screen, which lies at the draw
        // rectangle's corner.
        const std::int32_t x = r.rect.left + img.left;
        const std::int32_t y = r.rect.top + img.top;
        if (!img.interlaced || img.rowsDone == img.height) {
            // The done rows of a plain image are the top ones.
            block->jumpTable->drawIndexRows(block, r.context, &clip, x, y, img.width, img.rowsDone,
                                            img.indexes.data(), img.width, img.colours);
            continue;
        }
        // The done rows of an unfinished interlaced image are scattered, so each is drawn alone
        // and the gaps, which hold index 0, stay unpainted. With height 16 and three rows done,
        // these are rows 0, 8 and 4.
        for (std::uint32_t n = 0; n < img.rowsDone; ++n) {
            std::uint32_t row = GifRowOrder(n, img.height, true);
            block->jumpTable->drawIndexRows(block, r.context, &clip, x, y + std::int32_t(row), img.width, 1,
                                            img.indexes.data() + std::size_t(row) * img.width, img.width,
                                            img.colours);
        }
    }
    return true;
}

const ExtensionFormat kGif = {
    "GIF", 3, 6, kGifType, kName, "Untitled.gif", "GIF Files (*.GIF)|*.GIF|All Files (*.*)|*.*|",
    false, Match, Size, Draw, true,
};

}  // namespace

std::int32_t GifViewMain(tCXParamBlock* block) { return SkeletonMain(kGif, block); }

}  // namespace tw::viewers
