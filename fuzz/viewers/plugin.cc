// gifview or bmpview (first byte, odd: bmpview) driven as a host drives it:
// the data in parts whose sizes come from the input, the last part, bounds,
// two paints and a save that is cancelled. The drawing call-backs read every
// pixel they are handed.
#include <cstdlib>
#include <cstring>

#include "tw/viewers/Extensions.h"

namespace {

using namespace tw::viewers;

std::uint32_t gSum = 0;

std::int32_t DrawIndexes(tCXParamBlock* b, void*, const tCXRect*, std::int32_t, std::int32_t, std::uint32_t w,
                         std::uint32_t rows, const std::uint8_t* idx, std::uint32_t stride, const std::uint8_t* colours) {
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t x = 0; x < w; ++x) gSum += colours[4 * idx[std::size_t(r) * stride + x]];
    return b->result = 0;
}

std::int32_t DrawPixels(tCXParamBlock* b, void*, const tCXRect*, std::int32_t, std::int32_t, std::uint32_t w,
                        std::uint32_t rows, const std::uint32_t* px, std::uint32_t stride) {
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t x = 0; x < w; ++x) gSum += px[std::size_t(r) * stride + x];
    return b->result = 0;
}

// The picture size the file's header declares: a BMP's width and height, or a GIF's
// logical screen.
std::uint64_t DeclaredPixels(const std::uint8_t* data, std::size_t size, bool bmp) {
    auto le = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | (at + i < size ? data[at + i] : 0);
        return v;
    };
    if (!bmp) return std::uint64_t(le(6, 2)) * le(8, 2);
    if (le(14, 4) == 12) return std::uint64_t(le(18, 2)) * le(20, 2);  // the old, 16-bit header
    const std::int32_t w = std::int32_t(le(18, 4)), h = std::int32_t(le(22, 4));
    auto magnitude = [](std::int32_t v) { return v < 0 ? std::uint64_t(-std::int64_t(v)) : std::uint64_t(v); };
    return magnitude(w) * magnitude(h);
}

std::int32_t Cancel(tCXParamBlock*, const char*, const char*, char*, std::uint32_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    auto entry = (data[0] & 1) ? BmpViewMain : GifViewMain;
    std::size_t step = data[1] + 1;
    data += 2;
    size -= 2;
    tJumpTable table{};
    table.drawIndexRows = DrawIndexes;
    table.drawPixels = DrawPixels;
    table.chooseSaveFile = Cancel;
    auto call = [&](tCXParamBlock& b) { return entry(&b); };
    tCXParamBlock b{};
    b.jumpTable = &table;
    b.selector = kCXConstruct;
    if (call(b) != 0) return 0;
    const std::uintptr_t instance = b.instanceValue;
    auto block = [&](std::uint16_t selector) {
        tCXParamBlock x{};
        x.jumpTable = &table;
        x.instanceValue = instance;
        x.selector = selector;
        return x;
    };
    tCXParamBlock m = block(kCXMatch);
    m.u.match.data = data;
    m.u.match.length = std::uint32_t(size);
    call(m);
    for (std::size_t at = 0; at < size; at += step) {
        tCXParamBlock p = block(kCXHandlePart);
        p.u.part.kind = kCXPartData;
        p.u.part.bytes = data + at;
        p.u.part.count = std::uint32_t(size - at < step ? size - at : step);
        call(p);
    }
    tCXParamBlock last = block(kCXHandlePart);
    last.u.part.kind = kCXPartLast;
    call(last);
    tCXParamBlock bounds = block(kCXGetBounds);
    call(bounds);
    // Pictures are decoded when first painted. Like the decoders' own targets, this one
    // leaves out pictures of more than 4M pixels: their cost is filling memory, not parsing.
    for (int paint = 0; paint < 2 && DeclaredPixels(data, size, entry == BmpViewMain) <= (std::uint64_t(1) << 22);
         ++paint) {
        tCXParamBlock d = block(kCXDraw);
        d.u.draw.rect = tCXRect{0, 0, bounds.u.bounds.width, bounds.u.bounds.height};
        d.u.draw.update = tCXRect{0, 0, 64, 64};
        d.u.draw.context = &table;
        call(d);
    }
    tCXParamBlock save = block(kCXDoCommand);
    save.u.command.command = 5;
    call(save);
    tCXParamBlock destruct = block(kCXDestruct);
    call(destruct);
    return 0;
}
