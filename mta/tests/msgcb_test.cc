// Message control blocks: notices made only when they have text, suppressed
// blocks, the lines of a non-delivery notice, bounded text, automatic replies
// and forwards.
#include <gmock/gmock.h>

#include "MtaFixture.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/OpenFile.h"
#include "tw/foundation/DateTime.h"
#include "tw/platform/Clock.h"

namespace tw::mta {
namespace {

using ::testing::HasSubstr;

// Builds message control blocks and checks what they leave in the mailboxes, the file store, the
// queue and the console. The direct tests fill a block with InitMsgCB, add text through
// MsgCBAddLinef or NDNAddRecipient, send it with MTAFastSend and read the result back through
// Mail. The later tests set a user's reply or forwarding preferences in services.users, or ask for
// a receipt, and send an ordinary message, so the automatic message comes out of delivery itself.
// Preferences must be in place before Send, since the tests look at the mailboxes straight after
// it.
class MsgCBTest : public MtaTest {
protected:
    void SetUp() override {
        MtaTest::SetUp();
        AddPeople(201);
        RecipientEntryInit("Tarnwick Personal", kRcptServer, server);
    }
    // Tests that expect nothing to be kept compare this count before and after, which also catches
    // a file left behind that no mailbox lists.
    std::size_t Files() const { return store.files.size(); }
    // Passed to InitMsgCB as the sender in the tests that don't care who writes.
    NameID server;
};

// One block gathers several failed recipients. The reason text comes from the result code, and the
// "[Conference]" mark from the kind of the entry.
TEST_F(MsgCBTest, NoticeLinesShowReasonsAndConferences) {
    NameID conf;
    RecipientEntryInit("Sales", kRcptConference, conf);
    // A plain copy of bob, so the last case differs from the first two in its code alone: 1099 has
    // no text and is shown as the bare number.
    NameID far = bob;
    struct Case {
        const NameID* who;
        Result code;
        const char* line;
    };
    const Case cases[] = {
        {&bob, 4105, "Bob (Mailbox has been deleted. Try re-entering the address.)\r"},
        {&bob, 1037, "Bob (Mailbox or Conference is full.)\r"},
        {&conf, 2004, "Sales [Conference] (You do not have send access)\r"},
        {&conf, 1037, "Sales [Conference] (Mailbox or Conference is full.)\r"},
        {&far, 1099, "Bob (1099)\r"},
    };
    MsgCB cb;
    // Subjects are Pascal strings: \x09 is the length of "NDN: Test". A hex escape takes in every
    // hex digit after it, so a subject starting with 0-9 or A-F would need its literal split after
    // the length.
    const unsigned char subject[] = "\x09NDN: Test";
    InitMsgCB(cb, alice, nullptr, nullptr, server, subject, 0, 0);
    // Five calls on the same block must give five lines under a single heading, in the order of
    // the calls.
    for (const Case& k : cases) NDNAddRecipient(cb, *k.who, nullptr, nullptr, k.code, false);
    ASSERT_EQ(MTAFastSend(cb), 0);
    auto got = Mail(alice);
    ASSERT_EQ(got.size(), 1u);
    // The body is compared whole, so a repeated heading, a missing carriage return or a changed
    // order fails here.
    std::string want = "Sorry. Your message could not be delivered to:\r\r";
    for (const Case& k : cases) want += k.line;
    EXPECT_EQ(got[0].body, want);
    EXPECT_EQ(got[0].subject, "NDN: Test");
}

// Both blocks report success with 0 and store nothing: the first is told to stay quiet although it
// is given a recipient and text, the second is simply empty. Callers can therefore send a notice
// without first asking whether it has content.
TEST_F(MsgCBTest, ASuppressedBlockOrOneWithoutTextStoresNothing) {
    std::size_t files = Files();
    MsgCB quiet;
    const unsigned char subject[] = "\x04Test";
    InitMsgCB(quiet, alice, nullptr, nullptr, server, subject, 0, 0);
    quiet.suppressed = true;
    NDNAddRecipient(quiet, bob, nullptr, nullptr, 2004, false);
    // 0 here means that no text was taken; a block that accepts text answers 1.
    EXPECT_EQ(MsgCBAddLinef(quiet, "more text"), 0);
    EXPECT_EQ(MTAFastSend(quiet), 0);
    MsgCB empty;
    InitMsgCB(empty, alice, nullptr, nullptr, server, subject, 0, 0);
    EXPECT_EQ(MTAFastSend(empty), 0);
    // The same empty block goes through the other way of sending too, which must neither store it
    // nor leave it in the server queue.
    EXPECT_EQ(MTASaveOrQueue(empty), 0);
    EXPECT_EQ(Files(), files) << "nothing was stored";
    EXPECT_TRUE(Mail(alice).empty());
    EXPECT_EQ(ServerQueue().Count(), 0);
}

// Each limit cuts and carries on; none of them makes the call fail.
TEST_F(MsgCBTest, LongTextIsCutAtTheBufferAndLongNamesAtTheirFields) {
    std::string longName(300, 'N');
    NameID who;
    RecipientEntryInit(longName.c_str(), kRcptPerson, who);
    EXPECT_EQ(who.name[0], 39);
    std::string longSubject(200, 'S');
    unsigned char subject[256];
    // 255 is the most a length byte can hold, so this is the longest subject a caller can pass.
    subject[0] = 255;
    std::memset(subject + 1, 'S', 255);
    MsgCB cb;
    InitMsgCB(cb, alice, nullptr, nullptr, who, subject, 0, 0);
    EXPECT_EQ(cb.subject[0], 81);
    std::string huge(10000, 'x');
    // The call answers 1 although the 10000 characters do not fit; the cut is not reported.
    ASSERT_EQ(MsgCBAddLinef(cb, "%s", huge.c_str()), 1);
    ASSERT_EQ(MsgCBAddLinef(cb, "end"), 1);
    ASSERT_EQ(MTAFastSend(cb), 0);
    auto got = Mail(alice);
    ASSERT_EQ(got.size(), 1u);
    // The limit holds for the text of one call, not for the whole message: the first call leaves
    // kMsgTextMax - 1 characters and "end" still follows them.
    EXPECT_EQ(got[0].body, std::string(kMsgTextMax - 1, 'x') + "end");
    EXPECT_EQ(got[0].subject, std::string(81, 'S'));
    // The mailbox record has a shorter field than the message: the same subject keeps 81
    // characters in the message and 31 in the record.
    EXPECT_EQ(Str(got[0].rec.name), std::string(31, 'S'));
}

TEST_F(MsgCBTest, ASenderWithAnExtendedNameIsToldAndTheMessageStillMade) {
    NameID ext = bob;
    // Any sender entry with a number here will do; InitMsgCB reports it on the console and the
    // block stays usable.
    ext.extendedName = 2;
    MsgCB cb;
    const unsigned char subject[] = "\x02Hi";
    InitMsgCB(cb, alice, nullptr, nullptr, ext, subject, 0, 0);
    EXPECT_THAT(console, HasSubstr("InitMsgCB: extended not supported\n"));
    ASSERT_EQ(MsgCBAddLinef(cb, "x"), 1);
    EXPECT_EQ(cb.item.value20, kDefaultForm) << "form 0 is the default form";
    ASSERT_EQ(MTAFastSend(cb), 0);
    EXPECT_EQ(Mail(alice).size(), 1u);
}

// The recipient's id belongs to no user, so delivery fails with 4105. The file count must then be
// as before, so no half-sent message stays in the store.
TEST_F(MsgCBTest, AFastSendThatFailsLeavesNoMessage) {
    std::size_t files = Files();
    NameID nobody = bob;
    nobody.id = 999;
    MsgCB cb;
    const unsigned char subject[] = "\x02Hi";
    InitMsgCB(cb, nobody, nullptr, nullptr, server, subject, 0, 0);
    // The text is needed: a block without any returns 0 from MTAFastSend and would not reach the
    // failure.
    ASSERT_EQ(MsgCBAddLinef(cb, "x"), 1);
    EXPECT_EQ(MTAFastSend(cb), 4105);
    EXPECT_EQ(Files(), files);
    EXPECT_THAT(console, HasSubstr("Unable to fast send message"));
}

// Bob's reply reaches Alice, whose own reply is switched on as well. If automatic messages were
// answered, the two would write to each other without end.
TEST_F(MsgCBTest, OneAutomaticAnswerBetweenTwoAbsentUsers) {
    services.users[Id(bob)].autoReply = true;
    services.users[Id(bob)].replyText = "Bob is away.";
    services.users[Id(alice)].autoReply = true;
    services.users[Id(alice)].replyText = "Alice is away.";
    ASSERT_EQ(Send(NewMessage(alice, {bob}, "Lunch?")), 0);
    auto a = Mail(alice);
    ASSERT_EQ(a.size(), 1u) << "one reply; the reply itself is automatic and answered by nobody";
    EXPECT_EQ(a[0].subject, "Re: Lunch?");
    EXPECT_EQ(a[0].body, "Bob is away.");
    EXPECT_EQ(Str(a[0].rec.text), "Bob");
    // Only Alice's question; an answer to Bob's reply would make it two.
    EXPECT_EQ(Mail(bob).size(), 1u);
}

// Alice's message goes to Bob and on to Carol, and stops there although Carol forwards to Bob. A
// second hop would show as a second message in Bob's mailbox.
TEST_F(MsgCBTest, TwoUsersForwardingToEachOtherStopAfterOneHop) {
    services.users[Id(bob)].autoForward = true;
    services.users[Id(bob)].forwards = {carol};
    services.users[Id(carol)].autoForward = true;
    services.users[Id(carol)].forwards = {bob};
    ASSERT_EQ(Send(NewMessage(alice, {bob}, "Loop", "Forward me")), 0);
    auto b = Mail(bob), c = Mail(carol);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].body, "Forward me");
    EXPECT_EQ(c[0].subject, "Loop");
    EXPECT_EQ(Str(c[0].rec.text), "Alice") << "the forward keeps the original sender";
    EXPECT_EQ(ServerQueue().Count(), 0);
    // The stopped loop is silent: the sender gets no notice about it.
    EXPECT_TRUE(Mail(alice).empty());
}

