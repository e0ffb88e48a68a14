/*
 * Checks CTextFile's line reading and writing on real files in a temporary folder that stands in
 * for drive D:. Table cases fix the text, result and position of single calls, and separate tests
 * cover the read limit, refused arguments and line ends on writing. A random test runs the file
 * object beside a model made of a byte string, a position and a limit. Both take the same steps,
 * so each step's outcome depends on the state left by the ones before it.
 */
#include "tw/foundation/CTextFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tw/testsupport/TempFolder.h"
#include "tw/platform/Drives.h"

using namespace tw::foundation;
using tw::Result;
using tw::testing::TempFolder;
namespace pf = tw::platform;

namespace {

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The drive table outlives a test, so it is reset on both sides of each one; drive 3 is
        // the D: of the paths below.
        pf::ResetDriveTable();
        pf::SetDriveRoot(3, tmp.path());
    }
    void TearDown() override { pf::ResetDriveTable(); }
    // Writes the bytes to disk first, then opens them through the mapped drive. The checks are
    // EXPECT because gtest's ASSERT can only return from a void function.
    std::unique_ptr<CTextFile> OpenText(const std::string& bytes, std::uint32_t access = fsRead) {
        tmp.Put("t.txt", bytes);
        auto f = std::make_unique<CTextFile>();
        EXPECT_EQ(f->SetPathC("D:\\t.txt"), 0);
        EXPECT_EQ(f->Open(access, 0), 0);
        return f;
    }
    TempFolder tmp;
};

struct Line {
    std::string text;
    Result result;
    std::int32_t position;  // after the call
};

// The line reader as written out step by step: read n bytes at p, split, set the position back.
Line ReferenceReadLine(const std::string& file, std::int32_t& p, std::int32_t n, std::int32_t limit) {
    // A request for no bytes answers end of file wherever p stands, and p stays.
    if (n == 0) return {"", kFileErrEOF, p};
    if (limit >= 0) {
        if (p >= limit) return {"", kFileErrEOF, p};
        // The cut n also replaces the caller's count in the end-of-file test below, so a read
        // shortened only by the limit still answers 0. With p = 4, limit 6 and n = 20, n becomes
        // 2.
        if (p + n > limit) n = limit - p;
    }
    // p may lie past the end after a seek; without the floor at 0 the count would go negative.
    std::int32_t avail = std::max<std::int32_t>(0, std::int32_t(file.size()) - p);
    std::int32_t got = std::min(n, avail);
    // substr throws when its start is beyond the string, so p is held to the file size.
    std::string bytes = file.substr(std::size_t(std::min<std::int32_t>(p, std::int32_t(file.size()))), std::size_t(got));
    std::int32_t i = 0;
    while (i < got && bytes[i] != '\r' && bytes[i] != '\n') ++i;
    std::string text = bytes.substr(0, std::size_t(i));
    std::int32_t k = got;
    if (i < got) {
        k = i + 1;
        // Two different end characters make one line end, two equal ones make two. A pair is
        // joined only inside the bytes read: "ab\r\n" read with n = 3 stops after the CR, and the
        // LF gives an empty line on the next call.
        if (k < got && (bytes[k] == '\r' || bytes[k] == '\n') && bytes[k] != bytes[i]) ++k;
    }
    // Bytes left over after the line end mean success, even when the read itself came up short.
    if (k < got) {
        p += k;
        return {text, 0, p};
    }
    p += got;
    // A short read reports end of file along with its text, even if a line end closed it: the last
    // "cd\n" with n = 10 gives "cd" and the error.
    return {text, got < n ? kFileErrEOF : 0, p};
}

}  // namespace

