/*
 * Checks the text the server logs and the helpers that build it: time stamps, error messages,
 * session tails, formatting, log files, administrator checks and the data root path. LogTest fixes
 * the time zone and sets the clock through At, so that whole lines can be compared. Output is read
 * back from the fixture's console and transfer.echo strings, which a test clears between cases
 * because they accumulate. DataPathTest works in a temporary directory named by TW_HOME and drops
 * the cached path before and after each test.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KernelFixture.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
namespace {

class LogTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The expected lines hold fixed local times, so the zone must not depend on the machine.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Sets the wall clock to a server time.
    void At(std::uint32_t serverSeconds) {
        // Server time counts seconds from 1904 and the clock counts from 1970. The server time
        // 2082844800 thus becomes Unix time 0.
        clock.SetUnixSeconds(std::int64_t(serverSeconds) - platform::kSecondsFrom1904To1970);
    }
    // Builds a Pascal string: a length byte, then the characters with no null at the end. The
    // target needs strlen + 1 bytes, and the length must stay within 255 to fit its byte.
    static void SetP(unsigned char* p, const char* s) {
        p[0] = std::uint8_t(std::strlen(s));
        std::memcpy(p + 1, s, p[0]);
    }
};

// Gives an empty string when the file cannot be opened, so a missing log fails the comparison
// instead of stopping the test.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(LogTest, ALogLineCarriesTimeTextErrorSessionAndUser) {
    At(2971946096u);  // 5 March 1998 12:34:56
    SessionRecord s;
    s.number = 3;
    s.state = kSessLoggedIn;
    SetP(s.userName, "Anne Smith");
    currentSession = &s;
    ErrorLog("x", 1019);
    EXPECT_EQ(console, "[3/5/98 12:34:56] x Error 1019 - L1001/19  Sess 3 User 'Anne Smith'\n");
    // The remote monitor gets the same line without the session piece.
    EXPECT_EQ(transfer.echo, "[3/5/98 12:34:56] x Error 1019 - L1001/19  User 'Anne Smith'\n");

    // The gateway flags choose the label before "Sess", and those sessions show no user. A session
    // in the logout warning state still counts as one with a user, so its name is printed.
    struct {
        std::int16_t clientGateway, gateway, state;
        const char* tail;
    } kinds[] = {
        {1, 0, kSessConnected, " C-Sess 3\n"},
        {0, 1, kSessConnected, " Gateway-Sess 3\n"},
        {0, 0, kSessLogoutWarn, " Sess 3 User 'Anne Smith'\n"},
    };
    for (const auto& k : kinds) {
        s.clientGateway = k.clientGateway;
        s.gateway = k.gateway;
        s.state = k.state;
        console.clear();
        LogLine("y");
        EXPECT_EQ(console, std::string("[3/5/98 12:34:56] y") + k.tail);
    }
    // With no current session the line ends right after the text.
    currentSession = nullptr;
    console.clear();
    DBPrint("%d items in %#s", 4, s.userName);
    EXPECT_EQ(console, "[3/5/98 12:34:56] 4 items in Anne Smith\n");

    // The value 1 turns logging off: neither the console nor the monitor's echo gets a line after
    // this.
    SetErrorLogging(1);
    console.clear();
    transfer.echo.clear();
    ErrorLog("z", 1019);
    DBPrint("nothing");
    EXPECT_EQ(console, "");
    EXPECT_EQ(transfer.echo, "");
}

// Each range has its own message list and its own first index. 1598 is entry 598 of list 1001,
// while 1599 starts list 5002 at entry 1, so 1699 is entry 101. Numbers between the ranges, such
// as 1700 and 999, give an empty text, and negative ones use their absolute value, as -5 does.
TEST_F(LogTest, ErrorNumbersTakeTheirMessageByRange) {
    struct {
        Result number;
        const char* message;
    } cases[] = {
        {1000, "L1001/0"},  {1598, "L1001/598"}, {1599, "L5002/1"},   {1699, "L5002/101"},
        {1700, ""},         {2000, "L1030/1"},   {2099, "L1030/100"}, {3000, "L1070/0"},
        {3998, "L1070/998"}, {3999, ""},         {4000, "L1020/0"},   {4099, ""},
        {4100, "L1240/1"},  {4198, "L1240/99"},  {4199, ""},          {-5, "L1050/5"},
        {999, ""},
    };
    char out[128];
    for (const auto& c : cases) {
        ErrorMessageText(c.number, out, sizeof out);
        EXPECT_STREQ(out, c.message) << c.number;
    }
    // The lookup now offers 150 characters. The result stops at 100 although out has room for 127,
    // so the limit is the message's own and not the buffer's.
    SetMessageLookup([](int, int, char* o, std::size_t size) {
        std::string longText(150, 'm');
        std::snprintf(o, size, "%s", longText.c_str());
    });
    ErrorMessageText(1001, out, sizeof out);
    EXPECT_EQ(std::strlen(out), 100u);
}

// The # flag on %s marks a Pascal string, while on %x it keeps its usual meaning. Width and the
// minus flag still apply: "Mac" in a field of 6 gets three spaces, after it with the minus flag.
TEST_F(LogTest, FormattingTakesPascalStringsBesideTheUsualConversions) {
    unsigned char p[8];
    SetP(p, "Mac");
    char out[128];
    // The rows share one buffer. The comma operator formats first and then copies out into got,
    // and a braced list is evaluated left to right, so a later row cannot spoil an earlier one.
    struct {
        std::string got, expected;
    } cases[] = {
        {(FormatTextf(out, sizeof out, "[%#s]", p), out), "[Mac]"},
        {(FormatTextf(out, sizeof out, "[%-#6s]", p), out), "[Mac   ]"},
        {(FormatTextf(out, sizeof out, "[%#20s]", p), out), "[                 Mac]"},
        {(FormatTextf(out, sizeof out, "%3d %4ld %s %#x %5.2f%%", 7, 123456L, "c", 255, 2.5), out),
         "  7 123456 c 0xff  2.50%"},
        {(FormatTextf(out, sizeof out, "%*d|%.*s", 4, 9, 2, "abc"), out), "   9|ab"},
        {(FormatTextf(out, sizeof out, "%lld %zu %c", 1LL << 40, std::size_t(5), 'q'), out),
         "1099511627776 5 q"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
    char small[6];
    // As with snprintf, the result is the full length of 9, while the buffer keeps five characters
    // and the null.
    EXPECT_EQ(FormatTextf(small, sizeof small, "%s", "truncated"), 9);
    EXPECT_STREQ(small, "trunc");
    // A long string goes in whole, cut only by the output's size.
    std::string text(3000, 'w');
    std::vector<char> big(4000);
    EXPECT_EQ(FormatTextf(big.data(), big.size(), "<%s>", text.c_str()), 3002);
    EXPECT_EQ(std::string(big.data()), "<" + text + ">");
}

// The third name comes from 5 March plus 271 days, which is 1 December. The dates run from 0, the
// start of 1904, to the largest 32-bit value, in February 2040; weekdays count from Sunday as 0,
// so 1 January 1970, a Thursday, gives 4.
TEST_F(LogTest, DailyNamesAndDates) {
    struct {
        std::uint32_t seconds;
        bool withYear;
        const char* name;
    } cases[] = {
        {2971946096u, true, "05Mar98.TXT"},
        {3034713599u, true, "29Feb00.TXT"},
        {2971946096u + 271 * 86400, false, "01Dec.TXT"},
    };
    for (const auto& c : cases) {
        At(c.seconds);
        unsigned char name[32];
        MakeDailyLogName(name, c.withYear);
        // The name is a Pascal string, so its length is taken from the first byte and not from a
        // null.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), c.name);
    }
    struct {
        std::uint32_t seconds;
        int y, mo, d, h, mi, s, wd;
    } dates[] = {
        {0, 1904, 1, 1, 0, 0, 0, 5},
        {2082844800u, 1970, 1, 1, 0, 0, 0, 4},
        {3034713599u, 2000, 2, 29, 23, 59, 59, 2},
        {4294967295u, 2040, 2, 6, 6, 28, 15, 1},
    };
    for (const auto& e : dates) {
        DateFields f{};
        SecondsToDateFields(e.seconds, f);
        EXPECT_EQ((std::vector<int>{f.year, f.month, f.day, f.hour, f.minute, f.second, f.weekday}),
                  (std::vector<int>{e.y, e.mo, e.d, e.h, e.mi, e.s, e.wd}))
            << e.seconds;
    }
}

TEST_F(LogTest, TheLogFileKeepsEveryLineWhileOpen) {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char dir[] = "/tmp/tw_log_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/server.log";
    At(2971946096u);
    EXPECT_EQ(OpenLogFile((std::string(dir) + "/no/such/dir/x.log").c_str()), 4111);
    ASSERT_EQ(OpenLogFile(path.c_str()), 0);
    LogLine("one");
    EXPECT_EQ(ToggleLogFile(), 0);  // closes
    // The file is closed at this point, so the line is missing from the text compared below.
    LogLine("two");
    EXPECT_EQ(ToggleLogFile(), 0);  // opens the same file again
    LogLine("three");
    CloseLogFile();
    EXPECT_EQ(ReadFile(path), "[3/5/98 12:34:56] one\n[3/5/98 12:34:56] three\n");

    std::string fatal = std::string(dir) + "/fatal.log";
    EXPECT_EQ(AppendErrorLog(fatal.c_str(), "Abnormal program termination"), 0);
    EXPECT_EQ(ReadFile(fatal).substr(0, 20), "03/05/1998 12:34:56.");
    // The stamp and its point take 20 characters. The two after them are skipped here, not
    // checked.
    EXPECT_EQ(ReadFile(fatal).substr(22), " Abnormal program termination");
    struct stat st{};
    ASSERT_EQ(stat(fatal.c_str(), &st), 0);
    // The file is created readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(AppendErrorLog((std::string(dir) + "/no/x").c_str(), "t"), -1);
    // rmdir fails on a directory that still has entries, so the files go first.
    unlink(path.c_str());
    unlink(fatal.c_str());
    rmdir(dir);
}

TEST_F(LogTest, BadFIDReportsNameThePathOrTheNumbers) {
    At(2971946096u);
    ObjSpec spec{};
    spec.volume = 2;
    spec.fileNumber = 77;
    SetP(spec.name, "A name longer than 23 chars");
    // No path lookup is set yet, so the report falls back to the volume and file numbers. 4104 is
    // entry 5 of list 1240.
    ReportBadFID(spec, "File left open", 4104);
    EXPECT_EQ(console,
              "[3/5/98 12:34:56] File left open Error 4104 - L1240/5 \n"
              "          Path: (Bad FID: (2,77))\n");
    SetFIDPathLookup([](const ObjSpec&, char* out, std::size_t size) {
        std::snprintf(out, size, "C:\\PPO\\U\\mail");
        return true;
    });
    SetP(spec.name, "short");
    console.clear();
    // An error number of 0 leaves out the whole error part of the line.
    ReportBadFIDf(spec, 0, "Bad %s", "thing");
    EXPECT_EQ(console, "[3/5/98 12:34:56] Bad thing\n          Path: (C:\\PPO\\U\\mail)\n");
    // The object reference's specifier is reported as one of kind 2.
    static std::int16_t kindSeen = -1;
    SetFIDPathLookup([](const ObjSpec& s, char* out, std::size_t size) {
        kindSeen = s.kind;
        std::snprintf(out, size, "C:\\PPO\\ref");
        return true;
    });
    // The lookup must see kind 2 whatever the caller's specifier says, so another kind is put in
    // first.
    spec.kind = 6;
    console.clear();
    ReportBadFIDSpec(spec, 0, "Ref %d", 5);
    EXPECT_EQ(console, "[3/5/98 12:34:56] Ref 5\n          Path: (C:\\PPO\\ref)\n");
    EXPECT_EQ(kindSeen, 2);
    SetFIDPathLookup(nullptr);
    ObjSpec copy{};
    SetP(spec.name, "A name longer than 23 chars");
    // The name has 27 characters and the copy keeps 23, with the length byte lowered to match.
    CopyObjSpec(spec, copy);
    EXPECT_EQ(copy.name[0], 23);
    EXPECT_EQ(std::uint32_t{copy.fileNumber}, 77u);
}

TEST_F(LogTest, InterpreterDebugPrintReachesItsTerminalCutTo603Characters) {
    DebugLogPrintf("step %d of %s\n", 2, "three");
    EXPECT_EQ(console, "step 2 of three\n");
    console.clear();
    const std::string half(350, 'x');
    // The two halves make 700 characters, of which 603 are printed. These lines carry no time
    // stamp.
    DebugLogPrintf("%s%s", half.c_str(), half.c_str());
    EXPECT_EQ(console, std::string(603, 'x'));
}

// The link reports its speed as a code: 4 is printed as 9600 baud and 8 as 57600. The speed is
// left out when connType is 2 or the code is unknown, as 100 is, and without a link nothing is
// logged at all.
TEST_F(LogTest, SessionLogAddsTheLineSpeed) {
    At(2971946096u);
    SessionRecord s;
    s.number = 1;
    currentSession = &s;
    SessLog("Connect");
    EXPECT_EQ(console, "");  // no link
    sessions.hasLink = true;
    struct {
        int speed;
        std::int16_t connType;
        const char* line;
    } cases[] = {
        {4, 0, "[3/5/98 12:34:56] Connect @9600 baud Sess 1\n"},
        {8, 1, "[3/5/98 12:34:56] Connect @57600 baud Sess 1\n"},
        {4, 2, "[3/5/98 12:34:56] Connect Sess 1\n"},
        {100, 0, "[3/5/98 12:34:56] Connect Sess 1\n"},
    };
    for (const auto& c : cases) {
        sessions.speed = c.speed;
        s.connType = c.connType;
        console.clear();
        SessLog("Connect");
        EXPECT_EQ(console, c.line);
    }
}

TEST_F(LogTest, AdministratorChecks) {
    unsigned char admin[16];
    SetP(admin, "Admin");
    SetAdministratorName(admin);
    Result rc = -1;
    // Without a session the rights are 5 and no error is set.
    EXPECT_EQ(CheckAdminRights(&rc), 5);
    EXPECT_EQ(rc, 0);
    SessionRecord s;
    currentSession = &s;
    // The name is compared without regard to case and comes before the privileges: "ADMIN" with
    // 0x80 gets 1, not 3. Anyone else needs the 0x80 bit; 0x18 does not contain it, so Bob is
    // refused with 1029.
    struct {
        const char* user;
        std::uint8_t privileges;
        int rights;
        Result rc;
    } cases[] = {
        {"admin", 0, 1, 0},
        {"ADMIN", 0x80, 1, 0},
        {"Bob", 0x80, 3, 0},
        {"Bob", 0x18, 0, 1029},
    };
    for (const auto& c : cases) {
        SetP(s.userName, c.user);
        s.privileges = c.privileges;
        rc = -1;
        EXPECT_EQ(CheckAdminRights(&rc), c.rights) << c.user;
        EXPECT_EQ(rc, c.rc);
    }
    // With the administrator's CID known, a session renamed "Admin" is not the administrator,
    // and the administrator stays one under another display name.
    SetAdministratorCid(4711);
    struct {
        const char* user;
        std::uint32_t cid;
        std::uint8_t privileges;
        int rights;
    } byCid[] = {{"Admin", 99, 0, 0}, {"Admin", 99, 0x80, 3}, {"Someone Else", 4711, 0, 1}};
    for (const auto& c : byCid) {
        SetP(s.userName, c.user);
        s.userId = c.cid;
        s.privileges = c.privileges;
        EXPECT_EQ(CheckAdminRights(&rc), c.rights) << c.user << " " << c.cid;
    }
    // Back to 0, so that the checks below go by name again.
    SetAdministratorCid(0);
    unsigned char upper[16], other[16];
    SetP(upper, "ADMIN");
    SetP(other, "Bob");
    std::uint8_t top = 0x80;
    // The second argument points to a privilege byte; null means that the name alone decides.
    EXPECT_EQ(IsAdminName(upper, nullptr), 1);
    EXPECT_EQ(IsAdminName(other, &top), 3);
    EXPECT_EQ(IsAdminName(other, nullptr), 0);
    SetP(s.userName, "Bob");
    s.privileges = 0x80;  // rights 3: only the administrator's name is enough
    EXPECT_EQ(CheckAdminOrName(&rc, upper), 1);
    EXPECT_EQ(CheckAdminOrName(&rc, other), 0);
    EXPECT_EQ(rc, 1029);
}

class DataPathTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_NE(mkdtemp(dir), nullptr);
        setenv("TW_HOME", dir, 1);
        // The root is read once and then cached, so a path from an earlier test would otherwise
        // hide this directory.
        ResetDataPathCache();
        SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            if (list == 0 && index == 2702) std::snprintf(out, size, "PPO");
        });
    }
    void TearDown() override {
        unlink((std::string(dir) + "/TWSERVER.INI").c_str());
        rmdir(dir);
        unsetenv("TW_HOME");
        ResetDataPathCache();
        KernelTest::TearDown();
    }
    // Opening the stream truncates the file, so each call replaces the last value. The temporary
    // stream closes at the end of the statement, and the file is complete when the code under test
    // reads it.
    void WriteIni(const std::string& value) {
        std::ofstream(std::string(dir) + "/TWSERVER.INI") << "[TWSetup]\nTWPO=" << value << "\n";
    }
    char dir[32] = "/tmp/tw_datapath_XXXXXX";
};

TEST_F(DataPathTest, FileErrorTexts) {
    EXPECT_STREQ(FileErrorText(0), "no error");
    EXPECT_STREQ(FileErrorText(4101), "read error");
    EXPECT_STREQ(FileErrorText(4125), "internal program error (bad arguments, memory corrupt, etc.)");
    EXPECT_STREQ(FileErrorText(4128), "seek failed (bad handle?)");
    // 4100 and 4129 lie just outside the numbers that have a text.
    EXPECT_STREQ(FileErrorText(4100), "unknown error");
    EXPECT_STREQ(FileErrorText(4129), "unknown error");
}

TEST_F(DataPathTest, TheDataRootIsReadWholeOrRefused) {
    EXPECT_STREQ(GetPostOfficePath(), "PPO");  // no INI file: the default name
    ResetDataPathCache();
    const std::string longPath = "D:\\Tarnwick Server Data\\Post Office Number One";  // 46 characters
    WriteIni(longPath);
    EXPECT_EQ(GetPostOfficePath(), longPath);
    WriteIni("E:\\other");
    EXPECT_EQ(GetPostOfficePath(), longPath);  // cached

    char dest[64];
    // The size counts characters without the null: 46 is just enough for this path. With 45 the
    // copy is refused and dest left empty, not filled with a shortened path.
    EXPECT_EQ(CopyPostOfficePath(dest, longPath.size()), 0);
    EXPECT_EQ(dest, longPath);
    EXPECT_EQ(CopyPostOfficePath(dest, longPath.size() - 1), 4103);
    EXPECT_STREQ(dest, "");

    ResetDataPathCache();
    // One character over the limit gives an empty path and a console line; exactly the limit,
    // below, is accepted.
    WriteIni(std::string(kMaxPostOfficePath + 1, 'x'));
    EXPECT_STREQ(GetPostOfficePath(), "");
    EXPECT_NE(console.find("it is refused"), std::string::npos);
    ResetDataPathCache();
    WriteIni(std::string(kMaxPostOfficePath, 'x'));
    EXPECT_EQ(std::strlen(GetPostOfficePath()), kMaxPostOfficePath);
}

}  // namespace
}  // namespace tw::kernel
