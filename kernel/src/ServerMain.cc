// The server main: start-up, the tasks, and the final save.
#include "tw/kernel/ServerMain.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tw/foundation/Console.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/LBFile.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/CommandInterpreter.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/UserProfile.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/Maintenance.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/Reports.h"
#include "tw/kernel/ServerPlatform.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Statistics.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/SyncBatch.h"
#include "tw/kernel/Task.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/Clock.h"
#include "tw/platform/EventLoop.h"

namespace tw::kernel {

std::int32_t startupDone = 0;
std::int32_t restartRequested = 0;
std::int32_t saveTablesRequested = 0;
std::int32_t auditRequested = 0;
std::int32_t serverDisabled = 0;
std::int32_t configuredSessions = 0;
std::int32_t sessionCount = 0;
std::int32_t liveSessionTasks = 0;
std::int32_t perSessionMemory = 70000;
std::uint32_t stackRegionSize = 0;
std::uint8_t maintenanceBusy = 0;

bool SystemClosedToUsers() { return ServerSysProfile().bytes[kSysProfClosed] != 0 || serverDisabled != 0; }

namespace {

constexpr std::int32_t kDefaultSessionMemory = 70000;
constexpr std::uint32_t kSessionStack = 20000;
constexpr std::uint32_t kMainStack = 15000;
constexpr std::uint32_t kMaintenanceStack = 30000;
constexpr std::uint32_t kPollStack = 15000;
constexpr const char* kFolderNames[5] = {"Server", "U", "LogFiles", "OrgDir", "Stats.Dir"};

// Profile offsets.
constexpr std::size_t kRunningFlag = 350;
constexpr std::size_t kNetworkGroups = 992;
constexpr std::size_t kNoResponse = 1050;
constexpr std::size_t kNotifyUsers = 1086;
constexpr std::size_t kSiteId = 1078;
constexpr std::size_t kFormatVersion = 1096;
constexpr std::size_t kVolumeFormBits = 1101;

// The setting bytes new conferences and new messages start with.
constexpr std::uint8_t kConferenceSetting = 0;
constexpr std::uint8_t kMessageSetting = 0;

ServerStore gStore;
std::vector<SessionSlot> gSlots;
bool gRecovered = false;
// The serial and modem lines of the session files (the local pipe aside).
int gSerialLines = 0;
// Why the start was refused (kExitStopped while nothing refused it).
int gRefusal = kExitStopped;

// Refuses the start: remembers why, for the exit status; returns result.
Result Refuse(int why, Result result) {
    gRefusal = why;
    return result;
}

// Names the file the FID system found damaged, and what is wrong with it.
void ReportFidFault(Result r) {
    const FidFault& f = FidLastFault();
    if (!f.what.empty()) ConsolePrintf("%s: %s\n", f.file.c_str(), f.what.c_str());
    char message[128];
    ErrorMessageText(r, message, sizeof message);
    ConsolePrintf("Bad FID information: error %d - %s\n", int(r), message);
}
// This run holds the store's lock and has read a sound profile of a format it can
// keep: only then does the final save write the tables back.
bool gTablesOwned = false;

std::uint8_t* Profile() { return ServerSysProfile().bytes; }

Result WriteProfileFor(void*) { return WriteSystemProfile(); }

SessionSlot* SlotOf(const SessionRecord* record) {
    for (SessionSlot& s : gSlots) {
        if (s.record == record) return &s;
    }
    return nullptr;
}

// Memory figures held to what 32-bit signed arithmetic can count.
std::uint32_t Clamp32(std::uint64_t v) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
    return std::uint32_t(v > kMax ? kMax : v);
}

std::int32_t SessionTaskEntry(std::int32_t index) { return SessionTaskBody(index); }

// Polite shutdown on SIGTERM (and the quit message), fast on SIGINT.
std::intptr_t OnThreadMessage(const platform::Message& m) {
    if (m.code != platform::kMsgShutdownRequest) return 0;
    platform::EventLoop::Main().ClearShutdownRequest();
    if (int(m.wParam) == SIGINT)
        ConsoleCommand(kCmdFastQuit, 0, nullptr);
    else
        ConsoleCommand(kCmdExit, 0, nullptr);
    return 1;
}

void CheckSystemFolders(FidNode* root) {
    for (int i = 0; i < 5; ++i) {
        FidNode* node = root ? FidFindChild(root, kFolderNames[i]) : nullptr;
        gStore.folders[i] = node ? node->number : 0;
        if (!node) {
            PString name;
            name[0] = std::uint8_t(std::strlen(kFolderNames[i]));
            std::memcpy(name + 1, kFolderNames[i], name[0]);
            ConsolePrintf("TW: Folder %#s not found\n", name);
        }
    }
}

void LoadAdministratorName() {
    char name[64];
    LookupMessage(0, 2703, name, sizeof name);  // string resource 2702
    PString p;
    std::size_t n = std::strlen(name);
    if (n > 15) n = 15;
    p[0] = std::uint8_t(n);
    for (std::size_t i = 0; i < n; ++i) p[1 + i] = std::uint8_t(std::toupper(static_cast<unsigned char>(name[i])));
    SetAdministratorName(p);
}

// The settings a running server forces or defaults in its profile.
void ApplyProfileSettings() {
    std::uint8_t* b = Profile();
    if (RecordGet32(b, 320) == 0) b[331] |= 0x40;
    RecordPut16(b, 328, 1);
    RecordPut16(b, kNetworkGroups, 1);
    if (RecordGet16(b, 1074) != 0) b[1099] |= 0x01;
    b[1099] |= 0x80 | 0x20;
    b[1099] &= std::uint8_t(~(0x40 | 0x10 | 0x02));
    if (b[1099] & 0x20) b[1098] |= 0x40;
    b[1125] |= 0x80;
}

// Every writable, mounted volume has its container "C" at the root of its post-office
// folder, made when missing; a volume whose container cannot be made is logged and the
// start goes on (nothing can be created on it).
void MakeVolumeContainers() {
    VolumeTable* table = ServerVolumeTable();
    for (int n = 1; table && n <= table->count; ++n) {
        const VolumeEntry& e = table->entries[n - 1];
        if (!e.label[0] || !(e.flags & kVolWritable) || GetVolumeRef(n) == kVolumeNotMounted) continue;
        ObjSpec spec{};
        if (Result r = MakeVolumeContainer(n, &spec)) {
            char text[80];
            FormatTextf(text, sizeof text, "Container of volume %#s", e.label);
            ErrorLog(text, r);
        }
    }
}

// Closes every object the session still has open (its open list, then its send queue),
// writing back what changed and giving the session its charges back; an object that
// refuses to close is taken out of the list so that the walk ends. The count closed.
int CloseSessionObjects(SessionRecord& s) {
    int closed = 0;
    for (void** head : {&s.openList, &s.sendQueue}) {
        while (OCB* o = static_cast<OCB*>(*head)) {
            if (Result r = CloseObjDefault(o, o->list)) ErrorLog("Closing a session's object", r);
            if (*head == o) {
                *head = o->next;
                o->next = nullptr;
                o->list = kUnlinkNone;
            }
            ++closed;
        }
    }
    return closed;
}

// Session records live until the server has ended.
void FreeSessions() {
    DropSessNotices(nullptr);
    for (SessionSlot& s : gSlots) {
        delete s.record;
        delete[] s.scratch;
    }
    gSlots.clear();
    sessionCount = 0;
}

}  // namespace

