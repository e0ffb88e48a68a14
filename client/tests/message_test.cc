#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "FakeServer.h"
#include "LoggedIn.h"
#include "tw/client/CMessage.h"
#include "tw/client/StyleData.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/Grfx.h"

namespace tw::client {
namespace {

using testing::ClientEnv;
using testing::Put16;

std::vector<std::uint8_t> Head(std::int16_t obj, int type, int index = 0) {
    std::vector<std::uint8_t> b(8, 0);
    Put16(b.data(), 0, obj);
    Put16(b.data(), 2, type);
    Put16(b.data(), 4, index);
    return b;
}

std::vector<std::uint8_t> DataReply(std::int16_t obj, int type, const std::vector<std::uint8_t>& data, bool last) {
    auto b = Head(obj, type);
    b.resize(10);
    Put16(b.data(), 8, int(data.size()) | (last ? 0x8000 : 0));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Result TakeAlert() {
    int kind;
    Result code = 0;
    PString text;
    return foundation::TakePendingAlert(&kind, &code, text) ? code : 0;
}

class Message : public ::testing::Test {
protected:
    void SetUp() override {
        framework::Grfx::ResetGraphics();
        framework::Grfx::InitFonts();
        while (TakeAlert()) {
        }
        testing::LogInAsDave(env);
        if (HasFatalFailure()) return;
        msg = testing::AnnounceMessage(env, 30);
        ASSERT_NE(msg, nullptr);
    }
    void TearDown() override { framework::Grfx::ResetGraphics(); }
    void Send(int code, const std::vector<std::uint8_t>& body) { env.Reply(code, body, int(body.size())); }
    std::vector<testing::Received> Received(std::size_t n) { return env.ServerReceiveAtLeast(n); }

    ClientEnv env;
    CMessage* msg = nullptr;
};

TEST_F(Message, TakesEnvelopeNamesAttachmentsFieldsAndStyledBody) {
    // envelope: date, counts, kind, flag, author, second date, options
    auto env3 = Head(30, kDataEnvelope);
    std::uint32_t date = 0x12345678;
    env3.resize(18);
    std::memcpy(env3.data() + 8, &date, 4);
    env3.push_back(5);
    for (char c : std::string("Alice")) env3.push_back(std::uint8_t(c));
    for (std::uint8_t b : {0, 0, 0, 0, 0x24, 0x80}) env3.push_back(b);
    Send(8, env3);
    // one name list of two entries, the second cut short by the reply
    auto names = Head(30, kDataNames1);
    names.resize(10);
    Put16(names.data(), 8, 2);
    for (int b : {1, 0, 3, int('B'), int('o'), int('b'), 1, 0, 9, int('x')}) names.push_back(std::uint8_t(b));
    Send(8, names);
    // an attachment record of the server's 242 bytes, and one cut short
    std::vector<std::uint8_t> att = Head(30, kDataAttachment);
    att.resize(242);
    att[24] = 4;
    std::memcpy(att.data() + 25, "a.gi", 4);
    Send(8, att);
    att.resize(60);
    Send(8, att);
    // form fields in two chunks, split inside an entry; a field past row 1024 is refused
    std::vector<std::uint8_t> fields = {0x03, 0xE9, 0x00, 0x06, 0x00, 0x00, 0x03, 'x', 'y', 'z',
                                        0x03, 0xEA, 0x00, 0x04, 0x00, 0x07, 0x01, 0x00};
    Send(8, DataReply(30, kDataFields, {fields.begin(), fields.begin() + 7}, false));
    Send(8, DataReply(30, kDataFields, {fields.begin() + 7, fields.end()}, true));
    // the body in two pieces, and its style data: bold from 6 to 10
    std::string text = "plain bold rest";
    Send(8, DataReply(30, kDataBody, {text.begin(), text.begin() + 8}, false));
    Send(8, DataReply(30, kDataBody, {text.begin() + 8, text.end()}, true));
    LBHandle h = BuildCmpStyles({{0, 0}, {6, 1}, {10, 0}}, {{1, 0, 12}, {1, 1, 12}});
    ASSERT_NE(h, LBHandle(0));
    std::vector<std::uint8_t> styles(foundation::GetHandleSize(h));
    std::uint32_t cap = std::uint32_t(styles.size());
    foundation::GetHandleData(h, styles.data(), &cap);
    foundation::DisposeHandle(&h);
    Send(8, DataReply(30, kDataStyles, styles, true));
    auto end = Head(30, 24);
    Send(24, end);
    env.IdleUntil([&] { return msg->Complete(); }, "the end of the message's data");

    EXPECT_EQ(msg->Author(), "Alice");
    EXPECT_EQ(msg->Date(), date);
    EXPECT_EQ(msg->Options().first, 0x24);
    EXPECT_EQ(msg->Options().second, 0x80);
    ASSERT_EQ(msg->Names(kDataNames1).size(), 1u);
    EXPECT_EQ(msg->Names(kDataNames1)[0].name, "Bob");
    ASSERT_EQ(msg->Attachments().size(), 1u);
    EXPECT_EQ(msg->Attachments()[0][16], 4);  // the name at offset 24 of the reply
    ASSERT_NE(msg->Field(1001), nullptr);
    EXPECT_EQ(std::string(msg->Field(1001)->bytes.begin(), msg->Field(1001)->bytes.end()), "xyz");
    ASSERT_NE(msg->Field(1002), nullptr);
    EXPECT_EQ(msg->Field(1002)->number, 256);
    EXPECT_EQ(msg->Body().Substring(0, msg->Body().nText()), text);
    EXPECT_TRUE(msg->BodyStyled());
    EXPECT_EQ(msg->Body().StyleAt(7).Face, 1);
    EXPECT_EQ(msg->Body().StyleAt(11).Face, 0);

    std::uint8_t datum[] = {0, 6, 0, 1};
    msg->ApplyFieldData(1003, 1024, datum, sizeof datum);
    msg->ApplyFieldData(1003, 1025, datum, sizeof datum);
    EXPECT_NE(msg->Field(1003, 1024), nullptr);
    EXPECT_EQ(msg->Field(1003, 1025), nullptr);
    EXPECT_EQ(msg->RowsRefused(), 1);
    EXPECT_EQ(TakeAlert(), kAlertRowTooHigh);
}

TEST_F(Message, OptionCommandsGoToTheServerOnlyWhenConnected) {
    ASSERT_TRUE(msg->DoCommand(301));
    auto got = Received(1);
    ASSERT_EQ(got[0].code, kFieldUpdateCode);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), 30);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), 3);
    EXPECT_EQ(got[0].body[6], 0x20);
    std::vector<std::uint8_t> ok(2, 0);
    Send(kFieldUpdateCode, ok);
    env.IdleUntil([&] { return env.app->Pending().Count() == 0; }, "the update's answer");
    // Show Bcc twice: back as it was, laid out each time
    EXPECT_TRUE(msg->DoCommand(kCmdShowBcc));
    EXPECT_TRUE(msg->DoCommand(kCmdShowBcc));
    EXPECT_FALSE(msg->ShowBcc());
    EXPECT_EQ(msg->EnvelopeLayouts(), 2);

    // Send: request 26 with (ObjID, -1, 0); while it is outstanding, item commands do nothing
    ASSERT_TRUE(msg->DoCommand(kCmdSendItem));
    got = Received(1);
    ASSERT_EQ(got[0].code, kMsgSendRequest);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), 30);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), -1);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 4), 0);
    EXPECT_FALSE(msg->Sent());  // until the server took it
    EXPECT_TRUE(msg->RequestOutstanding());
    EXPECT_FALSE(msg->DoCommand(kCmdForwardItem));
    EXPECT_FALSE(msg->DoCommand(kCmdUnsendItem));
    EXPECT_TRUE(env.ServerReceive().empty());
    Send(kMsgSendRequest, ok);
    env.IdleUntil([&] { return !msg->RequestOutstanding(); }, "the send's answer");
    EXPECT_TRUE(msg->Sent());
    ASSERT_TRUE(msg->DoCommand(kCmdForwardItem));
    got = Received(1);
    EXPECT_EQ(got[0].code, kMsgForwardRequest);

    // offline: the priority changes and nothing goes out; Send changes nothing and says why
    env.app->SetState(kStateOffline);
    while (TakeAlert()) {
    }
    msg->SetRequestOutstanding(false);
    msg->SetSent(false);
    ASSERT_TRUE(msg->DoCommand(302));
    EXPECT_EQ(msg->Options().Priority(), 2);
    ASSERT_TRUE(msg->DoCommand(kCmdSendItem));
    EXPECT_FALSE(msg->Sent());
    EXPECT_EQ(TakeAlert(), kRcOffline);
    env.app->SetState(kStateLoggedIn);
    EXPECT_TRUE(env.ServerReceive().empty());
}

