// Connection settings handed down the stack, the keyword tables of the
// links and sessions, and the command tokenizer of dial scripts.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/KeyWords.h"

namespace tw::comm {

// The settings record: two keyword = value texts (the second overrides the
// first), a modem description, a dial script and one word of the caller.
// Any of the texts may be null.
struct LinkSettings {
    const char* keys1 = nullptr;
    const char* keys2 = nullptr;
    const char* modemText = nullptr;
    const char* script = nullptr;
    std::intptr_t extra = 0;
};

// Settings block of the packet link.
struct LinkKeys {
    std::int16_t winSize = 8;   // TWPWINSZ
    std::int16_t pktSize = 512; // TWPPKTSZ
    std::int16_t twp2 = 1;      // TWP2
    std::int16_t lkpSize = 0;   // TWPLKPSZ
    std::int16_t encrypt = 1;   // TWPENCRYPT
};

// Settings block of the link traces.
struct LinkTraceKeys {
    std::int16_t rcv = 0;   // DLRCV
    std::int16_t errs = 0;  // DLERRS
    std::int16_t send = 0;  // DLSEND
};

// Settings block of the framed links' watch keys.
struct WatchKeys {
    std::int16_t cd = 0;           // CD
    unsigned char l[8][11] = {};   // L1 to L8, Pascal strings of at most 10 characters
};

extern const foundation::KeyWord kLinkKeyTable[];
extern const foundation::KeyWord kLinkTraceKeyTable[];
extern const foundation::KeyWord kSessionTraceKeyTable[];  // SLDBG into an int16_t
extern const foundation::KeyWord kWatchKeyTable[];

// Runs the keyword parser over the first text, if any, then over the
// second, storing into block; returns 0.
Result ReadLinkKeys(const LinkSettings& settings, const foundation::KeyWord* table, void* block);

// Reads the string value of keyword out of a settings text into out (a C
// string of at most capacity - 1 characters; emptied first). Returns 0 when
// found, 1 when not.
Result GetSettingValue(const char* text, const char* keyword, char* out, int capacity);

// ---- Dial-script commands ----

struct CmdEntry {
    char name[16];        // upper case, zero-terminated
    std::int32_t code;
};

struct CmdTable {
    const char* start = nullptr;
    const char* pos = nullptr;
    std::int32_t count = 0;
    std::int32_t defaultCode = 0;
    CmdEntry cmds[20] = {};
};

// Clears table and points its start and current position at text.
void CmdTableInit(CmdTable& table, const char* text, std::int32_t defaultCode);

// Adds a command; returns 1, or 0 (adding nothing) when 20 are present.
int CmdTableAdd(CmdTable& table, const char* name, std::int32_t code);

// Reads the next token at the current position: -1 at the end of the text,
// 0 at the end of a line, the code of a matching command (compared in upper
// case), else the default code. The position moves past the token; token
// (when given, 257 bytes) receives it in upper case.
std::int32_t LookupKeyword(CmdTable& table, char* token);

// Reads the next token of text into token (256 characters at most, plus the
// terminator); returns the position after it. An empty token means the end
// of the line or of the text.
const char* NextToken(const char* text, char* token);

// Drops the tokens left on the current line and moves past its end.
void SkipRestOfLine(CmdTable& table);

}  // namespace tw::comm
