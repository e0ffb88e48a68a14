// A chat and an invitation against the fake server: the members' names and their lines as the
// server relays them, a line said and a user invited as the server reads them, and the
// invitation's details and its join.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChatReplies.h"
#include "FakeServer.h"
#include "ClientResources.h"
#include "LoggedIn.h"
#include "tw/client/CChat.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/Compose.h"
#include "tw/foundation/Messages.h"

namespace tw::client {
namespace {

using testing::ClientEnv;
using testing::Counted;
using testing::Data;
using testing::Get16;
using testing::Put16;

class Chat : public ::testing::Test {
protected:
    void SetUp() override {
        testing::LogInAsDave(env);
        if (HasFatalFailure()) return;
    }
    void Send(int code, const std::vector<std::uint8_t>& body) { env.Reply(code, body, int(body.size())); }
    // Announces an object of the type as ObjID id (reply 60) and waits for it.
    CServerObject* Announce(int type, std::int16_t id) {
        std::vector<std::uint8_t> notice(36, 0);
        Put16(notice.data(), 2, type);
        Put16(notice.data(), 4, id);
        Send(60, notice);
        env.IdleUntil([&] { return env.app->Objects().Find(id) != nullptr; }, "the announced object");
        return env.app->Objects().Find(id);
    }
    std::vector<testing::Received> Received(std::size_t n) { return env.ServerReceiveAtLeast(n); }
    ClientEnv env;
};

TEST_F(Chat, MembersAndLinesComeInAndLinesAndInvitationsGoOut) {
    auto* chat = dynamic_cast<CChat*>(Announce(kObjTypeChat, 50));
    ASSERT_NE(chat, nullptr);
    Send(8, Data(50, kDataChatMember, 0, Counted("anne")));
    Send(8, Data(50, kDataChatMember, 1, Counted("bob")));
    std::vector<std::uint8_t> said = {0, 0, 1, 0};  // text by member 1
    Put16(said.data(), 0, kChatSaid);
    Put16(said.data(), 2, 1);
    auto text = Counted("hello");
    said.insert(said.end(), text.begin(), text.end());
    Send(8, Data(50, kDataChatEvent, 0, said));
    std::vector<std::uint8_t> left(4, 0);
    Put16(left.data(), 0, kChatLeft);
    Send(8, Data(50, kDataChatEvent, 0, left));
    env.IdleUntil([&] { return chat->Lines().size() == 2; }, "the chat's two events");
    EXPECT_EQ(chat->Member(1), "bob");
    EXPECT_EQ(chat->Member(7), "?");
    EXPECT_EQ(chat->Lines()[0].event, kChatSaid);
    EXPECT_EQ(chat->Member(chat->Lines()[0].member), "bob");
    EXPECT_EQ(chat->Lines()[0].text, "hello");
    EXPECT_EQ(chat->Lines()[1].event, kChatLeft);
    EXPECT_EQ(chat->Member(chat->Lines()[1].member), "anne");

    // a line: request 58 with the chat, 0 and the counted text
    ASSERT_EQ(chat->Say("hi all"), 0);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, kMsgChatText);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 50);
    EXPECT_EQ(Get16(got[0].body.data(), 2), 0);
    EXPECT_EQ(std::string(got[0].body.begin() + 5, got[0].body.begin() + 5 + got[0].body[4]), "hi all");
    EXPECT_EQ(chat->Say(std::string(kChatTextMax + 1, 'x')), 1017);

    // an invitation: an insert of data type 4 with the name record; a refusal is kept and said
    ASSERT_EQ(chat->Invite("carol"), 0);
    got = Received(1);
    ASSERT_EQ(got[0].code, kMsgInsertData);
    EXPECT_EQ(Get16(got[0].body.data(), 2), kDataChatInvitee);
    EXPECT_EQ(Get16(got[0].body.data(), 10), kNameRecordSize);
    EXPECT_EQ(std::string(got[0].body.begin() + 13, got[0].body.begin() + 18), "carol");
    std::vector<std::uint8_t> refused(6, 0);
    Put16(refused.data(), 0, 1051);
    Put16(refused.data(), 2, 50);
    Send(kMsgInsertData, refused);
    env.IdleUntil([&] { return chat->InvitesPending() == 0; }, "the invitation's answer");
    EXPECT_EQ(chat->LastInviteResult(), 1051);
    int kind = 0;
    Result code = 0;
    PString alert;
    EXPECT_TRUE(foundation::TakePendingAlert(&kind, &code, alert));
    EXPECT_EQ(code, 1051);

