// The login request (message 4) as a client lays it out and the server reads
// it: one layout for the server, the test client, the gateway client and the
// GUI client. The laid-out form travels 36 bytes long; the sender's link
// writes UI version 13 at byte 30.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tw/Types.h"
#include "tw/comm/MessageCodes.h"

namespace tw::comm {

inline constexpr int kLoginType = kMsgLogin;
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
    std::uint8_t fieldMode;     // 35: kFieldMode bits the client asks for (0: the default)
};
TW_ASSERT_SIZE(LoginRecord, kLoginLength);
static_assert(offsetof(LoginRecord, password) == 16 && offsetof(LoginRecord, uiVersion) == 30 &&
              offsetof(LoginRecord, clientVersion) == 32 && offsetof(LoginRecord, flags) == 34 &&
              offsetof(LoginRecord, fieldMode) == 35);

// Bits of LoginRecord::fieldMode: how a session's form fields go out. A client of version 2441
// or later gets them as the stored stream in pieces, an older one a field a reply; 1 asks for
// the pieces from version 2100 on, 2 for a field a reply whatever the version. 8 is a mode only
// users with bit 7 of their third privilege byte may log in with (1089 for others).
inline constexpr std::uint8_t kFieldModePieces = 0x01;
inline constexpr std::uint8_t kFieldModeSingle = 0x02;
inline constexpr std::uint8_t kFieldModeRestricted = 0x08;

// Fills a login record: the user id (its first 15 characters) and the password (its first
// 13) as Pascal strings, UI version 13, the client's version and flags.
inline void FillLoginRecord(LoginRecord& rec, std::string_view user, std::string_view password,
                            std::int16_t clientVersion, std::uint8_t flags) {
    std::size_t u = user.size() < 15 ? user.size() : 15;
    std::size_t p = password.size() < 13 ? password.size() : 13;
    rec.userId[0] = std::uint8_t(u);
    std::memcpy(rec.userId + 1, user.data(), u);
    rec.password[0] = std::uint8_t(p);
    std::memcpy(rec.password + 1, password.data(), p);
    rec.uiVersion = 13;
    rec.clientVersion = clientVersion;
    rec.flags = flags;
}

}  // namespace tw::comm
