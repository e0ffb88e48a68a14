#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeServer.h"
#include "LoggedIn.h"
#include "ClientResources.h"
#include "tw/client/CFileList.h"
#include "tw/client/ItemCommands.h"
#include "tw/client/ItemPane.h"
#include "tw/client/ObjectWindows.h"
#include "tw/client/ItemListCommands.h"
#include "tw/client/CMessage.h"
#include "tw/client/ClientCodes.h"
#include <algorithm>
#include "tw/comm/Charset.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CMenuBar.h"

namespace tw::client {
namespace {

using testing::ClientEnv;

using testing::ItemMessage;

TEST(Container, AnOpenedContainerListsTheItemsTheServerSends) {
    ClientEnv env;
    testing::LogInAsDave(env);
    if (::testing::Test::HasFatalFailure()) return;
    // the desktop the login reply names (5) takes the items the server sends unasked
    auto* list = dynamic_cast<CFileList*>(env.app->Objects().Find(5));
    ASSERT_NE(list, nullptr);

    // a long name is cut to the item's 23 characters; index 3 before 2 resynchronises
    const std::string longName = "A name longer than twenty-three";
    env.Reply(8, ItemMessage(5, 0, "Mailbox", "", 100, false), 8 + kServerItemSize + 1);
    env.Reply(8, ItemMessage(5, 1, longName, "Subject text", 200, true), 8 + kServerItemSize + 1);
    env.Reply(8, ItemMessage(5, 3, "Later", "", 300, false), 8 + kServerItemSize + 1);
    env.Reply(8, ItemMessage(5, 2, "Between", "", 250, false), 8 + kServerItemSize + 1);
    env.Reply(8, ItemMessage(5, 4, "Short", "", 1, false), 20);  // cut short: dropped
    std::vector<std::uint8_t> end(8, 0);
    testing::Put16(end.data(), 0, 5);
    testing::Put16(end.data(), 2, 24);
    env.Reply(24, end, 8);
    env.IdleUntil([&] { return list->ListComplete(); }, "the end of the list");
    const FLItemStore& items = list->Items();
    ASSERT_EQ(items.Count(), 4u);
    EXPECT_EQ(items.At(0).NameText(), "Mailbox");
    EXPECT_EQ(items.At(1).NameText(), longName.substr(0, 23));
    EXPECT_EQ(items.At(1).SubjectText(), "Subject text");
    EXPECT_EQ(items.At(1).Date(), 200u);
    EXPECT_TRUE(items.At(1).Local() & kLocalUnread);
    EXPECT_FALSE(items.At(0).Local() & kLocalUnread);
    EXPECT_EQ(items.At(2).NameText(), "Later");
    EXPECT_EQ(items.At(3).NameText(), "Between");
    EXPECT_EQ(list->RefreshesAsked(), 1);
    // the item out of order asked the server once to list the container again from its start
    auto asked = env.ServerReceiveAtLeast(1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].code, kMsgListAgain);
    EXPECT_EQ(testing::Get16(asked[0].body.data(), 0), 5);
    EXPECT_EQ(testing::Get16(asked[0].body.data(), 2), 1) << "to the send queue: listed again";
    EXPECT_FALSE(list->Relisting()) << "the end of the list ends the asking";

    // the server removes item 1: the others keep their indexes, as the server's do
    std::vector<std::uint8_t> removed(6, 0);
    testing::Put16(removed.data(), 2, 5);
    testing::Put16(removed.data(), 4, 1);
    env.Reply(11, removed, 6);
    env.IdleUntil([&] { return list->Items().Count() == 3; }, "the removal");
    EXPECT_EQ(items.Find(3), 1);
    EXPECT_EQ(items.At(1).NameText(), "Later");
    EXPECT_EQ(items.Find(1), -1);
}

Result TakeAlert() {
    int kind = 0;
    Result code = 0;
    PString text;
    return foundation::TakePendingAlert(&kind, &code, text) ? code : 0;
}

// The desktop (5) logged in with five items "i0".."i4" at indexes 0-4, listed to the end.
class FiveItems : public ::testing::Test {
protected:
    void SetUp() override {
        styled::test::UseClientResources();
        testing::LogInAsDave(env);
        if (HasFatalFailure()) return;
        list = dynamic_cast<CFileList*>(env.app->Objects().Find(5));
        ASSERT_NE(list, nullptr);
        for (std::int16_t k = 0; k < 5; ++k)
            env.Reply(8, ItemMessage(5, k, "i" + std::to_string(k), "", 100 + k, false), 8 + kServerItemSize + 1);
        std::vector<std::uint8_t> end(8, 0);
        testing::Put16(end.data(), 0, 5);
        testing::Put16(end.data(), 2, 24);
        env.Reply(24, end, 8);
        env.IdleUntil([&] { return list->ListComplete(); }, "the end of the list");
        ASSERT_EQ(list->Items().Count(), 5u);
        while (TakeAlert() != 0) {
        }
    }
    void TearDown() override {
        foundation::SetStringModule(nullptr);
        foundation::SetAppResFile(nullptr);
    }
    // Reply 11 for index of the desktop with result.
    void Removed(std::int16_t index, Result result) {
        std::vector<std::uint8_t> b(6, 0);
        testing::Put16(b.data(), 0, std::int16_t(result));
        testing::Put16(b.data(), 2, 5);
        testing::Put16(b.data(), 4, index);
        env.Reply(11, b, 6);
    }
    // The item indexes of the delete requests (11, kind 1, the desktop) the server received.
    std::vector<int> DeleteRequests() {
        std::vector<int> keys;
        for (const auto& m : env.ServerReceive()) {
            if (m.code != 11) continue;
            EXPECT_EQ(testing::Get16(m.body.data(), 0), 5);
            EXPECT_EQ(testing::Get16(m.body.data(), 2), 1);
            keys.push_back(testing::Get16(m.body.data(), 4));
        }
        return keys;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (std::size_t i = 0; i < list->Items().Count(); ++i) n.push_back(list->Items().At(i).NameText());
        return n;
    }

