// Volumes beyond the primary one: added, moved between the two homes of their FID
// file, found by a drive scan, purged, and found again after a restart.
#include <gtest/gtest.h>

#include <filesystem>

#include "FidFixture.h"
#include "tw/foundation/FileErrors.h"
#include "tw/platform/Drives.h"

namespace tw::kernel {
namespace {

namespace fs = std::filesystem;

// Gives the tests two disks made of scratch folders, so that a volume's FID file can lie on the
// primary disk or on the volume's own.
class FidVolumes : public FidStoreTest {
protected:
    void SetUp() override {
        FidStoreTest::SetUp();
        // Drive C plays a scratch folder holding the program's folder; D is a second disk.
        fs::create_directories(home + "/c/app");
        fs::create_directories(home + "/c/PPO");
        fs::create_directories(home + "/d");
        // Drives are counted from A as 0, so 2 is C and 3 is D.
        platform::SetDriveRoot(2, home + "/c", platform::kDriveFixed, "SYS");
        platform::SetDriveRoot(3, home + "/d", platform::kDriveFixed, "DATA");
        // Moves the program's folder onto the scratch drive C; the base class had set up the store
        // for the plain home folder.
        setenv("TW_HOME", (home + "/c/app").c_str(), 1);
        platform::ForgetFolderListings();
    }
    // The store in multi-volume mode lies at the root of drive C, in single-volume mode in the
    // program's folder.
    void MakeStore(bool multi) {
        std::string folder = home + (multi ? "/c/PPO" : "/c/app/PPO");
        fs::create_directories(folder);
        ASSERT_EQ(FidMakeStore(folder), 0);
    }
    void TearDown() override {
        // The base class cleans up first, while the scratch drives are still mapped. The drive
        // table belongs to the whole process, so it is reset for later tests.
        FidStoreTest::TearDown();
        platform::ResetDriveTable();
    }
    std::string PathOf(std::uint16_t volume, std::uint32_t number) {
        FidNode* n;
        if (FidGetNode(&n, volume, number) != 0) return "<none>";
        char path[260];
        EXPECT_EQ(FidNodePath(n, path, sizeof path), 0);
        return path;
    }
    // Also serves as the first load of a test, since FidForget comes before FidInit either way.
    void Restart(int multi = 1) {
        FidForget();
        ASSERT_EQ(FidInit(multi), 0) << Printed();
    }
};

TEST_F(FidVolumes, ASecondVolumeLivesThroughMovesOfItsFileAndRestarts) {
    MakeStore(true);
    ASSERT_EQ(FidInit(1), 0) << Printed();
    EXPECT_TRUE(FidIsMultiVolume());
    EXPECT_EQ(PathOf(kFidPrimaryVolume, kFidPostOfficeNumber), "C:\\PPO");
    FidVolume* v;
    ASSERT_EQ(FidAddVolume(3, false, true, nullptr, &v), 0);
    EXPECT_EQ(v->id, kFidPrimaryVolume + 1);
    EXPECT_STREQ(v->label, "DATA");
    // The file carries the volume's id in hex and lies beside the store, because the volume was
    // not given a home on its own disk.
    EXPECT_TRUE(fs::exists(home + "/c/PPO/VOL-8002.FID"));
    FidVolume* again;
    ASSERT_EQ(FidAddVolume(3, false, true, nullptr, &again), 0);
    EXPECT_EQ(again, v);  // same label and mapping: the same volume

    FidNode* root;
    ASSERT_EQ(FidGetRootOfDrive(&root, 3), 0);
    EXPECT_EQ(root, v->root);
    FidNode* data;
    ASSERT_EQ(FidFindOrCreateChild(&data, root, "Data"), 0);
    // The node does not outlive Restart, so only its number is kept.
    const std::uint32_t number = data->number;
    Restart();
    EXPECT_EQ(PathOf(0x8002, number), "D:\\Data");

    // The FID file moves onto the volume's own disk and is adopted from there.
    ASSERT_EQ(FidSetVolumeFileHome(0x8002, true), 0);
    EXPECT_TRUE(fs::exists(home + "/d/PPO/VOLUME.FID"));
    EXPECT_FALSE(fs::exists(home + "/c/PPO/VOL-8002.FID"));
    Restart();
    EXPECT_EQ(PathOf(0x8002, number), "D:\\Data");
    EXPECT_TRUE(FidFindVolume(0x8002)->flags & kFidVolMounted);

    FidVolumeScan* scan = FidBeginVolumeScan(0x10);
    ASSERT_NE(scan, nullptr);
    foundation::LBDriveInfo info;
    std::vector<std::pair<int, int>> seen;  // volume id, drive
    // The id is put together from two bytes, low byte first: 0x02 and 0x80 give 0x8002. The first
    // result other than 0 ends the scan.
    while (FidNextVolume(scan, &info) == 0)
        seen.emplace_back(info.reserved1[0] | (info.reserved1[1] << 8), int(info.drive));
    EXPECT_EQ(FidEndVolumeScan(scan), 0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0x8001, 2}, {0x8002, 3}}));

    // The primary volume cannot be purged, and an id without a volume gives a different error.
    EXPECT_EQ(FidPurgeVolume(kFidPrimaryVolume), foundation::kFileErrAccess);
    EXPECT_EQ(FidPurgeVolume(0x8009), foundation::kFileErrBadDrive);
    ASSERT_EQ(FidPurgeVolume(0x8002), 0);
    // Purging deletes the file from where it lies now, the volume's own disk, and the restart
    // shows that the volume is not picked up again.
    EXPECT_FALSE(fs::exists(home + "/d/PPO/VOLUME.FID"));
    Restart();
    EXPECT_EQ(FidFindVolume(0x8002), nullptr);
}

