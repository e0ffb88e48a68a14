// The sync conferences on a real post office: named by the directory, kept, counted in the
// conference table, forgotten when the directory no longer names them.
#include <gtest/gtest.h>

#include "RealStoreFixture.h"
#include "tw/directory/MailLists.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/mta/GatewayStore.h"
#include "tw/mta/SyncConferences.h"
#include "tw/mta/SyncObjects.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/OpenFile.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/NameID.h"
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


// The conference's sync item, found by its type: its index, or -1.
std::int32_t SyncItem(const kernel::ObjSpec& conference, std::int16_t type, kernel::ItemRec* rec) {
    directory::OpenObject open;
    EXPECT_EQ(kernel::ObjOpen(conference, &open.ocb, 3, 0, 0), 0);
    if (!open.ocb) return -1;
    const kernel::DirHeader& h = kernel::DirHeaderOf(open.ocb->ofr);
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < std::int32_t(h.count1) + h.count2; ++i) {
        std::uint32_t offset = 0;
        EXPECT_EQ(kernel::ReadItemRec(*open.ocb->ofr, i, &offset, *rec), 0);
        if (rec->Type() == std::uint16_t(type)) {
            EXPECT_EQ(found, -1) << "a second sync item";
            found = i;
        }
    }
    return found;
}

TEST_F(SyncConferenceTest, TheSyncItemIsListedOnceRenewedAtEverySyncAndOpensAsTheSitesText) {
    ASSERT_EQ(AutoCreateConf("_TW_DirSync"), 0);
    kernel::ObjSpec conference{};
    ASSERT_EQ(MSGetSyncRefPrimary(&conference), 0);  // taken as changed: the item is made
    kernel::ItemRec rec{};
    ASSERT_GE(SyncItem(conference, kObjDirSync, &rec), 0);
    EXPECT_EQ(rec.objVolume, kernel::kNoFileVolume);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.name + 1), rec.name[0]), "Directory Sync");
    const std::uint32_t first = rec.id;
    // Mode 0 keeps it as it is; mode 1 makes it new, in the conference table too.
    ASSERT_EQ(MSSyncItemUpdate(kSyncDirectory, 0), 0);
    ASSERT_GE(SyncItem(conference, kObjDirSync, &rec), 0);
    EXPECT_EQ(rec.id, first);
    ASSERT_EQ(MSSyncItemUpdate(kSyncDirectory, 1), 0);
    ASSERT_GE(SyncItem(conference, kObjDirSync, &rec), 0);
    EXPECT_GT(rec.id, first);
    EXPECT_EQ(sessions::SysIDTable::Server().Lookup(conference.volume, conference.fileNumber), rec.id);
    EXPECT_EQ(MSSyncItemUpdate(kSyncSites, 1), 1081);  // no sites' conference

    // Opened, it is a document in memory for "Remote Admin": the site's text.
    kernel::ObjSpec object{};
    object.volume = rec.objVolume;
    object.fileNumber = rec.objFile;
    std::memcpy(object.name, rec.objName, sizeof object.name);
    object.kind = kObjDirSync;
    kernel::OCB* ocb = nullptr;
    ASSERT_EQ(kernel::ObjOpen(object, &ocb, 1, 0, 0), 0);
    ASSERT_EQ(MSCreateSyncObject(*ocb), 0);
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    ASSERT_EQ(h.count4, 1);
    NameID to[1];
    ASSERT_EQ(kernel::ObjReadData(ocb->ofr, ocb->objType, 4, 0, sizeof to, to), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(to[0].name + 1), to[0].name[0]), "Remote Admin");
    EXPECT_EQ(+to[0].kind, 15);
    std::string text(h.length6, '\0');
    ASSERT_EQ(kernel::ObjReadData(ocb->ofr, ocb->objType, 6, 0, std::int32_t(text.size()), text.data()), 0);
    EXPECT_EQ(text.rfind("XS ", 0), 0u) << text;  // no "PW": nobody's gateway opened it
    EXPECT_NE(text.find("DELALL remote "), std::string::npos) << text;
    EXPECT_NE(text.find("AN \""), std::string::npos) << text;  // the post office's users
    MSSessionCleanup(*ocb);
    kernel::CloseObj(ocb, ocb->list, 0, 0);
    // Another type is no sync object.
    object.kind = kernel::kObjMessage;
    kernel::OCB other{};
    other.objType = kernel::kObjMessage;
    EXPECT_EQ(MSCreateSyncObject(other), 1014);
}

}  // namespace
}  // namespace tw::mta
