// The upkeep of the sync conferences on a real post office: a gateway account subscribed to
// them and asked again by a manual sync request, as its stored unread marks show; remote names
// and sync posts that outlived the keep periods removed, and only those.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RealStoreFixture.h"
#include "tw/directory/MailLists.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/RemoteStamp.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/Users.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"
#include "tw/mta/GatewayStore.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/mta/SyncConferences.h"
#include "tw/mta/SyncObjects.h"
#include "tw/mta/SyncUpkeep.h"
#include "tw/mta/TypedFolders.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/UserUnread.h"

namespace tw::mta {
namespace {

class SyncUpkeepTest : public RealStoreFixture {
protected:
    void SetUp() override {
        RealStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        MSForgetSyncRefs();
        ServerRoutes().Clear();
        // Items get their slots and SysIDs as in the running server.
        previous = kernel::SetObjectServices(&objects);
        ASSERT_EQ(MakeTypedFolders(), 0);
        ASSERT_EQ(AutoCreateConf("_TW_DirSync"), 0);
        ASSERT_EQ(MSFindSyncItem(kSyncDirectory, &conference, &syncItem, &syncIndex), 0);
    }
    void TearDown() override {
        ServerRoutes().Clear();
        MSForgetSyncRefs();
        kernel::SetObjectServices(previous);
        RealStoreFixture::TearDown();
    }
    // Whether the user's stored marks show the item unread (item mode, as the sync pass asks).
    int Unread(std::uint32_t user, const kernel::ItemRec& item) {
        sessions::UserMarks marks;
        EXPECT_EQ(sessions::UserProfileLoad(user, &marks), 0);
        EXPECT_TRUE(marks.loadedHere);
        return marks.stored.Test(conference.volume, conference.fileNumber, item.id, item.unreadBit,
                                 sessions::UnreadTable::kItem, 0);
    }
    // The user's stored marks with the item read, as a partner's run leaves them.
    void Read(std::uint32_t user, const kernel::ItemRec& item) {
        sessions::UserMarks marks;
        ASSERT_EQ(sessions::UserProfileLoad(user, &marks), 0);
        int was = 0;
        ASSERT_EQ(marks.stored.MarkRead(conference.volume, conference.fileNumber, item.id, item.unreadBit, &was,
                                        0xFFFFFFF0u),
                  0);
        ASSERT_EQ(sessions::SaveStoredUnread(marks.folder, marks.stored), 0);
    }
    // A post in the sync conference made at server time made (0: now), with the item flags.
    kernel::ItemRec Post(const char* name, std::uint32_t made, std::uint16_t flags = 0) {
        directory::OpenObject open;
        EXPECT_EQ(kernel::ObjOpen(conference, &open.ocb, 3, 0, 0), 0);
        kernel::ItemRec rec{};
        unsigned char text[32];
        text[0] = std::uint8_t(std::strlen(name));
        std::memcpy(text + 1, name, text[0]);
        EXPECT_EQ(kernel::InitItemRec(kernel::kObjMessage, text, nullptr, open.ocb, rec, nullptr, 0), 0);
        rec.objVolume = conference.volume;
        rec.objFile = 424242;
        if (made) std::memcpy(reinterpret_cast<std::uint8_t*>(&rec) + 2, &made, sizeof made);
        rec.flags = std::uint16_t(rec.flags | flags);
        std::int32_t index = 0;
        EXPECT_EQ(kernel::ObjServices().AddItemRec(*open.ocb, rec, &index), 0);
        std::uint32_t offset = 0;
        EXPECT_EQ(kernel::ReadItemRec(*open.ocb->ofr, index, &offset, rec), 0);
        return rec;
    }
    // The names of the conference's items that are not deleted.
    std::vector<std::string> Listed() {
        directory::OpenObject open;
        EXPECT_EQ(kernel::ObjOpen(conference, &open.ocb, 3, 0, 0), 0);
        std::vector<std::string> names;
        if (!open.ocb) return names;
        const kernel::DirHeader& h = kernel::DirHeaderOf(open.ocb->ofr);
        for (std::int32_t i = 0; i < std::int32_t(h.count1) + h.count2; ++i) {
            kernel::ItemRec rec{};
            std::uint32_t offset = 0;
            EXPECT_EQ(kernel::ReadItemRec(*open.ocb->ofr, i, &offset, rec), 0);
            if (!(rec.flags & sessions::kItemDeleted))
                names.emplace_back(reinterpret_cast<const char*>(rec.name + 1), rec.name[0]);
        }
        return names;
    }
    sessions::SessionObjectServices objects;
    kernel::ObjectServices* previous = nullptr;
    kernel::ObjSpec conference{};
    kernel::ItemRec syncItem{};
    std::int32_t syncIndex = -1;
};

TEST_F(SyncUpkeepTest, ASubscribedAccountHasTheSyncItemNewAndAManualRequestMakesItNewAgain) {
    NameID partner{};
    ASSERT_EQ(po->DirectoryUser("Partner", "toB", &partner), 0);
    const kernel::ItemRec before = Post("Before", 0);
    Read(partner.id, syncItem);
    Read(partner.id, before);
    ASSERT_EQ(Unread(partner.id, syncItem), 0);
    // Subscribed: what the conference held is read, the sync item new.
    ASSERT_EQ(MSSubscribeSync(kSubscribeSync, kSyncDirectory, partner.id), 0);
    EXPECT_EQ(Unread(partner.id, syncItem), 1);
    EXPECT_EQ(Unread(partner.id, before), 0);
    // The partner's run took it; a manual request has it take it again, and only it.
    Read(partner.id, syncItem);
    ASSERT_EQ(Unread(partner.id, syncItem), 0);
    ASSERT_EQ(MSSubscribeSync(kManualSync, kSyncDirectory, partner.id), 0);
    EXPECT_EQ(Unread(partner.id, syncItem), 1);
    EXPECT_EQ(Unread(partner.id, before), 0);
    // Without the sites' conference there is nothing to take; an unknown kind or user fails.
    EXPECT_EQ(MSSubscribeSync(kManualSync, kSyncSites, partner.id), 1081);
    EXPECT_EQ(MSSubscribeSync(3, kSyncDirectory, partner.id), 1020);
    EXPECT_EQ(MSSubscribeSync(kManualSync, kSyncDirectory, 987654), 1003);
    // A user who never looked at the conference sees the sync item new already.
    NameID stranger{};
    ASSERT_EQ(po->DirectoryUser("Stranger", "stranger", &stranger), 0);
    EXPECT_EQ(MSSubscribeSync(kManualSync, kSyncDirectory, stranger.id), 0);
    EXPECT_EQ(Unread(stranger.id, syncItem), 1);
}

TEST_F(SyncUpkeepTest, OldNamesOfSitesNoLongerReachedAndOldPostsGoTheRestStays) {
    constexpr std::uint32_t kNow = 3900000000u, kDay = 86400;
    const std::uint32_t cutoff = kNow - 10 * kDay;
    // Site 7 is reached by a route; site 9 by nothing any more.
    ServerRoutes().Configure(0, [](std::uint32_t) { return false; });
    MSRoute route;
    route.siteName = "South";
    route.siteId = 7;
    route.hops = 1;
    ASSERT_STRNE(ServerRoutes().Update(route), "");
    struct Row { const char* name; std::uint32_t site, time; bool stays; };
    const Row rows[] = {
        {"Old Gone", 9, cutoff - kDay, false},    // its site no longer reached
        {"New Gone", 9, cutoff + kDay, true},     // kept for its period yet
        {"Old South", 7, cutoff - kDay, true},    // its site still reached
        {"Old Nowhere", 0, cutoff - kDay, true},  // named no site: not the sync's
    };
    std::vector<std::uint32_t> ids;
    for (const Row& row : rows) {
        directory::ODEntry e{};
        e.kind = directory::kODKindRemoteName;
        directory::ODSetText(e.lastName, directory::kODNameMax, row.name);
        directory::ODSetText(e.userId, directory::kODUserIdMax, row.name);  // as batch "ADD remote" names it
        directory::RemoteStamp stamp;
        stamp.site = row.site;
        stamp.time = row.time;
        directory::SetRemoteStamp(e, stamp);
        kernel::UserProfile profile{};
        ASSERT_EQ(directory::CreateUser(e, profile, 0), 0) << row.name;
        const std::uint32_t cid = e.cid;  // a packed field: copied, not bound
        ids.push_back(cid);
    }
    Post("Old post", cutoff - kDay);
    Post("New post", cutoff + kDay);
    Post("Old hidden", cutoff - kDay, 0x0001);
    // Periods of 0 days keep everything.
    EXPECT_EQ(MSDeleteOldNames(0, 0), 0);
    EXPECT_EQ(MSDeleteOldNames(cutoff, cutoff), 2);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        int status = 0;
        directory::ODEntry e{};
        ASSERT_EQ(directory::ODFindByUserID(ids[i], &status, &e, directory::kODFlagHidden), 0);
        EXPECT_EQ(status != 0, rows[i].stays) << rows[i].name;
    }
    std::vector<std::string> listed = Listed();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Directory Sync", "New post", "Old hidden"}));
    // The sync item is never a post, however old.
    EXPECT_EQ(MSDeleteOldNames(cutoff, 0xFFFFFFFFu), 1);
    listed = Listed();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Directory Sync", "Old hidden"}));
}

}  // namespace
}  // namespace tw::mta
