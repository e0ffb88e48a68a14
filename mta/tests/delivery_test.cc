// Delivery of queued messages: items in mailboxes and conferences, mail lists,
// duplicates, failures and their non-delivery notices, size limits, the queue's
// capacity.
#include <gmock/gmock.h>

#include <algorithm>

#include "MtaFixture.h"
#include "tw/kernel/SysFiles.h"
#include "tw/sessions/ReadHistory.h"

namespace tw::mta {
namespace {

using ::testing::HasSubstr;

// Each test queues a message, runs delivery to the end and then reads back what it left: mailbox
// and conference items, the message's link count, the console text and the notices in the sender's
// mailbox. Send is used where the plain path is enough. MTASubmitFile is called directly where a
// release time, an event, a sender's copy or an unsend matters, and MTADeliver then has to be
// called until it returns false. Mailboxes fill up during a test, so loops over cases compare with
// a count taken before, or search by subject.
class DeliveryTest : public MtaTest {
protected:
    void SetUp() override {
        MtaTest::SetUp();
        AddPeople(101);
    }
};

// Bob is reached twice, by his own entry and through the list. The second address is dropped and
// logged as "[dup]", so there are two items for three addresses, and the message's link count is
// 2, one per item.
TEST_F(DeliveryTest, DirectAndListAddressingOfOnePersonGivesOneItem) {
    NameID list = NewList(7001, {bob, carol});
    ObjSpec m = NewMessage(alice, {bob, list}, "Plans");
    ASSERT_EQ(Send(m), 0);
    auto b = Mail(bob), c = Mail(carol);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(b[0].subject, "Plans");
    EXPECT_EQ(b[0].body, "Hello there");
    EXPECT_EQ(Str(b[0].rec.name), "Plans");
    EXPECT_EQ(Str(b[0].rec.text), "Alice");
    EXPECT_NE(b[0].rec.id, c[0].rec.id) << "each item has its own SysID";
    EXPECT_THAT(console, HasSubstr("[dup]"));
    EXPECT_TRUE(Mail(alice).empty()) << "no notice when everything arrived";
    EXPECT_EQ(LinkCount(m), 2);
    EXPECT_EQ(services.newItems.size(), 2u);
    EXPECT_EQ(ServerQueue().Count(), 0);
}

// A message passes through a chain of lists that each hold only the next one, with Carol in the
// innermost. Nine lists still reach her; with ten she gets nothing and the writer gets a notice
// giving the reason.
TEST_F(DeliveryTest, ListsNestedTooDeeplyAreRefusedInTheNotice) {
    struct Case {
        int lists;
        bool delivered;
    };
    // The delivered case has to come first: it expects Alice's mailbox to be empty, and the
    // refused case leaves a notice there.
    for (Case k : {Case{9, true}, Case{10, false}}) {
        SCOPED_TRACE(k.lists);
        // The ids keep the two chains apart: 9 lists use 8900 to 8908, 10 lists use 9000 to 9009.
        NameID inner = NewList(8000 + std::uint32_t(k.lists) * 100, {carol});
        // Each pass wraps the list made before it, so after the loop inner is the outermost list,
        // the one the message is addressed to.
        for (int i = 1; i < k.lists; ++i) inner = NewList(8000 + std::uint32_t(k.lists) * 100 + std::uint32_t(i), {inner});
        std::size_t before = Mail(carol).size();
        ASSERT_EQ(Send(NewMessage(alice, {inner}, "Deep")), 0);
        EXPECT_EQ(Mail(carol).size() - before, k.delivered ? 1u : 0u);
        auto notices = Mail(alice);
        if (k.delivered) {
            EXPECT_TRUE(notices.empty());
        } else {
            // One notice, although nine cases' worth of nesting was accepted before: the limit is
            // reported once for the whole chain, under the subject of the message.
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].subject, "NDN: Deep");
            EXPECT_THAT(notices[0].body, HasSubstr("(Mail lists were nested too deeply.)"));
        }
    }
}

