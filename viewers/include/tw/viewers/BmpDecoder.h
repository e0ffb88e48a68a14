// A Windows bitmap decoder: file bytes in, 32-bit pixels out. Headers of
// 12, 40, 108 and 124 bytes; 1, 4, 8, 16, 24 and 32 bits; uncompressed,
// run-length (RLE8, RLE4) and bit fields; bottom-up and top-down rows.
// Rows decoded before an error are kept; run-length pixels past a row are
// dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw::viewers {

enum class BmpStatus {
    kOk,
    kNotBmp,        // no "BM", a header size other than 12, 40, 108 or 124, or a cut header
    kBadHeader,     // bad sizes, planes, bit count, compression, colour count or pixel offset
    kTooLarge,      // past the pixel cap
    kTruncated,     // the pixel data ended before the last row
    kBadRun,        // a run-length delta past the row or the picture
};

struct BmpInfo {
    std::uint32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;       // absolute
    bool topDown = false;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colourCount = 0; // entries of the colour table
    std::uint32_t dataOffset = 0;  // where the pixel bits start
};

struct BmpPicture {
    BmpInfo info;
    // width * height pixels 0x00RRGGBB, top row first; rows not decoded are 0.
    std::vector<std::uint32_t> pixels;
    // The display rows [firstRow, firstRow + rowCount) are decoded.
    std::uint32_t firstRow = 0;
    std::uint32_t rowCount = 0;
    BmpStatus status = BmpStatus::kNotBmp;
};

class BmpDecoder {
public:
    static constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t(1) << 26;

    // Reads and checks the file and information headers; the status says what is wrong.
    static BmpStatus ReadInfo(const std::uint8_t* data, std::size_t size, BmpInfo& info);
    // Decodes the pixels; the status says why decoding stopped, and what was decoded stays.
    static BmpPicture Decode(const std::uint8_t* data, std::size_t size,
                             std::uint64_t maxPixels = kDefaultMaxPixels);
};

}  // namespace tw::viewers