// The window of a document coming to the front tells the server its ObjID (request 18), once
// for each change of document; a document that another window owns, or an offline client,
// tells nothing.
TEST_F(Message, TheDocumentInFrontIsAnnouncedOncePerChange) {
    CMessage* other = testing::AnnounceMessage(env, 31);
    ASSERT_NE(other, nullptr);
    struct Step {
        CMessage* doc;
        std::uintptr_t owner;
        bool online;
        std::int16_t told;  // the ObjID request 18 carries, 0 for none
    } steps[] = {
        {msg, 0, true, 30}, {other, 0, true, 31}, {msg, 7, true, 0}, {msg, 0, false, 0},
        {msg, 0, true, 30}, {msg, 0, true, 0}, {nullptr, 0, true, 0}, {other, 0, true, 31},
    };
    for (const Step& st : steps) {
        const std::int16_t before = env.app->TopObject();
        if (st.doc) st.doc->SetOwnerWindow(st.owner);
        if (!st.online) env.app->SetState(kStateOffline);
        AnnounceActiveObject(st.doc);
        env.app->SetState(kStateLoggedIn);
        if (st.told) {
            auto got = Received(1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].code, kMsgTopObject);
            EXPECT_EQ(testing::Get16(got[0].body.data(), 0), st.told);
            EXPECT_EQ(env.app->TopObject(), st.told);
        } else {
            // nothing went out: the next request the server receives is the next one told
            EXPECT_EQ(env.app->TopObject(), before);
        }
        if (st.doc) st.doc->SetOwnerWindow(0);
    }
}