TEST_F(TextFileTest, EveryLineEndStyle) {
    struct {
        const char* name;
        std::string bytes;
        std::int32_t room;
        std::vector<Line> lines;
    } cases[] = {
        {"CR LF", "ab\r\ncd", 10, {{"ab", 0, 4}, {"cd", kFileErrEOF, 6}}},
        {"LF", "ab\ncd\n", 10, {{"ab", 0, 3}, {"cd", kFileErrEOF, 6}, {"", kFileErrEOF, 6}}},
        {"CR", "ab\rcd\r", 10, {{"ab", 0, 3}, {"cd", kFileErrEOF, 6}}},
        {"LF CR", "ab\n\rcd", 10, {{"ab", 0, 4}, {"cd", kFileErrEOF, 6}}},
        {"LF LF: an empty line", "ab\n\ncd", 10, {{"ab", 0, 3}, {"", 0, 4}, {"cd", kFileErrEOF, 6}}},
        {"CR CR: an empty line", "ab\r\rcd", 10, {{"ab", 0, 3}, {"", 0, 4}, {"cd", kFileErrEOF, 6}}},
        {"CR LF CR LF", "\r\n\r\nx", 10, {{"", 0, 2}, {"", 0, 4}, {"x", kFileErrEOF, 5}}},
        {"a long line in pieces", "abcdefgh\n", 3, {{"abc", 0, 3}, {"def", 0, 6}, {"gh", 0, 9}, {"", kFileErrEOF, 9}}},
        {"an empty file", "", 10, {{"", kFileErrEOF, 0}}},
    };
    for (auto& c : cases) {
        auto f = OpenText(c.bytes);
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // One byte beyond the room holds the terminating zero; the 'Z' filling shows that
            // ReadLine wrote it.
            std::vector<char> buf(std::size_t(c.room) + 1, 'Z');
            std::int32_t n = c.room;
            Result r = f->ReadLine(buf.data(), &n);
            EXPECT_EQ(r, c.lines[i].result) << c.name << " line " << i;
            EXPECT_EQ(std::string(buf.data(), std::size_t(n)), c.lines[i].text) << c.name << " line " << i;
            EXPECT_EQ(buf[std::size_t(n)], 0) << c.name;
            EXPECT_EQ(f->Sense(), c.lines[i].position) << c.name << " line " << i;
        }
    }
}

TEST_F(TextFileTest, ReadLimitAndArguments) {
    auto f = OpenText("one\ntwo\nthree\n");
    char buf[32];
    std::int32_t n;
    ASSERT_EQ(f->SetReadLimit(6), 0);
    n = 20;
    EXPECT_EQ(f->ReadLine(buf, &n), 0);
    EXPECT_STREQ(buf, "one");
    n = 20;
    EXPECT_EQ(f->ReadLine(buf, &n), 0);  // cut by the limit: "tw", a full read
    EXPECT_STREQ(buf, "tw");
    EXPECT_EQ(f->Sense(), 6);
    n = 20;
    EXPECT_EQ(f->ReadLine(buf, &n), kFileErrEOF);  // at the limit: nothing read
    EXPECT_EQ(n, 0);
    EXPECT_EQ(f->Sense(), 6);
    ASSERT_EQ(f->SetReadLimit(-1), 0);
    EXPECT_EQ(f->SetReadLimit(-2), kFileErrBadName);
    n = 20;
    // Reading resumes at 6, inside "two", which shows that the refused -2 left the file without a
    // limit.
    EXPECT_EQ(f->ReadLine(buf, &n), 0);
    EXPECT_STREQ(buf, "o");
    for (std::int32_t bad : {-1, 65536}) {
        n = bad;
        EXPECT_EQ(f->ReadLine(buf, &n), kFileErrBadArgument) << bad;
    }
    EXPECT_EQ(f->ReadLine(nullptr, &n), kFileErrBadArgument);
    EXPECT_EQ(f->ReadLine(buf, nullptr), kFileErrBadArgument);
    // Zero is a valid size, unlike the ones above, but answers end of file although bytes remain.
    n = 0;
    EXPECT_EQ(f->ReadLine(buf, &n), kFileErrEOF);
    EXPECT_EQ(f->GetKind(), kFileKindText);
}

