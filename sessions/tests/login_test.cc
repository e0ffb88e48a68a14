// Login: versions, the 1658 quirk, platforms, passwords, rights, allowances,
// a second login, and what the session becomes after a refusal.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "tw/comm/RegisterRecord.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/Task.h"
#include "tw/sessions/LineSessions.h"
#include "tw/sessions/SessionEnd.h"

namespace tw::sessions::test {
namespace {

using kernel::SessionState;

class LoginTest : public SessionTest {};

TEST_F(LoginTest, Table) {
    dir.Add("nopass", "", 1002);
    dir.Add("local", "pw", 1003).rights[0] = 0x02;  // remote logins only
    LoginAccount& spent = dir.Add("spent", "pw", 1004);
    spent.dailyAllowance = 3600;
    spent.usedToday = 3600;
    spent.lastLogin = platform::NowServerTime() - 60;
    LoginAccount& yesterday = dir.Add("yesterday", "pw", 1005);
    yesterday.dailyAllowance = 3600;
    yesterday.usedToday = 3600;
    yesterday.lastLogin = platform::NowServerTime() - 86400;
    dir.Add("host", "pw", 1006).kind = 8;  // not a user entry
    struct Case {
        const char* user;
        const char* password;
        int ui, version;
        std::uint8_t flags;
        int result;
        SessionState after;
    } cases[] = {
        {"anne", "secret", 13, 2200, comm::kLoginWindows, 0, kernel::kSessLoggedIn},
        {"anne", "secret", 10, 2200, comm::kLoginWindows, 0, kernel::kSessLoggedIn},   // older UI, logged
        {"anne", "secret", 11, 2200, comm::kLoginWindows, 0, kernel::kSessLoggedIn},
        {"anne", "secret", 9, 2200, comm::kLoginWindows, 1001, kernel::kSessConnected},
        {"anne", "secret", 14, 2200, comm::kLoginWindows, 1001, kernel::kSessConnected},
        {"anne", "wrong", 13, 2200, comm::kLoginWindows, 1003, kernel::kSessIdle},     // 1035 reported as 1003
        {"anne", "", 13, 2200, comm::kLoginWindows, 1003, kernel::kSessIdle},          // an empty password too
        {"nopass", "", 13, 2200, comm::kLoginWindows, 0, kernel::kSessLoggedIn},
        {"nopass", "x", 13, 2200, comm::kLoginWindows, 1003, kernel::kSessIdle},
        {"nobody", "pw", 13, 2200, comm::kLoginWindows, 1003, kernel::kSessIdle},
        {"host", "pw", 13, 2200, comm::kLoginWindows, 1003, kernel::kSessIdle},
        {"local", "pw", 13, 2200, comm::kLoginWindows, 1030, kernel::kSessIdle},       // no right on a LAN line
        {"spent", "pw", 13, 2200, comm::kLoginWindows, 1049, kernel::kSessIdle},
        {"yesterday", "pw", 13, 2200, comm::kLoginWindows, 0, kernel::kSessLoggedIn},  // the day starts afresh
        // Versions below 1671: 1658 also sets the gateway bit, which this server refuses;
        // 1660 clears it whatever the client sent.
        {"anne", "secret", 13, 1658, 0, 1064, kernel::kSessIdle},
        {"anne", "secret", 13, 1660, comm::kLoginGateway | comm::kLoginWindows, 0, kernel::kSessLoggedIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password + " ui " + std::to_string(c.ui) + " v " +
                     std::to_string(c.version));
        Connect();
        console.clear();
        std::vector<Reply> replies = Login(c.user, c.password, c.ui, c.version, c.flags);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].code, 4);
        EXPECT_EQ(replies[0].Word(0), c.result);
        EXPECT_EQ(s.state, c.after);
        if (c.result == 0) {
            // The session-start record: versions, the last login before this one, the
            // seconds the day still allows, the rights word.
            const LoginAccount& before = dir.users[c.user];
            EXPECT_EQ(replies[0].Word(20), 13);
            EXPECT_EQ(replies[0].Word(22), 3500);
            EXPECT_EQ(replies[0].Word(4), 0);
            EXPECT_EQ(replies[0].Long(6), dir.saved.back().previousLogin);
            if (std::string(c.user) == "yesterday") {
                EXPECT_EQ(replies[0].Long(6), platform::NowServerTime() - 86400);
            }
            EXPECT_EQ(replies[0].Long(14), before.dailyAllowance == FakeDirectory::kNoLimitForTests
                                               ? 0u
                                               : before.dailyAllowance - dir.saved.back().usedToday);
            EXPECT_EQ(replies[0].Long(28), 0x03u);
            // Login keeps the day's time and the new last login at once.
            EXPECT_EQ(dir.saved.back().lastLogin, platform::NowServerTime());
        }
        if (c.ui == 10) { EXPECT_TRUE(Logged("Older UI version in use")); }
        if (c.ui == 9 || c.ui == 14) { EXPECT_TRUE(Logged("Login failure due to version mismatch")); }
        // The password never reaches the log.
        if (*c.password) { EXPECT_EQ(console.find(std::string(" ") + c.password + " "), std::string::npos); }
    }
}

