// The engine's sessions: the table, the records and the steps that the
// word, block and suggestion calls share.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "tw/spell/CharSet.h"
#include "tw/spell/CompressedLexicon.h"
#include "tw/spell/Engine.h"
#include "tw/spell/LexBuilder.h"
#include "tw/spell/TextLexicon.h"

namespace tw::spell {

struct OpenLexicon {
    std::uint16_t format = kFormatText;
    std::uint16_t type = kLexAccept;
    std::uint16_t language = 1033;
    std::unique_ptr<CompressedLexicon> compressed;
    std::unique_ptr<TextLexicon> text;
};

struct TextBlock {
    char* text = nullptr;
    std::uint32_t length = 0;
    std::uint32_t size = 0;
    std::uint32_t cursor = 0;
    bool firstWord = true;
    bool remembered = false;
    char previous[kMaxWord + 1] = {};
    std::uint32_t previousOffset = 0;
    std::unique_ptr<char[]> own;
    std::uint16_t charSet = 0;
};

struct Session {
    std::unique_ptr<OpenLexicon> lexicons[kMaxLexicons];
    std::unique_ptr<TextBlock> blocks[kMaxBlocks];
    std::uint16_t charSet = 0;
    std::uint16_t language = 1033;
    LexBuilder builder;
    std::uint32_t options = kDefaultOptions;
};

// The session with the given id, or null after tracing "<function>: bad session id".
Session* FindSession(std::int16_t id, const char* function);
// The block with the given id, or null after tracing "<function>: bad block id".
TextBlock* FindBlock(Session& s, std::int16_t id, const char* function);

// A word ready for lookup: at most 63 characters, the possessive ending cut
// with option 0x10000 (text keeps the whole word and its zero; length counts what is looked up). altLength is the length without only a final
// apostrophe after "s" (a second try for names such as "James'"), else 0.
struct PreparedWord {
    char text[kMaxWord + 1];
    std::size_t length;
    std::size_t altLength;
    std::string_view view() const { return {text, length}; }
};
void PrepareWord(std::string_view word, std::uint32_t options, PreparedWord& out);

// Looks word up across the session's lexicons in slot order, with the case
// retries of option 0x200. Returns kLookupMiss, 0 (accepted), 1 (excluded),
// 2 or 4 (with the replacement in *replacement), or a negative error.
inline constexpr int kLookupMiss = 0x1000;
int LookUp(Session& s, std::string_view word, std::uint32_t options, std::string_view* replacement);

// The single-word check with options already merged; result bits or an error.
int CheckOneWord(Session& s, const CharSetTables& cs, std::uint32_t options, std::string_view word,
                 char* replacement, std::size_t replacementSize);

// Case helpers over a character set.
bool IsAllCaps(const CharSetTables& cs, std::string_view word);
bool IsMixedCase(const CharSetTables& cs, std::string_view word);
// Gives the letters of dst the case pattern of word: all capitals, or a capital first letter.
void TransferCase(const CharSetTables& cs, std::string_view word, char* dst, std::size_t length);

}  // namespace tw::spell
