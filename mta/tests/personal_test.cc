// The personal server's registration: how a user's name becomes the account's names, and the
// remote-access gateway a registration defines.
#include <gtest/gtest.h>

#include <string>

#include "tw/mta/PersonalServer.h"

namespace {

using namespace tw::mta;

TEST(PersonalServer, UserNameSplitsByWords) {
    const struct {
        const char* name;
        const char* first;
        const char* initials;
        const char* last;
    } cases[] = {
        {"", "", "", ""},
        {"   ", "", "", ""},
        {"Person", "", "", "Person"},
        {"Pat Person", "Pat", "", "Person"},
        {" Pat  Q  Person ", "Pat", "Q", "Person"},
        {"Pat Q R Person", "Pat", "QR", "Person"},
    };
    for (const auto& c : cases) {
        std::string first = "x", initials = "x", last = "x";
        SplitUserName(c.name, &first, &initials, &last);
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(initials, c.initials) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
    }
}

TEST(PersonalServer, RegistrationDefinesTheRemoteAccessGateway) {
    GatewayRecord g = PersonalGatewayRecord("Main.tws", "pat-at-the-main", "a-password-too-long");
    EXPECT_EQ(g.name, kPersonalGateway);
    EXPECT_EQ(g.accountName, kPersonalGatewayLogin);
    EXPECT_EQ(g.connType, kGwConnDoc);
    EXPECT_EQ(g.primarySettings, "Main.tws");
    // Texts are cut to the record's limits, never past them.
    EXPECT_EQ(g.loginUser, std::string("pat-at-the-main").substr(0, kGwUserIdMax));
    EXPECT_EQ(g.loginPassword.size(), kGwPasswordMax);
    EXPECT_EQ(g.retryLimit, 1);
    EXPECT_EQ(g.retryDelay, 3600u);
    EXPECT_EQ(g.runNow, 1);
    EXPECT_EQ(g.runAtStart, 1);
    EXPECT_EQ(g.runBeforeShutdown, 1);
    // Both passes, confirmed by update: the main server's mailbox is walked and emptied.
    const std::uint32_t options = GatewayClientOptions(g);
    EXPECT_TRUE(options & kGwOptServerLogin);
    EXPECT_TRUE(options & kGwOptPass4);
    EXPECT_TRUE(options & kGwOptPass3);
    EXPECT_TRUE(options & kGwOptConfirmByUpdate);
}

}  // namespace
