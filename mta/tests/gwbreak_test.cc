// A gateway line that breaks in the middle of a message: the client and the message
// transfer together against a scripted partner. The message in hand at the break is never
// stored half-built (without its name, its date or the rest of its text); the partner,
// which had no confirmation for it, offers it again and the retry stores it once, whole.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedPartner.h"
#include "tw/mta/GWClient.h"
#include "tw/mta/GWTransfer.h"
#include "tw/mta/GatewaySeen.h"
#include "tw/platform/Clock.h"

namespace tw::mta {
namespace {

using namespace tw::mta::testing;

directory::NameID Entry(const std::string& name, int kind, std::uint32_t id) {
    directory::NameID e{};
    e.name[0] = std::uint8_t(name.size());
    std::memcpy(e.name + 1, name.data(), name.size());
    e.kind = std::uint8_t(kind);
    e.id = id;
    return e;
}

// This server as the builder sees it: one user, the messages it stores, and its memory of
// the messages it has taken, kept in a "file" that a restart reads again.
class StoringSite : public GWTransferServices {
public:
    std::uint32_t SiteId() override { return 100; }
    std::string SiteName() override { return "HomeSite"; }
    std::vector<directory::NameID> LookupName(const std::string& name, int, int) override {
        if (strcasecmp(name.c_str(), "bob") == 0) return {Entry("bob", 1, 1)};
        return {};
    }
    Result FindOrCreateConference(const std::string&, directory::NameID*) override { return 2008; }
    bool RouteTo(const std::string&, directory::NameID*) override { return false; }
    Result Submit(const GWMessage& m) override {
        stored.push_back(m);
        return 0;
    }
    Result SendNotice(const GWNotice&) override { return 0; }
    void ReleaseHeld(std::uint32_t) override {}
    void Log(const std::string&) override {}
    bool AlreadyTaken(const GWSeenKey& key) override { return seen.Contains(key); }
    Result RememberTaken(const GWSeenKey& key) override {
        if (seen.Add(key)) file += GWSeenLine(key);
        return 0;
    }
    void ForgetTaken(const GWSeenKey& key) override {
        if (seen.Remove(key)) file += GWSeenLine(key, true);
    }
    // The server stops and starts again: what it remembers comes from its file.
    void Restart() {
        seen = GWSeenMessages{};
        seen.Load(file);
    }

    std::vector<GWMessage> stored;
    GWSeenMessages seen;
    std::string file;
};

enum class Break { kLineFails, kLineStalls };

struct Case {
    const char* what;
    Break how;
    int partsBeforeBreak;  // parts of the message in hand that arrive before the break
    bool retryLosesItem;   // on the retry the partner's item record of that message is lost
};

// The message stream of the one in hand: item record, envelope, names, three text blocks, end.
constexpr int kMessageParts = 7;

// Runs of a gateway against a partner holding "first", "second" and "third".
class GatewayRuns : public ::testing::Test {
protected:
    static constexpr std::uint32_t kOptions = 0x20000 | 0x8000;  // pass 4: the view of waiting mail