ServerStore& SystemStore() { return gStore; }

Result WriteSystemProfile() {
    if (!gStore.volumeId) return foundation::kFileErrNotOpen;
    return SysProfileReadWrite(gStore.volumeId, gStore.rootFolder, nullptr, &ServerSysProfile(), false);
}

Result WriteStatistics() {
    if (!gStore.volumeId || !gStore.folders[kFolderStats]) return foundation::kFileErrNotFound;
    StatsRecord stats;
    std::memcpy(stats.bytes, gStore.stats, sizeof stats.bytes);
    return StatsReadWrite(gStore.volumeId, gStore.folders[kFolderStats], &stats, false);
}


SessionSlot& SessionAt(int index) { return gSlots.at(std::size_t(index)); }

void CheckRecordSize(const char* name, std::uint16_t actual, std::uint16_t expected) {
    if (actual == expected) return;
    ConsolePrintf("%s has changed size. (%d=>%d)\n", name, int(expected), int(actual));
    foundation::ConsoleBeep();
    foundation::ConsoleBeep();
}

void ServerAlert(int list, int index, Result code) {
    char text[256];
    LookupMessage(list, index, text, sizeof text);
    std::string line = text;
    if (code != 0) {
        char extra[256] = "";
        if (code < 0) LookupMessage(1050, -code, extra, sizeof extra);
        line += " ";
        line += extra;
        line += " [ID = " + std::to_string(code) + "]";
    } else {
        line += " ";
    }
    if (line.size() > 255) line.resize(255);
    foundation::ShowMessageAlertKind(0, 0, line.c_str());
}

