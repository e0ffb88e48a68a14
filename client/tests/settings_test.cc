/*
 * Checks how the client turns a settings text into a SettingsDoc, mostly through
 * ParseSettingsText. The same text is also read through the keyword dialog and through
 * GetSettingValue on the pairs left in SettingsDoc::text, and the readers must agree. Another test
 * edits a text through CIniFile and parses the result, so writer and reader must share one idea of
 * quotes and comments. The rest pins size limits and result codes, and two start-up helpers,
 * StripQuotes and LinkFailureResult.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tw/client/CTWApp.h"
#include "tw/client/SettingsDoc.h"
#include "tw/comm/LinkSettings.h"
#include "tw/forms/KeywordForm.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/IniFile.h"

namespace tw::client {
namespace {

// The keywords of the client's settings dialog, without fields: what it reads from a text.
const forms::KWEntry kDialogKeys[] = {
    {"CONNVIA", forms::kKWString, 0, 0}, {"USERID", forms::kKWString, 0, 0}, {"PASSWORD", forms::kKWString, 0, 0},
    {"RETRIES", forms::kKWShort, 0, 0},  {"RETRYDELAY", forms::kKWShort, 0, 0}, {"", 0, 0, 0},
};
// Both levels need their end mark: this array ends with nullptr, kDialogKeys with an entry whose
// keyword is empty. A new keyword goes before that empty entry.
const forms::KWEntry* const kDialogTable[] = {kDialogKeys, nullptr};

TEST(SettingsDoc, ReadsEveryKeyWithoutRegardToCase) {
    // Mixes the accepted spellings: keys in differing case, "=" present or left out, both kinds of
    // quotes, several pairs to a line, and a comment line between pairs that must not swallow the
    // next line.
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
    // The link reads its own keys from the pairs the reader hands over.
    char value[64];
    ASSERT_EQ(comm::GetSettingValue(d.text.c_str(), "SERVER", value, sizeof value), 0) << d.text;
    EXPECT_STREQ(value, "localhost");
    ASSERT_EQ(comm::GetSettingValue(d.text.c_str(), "TCPREMPORT", value, sizeof value), 0) << d.text;
    EXPECT_STREQ(value, "510");
    // The value holds a space, so d.text must keep it in a form this lookup reads back whole and
    // without its quotes.
    ASSERT_EQ(comm::GetSettingValue(d.text.c_str(), "connvia", value, sizeof value), 0) << d.text;
    EXPECT_STREQ(value, "Main Office.TWP");
}

// What the client and the gateways read from a settings or connection document, and what its keyword
// dialog shows and saves, are the same pairs: several to a line, ";", "#", "/" and "/* */" comments.
TEST(SettingsDoc, TheReaderAndTheKeywordDialogReadTheSamePairs) {
    // The second text hides a USERID and a RETRIES in a comment that runs over a line end; the
    // fourth gives USERID twice; the last has a USERID without a value, then a double quote inside
    // single quotes. The test fixes no winner, only that both readers choose alike.
    const char* const texts[] = {
        "; Erin's settings\r\nUSERID erin PASSWORD s3cret\r\nRETRIES 2 RETRYDELAY 1\r\n",
        "# top\nCONNVIA \"Main Office.TWP\" /* USERID mallory\nRETRIES 9 */ USERID erin\n",
        "/ a comment\nUSERID = erin ; RETRIES 9\nRETRIES=3\n",
        "USERID erin\nUSERID later RETRYDELAY 4\n",
        "SERVER 127.0.0.1 TCPREMPORT 510 MODEM 0\nUSERID\nPASSWORD 'it\"s'\n",
    };
    for (const char* text : texts) {
        SettingsDoc d;
        ASSERT_EQ(ParseSettingsText(text, std::strlen(text), d), 0) << text;
        LBHandle h = 0;
        // The added 1 copies the terminating zero into the handle, while ParseSettingsText above
        // gets the bare length.
        ASSERT_EQ(foundation::PtrToHand(text, &h, std::uint32_t(std::strlen(text) + 1)), 0);
        forms::CKWDocument dialog;
        ASSERT_EQ(dialog.Init(&h, kDialogTable, nullptr), 0);
        // A key the dialog does not find becomes an empty string, which matches a SettingsDoc
        // string that was never set.
        auto shown = [&](const char* key) {
            std::string v;
            return dialog.KeywordValue(key, &v) ? v : std::string();
        };
        EXPECT_EQ(shown("USERID"), d.userId) << text;
        EXPECT_EQ(shown("PASSWORD"), d.password) << text;
        EXPECT_EQ(shown("CONNVIA"), d.connVia) << text;
        // atoi gives 0 for an empty string, so a missing RETRIES compares equal to a field of 0.
        EXPECT_EQ(std::atoi(shown("RETRIES").c_str()), d.retries) << text;
        EXPECT_EQ(std::atoi(shown("RETRYDELAY").c_str()), d.retryDelay) << text;
    }
}