TEST_F(Message, NamesGoAsRecordsAndShowOnceTheServerTookThem) {
    // bob to the To list: request 10 with a 58-byte record of the name, id 0, person kind
    ASSERT_EQ(msg->AddName(kDataNames1, "bob"), 0);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, kMsgInsertData);
    const std::uint8_t* b = got[0].body.data();
    EXPECT_EQ(testing::Get16(b, 0), 30);
    EXPECT_EQ(testing::Get16(b, 2), kDataNames1);
    EXPECT_EQ(testing::Get16(b, 10), kNameRecordSize);
    EXPECT_EQ(b[12], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 13), 3), "bob");
    EXPECT_EQ(b[12 + 50], 1);
    EXPECT_EQ(std::count(b + 12 + 40, b + 12 + 50, 0), 10);  // no address: the server looks the name up
    EXPECT_TRUE(msg->Names(kDataNames1).empty());
    EXPECT_EQ(msg->NamesPending(), 1);
    std::vector<std::uint8_t> answer(6, 0);
    Put16(answer.data(), 2, 30);
    Send(kMsgInsertData, answer);
    env.IdleUntil([&] { return msg->NamesPending() == 0; }, "the name's answer");
    ASSERT_EQ(msg->Names(kDataNames1).size(), 1u);
    EXPECT_EQ(msg->Names(kDataNames1)[0].name, "bob");

    // a name the directory does not know: refused, said, and not shown
    ASSERT_EQ(msg->AddName(kDataNames2, "nobody"), 0);
    Received(1);
    Put16(answer.data(), 0, 1003);
    Send(kMsgInsertData, answer);
    env.IdleUntil([&] { return msg->NamesPending() == 0; }, "the refusal");
    EXPECT_TRUE(msg->Names(kDataNames2).empty());
    EXPECT_EQ(msg->LastNameResult(), 1003);
    EXPECT_EQ(TakeAlert(), 1003);
    EXPECT_EQ(msg->InsertFailure(), 0);  // the body's inserts are not marked failed by a name

    // not a name list, an empty name, or offline: nothing goes out
    EXPECT_EQ(msg->AddName(kDataNames3, "bob"), 1017);
    EXPECT_EQ(msg->AddName(kDataNames1, ""), 1017);
    env.app->SetState(kStateOffline);
    EXPECT_EQ(msg->AddName(kDataNames1, "bob"), kRcOffline);
    env.app->SetState(kStateLoggedIn);
    EXPECT_TRUE(env.ServerReceive().empty());
}

