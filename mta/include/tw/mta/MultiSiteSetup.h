// The multi-site setup the administrator keeps with form 104: whether and how often the
// directory is synchronised in full and on demand, whether mail goes between the sites,
// the sync site, how long old remote names and sync posts are kept and how many hops a
// route may have. It is stored as the record "MSSetup" in the system folder "Server" and
// read at start-up and whenever the form is closed; the server then knows, from one place,
// its own site name, the sync site name and the setup's switches.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/directory/FieldTable.h"
#include "tw/kernel/StoredObject.h"

namespace tw::mta {

// The stored record, little-endian:
//   0   u16        full sync on            2   u16  demand sync on
//   4   u32        full sync interval      8   u16  its unit (0 minutes, 1 hours, 2 days, else seconds)
//   10  u32        demand sync delay       14  u16  its unit
//   16  u32        third period            20  u16  its unit
//   22  u16        multi-site delivery on  24  u16  sync site on
//   26  Pascal 24  the sync site's name (at most 23 characters)
//   50  u32        days to keep old remote names
//   54  u32        days to keep sync posts
//   58  u32        maximum hop count of a route (0: no limit)
inline constexpr std::size_t kMSSetupRecordSize = 64;
struct TW_PACKED MSSetupRecord {
    std::uint8_t bytes[kMSSetupRecordSize];
};
TW_ASSERT_SIZE(MSSetupRecord, 64);
inline constexpr int kFormMultiSite = 104;
inline constexpr const char* kMSSetupRecordName = "MSSetup";

// The setup as the server uses it. A server without a stored setup synchronises in full once
// a day from midnight, not on demand, and delivers mail between the sites.
struct MSSetup {
    bool fullOn = true;
    bool demandOn = false;
    std::uint32_t fullCount = 1;
    int fullUnit = 2;
    std::uint32_t demandCount = 10;
    int demandUnit = 0;
    std::uint32_t thirdCount = 1;
    int thirdUnit = 2;
    bool delivery = true;
    bool syncSiteOn = false;
    std::string syncSiteName;
    std::uint32_t keepNamesDays = 0;
    std::uint32_t keepPostsDays = 0;
    std::int32_t maxHops = 0;
    bool stored = false;  // read from a stored record
};

// Form 104's fields into an MSSetupRecord: 1401 full sync on, 1402 demand sync on, 1403 and
// 1404 the full sync interval and its unit, 1405 and 1406 the demand delay and its unit, 1407
// and 1408 the third period and its unit, 1409 multi-site delivery on, 1410 sync site on, 1411
// the sync site's name, 1412 days to keep old names, 1413 days to keep sync posts, 1414 the
// maximum hop count.
const directory::FieldTableEntry* MSSetupFields();
// The setup a record holds (stored = true).
MSSetup MSSetupFromRecord(const MSSetupRecord& record);
// Reads or writes the stored record: 0, 4105 when there is none (the record is then all zero),
// or the file's code.
Result ReadMSSetupRecord(MSSetupRecord* record);
Result WriteMSSetupRecord(const MSSetupRecord& record);

// LoadMultiSiteSetup: reads the stored setup (the defaults when there is none; an unreadable
// record is logged "Loading MultiSite Setup" and the defaults are taken) and applies it at now:
// the sync schedule, the sync site and this server's site name for batch administration and
// the database extensions, the routes' hop limit. Returns the setup's read code (0 or 4105
// for none).
Result LoadMultiSiteSetup(std::uint32_t now);
// The setup in force.
const MSSetup& ServerMultiSiteSetup();
// Applies a closed form 104: an administrator's fields go into the stored record, the setup is
// loaded again and the routes are rebuilt under it. 1029 for anyone else; else 0 or the file's
// code.
Result ProcessMultiSiteForm(const kernel::ObjSpec& form);

}  // namespace tw::mta
