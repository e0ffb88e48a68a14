/*
 * Checks the file layer on times, error codes, file information, folder searches, path limits and
 * drives. The time tests compare each conversion with the C library's calendar or with plain
 * integer arithmetic. The tests that touch files use a fixture that maps drive D: to a temporary
 * folder, put files there with host calls and look at them through "D:\\" paths. Several results
 * share one pattern: values too large for 32 bits saturate or turn into 0, and they must not wrap.
 */
#include "tw/foundation/LBFile.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "FileSupport.h"
#include "tw/foundation/Debug.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/platform/Clock.h"
#include "tw/platform/Drives.h"

using namespace tw::foundation;
using tw::testing::TempFolder;
using tw::Result;
namespace pf = tw::platform;

namespace {

// Seconds from 1904-01-01 to 1970-01-01: 24107 days of 86400 seconds.
constexpr long long kMacToUnix = 2082844800LL;

long long Timegm(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
    return timegm(&t);
}

// Packs the fields without checking them, so that month 13 or hour 24 reaches the converter as
// given. Seconds are stored halved: 58 becomes 29, the highest valid step, and 60 becomes 30,
// which must be refused.
std::uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
    return (std::uint32_t(y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s / 2);
}

// The script stands in single quotes on the shell's command line, so it may use only double quotes
// itself. If the pipe cannot be opened the result is empty and the caller's comparison fails.
std::string Python(const std::string& script) {
    std::string cmd = "/usr/bin/python3 -c '" + script + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}

// Drive numbers count from A: as 0, so 3 is D:. The table is reset before and after each test
// because it outlives the fixture, and the reset in TearDown comes before tmp is destroyed.
class LBFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf::ResetDriveTable();
        pf::SetDriveRoot(3, tmp.path(), pf::kDriveFixed, "MY.DISK");
    }
    void TearDown() override { pf::ResetDriveTable(); }
    TempFolder tmp;
};

int gIdle = 0;
// Adds the context instead of 1, so the total also shows that the right context was passed.
void CountIdle(std::uint32_t context) { gIdle += int(context); }

}  // namespace

TEST(LBTime, DosTimesAgainstTheCLibraryCalendar) {
    struct {
        int y, mo, d, h, mi, s;
        long long unix;  // -1: take timegm of the same fields
    } cases[] = {
        {1980, 1, 1, 0, 0, 0, -1},
        {1996, 2, 29, 23, 59, 58, -1},
        {2000, 2, 29, 12, 0, 0, -1},
        {2024, 12, 31, 23, 59, 58, -1},
        {1981, 2, 29, 10, 0, 0, Timegm(1981, 3, 1, 10, 0, 0)},  // accepted in any year
        {1999, 2, 30, 0, 0, 0, 0},
        {1999, 4, 31, 0, 0, 0, 0},
        {1999, 0, 10, 0, 0, 0, 0},   // month 0
        {1999, 13, 10, 0, 0, 0, 0},
        {1999, 5, 0, 0, 0, 0, 0},    // day 0
        {1999, 5, 1, 24, 0, 0, 0},
        {1999, 5, 1, 0, 60, 0, 0},
        {1999, 5, 1, 0, 0, 60, 0},   // 30 two-second steps
        {2099, 1, 1, 0, 0, 0, 0},    // after the present
    };
    for (auto& c : cases) {
        // A want of 0 means the time must be refused, which is why the epoch shift is left out for
        // it below. 29 February 1981 is the exception among the bad dates: it comes out as 1
        // March.
        long long want = c.unix == -1 ? Timegm(c.y, c.mo, c.d, c.h, c.mi, c.s) : c.unix;
        std::uint32_t got = LBDosTimeToMacSeconds(Dos(c.y, c.mo, c.d, c.h, c.mi, c.s));
        EXPECT_EQ(got, want == 0 ? 0u : std::uint32_t(want + kMacToUnix))
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
    }
    EXPECT_EQ(LBDosTimeToMacSeconds(0), 0u);
    // "After the present" is judged by the project clock.
    tw::platform::ManualClock clock(Timegm(2001, 1, 1, 0, 0, 0));
    tw::platform::ScopedClock use(clock);
    // The clock stands at midnight. The time two seconds before it converts, and the one two
    // seconds after it, a single DOS step, gives 0.
    EXPECT_EQ(LBDosTimeToMacSeconds(Dos(2000, 12, 31, 23, 59, 58)),
              std::uint32_t(Timegm(2000, 12, 31, 23, 59, 58) + kMacToUnix));
    EXPECT_EQ(LBDosTimeToMacSeconds(Dos(2001, 1, 1, 0, 0, 2)), 0u);
}