    GatewayRuns() {
        partner.root.children.assign(5, Container(24, {}));
        for (const char* s : {"first", "second", "third"}) partner.root.children[4].children.push_back(Message(s, Body(s)));
    }
    static std::string Body(const std::string& subject) {
        std::string b;
        while (b.size() < 1200) b += subject + " ";
        return b;
    }
    static bool IsItemRecordOf(const std::pair<int, std::vector<std::uint8_t>>& reply, const std::string& subject) {
        const std::vector<std::uint8_t>& b = reply.second;
        return reply.first == 8 && b.size() > 24 && Get16(b.data(), 2) == 27 && b[23] == subject.size() &&
               std::memcmp(b.data() + 24, subject.data(), subject.size()) == 0;
    }
    // One run: a new client and builder, as each run of a gateway has.
    void StartRun() {
        transfer = std::make_unique<GWTransfer>(site, Entry("PartnerGate", 4, 700), "PartnerGate", false);
        client = GWClient{};
        partner.replies.clear();
        ASSERT_EQ(client.Open(&partner, transfer.get(), "gw", "secret", kOptions), 0);
    }
    // Delivers the partner's replies; returns when count replies of the message opened as the
    // opens-th have been delivered after its open (count < 0: until nothing is left).
    // dropItemOf: a subject whose item record is lost on the way.
    void Deliver(int opens, int count, const std::string& dropItemOf = "") {
        int seenOpens = 0, after = -1;
        for (int cap = 0; !partner.replies.empty(); ++cap) {
            ASSERT_LT(cap, 100000) << "the run never ended";
            if (after >= 0 && after == count) return;
            auto reply = partner.replies.front();
            partner.replies.pop_front();
            if (after >= 0) ++after;
            if (!dropItemOf.empty() && IsItemRecordOf(reply, dropItemOf)) continue;
            client.Dispatch(reply.first, reply.second.data(), int(reply.second.size()));
            if (reply.first == 63 && reply.second.size() > 2 && reply.second[2] == 3 && ++seenOpens == opens)
                after = 0;
        }
    }
    std::vector<std::string> StoredSubjects() const {
        std::vector<std::string> out;
        for (const GWMessage& m : site.stored) out.push_back(m.subject);
        return out;
    }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    Partner partner;
    StoringSite site;
    std::unique_ptr<GWTransfer> transfer;
    GWClient client;
};

class LineBreak : public GatewayRuns, public ::testing::WithParamInterface<Case> {};

TEST_P(LineBreak, TheMessageInHandIsStoredOnceWholeAfterTheRetry) {
    const Case& c = GetParam();
    // The first run: "first" is stored and confirmed, the line breaks inside "second".
    StartRun();
    Deliver(2, c.partsBeforeBreak);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(client.State(), kGWReceiving) << c.what;
    if (c.how == Break::kLineFails) {
        partner.replies.clear();
        client.Close();
    } else {
        // Nothing comes for longer than the idle limit; then what the line held still
        // arrives while the client logs out.
        clock.AdvanceTicks(kGWTimeoutTicks + 1);
        client.CheckTimeouts();
        Result r = 0;
        client.State(&r);
        EXPECT_EQ(r, 3003) << c.what;
        Deliver(0, -1);
    }
    EXPECT_EQ(StoredSubjects(), std::vector<std::string>{"first"}) << c.what;
    EXPECT_EQ(client.MessagesFailed(), 1) << c.what;
    ASSERT_EQ(partner.root.children[4].children.size(), 2u) << "the message in hand was confirmed: " << c.what;

    // The retry: the partner offers "second" again.
    StartRun();
    Deliver(-1, -1, c.retryLosesItem ? "second" : "");
    Result r = -1;
    EXPECT_EQ(client.State(&r), kGWFinished);
    EXPECT_EQ(r, 0);
    if (c.retryLosesItem) {
        // Without its item record the message has no name: it is left with the partner.
        EXPECT_EQ(client.MessagesFailed(), 1) << c.what;
        EXPECT_EQ(StoredSubjects(), (std::vector<std::string>{"first", "third"})) << c.what;
        ASSERT_EQ(partner.root.children[4].children.size(), 1u) << c.what;
        StartRun();
        Deliver(-1, -1);
    }
    std::map<std::string, int> times;
    for (const GWMessage& m : site.stored) {
        EXPECT_FALSE(m.subject.empty()) << "a message stored without its name: " << c.what;
        EXPECT_EQ(m.body, Body(m.subject)) << c.what;
        EXPECT_NE(m.time, 0u) << "a message stored without its envelope: " << c.what;
        ++times[m.subject];
    }
    EXPECT_EQ(times, (std::map<std::string, int>{{"first", 1}, {"second", 1}, {"third", 1}})) << c.what;
    EXPECT_TRUE(partner.root.children[4].children.empty()) << c.what;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (int parts = 0; parts < kMessageParts; ++parts) {
        cases.push_back({"the line fails", Break::kLineFails, parts, false});
        cases.push_back({"the line stalls", Break::kLineStalls, parts, false});
    }
    cases.push_back({"the line fails, the retry loses the item record", Break::kLineFails, 1, true});
    cases.push_back({"the line stalls, the retry loses the item record", Break::kLineStalls, 3, true});
    return cases;
}

// A confirmation lost on the way after its message was stored here: the partner offers the
// message again, and the retry confirms it without storing it a second time.
struct LostCase {
    const char* what;
    int removalsBeforeBreak;  // removals the partner gets before the one the break loses
    bool restart;             // the server stops and starts again between the runs
    bool twins;               // the partner holds two messages equal in every byte
};

class LostConfirmation : public GatewayRuns, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostConfirmation, TheMessageOfferedAgainIsConfirmedNotStoredAgain) {
    const LostCase& c = GetParam();
    std::vector<Node>& mail = partner.root.children[4].children;
    if (c.twins) mail.insert(mail.begin() + 1, Message("first", Body("first")));
    const std::size_t offered = mail.size();
    partner.removalsBeforeFailure = c.removalsBeforeBreak;
    StartRun();
    Deliver(-1, -1);
    Result r = 0;
    client.State(&r);
    EXPECT_EQ(r, Partner::kLineFailed) << c.what;
    ASSERT_TRUE(client.SendFailed()) << c.what;
    // Stored here, its removal lost: the partner still holds it.
    ASSERT_EQ(site.stored.size(), std::size_t(c.removalsBeforeBreak + 1)) << c.what;
    ASSERT_EQ(mail.size(), offered - std::size_t(c.removalsBeforeBreak)) << c.what;

