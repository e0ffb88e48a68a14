// The style data of a message body: the compact record that travels beside
// the body's plain text and carries its fonts, runs and styles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/framework/StyleTableEncoder.h"

namespace tw::client {

// Why style data was not taken.
enum class StyleDataError {
    kNone,
    kHeader,        // shorter than its 10-byte header
    kVersion,       // a version other than 0
    kFontNames,     // a font name runs past the data
    kRuns,          // the runs run past the data
    kStyles,        // the styles run past the data
    kStyleIndex,    // a run names a style the data does not hold
};

// The decoded record: local font numbers of names 16, 17, ...; runs with rising 32-bit
// starts, closed by {0x7FFFFFFF, 0}; styles with local font numbers.
struct DecodedStyles {
    std::vector<std::string> fontNames;
    std::vector<std::int16_t> fontNumbers;
    std::vector<framework::StyleRun> runs;
    std::vector<framework::StyleEntry> styles;
};

inline constexpr std::uint32_t kRunTableEnd = 0x7FFFFFFF;

// Decodes style data of `length` bytes into `out`; kNone, or the first fault found (and
// `out` then empty), logging it. Font numbers map names through the global font mapper;
// a name it does not know, or a number the header does not name, gives font 1.
StyleDataError ReadStyleData(const std::uint8_t* data, std::size_t length, DecodedStyles& out);

// The editor's runs and styles made fit for one record: sizes above 255 clamped; with more
// styles than a record holds, only styles in use are kept, equal ones merged into the first,
// and runs renumbered in that order. The styles unchanged when they already fit.
void FitStylesForRecord(std::vector<framework::StyleRun>& runs, std::vector<framework::StyleEntry>& styles);

// A new handle with the style data of the body's runs and styles (fitted as above); 0 when
// they cannot be encoded, with the reason in *error and the log line of a failed flush.
LBHandle BuildCmpStyles(std::vector<framework::StyleRun> runs, std::vector<framework::StyleEntry> styles,
                        framework::StyleTableError* error = nullptr);

}  // namespace tw::client