TEST(LBTime, CalendarDatesAgainstTimegm) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        // Years run from 1970 to 2106, so some draws pass the 32-bit end in February 2106 and must
        // give 0. Days stop at 28 to keep every draw a real date, and the fixed seed makes a
        // failure repeatable.
        int y = 1970 + int(rng() % 137), mo = 1 + int(rng() % 12), d = 1 + int(rng() % 28);
        int h = int(rng() % 24), mi = int(rng() % 60), s = int(rng() % 60);
        long long want = Timegm(y, mo, d, h, mi, s);
        std::uint32_t got = DateToUnixSeconds(y, mo, d, h, mi, s);
        ASSERT_EQ(got, want > 0xFFFFFFFFLL ? 0u : std::uint32_t(want)) << y << "-" << mo << "-" << d;
    }
    // 2100 is no leap year: 1 March 2100 follows 28 February.
    EXPECT_EQ(DateToUnixSeconds(2100, 3, 1, 0, 0, 0), std::uint32_t(Timegm(2100, 3, 1, 0, 0, 0)));
    EXPECT_EQ(DateToUnixSeconds(2106, 2, 7, 6, 28, 15), 0xFFFFFFFFu);
    EXPECT_EQ(DateToUnixSeconds(2106, 2, 7, 6, 28, 16), 0u);  // past 32 bits
    EXPECT_EQ(DateToUnixSeconds(1969, 12, 31, 23, 59, 59), 0u);
}

TEST(LBTime, FileTimesAndMacSeconds) {
    const std::uint64_t epoch = LBMacEpoch();
    // 1904-01-01 in 100 ns units since 1601, from the C library's calendar.
    EXPECT_EQ(epoch, std::uint64_t(Timegm(1904, 1, 1, 0, 0, 0) + 11644473600LL) * 10000000ull);
    // A second is 10000000 units and fractions are dropped. Times before 1904 give 0, and those
    // past the last 32-bit second stay at 0xFFFFFFFF.
    EXPECT_EQ(LBFileTimeToMacSeconds(epoch + 10000000), 1u);
    EXPECT_EQ(LBFileTimeToMacSeconds(epoch + 9999999), 0u);
    EXPECT_EQ(LBFileTimeToMacSeconds(epoch - 1), 0u);
    EXPECT_EQ(LBFileTimeToMacSeconds(0), 0u);
    EXPECT_EQ(LBFileTimeToMacSeconds(epoch + 0xFFFFFFFFull * 10000000ull), 0xFFFFFFFFu);
    EXPECT_EQ(LBFileTimeToMacSeconds(epoch + 0x100000000ull * 10000000ull), 0xFFFFFFFFu);
    EXPECT_EQ(LBFileTimeToMacSeconds(~0ull), 0xFFFFFFFFu);
    std::mt19937_64 rng(99);
    for (int i = 0; i < 100000; ++i) {
        // Stays below the saturation point, so plain division gives the exact answer.
        std::uint64_t d = rng() % (0xFFFFFFFFull * 10000000ull);
        ASSERT_EQ(LBFileTimeToMacSeconds(epoch + d), d / 10000000ull) << d;
        std::uint64_t ft;
        std::uint32_t s = std::uint32_t(rng());
        LBMacSecondsToFileTime(s, &ft);
        ASSERT_EQ(LBFileTimeToMacSeconds(ft), s);
    }
    struct timespec before1601 {};
    // One second before 1601, where even the count of 100 ns units would be negative.
    before1601.tv_sec = -11644473601LL;
    EXPECT_EQ(LBUnixTimeToMacSeconds(before1601), 0u);
    struct timespec t = LBMacSecondsToUnixTime(3786912000u);  // 2024-01-01
    EXPECT_EQ(t.tv_sec, Timegm(2024, 1, 1, 0, 0, 0));
    EXPECT_EQ(LBUnixTimeToMacSeconds(t), 3786912000u);
}

