/*
 * Checks the string lists, message texts and character tables that the client program installs,
 * then the same kinds of lookup in the server's resource file, loaded from disk as a module.
 * String lookups by list and index go through one current string module shared by the process. The
 * client tests get theirs from the fixture's install step, while the server test sets its own
 * module and clears it again before freeing it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RezTestSupport.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/CharTables.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Shell.h"

using namespace tw::foundation;
using tw::testing::FromP;

namespace {

// A missing string comes back as its own address, so list 1220, index 1 gives "STR#1220:1" in the
// client; the tests use this to prove absence.
std::string Str(int list, int index) {
    tw::PString s;
    GetIndString(s, list, index);
    return FromP(s);
}

class ClientResources : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no lookup runs without resources.
    void SetUp() override { ASSERT_TRUE(InstallAppResources()); }
};

TEST_F(ClientResources, ProgramStringsAndCodeTexts) {
    const char* names[] = {"Tarnwick Client 3.5", "TWCLIENT", "TWCLIENT.INI", "TWCLIENT.LOG", "TWCLIENT.HLP"};
    // List indexes start at 1, the array at 0.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(Str(161, i), names[i - 1]);
    EXPECT_EQ(ShellString(kStrIniName), "TWCLIENT.INI");
    EXPECT_EQ(ShellString(kStrLogName), "TWCLIENT.LOG");
    tw::PString s;
    GetMessageIndString(4105, s);
    EXPECT_EQ(FromP(s), "File not found");
    GetMessageIndString(4128, s);
    EXPECT_EQ(FromP(s), "seek failed (bad handle?)");
    GetMessageIndString(4705, s);
    EXPECT_EQ(FromP(s), "Resource not found");
    EXPECT_EQ(Str(152, 1), "Sunday");
    EXPECT_EQ(Str(154, 6), "Dec");
    EXPECT_EQ(Str(1220, 1), "STR#1220:1");  // the server's alone
    EXPECT_EQ(Str(266, 3), " of ");
}

// The tables agree with Python's own codecs wherever both character sets
// hold the character, and each is the other's inverse.
TEST_F(ClientResources, CharacterTablesMatchTheCodecs) {
    tw::LBHandle h = GetResource(tw::FourCC("CHST"), 128);
    ASSERT_EQ(GetHandleSize(h), 512u);
    const std::string t = tw::testing::Bytes(h);
    // The first 256 bytes map internal to host, the next 256 map back: 0x8E gives 0xE9, and entry
    // 256 + 0xE9 gives 0x8E. The casts keep bytes above 127 from becoming negative indexes where
    // char is signed.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(std::uint8_t(t[256 + std::uint8_t(t[b])]), b);
    const std::string expected = tw::testing::Run(
        "/usr/bin/python3 -c \"\n"
        "for b in range(256):\n"
        "    try: print(b, bytes([b]).decode('mac_roman').encode('cp1252')[0])\n"
        "    except UnicodeError: pass\n\"");
    std::istringstream lines(expected);
    int mac, win, count = 0;
    while (lines >> mac >> win) {
        EXPECT_EQ(std::uint8_t(t[mac]), win) << mac;
        ++count;
    }
    // Without output from Python the loop compares nothing and would pass; this bound catches
    // that.
    EXPECT_GT(count, 200);
    ASSERT_TRUE(LoadCharTables(0));
    const std::uint8_t internal[] = {0x8E, 'a', 0xD5};  // é, a, right single quote
    std::uint8_t host[3];
    TranslateChars(internal, host, 3, 0);
    EXPECT_EQ(host[0], 0xE9);
    EXPECT_EQ(host[1], 'a');
    EXPECT_EQ(host[2], 0x92);
    UnloadCharTables();
}

TEST(ServerResources, StartupAlertsAndNames) {
    std::ifstream in(TWSPRA_RESOURCES, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ResModule* m = LoadResModule(bytes.data(), bytes.size());
    ASSERT_NE(m, nullptr);
    SetStringModule(m);
    EXPECT_EQ(Str(161, 1), "Tarnwick Personal");
    EXPECT_EQ(Str(161, 3), "TWSPRA.INI");
    EXPECT_EQ(Str(161, 4), "TWSPRA.LOG");
    EXPECT_EQ(Str(161, 5), "STR#161:5");
    EXPECT_EQ(Str(1220, 5), "The Tarnwick server could not initialize. ");
    EXPECT_NE(Str(1220, 10).find("using  Tarnwick Tools"), std::string::npos);
    EXPECT_EQ(Str(1220, 8), "STR#1220:8");
    EXPECT_EQ(Str(1140, 39), "CommLinkFail");
    EXPECT_EQ(Str(1150, 20), "Open");
    EXPECT_EQ(Str(1100, 22), "New Document");
    std::string ppo, book, offline;
    EXPECT_TRUE(LoadModuleString(m, 2701, ppo));
    EXPECT_EQ(ppo, "PPO");
    EXPECT_TRUE(LoadModuleString(m, 2725, book));
    EXPECT_EQ(book, "Address Book");
    EXPECT_TRUE(LoadModuleString(m, 2729, offline));
    EXPECT_EQ(offline, "Offline Conferences");
    EXPECT_EQ(Str(1130, 23), "Document");
    // The extension map is there and holds no entry.
    {
        // The block ends this object's life before the module it was initialized with is freed.
        CWinResFile file;
        file.Init(m);
        tw::LBHandle map = file.GetResource(0x494D4150, 128);  // 'IMAP'
        ASSERT_NE(map, 0u);
        ASSERT_EQ(GetHandleSize(map), 2u);
        HandleState state;
        const auto* count = static_cast<const unsigned char*>(HLock(map, &state));
        ASSERT_NE(count, nullptr);
        // The count is big-endian; a size of two bytes leaves room for nothing else.
        EXPECT_EQ(count[0] << 8 | count[1], 0);
        HUnlock(map, state);
    }
    // Cleared first, so that no later string lookup reaches the freed module.
    SetStringModule(nullptr);
    FreeResModule(m);
}

}  // namespace
