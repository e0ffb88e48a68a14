// The session start record: what the client learns about its session when
// the login succeeds (70 bytes, little-endian in memory; on the wire in the
// byte order of reply kind 4). The caller gathers what the record needs of
// the session and the server into a SessionStartInput; the session's own
// changes at login (state, previous-login time, display name, counters) stay
// with the caller.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::directory {

struct TW_PACKED SessionStartRecord {
    std::uint16_t zero0;
    std::uint16_t zero2;
    std::uint16_t fullAdministrator;  // 4: 1 for the full administrator
    std::uint32_t previousLogin;      // 6
    std::uint32_t afterPrevious;      // 10: the session's word after its previous-login time
    std::uint32_t secondsAllowed;     // 14: end time minus login time
    std::uint8_t reserved18[2];
    std::uint16_t uiVersion;          // 20: 13
    std::uint16_t serverVersion;      // 22: 3500
    std::uint16_t flags;              // 24; byte 25 bits 3-7: the connection kind
    std::int16_t zone;                // 26: local offset in quarter hours
    std::uint32_t rights;             // 28: bit 7 of byte 28 the full-administrator flag
    std::uint8_t reserved32[10];
    std::uint32_t serverId;           // 42
    unsigned char siteName[24];       // 46: Pascal, at most 23
};
TW_ASSERT_SIZE(SessionStartRecord, 70);

struct SessionStartInput {
    int linkKind = 2;                 // 2: a network link
    int connectionKind = 0;
    std::uint8_t options0 = 0;        // the server's first option byte
    std::uint8_t options1 = 0;        // the second
    std::uint32_t serverId = 0;
    const unsigned char* siteName = nullptr;  // Pascal
    bool fullAdministrator = false;
    std::uint32_t previousLogin = 0;
    std::uint32_t afterPrevious = 0;
    std::uint32_t loginTime = 0;
    std::uint32_t endTime = 0;
    std::uint32_t rightsWord = 0;     // the u32 at 4 of the session's rights record
    std::uint16_t sessionFlags = 0;   // the session's flag word
    int clientVersion = 0;            // e.g. 3500 for 3.500
    bool commandLine = false;
    int debugLevel = 0;
};

// Zeroes the record and fills the versions, server id and site, the link flags and, when its
// option is on, the connection kind; *sessionFlags (may be null) gets the kind in its high byte.
void InitSessionStartRecord(SessionStartRecord& record, const SessionStartInput& in, std::uint16_t* sessionFlags);
// Fills the rest at a successful login: administrator flag, times, the allowed seconds, the
// session's flag word, the zone of the current clock and the rights; logs "Session %d.%03d
// Start" (or "Command Line Session Start") at debug level 2 or more.
void LogSessionStart(SessionStartRecord& record, const SessionStartInput& in);
// The record in wire order (70 bytes, the site name in the wire character set).
void SessionStartToWire(const SessionStartRecord& record, std::uint8_t out[70]);

}  // namespace tw::directory
