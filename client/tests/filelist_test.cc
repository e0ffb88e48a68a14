#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeServer.h"
#include "LoggedIn.h"
#include "tw/client/CFileList.h"

namespace tw::client {
namespace {

using testing::ClientEnv;

// The server's item message: head (ObjID, 1, index, 0), then its 89-byte record.
std::vector<std::uint8_t> ItemMessage(std::int16_t obj, std::int16_t index, const std::string& name,
                                      const std::string& text, std::uint32_t date, bool unread) {
    std::vector<std::uint8_t> m(8 + kServerItemSize + 1, 0);
    std::uint8_t* b = m.data();
    testing::Put16(b, 0, obj);
    testing::Put16(b, 2, kDataItemRecord);
    testing::Put16(b, 4, index);
    std::uint8_t* r = b + 8;
    r[0] = 1;
    std::memcpy(r + 1, &date, 4);
    std::uint16_t flags = unread ? 0x8000 : 0;
    std::memcpy(r + 5, &flags, 2);
    std::int16_t size = 3;
    std::memcpy(r + 13, &size, 2);
    r[15] = std::uint8_t(name.size());
    std::memcpy(r + 16, name.data(), name.size());
    r[47] = std::uint8_t(text.size());
    std::memcpy(r + 48, text.data(), text.size());
    return m;
}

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

    // the server removes item 1: the later ones move down
    std::vector<std::uint8_t> removed(6, 0);
    testing::Put16(removed.data(), 2, 5);
    testing::Put16(removed.data(), 4, 1);
    env.Reply(11, removed, 6);
    env.IdleUntil([&] { return list->Items().Count() == 3; }, "the removal");
    EXPECT_EQ(items.Find(2), 1);  // "Later" was 3
    EXPECT_EQ(items.At(1).NameText(), "Later");
}

}  // namespace
}  // namespace tw::client