TEST(LBErrors, Win32AndErrnoTables) {
    // Several system codes may share one result: 2, 3 and 126 all give 4105, as ENOENT does below.
    // Numbers without an entry of their own, such as 999 and 65535, give 4113, and so does EDOM.
    struct {
        int win32;
        tw::Result code;
    } win[] = {{0, 0},        {2, 4105},   {3, 4105},   {5, 4117},   {8, 4108},   {15, 4119},
               {17, 4116},    {18, 4107},  {19, 4123},  {25, 4128},  {28, 4102},  {32, 4117},
               {50, 4110},    {80, 4106},  {82, 4112},  {110, 4111}, {111, 4103}, {126, 4105},
               {140, 4117},   {158, 4125}, {190, 4127}, {206, 4103}, {60, 4126},  {998, 4117},
               {183, 4106},   {999, 4113}, {65535, 4113}};
    for (auto& c : win) EXPECT_EQ(LBMapWin32Error(std::uint16_t(c.win32)), c.code) << c.win32;
    struct {
        int err;
        tw::Result code;
    } unix[] = {{0, 0},         {ENOENT, 4105},  {EEXIST, 4106},  {EACCES, 4117}, {EROFS, 4123},
                {ENOSPC, 4102}, {EMFILE, 4121},  {ENAMETOOLONG, 4103}, {EXDEV, 4116}, {ENODEV, 4119},
                {EIO, 4101},    {ENOMEM, 4108},  {EINVAL, 4125},  {ESTALE, 4126}, {EBUSY, 4115},
                {EDOM, 4113}};
    for (auto& c : unix) EXPECT_EQ(LBMapErrno(c.err), c.code) << strerror(c.err);
}

TEST_F(LBFileTest, InfoCarriesTypeCreatorAndFork) {
    tmp.Put("Doc.txt", "12345");
    // On the host a stream is a sibling file whose name carries the stream name after a colon, so
    // the test can create one directly.
    tmp.Put("Doc.txt:AFP_Resource", "rsrc!!");
    LBFileInfo info;
    ASSERT_EQ(LBGetFileInfo("D:\\DOC.TXT", &info), 0);
    EXPECT_STREQ(info.name, "Doc.txt");  // the name as stored
    EXPECT_EQ(info.dataLength, 5u);
    EXPECT_EQ(info.rsrcLength, 6u);
    EXPECT_EQ(info.fileType, 0u);  // no information stream: zeros, and still success
    EXPECT_EQ(info.creator, 0u);

    ASSERT_EQ(LBSetTypeCreator("D:\\doc.txt", tw::FourCC("TEXT"), tw::FourCC("ttxt")), 0);
    // Read the stream with Python's struct module: big-endian words at 16 and 20.
    std::string py = Python("import struct;d=open(\"" + tmp / "Doc.txt:AFP_AfpInfo" +
                            "\",\"rb\").read();print(len(d),d[:4],struct.unpack(\">4s4s\",d[16:24]))");
    // The call made a full 60-byte record where there was none, with the type at byte 16 and the
    // creator at byte 20.
    EXPECT_EQ(py, "60 b'AFP\\x00' (b'TEXT', b'ttxt')\n");
    std::uint32_t type, creator, len;
    ASSERT_EQ(LBGetMacInfo("D:\\Doc.txt", &len, &type, &creator), 0);
    EXPECT_EQ(type, std::uint32_t(tw::FourCC("TEXT")));
    EXPECT_EQ(creator, std::uint32_t(tw::FourCC("ttxt")));
    // Rewriting keeps the other bytes of an existing record.
    ASSERT_EQ(LBSetTypeCreator("D:\\doc.txt", tw::FourCC("APPL"), 0), 0);
    EXPECT_EQ(Python("d=open(\"" + tmp / "Doc.txt:AFP_AfpInfo" + "\",\"rb\").read();print(len(d),d[:4],d[16:24])"),
              "60 b'AFP\\x00' b'APPL\\x00\\x00\\x00\\x00'\n");
    // Zeros on a file without a record make none.
    tmp.Put("plain", "");
    ASSERT_EQ(LBSetTypeCreator("D:\\plain", 0, 0), 0);
    EXPECT_FALSE(tmp.Has("plain:AFP_AfpInfo"));
    EXPECT_EQ(LBSetTypeCreator("D:\\absent", tw::FourCC("TEXT"), tw::FourCC("ttxt")), kFileErrNotFound);

    // The literal is split because a hex escape takes every hex digit that follows, and the D of
    // the path is one.
    unsigned char p[32] = "\x0b" "D:\\Doc.txt";
    ASSERT_EQ(LBGetFileInfoP(p, &info), 0);
    // This variant returns the name as a Pascal string, where LBGetFileInfo left a zero-terminated
    // one in the same field.
    EXPECT_EQ(std::string(info.name + 1, std::size_t(info.name[0])), "Doc.txt");
    EXPECT_EQ(LBStat("D:\\nothing", &info), kFileErrNotFound);
    EXPECT_EQ(LBStat("D:\\x", nullptr), kFileErrBadArgument);
    EXPECT_EQ(LBGetModDate("D:\\nothing"), 0u);
    EXPECT_TRUE(LBIsFolder("D:\\"));
}

