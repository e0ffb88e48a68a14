/*
 * Keeps the multi-site setup in a fixed-size record file and applies it to the running server.
 * ProcessMultiSiteForm reads the record, lays the administrator's form over it and writes it back;
 * LoadMultiSiteSetup then decodes it into the shared gSetup and hands the values to the sync
 * schedule, batch administration, the database extensions and the route table. A record that
 * cannot be read puts the defaults in force. The byte offsets in the field table, the decoder and
 * the form handler have to agree.
 */
#include "tw/mta/MultiSiteSetup.h"

#include <cstring>
#include <vector>

#include "tw/directory/BatchAdmin.h"
#include "tw/directory/DBExtensions.h"
#include "tw/directory/DirectoryServices.h"
#include "tw/directory/ObjectFields.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerRecordFile.h"
#include "tw/kernel/SysFiles.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/mta/SiteSync.h"
#include "tw/platform/Clock.h"

namespace tw::mta {

namespace fd = foundation;
using directory::FieldTableEntry;

namespace {

// A length byte at 26 and up to 23 characters fill bytes 26 to 49, just before the field at 50.
constexpr std::size_t kSyncSiteAt = 26;
constexpr std::size_t kSyncSiteMax = 23;

MSSetup gSetup;

// The record's file in the system folder "Server" (access as asked, created when create).
Result OpenRecordFile(kernel::CFIDFile& file, std::uint32_t access, bool create) {
    return kernel::OpenServerRecordFile(file, kMSSetupRecordName, access, create);
}

}  // namespace

const FieldTableEntry* MSSetupFields() {
    using namespace directory;
    // Each row gives the field id, its stored and wire types, the byte offset in the record and,
    // for text, the longest length; the zero row ends the table.
    static const FieldTableEntry table[] = {
        {1401, kField16, kWireShort, 0, 0},   {1402, kField16, kWireShort, 2, 0},
        {1403, kField32, kWireLong, 4, 0},    {1404, kField16, kWireShort, 8, 0},
        {1405, kField32, kWireLong, 10, 0},   {1406, kField16, kWireShort, 14, 0},
        {1407, kField32, kWireLong, 16, 0},   {1408, kField16, kWireShort, 20, 0},
        {1409, kField16, kWireShort, 22, 0},  {1410, kField16, kWireShort, 24, 0},
        {1411, kFieldText, kWireText, kSyncSiteAt, kSyncSiteMax},
        {1412, kField32, kWireLong, 50, 0},   {1413, kField32, kWireLong, 54, 0},
        {1414, kField32, kWireLong, 58, 0},   {0, 0, 0, 0, 0},
    };
    return table;
}

MSSetup MSSetupFromRecord(const MSSetupRecord& record) {
    const std::uint8_t* b = record.bytes;
    MSSetup s;
    s.fullOn = kernel::RecordGet16(b, 0) != 0;
    s.demandOn = kernel::RecordGet16(b, 2) != 0;
    s.fullCount = kernel::RecordGet32(b, 4);
    s.fullUnit = kernel::RecordGet16(b, 8);
    s.demandCount = kernel::RecordGet32(b, 10);
    s.demandUnit = kernel::RecordGet16(b, 14);
    s.thirdCount = kernel::RecordGet32(b, 16);
    s.thirdUnit = kernel::RecordGet16(b, 20);
    s.delivery = kernel::RecordGet16(b, 22) != 0;
    s.syncSiteOn = kernel::RecordGet16(b, 24) != 0;
    // A length byte above the field's size is held to 23, so a damaged record cannot draw the
    // following numbers into the name.
    const std::size_t n = b[kSyncSiteAt] < kSyncSiteMax ? b[kSyncSiteAt] : kSyncSiteMax;
    s.syncSiteName.assign(reinterpret_cast<const char*>(b + kSyncSiteAt + 1), n);
    s.keepNamesDays = kernel::RecordGet32(b, 50);
    s.keepPostsDays = kernel::RecordGet32(b, 54);
    s.maxHops = std::int32_t(kernel::RecordGet32(b, 58));
    // 0 means no hop limit to MSRouteTable::Check, so a negative number reads as unlimited.
    if (s.maxHops < 0) s.maxHops = 0;
    s.stored = true;
    return s;
}

Result ReadMSSetupRecord(MSSetupRecord* record) {
    // Cleared before the open, so a caller that gets a not-found code holds an all-zero record it
    // can fill.
    std::memset(record->bytes, 0, sizeof record->bytes);
    kernel::CFIDFile file;
    if (Result r = OpenRecordFile(file, fd::fsRead, false)) return r;
    std::int32_t n = kMSSetupRecordSize;
    Result r = file.Read(record->bytes, &n);
    if (r == fd::kFileErrEOF) r = 0;  // a short record: the rest reads as zero
    file.Close(0);
    if (r) std::memset(record->bytes, 0, sizeof record->bytes);
    return r;
}

Result WriteMSSetupRecord(const MSSetupRecord& record) {
    kernel::CFIDFile file;
    if (Result r = OpenRecordFile(file, fd::fsRead | fd::fsWrite, true)) return r;
    Result r = file.Write(record.bytes, kMSSetupRecordSize);
    // A file that was longer is cut to the record's size, and the commit comes after the length is
    // right.
    if (r == 0) r = file.SetEOF(kMSSetupRecordSize);
    if (r == 0) r = file.Commit();
    // The file is closed whether or not the steps before succeeded, and the first failure is the
    // one returned.
    Result c = file.Close(1);
    return r ? r : c;
}

const MSSetup& ServerMultiSiteSetup() { return gSetup; }

// The server's route table under the setup's hop limit (a site one of the gateways reaches
// directly never gets a route).
static void ConfigureServerRoutes() {
    // The gateway table is asked at each check, so gateways added later count without another
    // Configure.
    ServerRoutes().Configure(gSetup.maxHops,
                             [](std::uint32_t site) { return ServerGateways().Table().FindBySiteID(site) >= 0; });
}

Result LoadMultiSiteSetup(std::uint32_t now) {
    MSSetupRecord record;
    Result r = ReadMSSetupRecord(&record);
    if (r == 0) {
        gSetup = MSSetupFromRecord(record);
    } else {
        // No record, or no store to hold one (a server without its system folder): the defaults.
        if (r != fd::kFileErrNotFound && r != kernel::kErrNoFolder) kernel::ErrorLog("Loading MultiSite Setup", r);
        gSetup = MSSetup{};
    }
    ServerSyncSchedule().Configure(gSetup.fullOn, gSetup.demandOn,
                                   MSSchedule::PeriodSeconds(gSetup.fullCount, gSetup.fullUnit),
                                   MSSchedule::PeriodSeconds(gSetup.demandCount, gSetup.demandUnit), now);
    // This server's site name and the sync site, for the scripts batch administration runs and
    // for the database extensions.
    directory::BatchSite site;
    site.siteName = ServerSiteName();
    site.syncSiteName = gSetup.syncSiteOn ? gSetup.syncSiteName : std::string();
    // Default settings alone do not make the server multi-site: a record must have been read and
    // one of the schedules switched on.
    site.multiSite = gSetup.stored && (gSetup.fullOn || gSetup.demandOn);
    directory::SetBatchSite(site);
    directory::DBSetSiteName(site.siteName);
    ConfigureServerRoutes();
    return r;
}

Result ProcessMultiSiteForm(const kernel::ObjSpec& form) {
    Result rights = 0;
    if (kernel::CheckAdminRights(&rights) == 0) return rights ? rights : 1029;
    MSSetupRecord record;
    Result r = ReadMSSetupRecord(&record);
    if (r == fd::kFileErrNotFound) {
        // The first setup starts from what the server did without one.
        const MSSetup d;
        std::uint8_t* b = record.bytes;
        // Fields not put here stay zero from the clearing in ReadMSSetupRecord.
        kernel::RecordPut16(b, 0, d.fullOn);
        kernel::RecordPut32(b, 4, d.fullCount);
        kernel::RecordPut16(b, 8, std::uint16_t(d.fullUnit));
        kernel::RecordPut32(b, 10, d.demandCount);
        kernel::RecordPut16(b, 14, std::uint16_t(d.demandUnit));
        kernel::RecordPut32(b, 16, d.thirdCount);
        kernel::RecordPut16(b, 20, std::uint16_t(d.thirdUnit));
        kernel::RecordPut16(b, 22, d.delivery);
    } else if (r != 0) {
        return r;
    }
    int stored = 0;
    if ((r = directory::GetObjectFields(form, kFormMultiSite,
                                        directory::FieldTarget{record.bytes, sizeof record.bytes, MSSetupFields()},
                                        directory::FieldTarget{}, &stored)))
        return r;
    // The file is written before anything live changes, so a failed write leaves the running setup
    // as it was.
    if ((r = WriteMSSetupRecord(record))) {
        kernel::ErrorLog("Writing MultiSite Setup", r);
        return r;
    }
    const std::uint32_t now = platform::NowServerTime();
    // This comes before LoadRoutes because Configure sets the new limit without testing the routes
    // already held.
    LoadMultiSiteSetup(now);
    // MSReloadRoutes: the routes again under the new limit.
    LoadRoutes(ServerRoutes());
    return 0;
}

}  // namespace tw::mta
