#include "tw/comm/SettingsDoc.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    std::size_t n = data ? strnlen(data, size) : 0;
    out.text.assign(data ? data : "", n);
    const char* p = out.text.c_str();
    char key[foundation::kTokenBufferSize];
    char value[foundation::kTokenBufferSize];
    // Every round takes at least one character, so the walk ends.
    for (;;) {
        const char* next = foundation::ReadToken(p, key);
        if (!key[0] && next == p) break;
        p = next;
        if (!key[0]) {
            if (!*p) break;
            continue;
        }
        p = foundation::ReadValueToken(p, value);
        std::size_t len = std::strlen(value);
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
        // Other keys belong to the link and the session; they read the whole text.
        if (!*p) break;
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
