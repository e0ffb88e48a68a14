// Gateway message transfer: how names from the partner resolve, what is stored and queued,
// what goes back as a non-delivery notice, and the messages that are refused (loops, a
// partner with this server's site id, batch administration from a stranger).
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "tw/mta/GWTransfer.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MsgCB.h"

namespace tw::mta {
namespace {

directory::NameID Entry(const std::string& name, int kind, std::uint32_t id = 1) {
    directory::NameID e{};
    e.name[0] = std::uint8_t(name.size());
    std::memcpy(e.name + 1, name.data(), name.size());
    e.kind = std::uint8_t(kind);
    e.id = id;
    return e;
}
std::string Text(const directory::NameID& e) { return std::string(reinterpret_cast<const char*>(e.name + 1), e.name[0]); }

class FakeSite : public GWTransferServices {
public:
    std::uint32_t SiteId() override { return 100; }
    std::string SiteName() override { return "HomeSite"; }
    std::vector<directory::NameID> LookupName(const std::string& name, int kind, int max) override {
        std::vector<directory::NameID> out;
        for (const auto& e : directory)
            if (strncasecmp(Text(e).c_str(), name.c_str(), name.size()) == 0) out.push_back(e);
        return out;
    }
    Result FindOrCreateConference(const std::string& name, directory::NameID* entry) override {
        if (name == "Broken") return 1039;
        *entry = Entry(name, 2, 900);
        created.push_back(name);
        return 0;
    }
    bool RouteTo(const std::string& site, directory::NameID* entry) override {
        // The partner's site has a route too (as on a personal server, which sends every site's
        // mail to its main server): a name there is still the user's, never sent back.
        if (strcasecmp(site.c_str(), "FarSite") != 0 && strcasecmp(site.c_str(), "PartnerSite") != 0) return false;
        *entry = Entry("FarGate", 4, 800);
        return true;
    }
    Result Submit(const GWMessage& m) override {
        submitted.push_back(m);
        return submitResult;
    }
    Result SendNotice(const GWNotice& n) override {
        notices.push_back(n);
        return 0;
    }
    void ReleaseHeld(std::uint32_t partnerSite) override { released.push_back(partnerSite); }
    int ResourceCheck(const directory::NameID* home) override {
        homes.push_back(home ? std::uint32_t{home->id} : 0);
        return home && home->id == fullHome ? 1 : 0;
    }
    std::vector<std::uint32_t> homes;  // the home each part was checked against (0 none yet)
    std::uint32_t fullHome = 0;        // the recipient whose volume has no room
    void Log(const std::string& line) override { log.push_back(line); }
    void PartnerDatabasePart(std::uint16_t partId, std::uint16_t index, const std::uint8_t* data, int length,
                             bool end) override {
        database.push_back(std::to_string(partId) + ":" + std::to_string(index) + ":" +
                           std::string(reinterpret_cast<const char*>(data), std::size_t(length)) + (end ? "*" : ""));
    }
    void PartnerDatabaseEnd() override { database.push_back("end"); }
    std::vector<std::string> database;
    bool Logged(const std::string& text) const {
        for (const auto& l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<directory::NameID> directory = {Entry("bob", 1, 1), Entry("Smith", 1, 2), Entry("Smithers", 1, 3),
                                                Entry("Smyth A", 1, 4), Entry("Smyth B", 1, 5)};
    std::vector<std::string> created, log;
    std::vector<GWMessage> submitted;
    std::vector<GWNotice> notices;
    std::vector<std::uint32_t> released;
    Result submitResult = 0;
};

struct TransferFixture : ::testing::Test {
    TransferFixture() : transfer(site, Entry("PartnerGate", 4, 700), "PartnerGate", false) {
        GWLoginInfo info;
        info.siteId = 200;
        info.siteName = "PartnerSite";
        info.partnerVersion = 3500;
        EXPECT_EQ(transfer.TreeCreate(info), 0);
    }
    void PartText(int type, const std::string& text) {
        std::vector<std::uint8_t> p(1 + text.size());
        p[0] = std::uint8_t(text.size());
        std::memcpy(p.data() + 1, text.data(), text.size());
        EXPECT_EQ(transfer.Part(type, p.data(), int(p.size()), true), 0);
    }
    void Name(const std::string& name, int kind = 1, int type = 4, int flags = 0) {
        std::vector<std::uint8_t> p = {std::uint8_t(kind), std::uint8_t(flags), std::uint8_t(name.size())};
        p.insert(p.end(), name.begin(), name.end());
        EXPECT_EQ(transfer.Part(type, p.data(), int(p.size()), true), 0);
    }
    void History(const std::string& siteName) {
        std::vector<std::uint8_t> p(7 + siteName.size(), 0);
        p[0] = 8;
        p[6] = std::uint8_t(siteName.size());
        std::memcpy(p.data() + 7, siteName.data(), siteName.size());
        EXPECT_EQ(transfer.Part(21, p.data(), int(p.size()), true), 0);
    }
    void Begin(const std::string& subject, const std::string& from) {
        transfer.BeginMessage(3);
        PartText(9, subject);
        PartText(8, from);
    }
    FakeSite site;
    GWTransfer transfer;
};

// The partner's database result (its administration object): each data reply's part, with its
// index, bytes and end flag, goes to this server's side, and its end of data ends it.
TEST_F(TransferFixture, APartnersDatabaseResultGoesToThisServer) {
    transfer.BeginMessage('$');
    auto reply = [](std::uint16_t type, std::uint16_t index, const std::string& data, bool end) {
        std::vector<std::uint8_t> body(10);
        const std::uint16_t head[5] = {7, type, index, 0, std::uint16_t(data.size() | (end ? 0x8000 : 0))};
        std::memcpy(body.data(), head, sizeof head);
        body.insert(body.end(), data.begin(), data.end());
        return body;
    };
    auto title = reply(1900, 0, "Results", true);
    auto part = reply(1100, 3, "ledger", false);
    transfer.AdminData(1900, title.data(), int(title.size()));
    transfer.AdminData(1100, part.data(), int(part.size()));
    transfer.AdminData(1100, part.data(), 6);  // shorter than a head: nothing
    transfer.AdminData(24, nullptr, 0);
    EXPECT_EQ(site.database, (std::vector<std::string>{"1900:0:Results*", "1100:3:ledger", "end"}));
}

TEST_F(TransferFixture, NamesResolve) {
    struct Case { const char* name; int kind; Result code; int resolved; std::uint32_t id; };
    const Case cases[] = {
        {"bob", 1, 0, kGWLocal, 1},
        {"nobody", 1, 2008, kGWUnresolved, 0},
        {"Smith", 1, 0, kGWLocal, 2},          // two hits, one exact
        {"Smyth", 1, 2009, kGWUnresolved, 0},  // two hits, none exact
        {"x", 20, 2003, kGWUnresolved, 0},
        {"x", 3, 2003, kGWUnresolved, 0},
        {"bob,OtherSite", 1, 2011, kGWUnresolved, 0},
        {"bob,FarSite", 1, 0, kGWRouted, 800},
        {"bob,HomeSite", 1, 0, kGWLocal, 1},
        {"bob,PartnerSite", 1, 0, kGWLocal, 1},  // the partner's own site name: the user's
        {"PartnerSite", 10, 0, kGWRouted, 800},  // a Route names a site, the partner's too
        {"FarSite", 10, 0, kGWRouted, 800},
        {"Nowhere", 10, 2011, kGWUnresolved, 0},
        {"News", 2, 0, kGWLocal, 900},
        {"Broken", 2, 1039, kGWUnresolved, 0},
    };
    for (const Case& c : cases) {
        GWRecipient r;
        bool admin = true;
        EXPECT_EQ(transfer.ResolveName(c.kind, c.name, r, &admin), c.code) << c.name;
        EXPECT_EQ(r.resolved, c.resolved) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(std::uint32_t{r.entry.id}, c.id) << c.name;
        }
        EXPECT_FALSE(admin) << c.name;
    }
    GWRecipient r;
    bool admin = false;
    EXPECT_EQ(transfer.ResolveName(15, "Remote Admin", r, &admin), 0);
    EXPECT_TRUE(admin);
    EXPECT_EQ(std::uint32_t{r.entry.id}, 700u);
}

TEST_F(TransferFixture, AMessageIsRebuiltQueuedAndItsFailedNamesGoBack) {
    Begin("Hello", "alice,PartnerSite");
    Name("bob");
    Name("nobody");
    Name("carol,OtherSite");
    Name("shown", 1, 5, 64);
    std::string body(600, 'b');
    EXPECT_EQ(transfer.Part(6, reinterpret_cast<const std::uint8_t*>(body.data()), 300, false), 0);
    EXPECT_EQ(transfer.Part(6, reinterpret_cast<const std::uint8_t*>(body.data()), 300, true), 0);
    EXPECT_EQ(transfer.MessageDone(0), 0);
    ASSERT_EQ(site.submitted.size(), 1u);
    const GWMessage& m = site.submitted[0];
    EXPECT_EQ(m.subject, "Hello");
    EXPECT_EQ(m.body, body);
    EXPECT_EQ(m.form, 23033);
    EXPECT_EQ(m.originSite, 200u);
    EXPECT_EQ(m.fromText, "alice,PartnerSite");
    ASSERT_EQ(m.recipients.size(), 4u);
    EXPECT_EQ(m.recipients[0].resolved, kGWLocal);
    EXPECT_TRUE(m.recipients[0].entry.flags & kRcptNoAccessCheck);
    EXPECT_EQ(m.recipients[1].entry.kind, kRcptRoute);  // undeliverable names stay listed, marked
    EXPECT_TRUE(m.recipients[3].informational);
    // The route this message took now names the partner's site.
    ASSERT_FALSE(m.history.empty());
    EXPECT_EQ(m.history.back().name, "PartnerSite");
    ASSERT_EQ(site.notices.size(), 1u);
    const GWNotice& n = site.notices[0];
    EXPECT_EQ(n.subject, "NDN: Hello");
    EXPECT_EQ(n.recipientText, "alice,PartnerSite");
    ASSERT_EQ(n.lines.size(), 2u);
    EXPECT_EQ(n.lines[0], (std::pair<std::string, Result>{"nobody", 2008}));
    EXPECT_EQ(n.lines[1], (std::pair<std::string, Result>{"carol,OtherSite", 2011}));
}

TEST_F(TransferFixture, RoutedMailIsDeliverableAndReleasedWhenTheRunEnds) {
    Begin("Onwards", "alice,PartnerSite");
    Name("carol,FarSite");
    Name("bob");
    EXPECT_EQ(transfer.MessageDone(0), 0);
    ASSERT_EQ(site.submitted.size(), 1u);
    const GWMessage& m = site.submitted[0];
    EXPECT_TRUE(m.routed);  // queued held for the partner's site
    ASSERT_EQ(m.recipients.size(), 2u);
    // Delivered into the carrying gateway's mailbox under the name the next site resolves.
    EXPECT_EQ(m.recipients[0].resolved, kGWRouted);
    EXPECT_EQ(std::uint32_t{m.recipients[0].entry.id}, 800u);
    EXPECT_FALSE(m.recipients[0].entry.flags & kRcptExpanded);
    EXPECT_EQ(Text(m.recipients[0].entry), "carol,FarSite");
    EXPECT_TRUE(site.notices.empty());
    EXPECT_TRUE(site.released.empty());  // nothing goes on while the run lasts
    transfer.Free();
    transfer.Free();
    EXPECT_EQ(site.released, std::vector<std::uint32_t>{200u});  // once, for the partner's site
}

// The partner's item record (part 27) of a message it took from site origin.
void ItemFrom(GWTransfer& transfer, std::uint32_t origin) {
    std::vector<std::uint8_t> p(89, 0);
    const std::uint16_t flags = kItemFromElsewhere;
    std::memcpy(p.data() + 5, &flags, 2);
    std::memcpy(p.data() + 7, &origin, 4);
    EXPECT_EQ(transfer.Part(27, p.data(), int(p.size()), true), 0);
}

TEST_F(TransferFixture, AMessageBackAtItsOwnSiteGoesToTheAdministrator) {
    transfer.BeginMessage(3);
    ItemFrom(transfer, 100);  // this site's id: it went out from here
    PartText(9, "Round trip");
    PartText(8, "alice,PartnerSite");
    Name("bob");
    Name("carol,FarSite");
    EXPECT_EQ(transfer.MessageDone(0), 0);  // taken off the partner
    EXPECT_TRUE(site.submitted.empty());
    EXPECT_TRUE(site.Logged("Remote message received with this Site ID (Possible Gateway loop)"));
    ASSERT_EQ(site.notices.size(), 1u);
    const GWNotice& n = site.notices[0];
    EXPECT_TRUE(n.toAdministrator);
    EXPECT_EQ(n.texts, std::vector<std::string>{"1030:11"});
    EXPECT_EQ(n.listed, (std::vector<std::string>{"bob", "carol,FarSite"}));
    EXPECT_TRUE(n.lines.empty());
    EXPECT_EQ(transfer.StopReason(), 0);
    // A message the partner took from a third site is stored as any other.
    transfer.BeginMessage(3);
    ItemFrom(transfer, 300);
    PartText(9, "From afar");
    PartText(8, "alice,PartnerSite");
    Name("bob");
    EXPECT_EQ(transfer.MessageDone(0), 0);
    EXPECT_EQ(site.submitted.size(), 1u);
    EXPECT_EQ(site.notices.size(), 1u);
    EXPECT_EQ(site.submitted[0].envelopeMarks, 0);
}

// A partner older than 3350 sends its item record in the old layout: the envelope block is kept
// with the old-envelope mark, and its flags and values are not read as the site the message
// came from, so bytes that only look like this site's id stop nothing.
TEST(GWOldEnvelope, AnOlderPartnersItemRecordIsMarkedAndNamesNoOrigin) {
    FakeSite site;
    GWTransfer transfer(site, Entry("PartnerGate", 4, 700), "PartnerGate", false);
    GWLoginInfo info;
    info.siteId = 200;
    info.siteName = "PartnerSite";
    info.partnerVersion = 3300;
    ASSERT_EQ(transfer.TreeCreate(info), 0);
    transfer.BeginMessage(3);
    ItemFrom(transfer, 100);  // in the new layout this would be this very site
    std::vector<std::uint8_t> name = {1, 0, 3, 'b', 'o', 'b'};
    std::vector<std::uint8_t> subject = {3, 'O', 'l', 'd'};
    std::vector<std::uint8_t> from = {5, 'a', 'l', 'i', 'c', 'e'};
    ASSERT_EQ(transfer.Part(9, subject.data(), int(subject.size()), true), 0);
    ASSERT_EQ(transfer.Part(8, from.data(), int(from.size()), true), 0);
    ASSERT_EQ(transfer.Part(4, name.data(), int(name.size()), true), 0);
    EXPECT_EQ(transfer.MessageDone(0), 0);
    EXPECT_FALSE(site.Logged("Possible Gateway loop"));
    ASSERT_EQ(site.submitted.size(), 1u);
    EXPECT_EQ(site.submitted[0].envelopeMarks, kGWOldEnvelope);
    EXPECT_EQ(site.submitted[0].envelope.size(), 89u);
    EXPECT_TRUE(site.notices.empty());
}

// A field record of a form-data block: id and length most significant byte first, then data.
std::vector<std::uint8_t> Field(int id, const std::string& data) {
    std::vector<std::uint8_t> r = {std::uint8_t(id >> 8), std::uint8_t(id), std::uint8_t(data.size() >> 8),
                                   std::uint8_t(data.size())};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST(GWFormFields, AFieldIsReplacedInItsPlaceOrAddedAtTheEnd) {
    const std::vector<std::uint8_t> cut = {0x03, 0xE9, 0x00, 0x09, 'a'};  // claims 9 bytes, has 1
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        int id;
        std::string data;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"empty block", {}, 1000, "one", Field(1000, "one")},
        {"new id", Field(1000, "one"), 1001, "two", Join({Field(1000, "one"), Field(1001, "two")})},
        {"same id, in its place", Join({Field(1000, "one"), Field(1001, "two"), Field(1002, "three")}), 1001,
         "TWO!", Join({Field(1000, "one"), Field(1001, "TWO!"), Field(1002, "three")})},
        {"emptied", Join({Field(1000, "one"), Field(1001, "two")}), 1000, "",
         Join({Field(1000, ""), Field(1001, "two")})},
        {"a block cut short keeps its bytes", Join({Field(1000, "one"), cut}), 1001, "x",
         Join({Field(1000, "one"), cut, Field(1001, "x")})},
        {"id beyond one byte", {}, 0x1234, std::string(402, 'z'), Field(0x1234, std::string(402, 'z'))},
    };
    for (Case& c : cases) {
        PutFormField(c.block, c.id, reinterpret_cast<const std::uint8_t*>(c.data.data()), int(c.data.size()));
        EXPECT_EQ(c.block, c.expected) << c.what;
    }
}

TEST_F(TransferFixture, FormFieldsAreStoredInTheFormDataByTheirIds) {
    Begin("Form", "alice,PartnerSite");
    Name("bob");
    const std::vector<std::uint8_t> block = Field(1000, "ok");  // by the fields' block
    EXPECT_EQ(transfer.Part(20, block.data(), int(block.size()), true), 0);
    const std::string a = "Seattle", b(402, 'q');
    EXPECT_EQ(transfer.Part(1001, reinterpret_cast<const std::uint8_t*>(a.data()), int(a.size()), true), 0);
    EXPECT_EQ(transfer.Part(1000, reinterpret_cast<const std::uint8_t*>(b.data()), int(b.size()), true), 0);
    EXPECT_EQ(transfer.MessageDone(0), 0);
    ASSERT_EQ(site.submitted.size(), 1u);
    EXPECT_EQ(site.submitted[0].formData, Join({Field(1000, b), Field(1001, a)}));
    // A field longer than a form keeps leaves the message with the partner, nothing stored.
    Begin("Too long", "alice,PartnerSite");
    Name("bob");
    const std::string c(403, 'c');
    EXPECT_NE(transfer.Part(1002, reinterpret_cast<const std::uint8_t*>(c.data()), int(c.size()), true), 0);
    EXPECT_NE(transfer.MessageDone(0), 0);
    EXPECT_EQ(site.submitted.size(), 1u);
    EXPECT_TRUE(site.Logged("Saving form data: field 1002 of 403 bytes"));
}

TEST_F(TransferFixture, EachPartChecksRoomWhereTheMessageGoesAndNoRoomStopsTheRun) {
    site.fullHome = 2;
    Begin("Room", "alice,PartnerSite");
    Name("nobody");
    Name("bob");
    Name("Smith");
    EXPECT_EQ(transfer.StopReason(), 0);  // bob's home has room
    PartText(6, "text");
    EXPECT_EQ(transfer.MessageDone(0), 0);  // the message in hand is still taken
    EXPECT_EQ(site.submitted.size(), 1u);
    // Before a local name, then the first local name's home (bob's) for every part after it.
    EXPECT_EQ(site.homes, (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 1}));
    site.homes.clear();
    Begin("No room", "alice,PartnerSite");
    Name("Smith");
    PartText(6, "text");
    EXPECT_EQ(transfer.StopReason(), 1);
    EXPECT_EQ(site.homes.back(), 2u);
}

TEST_F(TransferFixture, TheSenderIsALocalUserOrTheGatewayWithTheNameAndItsSite) {
    struct Case {
        const char* from;
        std::uint32_t id;  // the sender's entry: a local user's, or the gateway's (700)
        const char* text;  // the name kept beside the gateway's entry
    } cases[] = {
        {"bob", 1, ""},
        {"bob,HomeSite", 1, ""},
        {"alice", 700, "alice,PartnerSite"},  // the partner's own user
        {"alice,PartnerSite", 700, "alice,PartnerSite"},
        {"carol,FarSite", 700, "carol,FarSite"},
    };
    for (const Case& c : cases) {
        Begin("Hi", c.from);
        Name("bob");
        EXPECT_EQ(transfer.MessageDone(0), 0) << c.from;
        ASSERT_FALSE(site.submitted.empty()) << c.from;
        EXPECT_EQ(std::uint32_t{site.submitted.back().from.id}, c.id) << c.from;
        EXPECT_EQ(site.submitted.back().fromText, c.text) << c.from;
    }
}

TEST_F(TransferFixture, AMessageThatPassedThePartnerBeforeHasLooped) {
    Begin("Twice", "alice,PartnerSite");
    History("PartnerSite");
    Name("bob");
    EXPECT_EQ(transfer.MessageDone(0), 0);
    EXPECT_TRUE(site.submitted.empty());
    EXPECT_TRUE(site.Logged("Mail loop at site: PartnerSite"));
    EXPECT_EQ(transfer.StopReason(), 2);
}

TEST_F(TransferFixture, ANoticeThatCannotBeDeliveredGetsNoNoticeOfItsOwn) {
    // Two sites would otherwise bounce notices about notices on every run.
    Begin("NDN: Hello", "Tarnwick server");
    Name("nobody");
    EXPECT_EQ(transfer.MessageDone(0), 0);
    EXPECT_TRUE(site.notices.empty());
    // An ordinary message with the same failure still gets its notice.
    Begin("Hello NDN: ", "alice,PartnerSite");
    Name("nobody");
    EXPECT_EQ(transfer.MessageDone(0), 0);
    ASSERT_EQ(site.notices.size(), 1u);
    EXPECT_EQ(site.notices[0].subject, "NDN: Hello NDN: ");
}

TEST_F(TransferFixture, AMessageThatPassedThisSiteIsSuppressedWithItsPath) {
    Begin("Looping", "alice,PartnerSite");
    History("HomeSite");
    History("ThirdSite");
    Name("bob");
    EXPECT_EQ(transfer.MessageDone(0), 0);  // taken off the partner, never queued
    EXPECT_TRUE(site.submitted.empty());
    EXPECT_TRUE(site.Logged("Mail loop at site: HomeSite"));
    EXPECT_TRUE(site.Logged(" Path: HomeSite>ThirdSite>PartnerSite"));
    EXPECT_EQ(transfer.StopReason(), 2);
}

TEST_F(TransferFixture, APartnerWithThisSiteIdIsRefused) {
    GWTransfer other(site, Entry("Gate", 4), "Gate", false);
    GWLoginInfo info;
    info.siteId = 100;
    EXPECT_EQ(other.TreeCreate(info), 1063);
    EXPECT_TRUE(site.Logged("Servers have same Site ID"));
}

TEST_F(TransferFixture, BatchAdministrationOnlyFromTheGatewaysOwnName) {
    Begin("sync", "mallory,PartnerSite");
    Name("Remote Admin", 15);
    EXPECT_EQ(transfer.MessageDone(0), 0);
    EXPECT_TRUE(site.submitted.empty());
    EXPECT_TRUE(site.Logged("Batch Admin Dir Sync/sync from mallory,PartnerSite suppressed"));
    Begin("sync", "PartnerGate,PartnerSite");
    Name("Remote Admin", 15);
    EXPECT_EQ(transfer.MessageDone(0), 0);
    ASSERT_EQ(site.submitted.size(), 1u);
    EXPECT_TRUE(site.submitted[0].batchAdmin);
}

TEST_F(TransferFixture, FailuresKeepTheMessageOnThePartner) {
    // A cut-off message and a queue that refuses both answer with a code, so the client
    // leaves the message where it is for the next run.
    Begin("cut", "alice,PartnerSite");
    Name("bob");
    EXPECT_EQ(transfer.MessageDone(3006), 3006);
    EXPECT_TRUE(site.submitted.empty());
    // A full queue sends no notice: the message, failed names and all, comes again later.
    site.submitResult = 1024;
    Begin("full", "alice,PartnerSite");
    Name("bob");
    Name("nobody");
    EXPECT_EQ(transfer.MessageDone(0), 1024);
    EXPECT_TRUE(site.notices.empty());
    // Attachment data with no attachment announced is a bad part.
    Begin("bad", "alice,PartnerSite");
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_NE(transfer.Part(12, bytes, 4, true), 0);
    EXPECT_NE(transfer.MessageDone(0), 0);
}

TEST(GWQueueForm, FormRule) {
    const std::pair<int, int> cases[] = {{0, 23033},     {23032, 23033}, {28000, 23033}, {28999, 23033},
                                         {27999, 27999}, {29000, 29000}, {23001, 23001}};
    for (auto [form, queued] : cases) EXPECT_EQ(GWQueueForm(std::uint16_t(form)), queued) << form;
}

}  // namespace
}  // namespace tw::mta
