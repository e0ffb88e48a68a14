// Decoding speed of our GIF and BMP decoders beside giflib's DGifSlurp and
// stb_image's stbi_load_from_memory on the same pictures in memory, and the
// repaint of a decoded GIF from the extension's row cache.
#include <gif_lib.h>
#include <stb/stb_image.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "tw/viewers/BmpDecoder.h"
#include "tw/viewers/Extensions.h"
#include "tw/viewers/GifDecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace tw::viewers;

// Indexes of a picture with smooth areas, edges and some noise.
Bytes Indexes(int w, int h) {
    Bytes idx(std::size_t(w) * h);
    // The fixed seed gives the GIF and the BMP of one size the same indexes.
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The divisions make flat blocks 9 wide and 13 high, and the product adds a slow
            // drift. At x = 1000, y = 1000 this is 333 + 380 + 61 = 774, which the mask reduces to
            // 6.
            int v = ((x / 9) * 3 + (y / 13) * 5 + ((x * y) >> 14)) & 0xFF;
            // About one pixel in six gets 0 to 4 added, wrapping past 255: 254 + 3 becomes 1.
            if (random() % 6 == 0) v = (v + random() % 5) & 0xFF;
            idx[std::size_t(y) * w + x] = std::uint8_t(v);
        }
    return idx;
}

int WriteToBytes(GifFileType* gif, const GifByteType* data, int n) {
    // UserData is the vector handed to EGifOpen. Returning n tells giflib that the whole block was
    // written.
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// A GIF of w x h in 256 colours, encoded by giflib.
const Bytes& Gif(int w, int h) {
    static std::map<std::pair<int, int>, Bytes> cache;
    // The lookup creates an empty entry, and a non-empty one means the picture was already
    // encoded. References into a std::map survive later insertions, so callers may keep the
    // result.
    Bytes& out = cache[{w, h}];
    if (!out.empty()) return out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    GifColorType colours[256];
    // The casts keep the low byte: entry 100 is red 100, green 155, blue 300 - 256 = 44.
    for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i * 3)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    Bytes idx = Indexes(w, h);
    for (int y = 0; y < h; ++y) EGifPutLine(gif, idx.data() + std::size_t(y) * w, w);
    // Closing writes the trailer into out and frees gif. The colour map made above is still ours,
    // since giflib keeps its own copy, and is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A 24-bit BMP of w x h.
const Bytes& Bmp(int w, int h) {
    static std::map<std::pair<int, int>, Bytes> cache;
    Bytes& out = cache[{w, h}];
    if (!out.empty()) return out;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16,
    // while 2000 needs exactly 6000.
    std::size_t row = ((24 * std::size_t(w) + 31) / 32) * 4;
    // The pixels start after a 14-byte file header and a 40-byte info header. Zero filling also
    // sets the fields not written below, among them the compression field, where 0 means
    // uncompressed.
    out.assign(54 + row * h, 0);
    // memcpy is used because offsets such as 2 and 10 are not aligned for a 32-bit store. It
    // writes in host byte order, which has to be little-endian to suit BMP.
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, std::uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(w));
    // A positive height means the rows are stored bottom-up, so row 0 of the indexes is the bottom
    // line of the picture.
    put32(22, std::uint32_t(h));
    out[26] = 1;
    out[28] = 24;
    Bytes idx = Indexes(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = idx[std::size_t(y) * w + x];
            std::uint8_t* p = &out[54 + row * y + 3 * x];
            // BMP stores blue, green, red, so v lands in blue here, whereas the GIF's colour table
            // puts it in red.
            p[0] = v;
            p[1] = std::uint8_t(255 - v);
            p[2] = std::uint8_t(v * 3);
        }
    return out;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({2000, 2000})->Args({4000, 3000})->Unit(benchmark::kMillisecond);
}

void BM_GifOurs(benchmark::State& state) {
    // The picture is fetched before the loop, so encoding it is not part of the timing.
    const Bytes& gif = Gif(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        GifPicture p = GifDecoder::Decode(gif.data(), gif.size());
        if (p.status != GifStatus::kOk) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(p.images.data());
    }
    // Counts one byte per pixel and not the compressed size: a 2000 x 2000 picture adds 4,000,000
    // per iteration. The other decoders count alike, so their rates compare directly.
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_GifOurs)->Apply(Sizes);

// A read position over bytes it does not own; each iteration starts a new one at 0.
struct Reader {
    const Bytes* data;
    std::size_t at;
};
int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // at never passes the size, so the subtraction cannot wrap. With 10 bytes left and 256 asked
    // for, 10 are copied; at the end the result is 0.
    int take = int(std::min<std::size_t>(n, r->data->size() - r->at));
    std::memcpy(out, r->data->data() + r->at, take);
    r->at += take;
    return take;
}

