// Helpers of the viewer tests: files, real tools, a small GIF encoder whose
// clears the test chooses, and a host-less client of an extension library.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tw/viewers/TWCXAPI.h"

namespace tw::viewers::testing {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, so a test that needs the content should
// check the size.
inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Runs a shell command; fails the test naming it when it does not succeed.
inline bool RunCommand(const std::string& command) {
    int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << command;
    return rc == 0;
}

// Options of EncodeGif.
struct GifEncoding {
    int codeSize = 8;            // initial code size; the global table has 2^codeSize colours
    int clearEvery = 0;          // a clear code after this many codes (0: only when the table is full)
    bool clearWhenFull = true;   // false: a full table stays in use without a clear
    bool interlaced = false;
};

// A one-image GIF89a of the indexes (width * height, top row first), colour i being
// (i, 255 - i, 3 * i).
inline Bytes EncodeGif(int width, int height, const Bytes& indexes, const GifEncoding& e = {}) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    auto u16 = [&](int v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    u16(width);
    u16(height);
    // The high bit announces a global colour table and the low three bits hold its size as a power
    // of two less one: codeSize 8 gives 0x87, for 256 colours.
    out.push_back(std::uint8_t(0x80 | (e.codeSize - 1)));
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; i < (1 << e.codeSize); ++i) {
        out.push_back(std::uint8_t(i));
        out.push_back(std::uint8_t(255 - i));
        // Wraps to a byte: colour 100 gets 300 - 256 = 44.
        out.push_back(std::uint8_t(3 * i));
    }
    out.push_back(0x2C);
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    out.push_back(e.interlaced ? 0x40 : 0);
    out.push_back(std::uint8_t(e.codeSize));

