// The queue's journal across a stop of the server, and deliveries that run in
// several tasks at once.
#include <gmock/gmock.h>

#include <cstdio>

#include "MtaFixture.h"
#include "tw/kernel/SyncBatch.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"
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

// A journal that knows what reached the disk: the bytes as they stood at the last sync, how
// many syncs there were, and a sync that fails when told to.
struct DiskJournal {
    std::vector<std::uint8_t> written, onDisk;
    int syncs = 0;
    Result failSync = 0;
};

class SyncedJournal : public testing::BytesFile<std::vector<std::uint8_t>&> {
public:
    explicit SyncedJournal(DiskJournal& d) : BytesFile(d.written), disk_(d) {}
    Result Flush() override {
        if (disk_.failSync) return disk_.failSync;
        ++disk_.syncs;
        disk_.onDisk = disk_.written;
        return 0;
    }

private:
    DiskJournal& disk_;
};

// Each sending task puts its message into the queue as the send request does.
std::vector<ObjSpec> gSent;
std::vector<Result> gAnswers;
std::int32_t SendTask(std::int32_t index) {
    gAnswers[std::size_t(index)] = MTASubmitSent(gSent[std::size_t(index)], 1000);
    return 0;
}

TEST_F(QueueTest, SendsOfOneRoundShareOneSyncAndNoneIsDeliveredBeforeIt) {
    DiskJournal disk;
    ASSERT_EQ(ServerQueue().Initialize(100, std::make_unique<SyncedJournal>(disk)), 0);
    // Submitted, not yet synced: written but not taken out for delivery.
    std::uint32_t id = 0;
    MTAQueueEntry waiting;
    waiting.message = NewMessage(alice, {bob}, "Early");
    ASSERT_EQ(ServerQueue().Submit(waiting, true, &id), 0);
    MTAQueueEntry out;
    EXPECT_FALSE(ServerQueue().Dequeue(&out));
    EXPECT_EQ(disk.syncs, 0);
    // Three senders in one round: the first waits one round for the others and syncs once.
    gSent = {NewMessage(alice, {bob}, "One"), NewMessage(alice, {carol}, "Two"), NewMessage(bob, {carol}, "Three")};
    gAnswers.assign(3, -1);
    for (int k = 0; k < 3; ++k) ASSERT_GE(kernel::TaskCreate(60000, SendTask, nullptr, 0, nullptr), 0);
    RunAll();
    EXPECT_EQ(gAnswers, (std::vector<Result>{0, 0, 0}));
    EXPECT_EQ(disk.syncs, 1);
    // The sync covered the earlier record too, and all four are on the disk.
    EXPECT_EQ(ServerQueue().Commit(id), 0);
    EXPECT_EQ(disk.syncs, 1);
    std::vector<std::uint8_t> copy = disk.onDisk;
    while (MTADeliver()) {
    }
    EXPECT_EQ(Mail(bob).size(), 2u);
    EXPECT_EQ(Mail(carol).size(), 2u);
    ASSERT_EQ(ServerQueue().Initialize(100, std::make_unique<Journal>(copy)), 0);
    EXPECT_EQ(ServerQueue().Count(), 4) << "a stop before the deliveries finds every send again";
}

TEST_F(QueueTest, AFailedSyncTurnsTheSendAwayAndNoStartTakesItUp) {
    DiskJournal disk;
    disk.failSync = 4109;
    ASSERT_EQ(ServerQueue().Initialize(100, std::make_unique<SyncedJournal>(disk)), 0);
    EXPECT_EQ(MTASubmitSent(NewMessage(alice, {bob}, "Lost"), 1000), 4109);
    EXPECT_EQ(ServerQueue().Count(), 0);
    EXPECT_FALSE(MTADeliver());
    std::vector<std::uint8_t> copy = disk.written;
    ASSERT_EQ(ServerQueue().Initialize(100, std::make_unique<Journal>(copy)), 0);
    EXPECT_EQ(ServerQueue().Count(), 0) << "a send answered with an error is never delivered";
    EXPECT_TRUE(Mail(bob).empty());
}

