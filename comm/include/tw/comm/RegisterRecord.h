// The auto-registration request (message 50) as a client lays it out and the
// server reads it: one layout for the server and every client. It travels
// laid out, 225 bytes long; the sender's link writes UI version 13 at byte 29.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"
#include "tw/comm/MessageCodes.h"

namespace tw::comm {

inline constexpr int kRegisterType = kMsgAutoRegister;
inline constexpr int kRegisterLength = 225;

struct TW_PACKED RegisterRecord {
    std::uint8_t userId[16];     // 0: Pascal, at most 15 characters; empty: made from the names
    std::uint8_t initials[4];    // 16: Pascal, at most 3
    std::uint8_t spare20[9];     // 20
    std::int16_t uiVersion;      // 29: written by the sender's link
    std::uint8_t firstName[24];  // 31: Pascal, at most 23
    std::uint8_t lastName[24];   // 55: Pascal, at most 23
    std::uint8_t address[132];   // 79: Pascal, at most 131; its lines end with a zero byte
    std::uint8_t password[14];   // 211: Pascal, at most 12 kept; empty: one is made
};
TW_ASSERT_SIZE(RegisterRecord, kRegisterLength);
static_assert(offsetof(RegisterRecord, uiVersion) == 29 && offsetof(RegisterRecord, firstName) == 31 &&
              offsetof(RegisterRecord, address) == 79 && offsetof(RegisterRecord, password) == 211);

// The reply (packed, 31 bytes): result, then on success the new user's id and password.
inline constexpr int kRegisterReplyUserId = 2;     // Pascal, 16
inline constexpr int kRegisterReplyPassword = 18;  // Pascal, 13

}  // namespace tw::comm
