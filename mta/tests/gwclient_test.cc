// The gateway client against a scripted partner: the partner answers each request from
// a tree of views, conferences and messages as a server would, and the test checks what
// the client hands on, what it confirms and how its run ends.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedPartner.h"
#include "tw/mta/GWClient.h"
#include "tw/mta/GWTWPLink.h"
#include "tw/mta/GatewayTable.h"
#include "tw/platform/Clock.h"
#include "tw/platform/LocalTime.h"
#include "tw/testsupport/TzScope.h"

namespace tw::mta {
namespace {

using namespace tw::mta::testing;

// The message transfer's side, recorded.
struct Received {
    std::string subject, from, body, file;
    std::vector<std::string> names;
    std::vector<int> bodyPieces;
    std::vector<std::pair<int, std::string>> fields;
    int lastBits = 0;
    bool lastOnFinal = false;
    std::uint32_t date = 0;
    Result done = -1;
};

class Recorder : public GWReceiver {
public:
    Result TreeCreate(const GWLoginInfo& info) override {
        login = info;
        return treeResult;
    }
    void BeginMessage(int kind) override { messages.emplace_back(); }
    Result Part(int type, const std::uint8_t* data, int length, bool last) override {
        Received& m = messages.back();
        std::string text(reinterpret_cast<const char*>(data), std::size_t(length));
        switch (type) {
            case 9: m.subject = text.substr(1); break;
            case 8: m.from = text.substr(1); break;
            case 3: std::memcpy(&m.date, data, 4); break;
            case 4: m.names.push_back(text.substr(3)); break;
            case 6:
                m.body += text;
                m.bodyPieces.push_back(length);
                if (last) ++m.lastBits;
                m.lastOnFinal = last;
                break;
            case 12: m.file += text; break;
            default:
                if (type >= 1000) m.fields.emplace_back(type, text);
                break;
        }
        return 0;
    }
    Result MessageDone(Result result) override {
        messages.back().done = result;
        return result ? result : storeResult;
    }
    void Confirmed(bool done) override { answers.push_back(done); }