// 4 TiB is 2^32 KB, one more than 32 bits hold. The last case guards the rounding: adding 1023 to
// the largest 64-bit value before dividing would wrap to a tiny number.
TEST(LBSpace, KilobytesSaturateAt32Bits) {
    struct {
        std::uint64_t bytes;
        bool roundUp;
        std::uint32_t kb;
    } cases[] = {
        {0, false, 0},          {0, true, 0},
        {512, false, 0},        {512, true, 1},
        {2048, false, 2},       {2048, true, 2},
        {(4ull << 40) - 1024, false, 0xFFFFFFFFu},  // just under 4 TiB
        {4ull << 40, false, 0xFFFFFFFFu},           // 4 TiB: would wrap to 0
        {(4ull << 40) + 4096, false, 0xFFFFFFFFu},  // would wrap to 4
        {~0ull, true, 0xFFFFFFFFu},
    };
    for (auto& c : cases) EXPECT_EQ(FileKB(c.bytes, c.roundUp), c.kb) << c.bytes;
}

TEST_F(LBFileTest, HugeFilesSaturate) {
    tmp.Put("big", "");
    // Cut to 32 bits, 5 GiB would read as 1 GiB. The second file, at 0xFFFFFFFE, is the largest
    // size that can be told from a saturated one.
    ASSERT_EQ(truncate((tmp / "big").c_str(), 5LL << 30), 0);  // sparse: no disk used
    tmp.Put("edge", "");
    ASSERT_EQ(truncate((tmp / "edge").c_str(), 0xFFFFFFFELL), 0);
    LBFileInfo info;
    ASSERT_EQ(LBGetFileInfo("D:\\big", &info), 0);
    EXPECT_EQ(info.dataLength, 0xFFFFFFFFu);
    ASSERT_EQ(LBGetFileInfo("D:\\edge", &info), 0);
    EXPECT_EQ(info.dataLength, 0xFFFFFFFEu);
}

