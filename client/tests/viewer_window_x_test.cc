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

}  // namespace
}  // namespace tw::client