TEST_F(LoginTest, PlatformAdmission) {
    // The allowed-clients bytes A and B, the platform the flags name and the result.
    struct Case {
        std::uint8_t a, b, flags;
        int result;
    } cases[] = {
        // Nothing allowed: only VT100, gateways and platforms the bytes do not name get in.
        {0, 0, 0, 1073},                    // Mac
        {0, 0, 2, 0},                       // VT100
        {0, 0, comm::kLoginWindows, 1076},
        {0, 0, comm::kLoginWindows | 3, 1076},
        {0, 0, 4, 1073},                    // DOS
        {0, 0, 5, 1073},                    // UNIX
        {0, 0, 6, 0},                       // Gateway
        {0, 0, 7, 1073},                    // MAPI
        {0, 0, 8, 0},                       // a personal server
        // Each platform's own bit.
        {0x04, 0, 0, 0},
        {0x04, 0, comm::kLoginWindows, 1076},
        {0x20, 0, comm::kLoginWindows, 0},
        {0x20, 0, 0, 1073},
        {0x01, 0, 4, 0},
        {0, 0x20, 5, 0},
        {0, 0x20, 7, 1073},
        {0, 0x40, 7, 0},
        // The platform code in the flags wins over the Windows bit.
        {0x20, 0, comm::kLoginWindows | 5, 1073},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "A " << int(c.a) << " B " << int(c.b) << " flags " << int(c.flags));
        Profile()[1108] = c.a;
        Profile()[1109] = c.b;
        Connect();
        std::vector<Reply> replies = Login("anne", "secret", 13, 2200, c.flags);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Word(0), c.result);
        if (c.result == 0) {
            // The reply names the admitted Windows client as the client checks it.
            bool windows = (c.flags & 0x1F) == 0 ? (c.flags & comm::kLoginWindows) : (c.flags & 0x1F) == 3;
            if (windows) {
                EXPECT_EQ(replies[0].body[25] >> 3, 3);
                EXPECT_TRUE(replies[0].body[24] & 0x40);
            }
        }
    }
}

TEST_F(LoginTest, OnlyAnAdministratorsWindowedClientWatchesTheGatewayRuns) {
    // Gateway logins admitted (bit 7 of the first allowed-clients byte).
    Profile()[1108] = 0x80 | 0x20 | 0x04;
    dir.Add("root", "r00t", 1002).administrator = true;
    struct Case {
        const char* user;
        std::uint8_t flags;
        const char* password;
        int result;
        bool watches;
    } cases[] = {
        {"root", comm::kLoginWindows, "r00t", 0, true},                // an administrator's client
        {"root", 0, "r00t", 0, true},                                  // ... a Mac one too
        {"anne", comm::kLoginWindows, "secret", 0, false},             // a user's client
        {"root", comm::kLoginGateway | 8, "r00t", 0, false},           // a server's gateway run
        {"anne", comm::kLoginGateway | 8, "secret", 0, false},         // ... under a user's account
        {"anne", comm::kLoginGateway | 6, "secret", 0, false},         // another gateway
        {"root", comm::kLoginWindows, "wrong", 1003, false},           // refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(int(c.flags)));
        Connect();
        // What a former session on the slot left is no reason to watch.
        s.remoteNameFlags = 1;
        std::vector<Reply> replies = Login(c.user, c.password, 13, 3500, c.flags);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Word(0), c.result);
        if (c.result == 0) { EXPECT_EQ((s.remoteNameFlags & 1) != 0, c.watches); }
        EXPECT_EQ(s.state == kernel::kSessLoggedIn && (s.remoteNameFlags & 1), c.watches);
    }
}