// A delivery receipt names the reader with the day and the time of day as the server's
// settings write them.
TEST_F(MsgCBTest, AReceiptCarriesTheDateAndTimeInTheServersForms) {
    // The clock stands still, so the time read after Send is the one the receipt was written with.
    // With a running clock the seconds could differ between the two.
    platform::ManualClock clock;
    clock.SetUnixSeconds(1765000037);  // 17 seconds into a minute in every zone
    platform::ScopedClock scoped{clock};
    ASSERT_EQ(Send(NewMessage(alice, {bob}, "Read me", "text", kernel::kMsgReceiptWanted)), 0);
    const std::uint32_t now = platform::NowServerTime();
    auto a = Mail(alice);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].subject, "Receipt: Read me");
    unsigned char date[256], time[256];
    foundation::IUDateString(now, 2, date);
    foundation::IUTimeString(now, 1, time);
    EXPECT_THAT(a[0].body, HasSubstr(Str(date))) << "date form 2";
    EXPECT_THAT(a[0].body, HasSubstr(Str(time)));
    // Makes sure the string searched for above really has the seconds in it; otherwise that check
    // would also pass for a time without them.
    EXPECT_THAT(Str(time), HasSubstr(":17")) << "the time with its seconds";
    EXPECT_THAT(a[0].body, HasSubstr("delivered to Bob"));
}

