// The server's routes loaded from the directory's route entries that batch
// administration stored: each keeps its site id and hop count; of two routes to
// a site the one with fewer hops wins, and a site a gateway serves gets none.
#include <gtest/gtest.h>

#include <string>

#include "RealStoreFixture.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/kernel/OpenFile.h"
#include "tw/sessions/SysIDTable.h"

namespace tw::mta {
namespace {

class ServerRoutesTest : public RealStoreFixture {};

TEST_F(ServerRoutesTest, RoutesComeFromTheDirectoryWithTheirSites) {
    const directory::BatchSender admin{false, "", false, true, true};
    std::string reply = directory::BatchAdminRun(
        "ADD Route FarSite 333 2\n"
        "ADD Route FarSiteToo 333 1\n"
        "ADD Route Direct 444 1\n"
        "ADD Route Distant 555 7\n",
        directory::kBatchAdmin, admin);
    ASSERT_EQ(reply.find("Error"), std::string::npos) << reply;
    MSRouteTable table;
    table.Configure(5, [](std::uint32_t site) { return site == 444; });
    ASSERT_EQ(LoadRoutes(table), 0);
    ASSERT_EQ(table.Routes().size(), 1u);
    const MSRoute& far = table.Routes()[0];
    EXPECT_EQ(far.siteId, 333u);
    EXPECT_EQ(far.hops, 1);  // the route with fewer hops
    EXPECT_EQ(far.siteName, "FarSiteToo");
    EXPECT_NE(far.id, 0u);   // the route's directory entry
    // Without a hop limit the distant site is taken too; loading again starts afresh.
    table.Configure(0, [](std::uint32_t site) { return site == 444; });
    ASSERT_EQ(LoadRoutes(table), 0);
    EXPECT_EQ(table.Routes().size(), 2u);
    EXPECT_GE(table.FindBySiteID(555), 0);
    EXPECT_EQ(table.FindBySiteID(444), -1);
}

// The volume list beside the system tables gives the directory synchronisation its "LC"
// lines: volumes from 2 on whose value is not 1, as far as the configured count goes.
TEST_F(ServerRoutesTest, TheVolumeListFeedsTheDirectorySync) {
    const std::int16_t volume = std::int16_t(kernel::kFidPrimaryVolume);
    std::vector<std::uint32_t> values;
    EXPECT_EQ(ReadVolumesFile(volume, po->RootFolder(), 8, &values), 4105);
    EXPECT_TRUE(values.empty());
    std::unique_ptr<kernel::OFRFile> file;
    ASSERT_EQ(sessions::OpenFidSystemFile(volume, po->RootFolder(), kVolumesFile, true, &file), 0);
    const std::uint32_t stored[] = {5, 5, 7, 1, 9, 42};
    ASSERT_EQ(file->WriteAt(0, stored, sizeof stored), 0);
    ASSERT_EQ(file->WriteAt(sizeof stored, "\x01\x02", 2), 0);  // a torn last value
    ASSERT_EQ(file->Flush(), 0);
    file.reset();
    ASSERT_EQ(ReadVolumesFile(volume, po->RootFolder(), 5, &values), 0);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{5, 5, 7, 1, 9}));
    ASSERT_EQ(ReadVolumesFile(volume, po->RootFolder(), 100, &values), 0);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{5, 5, 7, 1, 9, 42}));
    MSSyncText text;
    ASSERT_EQ(ReadVolumesFile(volume, po->RootFolder(), 5, &values), 0);
    text.Directory(111, {}, values);
    EXPECT_NE(text.Text().find("LC 7\rLC 9\r"), std::string::npos) << text.Text();
    EXPECT_EQ(text.Text().find("LC 5"), std::string::npos) << text.Text();
}

}  // namespace
}  // namespace tw::mta