TEST_F(LoginTest, RefusalOnASerialLineHoldsTheConnection) {
    Connect(kernel::kLineSerial);
    s.connType = kConnSerial;
    s.memoryQuota = kernel::perSessionMemory;
    Login("anne", "wrong");
    EXPECT_EQ(s.state, kernel::kSessConnHold);
    // The peer may try again.
    std::vector<Reply> replies = Login("anne", "secret");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Word(0), 0);
    EXPECT_EQ(s.state, kernel::kSessLoggedIn);
    // A serial line's user has four times the session memory; a network user keeps one.
    EXPECT_EQ(s.memoryQuota, 4 * kernel::perSessionMemory);
    Connect();
    s.connType = 2;
    s.memoryQuota = kernel::perSessionMemory;
    ASSERT_EQ(Login("anne", "secret").size(), 1u);
    EXPECT_EQ(s.memoryQuota, kernel::perSessionMemory);
}

// A serial line's session gets field mode 1 (fields in pieces) on top of what its client asked
// for; a network session keeps the mode its client asked for.
TEST_F(LoginTest, ASerialLineSendsFormFieldsInPieces) {
    struct Case {
        std::int32_t lineKind;
        std::int16_t connType;
        std::uint8_t asked;
        std::uint8_t mode;
    } cases[] = {
        {kernel::kLineSerial, kConnSerial, 0, comm::kFieldModePieces},
        {kernel::kLineSerial, kConnSerial, comm::kFieldModeSingle, comm::kFieldModePieces | comm::kFieldModeSingle},
        {kernel::kLineSerial, kConnSerial, comm::kFieldModePieces, comm::kFieldModePieces},
        {kernel::kLineNetwork, 2, 0, 0},
        {kernel::kLineNetwork, 2, comm::kFieldModeSingle, comm::kFieldModeSingle},
        {kernel::kLineNetwork, kConnPipe, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.lineKind << " type " << c.connType << " asked " << int(c.asked));
        Connect(c.lineKind);
        s.connType = c.connType;
        std::vector<Reply> replies = Login("anne", "secret", 13, 2200, comm::kLoginWindows, c.asked);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Word(0), 0);
        EXPECT_EQ(s.fieldMode, c.mode);
        EndConnection(false);
    }
}

// A telecom user (directory kind 5) calls in over a serial line or a modem: on a network line
// it logs in only over a connection that came in on a listening port (TCP/IP); over AppleTalk,
// IPX or the local pipe it is refused with 1046, before its password is looked at.
TEST_F(LoginTest, ATelecomUserOnANetworkLineNeedsAListeningPort) {
    dir.Add("dialer", "pw", 1010).kind = 5;
    struct Case {
        std::int32_t lineKind;
        std::uint16_t port;
        const char* user;
        const char* password;
        int result;
    } cases[] = {
        {kernel::kLineNetwork, 0, "dialer", "pw", 1046},
        {kernel::kLineNetwork, 0, "dialer", "wrong", 1046},
        {kernel::kLineNetwork, 0, "anne", "secret", 0},      // a network user is not asked
        {kernel::kLineNetwork, 5080, "dialer", "pw", 0},
        {kernel::kLineSerial, 0, "dialer", "pw", 0},
        {kernel::kLineSerial, 0, "dialer", "wrong", 1003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " line " + std::to_string(c.lineKind) + " port " + std::to_string(c.port));
        Connect(c.lineKind);
        s.port = c.port;
        std::vector<Reply> replies = Login(c.user, c.password);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Word(0), c.result);
        EXPECT_EQ(s.state == kernel::kSessLoggedIn, c.result == 0);
    }
}

TEST_F(LoginTest, AutoRegistrationIsOfferedToNewClientsOnly) {
    Profile()[1099] = 0x40;  // offered on network lines
    struct Case {
        int version;
        bool offered;
    } cases[] = {{2200, true}, {2199, false}};
    for (const Case& c : cases) {
        Connect();
        std::vector<Reply> replies = Login("newcomer", "pw", 13, c.version);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Word(0), 1003);
        EXPECT_EQ(replies[0].Word(32), c.offered ? 1 : 0);
        EXPECT_EQ(s.state, c.offered ? kernel::kSessLoggedIn : kernel::kSessIdle);
        EXPECT_EQ(s.autoRegister, c.offered ? 1 : 0);
    }
    // An offered session takes only the codes of registration: other requests are refused
    // unanswered, registration is answered (the directory here registers nobody), logout ends it.
    Connect();
    Login("newcomer", "pw");
    ASSERT_EQ(s.autoRegister, 1);
    console.clear();
    EXPECT_TRUE(Request(48).empty());
    EXPECT_TRUE(Logged("Error 1010"));
    std::vector<Reply> replies = Request(50);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 50);
    EXPECT_EQ(replies[0].Word(0), 1001);
    replies = Request(5);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 5);
    EXPECT_EQ(replies[0].Long(10), 1u);  // an auto-registration session: remaining 1
    EXPECT_EQ(s.state, kernel::kSessIdle);
    EXPECT_TRUE(dir.saved.empty());
}