TEST_F(LBFileTest, FolderSearchHidesStreamsAndHonoursPatterns) {
    tmp.Put("f/a.txt", "a");
    tmp.Put("f/a.txt:AFP_Resource", "r");
    tmp.Put("f/B.TXT", "b");
    tmp.Put("f/c.dat", "c");
    tmp.Put("f/sub/x", "x");
    tmp.Put("f/" + std::string(40, 'L'), "long name");
    // Runs a search to its end and lists the names, with "/" after folders. Reaching the end also
    // clears the handle, so no LBFindClose is needed. A pattern without matches and a missing
    // folder both end the same way, with kFileErrEOF from the first call.
    auto names = [](const char* pattern) {
        std::string all;
        LBFileInfo info;
        LBSearchHandle h;
        Result r = LBFindFirst(pattern, &info, &h);
        while (r == 0) {
            all += std::string(info.name) + ((info.attributes & kLBAttrFolder) ? "/ " : " ");
            r = LBFindNext(&h, &info);
        }
        EXPECT_EQ(r, kFileErrEOF);
        EXPECT_EQ(h, kLBNoSearch);
        return all;
    };
    gIdle = 0;
    std::string all = names("D:\\F\\*.*");
    for (const char* n : {"a.txt ", "B.TXT ", "c.dat ", "sub/ "}) EXPECT_NE(all.find(n), std::string::npos) << n;
    // The order of the entries is left open, so the names are looked up one by one and the total
    // length proves that nothing else was listed: not the stream, not sub's content, not the
    // 40-character name.
    EXPECT_EQ(all.size(), std::string("a.txt B.TXT c.dat sub/ ").size());
    EXPECT_EQ(names("D:\\f\\*.TXT").size(), std::string("a.txt B.TXT ").size());
    EXPECT_EQ(names("D:\\f\\?.dat"), "c.dat ");
    EXPECT_EQ(names("D:\\f\\A.TXT"), "a.txt ");
    EXPECT_EQ(names("D:\\f\\*.none"), "");
    EXPECT_EQ(names("D:\\nowhere\\*.*"), "");

    LBSearchHandle h = kLBNoSearch;
    LBFileInfo info;
    EXPECT_EQ(LBFindNext(&h, &info), kFileErrBadArgument);
    EXPECT_EQ(LBFindClose(&h), kFileErrBadArgument);
    ASSERT_EQ(LBFindFirst("D:\\f\\*.*", &info, &h), 0);
    EXPECT_EQ(LBFindClose(&h), 0);
    EXPECT_EQ(h, kLBNoSearch);
}

TEST_F(LBFileTest, PathLimitFromTheServerSettings) {
    // The limit is read anew on each call, so rewriting the file is enough to change it, and
    // section and key match in any case. Zero and negative values give 0, 50 and 127 are raised to
    // 220, and from 128 on the tested values are taken as written.
    tmp.Put("home/TWSERVER.INI", "[Debug]\nNTPathLimit=50\n");
    setenv("TW_HOME", (tmp / "home").c_str(), 1);
    EXPECT_EQ(LBGetNTPathLimit(), 220u);
    // The warnings go through the debug print: catch them in its log file.
    std::FILE* log = std::tmpfile();
    SetDebugLogFile(log);
    std::string pattern = "D:\\" + std::string(223, 'x') + "\\*.*";  // 230 characters
    LBFileInfo info;
    LBSearchHandle h;
    EXPECT_EQ(LBFindFirst(pattern.c_str(), &info, &h), kFileErrNameTooLong);
    EXPECT_EQ(h, kLBNoSearch);
    // Detached before the file is read and closed, so that no later debug print writes to a closed
    // file.
    SetDebugLogFile(nullptr);
    std::rewind(log);
    char text[1024] = {};
    std::size_t got = std::fread(text, 1, sizeof text - 1, log);
    std::fclose(log);
    EXPECT_EQ(std::string(text, got), "*** Warning: Access to folder contents denied due to path limit override. ***\n"
                      "*** Path is: " + pattern + "\n");
    struct {
        const char* value;
        std::uint32_t limit;
    } cases[] = {{"0", 0}, {"-5", 0}, {"127", 220}, {"128", 128}, {"4000", 4000}};
    for (auto& c : cases) {
        tmp.Put("home/TWSERVER.INI", std::string("[debug]\nntpathlimit = ") + c.value + "\n");
        EXPECT_EQ(LBGetNTPathLimit(), c.limit) << c.value;
    }
    tmp.Put("home/TWSERVER.INI", "");
    EXPECT_EQ(LBGetNTPathLimit(), 0u);
    // The environment belongs to the whole process, and later tests must not find this folder.
    unsetenv("TW_HOME");
}

