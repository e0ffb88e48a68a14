// A gateway's settings document and the files it names, read from the installation home.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tw/comm/LinkSettings.h"
#include "tw/mta/GatewaySettings.h"
#include "tw/testsupport/TempHome.h"

namespace tw::mta {
namespace {

struct SettingsFixture : ::testing::Test {
    SettingsFixture() {
        std::filesystem::create_directories(home.File("settings"));
        std::filesystem::create_directories(home.File("TWP"));
    }
    TempHome home;
};

TEST_F(SettingsFixture, TheDocumentIsFoundInTheSettingsFolderWithoutCase) {
    home.Write("settings/Partner.TWS", "CONNVIA = tcp.twp\r\nUSERID = gwuser\r\nPASSWORD = secret\r\n");
    home.Write("TWP/TCP.TWP", "; the partner's line\r\nCONNTYPE = TCP TCPADDR = 127.0.0.1\r\n; was TCPADDR 10.9.9.9\r\n");
    GatewaySettings s;
    ASSERT_EQ(GatewayReadSettings("partner.tws", s), 0);
    EXPECT_EQ(s.doc.userId, "gwuser");
    EXPECT_EQ(s.doc.password, "secret");
    EXPECT_EQ(s.kind, 8);
    // the link reads the address of the document's second pair, not that of the comment
    char address[64];
    ASSERT_EQ(comm::GetSettingValue(s.connText.c_str(), "TCPADDR", address, sizeof address), 0) << s.connText;
    EXPECT_STREQ(address, "127.0.0.1");
}

TEST_F(SettingsFixture, TheLoginIsKeptWhateverTheNamedFilesDo) {
    // Without CONNVIA, and with one that names a missing file: the login comes back both times.
    for (const char* text : {"USERID = gw\nPASSWORD = pw\n", "CONNVIA = gone.twp\nUSERID = gw\nPASSWORD = pw\n"}) {
        home.Write("settings/a.tws", text);
        std::string user, password;
        Result r = GWOpenConnection("a.tws", nullptr, &user, &password);
        EXPECT_EQ(r, std::string(text).find("gone") == std::string::npos ? 0 : 4105) << text;
        EXPECT_EQ(user, "gw");
        EXPECT_EQ(password, "pw");
    }
}

TEST_F(SettingsFixture, BadDocumentsAreRefused) {
    struct Case { const char* name; std::string text; Result code; };
    const Case cases[] = {
        {"long.tws", std::string(10001, ' '), 4118},
        {"user.tws", "USERID = " + std::string(16, 'u'), 4118},
        {"pass.tws", "PASSWORD = " + std::string(13, 'p'), 4118},
        {"kind.tws", "CONNTYPE = CARRIERPIGEON", 4118},
    };
    for (const Case& c : cases) {
        home.Write(std::string("settings/") + c.name, c.text);
        GatewaySettings s;
        EXPECT_EQ(GatewayReadSettings(c.name, s), c.code) << c.name;
    }
    GatewaySettings s;
    EXPECT_EQ(GatewayReadSettings("absent.tws", s), 4105);
    EXPECT_EQ(GatewayReadSettings("", s), 4105);
    // A name that leaves the folder is not looked for in it.
    home.Write("outside.tws", "USERID = outer");
    EXPECT_EQ(GatewayReadSettings("../outside.tws", s), 4105);
}

}  // namespace
}  // namespace tw::mta