Result ServerStartup() {
    restartRequested = 0;
    serverRunning = 1;
    sessionCount = 0;
    gRecovered = false;
    gTablesOwned = false;
    gRefusal = kExitStopped;
    NoteServerStart(platform::NowServerTime());
    SessionSetup().InitObjTypeFlags();
    // Nothing is written to the store until this run owns it.
    FidHoldSaves(true);

    // The post office: its format, the FID system, its location.
    Result r = FidInit(0);
    std::string po = FidPostOfficeFolder();
    if (r != 0 && (po.empty() || !std::filesystem::exists(po + "/MASTER.FID"))) {
        ServerAlert(1220, 3, r);
        return Refuse(kExitNotInstalled, -1);
    }
    if (r != 0) {
        ReportFidFault(r);
        if (FidLastFault().newerFormat) {
            ServerAlert(1220, 13, 0);
            return Refuse(kExitIncompatible, -1);
        }
        ServerAlert(1220, 5, r);
        return Refuse(kExitDamagedStore, -1);
    }
    FidNode* root = nullptr;
    r = FidGetNode(&root, kFidPrimaryVolume, kFidPostOfficeNumber);
    if (r != 0) {
        ConsolePrintf("%s: no post-office folder\n", (po + "/VOLUME.FID").c_str());
        ServerAlert(1220, 5, r);
        return Refuse(kExitDamagedStore, -1);
    }
    gStore.volumeId = kFidPrimaryVolume;
    gStore.rootFolder = root->number;

    LoadAdministratorName();
    CheckSystemFolders(root);

    if (!TakeServerLock(gStore.volumeId, gStore.rootFolder)) {
        ServerAlert(1220, 2, 0);
        return Refuse(kExitInUse, -1);
    }

    SetErrorLogging(0);
    ReportStandIns();
    std::uint8_t* b = Profile();
    std::memset(b, 0, kSysProfileSize);
    const Result profileRead =
        SysProfileReadWrite(gStore.volumeId, gStore.rootFolder, nullptr, &ServerSysProfile(), true);
    if (profileRead) ErrorLog("Bad system profile", profileRead);

    if ((r = MailTransfer().SysIDTableReadWrite(std::int16_t(gStore.volumeId), gStore.rootFolder, true))) {
        ServerAlert(1220, 4, r);
        ErrorLog("No SysID table", r);
        return Refuse(kExitFailed, r);
    }
    if (RecordGet16(b, kRunningFlag) != 0) {
        LogLine("Server Recovered");
        gRecovered = true;
    }
    if (!CheckSysProfile(ServerSysProfile())) {
        const std::string file = po + "/ConfMap";
        if (profileRead)
            ErrorLog((file + ": cannot be read").c_str(), profileRead);
        else
            DBPrint("%s: %s", file.c_str(), SysProfileFault(ServerSysProfile()));
        DBPrint("System profile is damaged.");
        return Refuse(kExitDamagedProfile, 1007);
    }
    ApplyProfileSettings();
    if (gRecovered) saveTablesRequested = 1;

    SetOptionsProfile(b, WriteProfileFor, nullptr);
    ApplyServerOptions();

    if (!(b[kVolumeFormBits] & 0x40)) {
        DBPrint("Old Volume table");
        ServerAlert(1220, 7, 0);
        DBPrint("Server not compatible with %s Post Office", InitProductName());
        return Refuse(kExitIncompatible, -1);
    }
    auto* table = new VolumeTable;
    if ((r = VolumeTableReadWrite(std::int16_t(gStore.volumeId), gStore.rootFolder, true, table, false))) {
        ErrorLog("Bad volume table", r);
    }
    SetServerVolumeTable(table);
    if (RecordGet16(b, kFormatVersion) > 4) {
        ServerAlert(1220, 7, 0);
        DBPrint("Server not compatible with %s Post Office", InitProductName());
        return Refuse(kExitIncompatible, -1);
    }

    if (RecordGet16(b, kNoResponse) < 15) {
        RecordPut16(b, kNoResponse, 45);
        DBPrint("Server: No response timeout set to 45 seconds");
    }
    if (RecordGet16(b, 996) == 270) RecordPut16(b, 996, 30);
    if (RecordGet16(b, kNotifyUsers) == 0) {
        RecordPut16(b, kNotifyUsers, 50);
        DBPrint("Server: Network notification for 50 users");
    }
    if (RecordGet32(b, 1102) == 0) RecordPut32(b, 1102, 30000);
    if (RecordGet32(b, 1116) == 0) RecordPut32(b, 1116, RecordGet32(b, 4));

    UniqueIdsStart(b, WriteProfileFor, nullptr);
    // What the object layer stamps into new objects.
    SetServerSiteId(RecordGet32(b, kSiteId));
    SetDefaultItemSettings(kConferenceSetting, kMessageSetting);

    FindVolumes(table);
    int systemVolume = FindVolumeByRef(std::int16_t(gStore.volumeId));
    SetSystemVolume(std::int16_t(systemVolume), gStore.rootFolder);
    if (systemVolume > 0 && systemVolume <= table->count)
        table->entries[systemVolume - 1].flags |= kVolWritable | kVolOnline;

    if (!(b[kVolumeFormBits] & 0x20)) {
        ServerAlert(1220, 10, 0);
        DBPrint("Post Office needs to be upgraded.");
        return Refuse(kExitIncompatible, -1);
    }
    gTablesOwned = true;
    // The store is this run's: what the FID system changed at its start is written now.
    FidHoldSaves(false);
    if ((r = FidSaveAll())) ErrorLog("Saving the file tables", r);

    int serial = 0;
    SessionSetup().ProcessSerial(true, &serial);
    gSerialLines = serial;
    configuredSessions = serial + SessionSetup().NetworkSessionCount(RecordGet16(b, kNetworkGroups));
    if (configuredSessions == 0) {
        ServerAlert(1220, 6, 0);
        LogLine("No ports configured");
        return Refuse(kExitNoPorts, -1);
    }
    if (configuredSessions > kMaxSessions) {
        configuredSessions = kMaxSessions;
        DBPrint("Max sessions (%d) exceeded.", kMaxSessions);
    }

    std::size_t entries = std::size_t(configuredSessions) * 10;
    if (entries < 400) entries = 400;
    SetOpenFileTableSize(entries);

    RecordPut16(b, kRunningFlag, 1);
    if ((r = WriteSystemProfile())) ErrorLog("Bad system profile", r);
    // The store is this run's now: the writable volumes get their containers.
    MakeVolumeContainers();

    if ((r = Directory().OpenUserDirectory(std::int16_t(systemVolume)))) {
        ServerAlert(1220, 12, r);
        ErrorLog("TW: Could not open User Directory", r);
        return Refuse(kExitFailed, r);
    }
    stackRegionSize = std::uint32_t(configuredSessions) * kSessionStack + 45000 + 15000 + 20000;
    return 0;
}