TEST_F(QueueTest, ABatchNotesItsDeliveriesDoneTogetherAndAStrandedOneWaitsForTheNextStart) {
    Restart();
    for (const char* subject : {"A", "B", "C"})
        ASSERT_EQ(MTASubmitFile(NewMessage(alice, {bob}, subject), 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
    EXPECT_EQ(MTADeliverBatch(2), 2);
    EXPECT_EQ(ServerQueue().Count(), 1);
    EXPECT_EQ(ServerQueue().InFlight(), 0);
    EXPECT_EQ(MTADeliverBatch(2), 1);
    EXPECT_EQ(MTADeliverBatch(2), 0);
    EXPECT_EQ(Mail(bob).size(), 3u);
    EXPECT_TRUE(journal.empty()) << "nothing open: the journal starts again";

    // A delivery whose files may not have reached the disk stays open for the next start.
    ASSERT_EQ(MTASubmitFile(NewMessage(alice, {carol}, "D"), 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
    ASSERT_EQ(MTASubmitFile(NewMessage(alice, {carol}, "E"), 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
    MTAQueueEntry d, e;
    ASSERT_TRUE(ServerQueue().Dequeue(&d));
    ASSERT_TRUE(ServerQueue().Dequeue(&e));
    MTADeliverEntry(d);
    MTADeliverEntry(e);
    ServerQueue().Strand(d);
    ASSERT_EQ(ServerQueue().Done(e), 0);
    EXPECT_FALSE(journal.empty());
    Restart();
    EXPECT_EQ(ServerQueue().Count(), 1);
    while (MTADeliver()) {
    }
    EXPECT_EQ(Mail(carol).size(), 2u) << "the redo finds D delivered and doubles nothing";
}

TEST_F(QueueTest, ASubmissionInsideADeliveryBatchSyncsWhatTheBatchHeldBackFirst) {
    Restart();
    std::FILE* held = std::tmpfile();
    ASSERT_NE(held, nullptr);
    {
        kernel::SyncBatch batch;
        // A message the delivery wrote (an automatic forward, say), its sync held back.
        ASSERT_TRUE(kernel::SyncBatchNote(fileno(held)));
        ASSERT_EQ(MTASubmitFile(NewMessage(alice, {bob}, "Forwarded"), 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
        EXPECT_EQ(kernel::SyncBatchPending(), 0u) << "the message reached the disk before the record naming it";
    }
    std::fclose(held);
}

int gBatched = -1;
std::int32_t LingeringBatch(std::int32_t) {
    gBatched = MTADeliverBatch(8, 2);
    return 0;
}
std::int32_t LateSend(std::int32_t) {
    // The message comes while the first one's batch is still open.
    kernel::TaskYield();
    gAnswers[0] = MTASubmitSent(gSent[0], 1000);
    return 0;
}

TEST_F(QueueTest, ABatchTakesInMessagesThatFollowCloselyAndEndsWhenNoneCome) {
    Restart();
    ASSERT_EQ(MTASubmitFile(NewMessage(alice, {bob}, "First"), 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
    gSent = {NewMessage(carol, {bob}, "Second")};
    gAnswers.assign(1, -1);
    gBatched = -1;
    ASSERT_GE(kernel::TaskCreate(60000, LingeringBatch, nullptr, 0, nullptr), 0);
    ASSERT_GE(kernel::TaskCreate(60000, LateSend, nullptr, 0, nullptr), 0);
    RunAll();
    EXPECT_EQ(gAnswers[0], 0);
    EXPECT_EQ(gBatched, 2) << "both deliveries shared the batch";
    EXPECT_EQ(Mail(bob).size(), 2u);
    EXPECT_TRUE(journal.empty()) << "both noted done once the batch was synced";
}

// Ten messages three ticks apart, each well within the linger of the one before.
std::int32_t SteadySends(std::int32_t) {
    for (std::size_t i = 0; i < gSent.size(); ++i) {
        gAnswers[i] = MTASubmitSent(gSent[i], 1000);
        const std::int64_t next = platform::NowTicks() + 3;
        for (int round = 0; round < 1000 && platform::NowTicks() < next; ++round)
            kernel::TaskYieldIdle(std::uint64_t(next));
    }
    return 0;
}
std::int32_t BoundedBatch(std::int32_t) {
    // The first message becomes ready once its sync is done.
    for (int round = 0; round < 100 && (gBatched = MTADeliverBatch(64, 8, 10)) == 0; ++round) kernel::TaskYield();
    return 0;
}

TEST_F(QueueTest, ABatchThatKeepsGettingMessagesEndsAtItsLongest) {
    Restart();
    gSent.clear();
    for (int i = 0; i < 10; ++i) gSent.push_back(NewMessage(alice, {bob}, ("Steady " + std::to_string(i)).c_str()));
    gAnswers.assign(gSent.size(), -1);
    gBatched = -1;
    ASSERT_GE(kernel::TaskCreate(60000, SteadySends, nullptr, 0, nullptr), 0);
    ASSERT_GE(kernel::TaskCreate(60000, BoundedBatch, nullptr, 0, nullptr), 0);
    RunAll();
    EXPECT_EQ(gAnswers, std::vector<Result>(gSent.size(), 0));
    EXPECT_GE(gBatched, 2) << "messages that followed joined the batch";
    EXPECT_LE(gBatched, 5) << "the batch closed about ten ticks after it opened, though messages kept coming";
    EXPECT_EQ(Mail(bob).size(), std::size_t(gBatched)) << "what the batch delivered, the rest still queued";
    while (MTADeliver()) {
    }
    EXPECT_EQ(Mail(bob).size(), gSent.size());
    EXPECT_TRUE(journal.empty());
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