TEST_F(Message, ReplyCarriesTheQuotationIntoTheNewMessage) {
    // the body "plain bold rest" with "bold" bold, written by Alice
    auto env3 = Head(30, kDataEnvelope);
    env3.resize(18);
    env3.push_back(5);
    for (char c : std::string("Alice")) env3.push_back(std::uint8_t(c));
    for (int i = 0; i < 6; ++i) env3.push_back(0);
    Send(8, env3);
    Send(24, Head(30, 24));
    env.IdleUntil([&] { return msg->Complete(); }, "the message's data");
    const std::string text = "plain bold rest";
    msg->EditBody().InsertTextAt(0, text.data(), std::int32_t(text.size()));
    msg->EditBody().SetStyleRange(6, 10, styled::MakeStyle(1, styled::kFaceBold, 12), styled::kMaskAll);

    struct Case {
        std::int32_t command, selStart, selEnd, kind;
        std::string quoted;  // what the new message's body quotes; empty: no quotation
    } cases[] = {
        {kCmdReply, 6, 10, 0, "bold"},                // the selection, even without Reply with Quote
        {kCmdReply, 3, 3, 0, ""},                     // an empty selection quotes nothing
        {kCmdReplyWithQuote, 3, 3, 0, text},          // ... unless asked: then the whole body
        {kCmdReplyWithQuote, 4, 8, 0, "n bo"},
        {kCmdReplyAll, 0, 0, 1, ""},
    };
    std::int16_t made = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quoted + " " + std::to_string(c.command));
        msg->SetSelection(c.selStart, c.selEnd);
        ASSERT_TRUE(msg->DoCommand(c.command));
        auto got = Received(1);
        ASSERT_EQ(got[0].code, kMsgReplyRequest);
        EXPECT_EQ(testing::Get16(got[0].body.data(), 0), 30);
        EXPECT_EQ(testing::Get16(got[0].body.data(), 2), -1);
        EXPECT_EQ(testing::Get16(got[0].body.data(), 4), c.kind);
        // the server's answer names the new message; its data ends with no body of its own
        std::vector<std::uint8_t> answer(6, 0);
        Put16(answer.data(), 2, ++made);
        Put16(answer.data(), 4, 4);
        Send(kMsgReplyRequest, answer);
        env.IdleUntil([&] { return env.app->Objects().Find(made) != nullptr; }, "the new message");
        auto* reply = dynamic_cast<CMessage*>(env.app->Objects().Find(made));
        ASSERT_NE(reply, nullptr);
        Send(24, Head(made, 24));
        env.IdleUntil([&] { return reply->Complete(); }, "the new message's data");
        const styled::CStyledText& body = reply->Body();
        const std::string want = c.quoted.empty() ? "" : "Alice writes:\r" + c.quoted + "\r";
        EXPECT_EQ(body.Substring(0, body.nText()), want);
        if (want.empty()) continue;
        // the header and the quoted text are quoted, the closing line is not; styles are kept
        EXPECT_EQ(body.StyleAt(0).Face, styled::kFaceQuoted);
        EXPECT_EQ(body.StyleAt(body.nText() - 1).Face, 0);
        const std::int32_t header = 14;
        for (std::size_t i = 0; i < c.quoted.size(); ++i) {
            const std::int32_t source = std::int32_t(text.find(c.quoted)) + std::int32_t(i);
            const std::uint16_t face = (source >= 6 && source < 10) ? styled::kFaceBold : 0;
            EXPECT_EQ(body.StyleAt(header + std::int32_t(i)).Face, face | styled::kFaceQuoted) << i;
        }
    }

    // a failed reply makes nothing and says why
    msg->SetSelection(0, 0);
    ASSERT_TRUE(msg->DoCommand(kCmdReply));
    Received(1);
    std::vector<std::uint8_t> refused(6, 0);
    Put16(refused.data(), 0, 1030);
    Send(kMsgReplyRequest, refused);
    env.IdleUntil([&] { return env.app->Pending().Count() == 0; }, "the refusal");
    EXPECT_EQ(TakeAlert(), 1030);
    EXPECT_EQ(env.app->Objects().Find(made + 1), nullptr);
}

}  // namespace
}  // namespace tw::client