TEST_F(LoginTest, AutoRegistrationGuestAndTheRequestsFields) {
    // A directory that registers anyone and names the new user after the last name.
    struct Registering : FakeDirectory {
        Result AutoRegister(const Registration& request, Registration* registered) override {
            got = request;
            std::memcpy(registered->userId, request.lastName, request.lastName[0] + 1u);
            SetPString(registered->password, "madeup");
            return 0;
        }
        // The guest that registers has the default group's rights and time.
        void GuestAccount(LoginAccount* guest) override {
            guest->rights[0] = 0x1F;
            guest->dailyAllowance = 600;
        }
        Registration got;
    } registering;
    SetLoginDirectory(&registering);
    Profile()[1099] = 0x40;
    Login("newcomer", "pw");
    ASSERT_EQ(s.autoRegister, 1);
    EXPECT_EQ(s.userKind, 1);  // a network line's
    EXPECT_EQ(s.rights[0], 0x1F);
    EXPECT_EQ(s.usedTime, s.loginTime + 600);
    std::uint8_t body[comm::kMaxMessage] = {};
    auto* rec = reinterpret_cast<comm::RegisterRecord*>(body);
    SetPString(rec->firstName, "Nora");
    SetPString(rec->lastName, "Newman");
    SetPString(rec->initials, "NN");
    SetPString(rec->address, std::string("1 Road\0Town", 11));
    // A length past its field is clamped to the field.
    rec->password[0] = 200;
    std::memset(rec->password + 1, 'p', sizeof rec->password - 1);
    std::vector<Reply> replies = Request(comm::kRegisterType, body);
    SetLoginDirectory(&dir);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 50);
    EXPECT_EQ(replies[0].Word(0), 0);
    auto text = [](const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); };
    EXPECT_EQ(text(replies[0].body + comm::kRegisterReplyUserId), "Newman");
    EXPECT_EQ(text(replies[0].body + comm::kRegisterReplyPassword), "madeup");
    EXPECT_EQ(text(registering.got.firstName), "Nora");
    EXPECT_EQ(text(registering.got.initials), "NN");
    EXPECT_EQ(text(registering.got.address), "1 Road\rTown");
    EXPECT_EQ(text(registering.got.password), std::string(12, 'p'));
    EXPECT_EQ(text(registering.got.telephone), "");
    EXPECT_EQ(text(registering.got.fax), "");

    // The telephone and the fax number follow the address in its field; texts that run past
    // the field, or further texts longer than 79 characters, refuse the request whole.
    struct Case {
        std::string bytes;  // the field's bytes from its start
        int result;
        const char *address, *telephone, *fax;
    } cases[] = {
        {std::string("\x06" "1 Road" "\x08" "555-0100" "\x08" "555-0199", 25), 0, "1 Road", "555-0100", "555-0199"},
        {std::string("\0\0\x03" "fax", 6), 0, "", "", "fax"},
        {"\x83" + std::string(131, 'a'), 0, nullptr, "", ""},  // the address takes the whole field
        {"\x84" + std::string(131, 'a'), 1017, nullptr, nullptr, nullptr},
        {"\x02" "ab" "\x50" + std::string(80, 't'), 1017, nullptr, nullptr, nullptr},
        {"\x02" "ab" "\x01" "t" "\x7F" + std::string(126, 'f'), 1017, nullptr, nullptr, nullptr},
    };
    SetLoginDirectory(&registering);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        std::memset(rec->address, 0, sizeof rec->address);
        std::memcpy(rec->address, c.bytes.data(), std::min(c.bytes.size(), sizeof rec->address));
        registering.got = Registration{};
        replies = Request(comm::kRegisterType, body);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Word(0), c.result);
        if (c.result != 0) {
            EXPECT_EQ(registering.got.lastName[0], 0) << "a refused request reached the directory";
            continue;
        }
        if (c.address) { EXPECT_EQ(text(registering.got.address), c.address); }
        EXPECT_EQ(text(registering.got.telephone), c.telephone);
        EXPECT_EQ(text(registering.got.fax), c.fax);
    }
    SetLoginDirectory(&dir);
}

