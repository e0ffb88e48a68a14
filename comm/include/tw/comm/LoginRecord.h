// The login request (message 4) as a client lays it out and the server reads
// it: one layout for the server, the test client, the gateway client and the
// GUI client. The laid-out form travels 36 bytes long; the sender's link
// writes UI version 13 at byte 30.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"

namespace tw::comm {

inline constexpr int kLoginType = 4;
inline constexpr int kLoginLength = 36;

// Bits of LoginRecord::flags.
inline constexpr std::uint8_t kLoginEncrypt = 0x80;   // the peer wants the link scrambled
inline constexpr std::uint8_t kLoginGateway = 0x40;   // another server logs in as a gateway
inline constexpr std::uint8_t kLoginWindows = 0x20;   // a Windows client
inline constexpr std::uint8_t kLoginPlatform = 0x1F;  // the client platform when not 0

struct TW_PACKED LoginRecord {
    std::uint8_t userId[16];    // 0: Pascal string, at most 15 characters
    std::uint8_t password[14];  // 16: Pascal string, at most 13 characters
    std::int16_t uiVersion;     // 30: 10 (older UI) to 13
    std::int16_t clientVersion; // 32
    std::uint8_t flags;         // 34
    std::uint8_t spare;         // 35
};
TW_ASSERT_SIZE(LoginRecord, kLoginLength);
static_assert(offsetof(LoginRecord, password) == 16 && offsetof(LoginRecord, uiVersion) == 30 &&
              offsetof(LoginRecord, clientVersion) == 32 && offsetof(LoginRecord, flags) == 34);

}  // namespace tw::comm
