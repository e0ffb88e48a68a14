#include <gtest/gtest.h>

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
        // the server announces a message (object type 4) with ObjID 30
        std::vector<std::uint8_t> notice(34, 0);
        notice[2] = 4;
        Put16(notice.data(), 4, 30);
        env.Reply(60, notice, 34);
        env.IdleUntil([&] { return env.app->Objects().Find(30) != nullptr; }, "the message object");
        msg = dynamic_cast<CMessage*>(env.app->Objects().Find(30));
        ASSERT_NE(msg, nullptr);
    }
    void TearDown() override { framework::Grfx::ResetGraphics(); }
    void Send(int code, const std::vector<std::uint8_t>& body) { env.Reply(code, body, int(body.size())); }
    // Requests the server received, waiting until at least n came.
    std::vector<testing::Received> Received(std::size_t n) {
        std::vector<testing::Received> got;
        env.IdleUntil([&] {
            for (auto& m : env.ServerReceive()) got.push_back(m);
            return got.size() >= n;
        }, "the client's requests");
        return got;
    }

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
    EXPECT_TRUE(msg->Sent());
    EXPECT_TRUE(msg->RequestOutstanding());
    EXPECT_FALSE(msg->DoCommand(kCmdForwardItem));
    EXPECT_FALSE(msg->DoCommand(kCmdUnsendItem));
    EXPECT_TRUE(env.ServerReceive().empty());
    Send(kMsgSendRequest, ok);
    env.IdleUntil([&] { return !msg->RequestOutstanding(); }, "the send's answer");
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

}  // namespace
}  // namespace tw::client
