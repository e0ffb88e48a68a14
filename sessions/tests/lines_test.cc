// Line sessions: the session files of the "Ports" folder, the set-up text, the
// modem table, and the service packet of the datagram connection service.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tw/sessions/LineSessions.h"
#include "tw/comm/ServicePacket.h"
#include "tw/testsupport/TempHome.h"

namespace tw::sessions {
namespace {

using comm::BuildServicePacket;
using comm::kConnectReplySize;
using comm::kServiceConnect;
using comm::kServiceNotice;
using comm::NoSessionReply;
using comm::ParseServicePacket;
using comm::ServicePacket;
using comm::ServicePacketCheck;

// Checks how session files become line sessions, how modems get their ids, and how service packets
// are built and read. A file's text is parsed into a SessionDescription, which BuildConnectText
// combines with the text to make the set-up keys; ProcessSerialIn does this for a folder and hands
// each result to a creator callback. The modem table gets its descriptions from a loader passed
// in, so the tests can count or refuse loads. Packet check values are compared with those of a
// separate Python script.
std::string PStr(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(SessionFile, KeywordsFillTheDescription) {
    struct Case {
        const char* text;
        int id, connType, hwhs, numSesses, cd;
        const char* port;
        const char* script;
    } cases[] = {
        {"SESSID 2 PORT \"/dev/ttyS0\" CONNTYPE 4 HWHS 1 NUMSESSES 3 CD 1", 2, 4, 1, 3, 1, "/dev/ttyS0", ""},
        {"CONNTYPE 15 SCRIPT 'Answer'", 0, 15, 0, 0, 0, "", "Answer"},
        {"PORT \"0123456789012345678901234567890123456789ABC\"", 0, 0, 0, 0, 0,
         "012345678901234567890123456789012345678", ""},
        {"", 0, 0, 0, 0, 0, "", ""},
        {"SESSID", 0, 0, 0, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SessionDescription d = ParseSessionFile(c.text);
        // A keyword that is absent, or that ends the text without a value as in "SESSID", leaves
        // its field at zero.
        EXPECT_EQ(d.sessionId, c.id);
        EXPECT_EQ(d.connType, c.connType);
        EXPECT_EQ(d.hwhs, c.hwhs);
        EXPECT_EQ(d.numSesses, c.numSesses);
        EXPECT_EQ(d.cd, c.cd);
        // The 43-character port comes back as its first 39 characters, so a long name is cut and
        // not refused.
        EXPECT_EQ(PStr(d.port), c.port);
        EXPECT_EQ(PStr(d.script), c.script);
    }
}

TEST(SessionFile, NamesEndingInSesWithoutCase) {
    struct Case {
        const char* name;
        bool is;
    } cases[] = {{"LINE1.SES", true}, {"line2.ses", true}, {"ASes", true}, {"SES", false},
                 {".SES", true},     {"LINE.SE", false}, {"LINE.SESX", false}};
    // At least one character must stand before the three letters, but it need not be a dot: "ASes"
    // passes and "SES" alone does not.
    for (const Case& c : cases) EXPECT_EQ(IsSessionFileName(c.name), c.is) << c.name;
}

struct Created {
    SessionDescription d;
    std::string text;
    int connType;
};

TEST(SessionFile, TwoSerialFilesThenThePipe) {
    TempHome home;
    std::filesystem::create_directory(home.File("Ports"));
    home.Write("Ports/A.SES", "SESSID 1 PORT \"/dev/ttyS0\" CONNTYPE 4 HWHS 1");
    home.Write("Ports/b.ses", "SESSID 2 PORT \"/dev/ttyS1\" SCRIPT \"Answer\" CONNTYPE 4 CD 1");
    home.Write("Ports/pipe.Ses", "SESSID 9 CONNTYPE 15");
    home.Write("Ports/notes.txt", "SESSID 8 CONNTYPE 4");
    std::vector<Created> made;
    // Copies the description and the text during the call, so the checks below do not depend on
    // how long the caller keeps them.
    SessionCreator create = [&](const void* info, void* text, std::int32_t connType, void*) -> Result {
        Created c;
        std::memcpy(&c.d, info, sizeof c.d);
        c.text = static_cast<const char*>(text);
        c.connType = connType;
        made.push_back(c);
        return 0;
    };
    int count = -1;
    // With true the folder is only counted: the creator is not called, and the count covers the
    // two serial files but neither the pipe nor notes.txt.
    ASSERT_EQ(ProcessSerialIn(home.File("Ports"), true, &count, create), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(made.empty());

    ASSERT_EQ(ProcessSerialIn(home.File("Ports"), false, &count, create), 0);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].d.sessionId, 1);
    EXPECT_EQ(PStr(made[0].d.port), "/dev/ttyS0");
    EXPECT_EQ(made[0].d.hwhs, 1);
    EXPECT_EQ(made[0].connType, kConnSerial);
    EXPECT_EQ(made[1].d.sessionId, 2);
    EXPECT_EQ(made[1].d.cd, 1);
    // The pipe takes the next id after the two serial lines, 3, although pipe.Ses says 9.
    EXPECT_EQ(made[2].d.sessionId, 3);
    EXPECT_EQ(made[2].d.connType, kConnPipe);
    EXPECT_EQ(made[2].connType, kConnPipe);
    EXPECT_EQ(made[2].text, "CONNTYPE 15 SESSID 3 MODEM 0");
}

TEST(SessionFile, NoFolderGivesThePipeAlone) {
    std::vector<int> ids;
    SessionCreator create = [&](const void* info, void*, std::int32_t, void*) -> Result {
        std::int16_t id;
        // The id is read from the first two bytes of the description, where sessionId lies.
        std::memcpy(&id, info, sizeof id);
        ids.push_back(id);
        return 0;
    };
    // A missing folder is not an error, and the count pointer may be null. With no serial lines
    // before it, the pipe gets id 1.
    ASSERT_EQ(ProcessSerialIn("/nonexistent-tw-ports", false, nullptr, create), 0);
    EXPECT_EQ(ids, std::vector<int>{1});
}

TEST(ConnectText, DirectModemAndScriptedLines) {
    SessionDescription direct = ParseSessionFile("SESSID 1 CONNTYPE 4");
    std::string t = BuildConnectText(direct, "SESSID 1 CONNTYPE 4", false);
    // The file does not mention a modem, so MODEM 0 is added for a direct line.
    EXPECT_EQ(t, "SESSID 1 CONNTYPE 4 ORIG 0 MODEM 0 L1 '\xED\xED' L2 '\xEA\xEA' L3 '\r\r' L4 '\r\n\r\n'");

    std::string m = BuildConnectText(direct, "X", true);
    // A modem line gets no MODEM 0 and has four more strings, L5 to L8, after those of a direct
    // line.
    EXPECT_EQ(m, "X ORIG 0 L1 '\xED\xED' L2 '\xEA\xEA' L3 '\r\r' L4 '\r\n\r\n' L5 RING L6 'NO CARRIER' L7 '3\r' "
                 "L8 '2\r'");

    // A missing MODEM keyword and a value of 0 both mean a direct line.
    EXPECT_FALSE(LineHasModem("SESSID 1 CONNTYPE 4"));
    EXPECT_FALSE(LineHasModem("MODEM 0"));
    EXPECT_TRUE(LineHasModem("PORT x MODEM 1"));

    SessionDescription scripted = ParseSessionFile("SCRIPT Dial");
    // A script replaces all the L strings: the line originates, and the script's name ends the
    // text.
    EXPECT_EQ(BuildConnectText(scripted, "X", true), "X ORIG 1 Dial");
}

TEST(ModemTable, NamesKeepTheirIdsUntilFullOrLocked) {
    // Counts the loader's calls, to show below that a known name is not loaded again.
    int loads = 0;
    ModemTable table([&loads](const std::string& name, std::string* text) {
        ++loads;
        if (name == "Missing") return Result(4105);
        *text = "MDMRESET 'ATZ" + name + "'";
        return Result(0);
    });
    // Builds a length byte followed by the characters. The temporary vector lives until the end of
    // the full expression, so its data stays valid during the FindModem call.
    auto name = [](const std::string& s) {
        std::vector<std::uint8_t> p(1, std::uint8_t(s.size()));
        p.insert(p.end(), s.begin(), s.end());
        return p;
    };
    std::int16_t first = 0, again = 0, id = 0;
    ASSERT_EQ(table.FindModem(name("Hayes").data(), &first), 0);
    // These nine names and "Hayes" fill the table's ten places.
    for (int i = 1; i < 10; ++i) ASSERT_EQ(table.FindModem(name("M" + std::to_string(i)).data(), &id), 0);
    EXPECT_EQ(table.FindModem(name("Hayes").data(), &again), 0);
    EXPECT_EQ(again, first);
    // A description is read once, when its modem is new.
    EXPECT_EQ(loads, 10);
    ASSERT_NE(table.Description(first), nullptr);
    EXPECT_EQ(*table.Description(first), "MDMRESET 'ATZHayes'");
    EXPECT_EQ(table.Description(99), nullptr);
    // A new name is refused once the table is full, while "Hayes" was still found above.
    EXPECT_EQ(table.FindModem(name("Eleventh").data(), &id), 1018);
    table.locked = true;
    // The lock refuses even a name the table already holds, with a different error from a full
    // table.
    EXPECT_EQ(table.FindModem(name("Hayes").data(), &id), 1019);
}

TEST(ModemTable, AModemWithoutADescriptionIsNotAdded) {
    ModemTable table([](const std::string& name, std::string* text) {
        if (name != "Fast") return Result(4105);
        *text = "MDMINIT 'AT&F'";
        return Result(0);
    });
    PString missing = {7, 'M', 'i', 's', 's', 'i', 'n', 'g'}, fast = {4, 'F', 'a', 's', 't'};
    std::int16_t id = -1;
    EXPECT_EQ(table.FindModem(missing, &id), 4105);
    // A failed lookup leaves the caller's id as it was.
    EXPECT_EQ(id, -1);
    ASSERT_EQ(table.FindModem(fast, &id), 0);
    EXPECT_EQ(id, 1);  // the failed name took no place
    // The quotes are removed and the space inside them is kept; a line without MNAME gives an
    // empty name.
    EXPECT_EQ(LineModemName("SESSID 1 PORT x MODEM 1 MNAME \"Fast 2\""), "Fast 2");
    EXPECT_EQ(LineModemName("SESSID 1 MODEM 2"), "");
}

std::string Hex(const std::vector<std::uint8_t>& b) {
    std::string s;
    // Room for two digits and the terminating zero; the width of two keeps the leading zero, so 10
    // becomes "0a".
    char h[3];
    for (std::uint8_t c : b) {
        std::snprintf(h, sizeof h, "%02x", c);
        s += h;
    }
    return s;
}

TEST(ServicePacket, CheckValuesAgreeWithAnIndependentReader) {
    // The sizes cover both ends of the range: no data at all, and 255 bytes, the most that can be
    // built.
    std::vector<ServicePacket> packets = {
        {0x1234, kServiceConnect, {1, 2, 3}},
        {0xFFFF, kServiceNotice, std::vector<std::uint8_t>(255, 0xFF)},
        {0, 49, {}},
    };
    std::string input;
    std::vector<std::vector<std::uint8_t>> wires;
    for (const auto& p : packets) {
        wires.push_back(BuildServicePacket(p));
        // One packet goes on each line, so the script's answers can be matched with wires in
        // order.
        input += Hex(wires.back()) + "\n";
    }
    std::string path = ::testing::TempDir() + "servicecheck-" + std::to_string(getpid()) + ".txt";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(input.c_str(), f);
        // Closing the file writes out its buffer, which must happen before the script starts to
        // read it.
        std::fclose(f);
    }
    std::string cmd = std::string("/usr/bin/python3 ") + TW_SOURCE_DIR + "/sessions/tests/servicecheck.py < " + path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[16];
    for (const auto& w : wires) {
        ASSERT_NE(std::fgets(line, sizeof line, p), nullptr) << "python check value";
        // The check value lies in bytes 4 and 5 of the packet, compared as the first four hex
        // digits of the script's line.
        EXPECT_EQ(Hex({w[4], w[5]}), std::string(line, 4));
    }
    // Also fails the test if the script itself ends with an error after printing its values.
    EXPECT_EQ(pclose(p), 0);
    std::remove(path.c_str());
}

TEST(ServicePacket, ReceivedPacketsAreCheckedBeforeReading) {
    std::vector<std::uint8_t> good = BuildServicePacket({0x0102, kServiceConnect, {9, 8, 7, 6}});
    ServicePacket p;
    ASSERT_TRUE(ParseServicePacket(good.data(), good.size(), &p));
    EXPECT_EQ(p.identifier, 0x0102);
    EXPECT_EQ(p.code, kServiceConnect);
    EXPECT_EQ(p.data, (std::vector<std::uint8_t>{9, 8, 7, 6}));

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        {"shorter than its stated length", {good.begin(), good.end() - 1}},
        {"shorter than the head", {good.begin(), good.begin() + 6}},
        {"wrong check value", [&] { auto b = good; b[8] ^= 1; return b; }()},
    };
    // The last case flips one bit in a copy, so its length is still right and the check value
    // alone can refuse it.
    for (const Case& c : bad) {
        // A fresh packet for each case shows that a refused one leaves no data in the result.
        ServicePacket untouched;
        EXPECT_FALSE(ParseServicePacket(c.bytes.data(), c.bytes.size(), &untouched)) << c.what;
        EXPECT_TRUE(untouched.data.empty()) << c.what;
    }
    // One byte over the limit gives an empty vector, not a shortened packet.
    EXPECT_TRUE(BuildServicePacket({1, 56, std::vector<std::uint8_t>(256)}).empty());
    std::vector<std::uint8_t> refused = NoSessionReply();
    // The refusal has the full size of a connect reply, even though no session is opened.
    ASSERT_EQ(refused.size(), kConnectReplySize);
    EXPECT_EQ(refused[0], 0xFA);
    EXPECT_EQ(refused[1], 3);
}

}  // namespace
}  // namespace tw::sessions