// The forwarding names go on the forward as the user keeps them: their flags, and the extended
// names of those that have one, numbered in the forward's own list.
TEST_F(MsgCBTest, AForwardKeepsTheNamesExtendedNamesAndFlags) {
    NameID far = carol, plain = alice;
    far.flags = 0x20;
    // The number 3 has a meaning only in Bob's preferences and must not reach the forward as it
    // is.
    far.extendedName = 3;  // the third record of the user's preferences
    plain.extendedName = 0;
    // A record has a fixed size: a length byte, the text, then zeros.
    std::vector<std::uint8_t> record(kernel::kExtndNameSize, 0);
    const std::string text = "carol.oakley@example.org";
    record[0] = std::uint8_t(text.size());
    std::memcpy(record.data() + 1, text.data(), text.size());
    services.users[Id(bob)].autoForward = true;
    services.users[Id(bob)].forwards = {plain, far};
    // Runs parallel to forwards: an empty record for the plain name, the filled one for far.
    services.users[Id(bob)].forwardExtended = {{}, record};
    ASSERT_EQ(Send(NewMessage(alice, {bob}, "Onwards", "Forward me")), 0);
    auto c = Mail(carol);
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].to.size(), 2u);
    EXPECT_EQ(Id(c[0].to[0]), Id(alice));
    EXPECT_EQ(c[0].to[0].extendedName, 0);
    EXPECT_EQ(Id(c[0].to[1]), Id(carol));
    EXPECT_EQ(c[0].to[1].flags, 0x20);
    // Renumbered from 3 to 1, because the forward's own list holds this one record.
    EXPECT_EQ(c[0].to[1].extendedName, 1);
    EXPECT_EQ(c[0].extended, std::vector<std::string>{text});
    EXPECT_EQ(Mail(alice).size(), 1u);  // the other forwarding name has it too
}

