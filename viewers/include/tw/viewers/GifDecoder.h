// A GIF decoder (87a and 89a): bytes in, one array of colour indexes per
// image out. Every image keeps the rows decoded before an error, so a
// damaged or cut file shows what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tw::viewers {

// An allocator whose arrays start unwritten: the decoder writes every index itself, and a
// zero fill of a large picture's fresh pages costs as much as decoding it.
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using GifIndexes = std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>>;

enum class GifStatus {
    kOk,
    kNotGif,        // fewer than 13 bytes, or no "GIF" at the start
    kTruncated,     // the data ended inside a block
    kBadCodeSize,   // an initial code size outside 2-8
    kBadCode,       // a code past the next free one, or a first code that is not a literal
    kTooLarge,      // an image past the pixel cap
};

struct GifImage {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool interlaced = false;
    // 256 entries of (blue, green, red, 0); entries past the file's table are black.
    std::uint8_t colours[1024] = {};
    // width * height indexes, top row first, in display order.
    GifIndexes indexes;
    // Rows decoded, in the order the file stores them (the first rowsDone
    // entries of GifRowOrder are complete).
    std::uint32_t rowsDone = 0;
};

struct GifPicture {
    std::uint16_t width = 0;    // logical screen
    std::uint16_t height = 0;
    std::vector<GifImage> images;
    GifStatus status = GifStatus::kNotGif;
};

class GifDecoder {
public:
    // Images of more pixels than this are refused (kTooLarge).
    static constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t(1) << 26;

    // Reads the logical screen size; false when the data is no GIF header.
    static bool ReadScreenSize(const std::uint8_t* data, std::size_t size, std::uint16_t& width,
                               std::uint16_t& height);
    // Decodes every image; status says why decoding stopped (kOk at the trailer or at an
    // unknown block), and the images hold what was decoded before.
    static GifPicture Decode(const std::uint8_t* data, std::size_t size,
                             std::uint64_t maxPixels = kDefaultMaxPixels);
};

// The display row of the n-th row the file stores (interlaced: 0, 8, 16, ..., 4, 12, ...,
// 2, 6, ..., 1, 3, ...); n itself when not interlaced or out of range.
std::uint32_t GifRowOrder(std::uint32_t n, std::uint32_t height, bool interlaced);

}  // namespace tw::viewers