// The dialog's writes (the calls its OK makes on the document's text) read back through the reader.
TEST(SettingsDoc, WhatTheKeywordDialogSavesTheReaderReads) {
    const std::string before = "; Erin's settings\r\nSERVER 127.0.0.1 TCPREMPORT 510 USERID old RETRIES 9\r\n"
                               "PASSWORD s3cret /* kept\r\nas it was */\r\n";
    foundation::CIniFile ini;
    LBHandle h = 0;
    ASSERT_EQ(foundation::PtrToHand(before.data(), &h, std::uint32_t(before.size())), 0);
    ASSERT_EQ(ini.SetTextHandle(h), 0);
    ini.SetKeywordText(true);
    // The space means this value must be written in quotes; bare, the reader would end it at
    // "erin".
    ASSERT_EQ(foundation::SetIniKWStr(&ini, nullptr, "USERID", "erin smith"), 0);
    ASSERT_EQ(foundation::DeleteIniKW(&ini, nullptr, "RETRIES"), 0);
    ASSERT_EQ(foundation::SetIniKWInt(&ini, nullptr, "RETRYDELAY", 4), 0);
    // Double quotes inside the value leave single quotes as the way to enclose it, the form 'it"s'
    // takes in the test above.
    ASSERT_EQ(foundation::SetIniKWStr(&ini, nullptr, "CONNVIA", "say \"hi\".twp"), 0);
    // With both kinds of quotes in the value, neither kind can enclose it, so the write is
    // refused. The empty d.script below shows that nothing of it reached the text.
    EXPECT_EQ(foundation::SetIniKWStr(&ini, nullptr, "SCRIPT", "both ' and \""), foundation::kFileErrBadArgument);
    const std::string after = ini.Text();
    // rfind with position 0 tests for a prefix: the leading comment must survive the edits, with
    // its CR LF.
    EXPECT_EQ(after.rfind("; Erin's settings\r\n", 0), 0u) << after;
    SettingsDoc d;
    ASSERT_EQ(ParseSettingsText(after.data(), after.size(), d), 0) << after;
    EXPECT_EQ(d.userId, "erin smith") << after;
    EXPECT_EQ(d.password, "s3cret") << after;
    EXPECT_EQ(d.retries, 0) << after;
    EXPECT_EQ(d.retryDelay, 4) << after;
    EXPECT_EQ(d.connVia, "say \"hi\".twp") << after;
    EXPECT_EQ(d.script, "") << after;
    char value[64];
    // TCPREMPORT stands on the same line as the changed USERID and the deleted RETRIES, so this
    // shows that an edit leaves its neighbours alone.
    ASSERT_EQ(comm::GetSettingValue(d.text.c_str(), "TCPREMPORT", value, sizeof value), 0) << d.text;
    EXPECT_STREQ(value, "510");
    foundation::DisposeHandle(&h);
}

// One result, 4118, covers each refusal: a value too long, a number out of range or not a number,
// an unknown connection type, or a text over 10000 bytes, even of blanks. The cases come in pairs
// around a limit where there is one, such as 15 and 16 characters for USERID.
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
    // An array, not a pointer, so that sizeof counts past the inner zero: 21 bytes are handed
    // over, yet PASSWORD lies behind the zero and must stay unread.
    const char text[] = "USERID bob\0PASSWORD x";
    SettingsDoc d;
    ASSERT_EQ(ParseSettingsText(text, sizeof text - 1, d), 0);
    EXPECT_EQ(d.userId, "bob");
    EXPECT_EQ(d.password, "");
}

// An opening quote starts the text and the next quote ends it, dropping what follows; without a
// closing quote the rest is kept. The last check cuts 300 characters to 255.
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

// Codes 10 to 13 have their own alerts, not in rising order (11 gives 4008, 12 gives 4007). The
// neighbours 0 and 14 show the shared fallback, 4009.
TEST(StartUp, LinkFailureCodesMapToAlerts) {
    struct Case {
        int code;
        Result result;
    } cases[] = {{10, 4006}, {11, 4008}, {12, 4007}, {13, 4044}, {0, 4009}, {14, 4009}};
    for (const Case& c : cases) EXPECT_EQ(LinkFailureResult(c.code), c.result) << c.code;
}

}  // namespace
}  // namespace tw::client
