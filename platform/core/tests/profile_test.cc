/*
 * Checks how INI profiles are read, listed and written, down to the exact bytes left in the file.
 * The fixture gives each test its own home folder; the tests place or inspect raw text there with
 * Write and Read, while the profile calls get bare file names that resolve into the same folder.
 * One sample text serves the reading, listing and editing tests, and the editing test applies each
 * change to a copy of it to get the expected result. The last fixture tests go through the drive
 * table and compare with Python's INI reader, and a final test covers the text parser alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tw/testsupport/TempHome.h"
#include "tw/platform/Drives.h"
#include "tw/platform/Home.h"
#include "tw/platform/Profile.h"
#include "tw/platform/ProfileText.h"

namespace tw::platform {
namespace {

// Holds a section split over two blocks that differ in case, with DEBUG in both, besides comments,
// odd spacing, quotes and a line without an equals sign. Three tests depend on its exact text, so
// a change here must be carried into their expected lists and replacements. The literal is broken
// after \xDC because the b and e that follow would be taken as further hex digits.
const char kSample[] =
    "; settings of the test\r\n"
    "[TWSetup]\r\n"
    "DEBUG = 1\r\n"
    "  Slice\t=  25  \r\n"
    "Title=Tarnwick Personal Server\r\n"
    "Quoted=\" padded \"\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    ";Hidden=1\r\n"
    "no equals sign here\r\n"
    "\r\n"
    "[ intl ]\r\n"
    "sDate=.\r\n"
    "iTime=1\r\n"
    "[twsetup]\r\n"
    "Later=from the second block\r\n"
    "debug=2\r\n"
    "[\xC4rger]\r\n"
    "\xDC" "ber=umlaut\r\n";

// A list of names as the list calls return it: each ended by a NUL.
std::string List(const std::vector<std::string>& names) {
    std::string s;
    // Adding the character '\0' appends a real NUL; adding the literal "\0" would append nothing.
    for (const std::string& n : names) s += n + '\0';
    return s;
}

class Profile : public testing::Test {
protected:
    // While this lives, the installation home is its folder, so a name like TWSPRA.INI is looked
    // up there and not in the working directory.
    TempHome home;
};

TEST_F(Profile, ReadsValues) {
    home.Write("TWSPRA.INI", kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::uint32_t size;
        const char* want;
    };
    // Section and key match without regard to case or outer blanks. One pair of enclosing quotes
    // is dropped, but a lone opening quote stays. Size 9 holds the 8 letters of Tarnwick and the
    // NUL. An empty value counts as found, so the default is used only when the key is missing,
    // and it loses its trailing blanks.
    const Case cases[] = {
        {"TWSetup", "DEBUG", "x", 64, "1"},
        {"twsetup", "debug", "x", 64, "1"},  // the first of two blocks wins
        {" TWSETUP ", " Debug ", "x", 64, "1"},
        {"TWSetup", "Slice", "x", 64, "25"},
        {"TWSetup", "Later", "x", 64, "from the second block"},
        {"TWSetup", "Title", "x", 9, "Tarnwick"},  // cut to the buffer
        {"TWSetup", "Title", "x", 1, ""},
        {"TWSetup", "Quoted", "x", 64, " padded "},
        {"TWSetup", "Half", "x", 64, "\"open"},
        {"TWSetup", "Empty", "x", 64, ""},
        {"TWSetup", "Hidden", "none", 64, "none"},
        {"TWSetup", ";Hidden", "none", 64, "none"},
        {"TWSetup", "no equals sign here", "none", 64, "none"},
        {"TWSetup", "Missing", "fallback  \t", 64, "fallback"},
        {"TWSetup", "Missing", nullptr, 64, ""},
        {"TWSetup", "Missing", "fallback", 5, "fall"},
        {"intl", "sDate", "/", 64, "."},
        {"INTL", "iTime", "0", 64, "1"},
        {"Nowhere", "DEBUG", "d", 64, "d"},
        {"\xE4RGER", "\xFC" "BER", "x", 64, "umlaut"},  // Windows-1252 letters fold too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key << " size " << c.size);
        char out[65];  // one byte more than the largest size
        // The filler makes a missing NUL or a write past `size` visible.
        std::memset(out, '#', sizeof out);
        std::uint32_t n = GetPrivateProfileString(c.section, c.key, c.def, out, c.size, "TWSPRA.INI");
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(n, std::strlen(c.want));
        EXPECT_EQ(out[c.size], '#');  // nothing written past the buffer
    }
    // With size 0 there is no room even for a NUL, so the buffer must stay as it was.
    char out[8] = "keep";
    EXPECT_EQ(GetPrivateProfileString("TWSetup", "DEBUG", "", out, 0, "TWSPRA.INI"), 0u);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(GetPrivateProfileString("TWSetup", "DEBUG", "", nullptr, 8, "TWSPRA.INI"), 0u);
}

TEST_F(Profile, ListsKeysAndSections) {
    home.Write("TWSPRA.INI", kSample);
    struct Case {
        const char* section;  // nullptr: list the sections
        std::uint32_t size;
        std::string want;     // the whole list with its final NUL
        std::uint32_t result;
    };
    // Both blocks of the section are merged in file order; the second debug is left out and the
    // first spelling kept.
    const std::string keys = List({"DEBUG", "Slice", "Title", "Quoted", "Half", "Empty", "Later"});
    const std::string sections = List({"TWSetup", "intl", "\xC4rger"});
    // The result leaves out the final NUL, so sDate and iTime with their own NULs give 12. A cut
    // list answers size - 2 and still ends in two NULs: size 10 keeps the 8 characters of DEBUG,
    // NUL, Sl. An empty list is two NULs and answers 0, and size 1 has room for just one NUL.
    const Case cases[] = {
        {"twSETUP", 128, keys + '\0', std::uint32_t(keys.size())},
        {"intl", 128, List({"sDate", "iTime"}) + '\0', 12},
        {nullptr, 128, sections + '\0', std::uint32_t(sections.size())},
        {"Nowhere", 128, std::string(2, '\0'), 0},
        {"twsetup", 10, std::string("DEBUG\0Sl\0\0", 10), 8},  // cut: two NULs at the end
        {"intl", 7, std::string("sDate\0\0", 7), 5},
        {"intl", 2, std::string(2, '\0'), 0},
        {"intl", 1, std::string(1, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.section ? c.section : "(sections)") << " size " << c.size);
        std::string out(c.size + 1, '#');
        // A null key asks for the key names and a null section for the section names; the default
        // plays no part in either.
        std::uint32_t n = GetPrivateProfileString(c.section, nullptr, "ignored", out.data(), c.size, "TWSPRA.INI");
        EXPECT_EQ(n, c.result);
        // The comparison goes by length because a C string comparison would stop at the first NUL
        // inside the list.
        EXPECT_EQ(out.substr(0, c.want.size()), c.want);
        EXPECT_EQ(out[c.size], '#');
    }
}

TEST_F(Profile, ReadsIntegers) {
    home.Write("X.INI",
               "[n]\nplain=42\nblanks=  -7  \nplus=+3\nhex=0x1F\nHEX=0XfFz\njunk=12abc\nletters=abc\n"
               "empty=\nquoted=\"5\"\nhuge=99999999999\nnegative huge=-99999999999\nminus=-\n");
    struct Case {
        const char* key;
        std::int32_t want;
    };
    // Reading takes an optional sign and then digits up to the first other character, so 12abc
    // gives 12 and letters gives 0. An empty value gives the default 99, like a missing key.
    // Numbers beyond 32 bits stop at the nearest limit. Asking for hex finds the first of the two
    // lines that differ only in case, 0x1F, which is 31.
    const Case cases[] = {
        {"plain", 42},  {"blanks", -7},     {"plus", 3},          {"hex", 31},
        {"junk", 12},   {"letters", 0},     {"empty", 99},        {"quoted", 5},
        {"missing", 99}, {"huge", INT32_MAX}, {"negative huge", INT32_MIN}, {"minus", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPrivateProfileInt("N", c.key, 99, "X.INI"), c.want) << c.key;
    }
    EXPECT_EQ(GetPrivateProfileInt("n", "plain", 99, "NOFILE.INI"), 99);
}

TEST_F(Profile, MissingFileGivesDefaultsAndEmptyLists) {
    char out[16];
    EXPECT_EQ(GetPrivateProfileString("s", "k", "dflt", out, sizeof out, "NOFILE.INI"), 4u);
    EXPECT_STREQ(out, "dflt");
    EXPECT_EQ(GetPrivateProfileString("s", nullptr, "dflt", out, sizeof out, "NOFILE.INI"), 0u);
    EXPECT_EQ(out[0], '\0');
    // Callers walk a list until they meet an empty name, so an empty list needs the second NUL
    // too.
    EXPECT_EQ(out[1], '\0');
    // Reading must not create the file.
    EXPECT_FALSE(std::filesystem::exists(home.File("NOFILE.INI")));
}

TEST_F(Profile, WritingCreatesFileSectionAndKey) {
    ASSERT_TRUE(WritePrivateProfileString("TWSetup", "DEBUG", "1", "NEW.INI"));
    ASSERT_TRUE(WritePrivateProfileString("TWSetup", "Slice", "10", "NEW.INI"));
    ASSERT_TRUE(WritePrivateProfileString("Colours", "Back", "0 0 255", "NEW.INI"));
    ASSERT_TRUE(WritePrivateProfileString("twsetup", "debug", "0", "new.ini"));  // same file, key and section
    // The last write changed only the value, so the key keeps its first spelling. A new section is
    // set off by a blank line.
    EXPECT_EQ(home.Read("NEW.INI"), "[TWSetup]\nDEBUG=0\nSlice=10\n\n[Colours]\nBack=0 0 255\n");
    EXPECT_EQ(GetPrivateProfileInt("TWSETUP", "SLICE", 0, "New.Ini"), 10);
    // On a case-sensitive disk a lookup by exact name would have made a second file here.
    EXPECT_FALSE(std::filesystem::exists(home.File("new.ini")));
}

TEST_F(Profile, WritingKeepsTheRestOfTheText) {
    home.Write("TWSPRA.INI", kSample);
    std::string expected = kSample;
    // Applies to the expected text the same edit the profile call should have made. It returns
    // nothing because ASSERT_NE needs a void function.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // Only the text after the equals sign is rewritten; the blanks and tab before it stay.
    ASSERT_TRUE(WritePrivateProfileString("twsetup", "slice", "30", "TWSPRA.INI"));
    replace("  Slice\t=  25  \r\n", "  Slice\t=30\r\n");
    // A new key goes into the first block of the section, after its last line that is not blank.
    ASSERT_TRUE(WritePrivateProfileString("TWSetup", "NewKey", "v", "TWSPRA.INI"));
    replace("no equals sign here\r\n", "no equals sign here\r\nNewKey=v\r\n");
    // A null value deletes the key's line, here one that stands in the second block.
    ASSERT_TRUE(WritePrivateProfileString("TWSetup", "Later", nullptr, "TWSPRA.INI"));
    replace("Later=from the second block\r\n", "");
    // A null key deletes the section with its header, while the blank line above it stays.
    ASSERT_TRUE(WritePrivateProfileString("intl", nullptr, nullptr, "TWSPRA.INI"));
    replace("[ intl ]\r\nsDate=.\r\niTime=1\r\n", "");
    ASSERT_TRUE(WritePrivateProfileString("Nowhere", "Gone", nullptr, "TWSPRA.INI"));  // nothing to do
    EXPECT_EQ(home.Read("TWSPRA.INI"), expected);
    // The new lines end in CR LF like the rest of the file.
    ASSERT_TRUE(WritePrivateProfileString("Added", "k", "v", "TWSPRA.INI"));
    EXPECT_EQ(home.Read("TWSPRA.INI"), expected + "\r\n[Added]\r\nk=v\r\n");
}

TEST_F(Profile, RefusesWhatCannotBeStored) {
    home.Write("A.INI", "[s]\nk=1");  // no line end on the last line
    // Each row would give text that reads back differently: the key a=b with value v would become
    // a=b=v, which no longer shows where the key ends, and a line break would start a line of its
    // own.
    const char* bad[][3] = {
        {nullptr, "k", "v"},   {"", "k", "v"},       {"s]x", "k", "v"}, {"s", "", "v"},
        {"s", "a=b", "v"},     {"s", "[k", "v"},     {"s", ";k", "v"},  {"s", "k", "two\nlines"},
        {"s", "k\r", "v"},     {"a\nb", "k", "v"},
    };
    for (auto& b : bad) {
        EXPECT_FALSE(WritePrivateProfileString(b[0], b[1], b[2], "A.INI")) << (b[0] ? b[0] : "null") << "/" << b[1];
    }
    EXPECT_EQ(home.Read("A.INI"), "[s]\nk=1");
    ASSERT_TRUE(WritePrivateProfileString("s", "j", "2", "A.INI"));
    // The unfinished last line first gets its line end, or the new key would run on as k=1j=2.
    EXPECT_EQ(home.Read("A.INI"), "[s]\nk=1\nj=2\n");
    // A folder where the file should be is never replaced.
    std::filesystem::create_directory(home.File("DIR.INI"));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "DIR.INI"));
    EXPECT_TRUE(std::filesystem::is_directory(home.File("DIR.INI")));
}

TEST_F(Profile, WritesThroughLinksAndKeepsPermissions) {
    home.Write("real.ini", "[s]\nk=1\n");
    // Mode 0600 is narrower than what a new file usually gets, so a rewrite that fails to carry
    // the mode over shows up below.
    chmod(home.File("real.ini").c_str(), 0600);
    std::filesystem::create_symlink(home.File("real.ini"), home.File("LINK.INI"));
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "2", "LINK.INI"));
    // Replacing the file under the link's own name would turn the link into a plain file and leave
    // real.ini unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(home.File("LINK.INI")));
    EXPECT_EQ(home.Read("real.ini"), "[s]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(stat(home.File("real.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the profile is left in the folder: no temporary file behind.
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(home.path())) names.push_back(e.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LINK.INI", "real.ini"}));
}

TEST_F(Profile, DefaultProfileAndHome) {
    EXPECT_EQ(InstallationHome(), home.path());
    // The calls without a file name work on WIN.INI in the home.
    ASSERT_TRUE(WriteProfileString("intl", "sDate", "-"));
    EXPECT_EQ(home.Read("WIN.INI"), "[intl]\nsDate=-\n");
    char out[8];
    EXPECT_EQ(GetProfileString("INTL", "SDATE", "/", out, sizeof out), 1u);
    EXPECT_STREQ(out, "-");
    EXPECT_EQ(GetProfileInt("intl", "iTime", 7), 7);
    // A name with a folder is a path of its own, not in the home.
    const std::string elsewhere = home.File("sub");
    std::filesystem::create_directory(elsewhere);
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "1", (elsewhere + "/P.INI").c_str()));
    EXPECT_EQ(ResolveHomeFile(elsewhere + "/P.INI"), elsewhere + "/P.INI");
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/P.INI"));
    // Without TW_HOME the working directory is the home.
    unsetenv("TW_HOME");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(InstallationHome(), cwd);
    // Only the folder and its slash are compared, whatever spelling the file name gets.
    EXPECT_EQ(ResolveHomeFile("WIN.INI").substr(0, std::strlen(cwd) + 1), std::string(cwd) + "/");
}

TEST_F(Profile, HostPathsGoThroughTheDriveTable) {
    std::filesystem::create_directory(home.File("Conf"));
    SetDriveRoot(3, home.path());  // D:
    // The existing folder Conf is found by another case, while Host.ini does not exist yet and
    // keeps the spelling given.
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", "D:\\conf\\Host.ini"));
    EXPECT_EQ(home.Read("Conf/Host.ini"), "[s]\nk=v\n");
    char out[8];
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", out, sizeof out, "d:\\CONF\\HOST.INI"), 1u);
    EXPECT_STREQ(out, "v");
    // A drive that is not in the table: defaults, and nothing written anywhere.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "Q:\\X.INI"));
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 5, "Q:\\X.INI"), 5);
    // The table would otherwise keep D: pointing at this test's folder, since the fixture itself
    // does not reset it.
    ResetDriveTable();
}

// Python's own INI reader agrees with what the profile calls write.
TEST_F(Profile, PythonReadsWhatWeWrite) {
    ASSERT_TRUE(WritePrivateProfileString("TWSetup", "DEBUG", "1", "PY.INI"));
    ASSERT_TRUE(WritePrivateProfileString("TWSetup", "TWPO", "C:\\PPO", "PY.INI"));
    ASSERT_TRUE(WritePrivateProfileString("Colours", "Back", "0 128 255", "PY.INI"));
    // Written after Colours, yet it must land in TWSetup, as the expected line shows.
    ASSERT_TRUE(WritePrivateProfileString("TWSetup", "Slice", "10", "PY.INI"));
    const std::string cmd =
        "/usr/bin/python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
        "c.read(sys.argv[1]); print(';'.join(s+':'+k+'='+v for s in c.sections() for k,v in c[s].items()))\" " +
        home.File("PY.INI");
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(pclose(p), 0);
    // ConfigParser turns keys to lower case but leaves section names alone, hence debug beside
    // TWSetup.
    EXPECT_STREQ(line, "TWSetup:debug=1;TWSetup:twpo=C:\\PPO;TWSetup:slice=10;Colours:back=0 128 255\n");
}

TEST(ProfileText, ParsingAndPrintingKeepsTheText) {
    // Mixed line ends, a missing last line end, stray CRs, an unclosed header and empty names must
    // all come back byte for byte.
    const std::string texts[] = {kSample, "", "\n", "no line end", "[a]\r\nk=v\nmixed=ends\r\n[b", "\r\r\n=\n[]\n"};
    for (const std::string& t : texts) EXPECT_EQ(ProfileText(t).Text(), t);
}

}  // namespace
}  // namespace tw::platform