    ClientEnv env;
    CFileList* list = nullptr;
};

// Item names and comments come in wire text (Mac Roman) and are kept and shown as host text.
TEST(Container, ItemTextComesAsWireTextAndShowsAsHostText) {
    ClientEnv env;
    testing::LogInAsDave(env);
    if (::testing::Test::HasFatalFailure()) return;
    auto* list = dynamic_cast<CFileList*>(env.app->Objects().Find(5));
    ASSERT_NE(list, nullptr);
    env.Reply(8, ItemMessage(5, 0, "Fran\x8Doise \x81", "R\x8Esum\x8E \x9F", 100, false), 8 + kServerItemSize + 1);
    std::vector<std::uint8_t> end(8, 0);
    testing::Put16(end.data(), 0, 5);
    testing::Put16(end.data(), 2, 24);
    env.Reply(24, end, 8);
    env.IdleUntil([&] { return list->ListComplete(); }, "the end of the list");
    ASSERT_EQ(list->Items().Count(), 1u);
    EXPECT_EQ(list->Items().At(0).NameText(), "Fran\xE7oise \xC5");
    EXPECT_EQ(list->Items().At(0).SubjectText(), "R\xE9sum\xE9 \xFC");
}

TEST_F(FiveItems, ARemovalTakesTheItemOnlyWhenTheServerRemovedIt) {
    struct Case {
        std::int16_t index;
        Result result;
        std::vector<std::string> after;
        Result alert;
    } cases[] = {
        {2, 0, {"i0", "i1", "i3", "i4"}, 0},
        {3, 1030, {"i0", "i1", "i3", "i4"}, 1030},  // refused: the item stays and the user hears why
        {3, 1005, {"i0", "i1", "i3", "i4"}, 1005},
        {2, 0, {"i0", "i1", "i3", "i4"}, 0},        // gone already: nothing changes
        {4, 0, {"i0", "i1", "i3"}, 0},
    };
    for (const auto& c : cases) {
        const std::size_t events = list->Events().size();
        Removed(c.index, c.result);
        env.IdleUntil([&] { return list->Events().size() > events; }, "the removal reply");
        EXPECT_EQ(Names(), c.after) << c.index << " " << c.result;
        EXPECT_EQ(TakeAlert(), c.alert) << c.index << " " << c.result;
    }
    EXPECT_EQ(list->FirstCount(), 3);
}

TEST_F(FiveItems, AfterADeletionTheItemShownFourthOpensTheServersFifth) {
    Removed(1, 0);
    env.IdleUntil([&] { return list->Items().Count() == 4; }, "the removal");
    ASSERT_EQ(list->Items().At(3).NameText(), "i4");
    ASSERT_EQ(env.app->OpenItem(5, std::int16_t(list->Items().At(3).Key())), 0);
    auto got = env.ServerReceiveAtLeast(1);
    ASSERT_EQ(got[0].code, 7);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), 5);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), 4);
}

TEST_F(FiveItems, DeleteAsksOnceAndSendsOneRequestPerSelectedItem) {
    FLItemStore& items = list->Items();
    items.Select(1, true);
    items.Select(3, true);
    // Cancel: nothing goes to the server
    env.dialogs.Push(foundation::kIdCancel);
    EXPECT_EQ(list->DeleteSelected(), -1);
    // OK: one request for each selected item
    env.dialogs.Push(foundation::kIdOk);
    EXPECT_EQ(list->DeleteSelected(), 2);
    ASSERT_EQ(env.dialogs.shown().size(), 2u);
    EXPECT_EQ(env.dialogs.shown()[1].text, "Do you really want to delete this?");
    // Delete again before the answers: the items on their way are not asked for twice
    env.dialogs.Push(foundation::kIdOk);
    EXPECT_EQ(list->DeleteSelected(), 0);
    std::vector<int> sent;
    env.IdleUntil([&] {
        for (int k : DeleteRequests()) sent.push_back(k);
        return sent.size() >= 2;
    }, "the delete requests");
    EXPECT_EQ(sent, (std::vector<int>{1, 3}));
    EXPECT_TRUE(list->DeletePending(1) && list->DeletePending(3));

    // the server removes one and refuses the other: that one stays, selected, and may be asked again
    Removed(1, 0);
    Removed(3, 1030);
    env.IdleUntil([&] { return !list->DeletePending(1) && !list->DeletePending(3); }, "the answers");
    EXPECT_EQ(Names(), (std::vector<std::string>{"i0", "i2", "i3", "i4"}));
    EXPECT_EQ(TakeAlert(), 1030);
    EXPECT_EQ(list->LastDeleteResult(), 1030);
    env.dialogs.Push(foundation::kIdOk);
    EXPECT_EQ(list->DeleteSelected(), 1);
    sent.clear();
    env.IdleUntil([&] {
        for (int k : DeleteRequests()) sent.push_back(k);
        return !sent.empty();
    }, "the second request");
    EXPECT_EQ(sent, (std::vector<int>{3}));
}

