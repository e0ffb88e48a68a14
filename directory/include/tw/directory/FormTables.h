// The field tables of the forms the directory reads and writes: where each
// field of a form lives in the server's fixed records. Field numbers are this
// system's own (1001 and up for the directory record, 1101 and up for the
// profile, 1121 and up for what a user's form only shows, 1131 and up for the
// address a remote name's or a route's form shows, 1201 and up for the
// registration record, 1301 and up for a
// privilege group, 1501 and up for the system profile and 1541 and up for
// the values shown beside it).
//
// Form numbers: 110 registration, 109 registration done; 124 and 88
// privilege group; user forms by record kind: 125 (kinds 1 and 5), 114
// (kind 4), 108 (8), 107 (10), 94 (12), 115 (others); 122 the system profile.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/directory/FieldTable.h"

namespace tw::directory {

inline constexpr int kFormRegistration = 110;
inline constexpr int kFormRegistered = 109;
inline constexpr int kFormPrivGroup = 124;
inline constexpr int kFormPrivGroupOld = 88;
inline constexpr int kFormUser = 125;
inline constexpr int kFormSystemProfile = 122;

// The 595-byte registration record: three address lines (Pascal, 81) at 0, 82 and 164, three
// phone lines (Pascal, 51) at 246, 298 and 350, the password (Pascal, 12) at 402, telephone
// (Pascal, 79) at 415 and fax (Pascal, 79) at 495.
inline constexpr std::size_t kRegistrationSize = 595;
inline constexpr std::size_t kRegAddressLines = 0;
inline constexpr std::size_t kRegAddressLineSize = 82;
inline constexpr std::size_t kRegPhoneLines = 246;
inline constexpr std::size_t kRegPhoneLineSize = 52;
inline constexpr std::size_t kRegPassword = 402;
inline constexpr std::size_t kRegTelephone = 415;
inline constexpr std::size_t kRegFax = 495;

// The values the system profile form shows beside the profile's own fields: the server's
// version ("3.5"), the default volume, the closed flag (only administrators log in and nobody
// registers) and the writable volumes as ListVolumes writes them (u16 length, at most 400
// characters).
inline constexpr std::size_t kVolumeListMax = 400;
struct TW_PACKED SystemProfileExtras {
    std::uint8_t version[8];
    std::uint16_t defaultVolume;
    std::uint16_t closed;
    std::uint8_t volumes[2 + kVolumeListMax];
};
TW_ASSERT_SIZE(SystemProfileExtras, 414);

// What a user's form shows of the account beside the fields it edits (written when the form is
// filled, never read back): the last login as a text, "Never" before the first, and the name of
// the volume the user's files are on.
inline constexpr std::size_t kUserFormDateMax = 31;
inline constexpr std::size_t kUserFormVolumeMax = 31;
struct TW_PACKED UserFormInfo {
    unsigned char lastLogin[1 + kUserFormDateMax];
    unsigned char volume[1 + kUserFormVolumeMax];
};
TW_ASSERT_SIZE(UserFormInfo, 64);

// What the form of a remote name (kind 8) or a route (kind 10) shows of its address beside the
// entry's names (written when the form is filled, never read back: closing the form takes the
// address afresh): the site's id and name, the gateway that reaches it, and the remote user's
// number at that site (a route's hop count).
inline constexpr std::size_t kRemoteFormNameMax = 23;
struct TW_PACKED RemoteFormInfo {
    std::uint32_t site;
    unsigned char siteName[1 + kRemoteFormNameMax];
    unsigned char gateway[1 + kRemoteFormNameMax];
    std::uint32_t number;
};
TW_ASSERT_SIZE(RemoteFormInfo, 56);

// The name lists of a user's form that hold privilege groups: list 4 the groups of the user's
// directory record, list 5 those of the profile.
inline constexpr int kUserFormRecordGroups = 4;
inline constexpr int kUserFormProfileGroups = 5;

// A form's field tables: into the directory record (406 bytes), the UserProfile (940), the
// registration record, and a privilege group's 214-byte table entry.
const FieldTableEntry* DirRecordFields();
const FieldTableEntry* ProfileFields();
const FieldTableEntry* RegistrationFields();
const FieldTableEntry* PrivGroupFields();
// The user forms' shown-only fields (1121 and up), into a UserFormInfo.
const FieldTableEntry* UserFormInfoFields();
// The shown-only address of a remote name's or a route's form (1131 and up), into a RemoteFormInfo.
const FieldTableEntry* RemoteFormInfoFields();
// Form 122: the fields of the 1194-byte SysProfile it shows, and the values beside them (the
// volume list goes out only).
const FieldTableEntry* SystemProfileFields();
const FieldTableEntry* SystemProfileExtraFields();
// The user form of a record kind.
int UserFormOfKind(int kind);
// True for the user forms of every kind.
bool IsUserForm(int form);

}  // namespace tw::directory