    GWLoginInfo login;
    Result treeResult = 0;
    Result storeResult = 0;  // what storing a complete message answers
    std::vector<Received> messages;
    std::vector<bool> answers;  // the partner's answers to the confirmations
};

struct GWClientFixture : ::testing::Test {
    // Pass 4 only, text pieces cut, messages in a view of kind 24 confirmed by removal.
    static constexpr std::uint32_t kOptions = 0x20000 | 0x8000;
    Result Run(std::uint32_t options = kOptions) {
        Result r = client.Open(&partner, &recorder, "gw", "secret", options);
        if (r) return r;
        partner.Run(client);
        Result result = -1;
        client.State(&result);
        return result;
    }
    // The views by pass number: the one of pass 4 holds the mail.
    static void Pass4(Partner& p, std::vector<Node> children) {
        p.root.children.assign(5, Container(24, {}));
        p.root.children[4].children = std::move(children);
    }
    void Pass4(std::vector<Node> children) { Pass4(partner, std::move(children)); }
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    Partner partner;
    Recorder recorder;
    GWClient client;
};

TEST_F(GWClientFixture, TheSubjectIsTheItemNameJoinedWithTheRest) {
    // The partner's item record names the first 29 characters; a longer subject's rest comes
    // as its own part. The joined subject is cut at 81.
    const std::string longest(100, 'x');
    const std::vector<std::string> subjects = {"", "short", std::string(29, 'a'), std::string(29, 'a') + "b",
                                               "A subject that runs well beyond the item's name", longest};
    std::vector<Node> messages;
    for (const std::string& s : subjects) messages.push_back(Message(s));
    Pass4(messages);
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(recorder.messages.size(), subjects.size());
    for (std::size_t i = 0; i < subjects.size(); ++i)
        EXPECT_EQ(recorder.messages[i].subject, subjects[i].substr(0, 81)) << i;
}

TEST_F(GWClientFixture, NoLoginAnswerStopsTheRunWithAReplyTimeout) {
    partner.silent = true;
    ASSERT_EQ(Run(), 0);  // the login went out, nothing came back
    EXPECT_EQ(client.State(), kGWLoggingIn);
    clock.AdvanceTicks(kGWTimeoutTicks);
    client.CheckTimeouts();
    EXPECT_EQ(client.State(), kGWLoggingIn);
    clock.AdvanceTicks(1);
    client.CheckTimeouts();
    Result r = 0;
    EXPECT_EQ(client.State(&r), kGWFinished);
    EXPECT_EQ(r, 3002);
}

TEST_F(GWClientFixture, ARefusedLoginEndsTheRunWithItsResult) {
    partner.loginResult = 1035;
    EXPECT_EQ(Run(), 1035);
    EXPECT_FALSE(client.LoggedIn());
    recorder.treeResult = 1063;
    partner.loginResult = 0;
    partner.replies.clear();
    EXPECT_EQ(Run(), 1063);
    // Logged in, then refused: the client logs out.
    EXPECT_EQ(partner.requests.back(), kGWReqLogout);
}

TEST_F(GWClientFixture, TheLoginReplyMayEndWithTheSiteName) {
    struct Case {
        const char* site;
        bool trim;
        int length;
        Result result;
    };
    const Case cases[] = {
        {"PartnerSite", false, -1, 0}, {"PartnerSite", true, -1, 0}, {"", true, -1, 0},
        {"", false, 46, 3005},         {"PartnerSite", false, 50, 3005},
    };
    for (const Case& c : cases) {
        partner = Partner{};
        recorder = Recorder{};
        partner.siteName = c.site;
        partner.trimLogin = c.trim;
        partner.loginLength = c.length;
        Pass4({});
        EXPECT_EQ(Run(), c.result) << c.site << " " << c.length;
        if (c.result == 0) { EXPECT_EQ(recorder.login.siteName, c.site); }
    }
}

TEST_F(GWClientFixture, SilenceAfterLoginIsAnIdleTimeout) {
    Pass4({Message("one")});
    client.Open(&partner, &recorder, "gw", "secret", kOptions);
    // The replies up to the message's open arrive; the message's parts never do.
    while (!partner.replies.empty() && client.State() != kGWReceiving) {
        auto [code, bytes] = partner.replies.front();
        partner.replies.pop_front();
        client.Dispatch(code, bytes.data(), int(bytes.size()));
    }
    partner.replies.clear();
    ASSERT_EQ(client.State(), kGWReceiving);
    clock.AdvanceTicks(kGWTimeoutTicks + 1);
    client.CheckTimeouts();
    Result r = 0;
    client.State(&r);
    EXPECT_EQ(r, 3003);
}

TEST_F(GWClientFixture, AWholeRunTakesEveryMessageAndConfirmsIt) {
    Pass4({Message("one"), Message("two"), Message("three")});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(client.State(), kGWFinished);
    ASSERT_EQ(recorder.messages.size(), 3u);
    EXPECT_EQ(recorder.messages[1].subject, "two");
    EXPECT_EQ(recorder.messages[1].from, "alice");
    EXPECT_EQ(recorder.messages[1].names, std::vector<std::string>{"bob"});
    EXPECT_EQ(recorder.messages[1].body, "text");
    // Each removal leaves the next message at the same index.
    EXPECT_EQ(partner.removed, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(partner.root.children[4].children.empty());
    EXPECT_EQ(client.MessagesStored(), 3);
    EXPECT_EQ(partner.requests.back(), kGWReqLogout);
    EXPECT_EQ(recorder.login.siteId, 7u);
    EXPECT_EQ(recorder.login.siteName, "PartnerSite");
}

TEST(GWClientTurnaround, TheLineGoesToThePartnerOnlyWhenOfferedAndTakenElseTheRunLogsOut) {
    const struct {
        bool offer;           // the run may offer its line (kGwOptTurnaround)
        int answer;           // the partner's answer to the offer
        bool failing;         // a message fails to be stored: the run still offers
        int version;          // the client version the login names
        bool turned;
        std::vector<int> tail;  // the run's last requests
    } cases[] = {
        {false, 0, false, 3500, false, {12, 5}},
        {true, 1011, false, 3501, false, {12, 71, 5}},  // an older partner does not know the request
        {true, 1082, false, 3501, false, {12, 71, 5}},  // the partner has no gateway idle for this caller
        {true, 0, false, 3501, true, {12, 71}},
        {true, 0, true, 3501, true, {12, 71}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offer " << c.offer << " answer " << c.answer);
        platform::ManualClock clock;
        platform::ScopedClock scoped{clock};
        Partner partner;
        Recorder recorder;
        recorder.storeResult = c.failing ? 1048 : 0;
        GWClient client;
        GWClientFixture::Pass4(partner, {Message("one"), Message("two")});
        partner.turnaroundResult = c.answer;
        ASSERT_EQ(client.Open(&partner, &recorder, "gw", "secret",
                              GWClientFixture::kOptions | (c.offer ? kGwOptTurnaround : 0)),
                  0);
        partner.Run(client);
        Result result = -1;
        EXPECT_EQ(client.State(&result), kGWFinished);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(partner.loginVersion, c.version);
        EXPECT_EQ(client.TurnedAround(), c.turned);
        ASSERT_GE(partner.requests.size(), c.tail.size());
        EXPECT_EQ(std::vector<int>(partner.requests.end() - std::ptrdiff_t(c.tail.size()), partner.requests.end()),
                  c.tail);
        EXPECT_EQ(std::count(partner.requests.begin(), partner.requests.end(), 71), c.offer ? 1 : 0);
        EXPECT_EQ(client.MessagesStored(), c.failing ? 0 : 2);
    }
}

TEST_F(GWClientFixture, ARunThatFailedNeverOffersItsLine) {
    // The line fails under the walk's third request.
    Pass4({Message("one")});
    partner.sendsBeforeFailure = 3;
    EXPECT_EQ(Run(kOptions | kGwOptTurnaround), Partner::kLineFailed);
    EXPECT_FALSE(client.TurnedAround());
    EXPECT_EQ(std::count(partner.requests.begin(), partner.requests.end(), 71), 0);
}

TEST_F(GWClientFixture, ALineThatFailsUnderARequestEndsTheRunAsALineFailure) {
    Pass4({Message("one"), Message("two"), Message("three")});
    partner.sendsBeforeFailure = 6;
    EXPECT_EQ(Run(), Partner::kLineFailed);
    EXPECT_TRUE(client.SendFailed());
    EXPECT_LT(client.MessagesStored(), 3);
}

TEST_F(GWClientFixture, ConfirmByUpdateLeavesTheItems) {
    Pass4({Message("one"), Message("two")});
    EXPECT_EQ(Run(kOptions | kGwOptConfirmByUpdate), 0);
    EXPECT_EQ(partner.updated, (std::vector<int>{0, 1}));
    EXPECT_TRUE(partner.removed.empty());
}

TEST_F(GWClientFixture, TheBuilderHearsHowThePartnerAnsweredEachConfirmation) {
    const struct {
        const char* what;
        std::uint32_t options;
        int result;
        bool answered;
        std::vector<bool> answers;
    } cases[] = {
        {"removals carried out", kOptions, 0, true, {true, true}},
        {"removals refused", kOptions, 1005, true, {false, false}},
        {"removals never answered", kOptions, 0, false, {}},
        {"updates carried out", kOptions | kGwOptConfirmByUpdate, 0, true, {true, true}},
        {"updates refused", kOptions | kGwOptConfirmByUpdate, 1021, true, {false, false}},
    };
    for (const auto& c : cases) {
        partner = Partner{};
        recorder = Recorder{};
        Pass4({Message("one"), Message("two")});
        partner.confirmResult = c.result;
        partner.answerConfirmations = c.answered;
        EXPECT_EQ(Run(c.options), 0) << c.what;
        EXPECT_EQ(recorder.answers, c.answers) << c.what;
    }
}

TEST_F(GWClientFixture, AMessageThePartnerCannotSendIsLeftWithItAndTheWalkGoesOn) {
    // The partner's data of the message ends at once with the code of its failed read.
    for (int code : {1021, 4104}) {
        partner = Partner{};
        recorder = Recorder{};
        Node cannot = Message("cannot");
        cannot.sendError = code;
        Pass4({Message("before"), cannot, Message("after")});
        EXPECT_EQ(Run(), 0) << code;
        ASSERT_EQ(recorder.messages.size(), 3u) << code;
        EXPECT_EQ(recorder.messages[0].done, 0) << code;
        EXPECT_EQ(recorder.messages[1].done, code) << "the builder hears the partner's code";
        EXPECT_EQ(recorder.messages[2].done, 0) << code;
        EXPECT_EQ(client.MessagesStored(), 2) << code;
        EXPECT_EQ(client.MessagesFailed(), 1) << code;
        // Not confirmed: it waits at the partner for the next run.
        ASSERT_EQ(partner.root.children[4].children.size(), 1u) << code;
        EXPECT_EQ(partner.root.children[4].children[0].subject, "cannot") << code;
    }
}

TEST_F(GWClientFixture, ConferencesNestedFiveDeepAreSkippedAndTheWalkGoesOn) {
    // view > c1 > c2 > c3 > c4: what lies below c3 is a fifth level under the desktop.
    Node c4 = Container(2, {Message("in 4")});
    Node c3 = Container(2, {Message("in 3"), c4});
    Node c2 = Container(2, {Message("in 2"), c3});
    Node c1 = Container(2, {Message("in 1"), c2});
    Pass4({c1, Message("after")});
    EXPECT_EQ(Run(), 0);
    std::vector<std::string> subjects;
    for (const Received& m : recorder.messages) subjects.push_back(m.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"in 1", "in 2", "after"}));
    EXPECT_EQ(client.MessagesFailed(), 0);
    // Messages inside conferences are confirmed by an update; the one in the view by removal.
    EXPECT_EQ(partner.updated.size(), 2u);
    EXPECT_EQ(partner.removed, std::vector<int>{1});
}

TEST_F(GWClientFixture, AFailedAttachmentIsSkippedAndTheMessageKept) {
    Node m = Message("with files");
    m.attachments = {{"bad.txt", "x", true}, {"good.txt", std::string(700, 'g'), false}};
    Pass4({m});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].done, 0);
    EXPECT_EQ(recorder.messages[0].file, std::string(700, 'g'));
    EXPECT_EQ(partner.removed, std::vector<int>{0});
}

