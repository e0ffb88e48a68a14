// The notify table: repeated registrations, a full table, expiry, and the
// silence of a logged-in user's entries.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "tw/sessions/NotifyTable.h"

#include <cstring>
#include <string>
#include <vector>

namespace tw::sessions::test {
namespace {

class Notify : public SessionTest {
protected:
    struct Sent {
        std::uint32_t tag;
        int code;
        std::vector<std::uint8_t> body;
    };
    NotifyTable table;
    PString anne;
    const std::uint8_t a1[4] = {1, 2, 3, 4};
    const std::uint8_t a2[4] = {1, 2, 3, 5};
    kernel::ItemRec item{};
    std::vector<Sent> sent;
    void SetUp() override {
        SessionTest::SetUp();
        dir.users["anne"].homeVolume = 2;
        SetPString(anne, "anne");
        ASSERT_EQ(table.Init(2), 0);
        table.SetSender([this](const NotifyEntry& to, int code, const std::uint8_t* body, int length) {
            sent.push_back({NotifyTable::Tag(to), code, std::vector<std::uint8_t>(body, body + length)});
            return Result(0);
        });
        item.kind = 3;
        item.size = 5;
        const char name[] = "A report on the lines of the north";  // longer than a notice takes
        item.name[0] = sizeof name - 1;
        std::memcpy(item.name + 1, name, sizeof name - 1);
    }
};

TEST_F(Notify, RegistrationsAreBoundedAndRefreshed) {
    EXPECT_EQ(table.Register(a1, 4, anne), 0);
    PString nobody;
    SetPString(nobody, "nobody");
    EXPECT_EQ(table.Register(a2, 4, nobody), 1003);
    EXPECT_EQ(table.Register(a2, 4, anne), 0);
    EXPECT_EQ(table.Register(a2, 3, anne), 1018);
    EXPECT_TRUE(Logged("Notify table is full"));
    clock.AdvanceMs(1000 * 1000);
    EXPECT_EQ(table.Register(a1, 4, anne), 0);  // the same client: one entry, a new stamp
    EXPECT_EQ(table.Used(), 2);
    // 1800 seconds after its last registration an entry is freed; the refreshed one stays.
    clock.AdvanceMs(800 * 1000);
    table.Expire();
    EXPECT_EQ(table.Used(), 2);
    clock.AdvanceMs(1000);
    table.Expire();
    EXPECT_EQ(table.Used(), 1);
    EXPECT_EQ(table.NewItem(2, 1001, item), 1);
}

TEST_F(Notify, ALoggedInUserIsNotToldAndWakesAtLogout) {
    ASSERT_EQ(table.Register(a1, 4, anne), 0);
    EXPECT_EQ(table.NewItem(2, 1001, item), 1);
    EXPECT_EQ(table.UserSession(2, 1001, false), 1);
    EXPECT_EQ(table.NewItem(2, 1001, item), 0);
    EXPECT_EQ(table.UserSession(2, 1001, true), 1);
    EXPECT_TRUE(sent.empty() || sent.back().code != kNotifySessionEnded);
    EXPECT_EQ(table.NewItem(2, 1001, item), 1);
}

TEST_F(Notify, MessagesCarryTheirReasonAndTheItem) {
    ASSERT_EQ(table.Register(a1, 4, anne, 0x1234), 0);
    sent.clear();
    ASSERT_EQ(table.NewItem(2, 1001, item), 1);
    ASSERT_EQ(sent.size(), 1u);
    const Sent& m = sent[0];
    EXPECT_EQ(m.tag, 0x1234u);
    EXPECT_EQ(m.code, kNotifyNewMail);
    ASSERT_EQ(m.body.size(), std::size_t(kNotifyBodySize));
    EXPECT_EQ(m.body[0], 0xFF);
    EXPECT_EQ(m.body[1], 0xFE);  // -2: a new item
    EXPECT_EQ(m.body[4], 23);    // the name cut to 23 characters
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.body.data() + 5), 23), "A report on the lines o");
    EXPECT_EQ(m.body[28], 3);    // the item's kind, then its fields, its size at 41
    EXPECT_EQ(m.body[41] << 8 | m.body[42], 5);
    EXPECT_EQ(m.body[33] & 0x80, 0x80);  // unread
    // Another user's, or another volume's, item tells nobody.
    EXPECT_EQ(table.NewItem(2, 1002, item), 0);
    EXPECT_EQ(table.NewItem(3, 1001, item), 0);
    // At logout with unread mail the client hears 67 (-3).
    sent.clear();
    ASSERT_EQ(table.UserSession(2, 1001, false), 1);
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(table.UserSession(2, 1001, true, true), 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, kNotifySessionEnded);
    EXPECT_EQ(sent[0].body[0] << 8 | sent[0].body[1], 0xFFFD);
    // An address longer than an entry holds is refused.
    std::uint8_t longer[19] = {};
    EXPECT_EQ(table.Register(longer, 19, anne), 1017);
}

}  // namespace
}  // namespace tw::sessions::test
