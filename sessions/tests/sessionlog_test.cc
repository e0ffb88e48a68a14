// The session log's lines and files, and the pieces of the TCP module that
// need no network: settings, buffer sizes, hexadecimal text, the port limit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "SessionFixture.h"
#include "tw/directory/FieldTable.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/TcpModule.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::sessions::test {
namespace {

namespace testing = ::tw::testing;

class SessionLogTest : public SessionTest {
protected:
    // A file that cannot be opened reads as an empty string, so a missing log fails the comparison
    // with the expected line.
    std::string ReadAll(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(SessionLogTest, LinesNameTheUserAndTheEventWithTheSeparator) {
    testing::TempFolder folder;
    SessionLogSettings set;
    set.fileName = "SESSION.LOG";
    set.mode = 2;
    set.folder = folder.path();
    // Write below uses event 39, which must be switched on for its line to appear.
    set.events[1001] = set.events[39] = true;
    struct Case {
        bool separatorOn;
        char separator;
        const char* expect;
    } cases[] = {
        {false, ';', "03/10/2026 12:00:00 Server L1140/39 3 a,b\n"},
        {true, ';', "03/10/2026;12:00:00;Server;L1140/39;3;a,b\n"},
    };
    for (const Case& c : cases) {
        set.separatorOn = c.separatorOn;
        set.separator = c.separator;
        SessionLog log;
        log.Reload(set);
        ASSERT_TRUE(log.IsOpen());
        std::string path = log.Path();
        // The comma in the format marks a boundary between fields and becomes the separator, a
        // blank when separatorOn is false. With ';' the line ends in "3;a,b".
        log.Write(39, "%d,%s", 3, "a,b");  // commas inside the arguments stay
        log.Close();
        EXPECT_EQ(ReadAll(path), c.expect);
        // The file goes away before the next case, so that one reads its own line alone.
        std::remove(path.c_str());
    }
    // A log that was never given settings wants no event.
    EXPECT_FALSE(SessionLog().Wants(39));
}

TEST_F(SessionLogTest, DailyFilesFollowTheServerClockAndLoginsDescribeTheSession) {
    testing::TempFolder folder;
    SessionLogSettings set;
    set.fileName = "unused";
    set.mode = 1;
    set.folder = folder.path();
    set.events[1001] = true;
    SessionLog log;
    log.Reload(set);
    // The path is kept now because opening the log on the next day changes what Path returns.
    std::string first = log.Path();
    Login("anne", "secret");
    // These are set after the login, directly on the session, for DescribeSession to read; the
    // expected line shows the client version 2200 and the address passed in.
    s.platform = 3;
    s.clientVersion = 2200;
    s.protocol = 8;
    log.DescribeSession(s, "127.0.0.1");
    // 86400 * 1000 milliseconds are exactly one day, so the clock shows the same time on the next
    // date and only the date can change the path.
    clock.AdvanceMs(86400 * 1000);
    log.Open();
    EXPECT_NE(log.Path(), first);
    log.Close();
    EXPECT_EQ(ReadAll(first), "03/10/2026 12:00:00 anne L1150/1 GUI Windows LAN 3  2200 TCP/IP 127.0.0.1\n");
}

TEST_F(SessionLogTest, FormFieldsReachTheStoredSettings) {
    // The fields an administrator's form 117 holds, as the form stores them.
    SessionLogRecord filled{};
    std::uint8_t* b = filled.bytes;
    // The name is stored with its length in front, 7 for "SESSLOG", and the characters follow from
    // byte 1.
    b[0] = 7;
    std::memcpy(b + 1, "SESSLOG", 7);
    kernel::RecordPut16(b, 64, 1);
    b[66] = 1;
    b[67] = ';';
    b[68] = 1;
    for (int e : {1, 9, 39}) b[kSessionLogEvents + e] = 1;
    // Server events are numbered from 1000 but stored from the start of their own block, so event
    // 1005 sits at kSessionLogServerEvents + 5.
    for (int e : {1001, 1005, 1020, 1022}) b[kSessionLogServerEvents + e - 1000] = 1;
    std::uint8_t stream[4096];
    std::size_t length = 0;
    ASSERT_EQ(directory::PackFieldList(stream, b, sizeof filled.bytes, SessionLogFields(), &length, sizeof stream), 0);
    SessionLogRecord read{};
    // The result is the number of fields read: 5 settings, then 39 and 29 event switches, 73 in
    // all.
    EXPECT_EQ(directory::UnpackFieldList(stream, length, read.bytes, sizeof read.bytes, SessionLogFields()), 5 + 39 + 29);
    EXPECT_EQ(std::memcmp(read.bytes, filled.bytes, sizeof read.bytes), 0);

    SessionLogSettings set = SettingsFromRecord(read);
    EXPECT_EQ(set.fileName, "SESSLOG");
    EXPECT_EQ(set.mode, 1);
    EXPECT_TRUE(set.separatorOn);
    EXPECT_EQ(set.separator, ';');
    EXPECT_TRUE(set.flushEachLine);
    // The whole array is walked, not just the seven events set above, so a switch that lands one
    // place off is found twice: once missing and once too many.
    for (int e = 0; e < int(sizeof set.events); ++e) {
        bool on = e == 1 || e == 9 || e == 39 || e == 1001 || e == 1005 || e == 1020 || e == 1022;
        EXPECT_EQ(set.events[e], on) << e;
    }
    // An empty record is no log.
    SessionLog log;
    log.Reload(SettingsFromRecord(SessionLogRecord{}));
    EXPECT_FALSE(log.IsOpen());
}

TEST_F(SessionLogTest, FidTextOfAnOpenObject) {
    kernel::OCB ocb{};
    // A zeroed object has no file behind it, and its text is empty.
    EXPECT_STREQ(FormatOCBFid(ocb), "");
    kernel::OFR ofr{};
    ofr.spec.volume = 3;
    ofr.spec.fileNumber = 70001;
    ocb.ofr = &ofr;
    EXPECT_STREQ(FormatOCBFid(ocb), "[3.70001]");
}

TEST(TcpSettings, NetInfoDefaultsAndValues) {
    // A null text stands for no settings, and each field keeps its default.
    NetInfo d = ParseNetInfo(nullptr);
    EXPECT_EQ(std::make_tuple(int(d.ipx), int(d.ipxAuto), int(d.cluiPort), int(d.guiPort), int(d.guiPort2),
                              int(d.appleTalk)),
              std::make_tuple(1, 1, 3003, 3000, 0, 1));
    // The remark after // ends with its line, so the settings on the second line still count.
    // Several settings may share one line.
    NetInfo v = ParseNetInfo("TCPGUIPORT 510 // the standard port\nTCPCLUIPORT 0 IPXNETWORK 0000ABCDEF");
    EXPECT_EQ(int(v.guiPort), 510);
    // An explicit 0 replaces the default 3003; it is not taken for a missing value.
    EXPECT_EQ(int(v.cluiPort), 0);
    EXPECT_EQ(v.ipxNetwork[0], 8);  // cut to its 8 characters
    EXPECT_EQ(ParseNetworkSessions(nullptr), 10);
    // The number is held between 1 and 250, and 10 applies when there is no text.
    EXPECT_EQ(ParseNetworkSessions("NETSESSIONS 300"), 250);
    EXPECT_EQ(ParseNetworkSessions("NETSESSIONS 0"), 1);
}

// The sizes fit 10000 plus a tenth of the memory above 70000, rounded down to an even number and
// capped at 64000. For 70030 the tenth is 3, which becomes 2 and gives 10002; for 70019 it is 1,
// which becomes 0.
TEST(TcpSettings, ReceiveBufferSize) {
    struct Case {
        long memory, size;
    } cases[] = {{0, 10000}, {70000, 10000}, {70019, 10000}, {70030, 10002}, {170000, 20000}, {10000000, 64000}};
    for (const Case& c : cases) EXPECT_EQ(ReceiveBufferSize(c.memory), c.size) << c.memory;
}

// One character that is no hexadecimal digit makes the whole value 0: "12G4" does not give 0x12,
// and a minus sign is refused too.
TEST(TcpSettings, HexText) {
    struct Case {
        const char* text;
        std::uint32_t value;
    } cases[] = {{"", 0}, {"1F", 31}, {"abcdef01", 0xABCDEF01}, {"12G4", 0}, {"-1", 0}};
    for (const Case& c : cases) {
        PString p;
        SetPString(p, c.text);
        EXPECT_EQ(HexPStrToLong(p), c.value) << c.text;
    }
}

}  // namespace
}  // namespace tw::sessions::test
