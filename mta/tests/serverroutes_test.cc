// The server's routes loaded from the directory's route entries that batch
// administration stored: each keeps its site id and hop count; of two routes to
// a site the one with fewer hops wins, and a site a gateway serves gets none.
#include <gtest/gtest.h>

#include <string>

#include "RealStoreFixture.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/mta/ServerRoutes.h"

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

}  // namespace
}  // namespace tw::mta
