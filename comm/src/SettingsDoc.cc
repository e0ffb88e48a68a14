#include "tw/comm/SettingsDoc.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tw/foundation/KeyWords.h"

namespace tw::comm {

namespace {

constexpr Result kBadData = 4118;
constexpr Result kFileNotFound = 4105;

bool Number(const char* token, long& out) {
    if (!*token) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(token, &end, 0);
    return errno == 0 && *end == 0;
}

bool Short(const char* token, std::int16_t& out) {
    long v = 0;
    if (!Number(token, v) || v < -32768 || v > 32767) return false;
    out = std::int16_t(v);
    return true;
}

bool Flag(const char* token) {
    long v = 0;
    if (Number(token, v)) return v != 0;
    return strcasecmp(token, "YES") == 0 || strcasecmp(token, "TRUE") == 0 || strcasecmp(token, "ON") == 0;
}

// A keyword or value as the link's keyword parser reads it back: bare when it is one plain
// word, else in quotes of the kind it does not hold (a scanned value never holds both).
std::string LinkToken(const std::string& s) {
    const bool plain = !s.empty() && s.find_first_of(" \t\v\f\r\n") == std::string::npos &&
                       s[0] != '"' && s[0] != '\'' && s[0] != '/' && s[0] != '=';
    if (plain) return s;
    const char quote = s.find('"') == std::string::npos ? '"' : '\'';
    return quote + s + quote;
}

}  // namespace

int ConnectionKindFor(const std::string& value) {
    const char* v = value.c_str();
    if (strcasecmp(v, "TCP") == 0 || strcasecmp(v, "TCPIP") == 0) return 8;
    if (strcasecmp(v, "PIPE") == 0) return 15;
    if (strcasecmp(v, "SERIAL") == 0) return 4;
    long n = 0;
    if (Number(v, n) && (n == 4 || n == 8 || n == 15)) return int(n);
    return -1;
}

Result ParseSettingsText(const char* data, std::size_t size, SettingsDoc& out) {
    if (size > kMaxSettingsBytes) return kBadData;
    // The text ends at its first zero byte, as a C string would.
    const std::string text(data ? data : "", data ? strnlen(data, size) : 0);
    // The keyword dialog reads and writes the same pairs (foundation::ScanKeywordPairs); the link
    // reads its own keys from them, one pair a line, without the comments.
    const std::vector<foundation::KeywordPair> pairs = foundation::ScanKeywordPairs(text);
    out.text.clear();
    for (const foundation::KeywordPair& pair : pairs) {
        if (pair.keyword.empty()) continue;
        out.text += LinkToken(pair.keyword) + " " + LinkToken(pair.value) + "\r\n";
    }
    for (const foundation::KeywordPair& pair : pairs) {
        const char* key = pair.keyword.c_str();
        const char* value = pair.value.c_str();
        const std::size_t len = pair.value.size();
        if (strcasecmp(key, "CONNVIA") == 0) {
            out.connVia = value;
        } else if (strcasecmp(key, "SCRIPT") == 0) {
            out.script = value;
        } else if (strcasecmp(key, "SCRIPT2") == 0) {
            out.script2 = value;
        } else if (strcasecmp(key, "CONNTYPE") == 0) {
            out.connType = ConnectionKindFor(value);
            if (out.connType < 0) return kBadData;
        } else if (strcasecmp(key, "USERID") == 0) {
            if (len > 15) return kBadData;
            out.userId = value;
        } else if (strcasecmp(key, "PASSWORD") == 0) {
            if (len > 12) return kBadData;
            out.password = value;
        } else if (strcasecmp(key, "AUTOLOGIN") == 0) {
            out.autoLogin = Flag(value);
        } else if (strcasecmp(key, "RETRIES") == 0) {
            if (!Short(value, out.retries) || out.retries < 0) return kBadData;
        } else if (strcasecmp(key, "RETRYDELAY") == 0) {
            if (!Short(value, out.retryDelay) || out.retryDelay < 0) return kBadData;
        }
        // Other keys belong to the link and the session, which read them from out.text.
    }
    return 0;
}

Result ReadSettingsFile(const std::string& path, SettingsDoc& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return kFileNotFound;
    std::string bytes(kMaxSettingsBytes + 1, '\0');
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got > kMaxSettingsBytes) return kBadData;
    return ParseSettingsText(bytes.data(), got, out);
}

}  // namespace tw::comm