TEST_F(FiveItems, ManySelectedItemsAskFirstAndTheSummaryCountsTheItems) {
    // ten selected items ask before a command runs; the answer decides
    for (std::int16_t k = 5; k < 12; ++k)
        env.Reply(8, ItemMessage(5, k, "i" + std::to_string(k), "", 100 + k, false), 8 + kServerItemSize + 1);
    env.IdleUntil([&] { return list->Items().Count() == 12; }, "seven more items");
    for (std::size_t p = 0; p < 10; ++p) list->Items().Select(p, true);
    env.dialogs.Push(foundation::kIdCancel);
    EXPECT_EQ(list->Items().RunCommand(0x99, [](FLItem&) { return int(kWalkGoOn); }), -1);
    ASSERT_FALSE(env.dialogs.shown().empty());
    EXPECT_EQ(env.dialogs.shown().back().text, "Do you really want to reply to 10 items?");

    EXPECT_EQ(env.dialogs.shown().back().title, "Tarnwick");
    // OK runs the command on the ten
    env.dialogs.Push(foundation::kIdOk);
    EXPECT_EQ(list->Items().RunCommand(0x9a, [](FLItem&) { return int(kWalkGoOn); }), 10);
    EXPECT_EQ(env.dialogs.shown().back().text, "Do you really want to forward 10 items?");
    EXPECT_EQ(list->Summary(), "12 Files  0 Folders");
    Removed(7, 0);
    env.IdleUntil([&] { return list->Items().Count() == 11; }, "the removal");
    EXPECT_EQ(list->Summary(), "11 Files  0 Folders");
}

}  // namespace
}  // namespace tw::client

namespace tw::client {
namespace {

TEST(Container, ItemCommandsSendARequestForEachSelectedItem) {
    ClientEnv env;
    testing::LogInAsDave(env);
    if (::testing::Test::HasFatalFailure()) return;
    auto* list = dynamic_cast<CFileList*>(env.app->Objects().Find(5));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 3; ++i)
        env.Reply(8, ItemMessage(5, std::int16_t(i), "Note " + std::to_string(i), "", 100u + i, true),
                  8 + kServerItemSize + 1);
    env.IdleUntil([&] { return list->Items().Count() == 3; }, "three items");
    env.ServerReceive();
    FLItemStore& items = list->Items();
    // Select All takes every item
    ASSERT_TRUE(RunItemCommand(*list, kCmdSelectAllItems));
    EXPECT_EQ(items.SelectedCount(), 3);
    items.Select(std::size_t(items.Find(1)), false);

