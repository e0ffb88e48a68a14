/*
 * Tests the path helpers with tables of inputs and exact results. Most helpers edit a caller's
 * buffer in place, so the tests copy each input into a buffer first and compare the whole text
 * afterwards. Limits are checked from both sides, with the longest input that fits and one
 * character more. Only the last test touches the disk: it maps a drive letter to a temporary
 * folder and must reset the shared drive table when done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tw/testsupport/TempHome.h"
#include "tw/foundation/PathUtil.h"
#include "tw/platform/Drives.h"

namespace tw::foundation {
namespace {

// Runs an in-place routine on a copy of the text in a path-sized buffer.
template <typename F>
std::string InPlace(const std::string& text, F f) {
    char buf[kMaxForkPathLength + 1] = {};
    std::strcpy(buf, text.c_str());
    f(buf);
    return buf;
}

TEST(PathUtil, JoinPath) {
    struct Case {
        std::string path, name, want;
    };
    // A backslash is added only where one is needed: not after a colon, not after an existing
    // backslash, and not after an empty path. One at the start of the name is not doubled. In the
    // last row 200 + 1 + 54 = 255 characters just fit a 256-byte buffer.
    const Case cases[] = {
        {"C:", "x", "C:x"},
        {"C:\\", "x", "C:\\x"},
        {"C:\\dir", "\\x", "C:\\dir\\x"},
        {"C:\\dir\\", "\\x", "C:\\dir\\x"},
        {"C:\\dir", "x", "C:\\dir\\x"},
        {"", "name", "name"},
        {"dir", "", "dir\\"},
        {std::string(200, 'a'), std::string(54, 'b'), std::string(200, 'a') + "\\" + std::string(54, 'b')},
    };
    for (const Case& c : cases) {
        char buf[256];
        std::strcpy(buf, c.path.c_str());
        EXPECT_EQ(JoinPath(buf, c.name.c_str()), buf) << c.path << " + " << c.name;
        EXPECT_EQ(std::string(buf), c.want) << c.path << " + " << c.name;
    }
    char buf[256];
    const std::string longPath(200, 'a');
    std::strcpy(buf, longPath.c_str());
    // With the separator this makes 200 + 1 + 55 = 256 characters, one too many. The join must
    // return null and leave the path as it was, not half extended.
    EXPECT_EQ(JoinPath(buf, std::string(55, 'b').c_str()), nullptr);  // 256 characters
    EXPECT_EQ(std::string(buf), longPath);
    EXPECT_EQ(JoinPath(buf, nullptr), buf);
    EXPECT_EQ(JoinPath(nullptr, "x"), nullptr);
    EXPECT_EQ(std::string(buf), longPath);
}

TEST(PathUtil, InPlaceEdits) {
    struct Case {
        const char* what;
        void (*f)(char*);
        std::string in, want;
    };
    // StripTrailingSlash removes a single backslash and leaves "C:\\" and "ab\\" alone. StripLeaf
    // keeps a root or drive prefix. SanitiseName with false drops separators and cuts the name to
    // 31 characters; with true it keeps them and cuts each component to 31, as the last row shows.
    // The lambdas fix that flag so that every routine fits one function pointer type.
    const Case cases[] = {
        {"root", NormaliseDriveRoot, "C:", "C:\\"},
        {"root", NormaliseDriveRoot, "C:\\", "C:\\"},
        {"root", NormaliseDriveRoot, "C:x", "C:x"},
        {"strip", StripTrailingSlash, "C:\\dir\\", "C:\\dir"},
        {"strip", StripTrailingSlash, "C:\\dir\\\\", "C:\\dir\\"},
        {"strip", StripTrailingSlash, "C:\\", "C:\\"},
        {"strip", StripTrailingSlash, "ab\\", "ab\\"},
        {"leaf", StripLeaf, "C:\\prog\\run.exe", "C:\\prog"},
        {"leaf", StripLeaf, "C:run.exe", "C:"},
        {"leaf", StripLeaf, "C:\\run.exe", "C:\\"},
        {"leaf", StripLeaf, "\\run.exe", "\\"},
        {"leaf", StripLeaf, "run.exe", ""},
        {"leaf", StripLeaf, "a\\b:c\\d", "a\\b:c"},
        {"drive", DriveRootOf, "d:\\x\\y", "d:\\"},
        {"drive", DriveRootOf, "D:", "D:\\"},
        {"drive", DriveRootOf, "\\\\server\\share", "\\\\server\\share"},
        {"drive", DriveRootOf, "1:\\x", "1:\\x"},
        {"name", [](char* s) { SanitiseName(s, false); }, "a:b*c", "abc"},
        {"name", [](char* s) { SanitiseName(s, false); }, std::string(40, 'n'), std::string(31, 'n')},
        {"name", [](char* s) { SanitiseName(s, false); }, "<\"what?\">|/\\", "what"},
        {"name", [](char* s) { SanitiseName(s, true); }, "C:\\a*b\\c?d", "C:\\ab\\cd"},
        {"name", [](char* s) { SanitiseName(s, true); },
         std::string(40, 'x') + "/" + std::string(35, 'y'), std::string(31, 'x') + "/" + std::string(31, 'y')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InPlace(c.in, c.f), c.want) << c.what << " " << c.in;
    }
}

TEST(PathUtil, SplitPath) {
    struct Case {
        std::string path, folder, leaf;
    };
    const Case cases[] = {
        {"C:\\a\\b.txt", "C:\\a", "b.txt"},
        {"b.txt", "", "b.txt"},
        {"C:\\b.txt", "C:\\", "b.txt"},
        {"C:b.txt", "C:", "b.txt"},
        {"\\b.txt", "\\", "b.txt"},
        {"C:\\a\\", "C:\\a", ""},
        {"C:\\a\\" + std::string(40, 'L'), "C:\\a", std::string(31, 'L')},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char folder[256], leaf[32];
        // The filler exposes a missing terminator: the 40-character leaf must be cut to 31 so that
        // its zero still fits the 32 bytes.
        std::memset(leaf, '#', sizeof leaf);
        SplitPath(c.path.c_str(), folder, leaf);
        EXPECT_EQ(std::string(folder), c.folder) << c.path;
        EXPECT_EQ(std::string(leaf), c.leaf) << c.path;
        SplitPath(c.path.c_str(), nullptr, leaf);
        SplitPath(c.path.c_str(), folder, nullptr);
    }
}

TEST(PathUtil, ForkSuffix) {
    char buf[kMaxForkPathLength + 1];
    std::strcpy(buf, "C:\\a.txt");
    EXPECT_EQ(AddForkSuffix(buf, 1), 0);
    EXPECT_STREQ(buf, "C:\\a.txt:AFP_Resource");
    EXPECT_EQ(AddForkSuffix(buf, 0), 0);
    EXPECT_EQ(AddForkSuffix(buf, 2), 0);
    EXPECT_STREQ(buf, "C:\\a.txt:AFP_Resource");
    // The suffix ":AFP_Resource" has 13 characters, so this path grows to exactly the limit. One
    // more character gives 4105 and leaves the path without any part of the suffix.
    const std::string fits(kMaxForkPathLength - 13, 'p');
    std::strcpy(buf, fits.c_str());
    EXPECT_EQ(AddForkSuffix(buf, 1), 0);
    EXPECT_EQ(std::strlen(buf), std::size_t(kMaxForkPathLength));
    std::strcpy(buf, (fits + "p").c_str());
    EXPECT_EQ(AddForkSuffix(buf, 1), 4105);
    EXPECT_EQ(std::string(buf), fits + "p");
}

TEST(PathUtil, Characters) {
    const char* s = "abc:def\\g";
    EXPECT_EQ(FindFirstOf(s, ":\\"), s + 3);
    EXPECT_EQ(FindFirstOf(s, "xyz"), nullptr);
    EXPECT_EQ(FindFirstOf("", "a"), nullptr);
    EXPECT_EQ(FindFirstOf(s, ""), nullptr);
    int invalid = 0;
    // Counting over all nonzero bytes shows that the nine characters below are the only invalid
    // ones, so control characters and bytes above 127 are accepted.
    for (int c = 1; c < 256; ++c) invalid += !IsValidNameChar(static_cast<char>(c));
    EXPECT_EQ(invalid, 9);
    for (char c : std::string(":/\\<>|\"*?")) EXPECT_FALSE(IsValidNameChar(c)) << c;
}

TEST(PathUtil, GetPathComponent) {
    struct Case {
        std::string path;
        int n;
        Result result;
        std::string want;
    };
    // Components count from 0 after any drive and leading backslash. Past the last one the result
    // is 4107, and a trailing backslash adds no empty component. A negative index or a path over
    // 255 characters gives 4125: 3 + 253 = 256 fails, 3 + 252 = 255 passes.
    const Case cases[] = {
        {"C:\\a\\bb\\ccc", 0, 0, "a"},
        {"C:\\a\\bb\\ccc", 1, 0, "bb"},
        {"C:\\a\\bb\\ccc", 2, 0, "ccc"},
        {"C:\\a\\bb\\ccc", 3, 4107, ""},
        {"C:\\a\\", 1, 4107, ""},
        {"C:a\\b", 1, 0, "b"},
        {"\\top\\next", 0, 0, "top"},
        {"rel\\x", 1, 0, "x"},
        {"C:\\", 0, 4107, ""},
        {"C:\\a", -1, 4125, ""},
        {"C:\\" + std::string(253, 'x'), 0, 4125, ""},
        {"C:\\" + std::string(252, 'x'), 0, 0, std::string(252, 'x')},
    };
    for (const Case& c : cases) {
        char out[256] = "";
        EXPECT_EQ(GetPathComponent(c.path.c_str(), c.n, out), c.result) << c.path << " " << c.n;
        if (c.result == 0) {
            EXPECT_EQ(std::string(out), c.want) << c.path << " " << c.n;
        }
    }
}

TEST(PathUtil, FoldersThroughTheDriveTable) {
    TempHome dir;
    std::filesystem::create_directories(dir.File("Data/Sub"));
    dir.Write("Data/file.txt", "x");
    // Drives are numbered from A as 0, so 3 is D.
    platform::SetDriveRoot(3, dir.path());  // D:
    struct Case {
        const char* folder;
        const char* name;
        bool isDirectory, isValid;
    };
    const Case cases[] = {
        {"D:\\Data", nullptr, true, true},
        {"d:\\DATA\\sub", nullptr, true, true},  // names match whatever their case
        {"D:\\Data", "Sub", true, true},
        {"D:\\Data\\file.txt", nullptr, false, false},
        {"D:\\Data", "missing", false, false},
        {"D:", nullptr, true, true},
        {"D:\\", nullptr, true, true},
        {"Q:", nullptr, false, false},  // no such drive
        {"Q:\\Data", nullptr, false, false},
        {"", nullptr, false, false},
    };
    for (const Case& c : cases) {
        std::string path = c.folder;
        if (c.name) path += std::string("\\") + c.name;
        EXPECT_EQ(IsDirectory(path.c_str()), c.isDirectory) << path;
        EXPECT_EQ(IsValidFolder(c.folder, c.name), c.isValid) << path;
    }
    // Joined, this would be 7 + 1 + 250 = 258 characters, over the 255 limit.
    EXPECT_FALSE(IsValidFolder("D:\\Data", std::string(250, 'n').c_str()));  // too long to join
    EXPECT_FALSE(IsValidFolder(nullptr, nullptr));
    // The table outlives this test, and its entry would otherwise still name the temporary folder.
    // The checks above are EXPECTs, which do not return early, so this line is reached even when
    // one fails.
    platform::ResetDriveTable();
}

}  // namespace
}  // namespace tw::foundation
