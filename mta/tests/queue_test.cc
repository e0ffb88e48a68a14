// The queue's journal across a stop of the server, and deliveries that run in
// several tasks at once.
#include <gmock/gmock.h>

#include "MtaFixture.h"
#include "tw/kernel/Task.h"
#include "tw/testsupport/BytesFile.h"

namespace tw::mta {
namespace {

using ::testing::HasSubstr;
using Journal = testing::BytesFile<std::vector<std::uint8_t>&>;

class QueueTest : public MtaTest {
protected:
    void SetUp() override {
        MtaTest::SetUp();
        AddPeople(301);
    }
    // The server starts again on the journal's bytes as the stop left them.
    void Restart() { ASSERT_EQ(ServerQueue().Initialize(100, std::make_unique<Journal>(journal)), 0); }
    std::vector<std::uint8_t> journal;
};

TEST_F(QueueTest, AStopLosesNoAcceptedMessageAndDoublesNone) {
    Restart();
    ObjSpec done = NewMessage(alice, {bob, carol}, "First");
    ObjSpec cut = NewMessage(alice, {bob, carol}, "Second");
    ObjSpec counted = NewMessage(alice, {bob, carol}, "Third");
    ObjSpec waiting = NewMessage(alice, {bob, carol}, "Fourth");
    for (const ObjSpec& m : {done, cut, counted, waiting})
        ASSERT_EQ(MTASubmitFile(m, 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
    ASSERT_TRUE(MTADeliver());  // "First" goes all the way
    // "Second" stops after bob's item.
    MTAQueueEntry e;
    ASSERT_TRUE(ServerQueue().Dequeue(&e));
    OCB* m = nullptr;
    ASSERT_EQ(kernel::ObjOpen(cut, &m, 3, 0, 0), 0);
    ItemRec templ{};
    ASSERT_EQ(MessageItemRec(*m, templ), 0);
    ASSERT_EQ(MTADeliverOne(m, bob, templ, 4, false), 0);
    ASSERT_EQ(kernel::CloseObjDefault(m, kernel::kUnlinkNone), 0);
    // "Third" stops after its link count was written, before the queue heard of it.
    ASSERT_TRUE(ServerQueue().Dequeue(&e));
    EXPECT_EQ(MTADeliverEntry(e), 2);
    // A half-written record at the end, as a stop in the middle of a write leaves it.
    journal.insert(journal.end(), 50, 0x4A);

    Restart();
    EXPECT_EQ(ServerQueue().Count(), 3);
    EXPECT_THAT(console, HasSubstr("damaged record"));
    while (MTADeliver()) {
    }
    for (const NameID& who : {bob, carol}) {
        std::map<std::string, int> got;
        for (auto& it : Mail(who)) ++got[it.subject];
        EXPECT_EQ(got, (std::map<std::string, int>{{"First", 1}, {"Second", 1}, {"Third", 1}, {"Fourth", 1}}))
            << Str(who.name);
    }
    for (const ObjSpec& s : {done, cut, counted, waiting}) EXPECT_EQ(LinkCount(s), 2) << Str(s.name);
    EXPECT_TRUE(journal.empty()) << "nothing open: the journal starts again";
    EXPECT_TRUE(Mail(alice).empty());
}

TEST_F(QueueTest, ASubmissionIsInTheJournalBeforeItIsAnswered) {
    Restart();
    ASSERT_EQ(MTASubmitFile(NewMessage(alice, {bob}, "Kept"), 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
    std::vector<std::uint8_t> copy = journal;
    // The journal as it is now brings the message back, whatever happens next.
    std::vector<std::uint8_t> after = copy;
    ASSERT_EQ(ServerQueue().Initialize(100, std::make_unique<Journal>(after)), 0);
    EXPECT_EQ(ServerQueue().Count(), 1);
    while (MTADeliver()) {
    }
    EXPECT_EQ(Mail(bob).size(), 1u);
}

// Each of two tasks delivers one message whose recipients all fail.
std::vector<MTAQueueEntry> gEntries;
std::int32_t DeliverTask(std::int32_t index) {
    MTADeliverEntry(gEntries[std::size_t(index) % 2]);
    return 0;
}

TEST_F(QueueTest, TwoDeliveriesThatInterleaveKeepTheirOwnNotices) {
    NameID dave = AddUser("Dave", 304);
    auto gone = [](const char* name, std::uint32_t id) {
        NameID e;
        RecipientEntryInit(name, kRcptPerson, e);
        e.id = id;
        e.number = 1;
        return e;
    };
    std::vector<NameID> first = {gone("Ghost A1", 901), gone("Ghost A2", 902), gone("Ghost A3", 903), bob};
    std::vector<NameID> second = {gone("Ghost B1", 911), carol, gone("Ghost B2", 912), gone("Ghost B3", 913)};
    gEntries.clear();
    for (auto* to : {&first, &second}) {
        MTAQueueEntry e;
        e.message = NewMessage(to == &first ? alice : dave, *to, to == &first ? "From A" : "From D");
        e.submitTime = 1000;
        gEntries.push_back(e);
    }
    services.yieldInLookups = true;
    console.clear();
    ASSERT_GE(kernel::TaskCreate(60000, DeliverTask, nullptr, 0, nullptr), 0);
    ASSERT_GE(kernel::TaskCreate(60000, DeliverTask, nullptr, 0, nullptr), 0);
    RunAll();
    // The traces of the two deliveries alternate: both were under way at once.
    std::size_t a1 = console.find("'Ghost A1'"), b1 = console.find("'Ghost B1'"), a3 = console.find("'Ghost A3'");
    ASSERT_NE(a1, std::string::npos);
    ASSERT_NE(b1, std::string::npos);
    EXPECT_LT(b1, a3) << console;
    auto a = Mail(alice), d = Mail(dave);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(a[0].subject, "NDN: From A");
    EXPECT_EQ(d[0].subject, "NDN: From D");
    for (const char* n : {"Ghost A1", "Ghost A2", "Ghost A3"}) {
        EXPECT_THAT(a[0].body, HasSubstr(n));
        EXPECT_THAT(d[0].body, ::testing::Not(HasSubstr(n)));
    }
    for (const char* n : {"Ghost B1", "Ghost B2", "Ghost B3"}) {
        EXPECT_THAT(d[0].body, HasSubstr(n));
        EXPECT_THAT(a[0].body, ::testing::Not(HasSubstr(n)));
    }
    EXPECT_EQ(Mail(bob).size(), 1u);
    EXPECT_EQ(Mail(carol).size(), 1u);
}

}  // namespace
}  // namespace tw::mta
