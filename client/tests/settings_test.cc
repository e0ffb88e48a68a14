#include <gtest/gtest.h>

#include <string>

#include "tw/client/CTWApp.h"
#include "tw/client/SettingsDoc.h"

namespace tw::client {
namespace {

TEST(SettingsDoc, ReadsEveryKeyWithoutRegardToCase) {
    const std::string text =
        "connvia = \"Main Office.TWP\"\n/ a comment line\nScript dial.twl SCRIPT2 'second one'\n"
        "CONNTYPE 15 UserID alice password = s3cret AUTOLOGIN 1 retries 3 RETRYDELAY 5\n"
        "SERVER localhost TCPREMPORT 510\n";
    SettingsDoc d;
    ASSERT_EQ(ParseSettingsText(text.data(), text.size(), d), 0);
    EXPECT_EQ(d.connVia, "Main Office.TWP");
    EXPECT_EQ(d.script, "dial.twl");
    EXPECT_EQ(d.script2, "second one");
    EXPECT_EQ(d.connType, 15);
    EXPECT_EQ(d.userId, "alice");
    EXPECT_EQ(d.password, "s3cret");
    EXPECT_TRUE(d.autoLogin);
    EXPECT_EQ(d.retries, 3);
    EXPECT_EQ(d.retryDelay, 5);
    EXPECT_EQ(d.text, text);  // the link reads its own keys from the whole text
}

TEST(SettingsDoc, RefusesWhatDoesNotFit) {
    struct Case {
        std::string text;
        Result expected;
    } cases[] = {
        {"USERID abcdefghijklmnop", 4118},  // 16 characters
        {"USERID abcdefghijklmno", 0},      // 15
        {"PASSWORD abcdefghijklm", 4118},   // 13
        {"PASSWORD abcdefghijkl", 0},       // 12
        {"RETRIES 40000", 4118},
        {"RETRIES -1", 4118},
        {"RETRYDELAY x", 4118},
        {"CONNTYPE 3", 4118},
        {"CONNTYPE tcp", 0},
        {"CONNTYPE Pipe", 0},
        {"CONNTYPE 4", 0},
        {"", 0},
        {"USERID", 0},  // a key without a value reads as empty
        {std::string(10001, ' '), 4118},
        {std::string(10000, ' '), 0},
    };
    for (const Case& c : cases) {
        SettingsDoc d;
        EXPECT_EQ(ParseSettingsText(c.text.data(), c.text.size(), d), c.expected) << c.text.substr(0, 40);
    }
    EXPECT_EQ(ConnectionKindFor("TCP"), 8);
    EXPECT_EQ(ConnectionKindFor("pipe"), 15);
    EXPECT_EQ(ConnectionKindFor("serial"), 4);
}

TEST(SettingsDoc, TextEndsAtItsFirstZeroByte) {
    const char text[] = "USERID bob\0PASSWORD x";
    SettingsDoc d;
    ASSERT_EQ(ParseSettingsText(text, sizeof text - 1, d), 0);
    EXPECT_EQ(d.userId, "bob");
    EXPECT_EQ(d.password, "");
}

TEST(StartUp, StripQuotesKeepsTheTextBetweenTheQuotes) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"\"/home/a b/x.tws\"", "/home/a b/x.tws"},
        {"\"/x.tws\" trailing", "/x.tws"},
        {"plain.tws", "plain.tws"},
        {"", ""},
        {"\"unterminated", "unterminated"},
    };
    for (const Case& c : cases) EXPECT_EQ(StripQuotes(c.in), c.out) << c.in;
    EXPECT_EQ(StripQuotes(std::string(300, 'a').c_str()).size(), 255u);
}

TEST(StartUp, LinkFailureCodesMapToAlerts) {
    struct Case {
        int code;
        Result result;
    } cases[] = {{10, 4006}, {11, 4008}, {12, 4007}, {13, 4044}, {0, 4009}, {14, 4009}};
    for (const Case& c : cases) EXPECT_EQ(LinkFailureResult(c.code), c.result) << c.code;
}

}  // namespace
}  // namespace tw::client
