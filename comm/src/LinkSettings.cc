/*
 * Reads link settings from keyword text, and splits dial scripts into tokens that are matched
 * against a table of commands. The keyword tables tie each word to a field offset in a settings
 * block, which ReadLinkKeys has the parser fill. For a script, CmdTableInit comes first, then
 * CmdTableAdd for each command, then repeated LookupKeyword calls. LookupKeyword does not move
 * past the end of a line, so SkipRestOfLine must be called to reach the next one.
 */
#include "tw/comm/LinkSettings.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace tw::comm {

using foundation::KeyWord;

#define TW_OFF(T, f) std::int16_t(offsetof(T, f))

// Offsets refer to the struct named in each row, so the block passed along with a table must be of
// that type. A row with an empty keyword closes the table.
const KeyWord kLinkKeyTable[] = {
    {"TWPWINSZ", foundation::kKeyInt16, TW_OFF(LinkKeys, winSize), 0, 0},
    {"TWPPKTSZ", foundation::kKeyInt16, TW_OFF(LinkKeys, pktSize), 0, 0},
    {"TWP2", foundation::kKeyInt16, TW_OFF(LinkKeys, twp2), 0, 0},
    {"TWPLKPSZ", foundation::kKeyInt16, TW_OFF(LinkKeys, lkpSize), 0, 0},
    {"TWPENCRYPT", foundation::kKeyInt16, TW_OFF(LinkKeys, encrypt), 0, 0},
    {"", 0, 0, 0, 0},
};

const KeyWord kLinkTraceKeyTable[] = {
    {"DLSEND", foundation::kKeyInt16, TW_OFF(LinkTraceKeys, send), 0, 1604},
    {"DLERRS", foundation::kKeyInt16, TW_OFF(LinkTraceKeys, errs), 0, 1606},
    {"DLRCV", foundation::kKeyInt16, TW_OFF(LinkTraceKeys, rcv), 0, 1605},
    {"", 0, 0, 0, 0},
};

// Offset 0 means that the block for this table begins with the value itself.
const KeyWord kSessionTraceKeyTable[] = {
    {"SLDBG", foundation::kKeyInt16, 0, 0, 1614},
    {"", 0, 0, 0, 0},
};

const KeyWord kWatchKeyTable[] = {
    {"CD", foundation::kKeyInt16, TW_OFF(WatchKeys, cd), 0, 1302},
    {"L1", foundation::kKeyPString, TW_OFF(WatchKeys, l[0]), 10, 0},
    {"L2", foundation::kKeyPString, TW_OFF(WatchKeys, l[1]), 10, 0},
    {"L3", foundation::kKeyPString, TW_OFF(WatchKeys, l[2]), 10, 0},
    {"L4", foundation::kKeyPString, TW_OFF(WatchKeys, l[3]), 10, 0},
    {"L5", foundation::kKeyPString, TW_OFF(WatchKeys, l[4]), 10, 0},
    {"L6", foundation::kKeyPString, TW_OFF(WatchKeys, l[5]), 10, 0},
    {"L7", foundation::kKeyPString, TW_OFF(WatchKeys, l[6]), 10, 0},
    {"L8", foundation::kKeyPString, TW_OFF(WatchKeys, l[7]), 10, 0},
    {"", 0, 0, 0, 0},
};

#undef TW_OFF

// Both texts are parsed into the same block, keys2 second, and either may be null. The block is
// not cleared here, so any defaults must be set before the call.
Result ReadLinkKeys(const LinkSettings& settings, const KeyWord* table, void* block) {
    if (settings.keys1) foundation::ParseKeywordText(settings.keys1, table, block, false);
    if (settings.keys2) foundation::ParseKeywordText(settings.keys2, table, block, false);
    return 0;
}