    if (c.restart) site.Restart();
    partner.removalsBeforeFailure = -1;
    partner.sendsBeforeFailure = -1;
    StartRun();
    Deliver(-1, -1);
    EXPECT_EQ(client.State(&r), kGWFinished) << c.what;
    EXPECT_EQ(r, 0) << c.what;
    EXPECT_TRUE(mail.empty()) << "every message confirmed: " << c.what;
    std::map<std::string, int> times;
    for (const GWMessage& m : site.stored) {
        EXPECT_EQ(m.body, Body(m.subject)) << c.what;
        ++times[m.subject];
    }
    // Twins are two messages: both arrive, each once.
    std::map<std::string, int> expected = {{"first", c.twins ? 2 : 1}, {"second", 1}, {"third", 1}};
    EXPECT_EQ(times, expected) << c.what;
    EXPECT_EQ(client.MessagesStored(), int(offered) - c.removalsBeforeBreak) << "the message offered again is confirmed: "
                                                                             << c.what;
    // Every confirmation was answered: nothing is left remembered.
    EXPECT_EQ(site.seen.Count(), 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(GatewayLine, LostConfirmation,
                         ::testing::Values(LostCase{"the first removal is lost", 0, false, false},
                                           LostCase{"the second removal is lost", 1, false, false},
                                           LostCase{"the last removal is lost", 2, false, false},
                                           LostCase{"a removal is lost, the server restarts", 1, true, false},
                                           LostCase{"twins, the first removal is lost", 0, false, true},
                                           LostCase{"twins, the second twin's removal is lost", 1, true, true}),
                         [](const ::testing::TestParamInfo<LostCase>& info) {
                             const LostCase& c = info.param;
                             return std::string(c.twins ? "Twins" : "") + "LosesRemoval" +
                                    std::to_string(c.removalsBeforeBreak) + (c.restart ? "Restart" : "");
                         });

INSTANTIATE_TEST_SUITE_P(GatewayLine, LineBreak, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Case& c = info.param;
                             return std::string(c.how == Break::kLineFails ? "Fails" : "Stalls") + "After" +
                                    std::to_string(c.partsBeforeBreak) + "Parts" +
                                    (c.retryLosesItem ? "RetryLosesItem" : "");
                         });

}  // namespace
}  // namespace tw::mta