Result StartServerTasks() {
    if (TaskTimerInit(stackRegionSize, &currentSession, 0) != 0) return 1002;
    struct SystemTask {
        std::uint32_t stack;
        TaskEntryFn entry;
    } tasks[] = {{kMainStack, ServerMainTask}, {kMaintenanceStack, MaintenanceTask}, {kPollStack, PollTask}};
    for (const SystemTask& t : tasks) {
        if (TaskCreate(t.stack, t.entry, nullptr, 0, CarveTaskStack(t.stack)) < 0) return 1002;
    }
    RequestVolumeCheck();
    if (gStore.folders[kFolderStats]) {
        StatsRecord stats;
        Result r = StatsReadWrite(gStore.volumeId, gStore.folders[kFolderStats], &stats, true);
        if (r == 0 || r == foundation::kFileErrNotFound) {
            std::memcpy(gStore.stats, stats.bytes, sizeof gStore.stats);
            gStore.statsRead = true;
        }
        if (RecordGet16(Profile(), kRunningFlag) != 0) StatAddServer(kStatStarts, 1);
        if (gRecovered) StatAddServer(kStatRecoveries, 1);
    }
    if (Clamp32(FreeMemory()) < std::uint64_t(configuredSessions) * kSessionStack) return 1002;
    return 0;
}