TEST_F(GWClientFixture, TextIsCutInto232BytePiecesWithTheLastBitOnTheFinalOne) {
    std::string body;
    for (int i = 0; i < 1000; ++i) body += char('a' + i % 26);
    Pass4({Message("long", body)});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].bodyPieces, (std::vector<int>{232, 232, 232, 232, 72}));
    EXPECT_EQ(recorder.messages[0].lastBits, 1);
    EXPECT_TRUE(recorder.messages[0].lastOnFinal);
    EXPECT_EQ(recorder.messages[0].body, body);
}

TEST_F(GWClientFixture, FormFieldsSentOneByOneReachTheBuilderByTheirIds) {
    Node m = Message("form");
    m.fields = {{1000, "first"}, {1207, std::string(402, 'x')}, {1000, ""}};
    Pass4({m});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].done, 0);
    EXPECT_EQ(recorder.messages[0].fields, m.fields);
    EXPECT_EQ(recorder.messages[0].body, "text");
}

TEST_F(GWClientFixture, ABadPartFailsItsMessageWhichStaysOnThePartner) {
    Node bad = Message("bad");
    bad.badBlock = true;
    Pass4({bad, Message("good")});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_NE(recorder.messages[0].done, 0);
    EXPECT_EQ(recorder.messages[1].done, 0);
    EXPECT_EQ(client.MessagesFailed(), 1);
    // The bad one is not confirmed: it is still there for the next run.
    ASSERT_EQ(partner.root.children[4].children.size(), 1u);
    EXPECT_EQ(partner.root.children[4].children[0].subject, "bad");
}

