// The dispatcher: which codes each session state takes, the reply routine's
// result mapping, control messages and hostile bodies.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SessionFixture.h"
#include "tw/comm/MessagePack.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/sessions/RequestShape.h"
#include "tw/sessions/SessionLog.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/Statistics.h"
#include "tw/kernel/SysFiles.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::sessions::test {
namespace {



using kernel::SessionState;

class Dispatch : public SessionTest {
protected:
    // anne's login (request 4) as a Windows client of version 2400 sends it; its replies.
    std::vector<Reply> LogInAnne() {
        std::uint8_t body[comm::kMaxMessage] = {};
        auto* rec = reinterpret_cast<comm::LoginRecord*>(body);
        SetPString(rec->userId, "anne");
        SetPString(rec->password, "secret");
        rec->uiVersion = 13;
        rec->clientVersion = 2400;
        rec->flags = comm::kLoginWindows;
        return Request(4, body);
    }
};

TEST_F(Dispatch, BeforeLoginOnlyTheLoginCodesAreTaken) {
    // Every other code is refused with 1010, logged, not answered; the state stays.
    for (SessionState state : {kernel::kSessConnected, kernel::kSessConnHold}) {
        for (int code : {1, 3, 7, 9, 12, 30, 47, 48, 49, 52, 66}) {
            SCOPED_TRACE("state " + std::to_string(state) + " code " + std::to_string(code));
            console.clear();
            s.state = state;
            EXPECT_TRUE(Request(code).empty());
            EXPECT_EQ(s.state, state);
            EXPECT_TRUE(Logged("Error 1010")) << console;
        }
    }
}

TEST_F(Dispatch, LoggedInCodesByClass) {
    Login("anne", "secret");
    ASSERT_EQ(s.state, kernel::kSessLoggedIn);
    struct Case {
        int code;
        int replyCode;      // 0: no reply
        int result;
        const char* logged; // a line the error log must hold, or ""
    } cases[] = {
        {67, 67, 1011, ""},        // past the table
        {3, 3, 1011, ""},          // a hole in the table
        {48, 48, 0, ""},           // keep-alive echo
        {47, 47, 1001, ""},        // not supported
        {49, 0, 0, ""},            // ignored
        {4, 4, 1013, "Error 1013"}, // a second login is answered and logged
        {18, 18, 1005, ""},        // no object is open to raise
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        console.clear();
        std::vector<Reply> replies = Request(c.code);
        if (c.replyCode == 0) {
            EXPECT_TRUE(replies.empty());
        } else {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].code, c.replyCode);
            EXPECT_EQ(replies[0].Word(0), c.result);
        }
        if (*c.logged) { EXPECT_TRUE(Logged(c.logged)) << console; }
        EXPECT_EQ(s.state, kernel::kSessLoggedIn);
    }
}

TEST(InsertLength, ClientsBelow2400SendTheLastBlockFlagInTheHighByte) {
    struct Case {
        int code, kind;
        std::uint32_t version;
        std::uint16_t sent, taken;
    } cases[] = {
        {10, 6, 2200, 0x0100 | 200, 0x8000 | 200},  // the last block of a body
        {10, 6, 2200, 200, 200},                    // a block before it
        {10, 12, 2399, 0x0100 | 7, 0x8000 | 7},     // a file's block: its length at 6
        {10, 6, 2400, 0x8000 | 300, 0x8000 | 300},  // a newer client's 15-bit length
        {10, 6, 3500, 300, 300},
        {9, 6, 2200, 0x0100 | 5, 0x0100 | 5},       // another request keeps its words
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.sent));
        std::uint8_t body[comm::kMaxMessage] = {};
        std::int16_t kind = std::int16_t(c.kind);
        std::memcpy(body + 2, &kind, 2);
        const int at = c.kind == 12 ? 6 : 10;
        std::memcpy(body + at, &c.sent, 2);
        MoveLastBlockFlag(c.code, c.version, body);
        std::uint16_t taken;
        std::memcpy(&taken, body + at, 2);
        EXPECT_EQ(taken, c.taken);
    }
}

// A login that arrives without the parameters exchange first sets the link to the empty
// record's settings (the first protocol, packets of 232, no version); after the exchange the
// link keeps what was agreed.
TEST_F(Dispatch, ALoginWithoutTheExchangeResetsTheLinkParameters) {
    for (bool exchanged : {false, true}) {
        SCOPED_TRACE(exchanged ? "after the exchange" : "without it");
        Connect();
        s.gatewayHandshake = exchanged ? 1 : 0;
        comm::CDLink* line = LinkOf(s)->Link();
        ASSERT_EQ(line->RxMode(), 2500);
        std::vector<Reply> replies = LogInAnne();
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies[0].code, 4);
        EXPECT_EQ(s.state, kernel::kSessLoggedIn);
        EXPECT_EQ(line->RxMode(), exchanged ? 2500 : 0);
        if (!exchanged) {
            EXPECT_EQ(line->HeaderSize(), 7);
            EXPECT_EQ(line->PacketSize(), 232);
        }
    }
}

