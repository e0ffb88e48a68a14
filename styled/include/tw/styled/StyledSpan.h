// A stretch of styled text lifted out of a store, and the text scraps that
// carry it: plain (0x8103), styled (0x8108: text, runs and styles) and RTF
// (0x8107), with the conversions between them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tw/Types.h"
#include "tw/styled/CStyledText.h"
#include "tw/styled/FontList.h"
#include "tw/styled/StyleRec.h"

namespace tw::styled {

inline constexpr std::uint32_t kScrapPlain = 0x8103;
inline constexpr std::uint32_t kScrapStyled = 0x8108;
inline constexpr std::uint32_t kScrapRtf = 0x8107;

// A scrap whose bytes do not hold what its kind says.
inline constexpr Result kErrBadScrap = -3;

struct StyledSpan {
    std::string text;
    // Consecutive runs: a length and its style (RefCount unused).
    std::vector<std::pair<std::int32_t, StyleRec>> runs;

    // Appends text in style, joining the last run when the style is the same.
    void Append(const char* p, std::int32_t n, const StyleRec& style);
    bool operator==(const StyledSpan& o) const;
};

// [start, end) of the store (clamped to the text) with its styles.
StyledSpan CopySpan(const CStyledText& store, std::int32_t start, std::int32_t end);
// Inserts span at `at` as one styled insertion; 0, or the store's error (text up to the failure kept).
Result InsertSpan(CStyledText& store, std::int32_t at, const StyledSpan& span);
// Gives [at, at + span length) the span's styles (the text is not touched); 0 or the store's error.
Result RestyleFromSpan(CStyledText& store, std::int32_t at, const StyledSpan& span);

// The styled scrap bytes of a span.
std::string EncodeStyledScrap(const StyledSpan& span);
// Decodes a styled scrap into span; 0, or kErrBadScrap (span left empty) for bytes that do not form one.
Result DecodeStyledScrap(const std::string& bytes, StyledSpan& span);
// An RTF document of the span.
std::string SpanToRtf(const StyledSpan& span, const FontList& fonts = SystemFontList());
// Reads an RTF document into span; true when it was complete (a truncated one gives what it held).
bool RtfToSpan(const std::string& rtf, StyledSpan& span, const FontList& fonts = SystemFontList());
// The span that a scrap of `kind` carries, plain text taking `plainStyle`; 0 or kErrBadScrap.
Result ScrapToSpan(std::uint32_t kind, const std::string& bytes, const StyleRec& plainStyle, StyledSpan& span,
                   const FontList& fonts = SystemFontList());
// The scrap of `kind` for span (plain text, styled scrap or RTF).
std::string SpanToScrap(std::uint32_t kind, const StyledSpan& span, const FontList& fonts = SystemFontList());

}  // namespace tw::styled
