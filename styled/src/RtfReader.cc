/*
 * Parses RTF in a single pass and hands the main text to a callback in pieces, each with the style
 * in force. Read splits the buffer into literal text, braces and control words; Text and Emit
 * route characters to the output or the font and colour tables, and ControlWord changes the state
 * on top of stack_. Opening a group copies that state and closing it drops the copy, which
 * restores the outer style. Both tables must precede the text that refers to them, since \f and
 * \cf look entries up at once.
 */
#include "tw/styled/RtfReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tw/styled/Diagnostics.h"

namespace tw::styled {

namespace {

constexpr std::size_t kMaxWord = 63;
constexpr std::size_t kMaxFontName = 255;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

StyleRec PlainStyle() { return MakeStyle(1, 0, 12); }

// Words of the main table and what they do.
enum class Kind { kSymbol, kToggle, kFlag, kDestination, kValue };
struct Word {
    const char* name;
    Kind kind;
    int value;  // a face bit, or the byte a symbol emits, or 0
};
// For destinations, 1 selects the colour table, 2 the font table and 0 skips the group. Cells end
// in a tab and rows in a return, so a table arrives as tab-separated lines. deff has no effect
// beyond not being reported as unhandled.
constexpr Word kMainWords[] = {
    {"*", Kind::kDestination, 0},          {"annotation", Kind::kDestination, 0},
    {"atnicn", Kind::kDestination, 0},     {"atnid", Kind::kDestination, 0},
    {"atntime", Kind::kDestination, 0},    {"author", Kind::kDestination, 0},
    {"b", Kind::kToggle, kFaceBold},       {"cell", Kind::kSymbol, 9},
    {"cf", Kind::kValue, 0},               {"colortbl", Kind::kDestination, 1},
    {"comment", Kind::kDestination, 0},    {"deff", Kind::kValue, 0},
    {"f", Kind::kValue, 0},                {"twqt", Kind::kToggle, kFaceQuoted},
    {"fonttbl", Kind::kDestination, 2},    {"footer", Kind::kDestination, 0},
    {"footnote", Kind::kDestination, 0},   {"fs", Kind::kValue, 0},
    {"header", Kind::kDestination, 0},     {"i", Kind::kToggle, kFaceItalic},
    {"info", Kind::kDestination, 0},       {"keywords", Kind::kDestination, 0},
    {"ldblquote", Kind::kSymbol, 147},     {"lquote", Kind::kSymbol, 145},
    {"outl", Kind::kToggle, kFaceOutline}, {"par", Kind::kSymbol, 13},
    {"pict", Kind::kDestination, 0},       {"plain", Kind::kFlag, 0},
    {"pntext", Kind::kDestination, 0},     {"row", Kind::kSymbol, 13},
    {"rdblquote", Kind::kSymbol, 148},     {"rquote", Kind::kSymbol, 146},
    {"stylesheet", Kind::kDestination, 0}, {"tab", Kind::kSymbol, 9},
    {"ul", Kind::kToggle, kFaceUnderline}, {"ulnone", Kind::kFlag, 0},
};

}  // namespace

// Returns true when the outermost group was closed. The buffer must start with '{', because
// reading ends after any step that leaves depth_ at 0; for the same reason, whatever follows the
// last brace is ignored.
bool RtfReader::Read(const char* buf, std::size_t len, const Output& output) {
    output_ = output;
    stack_.assign(1, State{PlainStyle(), Table::kMain});
    stack_[0].style = StyleRec{};
    stack_[0].style.Font = 1;
    stack_[0].style.Size = 12;
    pushed_.clear();
    depth_ = skipDepth_ = 0;
    std::memset(colours_, 0, sizeof colours_);
    colourPos_ = 0;
    fontMap_.clear();
    fontName_.clear();

    // mark is where pending literal text begins. It moves past each construct once handled, so raw
    // line breaks in the source vanish.
    std::size_t i = 0, mark = 0;
    bool closed = false;
    auto flush = [&](std::size_t upTo) {
        if (upTo > mark) Text(buf + mark, upTo - mark);
    };
    while (i < len) {
        char c = buf[i];
        if (c != '\\' && c != '{' && c != '}' && c != '\n' && c != '\r') {
            ++i;
        } else {
            flush(i);
            ++i;
            if (c == '{') {
                ++depth_;
                // A skipped group, or one beyond kMaxRtfGroups, gets no state of its own but still
                // counts in depth_. pushed_ records which, so that its '}' pops only what was
                // pushed.
                bool own = !Skipping() && stack_.size() < kMaxRtfGroups;
                if (own) stack_.push_back(stack_.back());
                pushed_.push_back(own ? 1 : 0);
            } else if (c == '}') {
                if (depth_ > 0) {
                    // Compared before depth_ drops, so skipping ends with the group that started
                    // it.
                    if (skipDepth_ == depth_) skipDepth_ = 0;
                    if (pushed_.back()) {
                        // A name with no ';' before the group's end is discarded, not joined to
                        // the next one.
                        if (stack_.back().table == Table::kFont && !fontName_.empty()) fontName_.clear();
                        stack_.pop_back();
                    }
                    pushed_.pop_back();
                    closed = --depth_ == 0;
                }
            } else if (c == '\\' && i < len) {
                char d = buf[i];
                if (std::isalpha(static_cast<unsigned char>(d))) {
                    std::size_t start = i;
                    while (i < len && i - start < kMaxWord && std::isalpha(static_cast<unsigned char>(buf[i]))) ++i;
                    std::string word(buf + start, i - start);
                    bool neg = false, hasParam = false;
                    std::int64_t param = 0;
                    // A '-' counts as a sign only before a digit; otherwise it stays text.
                    if (i < len && buf[i] == '-' && i + 1 < len && std::isdigit(static_cast<unsigned char>(buf[i + 1]))) {
                        neg = true;
                        ++i;
                    }
                    while (i < len && std::isdigit(static_cast<unsigned char>(buf[i]))) {
                        hasParam = true;
                        // The cap at 2^40 keeps a long digit string from overflowing before the
                        // clamp to 32 bits.
                        param = std::min<std::int64_t>(param * 10 + (buf[i] - '0'), std::int64_t(1) << 40);
                        ++i;
                    }
                    if (neg) param = -param;
                    param = std::clamp<std::int64_t>(param, INT32_MIN, INT32_MAX);
                    // One space ends the word and is swallowed; a second one is text.
                    if (i < len && buf[i] == ' ') ++i;
                    std::size_t skip = ControlWord(word, hasParam, param, len - i);
                    // The skip covers raw data after \bin, limited to what the buffer holds.
                    i += std::min(skip, len - i);
                } else if (d == '*') {
                    ++i;
                    ControlWord("*", false, 0, len - i);
                } else if (d == '\'') {
                    ++i;
                    int hi = i < len ? HexValue(buf[i]) : -1;
                    int lo = i + 1 < len ? HexValue(buf[i + 1]) : -1;
                    // \'e9 gives 14 * 16 + 9 = 233. Without two hex digits nothing is emitted and
                    // what follows is read as ordinary input.
                    if (hi >= 0 && lo >= 0) {
                        Emit(char(hi * 16 + lo));
                        i += 2;
                    }
                } else {
                    ++i;
                    // A backslash before a line break means a paragraph end; characters such as \{
                    // stand for themselves.
                    Emit(d == '\n' || d == '\r' ? '\r' : d);
                }
            }
            mark = i;
        }
        if (depth_ == 0) break;
    }
    if (depth_ == 0) {
        flush(std::min(i, len));
    } else {
        // Text read so far still reaches the output, although the result is false.
        flush(len);
        ConsolePrintf("RTF buffer truncated.\n");
    }
    bool complete = depth_ == 0 && closed;
    // Releases the callback, whose captures may not outlive the call.
    output_ = nullptr;
    return complete;
}

// An escaped character goes straight into the font name, so an escaped ';' does not end it.
void RtfReader::Emit(char c) {
    if (!Skipping() && stack_.back().table == Table::kFont) {
        if (fontName_.size() < kMaxFontName) fontName_ += c;
        return;
    }
    Text(&c, 1);
}

void RtfReader::Text(const char* p, std::size_t n) {
    if (Skipping() || n == 0) return;
    State& st = stack_.back();
    switch (st.table) {
    case Table::kMain:
        if (output_) output_(p, std::int32_t(n), st.style);
        break;
    case Table::kFont:
        for (std::size_t k = 0; k < n; ++k) {
            if (p[k] != ';') {
                if (fontName_.size() < kMaxFontName) fontName_ += p[k];
                continue;
            }
            // A ';' ends a name, which may have arrived over several calls. Its system number is
            // stored under the last \f number; a name the font list does not know gets no entry.
            std::string name = fontName_;
            fontName_.clear();
            while (!name.empty() && name.front() == ' ') name.erase(0, 1);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (name.size() > 31) name.resize(31);
            std::int32_t sys = fonts_.NumberOf(name);
            if (sys >= 0) fontMap_[fontTableFont_] = sys;
        }
        break;
    case Table::kColour:
        for (std::size_t k = 0; k < n; ++k)
            if (p[k] == ';' && colourPos_ < 255) {
                // Each ';' starts the next entry: in ;\red255; the first one moves to entry 1, so
                // \cf1 finds red there.
                ++colourPos_;
                std::memset(colours_[colourPos_], 0, 4);
            } else if (p[k] == ';') {
                colourPos_ = 256;  // entries past the 256th are not kept
            }
        break;
    }
}

std::size_t RtfReader::ControlWord(const std::string& word, bool hasParam, std::int64_t param, std::size_t remaining) {
    // \bin counts even in a skipped group, since braces inside its data would upset depth_.
    if (Skipping()) return word == "bin" && hasParam && param > 0 ? std::size_t(param) : 0;
    State& st = stack_.back();
    if (word == "bin") return hasParam && param > 0 ? std::size_t(param) : 0;
    if (st.table == Table::kFont) {
        if (word == "f") fontTableFont_ = std::int32_t(param);
        else if (word != "froman" && word != "fcharset" && word != "fprq")
            ConsolePrintf("Unhandled Control word : %s\n", word.c_str());
        // Only \* goes on to the main words, where it skips the group.
        if (word != "*") return 0;
    } else if (st.table == Table::kColour) {
        std::size_t at = std::min<std::size_t>(colourPos_, 255);
        std::uint8_t v = std::uint8_t(std::clamp<std::int64_t>(param, 0, 255));
        if (colourPos_ > 255) return 0;
        if (word == "red") colours_[at][0] = v;
        else if (word == "green") colours_[at][1] = v;
        else if (word == "blue") colours_[at][2] = v;
        else ConsolePrintf("Unhandled Control word : %s\n", word.c_str());
        if (word != "*") return 0;
    }
    const Word* w = nullptr;
    for (const auto& e : kMainWords)
        if (word == e.name) {
            w = &e;
            break;
        }
    if (!w) {
        ConsolePrintf("Unhandled Control word : %s\n", word.c_str());
        return 0;
    }
    StyleRec& s = st.style;
    switch (w->kind) {
    case Kind::kSymbol:
        Emit(char(w->value));
        break;
    case Kind::kToggle:
        // \b and \b1 set the bit, \b0 clears it.
        if (!hasParam || param != 0) s.Face = std::uint16_t(s.Face | w->value);
        else s.Face = std::uint16_t(s.Face & ~w->value);
        break;
    case Kind::kFlag:
        if (word == "plain") s = PlainStyle();
        else s.Face = std::uint16_t(s.Face & ~kFaceUnderline);  // ulnone
        break;
    case Kind::kDestination:
        if (w->value == 1) {
            st.table = Table::kColour;
            std::memset(colours_, 0, sizeof colours_);
            colourPos_ = 0;
        } else if (w->value == 2) {
            st.table = Table::kFont;
            fontName_.clear();
        } else {
            skipDepth_ = depth_;
        }
        break;
    case Kind::kValue:
        if (word == "cf") {
            // The modulo keeps the index inside the table: 257 gives 1 and -1 gives 255.
            std::size_t n = std::size_t(std::uint64_t(param) % 256);
            s.r = colours_[n][0];
            s.g = colours_[n][1];
            s.b = colours_[n][2];
        } else if (word == "f") {
            // A missing or unmapped number falls back to font 1.
            auto it = hasParam ? fontMap_.find(std::int32_t(param)) : fontMap_.end();
            s.Font = std::int16_t(it == fontMap_.end() ? 1 : it->second);
        } else if (word == "fs" && hasParam) {
            // RTF counts in half points, so \fs24 gives size 12.
            s.Size = std::int16_t(std::clamp<std::int64_t>(param / 2, kMinSize, kMaxSize));
        }
        break;
    }
    (void)remaining;
    return 0;
}

}  // namespace tw::styled
