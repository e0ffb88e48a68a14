// The organisation directory's record: one 406-byte entry for every user and
// every other addressable object (conferences, groups, gateways, routes).
// The record is stored packed in the page files (PageFile.h) and handed to
// the sessions and the mail code whole.
#pragma once

#include <cstdint>
#include <cstring>

#include "tw/Types.h"

namespace tw::directory {

// Record kinds.
enum ODKind : std::uint8_t {
    kODKindNone = 0,
    kODKindUser = 1,        // network user
    kODKindConference = 2,
    kODKindList = 3,
    kODKindGateway = 4,     // gateway account (a user kind)
    kODKindTelecom = 5,     // telecom user (a user kind)
    kODKindRemoteName = 8,  // remote name: needs no user id
    kODKindRoute = 10,      // multi-site route: needs no user id
    kODKindGroup = 11,      // privilege group
    kODKindObject = 12,
    kODKindList2 = 13,
};

// Bits of ODEntry::flags (byte 1).
inline constexpr std::uint8_t kODHidden = 0x01;    // found only by searches that ask for hidden entries
inline constexpr std::uint8_t kODExtended = 0x02;  // the attribute text and the long text are stored

// Field sizes (Pascal strings: length byte, then the characters).
inline constexpr int kODNameMax = 23;       // last and first name
inline constexpr int kODInitialsMax = 3;
inline constexpr int kODUserIdMax = 23;
inline constexpr int kODAttrMax = 100;
inline constexpr int kODLongMax = 208;

// The directory entry. Bytes 3 to 9 of the fixed part are carried unchanged by the
// directory; their meaning belongs to the callers: byte 3 the user's privilege byte,
// bytes 4-5 the home volume, bytes 6-9 a link value (gateways, routes, objects).
struct TW_PACKED ODEntry {
    std::uint8_t tag;                 // 0: zero (the index type inside a packed entry)
    std::uint8_t flags;               // 1: kODHidden, kODExtended
    std::uint8_t kind;                // 2: ODKind
    std::uint8_t privileges;          // 3
    std::uint16_t homeVolume;         // 4, little-endian
    std::uint32_t link;               // 6, little-endian
    std::uint32_t cid;                // 10: the entry's numeric id (a user's user id), little-endian
    std::uint32_t zero;               // 14: stored as zero
    unsigned char lastName[24];       // 18
    unsigned char firstName[24];      // 42: stored without blanks
    unsigned char initials[4];        // 66
    unsigned char userId[26];         // 70: the user id text, at most 23 characters
    unsigned char attributes[101];    // 96
    unsigned char longText[209];      // 197
};
TW_ASSERT_SIZE(ODEntry, 406);
static_assert(offsetof(ODEntry, lastName) == 18 && offsetof(ODEntry, userId) == 70 &&
              offsetof(ODEntry, attributes) == 96 && offsetof(ODEntry, longText) == 197);

inline constexpr std::size_t kODEntrySize = sizeof(ODEntry);
inline constexpr std::size_t kODFixedSize = 18;

// True for the user kinds 1, 4 and 5.
constexpr bool ODIsUserKind(int kind) { return kind == 1 || kind == 4 || kind == 5; }
// True for kind 2 and for kind 4.
constexpr bool ODIsConferenceKind(int kind) { return kind == 2; }
constexpr bool ODIsGatewayKind(int kind) { return kind == 4; }

// Sets a Pascal field of capacity max characters from a C string (longer text is cut).
void ODSetText(unsigned char* field, int max, const char* text);
// The Pascal field as a C string in out (size bytes).
void ODGetText(const unsigned char* field, char* out, std::size_t size);

}  // namespace tw::directory