// A line a gateway run of this server's handed over to the partner's run (state Gateway) keeps
// the parameters of that call at the partner's login.
TEST_F(Dispatch, ALoginOnALineAGatewayRunHandedOverKeepsItsParameters) {
    Connect();
    s.state = kernel::kSessGateway;
    comm::CDLink* line = LinkOf(s)->Link();
    ASSERT_EQ(line->RxMode(), 2500);
    std::vector<Reply> replies = LogInAnne();
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0].code, 4);
    EXPECT_EQ(s.state, kernel::kSessLoggedIn);
    EXPECT_EQ(line->RxMode(), 2500);
}

// The offer of a gateway's line (71): a session that is no gateway's login answers it as any
// code it does not know; a gateway's login hands it to mail transfer, whose run over the line
// ends the login once it is done; an offer not taken leaves the login as it was.
TEST_F(Dispatch, TheOfferOfAGatewaysLineGoesToMailTransferOnlyFromAGatewayLogin) {
    struct Taker : kernel::TransferHooks {
        bool GatewayTurnaround(kernel::SessionRecord& session, Result (*reply)(Result)) override {
            ++offers;
            sessionNumber = session.number;
            reply(answer);
            return answer == 0;
        }
        Result answer = 0;
        int offers = 0;
        int sessionNumber = -1;
    };
    const struct {
        bool gateway;      // the session is a gateway's login
        bool installed;    // mail transfer is there (else the stand-in)
        Result answer;     // what mail transfer answers
        Result replied;
        int offers;
        bool ended;
    } cases[] = {
        {false, true, 0, 1011, 0, false},
        {true, false, 0, 1011, 0, false},  // the stand-in has no gateways
        {true, true, 1082, 1082, 1, false},
        {true, true, 0, 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gateway " << c.gateway << " installed " << c.installed << " answer "
                                          << c.answer);
        Taker taker;
        taker.answer = c.answer;
        kernel::TransferHooks* saved = kernel::SetTransferHooks(c.installed ? &taker : nullptr);
        Login("anne", "secret");
        ASSERT_EQ(s.state, kernel::kSessLoggedIn);
        s.clientGateway = c.gateway ? 1 : 0;
        std::vector<Reply> replies = Request(comm::kMsgTurnaround);
        kernel::SetTransferHooks(saved);
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies[0].code, comm::kMsgTurnaround);
        EXPECT_EQ(replies[0].Word(0), c.replied);
        EXPECT_EQ(taker.offers, c.offers);
        if (c.offers) {
            EXPECT_EQ(taker.sessionNumber, s.number);
        }
        EXPECT_EQ(s.state, c.ended ? kernel::kSessIdle : kernel::kSessLoggedIn);
        // No logout reply: the partner's login ends without one.
        for (const Reply& r : replies) EXPECT_NE(r.code, comm::kMsgLogoff);
        s.clientGateway = 0;
    }
}

TEST_F(Dispatch, LogoutBeforeLoginEndsTheConnectionWithoutReply) {
    EXPECT_TRUE(Request(5).empty());
    EXPECT_EQ(s.state, kernel::kSessIdle);
}

TEST_F(Dispatch, ReplyResultsAreMapped) {
    struct Case {
        int code;
        Result in, out;
        bool logged;
    } cases[] = {
        {7, 4105, 1048, false}, {7, 4117, 1030, false}, {7, 4119, 1070, false}, {7, 4150, 1039, true},
        {7, -1, 1039, true},    {7, 1599, 1599, false}, {7, 4099, 4099, false}, {8, 4150, 4150, false},
        {39, -5, -5, false},    {7, 0, 0, false},
    };
    for (const Case& c : cases) {
        console.clear();
        EXPECT_EQ(MapReplyResult(c.code, c.in), c.out) << c.code << " " << c.in;
        EXPECT_EQ(Logged("File Error on Reply"), c.logged) << c.code << " " << c.in;
    }
}

TEST_F(Dispatch, FatalResults) {
    for (Result r : {1027, 1061, 1600, 1650, 1699}) EXPECT_TRUE(IsFatalResult(r)) << r;
    for (Result r : {0, 1026, 1599, 1700, 1010}) EXPECT_FALSE(IsFatalResult(r)) << r;
}

