// The send request of a logged-in session: the message item of an open
// container goes to the queue, sent by the session's own user.
#include "MtaFixture.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/mta/SendRequest.h"

namespace tw::mta {
namespace {

// Tests talk to the send requests through a session record filled in by hand and alice's mailbox
// held open in box. Draft puts an unsent message item into that mailbox and returns its index; a
// request then names the item by the mailbox's object id and that index.
class SendTest : public MtaTest {
protected:
    void SetUp() override {
        MtaTest::SetUp();
        AddPeople(401);
        session.state = kernel::kSessLoggedIn;
        session.userId = Id(alice);
        // A counted string: the length byte first, then the five letters, with no closing zero.
        session.userName[0] = 5;
        std::memcpy(session.userName + 1, "Alice", 5);
        session.homeVolume = 1;
        session.rights[0] = kPrivSend;
        session.privileges = kernel::kPrivCreate;
        session.memoryQuota = 1 << 24;
        // This global points into the fixture, so TearDown clears it before the fixture is
        // destroyed.
        kernel::currentSession = &session;
        ASSERT_EQ(kernel::ObjOpen(services.users[Id(alice)].mailbox, &box, 3, 0, 0), 0);
        // The id the requests below pass to name this container; 11 in the refused cases matches
        // no open object.
        box->objID = 10;
        box->rights[0] |= kernel::kRightCreate;
    }
    void TearDown() override {
        kernel::CloseObjDefault(box, kernel::kUnlinkOpenList);
        kernel::currentSession = nullptr;
        MtaTest::TearDown();
    }
    // A new message item in the open mailbox, as a client's create and updates leave it, with
    // the From the client wrote.
    int Draft(const NameID& claimedFrom, const std::vector<NameID>& to) {
        // ObjCreate takes the address of the container pointer, so it gets a copy and box stays
        // what TearDown has to close.
        OCB* container = box;
        OCB* msg = nullptr;
        ItemRec item{};
        int flag = 0;
        // The literal is split because D is a hex digit: written in one piece, the escape would
        // run on into the name. The A of Agenda below needs the same split.
        const unsigned char name[] = "\x05" "Draft";
        EXPECT_EQ(kernel::ObjCreate(kernel::kObjMessage, name, 0, &container, &item, &msg, false, 0, &flag, 0,
                                    nullptr, false), 0);
        kernel::DocHeader& h = kernel::DocHeaderOf(msg->ofr);
        std::memcpy(h.author, &claimedFrom, sizeof claimedFrom);
        // Seven bytes are the length byte and six letters; the literal's closing zero is left out.
        std::memcpy(h.subject, "\x06" "Agenda", 7);
        // The count must agree with the NameID records written as data type 4 below: two
        // recipients give a count of 2 and 2 * sizeof(NameID) bytes.
        h.count4 = std::uint16_t(to.size());
        msg->ofr->headerChanged = true;
        if (!to.empty()) {
            EXPECT_EQ(kernel::ObjWriteAt(msg->ofr, kernel::DataTypeOffset(h, 4, true),
                                         std::int32_t(to.size() * sizeof(NameID)), to.data()), 0);
        }
        // Read before the close, since msg is not to be used after it.
        int index = msg->itemIndex;
        EXPECT_EQ(kernel::CloseObjDefault(msg, kernel::kUnlinkNone), 0);
        return index;
    }
    kernel::SessionRecord session;
    OCB* box = nullptr;
};

// The draft claims carol as its author while the session is alice's, so the two possible senders
// can be told apart in the delivered items.
TEST_F(SendTest, TheMessageGoesOutFromTheSessionsUser) {
    int index = Draft(carol, {bob, carol});
    ASSERT_EQ(SendMessageRequest(session, 10, index, 0), 0);
    EXPECT_EQ(ServerQueue().Count(), 1) << "answered once it is queued";
    EXPECT_EQ(session.messagesSubmitted, 1u);
    while (MTADeliver()) {
    }
    for (const NameID& who : {bob, carol}) {
        auto got = Mail(who);
        ASSERT_EQ(got.size(), 1u) << Str(who.name);
        EXPECT_EQ(got[0].subject, "Agenda");
        EXPECT_EQ(Str(got[0].rec.text), "Alice") << "the sender is the session's user, not what the client wrote";
    }
    EXPECT_EQ(SendMessageRequest(session, 10, index, 0), 1026) << "sent already";
}

TEST_F(SendTest, RefusedSends) {
    int empty = Draft(alice, {});
    int ready = Draft(alice, {bob});
    struct Case {
        std::int32_t objId, index;
        std::uint8_t privileges;
        Result result;
    };
    const Case cases[] = {
        {10, empty, kPrivSend, 1077},  // no recipients
        {10, ready, 0, 1030},          // no send privilege
        {11, ready, kPrivSend, 1005},  // no such open object
        {10, 99, kPrivSend, 1020},     // past the last item
    };
    // Each case writes the privilege byte anew, so the case without the send privilege does not
    // spill into the next one.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.result);
        session.rights[0] = k.privileges;
        EXPECT_EQ(SendMessageRequest(session, k.objId, k.index, 0), k.result);
    }
    // No delivery runs in this test, so a refused message that had been queued would still be
    // counted here.
    EXPECT_EQ(ServerQueue().Count(), 0);
}

TEST_F(SendTest, ReplyAndForwardMakeNewMessagesFromTheSource) {
    ASSERT_EQ(Send(NewMessage(bob, {alice}, "Topic", "Original text")), 0);
    ASSERT_EQ(Mail(alice).size(), 1u);
    struct Case {
        bool forward;
        const char* subject;
        const char* body;
        std::uint16_t recipients;
    };
    // The order matters further down: bob's message is item 0, the reply becomes item 1 and the
    // forward item 2, and the source's history lists the reply before the forward.
    for (Case k : {Case{false, "Re: Topic", "", 1}, Case{true, "Fwd: Topic", "Original text", 0}}) {
        SCOPED_TRACE(k.subject);
        OCB* made = nullptr;
        ASSERT_EQ(ReplyOrForwardRequest(session, k.forward, 10, 0, &made), 0);
        ASSERT_NE(made, nullptr);
        EXPECT_GE(made->objID, 10);
        EXPECT_EQ(made->list, kernel::kUnlinkSendQueue) << "the new message goes to the client";
        const kernel::DocHeader& h = kernel::DocHeaderOf(made->ofr);
        EXPECT_EQ(Str(h.subject), k.subject);
        EXPECT_EQ(h.count4, k.recipients);
        // The reply starts with an empty body, length 0; the forward carries the source's 13
        // characters.
        EXPECT_EQ(h.length6, std::strlen(k.body));
        if (k.recipients) {
            NameID to;
            ASSERT_EQ(kernel::ObjReadData(made->ofr, kernel::kObjMessage, 4, 0, sizeof to, &to), 0);
            EXPECT_EQ(Str(to.name), "Bob");
        }
        ASSERT_EQ(kernel::CloseObj(made, made->list, 1, 0), 0);
    }
    // The reply is the mailbox's second item: sent, it reaches bob.
    ASSERT_EQ(SendMessageRequest(session, 10, 1, 0), 0);
    while (MTADeliver()) {
    }
    // Only the reply was sent; the forward has no recipients and stays in alice's mailbox.
    auto b = Mail(bob);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].subject, "Re: Topic");
    EXPECT_EQ(Str(b[0].rec.text), "Alice");
    // Both left their mark in the source's history.
    auto items = Mail(alice);
    OCB* source = nullptr;
    ObjSpec spec{};
    spec.volume = items[0].rec.objVolume;
    spec.fileNumber = items[0].rec.objFile;
    std::memcpy(spec.name, items[0].rec.objName, sizeof spec.name);
    spec.kind = kernel::kObjMessage;
    ASSERT_EQ(kernel::ObjOpen(spec, &source, 1, 0, 0), 0);
    EXPECT_EQ(kernel::DocHeaderOf(source->ofr).count21, 2);
    std::uint16_t kinds[2];
    // History entries lie 74 bytes apart in data type 21, and the kind is the first two bytes of
    // each: offsets 0 and 74 here.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(kernel::ObjReadData(source->ofr, kernel::kObjMessage, 21, i * 74, 2, &kinds[i]), 0);
    EXPECT_EQ(kinds[0], kHistoryReply);
    EXPECT_EQ(kinds[1], kHistoryForward);
    kernel::CloseObjDefault(source, kernel::kUnlinkNone);
    // Container 10 and item 0 still name a good source, so the missing privilege alone causes the
    // refusal, and the out pointer stays null.
    session.rights[0] = 0;
    OCB* none = nullptr;
    EXPECT_EQ(ReplyOrForwardRequest(session, false, 10, 0, &none), 1030);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace tw::mta