// A forward carries the message's attachments as copies of their files: the copy outlives the
// original's file, and a file that counts its references starts its copy at one.
TEST_F(MsgCBTest, AForwardKeepsTheAttachmentsAsCopies) {
    services.users[Id(bob)].autoForward = true;
    services.users[Id(bob)].forwards = {carol};
    const std::string bytes = "attached bytes \x01\x02 and more";
    std::vector<ObjSpec> files;
    // The two kinds differ in their contents: a kObjFile35 file starts with a two-byte reference
    // count, low byte first, and a kObjFile file has only its bytes.
    for (std::int16_t kind : {std::int16_t(kernel::kObjFile), std::int16_t(kernel::kObjFile35)}) {
        ObjSpec f = kernel::MakeSpec(1, 252, kind == kernel::kObjFile ? "ATT6" : "ATT35", kind);
        ASSERT_EQ(kernel::ObjectStore().CreateFile(f), 0);
        kernel::OFRFile* out = nullptr;
        ASSERT_EQ(kernel::ObjectStore().Open(f, 3, 0, &out), 0);
        // The length 2 is given because the count holds a zero byte, at which a plain C string
        // would end.
        std::string content = kind == kernel::kObjFile ? bytes : std::string("\x03\x00", 2) + bytes;  // 3 references
        EXPECT_EQ(out->WriteAt(0, content.data(), std::uint32_t(content.size())), 0);
        delete out;
        files.push_back(f);
    }
    ObjSpec message = NewMessage(alice, {bob}, "With files", "See the files");
    {
        OCB* m = nullptr;
        ASSERT_EQ(kernel::ObjOpen(message, &m, 3, 0, 0), 0);
        kernel::DocHeader& h = kernel::DocHeaderOf(m->ofr);
        std::vector<kernel::AttachmentRec> recs(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            recs[i] = kernel::AttachmentRec{};
            recs[i].objType = std::uint16_t(files[i].kind);
            recs[i].volume = files[i].volume;
            recs[i].fileNumber = files[i].fileNumber;
            std::memcpy(recs[i].name, files[i].name, sizeof recs[i].name);
            recs[i].sizeKB = 1;
        }
        // The records go into the message first; count7 and attachmentKB then describe them, and
        // headerChanged marks the header edited in memory before the message is closed.
        ASSERT_EQ(kernel::ObjWriteAt(m->ofr, kernel::DataTypeOffset(h, 7, true),
                                     std::int32_t(recs.size() * sizeof(kernel::AttachmentRec)), recs.data()), 0);
        h.count7 = std::uint16_t(recs.size());
        h.attachmentKB = 2;
        m->ofr->headerChanged = true;
        ASSERT_EQ(kernel::CloseObjDefault(m, kernel::kUnlinkNone), 0);
    }
    ASSERT_EQ(Send(message), 0);
    auto c = Mail(carol);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].body, "See the files");
    // Carol's mailbox record holds what is needed to find the stored message again: volume, file
    // number and name.
    ObjSpec copy{};
    copy.volume = c[0].rec.objVolume;
    copy.fileNumber = c[0].rec.objFile;
    std::memcpy(copy.name, c[0].rec.objName, sizeof copy.name);
    copy.kind = kernel::kObjMessage;
    OCB* m = nullptr;
    ASSERT_EQ(kernel::ObjOpen(copy, &m, 1, 0, 0), 0);
    const kernel::DocHeader& h = kernel::DocHeaderOf(m->ofr);
    ASSERT_EQ(h.count7, 2);
    EXPECT_EQ(h.attachmentKB, 2);
    std::vector<kernel::AttachmentRec> recs(2);
    ASSERT_EQ(kernel::ObjReadData(m->ofr, kernel::kObjMessage, 7, 0, std::int32_t(2 * sizeof(kernel::AttachmentRec)),
                                  recs.data()), 0);
    kernel::CloseObjDefault(m, kernel::kUnlinkNone);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recs[i].objType, std::uint16_t(files[i].kind));
        // Volume, file number and kind are the original's and only the name comes from the
        // forward's record, so the copy is looked for in the same place under its new name.
        ObjSpec f = files[i];
        std::memcpy(f.name, recs[i].name, sizeof f.name);
        EXPECT_NE(Str(f.name), Str(files[i].name)) << "the forward has a file of its own";
        // The original's file goes; the copy stays.
        EXPECT_EQ(kernel::ObjectStore().DeleteFile(files[i]), 0);
        kernel::OFRFile* in = nullptr;
        ASSERT_EQ(kernel::ObjectStore().Open(f, 1, 0, &in), 0);
        std::uint32_t n = 0;
        EXPECT_EQ(in->GetLength(&n), 0);
        std::string got(n, '\0');
        EXPECT_EQ(in->ReadAt(0, got.data(), n), 0);
        delete in;
        // The second file's count went from 3 to 1: only the forward refers to the copy. The bytes
        // after the count are unchanged.
        EXPECT_EQ(got, i == 0 ? bytes : std::string("\x01\x00", 2) + bytes);
    }
}

}  // namespace
}  // namespace tw::mta
