// The maintenance run and the saves of the system tables.
#include "tw/kernel/Maintenance.h"

#include "tw/kernel/Log.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerPlatform.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/kernel/FidSystem.h"
#include "tw/platform/Clock.h"

namespace tw::kernel {

// Server time at which ServerPeriodic next runs its timed block. Reached takes the difference as a
// signed 32-bit number, so with now at 5 and a due time of 0xFFFFFFFE it is 7 and the time counts
// as reached.
std::uint32_t nextVolumeCheck = 0;

namespace {
// These are offsets into the system profile record, not values: the hour itself is read from
// offset 334.
constexpr std::size_t kDailySaveHour = 334;
constexpr std::size_t kLastSave = 342;
constexpr std::size_t kFormatVersion = 1096;

// The server time has reached t (32-bit times, compared across a wrap).
bool Reached(std::uint32_t now, std::uint32_t t) { return std::int32_t(now - t) >= 0; }
}  // namespace

void RequestVolumeCheck() { nextVolumeCheck = platform::NowServerTime(); }

void CheckLowMemory() {
    if (FreeMemory() < kLowMemoryBytes) DBPrint("Server is low on memory");
}

// Each step logs its own failure and the next one still runs, so one table that cannot be written
// does not hold back the others.
void SaveSystemTables() {
    std::uint8_t* profile = ServerSysProfile().bytes;
    ServerStore& store = SystemStore();
    // Stamped before WriteSystemProfile so that the profile written below already carries this
    // save's time.
    RecordPut32(profile, kLastSave, platform::NowServerTime());
    if (Result r = Directory().RunAudit("DiskUse.txt")) ErrorLog("Audit", r);
    if (Result r = WriteSystemProfile()) ErrorLog("Writing system profile", r);
    if (Result r = MailTransfer().SysIDTableReadWrite(std::int16_t(store.volumeId), store.rootFolder, false))
        ErrorLog("Writing SysID Table", r);
    if (VolumeTable* table = ServerVolumeTable()) {
        if (Result r = VolumeTableReadWrite(std::int16_t(store.volumeId), store.rootFolder, false, table, false))
            ErrorLog("Volume table not saved", r);
    }
    if (Result r = WriteStatistics()) ErrorLog("Writing statistics file", r);
    SessionSetup().CloseSessionLog();
    SessionSetup().OpenSessionLog();
    char path[260] = "";
    // Stats.txt is written only when the store has a statistics folder and its path can be found;
    // otherwise it is skipped without a log line.
    if (store.folders[kFolderStats] &&
        FidGetPath(std::int16_t(SystemVolume()), store.folders[kFolderStats], nullptr, path, sizeof path) == 0) {
        std::string report = std::string(path) + "\\Stats.txt";
        if (Result r = SessionSetup().WriteServerStatistics(report.c_str())) ErrorLog("Stats.txt", r);
    }
}

// At most one of requested save, requested audit and daily save happens in a call; ModelStep runs
// every time, and the rest waits for nextVolumeCheck.
void ServerPeriodic() {
    std::uint32_t now = platform::NowServerTime();
    std::uint8_t* profile = ServerSysProfile().bytes;
    if (saveTablesRequested) {
        // The save audits the store as well.
        saveTablesRequested = auditRequested = 0;
        SaveSystemTables();
    } else if (auditRequested) {
        auditRequested = 0;
        if (Result r = Directory().RunAudit("DiskUse.txt")) ErrorLog("Audit", r);
    } else if (now - RecordGet32(profile, kLastSave) > 61) {
        DateFields date;
        Sessions().MacSecondsToDate(now, date);
        if (date.hour == RecordGet16(profile, kDailySaveHour) && date.minute == 0) {
            SessionSetup().QueueNoticeAll(8, nullptr);
            SaveSystemTables();
        }
    }
    Directory().ModelStep();
    if (Reached(now, nextVolumeCheck)) {
        FindVolumes(ServerVolumeTable());
        if (Result r = FlushVolumes()) ErrorLog("Flushing volumes", r);
        MailTransfer().GatewaySchedulerTick();
        CheckLowMemory();
        SessionSetup().NotifyTableExpire();
        SessionSetup().ProtocolIdle();
        MailTransfer().GatewayFindSession();
        MailTransfer().MSCheckSyncDue();
        // The clock is read again, so the interval counts from the end of the work above and not
        // from its start.
        nextVolumeCheck = platform::NowServerTime() + kVolumeCheckSeconds;
    }
}

void UpgradePostOffice() {
    std::uint8_t* profile = ServerSysProfile().bytes;
    // Read once, then each lower step runs in turn: a profile at 0 passes through 1, 2, 3 and 4,
    // while one at 2 only gets 3 and 4.
    std::uint16_t version = RecordGet16(profile, kFormatVersion);
    if (version < 1) {
        DBPrint("Converting Post Office to %s 2.0", InitProductName());
        RecordPut16(profile, kFormatVersion, 1);
        SaveSystemTables();
        DBPrint("Conversion complete.");
    }
    if (version < 2) {
        DBPrint("Post Office enabled for multiple disks");
        RecordPut16(profile, kFormatVersion, 2);
    }
    if (version < 3) RecordPut16(profile, kFormatVersion, 3);
    if (version < 4) RecordPut16(profile, kFormatVersion, 4);
}

}  // namespace tw::kernel