    // (command, request code, words after the container and the key)
    struct Case {
        std::int32_t command;
        int code;
        std::vector<int> words;
    } cases[] = {
        {kCmdSendItem, kMsgSendRequest, {0}},          {kCmdUnsendItem, kMsgSendRequest, {1}},
        {kCmdReply, kMsgReplyRequest, {0}},            {kCmdReplyAll, kMsgReplyRequest, {1}},
        {kCmdReplySender, kMsgReplyRequest, {2}},      {kCmdReplyConference, kMsgReplyRequest, {3}},
        {kCmdForwardItem, kMsgForwardRequest, {}},
    };
    std::int16_t made = 60;  // the ids of the replies' new messages
    for (const Case& c : cases) {
        ASSERT_TRUE(RunItemCommand(*list, c.command)) << c.command;
        auto got = env.ServerReceiveAtLeast(2);
        ASSERT_EQ(got.size(), 2u) << c.command;
        std::vector<int> keys;
        for (const auto& m : got) {
            EXPECT_EQ(m.code, c.code) << c.command;
            EXPECT_EQ(testing::Get16(m.body.data(), 0), 5) << "the container";
            keys.push_back(testing::Get16(m.body.data(), 2));
            for (std::size_t w = 0; w < c.words.size(); ++w)
                EXPECT_EQ(testing::Get16(m.body.data(), int(4 + 2 * w)), c.words[w]) << c.command;
        }
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<int>{0, 2})) << "the selected items only, " << c.command;
        // the answers: a refused send is told, the replies' new messages are made
        for (std::size_t n = 0; n < got.size(); ++n) {
            std::vector<std::uint8_t> answer(6, 0);
            if (c.code == kMsgSendRequest) testing::Put16(answer.data(), 0, 1026);
            else testing::Put16(answer.data(), 2, made++);
            testing::Put16(answer.data(), 4, 4);
            env.Reply(c.code, answer, 6);
        }
        env.IdleUntil([&] { return env.app->Pending().Count() == 0; }, "the answers");
    }
    EXPECT_NE(env.app->Objects().Find(60), nullptr) << "a reply's new message";
    // not an item command
    EXPECT_FALSE(RunItemCommand(*list, kCmdDeleteItem));
    // Get Info tells of each item in a box
    items.Select(std::size_t(items.Find(2)), false);
    ASSERT_TRUE(RunItemCommand(*list, kCmdGetInfo));
    ASSERT_FALSE(env.dialogs.shown().empty());
    EXPECT_NE(env.dialogs.shown().back().text.find("Name: Note 0"), std::string::npos) << env.dialogs.shown().back().text;
    EXPECT_NE(env.dialogs.shown().back().text.find("Status: New"), std::string::npos);

    // while a request of the container waits, the walk is refused and the user is told
    auto lastAlert = [] {
        Result code = 0, last = 0;
        int kind = 0;
        PString text;
        while (foundation::TakePendingAlert(&kind, &code, text)) last = code;
        return last;
    };
    EXPECT_EQ(lastAlert(), 1026) << "the refused send";
    list->SetRequestOutstanding(true);
    ASSERT_TRUE(RunItemCommand(*list, kCmdSendItem));
    EXPECT_TRUE(env.ServerReceive().empty());
    EXPECT_EQ(lastAlert(), kAlertRequestPending);
    list->SetRequestOutstanding(false);
}

// Items out of order while the server lists the container again ask for nothing more; once that
// list has ended, the next one asks again. The list sent again replaces what was shown.
TEST_F(FiveItems, AnItemOutOfOrderAsksForTheListAgainOnce) {
    env.ServerReceive();
    env.Reply(8, ItemMessage(5, 7, "seven", "", 107, false), 8 + kServerItemSize + 1);
    env.Reply(8, ItemMessage(5, 9, "nine", "", 109, false), 8 + kServerItemSize + 1);
    env.IdleUntil([&] { return list->RefreshesAsked() == 2; }, "both items out of order");
    auto got = env.ServerReceiveAtLeast(1);
    ASSERT_EQ(got.size(), 1u) << "one request while the list is on its way";
    EXPECT_EQ(got[0].code, kMsgListAgain);
    EXPECT_TRUE(list->Relisting());
    std::vector<std::uint8_t> ok(2, 0);
    env.Reply(kMsgListAgain, ok, 2);
    for (std::int16_t k = 0; k < 10; ++k)
        env.Reply(8, ItemMessage(5, k, "again" + std::to_string(k), "", 200 + k, false), 8 + kServerItemSize + 1);
    std::vector<std::uint8_t> end(8, 0);
    testing::Put16(end.data(), 0, 5);
    testing::Put16(end.data(), 2, 24);
    env.Reply(24, end, 8);
    env.IdleUntil([&] { return !list->Relisting(); }, "the end of the list sent again");
    EXPECT_EQ(list->Items().Count(), 10u);
    EXPECT_EQ(list->Items().At(std::size_t(list->Items().Find(7))).NameText(), "again7");
    EXPECT_EQ(list->RefreshesAsked(), 2);
    // the next item out of order asks again
    env.Reply(8, ItemMessage(5, 12, "twelve", "", 112, false), 8 + kServerItemSize + 1);
    ASSERT_EQ(env.ServerReceiveAtLeast(1).size(), 1u);
    EXPECT_TRUE(list->Relisting());
}

// A rename asks the server (update 1: the item's place as sent, the new name in wire text at 22);
// once it took it the item shows the name; a refusal is told and the name stays.
TEST_F(FiveItems, ARenameShowsTheNewNameOnceTheServerTookIt) {
    env.ServerReceive();
    ASSERT_EQ(list->RenameItem(2, "i2"), 0);
    EXPECT_TRUE(env.ServerReceive().empty()) << "the same name asks nothing";
    EXPECT_EQ(list->RenameItem(2, ""), 1028);
    ASSERT_EQ(list->RenameItem(2, "Caf\xe9 plans"), 0);
    auto got = env.ServerReceiveAtLeast(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kMsgUpdate);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), 1);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 4), 2);
    ASSERT_GE(got[0].body.size(), 23u + 10);
    EXPECT_EQ(got[0].body[22], 10);
    EXPECT_EQ(got[0].body[26], comm::HostToWireChar(0xe9)) << "wire text";
    EXPECT_EQ(list->Items().At(std::size_t(list->Items().Find(2))).NameText(), "i2") << "not before the answer";
    std::vector<std::uint8_t> ok(6, 0);
    env.Reply(kMsgUpdate, ok, 6);
    env.IdleUntil([&] { return list->Items().At(std::size_t(list->Items().Find(2))).NameText() != "i2"; }, "renamed");
    EXPECT_EQ(list->Items().At(std::size_t(list->Items().Find(2))).NameText(), "Caf\xe9 plans");
    // refused: told, the name stays
    ASSERT_EQ(list->RenameItem(3, "i2"), 0);
    ASSERT_EQ(env.ServerReceiveAtLeast(1).size(), 1u);
    std::vector<std::uint8_t> taken(6, 0);
    testing::Put16(taken.data(), 0, 1080);
    env.Reply(kMsgUpdate, taken, 6);
    env.IdleUntil([&] { return env.app->Pending().Count() == 0; }, "the refusal");
    EXPECT_EQ(TakeAlert(), 1080);
    EXPECT_EQ(list->Items().At(std::size_t(list->Items().Find(3))).NameText(), "i3");
}

