// Renders a styled span as text with its faces marked, for comparisons:
// "a<b:bold>c" is "a", then "bold" in bold, then "c".
#pragma once

#include <string>

#include "tw/styled/StyledSpan.h"

namespace tw::styled::test {

inline std::string FaceLetters(std::uint16_t face) {
    std::string f;
    if (face & kFaceBold) f += 'b';
    if (face & kFaceItalic) f += 'i';
    if (face & kFaceUnderline) f += 'u';
    if (face & kFaceOutline) f += 'o';
    if (face & kFaceQuoted) f += 'q';
    return f;
}

// The span's text with each run of a face other than plain in <faces:text>; CR shown as '|'.
inline std::string Marked(const StyledSpan& span) {
    std::string out;
    std::size_t pos = 0;
    for (const auto& [n, s] : span.runs) {
        std::string t = span.text.substr(pos, n);
        for (char& c : t)
            if (c == '\r') c = '|';
        std::string f = FaceLetters(s.Face);
        out += f.empty() ? t : "<" + f + ":" + t + ">";
        pos += n;
    }
    return out;
}

}  // namespace tw::styled::test
