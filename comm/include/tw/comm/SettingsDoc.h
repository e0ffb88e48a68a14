// Settings (.TWS) and connection (.TWP) documents: keyword = value texts
// read with one bounded routine, shared by the client and the server's
// gateways. Keys compare without case; a document is at most 10,000 bytes.
// The pairs are those of foundation::ScanKeywordPairs, which the keyword
// dialog reads and writes too: several to a line, comments from ";", "#"
// or "/" where a keyword is due.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::comm {

inline constexpr std::size_t kMaxSettingsBytes = 10000;

// What a settings or connection document says. Absent keys keep the defaults.
struct SettingsDoc {
    std::string connVia;      // CONNVIA: the connection document this settings file names
    std::string script;       // SCRIPT: first dial script
    std::string script2;      // SCRIPT2: second dial script
    int connType = -1;        // CONNTYPE as a connection kind (8 TCP, 15 pipe, 4 serial); -1 absent
    std::string userId;       // USERID, at most 15 characters
    std::string password;     // PASSWORD, at most 12 characters
    bool autoLogin = false;   // AUTOLOGIN
    std::int16_t retries = 0;     // RETRIES
    std::int16_t retryDelay = 0;  // RETRYDELAY, seconds
    std::string text;         // the pairs, one a line without comments, handed to the link as its settings
};

// Maps a CONNTYPE value (a number or TCP, PIPE, SERIAL in any case) to a connection
// kind; -1 when unknown.
int ConnectionKindFor(const std::string& value);

// Parses a keyword = value text of size bytes (no terminator needed). Returns 0, or 4118
// when the text is longer than kMaxSettingsBytes, or a value does not fit its field
// (USERID over 15, PASSWORD over 12 characters, a number outside 16 bits, an unknown
// CONNTYPE); out then holds what was read before the fault.
Result ParseSettingsText(const char* data, std::size_t size, SettingsDoc& out);

// Reads and parses a document from a Linux path; 0, 4105 when it cannot be opened,
// 4118 as ParseSettingsText or when the file is longer than kMaxSettingsBytes.
Result ReadSettingsFile(const std::string& path, SettingsDoc& out);

}  // namespace tw::comm