TEST(RegisterTexts, LaidOutAndReadBack) {
    auto p = [](const std::string& t) {
        std::vector<std::uint8_t> v(t.size() + 1);
        v[0] = std::uint8_t(t.size());
        std::memcpy(v.data() + 1, t.data(), t.size());
        return v;
    };
    std::uint8_t field[comm::kRegisterTextsSize];
    std::memset(field, 0xEE, sizeof field);
    ASSERT_TRUE(comm::PutRegisterTexts(field, p(std::string("Hill\0Town", 9)).data(), p("555").data(), p("556").data()));
    std::uint8_t a[256], t[256], f[256];
    ASSERT_TRUE(comm::ReadRegisterTexts(field, a, t, f));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a + 1), a[0]), std::string("Hill\0Town", 9));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), "555");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f + 1), f[0]), "556");
    EXPECT_EQ(field[sizeof field - 1], 0) << "the rest of the field is cleared";
    // Too long in all, or a further text over 79 characters: refused, the field untouched.
    std::memset(field, 0xEE, sizeof field);
    EXPECT_FALSE(comm::PutRegisterTexts(field, p(std::string(100, 'a')).data(), p(std::string(30, 't')).data(),
                                        p("").data()));
    EXPECT_FALSE(comm::PutRegisterTexts(field, p("").data(), p(std::string(80, 't')).data(), p("").data()));
    EXPECT_EQ(field[0], 0xEE);
}

TEST_F(LoginTest, ASecondLoginOfTheSameUserIsRefused) {
    std::uint8_t info[kernel::kSessionInfoSize] = {1};
    ASSERT_EQ(kernel::SessCreate(info, nullptr, 2, nullptr), 0);
    kernel::SessionRecord* other = kernel::SessionAt(0).record;
    other->state = kernel::kSessLoggedIn;
    other->userId = 1001;
    kernel::currentSession = &s;
    std::vector<Reply> replies = Login("anne", "secret");
    kernel::ResetServerState();
    kernel::TaskKernelReset();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Word(0), 1013);
}

TEST_F(LoginTest, LogoutReportsTheSessionsTimesAndSavesThem) {
    LoginAccount& a = dir.Add("bob", "pw", 1010);
    a.dailyAllowance = 7200;
    a.usedToday = 600;
    a.totalConnect = 5000;
    Login("bob", "pw");
    ASSERT_EQ(s.state, kernel::kSessLoggedIn);
    clock.AdvanceMs(300 * 1000);
    std::vector<Reply> replies = Request(5);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 5);
    EXPECT_EQ(replies[0].Word(0), 0);
    EXPECT_EQ(replies[0].Long(2), 300u);
    EXPECT_EQ(replies[0].Long(6), 5300u);
    EXPECT_EQ(replies[0].Long(10), 7200u - 900u);
    // Saved at login (the new last login) and at logout (the times).
    ASSERT_EQ(dir.saved.size(), 2u);
    EXPECT_EQ(dir.saved[0].lastLogin, platform::NowServerTime() - 300);
    EXPECT_EQ(dir.saved[0].usedToday, 600u);
    EXPECT_EQ(dir.saved[1].usedToday, 900u);
    EXPECT_EQ(dir.saved[1].totalConnect, 5300u);
    EXPECT_EQ(s.state, kernel::kSessIdle);
}

TEST_F(LoginTest, RemainingToday) {
    struct Case {
        std::uint32_t allowance, used;
        std::int32_t remaining;
    } cases[] = {{7200, 600, 6600}, {100000, 10000, 0}, {86400, 0, 86400}, {600, 700, 1}, {600, 600, 0}};
    for (const Case& c : cases) EXPECT_EQ(RemainingToday(c.allowance, c.used), c.remaining) << c.allowance << " " << c.used;
}

TEST_F(LoginTest, APeerAskingForEncryptionKeepsTheLinksEncryptionOption) {
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        Connect();
        LinkOf(s)->SetEncOption(false);
        std::uint8_t flags = std::uint8_t(comm::kLoginWindows | (asked ? comm::kLoginEncrypt : 0));
        std::vector<Reply> replies = Login("anne", "secret", 13, 2200, flags);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Word(0), 0);
        EXPECT_EQ(LinkOf(s)->EncOption(), asked);
        EndConnection(false);
    }
}

}  // namespace
}  // namespace tw::sessions::test