// Three recipients fail for three different reasons: a user no longer there, an address kind
// delivery does not know, and a conference that refuses the sender. They share one notice with a
// line for each, and as no item links to the message, it is deleted.
TEST_F(DeliveryTest, EveryRecipientFailingLeavesNoLinksAndDeletesTheMessage) {
    NameID gone = bob;
    services.users.erase(Id(bob));  // the mailbox was deleted
    NameID odd;
    RecipientEntryInit("Fax Line", 3, odd);
    NameID conf = AddConference("Staff");
    // The denial is keyed by the conference and names the user refused, so only Alice's sending to
    // Staff is blocked.
    services.denied[Id(conf)] = Id(alice);
    ObjSpec m = NewMessage(alice, {gone, odd, conf}, "Lost");
    ASSERT_EQ(Send(m), 0);
    EXPECT_FALSE(store.Exists(m)) << "a message without links is deleted";
    auto notices = Mail(alice);
    ASSERT_EQ(notices.size(), 1u);
    const std::string& text = notices[0].body;
    // rfind with position 0 matches only at the start, so this checks that the notice opens with
    // the sentence. Lines in a notice body end in \r.
    EXPECT_EQ(text.rfind("Sorry. Your message could not be delivered to:\r\r", 0), 0u) << text;
    EXPECT_THAT(text, HasSubstr("Bob (Mailbox has been deleted. Try re-entering the address.)\r"));
    EXPECT_THAT(text, HasSubstr("Fax Line (Unknown address type)\r"));
    EXPECT_THAT(text, HasSubstr("Staff [Conference] (You do not have send access)\r"));
    EXPECT_EQ(Str(notices[0].rec.text), "Tarnwick Personal");
}

