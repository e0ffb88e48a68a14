// The server main: record-size checks, the banner, start-up on the post office,
// the task stacks and the three system tasks, the session tasks, the scheduler
// run, and the final save at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

struct SessionRecord;

inline constexpr int kMaxSessions = 250;
inline constexpr std::size_t kSessionInfoSize = 92;
inline constexpr std::size_t kSessionScratchSize = 252;

// Server globals.
extern std::int32_t startupDone;
extern std::int32_t restartRequested;
extern std::int32_t saveTablesRequested;
// Set by an administrator's control request: the maintenance task's next run audits the store.
extern std::int32_t auditRequested;
// While set, only administrators log in (an administrator's Disable and Enable).
extern std::int32_t serverDisabled;
// Where the system profile keeps its closed flag: only administrators log in, nobody registers.
inline constexpr std::size_t kSysProfClosed = 1111;
// True while the system takes no new users and admits only administrators: its profile's closed
// flag is set or an administrator disabled it. Never fails.
bool SystemClosedToUsers();
extern std::int32_t configuredSessions;
extern std::int32_t sessionCount;
extern std::int32_t liveSessionTasks;
extern std::int32_t perSessionMemory;
extern std::uint32_t stackRegionSize;
// Set by the maintenance task around each run; cleared after it.
extern std::uint8_t maintenanceBusy;

// What the server keeps of a session besides its record.
struct SessionSlot {
    SessionRecord* record = nullptr;
    std::uint8_t info[kSessionInfoSize] = {};
    void* comm = nullptr;
    void* extra = nullptr;
    std::int32_t connType = 0;
    std::uint8_t* scratch = nullptr;
    std::uint32_t timeNow = 0;      // server time the connection started
    std::uint32_t timeLimit = 0;    // that time + 15 seconds
    std::int32_t noticeCount = 0;
    std::int32_t noticeLimit = 0;
};
// Where the running server's store lies, and the tables it holds.
struct ServerStore {
    std::uint16_t volumeId = 0;     // the system volume's FID id
    std::uint32_t rootFolder = 0;   // the post office's root folder
    // "Server", "U", "LogFiles", "OrgDir", "Stats.Dir"; 0 when missing.
    std::uint32_t folders[5] = {};
    std::uint8_t stats[268] = {};   // the statistics record
    bool statsRead = false;
};
ServerStore& SystemStore();
enum : int { kFolderServer = 0, kFolderU, kFolderLogFiles, kFolderOrgDir, kFolderStats };
// Writes the system profile to the post office: 0 or a result code.
Result WriteSystemProfile();
Result WriteStatistics();

// The sessions created so far, in creation order (index < sessionCount).
SessionSlot& SessionAt(int index);

// The program's exit status: 0 after a stop, else why the start was refused.
enum ServerExit : int {
    kExitStopped = 0,
    kExitFailed = 1,          // any other start-up failure
    kExitNotInstalled = 2,    // no post office (no MASTER.FID)
    kExitDamagedStore = 3,    // MASTER.FID or a volume's FID file damaged
    kExitInUse = 4,           // another server holds the store
    kExitDamagedProfile = 5,  // the system profile "ConfMap" missing or damaged
    kExitIncompatible = 6,    // a store of another format (newer, older, not upgraded)
    kExitNoPorts = 7,         // no sessions configured
    kExitNoMemory = 8,
    kExitNoListener = 9,      // no network port could be opened and no serial line is configured
};

// The server's application entry: runs the whole server; returns when it has ended, with
// its exit status (ServerExit).
int ServerMain();
// Prints "%s has changed size. (%d=>%d)\n" and beeps twice when actual differs.
void CheckRecordSize(const char* name, std::uint16_t actual, std::uint16_t expected);
// 0, -1 (its alert was shown) or a result code.
Result ServerStartup();
// 0 or 1002.
Result StartServerTasks();
Result OpenSessions();
Result CheckServerMemory();
// Shows start-up alert index of list with the code ("^1 ^2 [ID = ^3]" when not 0).
void ServerAlert(int list, int index, Result code);
// sessionInfo: 92 bytes, its first 16-bit word the session number. 0, 1002, 1018 (250
// sessions exist) or 1072 (session number 0).
Result SessCreate(const void* sessionInfo, void* comm, std::int32_t connType, void* extra);
void SessReset(SessionRecord& session);
Result InitSessTimers(SessionRecord& session);
std::int32_t SessionTaskBody(std::int32_t index);
// The yield call-back of files.
void YieldHook();
// Writes the system tables at the end.
void FinalSave();
// Forgets every server global and session (for a new start-up within one process).
void ResetServerState();

// The system tasks.
std::int32_t ServerMainTask(std::int32_t index);
std::int32_t MaintenanceTask(std::int32_t index);
std::int32_t PollTask(std::int32_t index);

}  // namespace tw::kernel
