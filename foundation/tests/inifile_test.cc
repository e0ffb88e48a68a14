/*
 * Exercises settings text that is kept in a handle and edited in place, so that comments, spacing
 * and order outlive a change. Text comes in through a handle or through Open, is read and changed
 * by free functions taking section and keyword, and goes back to disk by WriteBack. Those
 * functions return 0 for success; reading gives 1 when the section is missing and 2 when only the
 * keyword is. The last tests switch the object to keyword text, which has other rules for
 * comments, pairs and quoting. Tests that use files map drive D: to a temporary folder and reset
 * the drive table, which is shared state, when done.
 */
#include "tw/foundation/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "RezTestSupport.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/Handles.h"
#include "tw/platform/Drives.h"

using namespace tw::foundation;
using tw::testing::H;
using tw::testing::P;

namespace {

// An INI object over a text handle it is given.
class Ini {
public:
    // The handle remains this class's to dispose of, which the destructor does while the INI
    // object still exists.
    explicit Ini(const std::string& text) : handle_(H(text)) { EXPECT_EQ(ini.SetTextHandle(handle_), 0); }
    ~Ini() { DisposeHandle(&handle_); }
    std::string Text() const { return ini.Text(); }
    // A failure comes back as its code in angle brackets, such as "<2>", so that tables can list
    // values and failures in one column.
    std::string Get(const char* section, const char* keyword, int* rc = nullptr) {
        char buf[256];
        const int r = GetIniKWValue(&ini, section, keyword, buf, sizeof buf);
        if (rc) *rc = r;
        return r == 0 ? buf : "<" + std::to_string(r) + ">";
    }
    CIniFile ini;

private:
    tw::LBHandle handle_;
};

// Has repeated keywords, a repeated section in other case, a comment over two lines, escapes, and
// a value continued on the next line by a final backslash.
const char* kSample =
    "# settings\r\n"
    "[Connection]\r\n"
    "Address = 10.0.0.1\r\n"
    "Port = 0080\r\n"
    "Offset = -12\r\n"
    "Name = \"Main \\\"office\\\"\\tdesk\\x41\"\r\n"
    "Kind = direct\r\n"
    "Range = [1 to 9]\r\n"
    "Twice = 1\r\n"
    "/* a comment\r\n"
    "   over lines */\r\n"
    "Twice = 2\r\n"
    "Joined = \\\r\n"
    "  \"joined value\"\r\n"
    "Tight=5\r\n"
    "host = host\r\n"
    "\r\n"
    "[connection]\r\n"
    "Address = \"second section of the same name\"\r\n"
    "[Other]\r\n"
    "Address = 1.2\r\n";

TEST(IniFile, ReadsValuesOfEveryForm) {
    Ini ini(kSample);
    struct Case {
        const char* section;
        const char* keyword;
        const char* value;
    };
    const Case cases[] = {
        {"Connection", "Address", "10.0.0.1"},
        {"CONNECTION", "address", "10.0.0.1"},
        {"Connection", "Port", "80"},
        {"Connection", "Offset", "-12"},
        {"Connection", "Name", "Main \"office\"\tdeskA"},
        {"Connection", "Kind", "direct"},
        {"Connection", "Range", "[1 to 9]"},
        {"Connection", "Twice", "2"},
        {"Connection", "Joined", "joined value"},
        {"Connection", "Tight", "<2>"},  // read as the keyword "Tight=5"
        {"Connection", "host", "host"},
        {"Other", "Address", "1.2"},
        {"Missing", "Address", "<1>"},
        {"1 to 9", "x", "<1>"},  // a bracketed value opens no section
        {"Other", "Port", "<2>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ini.Get(c.section, c.keyword), c.value) << c.section << "/" << c.keyword;
    EXPECT_EQ(GetIniKWInt(&ini.ini, "Connection", "Offset", 7), -12);
    // The default stands in for a missing keyword and also for a missing section.
    EXPECT_EQ(GetIniKWInt(&ini.ini, "Connection", "Missing", 7), 7);
    EXPECT_EQ(GetIniKWLong(&ini.ini, "Connection", "Port", 7), 80);
    EXPECT_EQ(GetIniKWLong(&ini.ini, "Nowhere", "Port", -3), -3);
    char buf[8];
    EXPECT_EQ(GetIniKWStr(&ini.ini, "Connection", "Kind", "none", buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "direct");
    // The default goes through the same limit as a value: eight bytes hold seven characters and
    // the terminator, and the result is the length actually stored.
    EXPECT_EQ(GetIniKWStr(&ini.ini, "Connection", "Absent", "default value", buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "default");
    EXPECT_EQ(ini.Text(), kSample);  // reading changed nothing
    EXPECT_GT(ini.ini.LineCount(), 0);
}

// Reading can change the text: a keyword with no value reads as empty and gets an empty string
// written after it. Code that only means to read must allow for the text growing.
TEST(IniFile, ValuelessKeywordIsRepaired) {
    Ini ini("[S]\r\nFlag\r\nNext = 1\r\n");
    EXPECT_EQ(ini.Get("S", "Flag"), "");
    EXPECT_EQ(ini.Text(), "[S]\r\nFlag = \"\"\r\nNext = 1\r\n");
    EXPECT_EQ(ini.Get("S", "Next"), "1");
}

TEST(IniFile, StringsRoundTripThroughEscapes) {
    const char* values[] = {"C:\\TW\\DATA\\", "say \"hi\"", "two\r\nlines", "tab\there", "\x01\x7f", "", "#not a comment"};
    for (const char* v : values) {
        Ini ini("[S]\r\nKey = 1\r\n");
        ASSERT_EQ(SetIniKWStr(&ini.ini, "S", "Key", v), 0);
        EXPECT_EQ(ini.Get("S", "Key"), v);
        // "[S]" and its line break take up indexes 0 to 4, so the search from 5 finds the end of
        // the Key line. If that is also the last line feed in the text, the line break inside the
        // value was written as an escape.
        EXPECT_EQ(ini.Text().find('\n', 5), ini.Text().rfind('\n')) << "the value stays on one line";
    }
    Ini ini("[S]\r\n");
    ASSERT_EQ(SetIniKWStr(&ini.ini, "S", "Path", "C:\\A"), 0);
    // The backslash is doubled in the text, and a reader turns it back into one.
    EXPECT_EQ(ini.Text(), "[S]\r\nPath = \"C:\\\\A\"\r\n");
    ASSERT_EQ(SetIniKWPStr(&ini.ini, "S", "Path", P("x\"y").data()), 0);
    EXPECT_EQ(ini.Text(), "[S]\r\nPath = \"x\\\"y\"\r\n");
}

TEST(IniFile, ChangesKeepTheRestOfTheText) {
    Ini ini("[S]\r\n# first\r\na = 1\r\n# between\r\nb = \"two\" # tail\r\n\r\n[T]\r\nc = 3\r\n");
    // The match ignores case and only the value is replaced, so the keyword stays "a" as the text
    // spells it.
    ASSERT_EQ(SetIniKWInt(&ini.ini, "s", "A", 42), 0);
    ASSERT_EQ(SetIniKWStr(&ini.ini, "S", "b", "2"), 0);
    // A new keyword goes after the section's last one, ahead of the blank line that parts it from
    // [T].
    ASSERT_EQ(SetIniKWLong(&ini.ini, "S", "new", -5), 0);
    ASSERT_EQ(SetIniKWValue(&ini.ini, "T", "c", "3"), 0);  // the same text: nothing changes
    EXPECT_EQ(ini.Text(), "[S]\r\n# first\r\na = 42\r\n# between\r\nb = \"2\" # tail\r\nnew = -5\r\n\r\n[T]\r\nc = 3\r\n");
    // SetIniKWValue writes the text as given, without quotes, where SetIniKWStr would quote it.
    ASSERT_EQ(SetIniKWValue(&ini.ini, "T", "Address", "10.0.0.1"), 0);
    EXPECT_EQ(ini.Get("T", "Address"), "10.0.0.1");
    EXPECT_EQ(ini.Get("S", "new"), "-5");

    ASSERT_EQ(DeleteIniKW(&ini.ini, "S", "a"), 0);
    // Deleting what is not there, keyword or section, counts as success.
    ASSERT_EQ(DeleteIniKW(&ini.ini, "S", "gone"), 0);
    ASSERT_EQ(DeleteIniKW(&ini.ini, "Gone", "a"), 0);
    EXPECT_EQ(ini.Text(),
              "[S]\r\n# first\r\n# between\r\nb = \"2\" # tail\r\nnew = -5\r\n\r\n[T]\r\nc = 3\r\nAddress = 10.0.0.1\r\n");
    EXPECT_EQ(ini.Get("S", "a"), "<2>");
}

// Names and raw values are written unescaped, so a line break in one would start a new line in the
// file: "1\r\n[EVIL]" would open a section. The calls fail and leave the text alone. SetIniKWStr
// does take line breaks in its value, because it escapes them.
TEST(IniFile, WritersRefuseLineBreaksInNamesAndRawValues) {
    const std::string before = "[S]\r\nX = 1\r\n";
    struct Case {
        const char* section;
        const char* keyword;
        const char* value;
    };
    const Case cases[] = {
        {"S", "X", "1\r\n[EVIL]\r\nX = 2"},
        {"S", "X", "1\n[EVIL]"},
        {"S", "X", "1\r"},
        {"S\r\n[EVIL]", "X", "2"},
        {"EVIL]\n[T", "X", "2"},
        {"S", "Y\r\n[EVIL]\r\nX", "2"},
    };
    for (const Case& c : cases) {
        Ini ini(before);
        EXPECT_EQ(SetIniKWValue(&ini.ini, c.section, c.keyword, c.value), kFileErrBadArgument) << c.value;
        EXPECT_EQ(ini.Text(), before);
        EXPECT_EQ(ini.Get("EVIL", "X"), "<1>");
    }
    Ini ini(before);
    EXPECT_EQ(SetIniKWInt(&ini.ini, "S\n[EVIL]", "X", 2), kFileErrBadArgument);
    EXPECT_EQ(SetIniKWStr(&ini.ini, "S", "X\r\n[EVIL]", "2"), kFileErrBadArgument);
    // A Pascal string can hold a zero byte that would end a C string early. The value is refused,
    // not shortened to "a".
    const std::uint8_t withNul[] = {3, 'a', 0, 'b'};
    EXPECT_EQ(SetIniKWPStr(&ini.ini, "S", "X", withNul), kFileErrBadArgument);
    EXPECT_EQ(ini.Text(), before);
}

TEST(IniFile, NewSectionsGoAtTheEndAfterABlankLine) {
    struct Case {
        const char* before;
        const char* after;
    };
    // A last line without a line break is given one first, so the new section cannot run on from
    // it. An empty text gets no blank line in front.
    const Case cases[] = {
        {"[A]\r\nx = 1", "[A]\r\nx = 1\r\n\r\n[B]\r\ny = 2\r\n"},
        {"[A]\r\nx = 1\r\n", "[A]\r\nx = 1\r\n\r\n[B]\r\ny = 2\r\n"},
        {"", "[B]\r\ny = 2\r\n"},
    };
    for (const auto& c : cases) {
        Ini ini(c.before);
        ASSERT_EQ(SetIniKWInt(&ini.ini, "B", "y", 2), 0);
        EXPECT_EQ(ini.Text(), c.after);
        EXPECT_EQ(ini.Get("B", "y"), "2");
    }
}

// Settings texts without sections: the keywords before the first section are the unnamed part, read and
// written with no section name (null or empty), and a named section's keywords are not among them.
TEST(IniFile, TheUnnamedPartIsReadAndWritten) {
    struct Case {
        const char* before;
        const char* after;  // after SERVER "new", PORT 2 and the deletion of OLD
    };
    // The second row in steps: PORT is added after OLD, SERVER is replaced where it stands, then
    // OLD goes, leaving SERVER before PORT. In the third row the PORT of [Link] is not taken for
    // the unnamed one. In the last there is no unnamed keyword to follow, so the first new one
    // goes to the very top.
    const Case cases[] = {
        {"", "PORT = 2\r\nSERVER = \"new\"\r\n"},
        {"SERVER = \"a\"\r\nOLD = 1\r\n", "SERVER = \"new\"\r\nPORT = 2\r\n"},
        {"# top\r\nSERVER = \"a\"\r\n\r\n[Link]\r\nPORT = 9\r\n",
         "# top\r\nSERVER = \"new\"\r\nPORT = 2\r\n\r\n[Link]\r\nPORT = 9\r\n"},
        {"[Link]\r\nSERVER = \"b\"\r\n", "PORT = 2\r\nSERVER = \"new\"\r\n[Link]\r\nSERVER = \"b\"\r\n"},
    };
    for (const auto& c : cases) {
        Ini ini(c.before);
        // May be a value or a failure code; either way the null and the empty name must agree.
        const std::string server = ini.Get(nullptr, "SERVER");
        EXPECT_EQ(ini.Get("", "SERVER"), server);
        ASSERT_EQ(SetIniKWInt(&ini.ini, nullptr, "PORT", 2), 0) << c.before;
        ASSERT_EQ(SetIniKWStr(&ini.ini, "", "SERVER", "new"), 0) << c.before;
        ASSERT_EQ(DeleteIniKW(&ini.ini, nullptr, "OLD"), 0);
        EXPECT_EQ(ini.Text(), c.after) << c.before;
        EXPECT_EQ(ini.Get(nullptr, "PORT"), "2");
        EXPECT_EQ(ini.Get("", "SERVER"), "new");
    }
    Ini named("[Link]\r\nSERVER = \"b\"\r\n");
    EXPECT_EQ(named.Get(nullptr, "SERVER"), "<2>");  // the unnamed part is there and empty
}

// A text written back replaces the file whole: whoever still reads the old file reads the old text, and
// a write that cannot be done leaves the file as it was.
TEST(IniFile, WritingBackReplacesTheFileWhole) {
    tw::testing::TempFolder tmp;
    tw::platform::ResetDriveTable();
    // Drive 3 is D:, counting from A: as 0, so the D: paths below lead into the temporary folder.
    tw::platform::SetDriveRoot(3, tmp.path(), tw::platform::kDriveFixed, "DISK");
    tmp.Put("A.INI", "X = 1\r\n");
    // Opened before the write and read only after it. Had the file been rewritten in place, this
    // stream would see the new text.
    std::ifstream before(tmp / "A.INI", std::ios::binary);
    {
        CIniFile ini;
        ASSERT_EQ(ini.Open("D:\\A.INI", nullptr), 0);
        ASSERT_EQ(SetIniKWInt(&ini, nullptr, "X", 22), 0);
        // A null path means the place the text was opened from.
        ASSERT_EQ(ini.WriteBack(nullptr), 0);
    }
    EXPECT_EQ(tmp.Get("A.INI"), "X = 22\r\n");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "X = 1\r\n");
    // nothing but the file is left in the folder
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
    tw::platform::ResetDriveTable();
}

TEST(IniFile, OpensAndWritesBackFiles) {
    tw::testing::TempFolder tmp;
    tw::platform::ResetDriveTable();
    tw::platform::SetDriveRoot(3, tmp.path(), tw::platform::kDriveFixed, "DISK");
    tmp.Put("TWCLIENT.INI", "[Forms]\r\nLast = 3 # kept\r\n");
    {
        CIniFile ini;
        // With neither a path nor a file object there is nothing to open, and this is reported as
        // not found, as is a zero handle.
        EXPECT_EQ(ini.Open(nullptr, nullptr), kFileErrNotFound);
        EXPECT_EQ(ini.SetTextHandle(0), kFileErrNotFound);
        ASSERT_EQ(ini.Open("D:\\TWCLIENT.INI", nullptr), 0);
        ASSERT_EQ(SetIniKWInt(&ini, "Forms", "Last", 4), 0);
        ASSERT_EQ(SetIniKWStr(&ini, "Server", "Address", "10.0.0.1"), 0);
        // A folder at the target path makes the write fail.
        std::filesystem::create_directory(tmp / "AFOLDER");
        EXPECT_EQ(ini.WriteBack("D:\\AFOLDER"), kFileErrNotOpen);  // cannot be written: the text stays
        ASSERT_EQ(ini.WriteBack("D:\\COPY.INI"), 0);
        // A successful write gives up the text, so the object holds none afterwards. After the
        // failure above it was kept, which is why the second attempt still had something to write.
        EXPECT_EQ(ini.TextHandle(), 0u);
    }
    EXPECT_EQ(tmp.Get("COPY.INI"), "[Forms]\r\nLast = 4 # kept\r\n\r\n[Server]\r\nAddress = \"10.0.0.1\"\r\n");
    EXPECT_EQ(tmp.Get("TWCLIENT.INI"), "[Forms]\r\nLast = 3 # kept\r\n");
    {
        CIniFile ini;
        // Here the test supplies the file object. It stays in use until WriteBack has written
        // through it, and the test disposes of it afterwards.
        CFile* f = NewDiskFile();
        f->SetPathC("D:\\TWCLIENT.INI");
        ASSERT_EQ(ini.Open(nullptr, f), 0);
        ASSERT_EQ(DeleteIniKW(&ini, "Forms", "Last"), 0);
        ASSERT_EQ(ini.WriteBack(nullptr), 0);  // back where it came from
        f->Dispose();
    }
    EXPECT_EQ(tmp.Get("TWCLIENT.INI"), "[Forms]\r\n# kept\r\n");  // the comment after the value stays
    CIniFile missing;
    EXPECT_EQ(missing.Open("D:\\NONE.INI", nullptr), kFileErrNotFound);
    tw::platform::ResetDriveTable();
}

}  // namespace

namespace {

// A text's unnamed part in keyword-text mode after one change.
struct PairEdit {
    const char* before;
    const char* keyword;
    const char* value;  // null: the keyword is deleted
    const char* after;
};

}  // namespace

// Keyword text (settings documents): several pairs to a line, ";" "#" "/" and "/* */" comments; a change
// keeps the other pairs and the comments where they stand, and a new keyword is never put into a comment.
TEST(IniFile, KeywordTextChangesTheirPairsInPlace) {
    const PairEdit cases[] = {
        {"A 1 B 2 C 3\r\n", "B", "9", "A 1 B 9 C 3\r\n"},
        {"A 1 B 2 C 3\r\n", "B", nullptr, "A 1 C 3\r\n"},
        {"A 1 B 2\r\nC 3\r\n", "B", nullptr, "A 1 \r\nC 3\r\n"},  // the line stays A's
        {"A 1\r\nB 2\r\nC 3\r\n", "B", nullptr, "A 1\r\nC 3\r\n"},  // a line of its own goes with it
        {"; B 7\r\nA=1\r\n", "B", "2", "; B 7\r\nA=1\r\nB = 2\r\n"},
        {"# top\r\nA 1 ; note\r\n# end\r\n", "B", "2", "# top\r\nA 1 ; note\r\nB = 2\r\n# end\r\n"},
        {"A 1 /* open\r\nstill */\r\n", "B", "2", "A 1\r\nB = 2 /* open\r\nstill */\r\n"},
        {"/* all comment\r\n", "B", "2", "B = 2\r\n/* all comment\r\n"},
        {"/ only a comment\r\n", "B", "2", "/ only a comment\r\nB = 2\r\n"},
        {"A\r\n", "A", "5", "A = 5\r\n"},
        {"a 1\r\n", "A", "\"x y\"", "a \"x y\"\r\n"},  // keys compare without case
    };
    for (const auto& c : cases) {
        Ini ini(c.before);
        // The mode decides how the text is read, so it is set before the first access.
        ini.ini.SetKeywordText(true);
        // Writes name the unnamed part by null and deletions by the empty string, so both
        // spellings are covered in this mode too.
        const tw::Result rc = c.value ? SetIniKWValue(&ini.ini, nullptr, c.keyword, c.value)
                                  : DeleteIniKW(&ini.ini, "", c.keyword);
        ASSERT_EQ(rc, 0) << c.before;
        EXPECT_EQ(ini.Text(), c.after) << c.before;
        // The value is given as it stands in the text, quotes included, but reading strips them,
        // so "x y" is expected without.
        const std::string want = c.value ? (c.value[0] == '"' ? "x y" : c.value) : "<2>";
        EXPECT_EQ(ini.Get(nullptr, c.keyword), want) << c.after;
    }
}

// With no escapes a backslash is an ordinary character. Double quotes are the usual choice and
// single ones are used when the value contains a double quote; a value with both kinds cannot be
// written and is refused, with the text left empty.
TEST(IniFile, KeywordTextQuotesStringsWithoutEscapes) {
    struct Case {
        const char* value;
        const char* written;  // null: refused
    } cases[] = {
        {"plain", "S = \"plain\"\r\n"},
        {"a \\ b", "S = \"a \\ b\"\r\n"},
        {"say \"hi\"", "S = 'say \"hi\"'\r\n"},
        {"it's", "S = \"it's\"\r\n"},
        {"both ' and \"", nullptr},
    };
    for (const auto& c : cases) {
        Ini ini("");
        ini.ini.SetKeywordText(true);
        const tw::Result rc = SetIniKWStr(&ini.ini, nullptr, "S", c.value);
        if (!c.written) {
            EXPECT_EQ(rc, kFileErrBadArgument) << c.value;
            EXPECT_EQ(ini.Text(), "");
            continue;
        }
        ASSERT_EQ(rc, 0) << c.value;
        EXPECT_EQ(ini.Text(), c.written);
        EXPECT_EQ(ini.Get(nullptr, "S"), c.value);
    }
}