TEST_F(GWClientFixture, PartnerTimesMoveByTheDifferenceOfTheZones) {
    TzScope tz("XST-2");  // two hours east of UTC
    partner.zone = -4 * 5;             // five hours west
    Pass4({Message("zoned")});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(recorder.login.timeDiff, 7 * 3600);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].date, 3000000000u + 7 * 3600);
}

}  // namespace
}  // namespace tw::mta

namespace tw::mta {
namespace {

using namespace tw::mta::testing;

// The scripted partner at the far end of an in-process link pair: requests cross the link
// laid out, replies come back packed, as between two servers.
TEST(GWClientOnALink, AWholeRunCrossesTheInProcessLink) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    std::unique_ptr<comm::CTWP> near, far;
    comm::LinkSettings settings;
    ASSERT_EQ(comm::CreateTWPConnection(near, 0, settings, {}, 0), 0);
    ASSERT_EQ(comm::CreateTWPConnection(far, 0, settings, {}, 0), 0);
    ASSERT_EQ(comm::JoinInProcess(*near, *far, 3500), 0);
    ASSERT_EQ(GWConnectionWait(*near, [] { return true; }), 0);
    far->SetPackedFlag(true);  // as a server does once the parameters are agreed

    Partner partner;
    std::string body(1000, 'x');
    partner.root.children.assign(5, Container(24, {}));
    partner.root.children[4].children = {Message("over the link", body), Message("second")};
    Recorder recorder;
    GWClient client;
    GWTWPLink link(*near);
    ASSERT_EQ(client.Open(&link, &recorder, "gw", "secret", 0x20000 | 0x8000), 0);
    int rounds = 0;
    for (; rounds < 100000 && client.State() != kGWFinished; ++rounds) {
        far->Idle();
        std::uint8_t buffer[comm::kMaxMessage];
        int type = 0;
        bool packed = false;
        ASSERT_EQ(far->Receive(type, buffer, packed), 0);
        if (type) partner.Send(type, buffer, far->LastLength());
        while (!partner.replies.empty()) {
            auto& [code, bytes] = partner.replies.front();
            // The link converts a whole message in place.
            std::uint8_t out[comm::kMaxMessage] = {};
            if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
            ASSERT_EQ(far->SendWithLength(code, out, int(bytes.size()), true), 0) << "reply " << code;
            partner.replies.pop_front();
        }
        Result error = 0;
        link.Pump(client, &error);
        ASSERT_EQ(error, 0);
    }
    ASSERT_EQ(client.State(), kGWFinished) << "the run did not end within " << rounds << " rounds";
    Result result = -1;
    client.State(&result);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0].subject, "over the link");
    EXPECT_EQ(recorder.messages[0].body, body);
    EXPECT_EQ(recorder.messages[0].names, std::vector<std::string>{"bob"});
    EXPECT_TRUE(partner.root.children[4].children.empty());
}

TEST(GWConnectionState, FailedLinesMapToTheirResults) {
    const std::pair<int, Result> cases[] = {{10, 4006}, {11, 4008}, {12, 4007}, {13, 4009}, {0, 4009}};
    for (auto [state, code] : cases) EXPECT_EQ(GWConnectionState(8, state), code) << state;
    EXPECT_EQ(GWConnectionState(1, 0), 0);
    EXPECT_EQ(GWConnectionState(0, 10), 1);
}

}  // namespace
}  // namespace tw::mta