Result OpenSessions() {
    // The session log is open before the first session can log in.
    SessionSetup().OpenSessionLog();
    SessionSetup().ProcessSerial(false, nullptr);
    if (RecordGet16(Profile(), kNetworkGroups) > 0) {
        if (Result r = SessionSetup().NotifyTableInit(RecordGet16(Profile(), kNotifyUsers))) return r;
        // Network sessions that nothing can reach: with no serial line either, nobody but a
        // client of this machine's pipe could connect.
        if (!SessionSetup().StartProtocolModules() && gSerialLines == 0) {
            ServerAlert(1220, 5, 0);
            DBPrint("No network port could be opened: the server could take no connection.");
            return Refuse(kExitNoListener, -1);
        }
    }
    return 0;
}

constexpr std::int32_t kMailQueueLeast = 100;
constexpr std::int32_t kMailQueuePerSession = 4;

Result CheckServerMemory() {
    const MemoryFigures& m = MemoryStatus();
    std::int64_t u = Clamp32(m.usable);
    std::int64_t v = Clamp32(m.available);
    std::int64_t b = Clamp32(SessionSetup().TCPMemoryNeeded());
    std::int64_t need = std::int64_t(sessionCount) * 102400 + b + 409600;
    if (need > u) {
        DBPrint("Warning: Less than the recommended %dK of physical", int((need + 1023) / 1024));
        if (need > v)
            DBPrint("         memory available: %dK.", int(u / 1024));
        else
            DBPrint("         memory available: %dK (%dK virtual).", int(u / 1024), int(v / 1024));
    }
    u -= b;
    v -= b;
    need -= b;
    std::int64_t floor = std::int64_t(sessionCount) * 10000;
    bool virtualOnly = false;
    if (u < floor) {
        if (v < floor) return 1002;
        virtualOnly = true;
    }
    if (!virtualOnly && u > std::int64_t(sessionCount) * kDefaultSessionMemory && sessionCount > 0) {
        std::int64_t each = u / sessionCount;
        perSessionMemory = std::int32_t(each > std::numeric_limits<std::int32_t>::max()
                                            ? std::numeric_limits<std::int32_t>::max()
                                            : each);
    } else {
        if (need > u && u < v) DBPrint("Warning: Server is using virtual memory.  Performance may suffer.");
        perSessionMemory = kDefaultSessionMemory;
    }
    MailTransfer().GatewayListGateways(10);
    // The mail queue holds 100 messages, or a few for each session when more are configured:
    // with every session sending at once, each still finds room while deliveries catch up.
    if (MailTransfer().MTAInitialize(std::max(kMailQueueLeast, kMailQueuePerSession * sessionCount)) == 0)
        Directory().PrivilegeTableInit(10);
    return 0;
}