TEST_F(LBFileTest, Drives) {
    char name[3];
    EXPECT_EQ(LBDriveName(3, name), 0);
    EXPECT_STREQ(name, "D:");
    EXPECT_EQ(LBDriveName(26, name), kFileErrBadName);
    std::uint16_t drive;
    // Indexes start at C:, drive 2, so index 24 would be drive 26, one past Z:.
    EXPECT_EQ(LBIndexToDrive(0, &drive), 0);
    EXPECT_EQ(drive, 2);
    EXPECT_EQ(LBIndexToDrive(24, &drive), kFileErrEOF);
    EXPECT_EQ(LBIndexToDrive(-1, &drive), kFileErrBadArgument);
    EXPECT_EQ(LBGetDriveType(3), 4u);
    EXPECT_EQ(LBGetDriveType(30), 0u);
    EXPECT_FALSE(LBDriveExists(5));

    LBDriveInfo info;
    ASSERT_EQ(LBGetDriveInfo(3, kLBDriveName | kLBDriveLabel | kLBDriveDesc | kLBDriveKind | kLBDriveSpace |
                                    kLBDriveSerial, &info), 0);
    EXPECT_EQ(info.drive, 3);
    EXPECT_EQ(std::string((char*)info.name + 1, info.name[0]), "D:");
    EXPECT_EQ(std::string((char*)info.label + 1, info.label[0]), "MYDISK");  // first "." removed
    EXPECT_EQ(std::string((char*)info.desc + 1, info.desc[0]), "[MYDISK]");
    EXPECT_EQ(info.kind, 4u);
    EXPECT_NE(info.serial, 0u);
    EXPECT_GT(info.totalKB, 0u);
    EXPECT_LE(info.freeKB, info.totalKB);
    // The same info is passed again on purpose: the label and sizes from the call above must be
    // cleared.
    ASSERT_EQ(LBGetDriveInfo(3, kLBDriveKind, &info), 0);
    EXPECT_EQ(info.label[0], 0);  // parts not asked for stay zero
    EXPECT_EQ(info.totalKB, 0u);
    EXPECT_EQ(LBGetDriveInfo(5, kLBDriveKind, &info), kFileErrBadDrive);
    EXPECT_EQ(LBGetDriveSpace(26, nullptr, nullptr), kFileErrNotFound);

    char desc[172];
    EXPECT_EQ(LBGetDriveDesc(3, desc), kFileErrBadDrive);
    // The expected text holds only if the temporary folder's own path has no blank.
    pf::SetDriveRoot(7, tmp / "net share", pf::kDriveRemote);
    EXPECT_EQ(LBGetDriveDesc(7, desc), 0);
    EXPECT_EQ(std::string(desc), (tmp / "net"));  // cut at the first blank
}

TEST_F(LBFileTest, IdleHookAndProgramPath) {
    gIdle = 0;
    LBFileSetHooks(5, CountIdle);
    LBCallIdleHook();
    std::uint32_t ctx;
    EXPECT_EQ(LBGetIdleHook(&ctx), &CountIdle);
    EXPECT_EQ(ctx, 5u);
    // With no hook set the next call must do nothing, so the sum stays at the 5 from the first
    // call.
    LBFileSetHooks(0, nullptr);
    LBCallIdleHook();
    EXPECT_EQ(gIdle, 5);

    char path[512];
    ASSERT_EQ(LBAppRelName(path, sizeof path), 0);
    EXPECT_EQ(path[1], ':');
    EXPECT_EQ(LBGetAppDrive(), 2);
    EXPECT_TRUE(LBExists(path));
    // Four bytes cannot hold the path, and the call reports that instead of cutting it.
    EXPECT_EQ(LBAppRelName(path, 4), kFileErrNameTooLong);
}
