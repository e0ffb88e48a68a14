// The auto-registration request (message 50) as a client lays it out and the
// server reads it: one layout for the server and every client. It travels
// laid out, 225 bytes long; the sender's link writes UI version 13 at byte 29.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    std::uint8_t address[132];   // 79: the address texts (below)
    std::uint8_t password[14];   // 211: Pascal, at most 12 kept; empty: one is made
};
TW_ASSERT_SIZE(RegisterRecord, kRegisterLength);
static_assert(offsetof(RegisterRecord, uiVersion) == 29 && offsetof(RegisterRecord, firstName) == 31 &&
              offsetof(RegisterRecord, address) == 79 && offsetof(RegisterRecord, password) == 211);

// The address texts share their 132 bytes: the multi-line address (Pascal; its lines end
// with a zero byte), then the telephone and the fax number (Pascal, at most 79 each), each
// right behind the one before. A request that sends only the address leaves the other two
// empty (their bytes 0).
inline constexpr int kRegisterTextsSize = 132;
inline constexpr int kRegisterFurtherMax = 79;

// Reads the three texts (each out holds 256 bytes); false when a length runs past the field
// or a further text is longer than 79 characters (nothing is then read).
inline bool ReadRegisterTexts(const std::uint8_t* field, std::uint8_t* address, std::uint8_t* telephone,
                              std::uint8_t* fax) {
    int at = 0;
    std::uint8_t* out[] = {address, telephone, fax};
    int starts[3] = {};
    for (int i = 0; i < 3; ++i) {
        starts[i] = at;
        if (at >= kRegisterTextsSize) {
            if (i == 0) return false;
            starts[i] = -1;  // no room left: empty
            continue;
        }
        int n = field[at];
        if (at + 1 + n > kRegisterTextsSize || (i > 0 && n > kRegisterFurtherMax)) return false;
        at += 1 + n;
    }
    for (int i = 0; i < 3; ++i) {
        if (starts[i] < 0) {
            out[i][0] = 0;
            continue;
        }
        std::memcpy(out[i], field + starts[i], std::size_t(field[starts[i]]) + 1);
    }
    return true;
}

// Lays the three texts (Pascal) into the field; false, leaving it untouched, when they do not
// fit or a further text is longer than 79 characters.
inline bool PutRegisterTexts(std::uint8_t* field, const std::uint8_t* address, const std::uint8_t* telephone,
                             const std::uint8_t* fax) {
    if (telephone[0] > kRegisterFurtherMax || fax[0] > kRegisterFurtherMax) return false;
    int total = 3 + address[0] + telephone[0] + fax[0];
    if (total > kRegisterTextsSize) return false;
    std::memset(field, 0, kRegisterTextsSize);
    int at = 0;
    for (const std::uint8_t* text : {address, telephone, fax}) {
        std::memcpy(field + at, text, std::size_t(text[0]) + 1);
        at += 1 + text[0];
    }
    return true;
}

// The reply (packed, 31 bytes): result, then on success the new user's id and password.
inline constexpr int kRegisterReplyUserId = 2;     // Pascal, 16
inline constexpr int kRegisterReplyPassword = 18;  // Pascal, 13

}  // namespace tw::comm
