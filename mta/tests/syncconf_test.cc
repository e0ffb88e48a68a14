// The sync conferences on a real post office: named by the directory, kept, counted in the
// conference table, forgotten when the directory no longer names them.
#include <gtest/gtest.h>

#include "RealStoreFixture.h"
#include "tw/directory/MailLists.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/mta/GatewayStore.h"
#include "tw/mta/SyncConferences.h"
#include "tw/mta/TypedFolders.h"
#include "tw/sessions/SysIDTable.h"

namespace tw::mta {
namespace {

class SyncConferenceTest : public RealStoreFixture {
protected:
    void SetUp() override {
        RealStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        MSForgetSyncRefs();
        ASSERT_EQ(MakeTypedFolders(), 0);
    }
    void TearDown() override {
        MSForgetSyncRefs();
        RealStoreFixture::TearDown();
    }
};

TEST_F(SyncConferenceTest, TheNamesComeFromTheServersTexts) {
    EXPECT_EQ(MSSyncConferenceName(kSyncDirectory), "_TW_DirSync");
    EXPECT_EQ(MSSyncConferenceName(kSyncSites), "_TW_SiteSync");
    EXPECT_EQ(MSSyncConferenceName(3), "");
    EXPECT_EQ(MSSyncConferenceOf("_tw_dirsync"), kSyncDirectory);
    EXPECT_EQ(MSSyncConferenceOf("_TW_SiteSync"), kSyncSites);
    EXPECT_EQ(MSSyncConferenceOf("Sales"), 0);
}

TEST_F(SyncConferenceTest, AConferenceOfTheNameIsTheSyncConferenceUntilItIsRenamed) {
    kernel::ObjSpec spec{};
    EXPECT_EQ(MSGetSyncRefPrimary(&spec), 1081);
    EXPECT_EQ(MSGetSyncRef(0, &spec), 1020);
    ASSERT_EQ(AutoCreateConf("Sales"), 0);
    EXPECT_EQ(MSGetSyncRefPrimary(&spec), 1081);  // another conference is no sync conference

    ASSERT_EQ(AutoCreateConf("_TW_DirSync"), 0);
    ASSERT_EQ(MSGetSyncRefPrimary(&spec), 0);
    EXPECT_EQ(+spec.kind, +kernel::kObjConference);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]), "ENInfo");
    EXPECT_EQ(MSGetSyncRefSecondary(&spec), 1081);
    // Kept, and counted by the conference table from now on.
    kernel::ObjSpec kept{};
    ASSERT_TRUE(MSKeptSyncRef(kSyncDirectory, &kept));
    EXPECT_EQ(+kept.fileNumber, +spec.fileNumber);
    EXPECT_GE(sessions::SysIDTable::Server().Lookup2(spec.volume, spec.fileNumber), 0);
    // A second conference is the sites' one.
    ASSERT_EQ(AutoCreateConf("_TW_SiteSync"), 0);
    kernel::ObjSpec sites{};
    ASSERT_EQ(MSGetSyncRefSecondary(&sites), 0);
    EXPECT_NE(+sites.fileNumber, +spec.fileNumber);

    // Renamed, it is the directory's sync conference no more.
    PString oldName, newName;
    directory::ODSetText(oldName, directory::kODNameMax, "_TW_DirSync");
    directory::ODSetText(newName, directory::kODNameMax, "Old Sync");
    ASSERT_EQ(directory::RenameConferenceEntry(spec.volume, spec.fileNumber, oldName, newName, true), 0);
    EXPECT_EQ(MSGetSyncRefPrimary(&spec), 1081);
    EXPECT_FALSE(MSKeptSyncRef(kSyncDirectory, &kept));
    // Renamed to the name, a conference becomes it.
    ASSERT_EQ(MSGetSyncRefSecondary(&sites), 0);
    directory::ODSetText(oldName, directory::kODNameMax, "_TW_SiteSync");
    directory::ODSetText(newName, directory::kODNameMax, "_TW_DirSync");
    ASSERT_EQ(directory::RenameConferenceEntry(sites.volume, sites.fileNumber, oldName, newName, true), 0);
    ASSERT_EQ(MSGetSyncRefPrimary(&spec), 0);
    EXPECT_EQ(+spec.fileNumber, +sites.fileNumber);
    EXPECT_EQ(MSGetSyncRefSecondary(&sites), 1081);
}

}  // namespace
}  // namespace tw::mta