// How the user shows a container goes to the server (update 17, the attributes alone: the view at
// 6 and the sort at 7, each flagged as chosen, 0x10 on the sort for reversed), once per change;
// a refusal is not told (the window shows what the user chose all the same).
TEST_F(FiveItems, TheViewAndSortTheUserChoosesGoToTheServerOnce) {
    env.ServerReceive();
    struct Case {
        int view;
        std::int32_t sort;
        std::uint8_t at6, at7;
    } cases[] = {
        {2, kSortName, 0x80 | 0x08 | 2, 0x08 | 3},
        {1, kSortName, 0x80 | 0x08 | 1, 0x08 | 3},
        {1, kSortDate | kSortReverse, 0x80 | 0x08 | 1, 0x08 | 0x10 | 2},
        {2, kSortNone, 0x80 | 0x08 | 2, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "view " << c.view << " sort " << c.sort);
        ASSERT_EQ(list->ShowWith(c.view, c.sort), 0);
        auto got = env.ServerReceiveAtLeast(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, kMsgUpdate);
        ASSERT_EQ(got[0].body.size(), 16u);
        EXPECT_EQ(testing::Get16(got[0].body.data(), 0), 5);
        EXPECT_EQ(testing::Get16(got[0].body.data(), 2), 17);
        EXPECT_EQ(got[0].body[6], c.at6);
        EXPECT_EQ(got[0].body[7], c.at7);
        EXPECT_EQ(got[0].body[12] | got[0].body[13], 0) << "the icon stays";
        std::vector<std::uint8_t> refused(6, 0);
        testing::Put16(refused.data(), 0, 1030);
        env.Reply(kMsgUpdate, refused, 6);
        env.IdleUntil([&] { return env.app->Pending().Count() == 0; }, "the answer");
        EXPECT_EQ(TakeAlert(), 0);
        ASSERT_EQ(list->ShowWith(c.view, c.sort), 0);
        for (int i = 0; i < 3; ++i) env.app->Idle();
        EXPECT_TRUE(env.ServerReceive().empty()) << "nothing changed: nothing sent";
    }
}

// A container's open reply says how it was last shown (words 18 and 20, flagged as chosen): the
// list sorts its items so and its pane shows the view; unflagged or unknown values change nothing.
TEST(Container, TheOpenReplysViewAndSortShowTheContainerAsLastChosen) {
    struct Case {
        std::uint16_t view, sort;
        int shownView;
        std::int32_t sortKey;
    } cases[] = {
        {0x08 | 1, 0x08 | 3, 1, kSortName},
        {0x08 | 2, 0x08 | 0x10 | 2, 2, kSortDate | kSortReverse},
        {0, 0, 0, kSortNone},
        {0x08 | 5, 0x08 | 7, 0, kSortNone},
        {1, 3, 0, kSortNone},
        {0x48 | 1, 0x28 | 3, 0, kSortNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "view " << c.view << " sort " << c.sort);
        std::uint8_t record[kOpenReplySize] = {};
        record[2] = 2;
        testing::Put16(record, 4, 12);
        testing::Put16(record, 18, std::int16_t(c.view));
        testing::Put16(record, 20, std::int16_t(c.sort));
        CFileList list;
        ASSERT_EQ(list.Setup(nullptr, 0, record, kOpenReplySize), 0);
        EXPECT_EQ(list.ShownView(), c.shownView);
        EXPECT_EQ(list.Items().SortKey(), c.sortKey);
        CItemPane pane(list);
        EXPECT_EQ(pane.View(), c.shownView == 1 ? CItemPane::kViewIcons : CItemPane::kViewList);
    }
}

// Attach File and Save Attachment open each selected item (request 7) and keep the command for
// the message that opens, taken once.
TEST_F(FiveItems, AttachmentCommandsOpenTheItemsAndWaitForThem) {
    env.ServerReceive();
    FLItemStore& items = list->Items();
    items.Select(std::size_t(items.Find(1)), true);
    items.Select(std::size_t(items.Find(3)), true);
    ASSERT_TRUE(RunItemCommand(*list, kCmdSaveAttachmentItem));
    auto got = env.ServerReceiveAtLeast(2);
    ASSERT_EQ(got.size(), 2u);
    std::vector<int> keys;
    for (const auto& m : got) {
        EXPECT_EQ(m.code, 7);
        EXPECT_EQ(testing::Get16(m.body.data(), 0), 5);
        keys.push_back(testing::Get16(m.body.data(), 2));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int>{1, 3}));
    EXPECT_EQ(TakeListAction(5, 1), kCmdSaveAttachmentItem);
    EXPECT_EQ(TakeListAction(5, 1), 0) << "taken once";
    EXPECT_EQ(TakeListAction(5, 3), kCmdSaveAttachmentItem);
    EXPECT_EQ(TakeListAction(5, 2), 0) << "not selected";
}