TEST_F(TextFileTest, WriteLineWithEachLineEnd) {
    tmp.Put("w.txt", "");
    CTextFile f;
    ASSERT_EQ(f.SetPathC("D:\\w.txt"), 0);
    ASSERT_EQ(f.Open(fsWrite, 0), 0);
    struct {
        const char* end;
        const char* text;
        // Text length plus line end: "x" with the default CR LF gives 1 + 2 = 3.
        std::int32_t reported;
    } lines[] = {{nullptr, "x", 3}, {"\n", "unix", 5}, {"", "bare", 4}, {"\n\r", "odd", 5}};
    for (auto& l : lines) {
        if (l.end) { ASSERT_EQ(f.SetLineEnd(l.end), 0); }
        std::int32_t n = std::int32_t(std::strlen(l.text));
        ASSERT_EQ(f.WriteLine(l.text, &n), 0);
        EXPECT_EQ(n, l.reported) << l.text;
    }
    EXPECT_EQ(f.SetLineEnd("\r\n\r"), kFileErrBadName);
    EXPECT_EQ(f.WriteLine("x", nullptr), kFileErrBadArgument);
    f.Close(1);
    // "bare" runs into "odd" because its line end was empty, and the two refused calls before
    // Close left no bytes.
    EXPECT_EQ(tmp.Get("w.txt"), "x\r\nunix\nbareodd\n\r");
}

// Line reading may read ahead, but every position and byte seen from outside is that of
// the plain algorithm, whatever other calls come between the lines.
TEST_F(TextFileTest, ReadAheadIsInvisible) {
    // The fixed seed repeats the same steps on every run, so a reported round and step can be
    // found again.
    std::mt19937 rng(42);
    const char alphabet[] = "ab\r\n\n\rxyz";
    for (int round = 0; round < 40; ++round) {
        std::string file;
        std::size_t size = rng() % 3000;
        // Four of the nine characters are line ends, which makes pairs and empty lines frequent;
        // the - 1 leaves out the string's closing zero.
        for (std::size_t i = 0; i < size; ++i) file += alphabet[rng() % (sizeof alphabet - 1)];
        auto f = OpenText(file, fsRead | fsWrite);
        std::int32_t p = 0, limit = -1;
        for (int step = 0; step < 400; ++step) {
            int what = int(rng() % 10);
            if (what < 6) {
                std::int32_t n = std::int32_t(rng() % 40);
                std::vector<char> buf(std::size_t(n) + 1);
                std::int32_t len = n;
                Result r = f->ReadLine(buf.data(), &len);
                Line want = ReferenceReadLine(file, p, n, limit);
                ASSERT_EQ(r, want.result) << "round " << round << " step " << step;
                ASSERT_EQ(std::string(buf.data(), std::size_t(len)), want.text);
                ASSERT_EQ(f->Sense(), want.position);
            } else if (what == 6) {
                // Reaches from 0 to one past the end, so reads from beyond the file are tried too.
                p = std::int32_t(rng() % (file.size() + 2));
                ASSERT_EQ(f->Seek(p, kSeekStart), p);
            } else if (what == 7) {
                char buf[8];
                std::int32_t n = 8;
                Result r = f->Read(buf, &n);
                // Counted to the end of the file and not to the limit, which binds ReadLine but
                // not Read.
                std::int32_t avail = std::max<std::int32_t>(0, std::int32_t(file.size()) - p);
                ASSERT_EQ(n, std::min(8, avail));
                ASSERT_EQ(r, avail < 8 ? kFileErrEOF : 0);
                ASSERT_EQ(std::string(buf, std::size_t(n)), file.substr(std::min<std::size_t>(std::size_t(p), file.size()), std::size_t(n)));
                p += n;
            } else if (what == 8 && std::size_t(p) <= file.size()) {
                // Overwrite two bytes in place: later lines must see them.
                ASSERT_EQ(f->Write("\n\n", 2), 0);
                // At the last byte this replaces one and adds one, and at the end it appends both,
                // as the write does to the file.
                file.replace(std::size_t(p), 2, "\n\n");
                p += 2;
                if (file.size() < std::size_t(p)) file.resize(std::size_t(p));
            } else {
                // The limit may fall behind p, where ReadLine must answer end of file without
                // moving.
                limit = (rng() % 3 == 0) ? -1 : std::int32_t(rng() % (file.size() + 1));
                ASSERT_EQ(f->SetReadLimit(limit), 0);
            }
        }
    }
}