TEST_F(FidVolumes, SingleVolumeModeKeepsToThePrimaryDrive) {
    MakeStore(false);
    Restart(0);
    EXPECT_EQ(PathOf(kFidPrimaryVolume, kFidPostOfficeNumber), "C:\\app\\PPO");
    FidNode* root;
    // Drive D is mapped and present, so the refusal comes from the mode and not from a missing
    // disk.
    EXPECT_EQ(FidGetRootOfDrive(&root, 3), foundation::kFileErrAccess);
    FidVolume* v;
    EXPECT_EQ(FidAddVolume(3, false, true, nullptr, &v), foundation::kFileErrAccess);
    EXPECT_EQ(FidSetVolumeFileHome(kFidPrimaryVolume, true), foundation::kFileErrAccess);
    // Drive C is still accepted, because the primary volume lies on it.
    ASSERT_EQ(FidGetRootOfDrive(&root, 2), 0);
    EXPECT_EQ(root->volume->id, kFidPrimaryVolume);
}

TEST_F(FidVolumes, DebugSwitchReportsEachSave) {
    WriteIni("[Debug]\nFIDS=1\n");
    // WriteIni writes to the test's home folder, but SetUp made c/app the program's folder. The
    // copy has to be there before Restart loads the store.
    fs::copy_file(home + "/TWSERVER.INI", home + "/c/app/TWSERVER.INI");
    MakeStore(false);
    Restart(0);
    EXPECT_NE(Printed().find("FID system debugging: ON"), std::string::npos);
    FidNode* po;
    ASSERT_EQ(FidGetNode(&po, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
    FidNode* n;
    // Made outside an operation, so this one call both marks the node and saves the volume, and
    // the messages of both steps follow from it.
    ASSERT_EQ(FidFindOrCreateChild(&n, po, "Logged"), 0);
    EXPECT_NE(Printed().find("Logged: Marked as new/changed"), std::string::npos);
    EXPECT_NE(Printed().find("\"Logged\" (changed)"), std::string::npos);
    EXPECT_NE(Printed().find("Changes saved for volume #8001: no error"), std::string::npos);
}

}  // namespace
}  // namespace tw::kernel
