/*
 * Checks how a client turns server messages into changes of its own state: which object is made,
 * closed or notified, which waiting request takes a reply, and which alert or session state
 * results. Most tests share a fixture that logs in against a fake server, hands raw message bytes
 * to the dispatcher and then looks at the application's objects, its pending requests and the next
 * queued alert. Alerts and received messages are used up when read, so tests empty them before the
 * step they measure. The last tests exercise the request ring alone and the login reply that
 * decides whether a session starts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeServer.h"
#include "tw/client/CFileList.h"
#include "tw/client/CServerObject.h"
#include "tw/client/PendingRequests.h"
#include "tw/foundation/Messages.h"

namespace tw::client {
namespace {

using testing::ClientEnv;
using testing::Get16;
using testing::Put16;

// Builds a 34-byte object record with the type in byte 2 and 16-bit fields at 4 (id), 6 (chat) and
// 10 (form); all other bytes stay zero. The same layout serves as the body of messages 7 and 60.
std::vector<std::uint8_t> ObjRecord(int type, int form = 0, int chat = 0, int id = 20) {
    std::vector<std::uint8_t> r(34, 0);
    r[2] = std::uint8_t(type);
    Put16(r.data(), 4, id);
    Put16(r.data(), 6, chat);
    Put16(r.data(), 10, form);
    return r;
}

// The form id changes the class only for types 12 and 17, so their rows sit on the edges: 127
// gives a form document for both, 128 makes type 12 a message, and type 17 is a message at 7999
// but a form document again at 8000. For type 14 a non-zero chat field selects the other chat
// class.
TEST(Factory, ClassByObjectType) {
    struct Case {
        int type, form, chat;
        ObjClass cls;
    } cases[] = {
        {0, 0, 0, ObjClass::kFileList},    {2, 0, 0, ObjClass::kFileList},   {19, 0, 0, ObjClass::kFileList},
        {24, 0, 0, ObjClass::kFileList},   {28, 0, 0, ObjClass::kFileList},  {3, 0, 0, ObjClass::kMessage},
        {22, 0, 0, ObjClass::kMessage},    {11, 0, 0, ObjClass::kAcl},       {12, 127, 0, ObjClass::kFormDoc},
        {12, 128, 0, ObjClass::kMessage},  {12, 8000, 0, ObjClass::kMessage}, {17, 8000, 0, ObjClass::kFormDoc},
        {17, 7999, 0, ObjClass::kMessage}, {17, 127, 0, ObjClass::kFormDoc}, {13, 0, 0, ObjClass::kHistory},
        {14, 0, 0, ObjClass::kChat},       {14, 0, 3, ObjClass::kCXChat},    {15, 0, 0, ObjClass::kInviteChat},
        {16, 0, 0, ObjClass::kSysInfo},    {6, 0, 0, ObjClass::kNone},       {29, 0, 0, ObjClass::kNone},
    };
    for (const Case& c : cases) {
        auto r = ObjRecord(c.type, c.form, c.chat);
        EXPECT_EQ(ClassForObject(r.data(), int(r.size())), c.cls) << "type " << c.type << " form " << c.form;
    }
    // The form id fills bytes 10 and 11, so at least 12 bytes are needed. The vector really holds
    // 34; only the length passed in says 11, which shows that the stated length decides.
    auto r = ObjRecord(3);
    EXPECT_EQ(ClassForObject(r.data(), 11), ObjClass::kNone);  // too short to read the form id
}

class DispatchTest : public ::testing::Test {
protected:
    // Leaves each test with the desktop open as object 5, no request waiting and no alert queued.
    // Tests use id 5 as an object known to exist, and count events and alerts from this clean
    // start.
    void SetUp() override {
        env.LogIn();
        ASSERT_EQ(env.app->State(), kStateLoggedIn);
        // The desktop open waits as the oldest request; answer it so the ring is empty.
        auto open = ObjRecord(0, 0, 0, 5);
        Send(7, open);
        ASSERT_EQ(env.app->Pending().Count(), 0);
        ASSERT_NE(env.app->Objects().Find(5), nullptr);
        int kind;
        Result code;
        PString text;
        // Alerts queue up, so any left from logging in would otherwise be returned by a test's
        // first Alert() call.
        while (foundation::TakePendingAlert(&kind, &code, text)) {
        }
    }
    // The stated length is taken before the body is padded with zeros to kMaxMessage, so a handler
    // sees a full-size buffer but the real message length. An explicit length lets a test claim
    // fewer bytes than it supplies. The body is passed by value, so a caller's vector keeps its
    // size and can be changed and sent again.
    void Send(int code, std::vector<std::uint8_t> body, int length = -1) {
        if (length < 0) length = int(body.size());
        body.resize(comm::kMaxMessage);
        DispatchMessage(*env.app, code, body.data(), length);
    }
    // Removes one alert and returns its code, or 0 when none is queued. A check against 0
    // therefore also proves that earlier steps left nothing behind.
    Result Alert() {
        int kind;
        Result code = 0;
        PString text;
        return foundation::TakePendingAlert(&kind, &code, text) ? code : 0;
    }
    ClientEnv env;
};

TEST_F(DispatchTest, RoutesByCode) {
    // 60 makes an object through the factory; 12 with id 0 destroys nothing; 12 closes it.
    Send(60, ObjRecord(13, 0, 0, 21));
    ASSERT_NE(env.app->Objects().Find(21), nullptr);
    EXPECT_EQ(env.app->Objects().Find(21)->Class(), ObjClass::kHistory);
    // The census is compared before and after because a close for id 0 has no object to look up;
    // an unchanged count is the evidence that nothing was destroyed.
    int census = env.app->Objects().Census();
    std::vector<std::uint8_t> close(4, 0);
    Send(12, close);
    EXPECT_EQ(env.app->Objects().Census(), census);
    Put16(close.data(), 2, 21);
    Send(12, close);
    EXPECT_EQ(env.app->Objects().Find(21), nullptr);
    EXPECT_EQ(Alert(), 0);
    // Notices 10, 11, 14, 15 reach the object named at 2; an unknown one with a status alerts.
    std::vector<std::uint8_t> note(8, 0);
    Put16(note.data(), 2, 5);
    for (int code : {10, 11, 14, 15}) Send(code, note);
    const auto& events = env.app->Objects().Find(5)->Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].code, 15);
    // Bytes 0 and 1 hold the status and bytes 2 and 3 the object id. No object 99 exists to
    // receive the notice, so its status 1005 comes out as an alert instead.
    Put16(note.data(), 0, 1005);
    Put16(note.data(), 2, 99);
    Send(11, note);
    EXPECT_EQ(Alert(), 1005);
    // Data 8 and end of data 24 go to the object named at 0.
    std::vector<std::uint8_t> data(12, 0);
    Put16(data.data(), 0, 5);
    Send(8, data);
    Send(24, data);
    // The four notices above plus one data message and one end of data make six events on the
    // desktop.
    EXPECT_EQ(env.app->Objects().Find(5)->Events().size(), 6u);
    EXPECT_EQ(env.app->Objects().Find(5)->Events().back().code, 24);
    // A reply nobody asked for alerts 4047; 30 is ignored; another code with a status alerts.
    Send(25, std::vector<std::uint8_t>(2, 0));
    EXPECT_EQ(Alert(), kRcUnexpectedReply);
    Send(30, std::vector<std::uint8_t>(2, 0));
    EXPECT_EQ(Alert(), 0);
    std::vector<std::uint8_t> bad(2, 0);
    // Status 1010 does more than alert: it also takes the session off-line, so this step comes
    // last in the test.
    Put16(bad.data(), 0, 1010);
    Send(47, bad);
    EXPECT_EQ(Alert(), 1010);
    EXPECT_EQ(env.app->State(), kStateOffline);
}

TEST_F(DispatchTest, RepliesNobodyWaitsForAreTakenAsOtherMessages) {
    // 9, 13 and 26 reach a request that waits for them; unasked, they tell a failure (not
    // 4047), say nothing on success, and the server's going off-line ends the session.
    for (int code : {9, 13, 26}) {
        std::vector<std::uint8_t> req(comm::kMaxMessage, 0);
        Put16(req.data(), 0, 5);
        auto waiting = std::make_unique<CSendReply>(std::initializer_list<int>{code});
        // Reply 9 answers request 10, while 13 and 26 answer requests of their own number; hence
        // the choice of code here.
        ASSERT_EQ(env.app->SendRequest(code == 9 ? 10 : code, req.data(), 4, std::move(waiting)), 0);
        std::vector<std::uint8_t> reply(4, 0);
        // A failing status is used on purpose: with success, a missing alert would not show
        // whether the waiting request or the general path had taken the reply.
        Put16(reply.data(), 0, 1031);
        Send(code, reply);
        EXPECT_EQ(env.app->Pending().Count(), 0) << code;
        EXPECT_EQ(Alert(), 0) << code;  // the request's own reply operation has it
        struct Case {
            std::int16_t status;
            Result alert;
            std::int32_t state;
        } cases[] = {{0, 0, kStateLoggedIn}, {1031, 1031, kStateLoggedIn}, {1010, 1010, kStateOffline}};
        for (const Case& c : cases) {
            // The 1010 case leaves the state off-line, so each case sets it back first; otherwise
            // the expected state would depend on the case before it.
            env.app->SetState(kStateLoggedIn);
            Put16(reply.data(), 0, c.status);
            Send(code, reply);
            EXPECT_EQ(Alert(), c.alert) << code << " status " << c.status;
            EXPECT_EQ(env.app->State(), c.state) << code << " status " << c.status;
        }
        env.app->SetState(kStateLoggedIn);
    }
}

TEST_F(DispatchTest, NewMailListsOpenMailboxesAgain) {
    // a mailbox (type 24) and the desktop (5, type 0) are open; a new-mail notice counts and
    // asks for the mailbox's items again (66: ObjID, 1), not the desktop's
    Send(60, ObjRecord(kObjTypeMailbox, 0, 0, 22));
    ASSERT_NE(env.app->Objects().Find(22), nullptr);
    // Takes what the server has received so far, so that the count of one below covers only what
    // the notice causes.
    env.ServerReceive();
    Send(54, std::vector<std::uint8_t>(120, 0));
    EXPECT_EQ(env.app->NewMailCount(), 1);
    auto got = env.ServerReceiveAtLeast(1);
    // Exactly one request, and for object 22, also shows that the desktop was not listed again,
    // though it is a file list too.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kMsgListAgain);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 22);
    EXPECT_EQ(Get16(got[0].body.data(), 2), 1);
}

TEST_F(DispatchTest, NewMailShowsTheListedItemUnreadAndListsAgainOnlyForAnItemNotListed) {
    // the mailbox lists two read items; the notices carry an item's record without its index
    Send(60, ObjRecord(kObjTypeMailbox, 0, 0, 22));
    auto* box = dynamic_cast<CFileList*>(env.app->Objects().Find(22));
    ASSERT_NE(box, nullptr);
    env.ServerReceive();
    // Gives index 0 the name First and date 100, and index 1 the name Second and date 101. Both
    // are built as read, so an unread mark seen later can only come from a notice.
    for (std::int16_t i : {0, 1}) {
        auto item = testing::ItemMessage(22, i, i ? "Second" : "First", "Subject", 100u + std::uint32_t(i), false);
        Send(8, item);
    }
    env.IdleUntil([&] { return box->Items().Count() == 2; }, "the two items");
    // Builds a notice body: two status bytes left zero, a 32-byte field holding a length byte of 8
    // and the text, then the item record at offset 34. Copying from byte 8 of the item message
    // leaves out its header, and the index with it, so the client has to recognise the item by its
    // contents.
    auto notice = [&](const std::string& name, std::uint32_t date) {
        auto item = testing::ItemMessage(22, 0, name, "Subject", date, true);
        std::vector<std::uint8_t> body(2 + 32 + kServerItemSize, 0);
        body[2] = 8;
        std::memcpy(body.data() + 3, "New mail", 8);
        std::memcpy(body.data() + 34, item.data() + 8, kServerItemSize);
        Send(54, body);
    };
    const int before = env.app->NewMailCount();
    notice("Second", 101);  // listed: shown unread, nothing asked
    // Find turns an item's index into its position in the list, which At then needs; the two
    // numbers are not interchangeable.
    const FLItem& second = box->Items().At(std::size_t(box->Items().Find(1)));
    EXPECT_TRUE(second.Local() & kLocalUnread);
    EXPECT_FALSE(second.FlagsB() & kFlagBRead);
    EXPECT_FALSE(box->Items().At(std::size_t(box->Items().Find(0))).Local() & kLocalUnread);
    notice("Third", 102);  // not listed: the mailbox is listed again
    EXPECT_EQ(env.app->NewMailCount(), before + 2);
    auto got = env.ServerReceiveAtLeast(1);
    // Both notices were counted as new mail, yet only one request went out, so the notice for the
    // listed item asked for nothing.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kMsgListAgain);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 22);
}

TEST_F(DispatchTest, GatewayDisplaysTakeWhatTheServerSendsAndDropWhatRunsPastItsReply) {
    GatewayDisplays& d = env.app->Gateway();
    // Makes a data message with a 10-byte header: object id at 0, type at 2, and at 8 the byte
    // count with the high bit set, so "one\r" gives 0x8004. Passing claimed states a count that
    // differs from the bytes really appended.
    auto data = [](std::int16_t id, int type, const std::string& bytes, int claimed = -1) {
        std::vector<std::uint8_t> b(10, 0);
        Put16(b.data(), 0, id);
        Put16(b.data(), 2, type);
        Put16(b.data(), 8, (claimed < 0 ? int(bytes.size()) : claimed) | 0x8000);
        b.insert(b.end(), bytes.begin(), bytes.end());
        return b;
    };
    // a window request of each display, and one of neither (a live object)
    auto open = ObjRecord(5, 0, 0, kGatewayStatusId);
    EXPECT_TRUE(d.Open(open.data(), int(open.size())));
    auto other = ObjRecord(5, 0, 0, 31);
    EXPECT_FALSE(d.Open(other.data(), int(other.size())));
    // The record arrives as an ordinary object message, but its id belongs to a gateway display,
    // so it opens that display and adds nothing to the object table.
    Send(60, ObjRecord(17, 0, 0, kGatewayProgressId));
    EXPECT_TRUE(d.IsOpen(GatewayDisplay::kProgress));
    EXPECT_EQ(env.app->Objects().Find(kGatewayProgressId), nullptr) << "no live object";

    // The cases run in order on the same displays, so each expects what the earlier ones left.
    // Progress data is a 16-bit state followed by length-prefixed texts: 01 02, 04 Dial, 01 M is
    // nine bytes. In the next row a length of 9 is followed by only four bytes, so the whole
    // update is dropped and the state stays 0x0102 instead of becoming 3. The literals are split
    // because D would otherwise be read as part of the hex escape, and explicit sizes keep the
    // zero bytes.
    struct Case {
        std::vector<std::uint8_t> body;
        std::string status;    // the status text afterwards
        std::int16_t state;    // the progress state afterwards
        std::string first;
    } cases[] = {
        {data(kGatewayStatusId, 6, "one\r"), "one\n", 0, ""},
        {data(kGatewayStatusId, 6, "two\r", 40), "one\n", 0, ""},  // claims more than it holds
        {data(kGatewayProgressId, 20, std::string("\x01\x02\x04" "Dial" "\x01" "M", 9)), "one\n", 0x0102, "Dial"},
        {data(kGatewayProgressId, 20, std::string("\x00\x03\x09" "Dial", 7)), "one\n", 0x0102, "Dial"},  // text cut
        {data(kGatewayProgressId, 20, std::string("\x00", 1)), "one\n", 0x0102, "Dial"},                // no state
        {data(kGatewayStatusId, 6, "three\r"), "one\nthree\n", 0x0102, "Dial"},
    };
    for (const Case& c : cases) {
        Send(8, c.body);
        EXPECT_EQ(d.StatusText(), c.status);
        EXPECT_EQ(d.Progress().state, c.state);
        EXPECT_EQ(d.Progress().first, c.first);
    }
    // State 0x0102 is shown in decimal, 1 * 256 + 2 = 258, with each text on its own line.
    EXPECT_EQ(GatewayDisplays::ProgressText(d.Progress()), "State 258\nDial\nM");
    // the server closes the progress display only; the status display keeps its lines
    std::vector<std::uint8_t> close(4, 0);
    Put16(close.data(), 2, kGatewayStatusId);
    Send(12, close);
    Put16(close.data(), 2, kGatewayProgressId);
    Send(12, close);
    EXPECT_FALSE(d.IsOpen(GatewayDisplay::kProgress));
    EXPECT_TRUE(d.IsOpen(GatewayDisplay::kStatus));
    EXPECT_EQ(Alert(), 0);
    // the user closes it: request 12 for its ObjID
    env.ServerReceive();
    // The client's close request carries the id at offset 0, whereas the server's close message
    // carries it at offset 2. Closing by the user also empties the status text, which the server's
    // close left alone.
    EXPECT_EQ(d.UserClosed(*env.app, GatewayDisplay::kStatus), 0);
    auto got = env.ServerReceiveAtLeast(1);
    EXPECT_EQ(got[0].code, 12);
    EXPECT_EQ(Get16(got[0].body.data(), 0), kGatewayStatusId);
    EXPECT_TRUE(d.StatusText().empty());
}

TEST_F(DispatchTest, ShortMessagesAreDroppedBeforeAnyFieldIsRead) {
    struct Case {
        int code, length;
    } cases[] = {{4, 30}, {8, 3}, {10, 3}, {12, 3}, {38, 5}, {60, 11}, {7, 1}, {19, 0}};
    // The buffer is full of 0xFF, so a handler that read fields in spite of the short length would
    // see a non-zero status and odd ids. The unchanged state and the empty alert queue at the end
    // show that none acted on them.
    for (const Case& c : cases) {
        // The counter is not part of the fixture and keeps its value between cases, so only the
        // difference is checked.
        int before = ShortMessagesDropped();
        std::vector<std::uint8_t> body(comm::kMaxMessage, 0xFF);
        Send(c.code, body, c.length);
        EXPECT_EQ(ShortMessagesDropped(), before + 1) << c.code;
    }
    EXPECT_EQ(env.app->State(), kStateLoggedIn);
    EXPECT_EQ(Alert(), 0);
}

TEST_F(DispatchTest, PendingRequestsTakeTheirRepliesOldestFirst) {
    std::vector<std::uint8_t> req(comm::kMaxMessage, 0);
    Put16(req.data(), 0, 5);
    ASSERT_EQ(env.app->SendRequest(7, req.data(), 4, std::make_unique<COpenSendReply>(nullptr)), 0);
    Put16(req.data(), 0, 5);
    auto other = std::make_unique<CSendReply>(std::initializer_list<int>{25});
    // Ownership moves into the pending requests on the next line; this plain pointer serves only
    // to recognise the request by address later.
    CSendReply* second = other.get();
    ASSERT_EQ(env.app->SendRequest(25, req.data(), 4, std::move(other)), 0);
    // 25 is not what the oldest waits for: it is not taken.
    Send(25, std::vector<std::uint8_t>(2, 0));
    EXPECT_EQ(Alert(), kRcUnexpectedReply);
    EXPECT_EQ(env.app->Pending().Count(), 2);
    // Code 7 is what the oldest request waits for, so it is taken, object 30 is made, and the
    // request for 25 moves up to be the oldest.
    Send(7, ObjRecord(3, 0, 0, 30));
    EXPECT_EQ(env.app->Pending().Count(), 1);
    EXPECT_EQ(env.app->Objects().Find(30)->Class(), ObjClass::kMessage);
    EXPECT_EQ(env.app->Pending().Oldest(), second);
    // Its deadline is 6900 ticks on; then it goes with the time-out alert.
    env.clock.AdvanceTicks(6899);
    env.app->ExpireRequests();
    EXPECT_EQ(env.app->Pending().Count(), 1);
    env.clock.AdvanceTicks(1);
    env.app->ExpireRequests();
    EXPECT_EQ(env.app->Pending().Count(), 0);
    EXPECT_EQ(Alert(), kRcReplyTimeout);
}

TEST(PendingRing, GrowsToItsLimitAndRefusesRatherThanOverwrites) {
    PendingRequests ring;
    std::vector<CSendReply*> kept;
    for (int i = 0; i < kMaxPending; ++i) {
        auto r = std::make_unique<CSendReply>(std::initializer_list<int>{7});
        kept.push_back(r.get());
        ASSERT_EQ(ring.Push(std::move(r)), 0);
    }
    // With kMaxPending requests held, the next push returns 4121 and the count stays the same. The
    // pops below then return every kept request in the order it was pushed, so the refused one
    // displaced nothing.
    EXPECT_EQ(ring.Push(std::make_unique<CSendReply>(std::initializer_list<int>{7})), 4121);
    EXPECT_EQ(ring.Count(), kMaxPending);
    for (CSendReply* r : kept) EXPECT_EQ(ring.PopOldest().get(), r);
}

// The server kind is read from byte 25 above its low three bits, so 3 << 3 means kind 3, the one
// accepted. It is checked from version 2841 on: kind 2 is refused there but passes at 2840. Bit
// 0x40 of byte 24, the admission, is required of old and new servers alike.
TEST(LoginReply, VersionAndAdmissionChecks) {
    struct Case {
        const char* what;
        std::int16_t version;
        std::uint8_t b24, b25;
        std::int32_t state;
        Result failure;
    } cases[] = {
        {"current server", 3500, 0x40, 3 << 3, kStateLoggedIn, 0},
        {"kind not reported", 3500, 0x40, 0, kStateOffline, kRcPlatform},
        {"wrong kind", 2841, 0x40, 2 << 3, kStateOffline, kRcPlatform},
        {"old server, other kind", 2840, 0x40, 2 << 3, kStateLoggedIn, 0},
        {"old server, no kind", 2840, 0x40, 0, kStateLoggedIn, 0},
        {"not admitted", 3500, 0x00, 3 << 3, kStateOffline, kRcNotAdmitted},
        {"old server, not admitted", 2840, 0x00, 0, kStateOffline, kRcNotAdmitted},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh environment, since a login changes the state and the recorded
        // failure that the next case would then inherit.
        ClientEnv env;
        auto reply = ClientEnv::SuccessReply(5, c.version);
        reply[24] = c.b24;
        reply[25] = c.b25;
        env.LogInWith(reply);
        EXPECT_EQ(env.app->State(), c.state) << c.what;
        EXPECT_EQ(env.app->LastFailure(), c.failure) << c.what;
    }
    // An older server gets the two compatibility bits.
    ClientEnv env;
    env.LogInWith(ClientEnv::SuccessReply(5, 2490));
    ASSERT_EQ(env.app->State(), kStateLoggedIn);
    // The bits are looked for in the login record the client keeps, not in the bytes the server
    // sent.
    EXPECT_EQ(env.app->LoginReplyRecord()[30] & 0x20, 0x20);
    EXPECT_EQ(env.app->LoginReplyRecord()[29] & 0x04, 0x04);
    EXPECT_EQ(env.app->ServerVersion(), 2490);
    // Administrators get the administration menu.
    ClientEnv admin;
    auto reply = ClientEnv::SuccessReply(5, 3500);
    reply[28] = 0x80;
    admin.LogInWith(reply);
    EXPECT_TRUE(admin.app->AdminMenu());
}

TEST(LoginReply, RefusalsDisconnectOrWaitForRegistration) {
    ClientEnv env;
    auto reply = ClientEnv::SuccessReply(5, 3500);
    // A non-zero status in the first two bytes makes this a refusal. That status becomes the
    // recorded failure, and the link is gone afterwards.
    Put16(reply.data(), 0, 1003);
    env.LogInWith(reply);
    EXPECT_EQ(env.app->State(), kStateOffline);
    EXPECT_EQ(env.app->LastFailure(), 1003);
    EXPECT_EQ(env.app->Link(), nullptr);
    // With registration offered (bit 4 of byte 24) the dialog stays: state 7, which ends
    // like state 3 when nothing more comes.
    ClientEnv offer;
    // The reply still carries status 1003; only byte 24 changes, and that alone keeps the client
    // in the login dialog instead of going off-line.
    reply[24] = 0x10;
    offer.LogInWith(reply);
    EXPECT_EQ(offer.app->State(), kStateLoginDialog);
    offer.IdleUntil([&] { return offer.app->State() != kStateLoginDialog; }, "the time-out", 4000);
    EXPECT_EQ(offer.app->LastFailure(), kRcLoginTimeout);
    // A later successful login reply in state 7 logs in.
    ClientEnv later;
    later.LogInWith(reply);
    ASSERT_EQ(later.app->State(), kStateLoginDialog);
    // Message 4 is the login reply. It is sent while the dialog is still open, so it must arrive
    // before the time-out seen above ends that state.
    later.Reply(4, ClientEnv::SuccessReply(5, 3500), 47);
    later.IdleUntil([&] { return later.app->State() == kStateLoggedIn; }, "logged in after the offer");
}

}  // namespace
}  // namespace tw::client