TEST_F(Dispatch, ControlMessagesRunOldestFirstAndTheListIsBounded) {
    Login("anne", "secret");
    kernel::DropSessNotices(&s);
    ASSERT_EQ(QueueControl(s, 4, "first notice", 13), 0);
    ASSERT_EQ(QueueControl(s, 4, "second notice", 14), 0);
    for (std::size_t i = 2; i < kControlListLimit; ++i) ASSERT_EQ(QueueControl(s, 0), 0);
    EXPECT_EQ(QueueControl(s, 0), 1018);
    // Each round of a logged-in session runs one, oldest first.
    std::vector<Reply> replies = Pump(4);
    std::vector<std::string> notices;
    for (const Reply& r : replies)
        if (r.code == kReplyNotice) notices.emplace_back(reinterpret_cast<const char*>(r.body + 1), r.body[0]);
    EXPECT_EQ(notices, (std::vector<std::string>{"first notice", "second notice"}));
    // Kind 7 ends a user's session (with reply 5).
    kernel::DropSessNotices(&s);
    QueueControl(s, 7);
    replies = Request(48);
    bool logout = false;
    for (const Reply& r : replies) logout |= r.code == kReplyLogout;
    EXPECT_TRUE(logout);
    EXPECT_EQ(s.state, kernel::kSessIdle);
}

TEST_F(Dispatch, NewMailReachesTheSessionOfItsUserOnly) {
    Login("anne", "secret");
    kernel::DropSessNotices(&s);
    auto notice = [](std::uint32_t userId, const char* name) {
        kernel::NewItemNotice n{};
        n.userId = userId;
        SetPString(n.item.name, name);
        n.item.kind = 4;
        return n;
    };
    kernel::NewItemNotice other = notice(2002, "Not yours"), conference = notice(0, "Posted"),
                          mine = notice(1001, "Plans");
    for (auto* n : {&other, &conference, &mine}) ASSERT_EQ(QueueControl(s, kernel::kNoticeNewItem, n, sizeof *n), 0);
    std::vector<Reply> replies = Pump(5);
    std::vector<std::string> names;
    for (const Reply& r : replies) {
        if (r.code != kReplyNewMail) continue;
        EXPECT_EQ(r.Word(0), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.body + 3), r.body[2]), "L1090/3");
        kernel::WireItemRec wire;
        std::memcpy(&wire, r.body + 34, sizeof wire);
        EXPECT_TRUE(wire.flags & kernel::kWireUnread);
        names.emplace_back(reinterpret_cast<const char*>(wire.name + 1), wire.name[0]);
    }
    EXPECT_EQ(names, std::vector<std::string>{"Plans"});
}

TEST_F(Dispatch, ARequestServedElsewhereReachesItsHandler) {
    Login("anne", "secret");
    static int calls;
    calls = 0;
    SetRequestHandler(26, [](int code, const std::uint8_t* body) {
        ++calls;
        return SendResultReply(code, BodyReader(body).Word(0));
    });
    std::uint8_t body[comm::kMaxMessage] = {};
    body[0] = 77;
    std::vector<Reply> replies = Request(26, body);
    SetRequestHandler(26, nullptr);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 26);
    EXPECT_EQ(replies[0].Word(0), 77);
    replies = Request(26, body);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Word(0), kNotSupported) << "without a handler the request is not supported";
}

TEST_F(Dispatch, BodyReaderClampsStringsToFieldAndBody) {
    std::uint8_t body[kBodySize] = {};
    body[0] = 200;  // longer than its 16-byte field
    std::memset(body + 1, 'x', 40);
    body[kBodySize - 3] = 50;  // runs past the body
    BodyReader in(body);
    PString out;
    in.PString(0, 16, out);
    EXPECT_EQ(out[0], 15);
    in.PString(kBodySize - 3, 100, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(in.Word(kBodySize - 1), 0);
    EXPECT_EQ(in.Long(-4), 0);
}

TEST_F(Dispatch, HostileLoginBodiesAreRefusedWithoutHarm) {
    // A login body whose strings claim more than their fields: the names are clamped,
    // nobody is found, and the reply says so.
    std::uint8_t body[kBodySize];
    std::memset(body, 0xFF, sizeof body);
    body[30] = 13;
    body[31] = 0;
    s.beforeLogin = 1;
    SessLogin(body);
    std::vector<Reply> replies = Pump(3);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0].code, 4);
    EXPECT_EQ(replies[0].Word(0), 1003);
}

}  // namespace
}  // namespace tw::sessions::test