Result SessCreate(const void* sessionInfo, void* comm, std::int32_t connType, void* extra) {
    if (sessionCount >= kMaxSessions) return 1018;
    std::int16_t number;
    std::memcpy(&number, sessionInfo, sizeof number);
    if (number == 0) return 1072;
    auto* record = new (std::nothrow) SessionRecord;
    if (!record) return 1002;
    auto* scratch = new (std::nothrow) std::uint8_t[kSessionScratchSize]();
    if (!scratch) {
        delete record;
        return 1002;
    }
    gSlots.emplace_back();
    SessionSlot& slot = gSlots.back();
    slot.record = record;
    slot.scratch = scratch;
    SessReset(*record);
    slot.comm = comm;
    record->removal = 0;
    slot.extra = extra;
    std::memcpy(slot.info, sessionInfo, kSessionInfoSize);
    slot.connType = connType;
    record->connType = std::int16_t(connType);
    Result result = 0;
    if (TaskCreate(kSessionStack, SessionTaskEntry, record, 0, CarveTaskStack(kSessionStack)) < 0) result = 1002;
    record->number = number;
    ++sessionCount;
    return result;
}

void SessReset(SessionRecord& s) {
    s.state = kSessIdle;
    // Objects the session's end left open are closed, never dropped with their changes.
    if (int n = CloseSessionObjects(s)) DBPrint("Session %d: %d objects closed at its reset.", int(s.number), n);
    s.openList = nullptr;
    s.sendQueue = nullptr;
    s.link = nullptr;
    s.clientGateway = 0;
    s.clientGatewayLink = nullptr;
    s.gateway = 0;
    s.memoryInUse = 0;
    s.userNumber = 0;
    s.userId = 0;
    s.afterUserId = 0;
    s.userName[0] = 0;
    s.privileges = 0;
    s.remoteNameFlags = 0;
    DropSessNotices(&s);
    SessionSetup().TCPReleasePort(s);
    if (SessionSlot* slot = SlotOf(&s)) {
        slot->noticeCount = 5;
        slot->noticeLimit = 100;
        if (slot->scratch) std::memset(slot->scratch, 0, kSessionScratchSize);
    }
}

Result InitSessTimers(SessionRecord& s) {
    std::uint32_t now = platform::NowServerTime();
    if (SessionSlot* slot = SlotOf(&s)) {
        slot->timeNow = now;
        slot->timeLimit = now + 15;
        slot->noticeCount = 5;
    }
    s.memoryInUse = 0;
    s.memoryQuota = perSessionMemory;
    s.clientGateway = 0;
    return 0;
}

std::int32_t SessionTaskBody(std::int32_t) {
    SessionRecord* s = currentSession;
    while (!startupDone && serverRunning) TaskYield();
    while (s && serverRunning && !s->removal) {
        SessionSetup().SessionTask(*s);
        InitSessTimers(*s);
        while (serverRunning && s->state >= kSessConnected) {
            if (!s->gateway) {
                SessionSetup().SessDispatch(*s);
            }
            TaskYield();
            if (s->removal && s->state < 6 && s->state != 3) break;
        }
        if (s->state >= 6) SessionSetup().SessEnd(*s, 0, true);
        SessionSetup().SessCloseLink(*s);
        SessReset(*s);
        SessionSetup().SessDumpState(*s);
    }
    if (s) SessionSetup().SessCloseLink(*s);
    --liveSessionTasks;
    return 0;
}

