// The server's routes loaded from the directory's route entries that batch
// administration stored: each keeps its site id and hop count; of two routes to
// a site the one with fewer hops wins, and a site a gateway serves gets none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QuietServices.h"
#include "RealStoreFixture.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/mta/AdminMail.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/VolumeTable.h"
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

// A route the administrator stored naming its gateway runs through that gateway once loaded:
// the way to its site, its site's name and a recipient entry made from it all follow the
// route's entry, and a site reached by nothing has no way.
TEST_F(ServerRoutesTest, ALoadedRouteRunsThroughTheGatewayItsEntryNames) {
    QuietServices services;
    GatewayTable gateways;
    ASSERT_EQ(gateways.Init(4, &services), 0);
    GatewayRecord west = TestGateway("West", 1, 700, 700, 100);
    ASSERT_EQ(gateways.Add(&west), 0);
    MSRouteTable routes;
    routes.Configure(0, [&gateways](std::uint32_t site) { return gateways.FindBySiteID(site) >= 0; });
    BatchSites sites(gateways, routes, [] { return 500000u; });
    directory::BatchMultiSite* before = directory::SetBatchMultiSite(&sites);
    const directory::BatchSender admin{false, "", false, true, true};
    std::string reply = directory::BatchAdminRun(
        "ADD Route FarSite 333 2 West\nADD Route Alone 444 1\nADD Route Near 100 1 West\n", directory::kBatchAdmin, admin);
    directory::SetBatchMultiSite(before);
    ASSERT_EQ(reply.find("Error"), std::string::npos) << reply;
    // The site West's own gateway reaches takes no route: none is written.
    EXPECT_EQ(reply.find("Near"), std::string::npos) << reply;
    ASSERT_EQ(LoadRoutes(routes), 0);
    ASSERT_EQ(routes.Routes().size(), 2u);
    const MSRoute& far = routes.Routes()[std::size_t(routes.FindBySiteID(333))];
    EXPECT_EQ(MSRouteGateway(gateways, far), 0);
    const struct {
        std::uint32_t site;
        bool way;
        const char* gateway;
        const char* name;
    } cases[] = {
        {333, true, "West", "FarSite"},
        {100, true, "West", "West"},
        {444, false, "", "Alone"},
        {555, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        directory::BatchGateway via;
        EXPECT_EQ(sites.SiteRoute(c.site, &via), c.way);
        EXPECT_EQ(via.name, c.gateway);
        std::string name;
        EXPECT_EQ(sites.SiteName(c.site, &name), c.name[0] != 0);
        EXPECT_EQ(name, c.name);
    }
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

// The server writes the volume list from its volume table: the FID id of each mounted volume
// by its number, 1 for a number no mounted volume has; the sync reads it back whole.
TEST_F(ServerRoutesTest, TheVolumeListIsWrittenFromTheVolumeTable) {
    const std::int16_t volume = std::int16_t(kernel::kFidPrimaryVolume);
    kernel::VolumeEntry entries[4] = {};
    const struct {
        const char* label;
        std::int16_t id;
        std::uint8_t flags;
    } rows[] = {
        {"System", 1, kernel::kVolMounted | kernel::kVolOnline},
        {"Gone", kernel::kVolumeNotMounted, 0},
        {"Second", 7, kernel::kVolMounted | kernel::kVolOnline | kernel::kVolWritable},
        {"Unplugged", 9, 0},  // known, not mounted
    };
    for (std::size_t i = 0; i < 4; ++i) {
        entries[i].label[0] = std::uint8_t(std::strlen(rows[i].label));
        std::memcpy(entries[i].label + 1, rows[i].label, entries[i].label[0]);
        entries[i].volumeId = rows[i].id;
        entries[i].flags = rows[i].flags;
    }
    kernel::VolumeTable table;
    table.count = 4;
    table.entries = entries;
    kernel::VolumeTable* before = kernel::ServerVolumeTable();
    kernel::SetServerVolumeTable(&table);
    const std::vector<std::uint32_t> expected = {kVolumeNone, 1, kVolumeNone, 7, kVolumeNone};
    EXPECT_EQ(VolumeListValues(), expected);
    Result written = WriteVolumesFile(volume, po->RootFolder());
    kernel::SetServerVolumeTable(before);
    ASSERT_EQ(written, 0);
    std::vector<std::uint32_t> values;
    ASSERT_EQ(ReadVolumesFile(volume, po->RootFolder(), 100, &values), 0);
    EXPECT_EQ(values, expected);
    // Only the second mounted volume reaches the directory sync.
    MSSyncText text;
    text.Directory(111, {}, values);
    EXPECT_EQ(text.Text(), "XS 111\rDELALL remote 111 +t\rLC 7\r");
    // Written again over a longer list, the file is as long as the table gives.
    table.count = 1;
    kernel::SetServerVolumeTable(&table);
    written = WriteVolumesFile(volume, po->RootFolder());
    kernel::SetServerVolumeTable(before);
    ASSERT_EQ(written, 0);
    ASSERT_EQ(ReadVolumesFile(volume, po->RootFolder(), 100, &values), 0);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{kVolumeNone, 1}));
}

}  // namespace
}  // namespace tw::mta
