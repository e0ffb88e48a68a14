// The directory's form field tables.
#include "tw/directory/FormTables.h"

#include <cstddef>

#include "tw/directory/ODEntry.h"
#include "tw/directory/PrivGroups.h"

namespace tw::directory {

namespace {

constexpr std::uint16_t Off(std::size_t at) { return std::uint16_t(at); }

// The directory record: names, initial, user id text, kind and the CID that names the entry.
constexpr FieldTableEntry kDirRecord[] = {
    {1001, kFieldText, kWireText, Off(offsetof(ODEntry, lastName)), 23},
    {1002, kFieldText, kWireText, Off(offsetof(ODEntry, firstName)), 23},
    {1003, kFieldText, kWireText, Off(offsetof(ODEntry, initials)), 3},
    {1004, kFieldText, kWireText, Off(offsetof(ODEntry, userId)), 23},
    {1005, kFieldByte, kWireShort, Off(offsetof(ODEntry, kind)), 0},
    {1006, kField32, kWireLong, Off(offsetof(ODEntry, cid)), 0},
    {1007, kFieldBit16, kWireShort, Off(offsetof(ODEntry, privileges)), 7},
    {0, 0, 0, 0, 0},
};

// The profile: five of the six texts and the five numbers an update copies (the sixth, at 646,
// is the user's own privilege groups, a name list of the form).
constexpr FieldTableEntry kProfile[] = {
    {1101, kFieldText, kWireText, 18, 79},   // telephone
    {1102, kFieldText, kWireText, 98, 79},   // fax
    {1103, kFieldText, kWireText, 208, 249},  // address
    {1104, kFieldText, kWireText, 458, 79},
    {1105, kFieldText, kWireText, 608, 12},  // password
    {1107, kField32, kWireLong, 852, 0},     // flags (bit 31 administrator)
    {1108, kField32, kWireLong, 858, 0},
    {1109, kField32, kWireLong, 866, 0},
    {1110, kField32, kWireLong, 870, 0},
    {1111, kField32, kWireLong, 874, 0},
    {0, 0, 0, 0, 0},
};

constexpr FieldTableEntry kUserFormInfo[] = {
    {1121, kFieldText, kWireText, Off(offsetof(UserFormInfo, lastLogin)), kUserFormDateMax},
    {1122, kFieldText, kWireText, Off(offsetof(UserFormInfo, volume)), kUserFormVolumeMax},
    {0, 0, 0, 0, 0},
};

constexpr FieldTableEntry kRemoteFormInfo[] = {
    {1131, kField32, kWireLong, Off(offsetof(RemoteFormInfo, site)), 0},
    {1132, kFieldText, kWireText, Off(offsetof(RemoteFormInfo, siteName)), kRemoteFormNameMax},
    {1133, kFieldText, kWireText, Off(offsetof(RemoteFormInfo, gateway)), kRemoteFormNameMax},
    {1134, kField32, kWireLong, Off(offsetof(RemoteFormInfo, number)), 0},
    {0, 0, 0, 0, 0},
};

constexpr FieldTableEntry kRegistration[] = {
    {1201, kFieldText, kWireText, Off(kRegAddressLines), 81},
    {1202, kFieldText, kWireText, Off(kRegAddressLines + kRegAddressLineSize), 81},
    {1203, kFieldText, kWireText, Off(kRegAddressLines + 2 * kRegAddressLineSize), 81},
    {1204, kFieldText, kWireText, Off(kRegPhoneLines), 51},
    {1205, kFieldText, kWireText, Off(kRegPhoneLines + kRegPhoneLineSize), 51},
    {1206, kFieldText, kWireText, Off(kRegPhoneLines + 2 * kRegPhoneLineSize), 51},
    {1207, kFieldText, kWireText, Off(kRegPassword), 12},
    {1208, kFieldText, kWireText, Off(kRegTelephone), 79},
    {1209, kFieldText, kWireText, Off(kRegFax), 79},
    {0, 0, 0, 0, 0},
};

// A privilege group: its name and its rights block.
constexpr std::size_t kRights = offsetof(PrivGroup, rights);
constexpr FieldTableEntry kPrivGroup[] = {
    {1300, kField32, kWireLong, Off(offsetof(PrivGroup, inUse)), 0},  // in a form: table index + 1
    {1301, kFieldText, kWireText, Off(offsetof(PrivGroup, name)), 23},
    {1302, kField32, kWireLong, Off(kRights + offsetof(RightsBlock, word0)), 0},
    {1303, kField32, kWireLong, Off(kRights + offsetof(RightsBlock, word4)), 0},
    {1304, kField32, kWireLong, Off(kRights + offsetof(RightsBlock, limit10)), 0},
    {1305, kField32, kWireLong, Off(kRights + offsetof(RightsBlock, limit14)), 0},
    {1306, kField32, kWireLong, Off(kRights + offsetof(RightsBlock, limit18)), 0},
    {1307, kField32, kWireLong, Off(kRights + offsetof(RightsBlock, removeMask)), 0},
    {1308, kField32, kWireLong, Off(kRights + offsetof(RightsBlock, limit26)), 0},
    {0, 0, 0, 0, 0},
};

// The system profile: the daily save's hour, the two item lifetimes (seconds), the days after
// which an unused account expires, the least free space of a writable volume (bytes), the
// session's time warning (seconds), the trace and connection-trace option bytes, the priority,
// the first option byte (the connections and clients admitted) and the byte that offers
// registration (bit 6 on network lines, bit 7 on others).
constexpr FieldTableEntry kSystemProfile[] = {
    {1501, kField16, kWireShort, 334, 0},
    {1502, kField32, kWireLong, 4, 0},
    {1503, kField32, kWireLong, 1116, 0},
    {1504, kField16, kWireShort, 1162, 0},
    {1505, kField32, kWireLong, 998, 0},
    {1506, kField16, kWireShort, 996, 0},
    {1507, kFieldByte, kWireShort, 1124, 0},
    {1508, kFieldByte, kWireShort, 1125, 0},
    {1509, kField16, kWireShort, 1122, 0},
    {1510, kFieldByte, kWireShort, 1108, 0},
    {1511, kFieldByte, kWireShort, 1099, 0},
    {0, 0, 0, 0, 0},
};

constexpr FieldTableEntry kSystemProfileExtras[] = {
    {1541, kFieldText, kWireText, Off(offsetof(SystemProfileExtras, version)), 7},
    {1542, kField16, kWireShort, Off(offsetof(SystemProfileExtras, defaultVolume)), 0},
    {1543, kField16, kWireShort, Off(offsetof(SystemProfileExtras, closed)), 0},
    {1544, kFieldCounted, kWireRaw, Off(offsetof(SystemProfileExtras, volumes)), 0},
    {0, 0, 0, 0, 0},
};

}  // namespace

const FieldTableEntry* SystemProfileFields() { return kSystemProfile; }
const FieldTableEntry* SystemProfileExtraFields() { return kSystemProfileExtras; }
const FieldTableEntry* DirRecordFields() { return kDirRecord; }
const FieldTableEntry* ProfileFields() { return kProfile; }
const FieldTableEntry* RegistrationFields() { return kRegistration; }
const FieldTableEntry* PrivGroupFields() { return kPrivGroup; }
const FieldTableEntry* UserFormInfoFields() { return kUserFormInfo; }
const FieldTableEntry* RemoteFormInfoFields() { return kRemoteFormInfo; }

int UserFormOfKind(int kind) {
    switch (kind) {
    case 1: case 5: return kFormUser;
    case 4: return 114;
    case 8: return 108;
    case 10: return 107;
    case 12: return 94;
    default: return 115;
    }
}

bool IsUserForm(int form) {
    return form == kFormUser || form == 114 || form == 108 || form == 107 || form == 94 || form == 115;
}

}  // namespace tw::directory
