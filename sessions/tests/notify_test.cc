// The notify table: repeated registrations, a full table, expiry, and the
// silence of a logged-in user's entries.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "tw/sessions/NotifyTable.h"

namespace tw::sessions::test {
namespace {

class Notify : public SessionTest {
protected:
    NotifyTable table;
    PString anne;
    const std::uint8_t a1[4] = {1, 2, 3, 4};
    const std::uint8_t a2[4] = {1, 2, 3, 5};
    void SetUp() override {
        SessionTest::SetUp();
        dir.users["anne"].homeVolume = 2;
        SetPString(anne, "anne");
        ASSERT_EQ(table.Init(2), 0);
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
    EXPECT_EQ(table.NewItem(2, 1001), 1);
}

TEST_F(Notify, ALoggedInUserIsNotToldAndWakesAtLogout) {
    ASSERT_EQ(table.Register(a1, 4, anne), 0);
    EXPECT_EQ(table.NewItem(2, 1001), 1);
    EXPECT_EQ(table.UserSession(2, 1001, false), 1);
    EXPECT_EQ(table.NewItem(2, 1001), 0);
    EXPECT_EQ(table.UserSession(2, 1001, true), 1);
    EXPECT_EQ(table.NewItem(2, 1001), 1);
}

}  // namespace
}  // namespace tw::sessions::test
