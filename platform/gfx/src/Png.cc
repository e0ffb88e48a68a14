/*
 * Converts surfaces to PNG and back, through files or memory. Both writers read pixels with
 * GetColor and store 8-bit RGB, so a colour table is resolved and not kept. Both readers start a
 * png_image from their own source and hand it to FinishRead, which produces a 32-bit surface
 * whatever the format of the image. Failures are reported as false, an empty vector or no surface.
 */
#include "tw/platform/gfx/Png.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace tw::platform::gfx {

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

bool WritePng(const Surface& surface, const std::string& path) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        // info is null when its own creation failed, so its address is passed on just when it
        // holds something to free.
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f.get());
    // PNG does not allow a zero dimension, so an empty surface is written with at least one pixel
    // each way. The loop below then copies nothing and the zeroed row comes out black.
    png_set_IHDR(png, info, png_uint_32(std::max(surface.Width(), 1)), png_uint_32(std::max(surface.Height(), 1)), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(std::max(surface.Width(), 1)) * 3, 0);
    for (std::int32_t y = 0; y < std::max(surface.Height(), 1); ++y) {
        for (std::int32_t x = 0; x < surface.Width() && y < surface.Height(); ++x) {
            ColorRef c = surface.GetColor(x, y);
            row[std::size_t(x) * 3] = RedOf(c);
            row[std::size_t(x) * 3 + 1] = GreenOf(c);
            row[std::size_t(x) * 3 + 2] = BlueOf(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Flushing here brings out a late write error, such as a full disk, which FileCloser could not
    // report.
    return std::fflush(f.get()) == 0;
}

namespace {
std::optional<Surface> FinishRead(png_image& image) {
    // Starting the read filled in the file's own format, so the wanted one is set afterwards, and
    // before PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    Surface s(std::int32_t(image.width), std::int32_t(image.height), 32);
    for (std::int32_t y = 0; y < s.Height(); ++y)
        for (std::int32_t x = 0; x < s.Width(); ++x) {
            // Rows are packed without padding: in an image 10 wide, pixel (2, 1) starts at (10 +
            // 2) * 3 = 36.
            const png_byte* p = &buf[(std::size_t(y) * image.width + std::size_t(x)) * 3];
            s.SetPixel(x, y, (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
        }
    return s;
}
}  // namespace

std::optional<Surface> ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    return FinishRead(image);
}

std::vector<std::uint8_t> EncodePng(const Surface& surface) {
    // Unlike WritePng, an empty surface gives no output at all.
    if (surface.Width() <= 0 || surface.Height() <= 0) return {};
    std::vector<png_byte> rgb(std::size_t(surface.Width()) * std::size_t(surface.Height()) * 3);
    for (std::int32_t y = 0; y < surface.Height(); ++y)
        for (std::int32_t x = 0; x < surface.Width(); ++x) {
            ColorRef c = surface.GetColor(x, y);
            png_byte* p = &rgb[(std::size_t(y) * std::size_t(surface.Width()) + std::size_t(x)) * 3];
            p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(surface.Width());
    image.height = png_uint_32(surface.Height());
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer this call just computes the size needed; the second call writes the data and
    // sets size to the bytes used.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return {};
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

std::optional<Surface> DecodePng(const std::uint8_t* data, std::size_t size) {
    // A PNG signature alone takes 8 bytes, so shorter input cannot be an image.
    if (!data || size < 8) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return std::nullopt;
    return FinishRead(image);
}

}  // namespace tw::platform::gfx
