// The gateway's status notice reaches the logged-in sessions that watch it, and only them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/mta/GatewayServer.h"

namespace tw::mta {
namespace {

class SessNoticeTest : public ::testing::Test {
protected:
    void TearDown() override {
        kernel::DropSessNotices(nullptr);
        kernel::ResetServerState();
    }
    kernel::SessionRecord& Session(std::int16_t number, std::int16_t state, std::uint8_t flags) {
        std::uint8_t info[kernel::kSessionInfoSize] = {};
        std::memcpy(info, &number, sizeof number);
        EXPECT_EQ(kernel::SessCreate(info, nullptr, 2, nullptr), 0);
        kernel::SessionRecord& s = *kernel::SessionAt(kernel::sessionCount - 1).record;
        s.state = state;
        s.remoteNameFlags = flags;
        return s;
    }
};

TEST_F(SessNoticeTest, KindThirteenGoesToLoggedInWatchersWithBothTexts) {
    kernel::SessionRecord& watcher = Session(1, kernel::kSessLoggedIn, 1);
    kernel::SessionRecord& other = Session(2, kernel::kSessLoggedIn, 2);
    kernel::SessionRecord& waiting = Session(3, kernel::kSessConnected, 1);
    kernel::SessionRecord& warned = Session(4, kernel::kSessLogoutWarn, 1);
    const std::string longText(100, 'x');
    EXPECT_EQ(BroadcastSessNotice(3, "Connected", longText), 1);
    for (kernel::SessionRecord* s : {&other, &waiting, &warned}) EXPECT_EQ(kernel::SessNoticeCount(*s), 0u);
    kernel::SessNotice* n = kernel::TakeSessNotice(watcher);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, 13);
    std::int16_t value = 0;
    std::memcpy(&value, n->data, 2);
    EXPECT_EQ(value, 3);
    ASSERT_EQ(n->size, 2u + 10u + 82u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n->data + 3), n->data[2]), "Connected");
    // A text longer than a notice's field is cut at 81 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n->data + 13), n->data[12]), std::string(81, 'x'));
    kernel::FreeSessNotice(n);
}

}  // namespace
}  // namespace tw::mta
