// A gateway's stored definition: a form document (form 126) whose field stream
// holds the gateway's settings. GatewayProcessFile reads it through the form's
// field table into a gateway record and defines the gateway in the table. Field
// numbers are this system's own (1401 and up).
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/FieldTable.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/mta/GatewayTable.h"

namespace tw::mta {

inline constexpr int kFormGateway = 126;
// Timetable windows a definition carries.
inline constexpr int kGwDefWindows = 2;

// One timetable window of the definition (16-bit words as the form keeps them).
struct TW_PACKED GatewayDefWindow {
    std::uint16_t kind;
    std::uint16_t day;
    std::uint16_t startHour, startMinute, endHour, endMinute;
    std::uint16_t runs;
};
TW_ASSERT_SIZE(GatewayDefWindow, 14);

// The fixed record the form's fields are read into (texts are Pascal strings).
struct TW_PACKED GatewayDefinition {
    std::uint8_t name[24];
    std::uint8_t loginUser[16];
    std::uint8_t loginPassword[13];
    std::uint8_t accountName[16];
    std::uint8_t primarySettings[256];
    std::uint8_t alternateSettings[256];
    std::uint32_t sessionNumber;
    std::uint32_t connType;
    std::uint16_t demandThreshold;
    std::uint16_t urgentThreshold;
    std::uint16_t options1;
    std::uint16_t options2;
    std::uint16_t retryLimit;
    std::uint16_t remoteLimit;
    std::uint32_t retryDelay;
    std::uint16_t passMode;
    std::uint16_t intervalCount;
    std::uint16_t intervalUnit;
    std::uint16_t switch1000;
    std::uint16_t switch4000;
    std::uint16_t runAtStart;
    std::uint16_t runBeforeShutdown;
    std::uint16_t runNow;
    std::uint32_t downloadLimit;
    std::uint32_t siteId;
    GatewayDefWindow windows[kGwDefWindows];
    std::uint8_t dbExtension[32];
};
TW_ASSERT_SIZE(GatewayDefinition, 689);

// The field table of form 126 over GatewayDefinition.
const directory::FieldTableEntry* GatewayDefinitionFields();
// A definition with the defaults of a new one: two unused windows (day 2, 4:00 to 5:00).
GatewayDefinition GatewayDefinitionDefaults();
// The gateway record a definition describes (a name cut to its limit; an empty name: the
// account's). Windows of kind other than 1 and 2 or without runs are left out.
GatewayRecord GatewayRecordFromDefinition(const GatewayDefinition& def);

// The definition that describes the gateway record (the inverse of the above for the fields a
// definition carries; at most two windows).
GatewayDefinition GatewayDefinitionFromRecord(const GatewayRecord& g);

// Reads the fields of a stored form-126 document's bytes into *def (defaults first): 0, 1050
// for bytes that are no document, 1014 for a document of another form or without a name.
Result GatewayReadDefinition(const std::vector<std::uint8_t>& image, GatewayDefinition* def);

// The system profile's byte and bit that enable gateways (they admit gateway logins too).
inline constexpr std::size_t kProfileGatewaysByte = 1108;
inline constexpr std::uint8_t kProfileGatewaysBit = 0x80;
inline constexpr Result kGatewaysOff = 1064;
// Whether the system profile enables gateways.
bool GatewaysEnabled();

// GatewayProcessFile: reads the stored definition spec names and defines the gateway in the
// table (*name, may be null, gets its name): 1064, doing nothing, while the system profile does
// not enable gateways; 0; 1014, 1050 or the file's code when it cannot
// be read; the table's Define code otherwise. Failures are logged "Processing gateway file".
// atStart: the definition is read again at start-up, where its run-at-start switch, not its
// run-now option, asks for a run.
Result GatewayProcessFile(GatewayTable& table, const kernel::ObjSpec& spec, std::uint32_t now, bool atStart = false,
                          std::string* name = nullptr);

}  // namespace tw::mta
