// The maintenance run on the injected clock: the daily save, the save on request,
// the volume check every minute, the upgrade of an old post office, and the
// maintenance task inside a running server.
#include "startup_fixture.h"
#include "tw/kernel/Maintenance.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::kernel {
namespace {

constexpr std::uint32_t k1904 = std::uint32_t(platform::kSecondsFrom1904To1970);

class MaintTest : public ServerTest {
protected:
    // A started server outside the scheduler, its tables ready for the maintenance run.
    void Start() {
        MakePostOffice();
        ASSERT_EQ(ServerStartup(), 0) << console;
        RequestVolumeCheck();
    }
    std::uint32_t LastSave() { return RecordGet32(ServerSysProfile().bytes, 342); }
    void At(int hour, int minute, int second) {
        clock.SetUnixSeconds(kStart + hour * 3600 + minute * 60 + second);
    }
};

TEST_F(MaintTest, DailySaveRunsOnceAtTheHour) {
    Start();
    RecordPut16(ServerSysProfile().bytes, 334, 3);
    struct Step {
        int hour, minute, second;
        bool saves;
    } steps[] = {
        {2, 59, 50, false}, {3, 0, 20, true}, {3, 0, 40, false}, {3, 1, 30, false}, {4, 0, 0, false},
    };
    int saves = 0;
    for (const Step& s : steps) {
        At(s.hour, s.minute, s.second);
        std::uint32_t before = LastSave();
        ServerPeriodic();
        bool saved = LastSave() != before;
        EXPECT_EQ(saved, s.saves) << s.hour << ":" << s.minute << ":" << s.second;
        if (saved) {
            ++saves;
            EXPECT_EQ(LastSave(), std::uint32_t(kStart + 3 * 3600 + 20) + k1904);
        }
    }
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(directory.audits, 1);
    EXPECT_EQ(sessions.notices, std::vector<int>{8});
    // The save reached the store.
    FidForget();
    EXPECT_EQ(RecordGet32(StoredProfile().bytes, 342), std::uint32_t(kStart + 3 * 3600 + 20) + k1904);
}

TEST_F(MaintTest, RequestedSaveRunsOnceAndVolumesAreCheckedEveryMinute) {
    Start();
    saveTablesRequested = 1;
    ServerPeriodic();
    EXPECT_EQ(saveTablesRequested, 0);
    EXPECT_EQ(directory.audits, 1);
    EXPECT_EQ(transfer.volumeChecks, 1);
    // Runs every 20 seconds for three minutes: a check each full minute after the first.
    for (int i = 0; i < 9; ++i) {
        clock.AdvanceMs(20000);
        ServerPeriodic();
    }
    EXPECT_EQ(transfer.volumeChecks, 4);
    EXPECT_EQ(directory.audits, 1);
    // A volume whose file tables changed is flushed by the next check, not before.
    auto changed = [] { return (ServerVolumeTable()->entries[SystemVolume() - 1].flags & kVolChanged) != 0; };
    MarkVolumeChanged(SystemVolume());
    ServerPeriodic();
    EXPECT_TRUE(changed());
    RequestVolumeCheck();
    ServerPeriodic();
    EXPECT_EQ(transfer.volumeChecks, 5);
    EXPECT_FALSE(changed());
}

TEST_F(MaintTest, UpgradeTakesAPostOfficeOfVersion0ToVersion4) {
    struct Case {
        std::uint16_t from;
        bool converted;
        bool multipleDisks;
    } cases[] = {{0, true, true}, {1, false, true}, {3, false, false}, {4, false, false}};
    Start();
    for (const Case& c : cases) {
        console.clear();
        RecordPut16(ServerSysProfile().bytes, 1096, c.from);
        UpgradePostOffice();
        EXPECT_EQ(RecordGet16(ServerSysProfile().bytes, 1096), 4) << c.from;
        EXPECT_EQ(Logged("Converting Post Office to Tarnwick 2.0"), c.converted) << c.from;
        EXPECT_EQ(Logged("Conversion complete."), c.converted) << c.from;
        EXPECT_EQ(Logged("Post Office enabled for multiple disks"), c.multipleDisks) << c.from;
    }
}

TEST_F(MaintTest, TheRunningServerChecksVolumesAndSavesDailyOnTheClock) {
    MakePostOffice();
    StoredProfile([](std::uint8_t* b) { RecordPut16(b, 334, 0); });
    At(23, 58, 0);
    // Idle rounds move the manual clock; stop the server after 3 minutes of server time.
    const std::int64_t stopAt = clock.UnixSeconds() + 180;
    sessions.onTurn = [this, stopAt] {
        if (clock.UnixSeconds() >= stopAt && serverRunning) ConsoleCommand(kCmdFastQuit, 0, nullptr);
    };
    ServerMain();
    EXPECT_TRUE(Logged("Fast Shutdown Requested")) << console;
    EXPECT_TRUE(Logged("Server Terminated."));
    EXPECT_GE(transfer.volumeChecks, 3);
    EXPECT_LE(transfer.volumeChecks, 4);
    // Midnight passed with the daily-save hour 0: one save.
    EXPECT_EQ(directory.audits, 1);
    EXPECT_EQ(RecordGet32(StoredProfile().bytes, 342) - (kStart + 86400 + k1904) < 61, true);
}

}  // namespace
}  // namespace tw::kernel
