/*
 * Checks how setting texts are read into key structures and how script text is split into commands
 * and tokens. The script tests share one cursor, the table's pos, which each lookup, token read or
 * line skip must leave where the next one starts.
 */
#include <gtest/gtest.h>

#include <string>

#include "tw/comm/LinkSettings.h"

namespace tw::comm {
namespace {

TEST(LinkSettings, SecondTextOverridesTheFirst) {
    LinkKeys keys;
    LinkSettings s;
    // Overriding goes key by key: the second text replaces 4 with 16, while the packet size it
    // does not name stays 300. The equals sign is optional.
    s.keys1 = "TWPWINSZ 4 TWPPKTSZ 300";
    s.keys2 = "TWPWINSZ = 16";
    ReadLinkKeys(s, kLinkKeyTable, &keys);
    EXPECT_EQ(keys.winSize, 16);
    EXPECT_EQ(keys.pktSize, 300);
    LinkKeys untouched;
    ReadLinkKeys(LinkSettings{}, kLinkKeyTable, &untouched);
    EXPECT_EQ(untouched.winSize, 8);
    EXPECT_EQ(untouched.pktSize, 512);
    EXPECT_EQ(untouched.twp2, 1);
    EXPECT_EQ(untouched.lkpSize, 0);
    EXPECT_EQ(untouched.encrypt, 1);
    WatchKeys watch;
    s.keys1 = "CD 1 L1 'CONNECT 9600' L2 TOOLONGAWATCHSTRING";
    s.keys2 = nullptr;
    ReadLinkKeys(s, kWatchKeyTable, &watch);
    EXPECT_EQ(watch.cd, 1);
    // Byte 0 holds the length, capped at 10, so the 12 characters of CONNECT 9600 lose their last
    // two.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(watch.l[0] + 1), watch.l[0][0]), "CONNECT 96");
    EXPECT_EQ(watch.l[1][0], 10);
}

TEST(LinkSettings, GetSettingValue) {
    char out[8];
    // Eight bytes hold seven characters and the terminator; a cut value still returns 0.
    EXPECT_EQ(GetSettingValue("SERVER 'host name' PORT 2000", "SERVER", out, sizeof out), 0);
    EXPECT_STREQ(out, "host na");
    EXPECT_EQ(GetSettingValue("PORT 2000", "SERVER", out, sizeof out), 1);
    EXPECT_STREQ(out, "");
}

TEST(ScriptTokens, CommandsTokensAndLineEnds) {
    const char* script = "send 'ATZ' / reset the modem\r\nWaitFor OK\rbogus x\r";
    CmdTable t;
    CmdTableInit(t, script, 5);
    CmdTableAdd(t, "SEND", 1);
    CmdTableAdd(t, "WAITFOR", 2);
    EXPECT_EQ(LookupKeyword(t, nullptr), 1);
    char token[257];
    // NextToken only returns the new position, so it must be stored back for the next lookup.
    t.pos = NextToken(t.pos, token);
    EXPECT_STREQ(token, "ATZ");
    EXPECT_EQ(LookupKeyword(t, nullptr), 0) << "the comment runs to the end of the line";
    SkipRestOfLine(t);
    EXPECT_EQ(LookupKeyword(t, nullptr), 2);
    SkipRestOfLine(t);
    EXPECT_EQ(LookupKeyword(t, nullptr), 5) << "an unknown word gives the default code";
    SkipRestOfLine(t);
    EXPECT_EQ(LookupKeyword(t, nullptr), -1);
}

TEST(ScriptTokens, TwentyCommandsAtMostAndLongTokensCut) {
    CmdTable t;
    CmdTableInit(t, "", 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(CmdTableAdd(t, ("C" + std::to_string(i)).c_str(), i), 1);
    EXPECT_EQ(CmdTableAdd(t, "C20", 20), 0);
    EXPECT_EQ(t.count, 20);
    std::string longText(400, 'x');
    char token[257];
    const char* end = NextToken(longText.c_str(), token);
    EXPECT_EQ(std::string(token).size(), 256u);
    // The 144 characters beyond the limit are consumed too, not left to be read as another token.
    EXPECT_EQ(*end, 0);
}

}  // namespace
}  // namespace tw::comm