// A 3000-byte body goes to a conference with a limit of 1K, once for each action. Action 0 refuses
// with a non-delivery notice, 1 refuses with a log line and a receipt, 2 delivers and flags the
// item, 3 refuses with a receipt only, and 4 delivers as if there were no limit.
TEST_F(DeliveryTest, SizeLimitActionsOfAConference) {
    struct Case {
        int action;
        bool item;
        bool ndnLine;
        bool logged;
        bool rejectionReceipt;
        bool flagged;
    };
    const Case cases[] = {
        {0, false, true, false, false, false},
        {1, false, false, true, true, false},
        {2, true, false, false, false, true},
        {3, false, false, false, true, false},
        {4, true, false, false, false, false},
    };
    std::string big(3000, 'x');
    for (const Case& k : cases) {
        SCOPED_TRACE(k.action);
        NameID conf = AddConference(("Small " + std::to_string(k.action)).c_str());
        {
            // The settings as the conference's header keeps them.
            OCB* c = nullptr;
            ASSERT_EQ(kernel::ObjOpen(kernel::MakeSpec(1, conf.id, "ENInfo", kernel::kObjConference), &c, 3, 0, 0), 0);
            auto* b = reinterpret_cast<std::uint8_t*>(&kernel::DirHeaderOf(c->ofr));
            kernel::RecordPut32(b, kContainerSizeLimitAt, 1);
            // The upper five bits are set on purpose: action 2 is stored as 0xFA, and delivery has
            // to read it as 2 again.
            b[kContainerLimitActionAt] = std::uint8_t(k.action | 0xF8);  // only the low three bits count
            // The bytes were written straight into the header in memory, so the change has to be
            // marked by hand before the close.
            c->ofr->headerChanged = true;
            ASSERT_EQ(kernel::CloseObjDefault(c, kernel::kUnlinkNone), 0);
        }
        std::size_t notices = Mail(alice).size();
        // Without this the "Small 1" line logged for action 1 would still be found in the cases
        // after it.
        console.clear();
        ObjSpec m = NewMessage(alice, {conf}, "Large", big, kernel::kMsgReceiptWanted);
        ASSERT_EQ(Send(m), 0);
        ObjSpec c = kernel::MakeSpec(1, conf.id, "ENInfo", kernel::kObjConference);
        auto items = Items(c);
        ASSERT_EQ(items.size(), k.item ? 1u : 0u);
        if (k.item) {
            EXPECT_EQ((items[0].rec.flags & 2) != 0, k.flagged);
        }
        auto got = Mail(alice);
        std::vector<std::string> subjects;
        for (std::size_t i = notices; i < got.size(); ++i) subjects.push_back(got[i].subject);
        std::vector<std::string> want;
        // A receipt reports a rejection or a delivery under the same subject. No case sets both,
        // so each expects exactly one new message; the body check further down tells the two kinds
        // apart.
        if (k.rejectionReceipt) want.push_back("Receipt: Large");
        if (k.item) want.push_back("Receipt: Large");
        if (k.ndnLine) want.push_back("NDN: Large");
        std::sort(subjects.begin(), subjects.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(subjects, want);
        for (std::size_t i = notices; i < got.size(); ++i) {
            if (got[i].subject == "NDN: Large") {
                EXPECT_THAT(got[i].body, HasSubstr("(Message was rejected because it was too large.)"));
            }
            if (k.rejectionReceipt && got[i].subject == "Receipt: Large" && !k.item) {
                EXPECT_THAT(got[i].body, HasSubstr("Message was rejected by Small"));
            }
        }
        EXPECT_EQ(console.find("rejected by 'Small 1' (Size > 1K)") != std::string::npos, k.logged);
    }
}

// Submitting only queues, so the same message can fill all 100 places without a delivery in
// between. The next submission gets kQueueFull, and taking one entry out is enough for another to
// be accepted.
TEST_F(DeliveryTest, TheHundredAndFirstSubmissionIsRefused) {
    ObjSpec m = NewMessage(alice, {bob}, "Many");
    for (int i = 0; i < 100; ++i) ASSERT_EQ(MTASubmitFile(m, 0, 1, 0, nullptr, false, 0, 1, 0, false), 0) << i;
    EXPECT_EQ(MTASubmitFile(m, 0, 1, 0, nullptr, false, 0, 1, 0, false), kQueueFull);
    EXPECT_TRUE(ServerQueue().Low());
    MTAQueueEntry e;
    ASSERT_TRUE(ServerQueue().Dequeue(&e));
    EXPECT_EQ(MTASubmitFile(m, 0, 1, 0, nullptr, false, 0, 1, 0, false), 0) << "a place came free";
}

TEST_F(DeliveryTest, HeldEntriesWaitForTheirTimeOrEvent) {
    // The seventh argument is the time an entry is held until, the ninth the event it waits for.
    // This entry waits for time 5000, the next one for event 77.
    ASSERT_EQ(MTASubmitFile(NewMessage(alice, {bob}, "Timed"), 0, 1, 0, nullptr, false, 5000, 1, 0, false), 0);
    ASSERT_EQ(MTASubmitFile(NewMessage(alice, {bob}, "Event"), 0, 1, 0, nullptr, false, 0, 1, 77, false), 0);
    EXPECT_FALSE(MTADeliver());
    ServerQueue().ReleaseTimed(false, 4999);
    EXPECT_FALSE(MTADeliver());
    ServerQueue().ReleaseEvent(false, 76);
    EXPECT_FALSE(MTADeliver());
    // The release time is inclusive: 4999 let nothing go, 5000 frees the timed entry, and the one
    // waiting for event 77 stays held.
    ServerQueue().ReleaseTimed(false, 5000);
    EXPECT_TRUE(MTADeliver());
    ServerQueue().ReleaseEvent(false, 77);
    EXPECT_TRUE(MTADeliver());
    EXPECT_FALSE(MTADeliver());
    EXPECT_EQ(Mail(bob).size(), 2u);
}

TEST_F(DeliveryTest, ConferenceMailFromAnotherSiteGetsNoNotice) {
    NameID remote = alice;
    remote.extendedName = 1;  // a sender with an extended name comes from elsewhere
    NameID missing;
    RecipientEntryInit("Gone Conference", kRcptConference, missing);
    // No conference was added under this id, so delivery to it fails, while Bob in the same
    // message still gets his item.
    missing.id = 99999;
    missing.number = 1;
    ObjSpec m = NewMessage(remote, {missing, bob}, "Remote");
    ASSERT_EQ(Send(m), 0);
    EXPECT_TRUE(Mail(alice).empty());
    EXPECT_THAT(console, HasSubstr("NDN on mail from 'Alice' to Conference 'Gone Conference' suppressed"));
    EXPECT_EQ(Mail(bob).size(), 1u);
}

TEST_F(DeliveryTest, ACopyToTheSenderAndAReceipt) {
    ObjSpec m = NewMessage(alice, {bob}, "Minutes", "Text", kernel::kMsgReceiptWanted);
    // The last argument asks for a copy to the sender. Alice therefore ends up with two items, the
    // copy and the receipt for Bob's delivery.
    ASSERT_EQ(MTASubmitFile(m, 0, 1000, 0, nullptr, false, 0, 1, 0, true), 0);
    while (MTADeliver()) {
    }
    auto own = Mail(alice);
    ASSERT_EQ(own.size(), 2u);
    int copies = 0, receipts = 0;
    for (auto& it : own) {
        if (it.subject == "Minutes") {
            ++copies;
            // Comparing the masked value with both flags demands that both are set; a plain
            // non-zero test would pass with one.
            EXPECT_EQ(it.rec.flags & (kItemFromElsewhere | kItemSenderCopy), kItemFromElsewhere | kItemSenderCopy);
        }
        if (it.subject == "Receipt: Minutes") {
            ++receipts;
            EXPECT_EQ(it.body.rfind("Message was delivered to Bob on ", 0), 0u) << it.body;
            EXPECT_EQ(Str(it.rec.text), "Receipt Office");
        }
    }
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(receipts, 1);
    // Bob's item and Alice's copy link to the message; the receipt is a message of its own and
    // adds no link.
    EXPECT_EQ(LinkCount(m), 2);
}

TEST_F(DeliveryTest, UnsendTakesTheItemsOutAgain) {
    ObjSpec m = NewMessage(alice, {bob, carol}, "Oops");
    ASSERT_EQ(Send(m), 0);
    ASSERT_EQ(Mail(carol).size(), 1u);
    // Carol's item went elsewhere meanwhile.
    OCB* c = nullptr;
    ASSERT_EQ(kernel::ObjOpen(services.users[Id(carol)].mailbox, &c, 3, 0, 0), 0);
    // Index 0 is the message's item, since Carol's mailbox was just seen to hold exactly one.
    ASSERT_EQ(kernel::ObjServices().RemoveItemRec(*c, 0), 0);
    ASSERT_EQ(kernel::CloseObjDefault(c, kernel::kUnlinkNone), 0);
    // The sixth argument turns the submission into an unsend of the same message. Bob's item is
    // taken out, and Carol's, no longer found, is reported to the writer.
    ASSERT_EQ(MTASubmitFile(m, 0, 1000, 0, nullptr, true, 0, 1, 0, false), 0);
    while (MTADeliver()) {
    }
    EXPECT_TRUE(Mail(bob).empty());
    auto notices = Mail(alice);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].subject, "Unsend: Oops");
    EXPECT_EQ(notices[0].body.rfind("Sorry, your message could not be deleted from the following recipients:\r\r", 0), 0u);
    EXPECT_THAT(notices[0].body, HasSubstr("Carol (Message has been moved, deleted or routed.)"));
}

