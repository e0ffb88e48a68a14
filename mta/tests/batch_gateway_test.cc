// A batch script that came by mail is known by the gateway whose account wrote it:
// the creator entry of the message names the account (its home is the gateway's
// mailbox), the gateway's password then opens the gateway's verbs, and a To entry
// naming this site addresses the script to it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QuietServices.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/mta/AdminMail.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/MsgCB.h"
#include "tw/mta/MultiSite.h"

namespace tw::mta {
namespace {

kernel::DocHeader Written(std::uint32_t cid, std::uint16_t volume, std::uint32_t home) {
    kernel::DocHeader h{};
    directory::ODEntry creator{};
    creator.kind = directory::kODKindGateway;
    creator.cid = cid;
    creator.homeVolume = volume;
    creator.link = home;
    std::memcpy(h.creator, &creator, sizeof h.creator);
    return h;
}

NameID To(const char* name, int kind) {
    NameID e{};
    RecipientEntryInit(name, kind, e);
    return e;
}

struct BatchGatewayTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(table.Init(4, &services), 0);
        GatewayRecord west = TestGateway("West", 1, 700, 41, 9001);
        west.loginPassword = "w3st";
        ASSERT_EQ(table.Add(&west), 0);
        GatewayRecord call = TestGateway("Caller", 0, 0, 42, 0);
        call.temporary = true;
        ASSERT_EQ(table.Add(&call), 1);
    }
    QuietServices services;
    GatewayTable table;
};

TEST_F(BatchGatewayTest, TheWritingAccountNamesTheGateway) {
    struct Case {
        const char* what;
        kernel::DocHeader header;
        std::vector<NameID> to;
        bool known, addressed;
    } cases[] = {
        {"home is the gateway's mailbox", Written(77, 1, 700), {}, true, false},
        {"the gateway's own account", Written(41, 2, 5), {}, true, false},
        {"addressed to this site", Written(41, 1, 700), {To("Elsewhere", 2), To("north", 2)}, true, true},
        {"a person named like the site", Written(41, 1, 700), {To("North", 1)}, true, false},
        {"another user", Written(50, 1, 800), {To("North", 2)}, false, false},
        {"a call's passing record", Written(42, 1, 900), {}, false, false},
        {"written by nobody", Written(0, 0, 0), {}, false, false},
    };
    for (const Case& c : cases) {
        directory::BatchSender sender;
        EXPECT_EQ(BatchGatewaySender(c.header, c.to, table, "North", &sender), c.known) << c.what;
        EXPECT_EQ(sender.gatewayKnown, c.known) << c.what;
        EXPECT_EQ(sender.addressedToSite, c.addressed) << c.what;
        if (c.known) {
            EXPECT_EQ(sender.gatewayPassword, "w3st") << c.what;
            EXPECT_EQ(sender.gatewaySite, 9001u) << c.what;
            // Stamped with the gateway's mailbox, whatever the writer's entry holds.
            EXPECT_EQ(sender.gatewayId, 1) << c.what;
            EXPECT_EQ(sender.gatewayNumber, 700u) << c.what;
        }
    }
}

TEST_F(BatchGatewayTest, AKnownGatewaysScriptRunsOnItsPassword) {
    directory::BatchSender sender;
    ASSERT_TRUE(BatchGatewaySender(Written(41, 2, 5), {}, table, "North", &sender));
    bool ran = false;
    // Known but not addressed to this site: nothing runs before the gateway's password.
    EXPECT_NE(directory::BatchAdminProcessMessage("WRITE hi\n", sender, &ran).find("Batch processing stopped"),
              std::string::npos);
    EXPECT_TRUE(ran);
    std::string reply = directory::BatchAdminProcessMessage("PW wrong\nDN \"Nobody\"\n", sender, &ran);
    EXPECT_EQ(reply.find("DN:"), std::string::npos) << reply;
    reply = directory::BatchAdminProcessMessage("PW W3ST\nDN \"Nobody\"\nWRITE hi\n", sender, &ran);
    // The gateway's verbs run; the administrator's (WRITE) stay undefined.
    EXPECT_NE(reply.find("DN: "), std::string::npos) << reply;
    EXPECT_EQ(reply.find("hi\r"), std::string::npos) << reply;
    // Unknown senders are ignored while multi-site synchronisation is off.
    EXPECT_EQ(directory::BatchAdminProcessMessage("PW w3st\nDN \"Nobody\"\n", directory::BatchSender{}, &ran), "");
    EXPECT_FALSE(ran);
}

// A gateway's script addressed to this site by its name runs at the gateway level, ends with the
// sessions told, and its XS starts a synchronisation: the gateway that leads to the site (its own, or the one its route
// runs through) is due now as a forced run. A site without a way there starts nothing.
TEST_F(BatchGatewayTest, XSOfAScriptAddressedToThisSiteStartsTheSiteGateway) {
    MSRouteTable routes;
    routes.Configure(0, [this](std::uint32_t site) { return table.FindBySiteID(site) >= 0; });
    MSRoute far;
    far.siteName = "Far";
    far.hops = 1;
    far.siteId = 9100;
    far.volume = 1;  // through West's mailbox (volume and link)
    far.link = 700;
    far.id = 5000;   // the route's own entry
    routes.Update(far);
    std::uint32_t now = 500000;
    // The scripts that end with the sessions told (the sync flag).
    struct CountingSites : BatchSites {
        using BatchSites::BatchSites;
        void SyncScriptEnded() override { ++ended; }
        int ended = 0;
    } sites(table, routes, [&now] { return now; });
    directory::BatchMultiSite* before = directory::SetBatchMultiSite(&sites);
    directory::BatchGateway g;
    ASSERT_TRUE(sites.SiteRoute(9100, &g));
    EXPECT_EQ(g.name, "West");
    std::uint32_t site = 0;
    EXPECT_TRUE(sites.FindSite("far", &site));
    EXPECT_EQ(site, 9100u);

    struct Case {
        const char* what;
        const char* script;
        const char* siteName;  // this server's site as the mail transfer passes it
        bool started;
    } cases[] = {
        {"routed site", "XS 9100\n", "North", true},
        {"the gateway's own site", "XS 9001\n", "North", true},
        {"a site without a way", "XS 4242\n", "North", false},
        {"not addressed to this site", "XS 9100\n", "South", false},
    };
    const std::vector<NameID> to = {To("Remote Admin", kRcptProcess), To("North", kRcptConference)};
    for (const Case& c : cases) {
        GatewayRecord* west = table.At(0);
        west->nextRun = 0;
        west->runReason = kGwScheduled;
        directory::BatchSender sender;
        ASSERT_TRUE(BatchGatewaySender(Written(41, 2, 5), to, table, c.siteName, &sender)) << c.what;
        bool ran = false;
        sites.ended = 0;
        const std::string reply = directory::BatchAdminProcessMessage(c.script, sender, &ran);
        EXPECT_TRUE(ran) << c.what;
        const bool addressed = std::string(c.siteName) == "North";
        EXPECT_EQ(sites.ended, addressed ? 1 : 0) << c.what;
        EXPECT_EQ(sender.addressedToSite, addressed) << c.what;
        // Not addressed here and without the gateway's password, the script stops at its XS.
        EXPECT_EQ(reply.find("Batch processing stopped") == std::string::npos, addressed) << c.what << reply;
        EXPECT_EQ(west->runReason == kGwForced && west->nextRun == now - 1, c.started) << c.what;
    }
    directory::SetBatchMultiSite(before);
}

}  // namespace
}  // namespace tw::mta
