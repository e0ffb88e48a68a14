// The compact style record of a styled text: a header, the names of the
// fonts it uses, its runs and its styles, each in a few bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/foundation/Handles.h"
#include "tw/framework/CFontMapper.h"

namespace tw::framework {

// One run of the text: where it starts and the index of its style.
struct StyleRun {
    std::uint32_t start = 0;
    std::int16_t style = 0;
};
// One style: font number, face bits, size in points and colour.
struct StyleEntry {
    std::int16_t font = 0;
    std::uint8_t face = 0;
    std::int32_t size = 0;
    std::uint8_t red = 0, green = 0, blue = 0;
};

// Why a style table could not be encoded.
enum class StyleTableError { kNone, kTooManyFonts, kTooManyStyles, kTooManyRuns, kSizeTooLarge, kBadStyleIndex, kNoMemory };

// The most fonts, styles and runs a record can name (font numbers 16..254, one-byte style indexes,
// a 16-bit run count).
inline constexpr std::size_t kMaxEncodedFonts = 239;
inline constexpr std::size_t kMaxEncodedStyles = 255;
inline constexpr std::size_t kMaxEncodedRuns = 0xFFFF;

// A new handle with the encoded record. `local` must be empty: it receives each font name
// used (from the global mapper) with the record's number 16 + k as its second number and the
// style's font number as its first. 0 on failure, with the reason in *error: more fonts, styles
// or runs than a record holds, a size over 255, a run naming a missing style, or no memory.
LBHandle EncodeStyleTable(const std::vector<StyleRun>& runs, const std::vector<StyleEntry>& styles,
                                      CFontMapper& local, StyleTableError* error = nullptr);

}  // namespace tw::framework