std::int32_t ServerMainTask(std::int32_t) {
    // A start refused after the tasks were made runs them once to end them: nothing starts.
    if (!serverRunning) return 0;
    SessionSetup().CheckFilesLeftOpen();
    UpgradePostOffice();
    MailTransfer().MSReloadRoutes();
    ConsolePrintf("\n");
    Directory().LoadExtensions();
    const Banner& banner = ServerBanner();
    DBPrint("%s%c %s %.*f%s started.", banner.product, char(0xAE), banner.edition, 1, banner.version, "");
    startupDone = 1;
    SetServerPriority(1);
    MailTransfer().GatewayStartupPass();
    while (serverRunning) {
        SessionSetup().ATPollConnections();
        TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 60);
        if (liveSessionTasks <= 0) break;
    }
    return 0;
}

// How old the oldest bookkeeping write whose sync could wait may grow (SyncLaterCommit).
constexpr std::int64_t kSyncLaterTicks = 64;

std::int32_t MaintenanceTask(std::int32_t) {
    maintenanceBusy = 0;
    while (!startupDone && serverRunning) TaskYield();
    while (serverRunning) {
        MailTransfer().MTADeliver();
        maintenanceBusy = 1;
        ServerPeriodic();
        // Bookkeeping whose sync could wait goes to the disk once it is about a second old.
        if (Result r = SyncLaterCommit(kSyncLaterTicks)) ErrorLog("Sync of bookkeeping writes", r);
        maintenanceBusy = 0;
        // Nothing is due before the next second (daily save) or volume check, or before the
        // bookkeeping writes noted meanwhile are old enough.
        TaskYieldIdle(std::uint64_t(platform::NowTicks()) + (SyncLaterPending() ? kSyncLaterTicks : 62));
        if (liveSessionTasks <= 0) break;
    }
    MailTransfer().SaveTablesOnShutdown();
    MailTransfer().MTADeliverQueued();
    if (Result r = SyncLaterCommit()) ErrorLog("Sync of bookkeeping writes", r);
    return 0;
}

std::int32_t PollTask(std::int32_t) {
    while (!startupDone && serverRunning) TaskYield();
    if (serverRunning) ConsolePrintf("%s", ConsoleInterpreter().prompt);
    while (serverRunning) {
        PollRound();
        if (liveSessionTasks <= 0) break;
        TaskYieldIdle(std::uint64_t(platform::NowTicks()) + 62);
    }
    return 0;
}

void YieldHook() { TaskYield(); }

void FinalSave() {
    std::uint8_t* b = Profile();
    // Objects the sessions still hold are closed first, each charged back to its session:
    // what they write (and the ids they take) goes out with the tables below.
    for (SessionSlot& slot : gSlots) {
        if (slot.record) CloseSessionObjects(*slot.record);
    }
    if (gTablesOwned) {
        UniqueIdsFinal();
        RecordPut16(b, kRunningFlag, 0);
        if (Result r = WriteSystemProfile()) ErrorLog("System Profile not saved", r);
        if (Result r = MailTransfer().SysIDTableReadWrite(std::int16_t(gStore.volumeId), gStore.rootFolder, false))
            ErrorLog("SysID Table not saved", r);
        if (gStore.statsRead) {
            if (Result r = WriteStatistics()) ErrorLog("Statistics not saved", r);
        }
    }
    SessionSetup().TCPShutdown();
    Directory().UnloadExtensions();
    // Files no session held that are still open: reported and closed.
    CloseFilesLeftOpen();
    if (Result r = SyncLaterCommit()) ErrorLog("Sync of bookkeeping writes", r);
    SetOpenFileTableSize(0);
    SessionSetup().CloseSessionLog();
    if (gTablesOwned) {
        // The directory's pages take in what its journal holds: a clean stop leaves nothing to replay.
        Directory().CloseUserDirectory();
        if (Result r = FlushVolumes()) ErrorLog("Flushing volumes", r);
        if (Result r = FidSaveAll()) ErrorLog("Saving the file tables", r);
        if (VolumeTable* table = ServerVolumeTable()) {
            if (Result r = VolumeTableReadWrite(std::int16_t(gStore.volumeId), gStore.rootFolder, false, table, false))
                ErrorLog("Volume table not saved", r);
        }
    }
}

