/*
 * Converts text styling between a compact byte record and tables of runs and styles. ReadStyleData
 * walks the record once, through header, font names, runs and styles, checking the remaining
 * length as it goes; every failure leaves the output empty. In the other direction BuildCmpStyles
 * first has FitStylesForRecord shrink the tables, then passes them to the framework's encoder.
 */
#include "tw/client/StyleData.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "tw/foundation/Debug.h"
#include "tw/framework/CFontMapper.h"

namespace tw::client {

using framework::StyleEntry;
using framework::StyleRun;

namespace {
std::uint16_t Be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

StyleDataError Fail(DecodedStyles& out, StyleDataError e, const char* what) {
    out = DecodedStyles{};
    foundation::DebugPrintf("Style data %s\n", what);
    return e;
}
}  // namespace

StyleDataError ReadStyleData(const std::uint8_t* data, std::size_t length, DecodedStyles& out) {
    out = DecodedStyles{};
    if (!data || length < 10) {
        foundation::DebugPrintf("Style data header invalid\n");
        return StyleDataError::kHeader;
    }
    if (data[0] != 0) {
        foundation::DebugPrintf("Style Version %d incompatible\n", int(data[0]));
        return StyleDataError::kVersion;
    }
    const std::size_t fonts = data[4], runs = Be16(data + 6), styles = Be16(data + 8);
    std::size_t at = 10;
    framework::CFontMapper* global = framework::GlobalFontMapper();
    for (std::size_t i = 0; i < fonts; ++i) {
        // Each name is a length byte followed by its characters. The first test must come first,
        // since it guards the read of data[at] in the second.
        if (at >= length || length - at < std::size_t(1) + data[at])
            return Fail(out, StyleDataError::kFontNames, "font names run past the data");
        const std::uint8_t* name = data + at;
        out.fontNames.emplace_back(reinterpret_cast<const char*>(name + 1), name[0]);
        std::int32_t local = global ? global->GetFontNumber(1, name) : -1;
        // A font that is unknown here, or a missing mapper, falls back to font number 1.
        out.fontNumbers.push_back(std::int16_t(local < 0 ? 1 : local));
        at += 1 + name[0];
    }
    if ((length - at) / 3 < runs) return Fail(out, StyleDataError::kRuns, "runs run past the data");
    out.runs.reserve(runs + 1);
    std::uint32_t carry = 0, previous = 0;
    for (std::size_t i = 0; i < runs; ++i, at += 3) {
        std::uint32_t low = Be16(data + at);
        // Run starts are stored as 16 bits, so a start lower than the one before means the text
        // passed another 65536 characters: 0xFFF0 followed by 0x0010 decodes as 0xFFF0 and
        // 0x10010.
        if (i > 0 && low < previous) carry += 0x10000;
        previous = low;
        // The styles are not read yet, so the index is checked against the header's count.
        // LoadStyledBody relies on this when it indexes d.styles without a check.
        if (data[at + 2] >= styles) return Fail(out, StyleDataError::kStyleIndex, "run names a missing style");
        out.runs.push_back(StyleRun{carry + low, std::int16_t(data[at + 2])});
    }
    // The closing run gives the last real run an end, so a successful read yields at least one run
    // even when the record has none.
    out.runs.push_back(StyleRun{kRunTableEnd, 0});
    out.styles.reserve(styles);
    for (std::size_t i = 0; i < styles; ++i) {
        if (length - at < 3) return Fail(out, StyleDataError::kStyles, "styles run past the data");
        StyleEntry s;
        // Font values from 16 up index the name table, so 18 means the third name. Lower values
        // are set to fonts, which fails the next test and gives font 1.
        std::size_t fontIndex = data[at] >= 16 ? std::size_t(data[at] - 16) : fonts;
        s.font = fontIndex < fonts ? out.fontNumbers[fontIndex] : 1;
        s.face = std::uint8_t(data[at + 1] & 0x7F);
        s.size = data[at + 2];
        // The top bit of the face byte tells whether three colour bytes follow, making a style 3
        // or 6 bytes long.
        bool colour = data[at + 1] & 0x80;
        at += 3;
        if (colour) {
            if (length - at < 3) return Fail(out, StyleDataError::kStyles, "styles run past the data");
            s.red = data[at];
            s.green = data[at + 1];
            s.blue = data[at + 2];
            at += 3;
        }
        out.styles.push_back(s);
    }
    return StyleDataError::kNone;
}

void FitStylesForRecord(std::vector<StyleRun>& runs, std::vector<StyleEntry>& styles) {
    for (auto& s : styles) s.size = std::clamp(s.size, std::int32_t(0), std::int32_t(255));
    // A table within the limit keeps its numbering, including unused and duplicate styles.
    if (styles.size() <= framework::kMaxEncodedStyles) return;
    // Keep the styles in use, in order of first use; equal ones share the first one's number.
    auto key = [](const StyleEntry& s) { return std::make_tuple(s.font, s.face, s.size, s.red, s.green, s.blue); };
    std::map<decltype(key(styles[0])), std::int16_t> seen;
    // Remembers each old style's new number, -1 until a run uses it. With styles A, B, A and runs
    // using 2, 1, 0, the kept styles are A, B and the runs become 0, 1, 0.
    std::vector<std::int16_t> renumber(styles.size(), -1);
    std::vector<StyleEntry> kept;
    for (auto& r : runs) {
        if (r.style < 0 || std::size_t(r.style) >= styles.size()) continue;  // the encoder refuses it
        std::int16_t& n = renumber[std::size_t(r.style)];
        if (n < 0) {
            const StyleEntry& s = styles[std::size_t(r.style)];
            auto [it, fresh] = seen.emplace(key(s), std::int16_t(kept.size()));
            if (fresh) kept.push_back(s);
            n = it->second;
        }
        r.style = n;
    }
    styles = std::move(kept);
}

// Both tables are taken by value, so the renumbering does not touch the caller's copies. The
// caller disposes of the returned handle, as BodyStyleData does.
LBHandle BuildCmpStyles(std::vector<StyleRun> runs, std::vector<StyleEntry> styles, framework::StyleTableError* error) {
    FitStylesForRecord(runs, styles);
    framework::CFontMapper local;
    LBHandle h = framework::EncodeStyleTable(runs, styles, local, error);
    if (!h) foundation::DebugPrintf("BuildCmpStyles failed - cannot flush editor data to server\n");
    return h;
}

}  // namespace tw::client
