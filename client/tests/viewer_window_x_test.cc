// A picture in its viewer window on a real X server (our own Xvfb): the GIF extension draws a
// picture made by ImageMagick into the window's pane, pixel for pixel as ImageMagick decodes it,
// and the window is compared with its reviewed golden picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "XWindowFixture.h"
#include "tw/client/CCXPane.h"
#include "tw/client/CCXViewWindow.h"
#include "tw/testsupport/RunCommand.h"
#include "tw/viewers/CCXEngine.h"
#include "tw/client/TextWindow.h"

namespace tw::client {
namespace {

TEST_F(ObjectWindowsOnX, APictureIsDrawnInItsViewerWindow) {
    std::filesystem::create_directories(folder.path() + "/Plugins");
    std::filesystem::create_symlink(TW_PLUGIN_DIR "/gifview.so", folder.path() + "/Plugins/gifview.so");
    viewers::CCXEngine engine;
    ASSERT_EQ(engine.Start(folder.path()), 0);
    const std::string gif = folder.path() + "/picture.gif";
    int status = 0;
    tw::testing::RunCommand(std::string(tw::testing::kConvert) +
                                " -size 64x40 gradient:red-blue -fill yellow -draw 'circle 20,20 20,8' -colors 32 " +
                                gif + " 2>&1",
                            &status);
    ASSERT_EQ(status, 0) << "ImageMagick made no GIF";
    const std::string bytes = folder.Get("picture.gif");
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());

    Result r = -9;
    CCXViewWindow* w = OpenViewerWindow(engine, data, 40, 40, "Picture", 100, &r);
    ASSERT_NE(w, nullptr) << r;
    winds.push_back(w);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return ws.IsWindowVisible(w->Pane()->Hwnd()); }));
    int width = 0;
    std::string shot = Shot(w, "viewer-window", &width);
    // the pane holds ImageMagick's decoding of the picture, pixel for pixel
    std::string expected = Run("convert " + gif + " -depth 8 rgb:-");
    ASSERT_EQ(expected.size(), 64u * 40u * 3u);
    ui::Rect outer = ws.GetWindowRect(w->Hwnd());
    const ui::Point origin = ws.ClientToScreen(w->Pane()->Hwnd(), ui::Point{0, 0});
    const int left = origin.x - outer.left, top = origin.y - outer.top;
    int differ = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            differ += shot.compare(std::size_t(((top + y) * width + left + x) * 3), 3, expected,
                                   std::size_t((y * 64 + x) * 3), 3) != 0;
    EXPECT_EQ(differ, 0) << "pixels of the pane differ from ImageMagick's decoding";
    long golden = DifferFromGolden(w, "viewer-window");
    EXPECT_TRUE(golden >= 0 && golden < 40) << golden << " pixels differ from the reviewed viewer-window";
}

// With the dump switch, a picture's viewer opens the extension's debugging window: the hex dump of
// the picture's bytes in a window of its own, which the user closes (Alt+F4); the picture stays.
TEST_F(ObjectWindowsOnX, TheDumpSwitchShowsTheExtensionsDebuggingWindow) {
    std::filesystem::create_directories(folder.path() + "/Plugins");
    std::filesystem::create_symlink(TW_PLUGIN_DIR "/gifview.so", folder.path() + "/Plugins/gifview.so");
    viewers::CCXEngine engine;
    ASSERT_EQ(engine.Start(folder.path()), 0);
    engine.SetInstanceFlags(kCXFlagDump);
    ExtensionTextWindows windows(&engine);
    const std::string gif = folder.path() + "/small.gif";
    int status = 0;
    tw::testing::RunCommand(std::string(tw::testing::kConvert) + " -size 8x4 xc:red -colors 2 " + gif + " 2>&1", &status);
    ASSERT_EQ(status, 0) << "ImageMagick made no GIF";
    const std::string bytes = folder.Get("small.gif");
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());

    Result r = -9;
    CCXViewWindow* w = OpenViewerWindow(engine, data, 40, 40, "Picture", 100, &r);
    ASSERT_NE(w, nullptr) << r;
    winds.push_back(w);
    const void* instance = w->Viewer()->Instance();
    ASSERT_NE(instance, nullptr);
    CTextWindow* dump = windows.WindowOf(instance);
    ASSERT_NE(dump, nullptr) << "no debugging window";
    ASSERT_TRUE(ui::test::PumpUntil([&] { return ws.IsWindowVisible(dump->Hwnd()); }));
    // the first line: offset, the first 16 bytes, the text
    char first[80];
    std::snprintf(first, sizeof first, "0000  %02X %02X %02X %02X %02X %02X ", std::uint8_t(bytes[0]), std::uint8_t(bytes[1]),
                  std::uint8_t(bytes[2]), std::uint8_t(bytes[3]), std::uint8_t(bytes[4]), std::uint8_t(bytes[5]));
    EXPECT_EQ(dump->Text().rfind(first, 0), 0u) << dump->Text();
    EXPECT_NE(dump->Text().find("|GIF89a"), std::string::npos) << dump->Text();
    int width = 0;
    const std::string shot = Shot(dump, "extension-window", &width);
    EXPECT_GT(Count(shot, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 0x60 && g < 0x60 && b < 0x60; }),
              300)
        << "the dump is drawn";
    // closed by the user: the window goes, the picture's window stays
    ui::Point p = ws.ClientToScreen(dump->Hwnd(), {60, 60});
    Run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    ASSERT_TRUE(Until([&] { return ws.IsChild(dump->Hwnd(), ws.GetFocus()); })) << "the click did not reach the window";
    Run("xdotool key alt+F4");
    ASSERT_TRUE(Until([&] { return windows.WindowOf(instance) == nullptr; })) << "the debugging window stayed";
    EXPECT_TRUE(fw::WindowAlive(w->Hwnd()));
}

}  // namespace
}  // namespace tw::client