int ServerMain() {
    // The stored records this build knows; the rest come with their subsystems.
    CheckRecordSize("SysProfile", sizeof(SysProfile), 1194);
    CheckRecordSize("UserProfile", sizeof(UserProfile), 940);
    CheckRecordSize("ItemRec", sizeof(ItemRec), 184);
    CheckRecordSize("DocHeader", sizeof(DocHeader), 668);
    CheckRecordSize("DirHeader", sizeof(DirHeader), 966);
    std::string banner = FormatBanner();
    ConsoleSetup(banner);
    platform::EventLoop::Main().SetThreadHandler(OnThreadMessage);

    Result rc = ServerStartup();
    if (rc == 0) {
        void* regionBase = nullptr;
        if (!SwitchToTaskStack(stackRegionSize, &regionBase)) rc = 1002;
        if (rc == 0) rc = StartServerTasks();
        if (rc == 0) rc = OpenSessions();
        if (rc == 0) {
            banner = FormatBanner();
            rc = CheckServerMemory();
        }
        if (rc == 0) {
            foundation::LBFileSetHooks(0, [](std::uint32_t) { YieldHook(); });
            liveSessionTasks = sessionCount;
            TaskSchedEnable();
            TaskYield();
            TaskSchedDisable();
            foundation::LBFileSetHooks(0, nullptr);
        } else {
            // Tasks made before the failure never ran: end them through one scheduler
            // pass with the server stopped.
            serverRunning = 0;
            liveSessionTasks = 0;
            TaskSchedEnable();
            TaskYield();
            TaskSchedDisable();
        }
        ReturnFromTaskStack();
    }
    if (rc == 0) {
        LogLine("Server Terminated.");
    } else {
        if (rc != -1) ErrorLog("Server Initialization", rc);
        if (rc == 1002)
            ServerAlert(1220, 1, rc);
        else if (rc != -1)
            ServerAlert(1220, 5, rc);
    }
    currentSession = nullptr;
    FinalSave();
    FidHoldSaves(false);
    CloseLogFile();
    ReleaseServerLock();
    platform::EventLoop::Main().SetThreadHandler(nullptr);
    if (TaskKernelReset()) FreeSessions();
    if (restartRequested) RestartWindows();
    if (rc == 0) return kExitStopped;
    if (gRefusal != kExitStopped) return gRefusal;
    return rc == 1002 ? kExitNoMemory : kExitFailed;
}

void ResetServerState() {
    FreeSessions();
    SetOpenFileTableSize(0);
    gStore = ServerStore{};
    gTablesOwned = false;
    gRefusal = kExitStopped;
    FidHoldSaves(false);
    startupDone = restartRequested = saveTablesRequested = auditRequested = serverDisabled = 0;
    configuredSessions = sessionCount = liveSessionTasks = 0;
    perSessionMemory = kDefaultSessionMemory;
    stackRegionSize = 0;
    serverRunning = 0;
    if (VolumeTable* table = ServerVolumeTable()) {
        FreeVolumeTable(table);
        delete table;
        SetServerVolumeTable(nullptr);
    }
    ReleaseServerLock();
    FidForget();
    ResetServerOptions();
}

}  // namespace tw::kernel