void BM_GifGiflibSlurp(benchmark::State& state) {
    const Bytes& gif = Gif(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        Reader r{&gif, 0};
        int error = 0;
        GifFileType* g = DGifOpen(&r, ReadFromMemory, &error);
        if (!g || DGifSlurp(g) != GIF_OK) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(g->SavedImages);
        // Closing also frees the images DGifSlurp stored, so releasing them is timed too.
        DGifCloseFile(g, &error);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_GifGiflibSlurp)->Apply(Sizes);

void BM_BmpOurs(benchmark::State& state) {
    const Bytes& bmp = Bmp(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        BmpPicture p = BmpDecoder::Decode(bmp.data(), bmp.size());
        if (p.status != BmpStatus::kOk) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(p.pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_BmpOurs)->Apply(Sizes);

void BM_BmpStbImage(benchmark::State& state) {
    const Bytes& bmp = Bmp(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        int w, h, n;
        // The last argument asks for three channels per pixel, while n receives the number the
        // file has.
        stbi_uc* px = stbi_load_from_memory(bmp.data(), int(bmp.size()), &w, &h, &n, 3);
        if (!px) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_BmpStbImage)->Apply(Sizes);

// A host's blit: the index rows through the colour table into a 32-bit canvas.
std::vector<std::uint32_t> gCanvas;
// Row length of gCanvas in pixels; BM_GifRepaint sets it together with the canvas before painting,
// and Blit relies on the two agreeing.
int gCanvasWidth = 0;
std::int32_t Blit(tCXParamBlock* b, void*, const tCXRect* clip, std::int32_t x, std::int32_t y, std::uint32_t w,
                  std::uint32_t rows, const std::uint8_t* idx, std::uint32_t stride, const std::uint8_t* colours) {
    std::uint32_t table[256];
    // Takes the colours as 256 ready 32-bit pixels, so 1,024 bytes must be readable there.
    std::memcpy(table, colours, sizeof table);
    for (std::uint32_t r = 0; r < rows; ++r) {
        // Canvas rows follow each other without gaps: at width 2000, x = 10, y = 3, row r = 2
        // starts at pixel 5 * 2000 + 10 = 10,010.
        std::uint32_t* d = gCanvas.data() + std::size_t(y + r) * gCanvasWidth + x;
        const std::uint8_t* s = idx + std::size_t(r) * stride;
        for (std::uint32_t i = 0; i < w; ++i) d[i] = table[s[i]];
    }
    return b->result = 0;
}

// One paint of a picture gifview has decoded and cached, against its first paint (decode and draw).
void BM_GifRepaint(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool cached = state.range(2) != 0;
    const Bytes& gif = Gif(w, h);
    gCanvas.assign(std::size_t(w) * h, 0);
    gCanvasWidth = w;
    tJumpTable table{};
    table.drawIndexRows = Blit;
    // Each call gets a fresh zeroed block, so only the instance value carries the extension's
    // state from one call to the next.
    auto block = [&](std::uintptr_t instance, std::uint16_t selector) {
        tCXParamBlock b{};
        b.jumpTable = &table;
        b.instanceValue = instance;
        b.selector = selector;
        return b;
    };
    auto start = [&] {
        tCXParamBlock c = block(0, kCXConstruct);
        GifViewMain(&c);
        // The construct call leaves the instance value in c, and the later calls need it. The
        // whole GIF then goes over as a single data part, followed by the last-part call that ends
        // the stream.
        tCXParamBlock p = block(c.instanceValue, kCXHandlePart);
        p.u.part.kind = kCXPartData;
        p.u.part.bytes = gif.data();
        p.u.part.count = std::uint32_t(gif.size());
        GifViewMain(&p);
        p.u.part.kind = kCXPartLast;
        GifViewMain(&p);
        return c.instanceValue;
    };
    auto paint = [&](std::uintptr_t instance) {
        tCXParamBlock d = block(instance, kCXDraw);
        d.u.draw.rect = d.u.draw.update = tCXRect{0, 0, w, h};
        // Blit ignores its context argument, so the address of the table merely fills the field.
        d.u.draw.context = &table;
        if (GifViewMain(&d) != 0) state.SkipWithError("not drawn");
    };
    auto stop = [&](std::uintptr_t instance) {
        tCXParamBlock d = block(instance, kCXDestruct);
        GifViewMain(&d);
    };
    if (cached) {
        std::uintptr_t instance = start();
        // This untimed paint does the first-time work, leaving only repaints in the loop.
        paint(instance);
        for (auto _ : state) paint(instance);
        stop(instance);
    } else {
        for (auto _ : state) {
            // Every iteration needs a new instance to get a first paint; creating and destroying
            // it are kept off the clock.
            state.PauseTiming();
            std::uintptr_t instance = start();
            state.ResumeTiming();
            paint(instance);
            state.PauseTiming();
            stop(instance);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_GifRepaint)
    ->ArgNames({"w", "h", "cached"})
    ->Args({2000, 2000, 0})
    ->Args({2000, 2000, 1})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
