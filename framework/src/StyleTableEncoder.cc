/*
 * Packs style runs and a style list into one big-endian block: a 10-byte header, the font names,
 * three bytes for each run, then three or six bytes for each style. The fonts must be numbered
 * first, because the styles refer to them through the local mapper, which this fills as it goes.
 * The input checks come before the mapper is touched, but a later failure can leave fonts added to
 * it. The caller receives a new handle, or 0 with the reason in error if that was given.
 */
#include "tw/framework/StyleTableEncoder.h"

#include <cstring>

#include "tw/foundation/PStr.h"

namespace tw::framework {

namespace {
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
// Runs start at most 0xFFFE apart: a longer gap gets filler runs of the previous style.
constexpr std::uint32_t kMaxGap = 0xFFFF;
constexpr std::uint32_t kFillerStep = 0xFFFE;
}  // namespace

LBHandle EncodeStyleTable(const std::vector<StyleRun>& runs, const std::vector<StyleEntry>& styles,
                                      CFontMapper& local, StyleTableError* error) {
    auto fail = [&](StyleTableError e) -> LBHandle {
        if (error) *error = e;
        return 0;
    };
    if (error) *error = StyleTableError::kNone;
    if (styles.size() > kMaxEncodedStyles) return fail(StyleTableError::kTooManyStyles);
    for (const auto& s : styles)
        if (s.size < 0 || s.size > 255) return fail(StyleTableError::kSizeTooLarge);
    for (const auto& r : runs)
        if (r.style < 0 || std::size_t(r.style) >= styles.size()) return fail(StyleTableError::kBadStyleIndex);

    // 1. the font names, numbered 16, 17, ... in order of first use
    std::vector<std::vector<std::uint8_t>> names;
    CFontMapper* global = GlobalFontMapper();
    for (const auto& s : styles) {
        std::uint8_t name[256] = {};
        // A font without a global name is passed over; if the local mapper cannot map it either,
        // its style gets 0xFF as font number below.
        if (!global || !global->GetFontName(1, s.font, name, nullptr)) continue;
        // Styles that share a font add its name only once.
        if (local.GetFontNumber(2, name) != -1) continue;
        if (names.size() >= kMaxEncodedFonts) return fail(StyleTableError::kTooManyFonts);
        if (!local.AddFont(name, std::int32_t(16 + names.size()), s.font, 0)) return fail(StyleTableError::kNoMemory);
        // The first byte is the length, so the copy takes that byte and the characters it counts.
        names.emplace_back(name, name + 1 + name[0]);
    }

    // 2. the runs, with fillers where starts lie 0xFFFF or more apart
    std::vector<std::uint8_t> runBytes;
    std::size_t runCount = 0;
    std::uint32_t written = 0;
    // Fillers ahead of the first run take that run's own style.
    std::int16_t previousStyle = runs.empty() ? 0 : runs.front().style;
    for (const auto& r : runs) {
        // Only the low 16 bits of a start are stored. A start of 0x20000 after 0 is written as
        // fillers 0xFFFE and 0xFFFC, then 0x0000. The first test guards the unsigned subtraction:
        // a start below the last one would look like a huge gap.
        while (r.start >= written && r.start - written >= kMaxGap) {
            written += kFillerStep;
            Put16(runBytes, written & 0xFFFF);
            runBytes.push_back(std::uint8_t(previousStyle));
            ++runCount;
        }
        Put16(runBytes, r.start & 0xFFFF);
        runBytes.push_back(std::uint8_t(r.style));
        ++runCount;
        written = r.start;
        previousStyle = r.style;
    }
    // Fillers count towards the limit too.
    if (runCount > kMaxEncodedRuns) return fail(StyleTableError::kTooManyRuns);

    std::vector<std::uint8_t> out = {0, 0, 0, 0, std::uint8_t(names.size()), 0};
    Put16(out, std::uint32_t(runCount));
    Put16(out, std::uint32_t(styles.size()));
    for (const auto& n : names) out.insert(out.end(), n.begin(), n.end());
    out.insert(out.end(), runBytes.begin(), runBytes.end());
    // 3. the styles: font, face and size; with a colour, the face's top bit and the colour
    for (const auto& s : styles) {
        std::int32_t second = local.MapToSecond(s.font);
        out.push_back(second < 0 ? 0xFF : std::uint8_t(second));
        bool colour = s.red || s.green || s.blue;
        // The top bit tells that three colour bytes follow the size, so without a colour it is
        // masked off. Black counts as no colour: face 1 in black is stored as 0x01, in red as
        // 0x81.
        out.push_back(colour ? std::uint8_t(s.face | 0x80) : std::uint8_t(s.face & 0x3F));
        out.push_back(std::uint8_t(s.size));
        if (colour) {
            out.push_back(s.red);
            out.push_back(s.green);
            out.push_back(s.blue);
        }
    }
    LBHandle h = 0;
    if (foundation::PtrToHand(out.data(), &h, std::uint32_t(out.size())) != 0 || !h) return fail(StyleTableError::kNoMemory);
    return h;
}

}  // namespace tw::framework