// Unread on a read item asks the server (update 15, word 6 = 1); once it took it, the row is
// unread; a refusal is told and the item stays read. The status word follows the sent mark.
TEST_F(FiveItems, UnreadMarksTheItemUnreadOnceTheServerTookIt) {
    env.ServerReceive();
    FLItemStore& items = list->Items();
    items.Select(std::size_t(items.Find(1)), true);
    ASSERT_TRUE(RunItemCommand(*list, kCmdUnreadItem));
    auto got = env.ServerReceiveAtLeast(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kMsgUpdate);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 0), 5);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 2), 15) << "the read state";
    EXPECT_EQ(testing::Get16(got[0].body.data(), 4), 1);
    EXPECT_EQ(testing::Get16(got[0].body.data(), 6), 1) << "unread";
    EXPECT_FALSE(items.At(std::size_t(items.Find(1))).Local() & kLocalUnread) << "not before the answer";
    std::vector<std::uint8_t> ok(6, 0);
    env.Reply(kMsgUpdate, ok, 6);
    env.IdleUntil([&] { return (items.At(std::size_t(items.Find(1))).Local() & kLocalUnread) != 0; }, "unread");
    EXPECT_EQ(ItemStatusText(items.At(std::size_t(items.Find(1)))), "New");
    // shown unread already: nothing is asked
    ASSERT_TRUE(RunItemCommand(*list, kCmdUnreadItem));
    EXPECT_TRUE(env.ServerReceive().empty());
    // refused: told, the item stays read
    items.Select(std::size_t(items.Find(1)), false);
    items.Select(std::size_t(items.Find(2)), true);
    ASSERT_TRUE(RunItemCommand(*list, kCmdUnreadItem));
    ASSERT_EQ(env.ServerReceiveAtLeast(1).size(), 1u);
    std::vector<std::uint8_t> refused(6, 0);
    testing::Put16(refused.data(), 0, 1014);
    env.Reply(kMsgUpdate, refused, 6);
    env.IdleUntil([&] { return env.app->Pending().Count() == 0; }, "the refusal");
    EXPECT_EQ(TakeAlert(), 1014);
    EXPECT_FALSE(items.At(std::size_t(items.Find(2))).Local() & kLocalUnread);

    // the status of outgoing items: "Unsent" until the server marks the send, then "Sent"
    FLItem draft = items.At(std::size_t(items.Find(3)));
    draft.FlagsA() = kFlagAOutgoing;
    EXPECT_EQ(ItemStatusText(draft), "Unsent");
    draft.FlagsA() = kFlagAOutgoing | kFlagASent;
    EXPECT_EQ(ItemStatusText(draft), "Sent");
}

// Attach File is offered only while every selected item is a message of the user's that has not
// gone out; the other item commands stay offered whatever the items.
TEST_F(FiveItems, AttachFileIsOfferedOnlyForUnsentDrafts) {
    FLItemStore& items = list->Items();
    items.Select(std::size_t(items.Find(1)), true);
    items.Select(std::size_t(items.Find(3)), true);
    struct Case {
        std::uint8_t first, second;
        bool offered;
    } cases[] = {
        {kFlagAOutgoing, kFlagAOutgoing, true},
        {kFlagAOutgoing, kFlagAOutgoing | kFlagASent, false},
        {kFlagAOutgoing, 0, false},
        {0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.second));
        items.At(std::size_t(items.Find(1))).FlagsA() = c.first;
        items.At(std::size_t(items.Find(3))).FlagsA() = c.second;
        framework::CMenuBar bar;
        ASSERT_EQ(bar.LoadMenuBar(), 0);
        bar.DisableAll();  // as the menu update begins
        framework::gMenuBar = &bar;
        EnableItemCommands(*list);
        framework::gMenuBar = nullptr;
        EXPECT_EQ(bar.IsCommandEnabled(kCmdAttachFileItem) != 0, c.offered);
        EXPECT_NE(bar.IsCommandEnabled(kCmdSaveAttachmentItem), 0);
        EXPECT_NE(bar.IsCommandEnabled(kCmdForwardItem), 0);
    }
}

