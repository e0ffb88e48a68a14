/*
 * Reads settings text made of keyword and value tokens. ParseKeywordText walks the text with
 * ReadToken and ReadValueToken, looks each keyword up in a caller's table, and either hands the
 * value to a callback or writes it into a record at the offset the table row gives.
 * ScanKeywordPairs is a separate scanner with wider comment rules; it needs no table and returns
 * each pair with its positions in the text. UnescapeString and EscapeString turn line breaks from
 * and to backslash sequences, and StoreValue uses the first for string fields.
 */
#include "tw/foundation/KeyWords.h"

#include <algorithm>
#include <cstring>

#include "tw/foundation/PStr.h"

namespace tw::foundation {

namespace {

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of a number field: decimal, sign allowed, up to the first non-digit.
std::int32_t TextToNumber(const char* s) {
    PString p;
    CToPStrNCopy(p, s, 255);
    std::int32_t n = 0;
    StringToNum(p, &n);
    return n;
}

// The table ends at the first row with an empty keyword. The length test stops a longer keyword
// from matching a row whose text fills the whole array without a terminating null.
const KeyWord* FindKeyword(const KeyWord* table, const char* keyword) {
    if (!table) return nullptr;
    for (const KeyWord* row = table; row->keyword[0] != '\0'; ++row) {
        if (std::strncmp(row->keyword, keyword, sizeof row->keyword) == 0 &&
            std::strlen(keyword) < sizeof row->keyword)
            return row;
    }
    return nullptr;
}

void StoreValue(const KeyWord& row, void* record, const char* value, bool unescape) {
    auto* field = static_cast<unsigned char*>(record) + row.offset;
    switch (row.type) {
        case kKeyInt16: {
            // Only the low 16 bits are kept, so 70000 is stored as 4464. The memcpy lets the field
            // sit at an unaligned offset.
            auto v = static_cast<std::int16_t>(TextToNumber(value));
            std::memcpy(field, &v, sizeof v);
            break;
        }
        case kKeyInt32: {
            std::int32_t v = TextToNumber(value);
            std::memcpy(field, &v, sizeof v);
            break;
        }
        case kKeyPString: {
            // The field holds a Pascal string, so at most 255 characters.
            int max = row.maxLen < 0 ? 0 : (row.maxLen > 255 ? 255 : row.maxLen);
            if (unescape) {
                // Unescape into the field, then shift the characters up by one
                // to make room for the length byte (max + 1 bytes in all).
                auto* chars = reinterpret_cast<char*>(field);
                UnescapeString(chars, value, max);
                std::size_t n = std::strlen(chars);
                // The ranges overlap, hence memmove. "abc" becomes 3, 'a', 'b', 'c', the last
                // character landing on the old terminating null.
                std::memmove(field + 1, field, n);
                field[0] = static_cast<unsigned char>(n);
            } else {
                CToPStrNCopy(field, value, max);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

// Copies one token to out, which needs room for max + 1 characters, and returns the position after
// it. A token longer than max is cut but still consumed whole, so the next call starts at the next
// token. End of text and an empty pair of quotes both give an empty token.
const char* ReadTokenN(const char* text, char* out, int max) {
    if (max < 0) max = 0;
    int n = 0;
    if (!text) {
        out[0] = '\0';
        return text;
    }
    const char* p = text;
    for (;;) {
        while (IsBlank(static_cast<unsigned char>(*p))) ++p;
        // A slash starts a comment only where a token could start; inside a token it is an
        // ordinary character.
        if (*p != '/') break;
        while (*p != '\0' && *p != '\n' && *p != '\r') ++p;
    }
    if (*p == '"' || *p == '\'') {
        const char quote = *p++;
        for (; *p != '\0' && *p != quote; ++p)
            if (n < max) out[n++] = *p;
        if (*p == quote) ++p;
    } else {
        for (; *p != '\0' && !IsBlank(static_cast<unsigned char>(*p)); ++p)
            if (n < max) out[n++] = *p;
    }
    out[n] = '\0';
    return p;
}

const char* ReadToken(const char* text, char* out) {
    return ReadTokenN(text, out, kMaxTokenLength);
}

// The "=" between keyword and value is optional: "size = 12" reads "=" first and then replaces it
// with "12", while "size 12" gives "12" at once.
const char* ReadValueToken(const char* text, char* out) {
    const char* p = ReadToken(text, out);
    if (out[0] == '=') p = ReadToken(p, out);
    return p;
}

// The callback takes precedence over the record and gets the value before any unescaping. When a
// keyword appears twice, the later value overwrites the earlier one in the record. The result is 0
// on every path.
int ParseKeywordText(const char* text, const KeyWord* table, void* record, bool unescape,
                     const KeywordCallback& callback) {
    if (!text) return 0;
    char keyword[kTokenBufferSize];
    char value[kTokenBufferSize];
    const char* p = text;
    for (;;) {
        p = ReadToken(p, keyword);
        if (keyword[0] == '\0') return 0;
        p = ReadValueToken(p, value);
        const KeyWord* row = FindKeyword(table, keyword);
        // The value of an unknown keyword has already been read, so the next token is again a
        // keyword.
        if (!row) continue;
        if (callback) {
            if (row->id == 0) continue;
            PString pvalue;
            CToPStrNCopy(pvalue, value, 255);
            callback(row->id, row->type, pvalue);
        } else if (record) {
            StoreValue(*row, record, value, unescape);
        }
    }
}

// Positions are offsets into text and include any quotes. "size = 12" gives keyword 0 to 4, value
// 7 to 9 and line end 9.
std::vector<KeywordPair> ScanKeywordPairs(std::string_view text) {
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    const std::size_t n = text.size();
    auto lineBreak = [&](std::size_t i) { return text[i] == '\n' || text[i] == '\r'; };
    auto blank = [&](std::size_t i) { return text[i] == ' ' || text[i] == '\t' || text[i] == '\v' || text[i] == '\f'; };
    auto endOfLine = [&](std::size_t i) {
        while (i < n && !lineBreak(i)) ++i;
        return i;
    };
    // One token at i: its end, and its text without quotes. A bare keyword also ends at "=".
    auto token = [&](std::size_t i, std::string& out, bool keyword) {
        if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i++];
            const std::size_t start = i;
            while (i < n && text[i] != quote && !lineBreak(i)) ++i;
            out.assign(text.substr(start, i - start));
            return i < n && text[i] == quote ? i + 1 : i;
        }
        const std::size_t start = i;
        while (i < n && !blank(i) && !lineBreak(i) && !(keyword && text[i] == '=')) ++i;
        out.assign(text.substr(start, i - start));
        return i;
    };
    std::vector<KeywordPair> pairs;
    std::size_t i = 0;
    while (i < n) {
        if (blank(i) || lineBreak(i)) {
            ++i;
            continue;
        }
        if (text[i] == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            // An unclosed block comment runs to the end of the text.
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        if (text[i] == ';' || text[i] == '#' || text[i] == '/') {
            i = endOfLine(i);
            continue;
        }
        KeywordPair pair;
        pair.keywordStart = i;
        i = pair.keywordEnd = token(i, pair.keyword, true);
        while (i < n && (blank(i) || text[i] == '=')) ++i;
        // A keyword with nothing after it on its line keeps an empty value and an empty span here.
        pair.valueStart = pair.valueEnd = i;
        if (i < n && !lineBreak(i)) {
            pair.valueStart = i;
            i = pair.valueEnd = token(i, pair.value, false);
        }
        // Scanning goes on from the end of the value, not from lineEnd, so one line can hold
        // several pairs.
        pair.lineEnd = endOfLine(i);
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// Writes at most max characters plus the null. A backslash before anything but n or r yields that
// character itself, and a lone backslash at the end is dropped.
char* UnescapeString(char* dst, const char* src, int max) {
    int n = 0;
    if (src) {
        while (n < max && *src != '\0') {
            char c = *src++;
            if (c == '\\') {
                if (*src == '\0') break;
                c = *src++;
                if (c == 'n') c = '\n';
                else if (c == 'r') c = '\r';
            }
            dst[n++] = c;
        }
    }
    dst[n] = '\0';
    return dst;
}

char* EscapeString(char* dst, const char* src, int max) {
    int n = 0;
    if (src) {
        for (; n < max && *src != '\0'; ++src) {
            char c = *src;
            if (c == '\n' || c == '\r') {
                dst[n++] = '\\';
                // With room for one character only, the backslash stands alone at the end;
                // UnescapeString drops it.
                if (n >= max) break;
                c = (c == '\n') ? 'n' : 'r';
            }
            dst[n++] = c;
        }
    }
    dst[n] = '\0';
    return dst;
}

}  // namespace tw::foundation
