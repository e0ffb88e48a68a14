#include "tw/viewers/GifDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tw::viewers {

namespace {

constexpr int kMaxCodeWidth = 12;
constexpr int kTableSize = 1 << kMaxCodeWidth;

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The next byte, or -1 at the end.
    int Byte() { return pos_ < size_ ? data_[pos_++] : -1; }
    bool Bytes(std::uint8_t* out, std::size_t n) {
        if (size_ - pos_ < n) {
            pos_ = size_;
            return false;
        }
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // Skips data sub-blocks up to the zero length; false when the data ends first.
    bool SkipSubBlocks() {
        for (;;) {
            int n = Byte();
            if (n < 0) return false;
            if (n == 0) return true;
            if (size_ - pos_ < std::size_t(n)) {
                pos_ = size_;
                return false;
            }
            pos_ += n;
        }
    }
    // Appends the data sub-blocks to out; false when the data ends before the zero length.
    bool GatherSubBlocks(std::vector<std::uint8_t>& out) {
        // One reservation for the whole chain: growing by doubling copies a large image's codes
        // again and again into fresh pages.
        std::size_t need = 0;
        for (std::size_t at = pos_; at < size_ && data_[at] != 0; at += 1 + data_[at]) need += data_[at];
        out.reserve(out.size() + std::min(need, size_ - pos_));
        for (;;) {
            int n = Byte();
            if (n < 0) return false;
            if (n == 0) return true;
            std::size_t take = std::min<std::size_t>(n, size_ - pos_);
            out.insert(out.end(), data_ + pos_, data_ + pos_ + take);
            pos_ += take;
            if (take < std::size_t(n)) return false;
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Reads `entries` colours of three bytes (red, green, blue) as (blue, green, red, 0).
bool ReadColourTable(Reader& in, int entries, std::uint8_t* table) {
    std::uint8_t rgb[768];
    std::memset(table, 0, 1024);
    if (!in.Bytes(rgb, std::size_t(entries) * 3)) return false;
    for (int i = 0; i < entries; ++i) {
        table[i * 4] = rgb[i * 3 + 2];
        table[i * 4 + 1] = rgb[i * 3 + 1];
        table[i * 4 + 2] = rgb[i * 3];
    }
    return true;
}

// Bytes the expander may write past the end of its output (see CopyString).
constexpr std::size_t kSlack = 16;

// Copies n bytes of the output to a later place of it, front to back, so that a string that
// overlaps its own copy repeats as LZW means it to. Far copies go 16 bytes at a time and may
// write up to 15 bytes past n, into bytes not decoded yet or the slack.
inline void CopyString(std::uint8_t* out, std::size_t dst, std::size_t src, std::size_t n) {
    if (dst - src >= 16) {
        for (std::size_t k = 0; k < n; k += 16) std::memcpy(out + dst + k, out + src + k, 16);
    } else {
        for (std::size_t k = 0; k < n; ++k) out[dst + k] = out[src + k];
    }
}

// The LZW expander over the gathered code bytes: writes at most `total` indexes to out (which
// has kSlack bytes more) and answers how many it wrote; status tells why it stopped early.
// Every table entry is a string the output already holds, so an entry is kept as the place of
// its first occurrence and its length, and emitting it is a copy.
class Expander {
public:
    std::size_t Expand(const std::uint8_t* codes, std::size_t codeBytes, int codeSize,
                       std::uint8_t* out, std::size_t total, GifStatus& status) {
        const std::uint32_t clear = 1u << codeSize;
        const std::uint32_t end = clear + 1;
        int width = codeSize + 1;
        std::uint32_t nextFree = clear + 2;
        std::uint32_t limit = 1u << width;
        std::int32_t prev = -1;
        std::size_t prevPos = 0;
        std::size_t pos = 0;
        std::uint64_t bits = 0;
        int bitCount = 0;
        std::size_t at = 0;
        status = GifStatus::kOk;
        auto lengthOf = [&](std::uint32_t code) -> std::size_t { return code < clear ? 1 : length_[code]; };
        while (pos < total) {
            if (bitCount < width) {
                if (codeBytes - at >= 8) {
                    std::uint64_t more;
                    std::memcpy(&more, codes + at, 8);
                    int take = (63 - bitCount) >> 3;
                    bits |= (more & ((std::uint64_t(1) << (take * 8)) - 1)) << bitCount;
                    bitCount += take * 8;
                    at += take;
                } else {
                    while (bitCount < width) {
                        if (at == codeBytes) {
                            status = GifStatus::kTruncated;
                            return pos;
                        }
                        bits |= std::uint64_t(codes[at++]) << bitCount;
                        bitCount += 8;
                    }
                }
            }
            std::uint32_t code = std::uint32_t(bits) & ((1u << width) - 1);
            bits >>= width;
            bitCount -= width;
            if (code == clear) {
                width = codeSize + 1;
                nextFree = clear + 2;
                limit = 1u << width;
                prev = -1;
                continue;
            }
            if (code == end) return pos;
            if (prev < 0) {
                // After a clear (or at the start) only a literal can come.
                if (code >= clear) {
                    status = GifStatus::kBadCode;
                    return pos;
                }
                prevPos = pos;
                out[pos++] = std::uint8_t(code);
                prev = std::int32_t(code);
                continue;
            }
            const std::size_t here = pos;
            if (code < clear) {
                out[pos++] = std::uint8_t(code);
            } else if (code < nextFree) {
                std::size_t n = std::min<std::size_t>(length_[code], total - pos);
                CopyString(out, pos, place_[code], n);
                pos += n;
            } else if (code == nextFree && nextFree < kTableSize) {
                // The code being defined: the previous string and its own first byte, which the
                // front-to-back copy of the previous string's place repeats.
                std::size_t n = std::min<std::size_t>(lengthOf(std::uint32_t(prev)) + 1, total - pos);
                CopyString(out, pos, prevPos, n);
                pos += n;
            } else {
                status = GifStatus::kBadCode;
                return pos;
            }
            if (nextFree < kTableSize) {
                place_[nextFree] = prevPos;
                length_[nextFree] = std::uint16_t(lengthOf(std::uint32_t(prev)) + 1);
                ++nextFree;
                if (nextFree == limit && width < kMaxCodeWidth) {
                    ++width;
                    limit <<= 1;
                }
            }
            prev = std::int32_t(code);
            prevPos = here;
        }
        return pos;
    }

private:
    std::size_t place_[kTableSize] = {};
    std::uint16_t length_[kTableSize] = {};
};

}  // namespace

std::uint32_t GifRowOrder(std::uint32_t n, std::uint32_t height, bool interlaced) {
    if (!interlaced || n >= height) return n;
    static constexpr std::uint32_t kStart[4] = {0, 4, 2, 1};
    static constexpr std::uint32_t kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        std::uint32_t rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (n < rows) return kStart[pass] + n * kStep[pass];
        n -= rows;
    }
    return n;
}

bool GifDecoder::ReadScreenSize(const std::uint8_t* data, std::size_t size, std::uint16_t& width,
                                std::uint16_t& height) {
    if (size < 13 || std::memcmp(data, "GIF", 3) != 0) return false;
    width = std::uint16_t(data[6] | (data[7] << 8));
    height = std::uint16_t(data[8] | (data[9] << 8));
    return true;
}

GifPicture GifDecoder::Decode(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels) {
    GifPicture pic;
    if (!ReadScreenSize(data, size, pic.width, pic.height)) return pic;
    Reader in(data + 13, size - 13);
    std::uint8_t flags = data[10];
    std::uint8_t global[1024] = {};
    pic.status = GifStatus::kOk;
    if ((flags & 0x80) && !ReadColourTable(in, 2 << (flags & 7), global)) {
        pic.status = GifStatus::kTruncated;
        return pic;
    }
    std::vector<std::uint8_t> codes;
    auto expander = std::make_unique<Expander>();
    for (;;) {
        int block = in.Byte();
        if (block < 0) {
            pic.status = GifStatus::kTruncated;
            return pic;
        }
        if (block == 0x21) {
            // Every extension label is followed by data sub-blocks.
            if (in.Byte() < 0 || !in.SkipSubBlocks()) {
                pic.status = GifStatus::kTruncated;
                return pic;
            }
            continue;
        }
        if (block != 0x2C) return pic;  // the trailer, or a block we do not know: stop here
        std::uint8_t d[9];
        if (!in.Bytes(d, 9)) {
            pic.status = GifStatus::kTruncated;
            return pic;
        }
        GifImage& img = pic.images.emplace_back();
        img.left = std::uint16_t(d[0] | (d[1] << 8));
        img.top = std::uint16_t(d[2] | (d[3] << 8));
        img.width = std::uint16_t(d[4] | (d[5] << 8));
        img.height = std::uint16_t(d[6] | (d[7] << 8));
        img.interlaced = (d[8] & 0x40) != 0;
        if (d[8] & 0x80) {
            if (!ReadColourTable(in, 2 << (d[8] & 7), img.colours)) {
                pic.status = GifStatus::kTruncated;
                return pic;
            }
        } else {
            std::memcpy(img.colours, global, sizeof global);
        }
        int codeSize = in.Byte();
        if (codeSize < 0) {
            pic.status = GifStatus::kTruncated;
            return pic;
        }
        if (codeSize < 2 || codeSize > 8) {
            pic.status = GifStatus::kBadCodeSize;
            return pic;
        }
        std::uint64_t total = std::uint64_t(img.width) * img.height;
        if (total > maxPixels) {
            pic.status = GifStatus::kTooLarge;
            return pic;
        }
        codes.clear();
        bool whole = in.GatherSubBlocks(codes);
        if (total == 0) {
            if (!whole) {
                pic.status = GifStatus::kTruncated;
                return pic;
            }
            continue;
        }
        GifIndexes buffer(total + kSlack);
        GifStatus st;
        std::size_t got = expander->Expand(codes.data(), codes.size(), codeSize, buffer.data(), total, st);
        img.rowsDone = std::uint32_t(got / img.width);
        buffer.resize(total);
        const std::size_t doneBytes = std::size_t(img.rowsDone) * img.width;
        if (img.interlaced) {
            img.indexes.resize(total);
            // Rows not decoded read as index 0.
            if (img.rowsDone < img.height) std::memset(img.indexes.data(), 0, total);
            for (std::uint32_t r = 0; r < img.rowsDone; ++r)
                std::memcpy(&img.indexes[std::size_t(GifRowOrder(r, img.height, true)) * img.width],
                            &buffer[std::size_t(r) * img.width], img.width);
        } else {
            // Rows not decoded read as index 0.
            std::memset(buffer.data() + doneBytes, 0, total - doneBytes);
            img.indexes = std::move(buffer);
        }
        // Codes that end before the image is full, in complete sub-blocks, leave it short.
        if (st == GifStatus::kTruncated && whole) st = GifStatus::kOk;
        if (st != GifStatus::kOk) {
            pic.status = st;
            return pic;
        }
        if (!whole) {
            pic.status = GifStatus::kTruncated;
            return pic;
        }
    }
}

}  // namespace tw::viewers