// Approve in the list is offered while an item held for approval (the server's face-2 mark) is
// selected, and sends each selected held item on with its send request (26, flag 0); items not
// held are passed over.
TEST_F(FiveItems, ApproveSendsTheSelectedHeldItemsOnAndIsOfferedOnlyForThem) {
    FLItemStore& items = list->Items();
    for (std::uint16_t key : {1, 3}) items.At(std::size_t(items.Find(key))).FlagsA() = kFlagAFace2;
    const struct {
        std::vector<std::uint16_t> selected;
        bool offered;
        std::vector<int> approved;
    } cases[] = {
        {{0}, false, {}},
        {{1}, true, {1}},
        {{0, 2, 3}, true, {3}},
        {{0, 1, 2, 3, 4}, true, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selected.size() << " selected");
        for (std::size_t i = 0; i < items.Count(); ++i) items.Select(i, false);
        for (std::uint16_t key : c.selected) items.Select(std::size_t(items.Find(key)), true);
        framework::CMenuBar bar;
        ASSERT_EQ(bar.LoadMenuBar(), 0);
        bar.DisableAll();
        framework::gMenuBar = &bar;
        EnableItemCommands(*list);
        framework::gMenuBar = nullptr;
        EXPECT_EQ(bar.IsCommandEnabled(kCmdApproveItem) != 0, c.offered);
        env.ServerReceive();
        ASSERT_TRUE(RunItemCommand(*list, kCmdApproveItem));
        std::vector<int> sent;
        if (!c.approved.empty()) {
            for (const auto& m : env.ServerReceiveAtLeast(c.approved.size())) {
                EXPECT_EQ(m.code, kMsgSendRequest);
                EXPECT_EQ(testing::Get16(m.body.data(), 0), 5);
                EXPECT_EQ(testing::Get16(m.body.data(), 4), 0) << "a send, not an unsend";
                sent.push_back(testing::Get16(m.body.data(), 2));
            }
        }
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, c.approved);
        // the server's answers
        for (std::size_t n = 0; n < sent.size(); ++n) env.Reply(kMsgSendRequest, std::vector<std::uint8_t>(6, 0), 6);
        env.IdleUntil([&] { return env.app->Pending().Count() == 0; }, "the answers");
        EXPECT_TRUE(env.ServerReceive().empty());
    }
    EXPECT_EQ(TakeAlert(), 0);
}

