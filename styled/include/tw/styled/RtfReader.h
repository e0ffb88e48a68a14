// Reads the small subset of RTF that styled text understands and hands each
// stretch of plain text, with the character style in force, to a callback.
// All state lives in the reader object of one call; input from any program
// is taken safely (bad escapes, stray braces, huge parameters and deep
// nesting are read, never followed outside the buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tw/styled/FontList.h"
#include "tw/styled/StyleRec.h"

namespace tw::styled {

// The deepest group nesting that keeps its own character style; deeper groups share it.
inline constexpr std::size_t kMaxRtfGroups = 256;

class RtfReader {
public:
    using Output = std::function<void(const char* text, std::int32_t length, const StyleRec& style)>;

    explicit RtfReader(const FontList& fonts = SystemFontList()) : fonts_(fonts) {}

    // Reads buffer[0, length) up to the brace that closes the outermost group; true when the
    // document was complete, false when it was truncated (the text so far has been delivered).
    bool Read(const char* buffer, std::size_t length, const Output& output);

private:
    enum class Table { kMain, kFont, kColour };
    struct State {
        StyleRec style;
        Table table = Table::kMain;
    };
    void Text(const char* p, std::size_t n);
    // One character of an escape or a symbol word: in a font name it is always part of the name.
    void Emit(char c);
    std::size_t ControlWord(const std::string& word, bool hasParam, std::int64_t param, std::size_t remaining);
    bool Skipping() const { return skipDepth_ != 0; }

    const FontList& fonts_;
    Output output_;
    std::vector<State> stack_;
    std::vector<std::uint8_t> pushed_;  // per open group: 1 when it has its own state
    std::int64_t depth_ = 0;
    std::int64_t skipDepth_ = 0;
    std::uint8_t colours_[256][4] = {};
    std::size_t colourPos_ = 0;
    std::int32_t fontTableFont_ = 0;
    std::string fontName_;
    std::map<std::int32_t, std::int32_t> fontMap_;
};

}  // namespace tw::styled
