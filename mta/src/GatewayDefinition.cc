/*
 * Moves a gateway's settings between three forms: the fields stored in a directory document, the
 * flat GatewayDefinition struct, and the GatewayRecord that the gateway table works with.
 * kGatewayFields ties each stored field to a place in the struct, and both readers hand it to the
 * directory code. Reading always starts from GatewayDefinitionDefaults, lets the stored fields
 * overwrite it, and then passes through Checked. Only GatewayProcessFile goes on to build a record
 * and define it in a table.
 */
#include "tw/mta/GatewayDefinition.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "tw/directory/ODEntry.h"
#include "tw/directory/ObjectFields.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SysFiles.h"
#include "FieldEntries.h"

namespace tw::mta {

namespace {

using directory::FieldTableEntry;

// Byte offsets of the first two elements of windows within GatewayDefinition. They must be offsets
// from the whole struct, since a field entry knows nothing of the array it falls in.
constexpr std::size_t kWin0 = offsetof(GatewayDefinition, windows);
constexpr std::size_t kWin1 = kWin0 + sizeof(GatewayDefWindow);

// Text entries also carry the longest length of their field. A window entry adds the member's
// offset to its window's base, so 1442 lands at kWin1 plus the offset of day.
#define TW_GW_TEXT(id, field, max) TW_FIELD_TEXT(GatewayDefinition, id, field, max)
#define TW_GW_16(id, field) TW_FIELD_16(GatewayDefinition, id, field)
#define TW_GW_32(id, field) TW_FIELD_32(GatewayDefinition, id, field)
#define TW_GW_WIN(id, base, field) Field16At(id, base + offsetof(GatewayDefWindow, field))

// The two windows use the same order of members with ids ten apart: 1433 and 1443 are both
// startHour. Readers get this array without a count, so kFieldTableEnd has to stay last.
constexpr FieldTableEntry kGatewayFields[] = {
    TW_GW_TEXT(1401, name, kGwNameMax),
    TW_GW_TEXT(1402, loginUser, kGwUserIdMax),
    TW_GW_TEXT(1403, loginPassword, kGwPasswordMax),
    TW_GW_TEXT(1404, accountName, kGwUserIdMax),
    TW_GW_TEXT(1405, primarySettings, kGwSettingsNameMax),
    TW_GW_TEXT(1406, alternateSettings, kGwSettingsNameMax),
    TW_GW_32(1407, sessionNumber),
    TW_GW_32(1408, connType),
    TW_GW_16(1409, demandThreshold),
    TW_GW_16(1410, urgentThreshold),
    TW_GW_16(1411, options1),
    TW_GW_16(1412, options2),
    TW_GW_16(1413, retryLimit),
    TW_GW_16(1414, remoteLimit),
    TW_GW_32(1415, retryDelay),
    TW_GW_16(1416, passMode),
    TW_GW_16(1417, intervalCount),
    TW_GW_16(1418, intervalUnit),
    TW_GW_16(1419, switch1000),
    TW_GW_16(1420, switch4000),
    TW_GW_16(1421, runAtStart),
    TW_GW_16(1422, runBeforeShutdown),
    TW_GW_16(1423, runNow),
    TW_GW_32(1424, downloadLimit),
    TW_GW_32(1425, siteId),
    TW_GW_TEXT(1426, dbExtension, kGwExtensionMax),
    TW_GW_WIN(1431, kWin0, kind), TW_GW_WIN(1432, kWin0, day), TW_GW_WIN(1433, kWin0, startHour),
    TW_GW_WIN(1434, kWin0, startMinute), TW_GW_WIN(1435, kWin0, endHour), TW_GW_WIN(1436, kWin0, endMinute),
    TW_GW_WIN(1437, kWin0, runs),
    TW_GW_WIN(1441, kWin1, kind), TW_GW_WIN(1442, kWin1, day), TW_GW_WIN(1443, kWin1, startHour),
    TW_GW_WIN(1444, kWin1, startMinute), TW_GW_WIN(1445, kWin1, endHour), TW_GW_WIN(1446, kWin1, endMinute),
    TW_GW_WIN(1447, kWin1, runs),
    kFieldTableEnd,
};

#undef TW_GW_TEXT
#undef TW_GW_16
#undef TW_GW_32
#undef TW_GW_WIN

// Refuses a document that yielded no fields, or one with neither a gateway name nor an account
// name. Either name alone is enough, because GatewayRecordFromDefinition fills the missing one
// from the other.
Result Checked(const GatewayDefinition& def, int stored) {
    if (stored == 0 || (def.name[0] == 0 && def.accountName[0] == 0)) return 1014;
    return 0;
}

}  // namespace

const directory::FieldTableEntry* GatewayDefinitionFields() { return kGatewayFields; }

// The values a field keeps when the document doesn't store it. Everything is zeroed first, so only
// the settings whose default is not zero are named here.
GatewayDefinition GatewayDefinitionDefaults() {
    GatewayDefinition def;
    std::memset(&def, 0, sizeof def);
    def.connType = kGwConnTCP;
    def.remoteLimit = 50;
    for (GatewayDefWindow& w : def.windows) {
        // Times and runs come from a new timetable entry's own initial values, but kind is set to
        // 0. A window the document leaves alone is therefore skipped when the record is built.
        const GatewayTimetableEntry fresh;
        w = GatewayDefWindow{0, std::uint16_t(fresh.day), std::uint16_t(fresh.startHour),
                             std::uint16_t(fresh.startMinute), std::uint16_t(fresh.endHour),
                             std::uint16_t(fresh.endMinute), std::uint16_t(fresh.runs)};
    }
    return def;
}

// Expects a definition that passed Checked: with both names empty, the record's name and
// accountName would both stay empty.
GatewayRecord GatewayRecordFromDefinition(const GatewayDefinition& def) {
    GatewayRecord g;
    g.accountName = FieldTextOf(def.accountName, kGwUserIdMax);
    // Order matters here: accountName is read first so that it can stand in for an empty name, and
    // only then is an empty accountName taken from name, cut to the shorter user id length.
    g.name = def.name[0] ? FieldTextOf(def.name, kGwNameMax) : g.accountName;
    if (g.accountName.empty()) g.accountName = g.name.substr(0, kGwUserIdMax);
    g.loginUser = FieldTextOf(def.loginUser, kGwUserIdMax);
    g.loginPassword = FieldTextOf(def.loginPassword, kGwPasswordMax);
    g.primarySettings = FieldTextOf(def.primarySettings, kGwSettingsNameMax);
    g.alternateSettings = FieldTextOf(def.alternateSettings, kGwSettingsNameMax);
    g.dbExtension = FieldTextOf(def.dbExtension, kGwExtensionMax);
    g.sessionNumber = std::int32_t(def.sessionNumber);
    g.connType = std::int32_t(def.connType);
    g.demandThreshold = def.demandThreshold;
    g.urgentThreshold = def.urgentThreshold;
    // Only the low byte of each option word is kept, so 0x0123 becomes 0x23.
    g.options1 = std::uint8_t(def.options1);
    g.options2 = std::uint8_t(def.options2);
    g.retryLimit = def.retryLimit;
    // The default of 50 covers only a field that is absent. A document that stores 0 overwrites
    // it, so 50 is put in again here.
    g.remoteLimit = def.remoteLimit ? def.remoteLimit : 50;
    g.retryDelay = def.retryDelay;
    g.passMode = def.passMode;
    g.intervalCount = def.intervalCount;
    g.intervalUnit = def.intervalUnit;
    g.switch1000 = def.switch1000;
    g.switch4000 = def.switch4000;
    g.runAtStart = def.runAtStart;
    g.runBeforeShutdown = def.runBeforeShutdown;
    g.runNow = def.runNow;
    g.downloadLimit = def.downloadLimit;
    g.siteId = def.siteId;
    for (const GatewayDefWindow& w : def.windows) {
        // Only kinds 1 and 2 with at least one run become timetable entries. The entries close up:
        // if the first window is unused, the second becomes timetable[0].
        if ((w.kind != 1 && w.kind != 2) || w.runs == 0) continue;
        GatewayTimetableEntry e;
        e.kind = std::int16_t(w.kind);
        e.day = w.day;
        e.startHour = w.startHour;
        e.startMinute = w.startMinute;
        e.endHour = w.endHour;
        e.endMinute = w.endMinute;
        e.runs = w.runs;
        g.timetable.push_back(e);
    }
    return g;
}

// The reverse of GatewayRecordFromDefinition, though not an exact one: a remoteLimit of 0 written
// here comes back as 50, and unused windows before a used one are not restored to their place.
GatewayDefinition GatewayDefinitionFromRecord(const GatewayRecord& g) {
    GatewayDefinition def = GatewayDefinitionDefaults();
    directory::ODSetText(def.name, kGwNameMax, g.name.c_str());
    directory::ODSetText(def.loginUser, kGwUserIdMax, g.loginUser.c_str());
    directory::ODSetText(def.loginPassword, kGwPasswordMax, g.loginPassword.c_str());
    directory::ODSetText(def.accountName, kGwUserIdMax, g.accountName.c_str());
    directory::ODSetText(def.primarySettings, kGwSettingsNameMax, g.primarySettings.c_str());
    directory::ODSetText(def.alternateSettings, kGwSettingsNameMax, g.alternateSettings.c_str());
    directory::ODSetText(def.dbExtension, kGwExtensionMax, g.dbExtension.c_str());
    def.sessionNumber = std::uint32_t(g.sessionNumber);
    def.connType = std::uint32_t(g.connType);
    // The struct holds these settings in 16 bits, so a larger value would lose its upper part:
    // 65537 would be stored as 1.
    def.demandThreshold = std::uint16_t(g.demandThreshold);
    def.urgentThreshold = std::uint16_t(g.urgentThreshold);
    def.options1 = g.options1;
    def.options2 = g.options2;
    def.retryLimit = std::uint16_t(g.retryLimit);
    def.remoteLimit = std::uint16_t(g.remoteLimit);
    def.retryDelay = g.retryDelay;
    def.passMode = std::uint16_t(g.passMode);
    def.intervalCount = std::uint16_t(g.intervalCount);
    def.intervalUnit = std::uint16_t(g.intervalUnit);
    def.switch1000 = std::uint16_t(g.switch1000);
    def.switch4000 = std::uint16_t(g.switch4000);
    def.runAtStart = std::uint16_t(g.runAtStart);
    def.runBeforeShutdown = std::uint16_t(g.runBeforeShutdown);
    def.runNow = std::uint16_t(g.runNow);
    def.downloadLimit = g.downloadLimit;
    def.siteId = g.siteId;
    // Timetable entries past kGwDefWindows are dropped, as the struct has no room for them.
    // Windows past the end of a short timetable keep the defaults, with kind 0.
    for (std::size_t i = 0; i < g.timetable.size() && i < std::size_t(kGwDefWindows); ++i) {
        const GatewayTimetableEntry& e = g.timetable[i];
        def.windows[i] = GatewayDefWindow{std::uint16_t(e.kind), std::uint16_t(e.day), std::uint16_t(e.startHour),
                                          std::uint16_t(e.startMinute), std::uint16_t(e.endHour),
                                          std::uint16_t(e.endMinute), std::uint16_t(e.runs)};
    }
    return def;
}

// Reads a definition from a document image in memory instead of from a stored object. *def is
// overwritten before the read, so its earlier contents are gone even when an error is returned.
Result GatewayReadDefinition(const std::vector<std::uint8_t>& image, GatewayDefinition* def) {
    *def = GatewayDefinitionDefaults();
    int stored = 0;
    directory::FieldTarget target{def, sizeof *def, kGatewayFields};
    if (Result r = directory::GetObjectFieldsFromImage(image, kFormGateway, target, {}, &stored)) return r;
    return Checked(*def, stored);
}

bool GatewaysEnabled() { return kernel::ServerSysProfile().bytes[kProfileGatewaysByte] & kProfileGatewaysBit; }

// Defines the gateway of one document in the table. With gateways switched off it returns
// kGatewaysOff before reading anything and logs nothing; later failures are logged and returned.
Result GatewayProcessFile(GatewayTable& table, const kernel::ObjSpec& spec, std::uint32_t now, bool atStart,
                          std::string* name) {
    if (!GatewaysEnabled()) return kGatewaysOff;
    GatewayDefinition def = GatewayDefinitionDefaults();
    int stored = 0;
    directory::FieldTarget target{&def, sizeof def, kGatewayFields};
    Result r = directory::GetObjectFields(spec, kFormGateway, target, {}, &stored);
    if (r == 0) r = Checked(def, stored);
    if (r == 0) {
        GatewayRecord record = GatewayRecordFromDefinition(def);
        // At server start, runAtStart replaces the stored runNow, so a document with runNow 1 and
        // runAtStart 0 asks for no run just because the server restarted.
        if (atStart) record.runNow = record.runAtStart;
        // This is the record's name, which may have come from accountName. It is set before
        // Define, so a caller must check the result before relying on it.
        if (name) *name = record.name;
        r = table.Define(record, now);
    }
    if (r) kernel::ErrorLog("Processing gateway file", r);
    return r;
}

}  // namespace tw::mta