namespace tw::sessions::test {
namespace {

TEST_F(Dispatch, AClientThatStopsReadingMeetsTheLinksTimeOut) {
    Login("anne", "secret");
    // The client never reads again; each wait for a free buffer lets time pass.
    std::int64_t waits = 0;
    LinkOf(s)->Link()->SetWaitHook([&] {
        ++waits;
        clock.AdvanceTicks(100);
        return 0;
    });
    Result r = 0;
    int sent = 0;
    for (; sent < 100 && r == 0; ++sent) r = SendResultReply(kReplyKeepAlive, 0);
    EXPECT_EQ(r, comm::kLinkFailed);
    EXPECT_TRUE(IsFatalResult(r));
    EXPECT_GE(waits, 72);  // 7200 ticks of waiting, never a hang
}

}  // namespace
}  // namespace tw::sessions::test

namespace tw::sessions::test {
namespace {

// A request whose reply cannot leave (the client reads no more) fails with 1027: the session
// ends, counts as failed in its statistics block and writes event 39 with its number.
TEST_F(Dispatch, ALinkThatFailsUnderARequestEndsTheSessionAsFailed) {
    testing::TempFolder folder;
    SessionLogSettings set;
    set.fileName = "SESSION.LOG";
    set.mode = 2;
    set.folder = folder.path();
    set.events[39] = true;
    SessionLog::Server().Reload(set);
    ASSERT_TRUE(SessionLog::Server().IsOpen());
    const std::string path = SessionLog::Server().Path();
    Login("anne", "secret");
    ASSERT_EQ(s.state, kernel::kSessLoggedIn);
    auto failed = [] {
        std::uint32_t n = 0;
        for (int g = 0; g < kernel::kStatGroups; ++g) {
            std::uint32_t v;
            std::memcpy(&v, kernel::SystemStore().stats + kernel::StatOffset(g, kernel::kStatFailedUIs), 4);
            n += v;
        }
        return n;
    };
    const std::uint32_t before = failed();
    LinkOf(s)->Link()->SetWaitHook([&] {
        clock.AdvanceTicks(100);
        return 0;
    });
    // Keep-alives whose echoes the client never takes, until the session has ended.
    std::uint8_t rec[comm::kMaxMessage] = {};
    for (int i = 0; i < 200 && s.link && s.state == kernel::kSessLoggedIn; ++i) {
        client->Send(kReplyKeepAlive, rec, false);
        SessDispatch();
    }
    SessionLog::Server().Reload(SessionLogSettings{});
    EXPECT_NE(s.state, kernel::kSessLoggedIn);
    EXPECT_EQ(failed(), before + 1);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("/39 3\n"), std::string::npos) << text.str();
}

TEST(WireForm, LogoffWarningAndLogoutTravelBigEndian) {
    // Reply 38: result, reason and lead, 16 bits each; reply 5: result and three times.
    std::uint8_t warn[comm::kMaxMessage] = {}, out[comm::kMaxMessage] = {};
    std::int16_t fields[3] = {0, 1, 30};
    std::memcpy(warn, fields, sizeof fields);
    int n = comm::PackMessage(kReplyLogoffWarning, warn, -1, 2500, out);
    ASSERT_GE(n, 6);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 30}));
    std::uint8_t logout[comm::kMaxMessage] = {};
    std::uint32_t times[3] = {300, 5300, 6600};
    std::memcpy(logout + 2, times, sizeof times);
    n = comm::PackMessage(kReplyLogout, logout, -1, 2500, out);
    ASSERT_EQ(n, 14);
    EXPECT_EQ(std::vector<std::uint8_t>(out + 2, out + 6), (std::vector<std::uint8_t>{0, 0, 1, 44}));
    EXPECT_EQ(std::vector<std::uint8_t>(out + 10, out + 14), (std::vector<std::uint8_t>{0, 0, 0x19, 0xC8}));
}

TEST(WireForm, LoginRecordAsTheLinkLaysItOut) {
    std::uint8_t rec[comm::kMaxMessage] = {}, out[comm::kMaxMessage] = {};
    auto* login = reinterpret_cast<comm::LoginRecord*>(rec);
    SetPString(login->userId, "Zo\xEB");     // Windows-1252 e-diaeresis
    SetPString(login->password, "pw");
    login->uiVersion = 11;
    login->clientVersion = 2200;
    login->flags = comm::kLoginWindows | 3;
    ASSERT_EQ(comm::LayOutMessage(comm::kLoginType, rec, out), comm::kLoginLength);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{3, 'Z', 'o', 0x91}));  // Mac Roman
    EXPECT_EQ(std::vector<std::uint8_t>(out + 16, out + 19), (std::vector<std::uint8_t>{2, 'p', 'w'}));
    // The link writes UI version 13; the client version and flags follow.
    EXPECT_EQ(std::vector<std::uint8_t>(out + 30, out + 35), (std::vector<std::uint8_t>{0, 13, 0x08, 0x98, 0x23}));
}

}  // namespace
}  // namespace tw::sessions::test
