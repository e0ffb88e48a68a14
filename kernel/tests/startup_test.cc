// The server main on a scratch post office: start-up failures and their alerts,
// the forced profile settings, a run of the tasks to a clean stop, recovery,
// the session limits and the final save.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "startup_fixture.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/testsupport/RunCommand.h"

namespace tw::kernel {
namespace {

class StartupTest : public ServerTest {
public:
    // A stored file as it lies on disk ("" when there is none).
    std::string Stored(const std::string& name) {
        std::ifstream in(po + "/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string ConfMap() { return Stored("ConfMap"); }
    // Every file of the post office with its bytes.
    std::map<std::string, std::string> Store() {
        std::map<std::string, std::string> files;
        if (!std::filesystem::exists(po)) return files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(po))
            if (e.is_regular_file()) {
                std::string name = std::filesystem::relative(e.path(), po).string();
                files[name] = Stored(name);
            }
        return files;
    }
    void Damage(const std::string& name, std::size_t offset, const std::string& bytes) {
        std::fstream f(po + "/" + name, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(offset));
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

// The output of the independent record reader on a stored file.
std::string RecordDump(const char* kind, const std::string& path) {
    std::string cmd = "/usr/bin/python3 " + std::string(TW_SOURCE_DIR) + "/kernel/tests/obj_records.py dump " +
                      kind + " '" + path + "' 2>&1";
    int status = 0;
    return tw::testing::RunCommand(cmd, &status);
}

// The container "C" of the system volume, opened by the running task.
OCB* OpenVolumeContainer() {
    ObjSpec top{};
    OCB* c = nullptr;
    if (MakeFolderSpec(SystemVolume(), &top) == 0) { EXPECT_EQ(ObjOpen(top, &c, 3, 0, 0), 0); }
    EXPECT_NE(c, nullptr);
    return c;
}

// Stops the server politely once the main task has run a few turns.
void StopAfterTurns(RecordingSessions& sessions, int turns) {
    sessions.onTurn = [&sessions, turns] {
        if (sessions.mainTurns == turns) ConsoleCommand(kCmdExit, 0, nullptr);
    };
}

// An alert with a code reads "^1 ^2 [ID = ^3]"; ^2 is empty for positive codes. Failures
// before the error log is switched on reach the operator by the alert alone.
TEST_F(StartupTest, FailuresShowTheirAlertsAndStillRunTheFinalSave) {
    struct Case {
        const char* name;
        std::function<void(StartupTest&)> prepare;
        std::vector<std::string> alerts;
        std::vector<std::string> logged;
        int exit;
        bool storeKept = true;  // a start that failed before owning the store writes nothing
    } cases[] = {
        {"no post office", [](StartupTest&) {}, {"text 1220/3  [ID = 4118]"}, {}, kExitNotInstalled},
        {"damaged master file",
         [](StartupTest& t) {
             t.MakePostOffice();
             std::ofstream(t.po + "/MASTER.FID", std::ios::binary | std::ios::trunc) << "not a master file";
         },
         {"text 1220/5  [ID = 4118]"},
         {"/MASTER.FID: cut inside its header (17 bytes; the header has 32)"},
         kExitDamagedStore},
        {"master file cut inside a record",
         [](StartupTest& t) {
             t.MakePostOffice();
             std::filesystem::resize_file(t.po + "/MASTER.FID", 100);
         },
         {"text 1220/5  [ID = 4118]"},
         {"/MASTER.FID: cut inside a record (100 bytes: a 32-byte header, then records of 256)"},
         kExitDamagedStore},
        {"master file of a newer server",
         [](StartupTest& t) {
             t.MakePostOffice();
             t.Damage("MASTER.FID", 10, std::string("\x02\x00", 2));
         },
         {"text 1220/13 "},
         {"/MASTER.FID: format version 2, newer than this server's"},
         kExitIncompatible},
        {"volume file cut inside a record",
         [](StartupTest& t) {
             t.MakePostOffice();
             std::filesystem::resize_file(t.po + "/VOLUME.FID", 32 + 64 + 10);
         },
         {"text 1220/5  [ID = 4118]"},
         {"/VOLUME.FID: cut inside a record (106 bytes: a 32-byte header, then records of 64)"},
         kExitDamagedStore},
        {"damaged system profile",
         [](StartupTest& t) {
             t.MakePostOffice();
             t.Damage("ConfMap", 500, "XXXX");
         },
         {"text 1220/5  [ID = 1007]"},
         {"/ConfMap: its checksum does not match", "System profile is damaged.", "Server Initialization Error 1007"},
         kExitDamagedProfile},
        {"damaged system profile, volume file header to repair",
         [](StartupTest& t) {
             t.MakePostOffice();
             t.Damage("ConfMap", 500, "XXXX");
             t.Damage("VOLUME.FID", 28, std::string("\x01\x00\x00\x00", 4));  // a wrong record count
         },
         {"text 1220/5  [ID = 1007]"},
         {"System profile is damaged."},
         kExitDamagedProfile},
        {"missing system profile",
         [](StartupTest& t) {
             t.MakePostOffice();
             std::filesystem::remove(t.po + "/ConfMap");
         },
         {"text 1220/5  [ID = 1007]"},
         {"/ConfMap: cannot be read Error 4105", "System profile is damaged."},
         kExitDamagedProfile},
        {"format version 5",
         [](StartupTest& t) {
             t.MakePostOffice();
             t.StoredProfile([](std::uint8_t* b) { RecordPut16(b, 1096, 5); });
         },
         {"text 1220/7 "},
         {"Server not compatible with Tarnwick Post Office"},
         kExitIncompatible},
        {"old volume table",
         [](StartupTest& t) {
             t.MakePostOffice();
             t.StoredProfile([](std::uint8_t* b) { b[1101] &= 0xBF; });
         },
         {"text 1220/7 "},
         {"Old Volume table", "Server not compatible with Tarnwick Post Office"},
         kExitIncompatible},
        {"not upgraded",
         [](StartupTest& t) {
             t.MakePostOffice();
             t.StoredProfile([](std::uint8_t* b) { b[1101] &= 0xDF; });
         },
         {"text 1220/10 "},
         {"Post Office needs to be upgraded."},
         kExitIncompatible},
        {"no SysID table",
         [](StartupTest& t) {
             t.MakePostOffice();
             t.transfer.readResult = 4105;
         },
         {"text 1220/4  [ID = 4105]", "text 1220/5  [ID = 4105]"},
         {"No SysID table Error 4105", "Server Initialization Error 4105"},
         kExitFailed},
        {"no user directory",
         [](StartupTest& t) {
             t.MakePostOffice();
             t.directory.openResult = 4111;
         },
         {"text 1220/12  [ID = 4111]", "text 1220/5  [ID = 4111]"},
         {"TW: Could not open User Directory Error 4111"},
         kExitFailed,
         false},
        {"not enough memory",
         [](StartupTest& t) {
             t.MakePostOffice();
             t.sessions.tcpMemory = 0xFFFFFFFF;
         },
         {"text 1220/1  [ID = 1002]"},
         {"Server Initialization Error 1002"},
         kExitNoMemory,
         false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(*this);
        const auto before = Store();
        console.clear();
        EXPECT_EQ(ServerMain(), c.exit);
        EXPECT_EQ(Alerts(), c.alerts);
        if (c.storeKept)
            EXPECT_TRUE(Store() == before);
        else
            EXPECT_EQ(RecordGet16(StoredProfile().bytes, 350), 0);
        for (const std::string& text : c.logged) EXPECT_TRUE(Logged(text)) << text << "\n" << console;
        EXPECT_FALSE(Logged("Server Terminated."));
        // Nothing of a failed start stays taken: the next start can take the store.
        ResetServerState();
        ASSERT_TRUE(TaskKernelReset());
        dialogs = foundation::ScriptedDialogs();
        transfer.readResult = 0;
        directory.openResult = 0;
        sessions.tcpMemory = 0;
        std::filesystem::remove_all(po);
    }
}

TEST_F(StartupTest, ASecondServerOnTheStoreIsRefusedAndWritesNothing) {
    MakePostOffice();
    const std::string before = ConfMap();
    int held = ::open((po + "/ServLock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto store = Store();
    EXPECT_EQ(ServerMain(), kExitInUse);
    ::close(held);
    EXPECT_EQ(Alerts(), std::vector<std::string>{"text 1220/2 "});
    // The running server's files are left as they are.
    EXPECT_TRUE(Store() == store);
}

TEST_F(StartupTest, CleanRunSavesTheTablesAndClearsTheRunningFlag) {
    MakePostOffice();
    StoredProfile([](std::uint8_t* b) {
        RecordPut16(b, 1050, 10);
        RecordPut16(b, 1086, 0);
        RecordPut16(b, 996, 270);
        b[1099] = 0x52;
        RecordPut32(b, 346, 500);
    });
    StopAfterTurns(sessions, 3);
    ServerMain();
    EXPECT_TRUE(Alerts().empty());
    EXPECT_TRUE(Logged("Server: No response timeout set to 45 seconds")) << console;
    EXPECT_TRUE(Logged("Server: Network notification for 50 users"));
    EXPECT_TRUE(Logged("Tarnwick\xAE Personal 3.5 started."));
    EXPECT_TRUE(Logged("Not available yet: sessions and protocol modules"));
    EXPECT_TRUE(Logged("Polite Shutdown Requested"));
    EXPECT_TRUE(Logged("Server Terminated."));
    EXPECT_FALSE(Logged("Server Recovered"));
    EXPECT_EQ(sessionCount, 0);  // freed once the server ended
    EXPECT_EQ(transfer.sysIdWrites, 1);
    const SysProfile stored = StoredProfile();
    const std::uint8_t* b = stored.bytes;
    EXPECT_EQ(RecordGet16(b, 350), 0);
    EXPECT_EQ(RecordGet16(b, 1050), 45);
    EXPECT_EQ(RecordGet16(b, 1086), 50);
    EXPECT_EQ(RecordGet16(b, 996), 30);
    EXPECT_EQ(RecordGet16(b, 992), 1);
    EXPECT_EQ(b[1099], 0xA0);                 // 0x80 and 0x20 set; 0x40, 0x10, 0x02 cleared
    EXPECT_EQ(b[1098] & 0x40, 0x40);
    EXPECT_EQ(RecordGet32(b, 346), 500u);     // no id handed out: the counter goes back
    EXPECT_EQ(RecordGet16(b, 1122), 1);       // the main task raised the priority
}

TEST_F(StartupTest, AnUncleanStopIsRecoveredAndTheFirstMaintenanceRunSaves) {
    MakePostOffice();
    StoredProfile([](std::uint8_t* b) { RecordPut16(b, 350, 1); });
    clock.AdvanceMs(5000);
    StopAfterTurns(sessions, 2);
    ServerMain();
    EXPECT_TRUE(Logged("Server Recovered")) << console;
    EXPECT_EQ(directory.audits, 1);
    // The save of the first maintenance run stamped the profile with its time.
    EXPECT_EQ(RecordGet32(StoredProfile().bytes, 342), std::uint32_t(kStart + 5 + platform::kSecondsFrom1904To1970));
    EXPECT_EQ(RecordGet16(StoredProfile().bytes, 350), 0);
}

// The start gives the system volume its container and the object layer the profile's
// site id; a restart finds the same container with what was made in it.
TEST_F(StartupTest, TheStartMakesTheVolumeContainerAndNewObjectsCarryTheSiteId) {
    MakePostOffice();
    StoredProfile([](std::uint8_t* b) { RecordPut32(b, 1078, 0x5A17E001); });
    SetDefaultItemSettings(0x11, 0x22);  // as an earlier run in this process left them
    std::uint32_t site = 0, containerFolder = 0;
    std::uint8_t confSetting = 0xFF;
    sessions.onTurn = [&] {
        if (sessions.mainTurns == 2) ConsoleCommand(kCmdExit, 0, nullptr);
        if (sessions.mainTurns != 1) return;
        OCB* c = OpenVolumeContainer();
        if (!c) return;
        containerFolder = c->ofr->spec.fileNumber;
        OCB* container = c;
        OCB* msg = nullptr;
        ASSERT_EQ(ObjCreate(kObjMessage, nullptr, 0, &container, nullptr, &msg, false, 0, nullptr, 0, nullptr,
                            false), 0);
        site = DocHeaderOf(msg->ofr).siteId;
        EXPECT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
        EXPECT_EQ(CloseObjDefault(c, kUnlinkNone), 0);
        ItemRec rec;
        EXPECT_EQ(InitItemRec(kObjConference, nullptr, nullptr, nullptr, rec, &confSetting, 0), 0);
    };
    ServerMain();
    EXPECT_TRUE(Logged("Server Terminated.")) << console;
    EXPECT_EQ(site, 0x5A17E001u);
    EXPECT_EQ(confSetting, 0);
    ASSERT_NE(containerFolder, 0u);
    const std::string info = po + "/C/ENInfo";
    ASSERT_TRUE(std::filesystem::exists(info));
    EXPECT_EQ(std::filesystem::file_size(info), 966u + 184u);  // the header and the message's item

    ResetServerState();
    ASSERT_TRUE(TaskKernelReset());
    std::uint32_t again = 0;
    sessions.mainTurns = 0;
    sessions.onTurn = [&] {
        if (sessions.mainTurns == 1) {
            if (OCB* c = OpenVolumeContainer()) {
                again = c->ofr->spec.fileNumber;
                EXPECT_EQ(DirHeaderOf(c->ofr).count1 + DirHeaderOf(c->ofr).count2, 1);
                CloseObjDefault(c, kUnlinkNone);
            }
        }
        if (sessions.mainTurns == 2) ConsoleCommand(kCmdExit, 0, nullptr);
    };
    ServerMain();
    EXPECT_EQ(again, containerFolder);
    EXPECT_EQ(std::filesystem::file_size(info), 966u + 184u);
}

// Objects a session leaves open are closed and written back: those left at the session's
// end by its reset, those still held when the tasks have ended by the final save. A file
// that no session holds is reported and closed.
TEST_F(StartupTest, ObjectsLeftOpenAreClosedAndWrittenAtTheStop) {
    MakePostOffice();
    std::size_t heldWhileRunning = 0, heldAfterReset = 99;
    bool opened = false;
    OCB* system = nullptr;  // opened by the main task, outside any session
    sessions.onTurn = [&] {
        if (sessions.mainTurns == 1) system = OpenVolumeContainer();
    };
    sessions.onSession = [](SessionRecord& s) { s.state = kSessConnected; };
    sessions.onDispatch = [&](SessionRecord& s) {
        if (opened) {
            ConsoleCommand(kCmdExit, 0, nullptr);
            return;
        }
        opened = true;
        if (OCB* c = OpenVolumeContainer()) {
            DirHeaderOf(c->ofr).defaultFormId = 77;
            c->ofr->headerChanged = true;
        }
        heldWhileRunning = SessionOCBCount(&s);
    };
    sessions.onDump = [&](SessionRecord& s) {
        heldAfterReset = SessionOCBCount(&s);
        // Opened again after the reset: only the final save can close it.
        if (OCB* c = OpenVolumeContainer()) {
            DirHeaderOf(c->ofr).autoAddress = 0xABCD;
            c->ofr->headerChanged = true;
        }
    };
    ServerMain();
    EXPECT_EQ(heldWhileRunning, 1u);
    EXPECT_EQ(heldAfterReset, 0u);
    EXPECT_TRUE(Logged("Session 1: 1 objects closed at its reset.")) << console;
    EXPECT_TRUE(Logged("File left open")) << console;
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->ofr->file, nullptr);
    CloseObjDefault(system, kUnlinkNone);
    EXPECT_EQ(OpenFileCount(), 0u);
    const std::string dump = RecordDump("DirHeader", po + "/C/ENInfo");
    EXPECT_NE(dump.find("objType=2\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("defaultFormId=77\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("autoAddress=43981\n"), std::string::npos) << dump;
}

TEST_F(StartupTest, ConfiguredSessionsAreCappedAt250) {
    MakePostOffice();
    sessions.serial = 299;  // with the one group of network sessions: 300
    StopAfterTurns(sessions, 1);
    ServerMain();
    EXPECT_EQ(configuredSessions, 250);
    EXPECT_TRUE(Logged("Max sessions (250) exceeded.")) << console;
    EXPECT_EQ(stackRegionSize, 250u * 20000 + 80000);
    EXPECT_EQ(OpenFileTableSize(), 0u);  // given back by the final save
    EXPECT_TRUE(Logged("Server Terminated."));
}

// The mail queue holds 100 messages, and four for each session when more are configured: with
// 200 sessions sending at once, a queue of 100 turned most of their mail away.
TEST_F(StartupTest, TheMailQueueIsSizedFromTheSessionsConfigured) {
    for (auto [sessions, entries] : {std::pair{0, 100}, {10, 100}, {25, 100}, {200, 800}, {250, 1000}}) {
        sessionCount = sessions;
        transfer.queueEntries = -1;
        ASSERT_EQ(CheckServerMemory(), 0) << sessions;
        EXPECT_EQ(transfer.queueEntries, entries) << sessions;
    }
    sessionCount = 0;
}

TEST_F(StartupTest, SessCreateRefusesNumberZeroAndThe251st) {
    std::uint8_t info[kSessionInfoSize] = {};
    EXPECT_EQ(SessCreate(info, nullptr, 2, nullptr), 1072);
    EXPECT_EQ(sessionCount, 0);
    info[0] = 7;
    ASSERT_EQ(SessCreate(info, nullptr, 2, nullptr), 0);
    ASSERT_EQ(sessionCount, 1);
    EXPECT_EQ(SessionAt(0).record->number, 7);
    EXPECT_EQ(SessionAt(0).connType, 2);
    EXPECT_EQ(SessionAt(0).info[0], 7);
    sessionCount = kMaxSessions;
    EXPECT_EQ(SessCreate(info, nullptr, 2, nullptr), 1018);
    sessionCount = 1;
    // The session's task ends at once when it runs with the server stopped.
    serverRunning = 0;
    liveSessionTasks = 1;
    TaskSchedEnable();
    TaskYield();
    TaskSchedDisable();
    EXPECT_EQ(liveSessionTasks, 0);
}

TEST_F(StartupTest, RecordSizeChangesArePrinted) {
    CheckRecordSize("ItemRec", 184, 184);
    EXPECT_EQ(console, "");
    CheckRecordSize("ItemRec", 186, 184);
    EXPECT_EQ(console, "ItemRec has changed size. (184=>186)\n");
}

}  // namespace
}  // namespace tw::kernel