// An item the server sends again or adds while the list is shown comes without an end of data:
// the list is shown again at once (its window redrawn), with the item as it now is.
TEST_F(FiveItems, AnItemChangedWhileTheListIsShownIsShownAtOnce) {
    struct Views : ObjectViews {
        void Completed(CServerObject& o) override { shown.push_back(o.Id()); }
        std::vector<int> shown;
    } views;
    ObjectViews* before = SetObjectViews(&views);
    FLItemStore& items = list->Items();
    const struct {
        std::int16_t index;
        bool held;
        std::size_t count;
    } cases[] = {{2, true, 5}, {2, false, 5}, {5, false, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        views.shown.clear();
        auto item = ItemMessage(5, c.index, "i" + std::to_string(c.index), "", 500, false);
        if (c.held) item[8 + 5] |= kFlagAFace2;
        env.Reply(8, item, 8 + kServerItemSize + 1);
        env.IdleUntil([&] { return !views.shown.empty(); }, "the list shown again");
        EXPECT_EQ(views.shown, std::vector<int>{5});
        ASSERT_EQ(items.Count(), c.count);
        const FLItem& now = items.At(std::size_t(items.Find(std::uint16_t(c.index))));
        EXPECT_EQ((now.FlagsA() & kFlagAFace2) != 0, c.held);
        EXPECT_EQ(now.Date(), 500u);
    }
    SetObjectViews(before);
}

// Opening an item whose window is open already brings that window to the front and asks the
// server for nothing; without a window, or once the server gave the slot to another item, the
// item is opened as usual.
TEST_F(FiveItems, AnItemOpenInAWindowIsBroughtToTheFrontInsteadOfOpenedAgain) {
    struct Views : ObjectViews {
        bool Show(CServerObject& o) override {
            shown.push_back(o.Id());
            return windowed;
        }
        std::vector<int> shown;
        bool windowed = true;
    } views;
    ObjectViews* before = SetObjectViews(&views);
    env.ServerReceive();
    auto opens = [&] {
        int n = 0;
        for (auto& m : env.ServerReceive()) n += m.code == 7;
        return n;
    };
    ASSERT_EQ(env.app->OpenItem(5, 2), 0);
    ASSERT_EQ(env.ServerReceiveAtLeast(1)[0].code, 7);
    std::vector<std::uint8_t> open(34, 0);
    open[2] = 24;
    testing::Put16(open.data(), 4, 40);
    env.Reply(7, open, 34);
    env.IdleUntil([&] { return env.app->Objects().Find(40) != nullptr; }, "the opened item");
    EXPECT_EQ(env.app->OpenedItem(5, 2), env.app->Objects().Find(40));
    EXPECT_EQ(env.app->OpenedItem(5, 3), nullptr);

    ASSERT_EQ(env.app->OpenItem(5, 2), 0);
    EXPECT_EQ(views.shown, std::vector<int>{40});
    EXPECT_EQ(opens(), 0) << "shown, not asked for again";

    views.windowed = false;  // no window shows it: asked for
    ASSERT_EQ(env.app->OpenItem(5, 2), 0);
    EXPECT_EQ(env.ServerReceiveAtLeast(1)[0].code, 7);

    views.windowed = true;  // the slot now holds another item
    env.Reply(8, ItemMessage(5, 2, "i2", "Another subject", 300, false), 8 + kServerItemSize + 1);
    env.IdleUntil([&] { return list->Items().At(std::size_t(list->Items().Find(2))).SubjectText() == "Another subject"; },
                  "the new item");
    EXPECT_EQ(env.app->OpenedItem(5, 2), nullptr);
    ASSERT_EQ(env.app->OpenItem(5, 2), 0);
    EXPECT_EQ(env.ServerReceiveAtLeast(1)[0].code, 7);
    SetObjectViews(before);
}

// A message, in a mailbox (type 4) or posted to a conference (type 3), is named by the server by
// its subject with its sender beside it: the list shows the sender in its name column and the
// subject in its subject column. Other items show their name and their text as the server sends
// them.
TEST(Container, MessagesInMailboxesAndConferencesShowTheirSenderAndSubject) {
    ClientEnv env;
    testing::LogInAsDave(env);
    if (::testing::Test::HasFatalFailure()) return;
    auto* list = dynamic_cast<CFileList*>(env.app->Objects().Find(5));
    ASSERT_NE(list, nullptr);
    const struct {
        std::uint8_t type;
        bool message;
    } cases[] = {{1, false}, {2, false}, {3, true}, {4, true}, {17, false}, {22, false}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto item = ItemMessage(5, std::int16_t(i), "Lunch plans", "Anne Sender", 100, false);
        item[8] = cases[i].type;
        env.Reply(8, item, 8 + kServerItemSize + 1);
    }
    std::vector<std::uint8_t> end(8, 0);
    testing::Put16(end.data(), 0, 5);
    testing::Put16(end.data(), 2, 24);
    env.Reply(24, end, 8);
    env.IdleUntil([&] { return list->ListComplete(); }, "the end of the list");
    ASSERT_EQ(list->Items().Count(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("type " + std::to_string(cases[i].type));
        const FLItem& item = list->Items().At(std::size_t(list->Items().Find(std::uint16_t(i))));
        EXPECT_EQ(item.IsMessage(), cases[i].message);
        EXPECT_EQ(item.NameText(), cases[i].message ? "Anne Sender" : "Lunch plans");
        EXPECT_EQ(item.SubjectText(), cases[i].message ? "Lunch plans" : "Anne Sender");
        EXPECT_EQ(item.ServerName(), "Lunch plans");
        EXPECT_EQ(item.ServerText(), "Anne Sender");
    }
    // a message opened from the list knows the name the server gave it: its subject (its status
    // line and title name it so)
    env.ServerReceive();
    for (std::int16_t index : {2, 3}) {
        SCOPED_TRACE("opened type " + std::to_string(cases[index].type));
        ASSERT_EQ(env.app->OpenItem(5, index), 0);
        ASSERT_EQ(env.ServerReceiveAtLeast(1)[0].code, 7);
        std::vector<std::uint8_t> open(34, 0);
        open[2] = cases[index].type;
        testing::Put16(open.data(), 4, std::int16_t(60 + index));
        env.Reply(7, open, 34);
        env.IdleUntil([&] { return env.app->Objects().Find(std::int16_t(60 + index)) != nullptr; }, "the message");
        auto* doc = dynamic_cast<CFormDoc*>(env.app->Objects().Find(std::int16_t(60 + index)));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->Name(), "Lunch plans");
    }
    EXPECT_EQ(dynamic_cast<CFormDoc*>(env.app->Objects().Find(62))->StatusLine(), "Lunch plans Item");
}

// A container's window is titled by the name its item has where it was opened from: a conference
// opened from the desktop shows the conference's name; the desktop and the mailbox their own
// words; one whose item is not listed "Folder".
TEST_F(FiveItems, AContainersWindowIsTitledByItsItemsName) {
    EXPECT_EQ(ContainerTitle(*env.app, *list), "Desktop");
    env.ServerReceive();
    const struct {
        std::int16_t index, id;
        std::uint8_t type;
        std::string title;
    } cases[] = {{1, 41, 2, "i1"}, {3, 42, 10, "i3"}, {4, 43, 24, "MailBox"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(env.app->OpenItem(5, c.index), 0);
        ASSERT_EQ(env.ServerReceiveAtLeast(1)[0].code, 7);
        std::vector<std::uint8_t> open(34, 0);
        open[2] = c.type;
        testing::Put16(open.data(), 4, c.id);
        env.Reply(7, open, 34);
        env.IdleUntil([&] { return env.app->Objects().Find(c.id) != nullptr; }, "the opened container");
        EXPECT_EQ(ContainerTitle(*env.app, *env.app->Objects().Find(c.id)), c.title);
    }
    // the conference's item taken off the desktop: the window has no name to show
    Removed(1, 0);
    env.IdleUntil([&] { return list->Items().Find(1) < 0; }, "the removal");
    EXPECT_EQ(ContainerTitle(*env.app, *env.app->Objects().Find(41)), "Folder");
}

}  // namespace
}  // namespace tw::client