    env.app->SetState(kStateOffline);
    EXPECT_EQ(chat->Say("x"), kRcOffline);
    EXPECT_EQ(chat->Invite("bob"), kRcOffline);
    env.app->SetState(kStateLoggedIn);
}

TEST_F(Chat, AnInvitationNamesItsInviterAndJoinsByOpeningItself) {
    // an invitation is a form document: the program's forms must be at hand
    styled::test::UseClientResources();
    auto* invitation = dynamic_cast<CInviteChat*>(Announce(15, 60));
    ASSERT_NE(invitation, nullptr);
    std::vector<std::uint8_t> details(24 + 1 + 5, 0);
    auto inviter = Counted("anne");
    std::copy(inviter.begin(), inviter.end(), details.begin());
    auto name = Counted("Lunch");
    std::copy(name.begin(), name.end(), details.begin() + 24);
    Send(8, Data(60, kDataChatInvitation, 0, details));
    env.IdleUntil([&] { return invitation->Known(); }, "the invitation's details");
    EXPECT_EQ(invitation->Inviter(), "anne");
    EXPECT_EQ(invitation->ChatName(), "Lunch");

    // Accept opens the invitation's ObjID; the open reply makes the chat
    ASSERT_EQ(invitation->Accept(), 0);
    auto got = Received(1);
    ASSERT_EQ(got[0].code, kMsgOpen);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 60);
    std::vector<std::uint8_t> open(kOpenReplySize, 0);
    open[2] = kObjTypeChat;
    Put16(open.data(), 4, 61);
    Send(kMsgOpen, open);
    env.IdleUntil([&] { return env.app->Objects().Find(61) != nullptr; }, "the chat");
    EXPECT_NE(dynamic_cast<CChat*>(env.app->Objects().Find(61)), nullptr);
}

TEST_F(Chat, AnInvitationIsAFormShowingWhoInvitesAndItsCommandJoins) {
    styled::test::UseClientResources();
    auto* invitation = dynamic_cast<CInviteChat*>(Announce(15, 62));
    ASSERT_NE(invitation, nullptr);
    std::string type;
    std::int32_t id = 0;
    ASSERT_TRUE(invitation->Template(type, id));
    EXPECT_EQ(type + " " + std::to_string(id), "TWuf 141") << "the message envelope shows an invitation";
    std::vector<std::uint8_t> details(24 + 1 + 31, 0);
    auto inviter = Counted("bob");
    std::copy(inviter.begin(), inviter.end(), details.begin());
    const std::string longName = "A chat with a name of 31 chars.";
    auto name = Counted(longName);
    std::copy(name.begin(), name.end(), details.begin() + 24);
    Send(8, Data(62, kDataChatInvitation, 0, details));
    env.IdleUntil([&] { return invitation->Known(); }, "the invitation's details");
    // field 9 who invites, field 5 the chat, each at most 23 characters
    const FieldDatum* who = invitation->Field(9);
    const FieldDatum* chat = invitation->Field(5);
    ASSERT_TRUE(who && chat);
    EXPECT_EQ(std::string(who->bytes.begin(), who->bytes.end()), "bob");
    EXPECT_EQ(std::string(chat->bytes.begin(), chat->bytes.end()), longName.substr(0, 23));
    EXPECT_EQ(invitation->ChatName(), longName) << "the chat keeps its whole name";

    // its accept command opens the chat through the invitation and closes the invitation
    ASSERT_TRUE(invitation->DoCommand(kCmdAcceptInvitation));
    auto got = Received(2);
    ASSERT_EQ(got[0].code, kMsgOpen);
    EXPECT_EQ(Get16(got[0].body.data(), 0), 62);
    ASSERT_EQ(got[1].code, kMsgClose);
    EXPECT_EQ(Get16(got[1].body.data(), 0), 62);
    // any other command is the form document's
    EXPECT_FALSE(invitation->DoCommand(4711));
}

}  // namespace
}  // namespace tw::client
