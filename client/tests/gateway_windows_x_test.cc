// The gateway runs' displays as the server sends them, shown in windows of their own on a real X
// server (our own Xvfb), closed by the user with the keyboard (xdotool).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeServer.h"
#include "XWindowFixture.h"
#include "tw/client/GatewayWindows.h"

namespace tw::client {
namespace {

using testing::ClientEnv;
using testing::Get16;
using testing::Put16;

// The window request of a display: its object type at 2, the 'W' byte at 3, its ObjID at 4.
std::vector<std::uint8_t> WindowRequest(bool progress) {
    std::vector<std::uint8_t> r(kOpenReplySize, 0);
    r[2] = progress ? 17 : 5;
    r[3] = progress ? 'W' : 0;
    Put16(r.data(), 4, progress ? kGatewayProgressId : kGatewayStatusId);
    Put16(r.data(), 6, -1);
    return r;
}

// A display's data reply: its ObjID, the data type, the piece's length with the last bit, the bytes.
std::vector<std::uint8_t> DisplayData(std::int16_t id, int type, const std::string& bytes) {
    std::vector<std::uint8_t> b(10, 0);
    Put16(b.data(), 0, id);
    Put16(b.data(), 2, type);
    Put16(b.data(), 8, int(bytes.size()) | 0x8000);
    b.insert(b.end(), bytes.begin(), bytes.end());
    return b;
}

std::string ProgressRecord(std::int16_t state, const std::string& first, const std::string& second) {
    std::string r{char(state >> 8), char(state & 0xFF), char(first.size())};
    return r + first + char(second.size()) + second;
}

TEST_F(ObjectWindowsOnX, TheGatewayDisplaysOpenInWindowsAndTheUserClosesThem) {
    ClientEnv env;
    env.LogIn();
    ASSERT_EQ(env.app->State(), kStateLoggedIn);
    GatewayWindows windows(*env.app);
    env.ServerReceive();
    // a run: the status display with two lines, the progress display with its record
    env.Reply(60, WindowRequest(false));
    env.Reply(8, DisplayData(kGatewayStatusId, 6, "Gateway Main start\r"));
    env.Reply(8, DisplayData(kGatewayStatusId, 6, "Gateway Main completed.\r"));
    env.Reply(60, WindowRequest(true));
    env.Reply(8, DisplayData(kGatewayProgressId, 20, ProgressRecord(1, "Connecting", "Main")));
    env.IdleUntil([&] {
        return windows.WindowOf(GatewayDisplay::kProgress) &&
               windows.WindowOf(GatewayDisplay::kProgress)->Text().find("Connecting") != std::string::npos &&
               windows.WindowOf(GatewayDisplay::kStatus) &&
               windows.WindowOf(GatewayDisplay::kStatus)->Text().find("completed") != std::string::npos;
    }, "both displays in their windows");
    CTextWindow* status = windows.WindowOf(GatewayDisplay::kStatus);
    CTextWindow* progress = windows.WindowOf(GatewayDisplay::kProgress);
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(status->Hwnd()) && ws.IsWindowVisible(progress->Hwnd()); }));
    EXPECT_EQ(progress->Text(), "Running\r\nConnecting\r\nMain");
    EXPECT_EQ(status->Text(), "Gateway Main start\r\nGateway Main completed.\r\n");
    int width = 0;
    const std::string shot = Shot(status, "gateway-status", &width);
    EXPECT_GT(Count(shot, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 0x60 && g < 0x60 && b < 0x60; }),
              200)
        << "the lines are drawn";
    Shot(progress, "gateway-progress", &width);

    // the run ends: the server closes the progress display; the status window keeps the lines
    std::vector<std::uint8_t> close(4, 0);
    Put16(close.data(), 2, kGatewayProgressId);
    env.Reply(12, close);
    env.IdleUntil([&] { return windows.WindowOf(GatewayDisplay::kProgress) == nullptr; }, "the progress window to go");
    EXPECT_TRUE(env.app->Gateway().IsOpen(GatewayDisplay::kStatus));

    // the user closes the status window (Alt+F4): the server hears of it
    ui::Point p = ws.ClientToScreen(status->Hwnd(), {40, 40});
    Run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    ASSERT_TRUE(Until([&] { return ws.IsChild(status->Hwnd(), ws.GetFocus()); })) << "the click did not reach the window";
    Run("xdotool key alt+F4");
    ASSERT_TRUE(Until([&] { return windows.WindowOf(GatewayDisplay::kStatus) == nullptr; })) << "the status window";
    EXPECT_FALSE(env.app->Gateway().IsOpen(GatewayDisplay::kStatus));
    auto got = env.ServerReceiveAtLeast(1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].code, 12);
    EXPECT_EQ(Get16(got[0].body.data(), 0), kGatewayStatusId);
}

}  // namespace
}  // namespace tw::client