    Bytes packed;
    std::uint32_t bits = 0;
    int count = 0;
    int width_ = e.codeSize + 1;
    const int clear = 1 << e.codeSize;
    // Packs codes from the lowest bit up, as GIF requires. The 9-bit code 0x101 gives the byte
    // 0x01 and leaves a single 1 bit waiting. At most 7 bits wait between calls, so a 12-bit code
    // always fits in the 32-bit buffer.
    auto emit = [&](int code) {
        bits |= std::uint32_t(code) << count;
        count += width_;
        while (count >= 8) {
            packed.push_back(std::uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    std::map<int, int> dict;
    // The two codes after the colours are the clear and end codes, so with codeSize 8 these are
    // 256 and 257, the first string gets 258, and limit is 512 for 9-bit codes.
    int nextFree = clear + 2, limit = 1 << width_, sinceClear = 0;
    auto reset = [&] {
        // Emitted before width_ is reset, because the decoder still reads the clear code at the
        // old width.
        emit(clear);
        dict.clear();
        width_ = e.codeSize + 1;
        nextFree = clear + 2;
        limit = 1 << width_;
        sinceClear = 0;
    };
    reset();
    std::vector<int> order;
    for (int n = 0; n < height; ++n) {
        int row = n;
        // Finds which image row is stored n-th. The four passes start at rows 0, 4, 2 and 1 with
        // steps 8, 8, 4 and 2. For height 10 they hold 2, 1, 2 and 5 rows, so n = 3 skips the
        // first two passes and gives row 2.
        if (e.interlaced) {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            int k = n;
            for (int p = 0; p < 4; ++p) {
                int rows = start[p] < height ? (height - start[p] + step[p] - 1) / step[p] : 0;
                if (k < rows) {
                    row = start[p] + k * step[p];
                    break;
                }
                k -= rows;
            }
        }
        order.push_back(row);
    }
    int cur = -1;
    for (int row : order) {
        for (int x = 0; x < width; ++x) {
            int p = indexes[std::size_t(row) * width + x];
            if (cur < 0) {
                cur = p;
                continue;
            }
            // Joins the code of the string so far with the next pixel. Codes stay below 4096 and
            // pixels below 256, so each pair has its own key.
            int key = (cur << 8) | p;
            if (auto it = dict.find(key); it != dict.end()) {
                cur = it->second;
                continue;
            }
            emit(cur);
            ++sinceClear;
            // The width grows just before the entry numbered limit is added. With codeSize 8 the
            // 255th code after a clear finds nextFree at 512, so the 256th goes out in 10 bits.
            // The decoder is one entry behind and has just added 511, so it widens at the same
            // point.
            if (nextFree >= limit && width_ < 12) {
                ++width_;
                limit <<= 1;
            }
            if (nextFree < 4096) {
                dict[key] = nextFree++;
            } else if (e.clearWhenFull) {
                // Code 4095 is the last that 12 bits can hold. Without the clear, encoding goes on
                // with the full table and no new entries.
                reset();
            }
            cur = p;
            // cur already holds the pending pixel, a plain colour code that is valid in the
            // emptied table, so clearing at this point loses nothing.
            if (e.clearEvery && sinceClear >= e.clearEvery) reset();
        }
    }
    if (cur >= 0) emit(cur);
    // The same widening step as in the loop: the decoder also grows its table after the last
    // string, and would otherwise read the end code at the wrong width.
    if (nextFree >= limit && width_ < 12) ++width_;
    emit(clear + 1);
    if (count > 0) packed.push_back(std::uint8_t(bits));
    // Image data travels in sub-blocks led by a length byte, so none exceeds 255 bytes: 600 packed
    // bytes become 255, 255 and 90. The zero byte after the loop ends the sequence.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
    }
    out.push_back(0);
    out.push_back(';');
    return out;
}

// A one-image GIF whose image data is the given codes, each with its bit width.
inline Bytes RawCodeGif(int width, int height, int codeSize, const std::vector<std::pair<int, int>>& codes) {
    // The colour table is fixed at two entries, black and white, whatever codeSize says.
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height),
                 std::uint8_t(height >> 8), 0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0,
                 std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height), std::uint8_t(height >> 8), 0,
                 std::uint8_t(codeSize)};
    Bytes packed;
    std::uint32_t bits = 0;
    int count = 0;
    // Nothing is added to the codes, not even a clear or an end code, so a test can build streams
    // that EncodeGif would never produce. Each code must fit its stated width, or its upper bits
    // run into the next one.
    for (auto [code, w] : codes) {
        bits |= std::uint32_t(code) << count;
        count += w;
        while (count >= 8) {
            packed.push_back(std::uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) packed.push_back(std::uint8_t(bits));
    // All codes go into one sub-block, so together they must pack into at most 255 bytes.
    out.push_back(std::uint8_t(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    out.push_back(0);
    out.push_back(';');
    return out;
}

// An extension library called through its CXEntry, without a host: the call-back
// table keeps what the extension drew and printed.
class PluginClient {
public:
    explicit PluginClient(const std::string& path) {
        module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module_) entry_ = reinterpret_cast<tCXEntryProc>(::dlsym(module_, kCXEntryName));
        // Four call-backs are filled in and the other table entries stay zeroed, so an extension
        // driven by this client must not use them.
        table_.debugPrint = &Print;
        table_.drawIndexRows = &DrawIndexes;
        table_.drawPixels = &DrawPixels;
        table_.chooseSaveFile = &Choose;
        current_ = this;
    }
    ~PluginClient() {
        // Destruct runs code of the library, so it has to come before dlclose.
        if (instance_) Call(kCXDestruct);
        if (module_) ::dlclose(module_);
        current_ = nullptr;
    }
    // To be checked before any Send, which calls entry_ without testing it.
    bool Ok() const { return entry_ != nullptr; }

    // A zeroed block for the selector with the instance's value.
    tCXParamBlock Block(std::uint16_t selector) const {
        tCXParamBlock b{};
        b.selector = selector;
        b.instanceValue = instance_;
        b.jumpTable = &table_;
        return b;
    }
    std::int32_t Send(tCXParamBlock& b) { return entry_(&b); }
    std::int32_t Call(std::uint16_t selector) {
        tCXParamBlock b = Block(selector);
        return Send(b);
    }
    std::int32_t Construct(std::uint16_t flags = 0) {
        tCXParamBlock b = Block(kCXConstruct);
        b.u.construct.flags = flags;
        std::int32_t r = Send(b);
        // Kept for the blocks of later calls, and a non-zero value makes the destructor send
        // Destruct.
        instance_ = b.instanceValue;
        return r;
    }
    std::int32_t Part(std::uint16_t kind, const std::uint8_t* bytes, std::uint32_t count) {
        tCXParamBlock b = Block(kCXHandlePart);
        b.u.part.kind = kind;
        b.u.part.bytes = bytes;
        b.u.part.count = count;
        return Send(b);
    }
    // Sends the data in parts of `step` bytes, then the last part.
    std::int32_t Feed(const Bytes& data, std::size_t step) {
        // Ten bytes with a step of 4 go out as 4, 4 and 2. The first non-zero result ends the feed
        // without the last part. step must not be 0, or the position would not advance.
        for (std::size_t at = 0; at < data.size(); at += step) {
            std::int32_t r = Part(kCXPartData, data.data() + at, std::uint32_t(std::min(step, data.size() - at)));
            if (r) return r;
        }
        return Part(kCXPartLast, nullptr, 0);
    }
    std::int32_t Match(const std::uint8_t* data, std::uint32_t length, std::uint32_t fileType) {
        tCXParamBlock b = Block(kCXMatch);
        b.u.match.data = data;
        b.u.match.length = length;
        b.u.match.fileType = fileType;
        // A preset value, so a returned -7 means that the extension answered without setting a
        // confidence.
        b.u.match.confidence = -7;
        EXPECT_EQ(Send(b), 0);
        return b.u.match.confidence;
    }
    // Draws into a white canvas of width x height (0x00RRGGBB); the Draw result.
    std::int32_t Draw(int width, int height) {
        canvas.assign(std::size_t(width) * height, 0xFFFFFF);
        canvasWidth = width;
        canvasHeight = height;
        tCXParamBlock b = Block(kCXDraw);
        b.u.draw.rect = tCXRect{0, 0, width, height};
        b.u.draw.update = b.u.draw.rect;
        // The client itself serves as the context; the drawing call-backs check that the extension
        // passes it back unchanged.
        b.u.draw.context = this;
        return Send(b);
    }
    std::int32_t Command(std::uint32_t command) {
        tCXParamBlock b = Block(kCXDoCommand);
        b.u.command.command = command;
        return Send(b);
    }

    std::vector<std::string> printed;
    std::vector<std::uint32_t> canvas;
    int canvasWidth = 0, canvasHeight = 0;
    std::string saveAnswer;  // empty: the user cancels

private:
    static void Print(const char* text) { current_->printed.emplace_back(text); }
    template <typename Colour>
    static void Put(const tCXRect* clip, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t rows,
                    Colour colour) {
        PluginClient& c = *current_;
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t i = 0; i < w; ++i) {
                // Worked out in 64 bits so that a large offset cannot overflow. A pixel has to lie
                // inside both the clip and the canvas, and the clip must not be null here.
                std::int64_t px = x + std::int64_t(i), py = y + std::int64_t(r);
                if (px < clip->left || px >= clip->right || py < clip->top || py >= clip->bottom) continue;
                if (px < 0 || py < 0 || px >= c.canvasWidth || py >= c.canvasHeight) continue;
                c.canvas[std::size_t(py) * c.canvasWidth + px] = colour(r, i);
            }
    }
    static std::int32_t DrawIndexes(tCXParamBlock* b, void* context, const tCXRect* clip, std::int32_t x,
                                    std::int32_t y, std::uint32_t w, std::uint32_t rows, const std::uint8_t* idx,
                                    std::uint32_t stride, const std::uint8_t* colours) {
        EXPECT_EQ(context, current_);
        Put(clip, x, y, w, rows, [&](std::uint32_t r, std::uint32_t i) {
            // Colour entries are 4 bytes in the order blue, green, red, unused: 0x10, 0x20, 0x30,
            // 0 becomes 0x302010.
            const std::uint8_t* c = colours + 4 * idx[std::size_t(r) * stride + i];
            return (std::uint32_t(c[2]) << 16) | (c[1] << 8) | c[0];
        });
        return b->result = 0;
    }
    static std::int32_t DrawPixels(tCXParamBlock* b, void* context, const tCXRect* clip, std::int32_t x,
                                   std::int32_t y, std::uint32_t w, std::uint32_t rows, const std::uint32_t* px,
                                   std::uint32_t stride) {
        EXPECT_EQ(context, current_);
        Put(clip, x, y, w, rows, [&](std::uint32_t r, std::uint32_t i) { return px[std::size_t(r) * stride + i]; });
        return b->result = 0;
    }
    static std::int32_t Choose(tCXParamBlock* b, const char*, const char*, char* path, std::uint32_t size) {
        const std::string& a = current_->saveAnswer;
        // A cancelled dialog and an answer that does not fit with its terminating null both return
        // 1, as the engine's own call-back does.
        if (a.empty() || a.size() >= size) return 1;
        std::copy(a.c_str(), a.c_str() + a.size() + 1, path);
        return 0;
    }

    // The call-backs are static and look up their client here, so only one PluginClient should
    // exist at a time: a second would take over the first one's output.
    static inline PluginClient* current_ = nullptr;
    void* module_ = nullptr;
    tCXEntryProc entry_ = nullptr;
    tJumpTable table_{};
    std::uintptr_t instance_ = 0;
};

inline std::string GifView() { return std::string(TW_PLUGIN_DIR) + "/gifview.so"; }
inline std::string BmpView() { return std::string(TW_PLUGIN_DIR) + "/bmpview.so"; }

}  // namespace tw::viewers::testing