// A recipient who reads the message after its unsend was accepted and before the queue runs keeps
// it: read by anyone (its history), the unsend takes no item out and the message stands as sent;
// read by one recipient during the run (the item's read mark), that one item stays. The writer is
// told which recipients kept it, and a new send waits while the unsend is queued.
TEST_F(DeliveryTest, AnUnsendLeavesTheItemsOfAMessageReadMeanwhile) {
    struct Case {
        const char* subject;
        bool history;  // bob read it before the run: the whole unsend stands back
        bool bobKeeps, carolKeeps;
    };
    for (Case k : {Case{"Read first", true, true, true}, Case{"Read during", false, true, false}}) {
        SCOPED_TRACE(k.subject);
        ObjSpec m = NewMessage(alice, {bob, carol}, k.subject);
        ASSERT_EQ(Send(m), 0);
        const std::size_t notices = Mail(alice).size();
        const std::uint32_t sentAt = 4321;
        // The reading has to happen between this submission and the delivery loop below. The time
        // passed here is the one the message header must show again afterwards.
        ASSERT_EQ(MTASubmitFile(m, 0, sentAt, 0, nullptr, true, 0, 1, 0, false), 0);
        EXPECT_TRUE(MTAUnsendPending(m));
        {
            OCB* msg = nullptr;
            ASSERT_EQ(kernel::ObjOpen(m, &msg, 3, 0, 0), 0);
            kernel::DocHeaderOf(msg->ofr).sentTime = 0;  // as the accepted unsend leaves it
            msg->ofr->headerChanged = true;
            if (k.history) {
                ASSERT_EQ(AddHistoryRecord(msg, sessions::kHistoryRead, bob, 5000), 0);
            }
            ASSERT_EQ(kernel::CloseObjDefault(msg, kernel::kUnlinkNone), 0);
        }
        if (!k.history) {
            // bob's item carries his read mark.
            OCB* c = nullptr;
            ASSERT_EQ(kernel::ObjOpen(services.users[Id(bob)].mailbox, &c, 3, 0, 0), 0);
            const kernel::DirHeader& dh = kernel::DirHeaderOf(c->ofr);
            // Marks every item in the mailbox, including the one Bob kept from the first case. The
            // offset that comes with each record is where it has to be written back.
            for (int i = 0; i < dh.count1 + dh.count2; ++i) {
                ItemRec rec;
                std::uint32_t offset;
                ASSERT_EQ(kernel::ReadItemRec(*c->ofr, i, &offset, rec), 0);
                rec.flags |= sessions::kItemRead;
                ASSERT_EQ(kernel::WriteItemRec(*c->ofr, offset, rec), 0);
            }
            ASSERT_EQ(kernel::CloseObjDefault(c, kernel::kUnlinkNone), 0);
        }
        while (MTADeliver()) {
        }
        EXPECT_FALSE(MTAUnsendPending(m));
        // Searches by subject because both mailboxes still hold the first case's item when the
        // second case runs.
        auto holds = [&](const NameID& who) {
            for (auto& it : Mail(who))
                if (it.subject == k.subject) return true;
            return false;
        };
        EXPECT_EQ(holds(bob), k.bobKeeps);
        EXPECT_EQ(holds(carol), k.carolKeeps);
        // One link remains for each item kept: 2 when the whole unsend stands back, 1 when only
        // Bob's item stays.
        EXPECT_EQ(LinkCount(m), int(k.bobKeeps) + int(k.carolKeeps));
        {
            OCB* msg = nullptr;
            ASSERT_EQ(kernel::ObjOpen(m, &msg, 1, 0, 0), 0);
            EXPECT_EQ(kernel::DocHeaderOf(msg->ofr).sentTime, sentAt) << "the message stands as sent";
            kernel::CloseObjDefault(msg, kernel::kUnlinkNone);
        }
        auto got = Mail(alice);
        ASSERT_EQ(got.size(), notices + 1);
        const std::string& text = got.back().body;
        EXPECT_EQ(got.back().subject, std::string("Unsend: ") + k.subject);
        EXPECT_THAT(text, HasSubstr("Bob (The recipient has already read the message.)"));
        // Carol is named only when she kept her item too: Bob's entry in the message's history
        // holds back the unsend for both, his item's read mark only for himself.
        EXPECT_EQ(text.find("Carol") != std::string::npos, k.carolKeeps) << text;
    }
}

}  // namespace
}  // namespace tw::mta
