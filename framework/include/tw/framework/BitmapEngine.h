// The bitmap engine: plays the bitmap operations of Macintosh pictures
// (versions 1 and 2) row by row, and turns colour icons ('cicn') into
// bitmaps with masks. Every length, rectangle and row count is checked
// against the data: bad data ends the work with an error, never a read
// past the end or an unbounded allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tw/Types.h"
#include "tw/framework/Rects.h"
#include "tw/platform/gfx/DeviceContext.h"

namespace tw::framework {

// Big-endian reading. ReadBE16 reads a word at p and advances p by 2.
std::uint16_t ReadBE16(const std::uint8_t*& p);
std::uint16_t SwapBE16(std::uint16_t v);
std::uint32_t SwapBE32(std::uint32_t v);
// A stored {top, left, bottom, right} of four big-endian words as {left, top, right, bottom}.
Rect ReadShortRect(const std::uint8_t* p);

// Expands PackBits data: a header byte n < 128 copies n + 1 bytes, n >= 128 repeats the next byte
// 257 - n times, both cut at the ends of input and output. Answers the bytes written; *consumed
// (when given) receives the bytes read.
std::size_t UnpackBits(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* dstEnd, const std::uint8_t* srcEnd,
                       std::size_t* consumed = nullptr);
// The same with 16-bit words.
std::size_t UnpackWords(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* dstEnd, const std::uint8_t* srcEnd,
                        std::size_t* consumed = nullptr);

// Plays a picture (starting at its size word) into dest, drawing only inside clip. 0 when it was
// played to its end (or its end opcode), -1 for a header that is not version 1 or 2 or a failed
// bitmap operation.
int DrawPicture(tw::platform::gfx::DeviceContext& dc, const std::uint8_t* data, std::size_t size, const Rect& dest,
                const Rect& clip, bool transparent);
// Data bytes that follow an opcode that is not drawn; `data` points after the opcode. Answers
// 0xFFFFFFFF when the length itself lies past `end`.
std::uint32_t PictOpLength(std::uint16_t opcode, const std::uint8_t* data, const std::uint8_t* end);
// One bit-map operation (0x90, 0x91, 0x98, 0x99), data after the opcode: the bytes consumed, 0 on failure.
std::size_t HandleBitmap(const std::uint8_t* data, std::uint16_t opcode, const std::uint8_t* end,
                         tw::platform::gfx::DeviceContext& dc, const Rect& dest, const Rect& clip, bool transparent);
// One direct-pixel operation (0x9A), data after the opcode: the bytes consumed, 0 on failure.
std::size_t DirectBitmap(const std::uint8_t* data, tw::platform::gfx::DeviceContext& dc, const Rect& dest,
                         const Rect& clip, const std::uint8_t* end, bool transparent);
// The picture rendered into a new white bitmap like `like`'s, of the frame's size, into out: 0; 6001
// when no bitmap can be made (an empty frame, or more than 2^24 pixels); -1 for data too short or a
// picture DrawPicture refuses (out then null).
int RenderPicture(const std::uint8_t* data, std::size_t size, const tw::platform::gfx::DeviceContext& like,
                  tw::platform::gfx::SurfacePtr& out);
// The picture rendered into a new bitmap like the screen's, of the frame's size; null on failure
// or for a frame of more than 2^24 pixels.
tw::platform::gfx::SurfacePtr MakeDeviceBitmap(const std::uint8_t* data, std::size_t size,
                                               const tw::platform::gfx::DeviceContext& screen);
// The same from a picture handle, whose lock state is restored.
tw::platform::gfx::SurfacePtr MakeDeviceBitmap(LBHandle picture, const tw::platform::gfx::DeviceContext& screen);

// A colour icon as bitmaps: the colour image and, on request, the one-bit mask (1 = transparent).
struct IconBitmaps {
    tw::platform::gfx::SurfacePtr color;
    tw::platform::gfx::SurfacePtr mask;
};
// Mode bits: 0-1 both set disabled (grey), 7 selected (darker), 4 alone the embossed look (PlotCIcon).
// Nothing for a malformed icon or a pixel size other than 1, 2, 4, 8 or 24.
std::optional<IconBitmaps> CIconToBitmaps(const std::uint8_t* data, std::size_t size,
                                          tw::platform::gfx::DeviceContext& dc, int mode, bool withMask);
// Draws a colour icon at r's top-left, cut to r; whether it drew.
bool PlotCIcon(const Rect& r, const std::uint8_t* data, std::size_t size, tw::platform::gfx::DeviceContext& dc,
               int mode);
bool PlotCIcon(const Rect& r, LBHandle icon, tw::platform::gfx::DeviceContext& dc, int mode);
// {0, 0, width, height} of the icon's pixel map; false when malformed.
bool GetCIconBounds(const std::uint8_t* data, std::size_t size, Rect& r);
// A bitmap like dc's showing a one-bit image raised and disabled: button face, with the highlight
// through the image shifted up and left and the shadow through the image.
tw::platform::gfx::SurfacePtr MakeEmbossedBitmap(const tw::platform::gfx::Surface& image,
                                                 const tw::platform::gfx::DeviceContext& dc);

}  // namespace tw::framework
