// Fixture of the tests that work on stored objects: the user fixture with the
// post office's volume table installed (volume 1), and the python reader of
// container files.
#pragma once

#include <string>

#include "UsersFixture.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/HostPath.h"

namespace tw::directory {

class StoreTest : public UsersTest {
protected:
    void SetUp() override {
        UsersTest::SetUp();
        oldSystemVolume = kernel::SystemVolume();
        oldSystemRoot = kernel::SystemRootFolder();
        ASSERT_EQ(kernel::VolumeTableReadWrite(kTestVolume, poFolder, true, &table, false), 0);
        kernel::SetServerVolumeTable(&table);
        kernel::FindVolumes(&table);
        ASSERT_EQ(kernel::FindVolumeByRef(kTestVolume), kVol);
        // Item ids come from a system profile of the test's own.
        static std::uint8_t profile[2048];
        kernel::UniqueIdsStart(profile, nullptr, nullptr);
    }
    // Leaves no id source and no system volume to the tests run after this one in the process.
    void TearDown() override {
        kernel::UniqueIdsStart(nullptr, nullptr, nullptr);
        kernel::SetSystemVolume(oldSystemVolume, oldSystemRoot);
        kernel::SetServerVolumeTable(nullptr);
        kernel::FreeVolumeTable(&table);
        UsersTest::TearDown();
    }
    static constexpr std::int16_t kVol = 1;

    // The host path of a folder's file (leaf null: the folder itself).
    std::string HostPath(std::uint32_t folder, const char* leaf) {
        char path[260] = "";
        EXPECT_EQ(kernel::FidGetPath(kVol, folder, nullptr, path, sizeof path), 0);
        std::string host = std::string(path) + (leaf ? std::string("\\") + leaf : "");
        std::string linux;
        EXPECT_EQ(platform::ResolveHostPath(host, linux), 0);
        return linux;
    }
    // Runs the python container reader with args; its output.
    std::string Python(const std::string& args) {
        int status = 0;
        std::string out = testing::RunCommand(std::string("/usr/bin/python3 ") + TW_SOURCE_DIR +
                                                  "/directory/tests/container_check.py " + args,
                                              &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    std::uint32_t Root() {
        std::uint32_t root = 0;
        EXPECT_EQ(kernel::FidQueryVolume(kVol, &root), 0);
        return root;
    }
    kernel::VolumeTable table;
    std::int16_t oldSystemVolume = 0;
    std::uint32_t oldSystemRoot = 0;
};

}  // namespace tw::directory