// Returns 0 when the keyword is found and 1 when not, with out then empty if it has room. The
// match is case-sensitive, and the value is cut to capacity - 1 characters.
Result GetSettingValue(const char* text, const char* keyword, char* out, int capacity) {
    if (capacity > 0) out[0] = 0;
    if (!text || capacity <= 0) return 1;
    char key[foundation::kTokenBufferSize];
    char value[foundation::kTokenBufferSize];
    const char* p = text;
    Result found = 1;
    for (;;) {
        p = foundation::ReadToken(p, key);
        if (!key[0]) break;
        p = foundation::ReadValueToken(p, value);
        if (std::strcmp(key, keyword) == 0) {
            std::strncpy(out, value, std::size_t(capacity - 1));
            out[capacity - 1] = 0;
            // The loop goes on after a match, so the last of several wins: "A 1 A 2" gives "2" for
            // A.
            found = 0;
        }
    }
    return found;
}

// ---- dial-script commands ----

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
constexpr int kTokenMax = 256;
}  // namespace

void CmdTableInit(CmdTable& table, const char* text, std::int32_t defaultCode) {
    table = CmdTable{};
    // Only the pointer is kept, so the script text must outlive the table.
    table.start = table.pos = text;
    table.defaultCode = defaultCode;
}

// Returns 0 when all 20 places are taken. Names are stored in upper case and cut to 15 characters,
// so a script word of 16 or more never matches.
int CmdTableAdd(CmdTable& table, const char* name, std::int32_t code) {
    if (table.count >= 20) return 0;
    CmdEntry& e = table.cmds[table.count++];
    std::memset(e.name, 0, sizeof e.name);
    for (int i = 0; i < 15 && name[i]; ++i) e.name[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    e.code = code;
    return 1;
}

// Copies the next token and returns where reading stopped. The caller's buffer needs 257 bytes; a
// longer token is cut to 256 characters but read to its end.
const char* NextToken(const char* text, char* token) {
    token[0] = 0;
    if (!text) return text;
    const char* p = text;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == 0 || IsLineEnd(*p)) return p;  // empty token: end of line or text
        // A slash opens a comment only where a token would begin, so "a/b" remains one token.
        if (*p == '/') {
            while (*p && !IsLineEnd(*p)) ++p;  // a comment runs to the end of the line
            continue;
        }
        break;
    }
    int n = 0;
    // Quoted text may hold blanks, slashes and line ends, and runs to the matching quote or the
    // end of the text.
    if (*p == '\'' || *p == '"') {
        char q = *p++;
        while (*p && *p != q) {
            if (n < kTokenMax) token[n++] = *p;
            ++p;
        }
        if (*p == q) ++p;
    } else {
        while (*p && !IsBlank(*p) && !IsLineEnd(*p)) {
            if (n < kTokenMax) token[n++] = *p;
            ++p;
        }
    }
    token[n] = 0;
    return p;
}

std::int32_t LookupKeyword(CmdTable& table, char* tokenOut) {
    char token[kTokenMax + 1];
    const char* p = NextToken(table.pos, token);
    if (tokenOut) tokenOut[0] = 0;
    // With no token left, -1 means the end of the script and 0 the end of a line. The position
    // stays put, so further calls give the same answer until SkipRestOfLine moves on.
    if (!token[0]) return (!p || *p == 0) ? -1 : 0;
    table.pos = p;
    for (char* c = token; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    if (tokenOut) std::memcpy(tokenOut, token, std::strlen(token) + 1);
    for (int i = 0; i < table.count; ++i)
        if (std::strncmp(table.cmds[i].name, token, 16) == 0) return table.cmds[i].code;
    return table.defaultCode;
}

void SkipRestOfLine(CmdTable& table) {
    const char* p = table.pos;
    if (!p) return;
    char token[kTokenMax + 1];
    for (;;) {
        // Going token by token keeps a line end inside quotes from being taken for the end of the
        // line.
        p = NextToken(p, token);
        if (!token[0]) break;
    }
    // Steps over one CR, LF or CR LF pair, so a blank line that follows still counts as a line.
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
    table.pos = p;
}

}  // namespace tw::comm
