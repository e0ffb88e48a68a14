/*
 * Checks that Windows-1252 file names convert to UTF-8 and back, that drive-letter paths and Linux
 * paths map to each other, and that an INI file can fill the drive table. The fixture points D: at
 * a temporary folder; its tests put files there and compare the answers with the spelling on disk.
 * The drive table outlives a single test, so it is reset before and after each fixture test.
 * Drives are numbered from A: as 0, which makes 2 C:, 3 D: and 4 E:.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>
#include <string>

#include "tw/testsupport/TempFolder.h"
#include "tw/platform/Drives.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/NameCodec.h"

using namespace tw::platform;
using tw::testing::TempFolder;

namespace {

class HostPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDriveTable();
        ASSERT_TRUE(SetDriveRoot(3, tmp.path()));  // D:
    }
    void TearDown() override { ResetDriveTable(); }
    // Folds the error code into the text, so one string comparison covers both outcomes: the path
    // when the code is 0, else "errno" and its number.
    std::string Resolve(const std::string& host) {
        std::string out;
        int e = ResolveHostPath(host, out);
        return e ? "errno " + std::to_string(e) : out;
    }
    TempFolder tmp;
};

}  // namespace

// Every assigned Windows-1252 byte converts as Python's own codec converts it.
TEST(NameCodec, MatchesPythonCodec) {
    // Python prints one line per byte, the hex of its UTF-8 form or a dash when unassigned; 0xE9
    // gives c3a9.
    FILE* p = popen("/usr/bin/python3 -c \"import sys\n"
                    "for b in range(256):\n"
                    "  try: sys.stdout.write(bytes([b]).decode('cp1252').encode('utf-8').hex()+'\\n')\n"
                    "  except UnicodeDecodeError: sys.stdout.write('-\\n')\"",
                    "r");
    ASSERT_NE(p, nullptr);
    char line[32];
    int checked = 0;
    for (int b = 0; b < 256 && fgets(line, sizeof line, p); ++b) {
        std::string want = line;
        want.pop_back();
        std::string utf8 = NameToUtf8(std::string(1, char(b)));
        std::string hex;
        // The unsigned type matters: a signed 0xC3 would widen to ffffffc3 under %02x.
        for (unsigned char c : utf8) {
            char h[3];
            snprintf(h, sizeof h, "%02x", c);
            hex += h;
        }
        if (want != "-") {
            EXPECT_EQ(hex, want) << "byte " << b;
            ++checked;
        }
        std::string back;  // every byte survives the round trip, assigned or not
        ASSERT_TRUE(NameFromUtf8(utf8, back));
        EXPECT_EQ(back, std::string(1, char(b)));
    }
    pclose(p);
    // Windows-1252 leaves 5 of the 256 bytes unassigned, so 251 remain. The count also fails the
    // test when Python does not run or ends early.
    EXPECT_EQ(checked, 251);
}

TEST(NameCodec, RefusesWhatWindows1252CannotShow) {
    std::string out;
    // In order: a sequence cut short, a wrong second byte, two valid characters outside
    // Windows-1252, and an overlong slash.
    for (const char* bad : {"\xe2\x82", "\xc3\x28", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xc0\xaf"})
        EXPECT_FALSE(NameFromUtf8(bad, out)) << bad;
    // 0xE9 and 0xC9 lie 0x20 apart but 0x9A and 0x8A only 0x10, so one fixed offset cannot fold
    // them all.
    EXPECT_TRUE(SameNameNoCase("Caf\xe9 \x9a", "CAF\xc9 \x8a"));
    // These two are 0x20 apart as well, yet they are the division and multiplication signs, not a
    // case pair.
    EXPECT_FALSE(SameNameNoCase("a\xf7", "a\xd7"));
}

TEST_F(HostPathTest, MatchesEachComponentWithoutRegardToCase) {
    tmp.Put("dir/file.txt", "x");
    tmp.Put("Mixed/Sub/Leaf", "y");
    tmp.Put("caf\xc3\xa9/x", "z");  // a UTF-8 name on disk
    struct {
        const char* host;
        std::string want;
    } cases[] = {
        {"d:\\Dir\\FILE.txt", tmp / "dir/file.txt"},
        {"D:/mixed/SUB/leaf", tmp / "Mixed/Sub/Leaf"},
        {"D:\\CAF\xc9\\X", tmp / "caf\xc3\xa9/x"},
        {"D:\\dir\\new\\deeper.txt", tmp / "dir/new/deeper.txt"},       // missing parts as given
        {"D:\\..\\..\\dir\\.\\file.txt", tmp / "dir/file.txt"},         // never above the root
        {"D:\\DIR\\File.TXT:afp_resource", tmp / "dir/file.txt:AFP_Resource"},
        {"D:\\dir\\file.txt:AFP_AfpInfo", tmp / "dir/file.txt:AFP_AfpInfo"},
        {"D:", tmp.path()},
        {"D:\\", tmp.path()},
        {"D:\\dir\\x?", "errno " + std::to_string(ENOENT)},
        {"D:\\dir\\a*b", "errno " + std::to_string(ENOENT)},
        {"D:\\dir\\f:other", "errno " + std::to_string(ENOENT)},
        {"D:\\dir\\:AFP_Resource", "errno " + std::to_string(ENOENT)},
        {"D:\\.:AFP_Resource", "errno " + std::to_string(ENOENT)},      // never beside the drive's folder
        {"D:\\dir\\..:AFP_AfpInfo", "errno " + std::to_string(ENOENT)},
        {"D:\\a\x01" "b", "errno " + std::to_string(ENOENT)},
        {"Q:\\file", "errno " + std::to_string(ENODEV)},
    };
    for (auto& c : cases) EXPECT_EQ(Resolve(c.host), c.want) << c.host;
}

TEST_F(HostPathTest, ExactMatchWinsOverOtherCase) {
    tmp.Put("name", "lower");
    tmp.Put("NAME", "upper");
    tmp.Put("Other", "o");
    EXPECT_EQ(Resolve("D:\\NAME"), tmp / "NAME");
    EXPECT_EQ(Resolve("D:\\name"), tmp / "name");
    // With no exact match the smaller name by byte value is taken: N is 0x4E, n is 0x6E.
    EXPECT_EQ(Resolve("D:\\Name"), tmp / "NAME");  // the smaller of the two, every time
    // A file created after the folder was listed is still found by another case.
    EXPECT_EQ(Resolve("D:\\OTHER"), tmp / "Other");
    tmp.Put("Later", "l");
    EXPECT_EQ(Resolve("D:\\LATER"), tmp / "Later");
}

TEST_F(HostPathTest, LinuxPathsBecomeHostPaths) {
    ASSERT_TRUE(SetDriveRoot(4, tmp / "e"));  // E: lies inside D:'s folder: the longer root wins
    struct {
        std::string linux;
        const char* want;
    } cases[] = {
        {tmp / "a/b.txt", "D:\\a\\b.txt"},
        {tmp / "e/x/../y", "E:\\y"},
        {tmp / "e", "E:\\"},
        {tmp / "caf\xc3\xa9", "D:\\caf\xe9"},
        {"/usr/bin", "C:\\usr\\bin"},
        {tmp / "bad\xe4\xb8\xad", nullptr},
        {tmp / "back\\slash", nullptr},
    };
    // A null `want` marks a path that has no host form, such as a name holding a backslash, which
    // would read as a separator.
    for (auto& c : cases) {
        std::string host;
        bool ok = HostPathFromLinux(c.linux, host);
        if (!c.want) {
            EXPECT_FALSE(ok) << c.linux;
        } else {
            EXPECT_TRUE(ok) << c.linux;
            EXPECT_EQ(host, c.want);
        }
    }
    // C: has the root "/" and so takes whatever no longer root matches; without it /usr/bin lies
    // on no drive.
    ClearDrive(2);
    std::string host;
    EXPECT_FALSE(HostPathFromLinux("/usr/bin", host));
}

TEST_F(HostPathTest, DriveTableFromIni) {
    tmp.Put("drives.ini",
            "[Other]\nF=/nowhere\n[drives]\n; a comment\n"
            " e = " + tmp.path() + " , cdrom , DISC1\nG=" + tmp.path() + "\nH=relative\nLong=/x\n");
    // Only E and G count: F stands in another section, H has a relative root, and Long is not a
    // single letter.
    EXPECT_EQ(LoadDriveTable(tmp / "drives.ini"), 2);
    ASSERT_NE(GetDrive(4), nullptr);
    EXPECT_EQ(GetDrive(4)->kind, kDriveCdRom);
    EXPECT_EQ(GetDrive(4)->label, "DISC1");
    EXPECT_EQ(GetDrive(6)->kind, kDriveFixed);
    EXPECT_EQ(GetDrive(5), nullptr);
    EXPECT_EQ(GetDrive(7), nullptr);
    // C: is not named in the file and keeps its default root.
    EXPECT_EQ(GetDrive(2)->root, "/");
    std::uint64_t freeBytes = 0, total = 0;
    EXPECT_EQ(GetDriveSpace(4, &freeBytes, &total), 0);
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeBytes, total);
    EXPECT_EQ(GetDriveSpace(9, &freeBytes, &total), ENODEV);
}
