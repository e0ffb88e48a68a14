// Keyword = value texts: one table-driven parser for settings documents,
// link and trace settings, modem descriptions and form options, and the
// two helpers that escape and unescape line breaks in values.
//
// A text is a sequence of tokens. White space separates tokens; "/" at the
// start of a token opens a comment to the end of the line; a token that
// starts with a single or double quote runs to the same quote (or the end
// of the text) and may hold blanks, line breaks and the other quote.
// Each keyword is followed by its value, optionally after a free-standing "=".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tw/Types.h"

namespace tw::foundation {

// Value types of a keyword row. Any other type: the keyword is recognised
// and its value ignored.
enum : std::int16_t {
    kKeyInt16 = 0,    // 16-bit integer field
    kKeyInt32 = 1,    // 32-bit integer field
    kKeyPString = 2,  // Pascal string field of maxLen + 1 bytes
};

// One row of a keyword table; a table ends with a row whose keyword is empty.
struct KeyWord {
    char keyword[12];       // at most 11 characters, compared with case
    std::int16_t type;      // kKeyInt16, kKeyInt32, kKeyPString or other
    std::int16_t offset;    // byte offset of the field in the caller's record
    std::int16_t maxLen;    // kKeyPString: most characters stored (at most 255)
    std::int16_t id;        // passed to the callback; rows with id 0 are not
};
TW_ASSERT_SIZE(KeyWord, 20);

// Most characters of one token, and a buffer that holds any token.
inline constexpr int kMaxTokenLength = 256;
inline constexpr std::size_t kTokenBufferSize = 260;

// Receives each known keyword's value when a callback is given to the parser.
using KeywordCallback =
    std::function<void(std::int16_t id, std::int16_t type, ConstStringPtr value)>;

// Parses the whole C string text against table; stores each known keyword's
// value at record + offset, or, with a callback, passes (id, value) to it and
// stores nothing. With unescape set, string values are unescaped first
// (record path only). Never fails: returns 0; a null text or table parses nothing.
int ParseKeywordText(const char* text, const KeyWord* table, void* record, bool unescape,
                     const KeywordCallback& callback = {});

// Reads one token of at most kMaxTokenLength characters into out (at least
// kMaxTokenLength + 1 bytes); returns the position after it. An empty token
// (end of text, empty quotes) is returned as "".
const char* ReadToken(const char* text, char* out);

// As ReadToken, keeping at most max characters (out holds max + 1 bytes);
// the characters beyond are skipped. A negative max keeps none.
const char* ReadTokenN(const char* text, char* out, int max);

// Reads a token; when it begins with "=", reads the next token in its place.
// Returns the position after the token kept.
const char* ReadValueToken(const char* text, char* out);

// Copies src to dst turning "\n" into line feed, "\r" into carriage return and
// "\x" into x for any other x; stops at the end of src, at a backslash that
// ends src, or after max characters. dst (max + 1 bytes) is always terminated.
// Returns dst.
char* UnescapeString(char* dst, const char* src, int max);

// Copies src to dst writing line feed as "\n" and carriage return as "\r";
// stops after max bytes of output (an escape cut by the limit leaves its
// backslash alone). dst (max + 1 bytes) is always terminated. Returns dst.
char* EscapeString(char* dst, const char* src, int max);

// One keyword = value pair of a settings document and where its parts stand in the text.
struct KeywordPair {
    std::string keyword, value;
    std::size_t keywordStart = 0, keywordEnd = 0;
    std::size_t valueStart = 0, valueEnd = 0;  // the value's token, quotes included; empty at the line's end when none
    std::size_t lineEnd = 0;                   // the end of the pair's line, before its break
};

// The pairs of a settings or connection document, in order, as the client, the gateways and
// the keyword dialog all read them. The text ends at its first zero byte. Several pairs may
// share a line. A value stands on its keyword's line, after blanks and any "="; a keyword that
// ends its line has an empty value. A token that starts with a single or double quote runs to
// the same quote or the end of its line (no escapes), any other to the next blank or line
// break (a keyword also to an "=", so "KEY=value" is a pair). Where a keyword is due, ";", "#" or "/" opens a comment to the end of the line, and
// "/*" one that ends at "*/".
std::vector<KeywordPair> ScanKeywordPairs(std::string_view text);

}  // namespace tw::foundation
