// The window system on a real X server (Xvfb started by the test), driven by
// xdotool; screenshots by xwd through ImageMagick; the clipboard through xclip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <unistd.h>

#include "UiTestUtil.h"
#include "tw/testsupport/XPeers.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/gfx/Png.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/XDisplay.h"

namespace tw::platform::ui::test {
namespace {

using Lines = std::vector<std::string>;

class XDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ws.Reset();
        Log().clear();
        Names().clear();
        ws.RegisterClass("Rec", RecordingProc);
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        display = XDisplay::Open(server.name().c_str());
        ASSERT_NE(display, nullptr) << "cannot open " << server.name();
    }
    void TearDown() override {
        ws.Reset();
        display.reset();
        gfx::fonts::UseOnlyFile("");
    }
    HWND Make(const std::string& name, std::uint32_t style, const Rect& r, HWND parent = 0) {
        PendingName() = name;
        return ws.CreateWindowEx(0, "Rec", name, style, r, parent, 1);
    }
    std::string Run(const std::string& cmd) { return RunServing(server.name(), cmd); }
    // Waits until the log holds `line`.
    bool LogHas(const std::string& line) {
        return PumpUntil([&] { return std::find(Log().begin(), Log().end(), line) != Log().end(); });
    }

    Xvfb server;
    WindowSystem& ws = WindowSystem::Get();
    std::unique_ptr<XDisplay> display;
};

TEST_F(XDisplayTest, ClicksKeysAndMenuChoicesReachTheRightWindows) {
    HWND top = Make("T", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{100, 100, 500, 400});
    HWND child = Make("C", WS_CHILD | WS_VISIBLE, Rect{20, 20, 220, 120}, top);
    std::vector<std::uint8_t> d{0, 0, 0, 0};
    auto u16 = [&](int v) { d.push_back(std::uint8_t(v >> 8)), d.push_back(std::uint8_t(v)); };
    auto str = [&](const char* s) { d.insert(d.end(), s, s + std::strlen(s) + 1); };
    u16(MF_POPUP | MF_END); str("&File");
    u16(0); u16(101); str("&Open");
    u16(MF_END); u16(102); str("&Close");
    ws.SetMenu(top, ws.LoadMenu(d.data(), d.size()));
    ws.SetFocus(child);
    ASSERT_TRUE(PumpUntil([&] { return ws.GetFocus() == child; }));
    Log().clear();
    Point c = ws.ClientToScreen(child, {30, 40});
    Run("xdotool mousemove " + std::to_string(c.x) + " " + std::to_string(c.y) + " click 1");
    EXPECT_TRUE(LogHas("C:LDOWN 30,40")) << "the click in the child";
    // A layout that holds the e acute on a key of its own: xdotool then presses that key
    // instead of lending a spare key the character for a moment and taking it back, which
    // a loaded client may read only after the loan has ended.
    Run("setxkbmap -layout fr");
    Run("xdotool type --delay 20 'h\xC3\xA9'");
    EXPECT_TRUE(LogHas("C:CHAR 233")) << "the typed e acute in Windows-1252";
    EXPECT_TRUE(LogHas("C:CHAR 104"));
    // The menu: File on the bar, then Close below it. The second click may come before
    // the pull-down shows: it waits in the queue for the menu loop, which places it.
    Rect wr = ws.GetWindowRect(top);
    int barX = wr.left + 15, barY = wr.top + 4 + 20 + 10;
    Run("xdotool mousemove " + std::to_string(barX) + " " + std::to_string(barY) + " click 1 mousemove " +
        std::to_string(barX + 10) + " " + std::to_string(barY + 10 + 18 + 9) + " click 1");
    EXPECT_TRUE(LogHas("T:COMMAND 102")) << "the menu choice";
}

// A key that came while a message waited is held back until the loop has run dry. A program
// whose loop is the event loop's own (the server's console: no window system round around it)
// must still get it, though no later event from the display comes to carry it.
TEST_F(XDisplayTest, AKeyHeldBackWhileAMessageWaitedReachesALoopOfTheEventLoopsOwn) {
    HWND top = Make("T", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{100, 100, 400, 300});
    ws.SetFocus(top);
    ASSERT_TRUE(PumpUntil([&] { return ws.GetFocus() == top; }));
    // The pointer over the window: with no window manager the keys go where it is.
    Point c = ws.ClientToScreen(top, {50, 50});
    Run("xdotool mousemove " + std::to_string(c.x) + " " + std::to_string(c.y));
    ASSERT_TRUE(PumpUntil([&] { return !ws.InputPending(); }));
    Log().clear();
    auto& loop = EventLoop::Main();
    const std::string key = "export DISPLAY=" + server.name() + "; timeout 20 xdotool key Return";
    ASSERT_EQ(std::system(key.c_str()), 0);
    // The press and the release read off the connection, not yet handed on.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ws.InputPending() && std::chrono::steady_clock::now() < until) {
        display->Poll();
        if (!ws.InputPending()) usleep(1000);
    }
    ASSERT_TRUE(ws.InputPending()) << "the key never came from the X server";
    loop.Post(0, kMsgUser);
    ws.DeliverInput();
    ASSERT_TRUE(ws.InputPending()) << "the key went ahead of the waiting message";
    auto keyDown = [&] { return std::find(Log().begin(), Log().end(), "T:KEYDOWN") != Log().end(); };
    while (!keyDown() && std::chrono::steady_clock::now() < until) {
        Message m;
        while (loop.PeekMessage(m, PeekMode::kRemove)) loop.Dispatch(m);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!keyDown()) loop.WaitForWork(std::max<std::int64_t>(1, left.count()));
    }
    EXPECT_TRUE(keyDown()) << "the held key never reached the window";
}

TEST_F(XDisplayTest, TheScreenShowsTheHeadlessSurfacesPixelForPixel) {
    HWND top = Make("Shot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{50, 60, 350, 260});
    auto menuData = std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0x90, '&', 'F', 'i', 'l', 'e', 0, 0, 0x80, 0, 101, 'O', 0};
    ws.SetMenu(top, ws.LoadMenu(menuData.data(), menuData.size()));
    ws.SetScrollRange(top, SB_VERT, 0, 50, true);
    ASSERT_TRUE(PumpUntil([&] { return ws.GetActiveWindow() == top; }));
    ws.PumpPending();
    unsigned long xid = display->XWindowOf(top);
    std::string ppm = Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- -depth 8 ppm:-");
    ASSERT_GT(ppm.size(), 20u) << ppm;
    // P6 header (comment lines dropped): magic, width, height, maximum, then the pixels.
    std::string clean;
    std::size_t at = 0;
    for (int lines = 0; lines < 3 && at < ppm.size();) {
        std::size_t eol = ppm.find('\n', at);
        if (eol == std::string::npos) break;
        if (ppm[at] != '#') clean += ppm.substr(at, eol - at) + " ", ++lines;
        at = eol + 1;
    }
    int w = 0, h = 0, max = 0;
    ASSERT_EQ(std::sscanf(clean.c_str(), "P6 %d %d %d", &w, &h, &max), 3) << clean;
    const auto* px = reinterpret_cast<const std::uint8_t*>(ppm.data()) + at;
    auto surface = ws.SurfaceOf(top);
    ASSERT_EQ(w, surface->Width());
    ASSERT_EQ(h, surface->Height());
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            gfx::ColorRef c = surface->GetColor(x, y);
            const std::uint8_t* p = px + (std::size_t(y) * w + x) * 3;
            if (p[0] != gfx::RedOf(c) || p[1] != gfx::GreenOf(c) || p[2] != gfx::BlueOf(c)) ++differing;
        }
    EXPECT_EQ(differing, 0);
    if (differing) {
        FILE* f = std::fopen("/tmp/tw_ui_shot.ppm", "wb");
        std::fwrite(ppm.data(), 1, ppm.size(), f);
        std::fclose(f);
    }
}

TEST_F(XDisplayTest, TheClipboardIsTheClipboardSelection) {
    Make("T", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{100, 100, 300, 300});
    ws.SetClipboardText("Gr\xFC\xDF" "e \x80");
    EXPECT_EQ(Run("xclip -selection clipboard -o"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    Run("printf 'Z\\303\\274rich' | xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &");
    std::string text;
    ASSERT_TRUE(PumpUntil([&] { return (text = ws.GetClipboardText()) == "Z\xFCrich"; })) << text;
}


TEST_F(XDisplayTest, ClipboardFormatsReachOtherProgramsUnderTheirTargetsAndComeBack) {
    Make("T", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{100, 100, 300, 300});
    std::uint32_t rtf = ws.RegisterClipboardFormat("Rich Text Format");
    std::uint32_t priv = ws.RegisterClipboardFormat("Tarnwick Data Format:33032");
    EXPECT_EQ(ws.RegisterClipboardFormat("rich text FORMAT"), rtf);
    // a 2 x 2 DIB, bottom-up 24-bit rows padded to 8 bytes: red green / blue white
    std::vector<std::uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    dib.resize(40, 0);
    for (std::uint8_t b : {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}) dib.push_back(b);
    std::string rtfText = "{\\rtf1\\ansi Gr\\'fc\\'df}";
    ASSERT_TRUE(ws.OpenClipboard(0));
    ws.EmptyClipboard();
    ws.SetClipboardData(CF_TEXT, {'G', 'r', 0xFC, 0xDF, 0});
    ws.SetClipboardData(rtf, std::vector<std::uint8_t>(rtfText.begin(), rtfText.end()));
    ws.SetClipboardData(priv, {1, 2, 0, 3});
    ws.SetClipboardData(CF_DIB, dib);
    std::string files = std::string("/tmp/a b\xE9") + '\0' + "/x" + '\0' + '\0';
    ws.SetClipboardData(CF_HDROP, std::vector<std::uint8_t>(files.begin(), files.end()));
    ASSERT_TRUE(ws.CloseClipboard());
    std::string targets = Run("xclip -selection clipboard -o -t TARGETS");
    for (const char* t : {"UTF8_STRING", "STRING", "text/rtf", "Rich Text Format", "image/png", "text/uri-list",
                          "Tarnwick Data Format:33032"})
        EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
    EXPECT_EQ(Run("xsel -b -o"), "Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(Run("xclip -selection clipboard -o -t text/rtf"), rtfText);
    EXPECT_EQ(Run("xclip -selection clipboard -o -t 'Tarnwick Data Format:33032' | od -An -tu1 | tr -s ' '"), " 1 2 0 3\n");
    EXPECT_EQ(Run("xclip -selection clipboard -o -t text/uri-list"), "file:///tmp/a%20b%C3%A9\r\nfile:///x\r\n");
    std::string png = Run("xclip -selection clipboard -o -t image/png");
    auto image = gfx::DecodePng(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    ASSERT_TRUE(image.has_value()) << png.size() << " bytes";
    EXPECT_EQ(image->GetColor(0, 0), gfx::Rgb(255, 0, 0));
    EXPECT_EQ(image->GetColor(1, 0), gfx::Rgb(0, 255, 0));
    EXPECT_EQ(image->GetColor(0, 1), gfx::Rgb(0, 0, 255));
    EXPECT_EQ(image->GetColor(1, 1), gfx::Rgb(255, 255, 255));

    // a megabyte goes in pieces (INCR)
    std::string big(1 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = char('a' + i % 26);
    ws.SetClipboardText(big);
    char path[] = "/tmp/tw-clip-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, big.data(), big.size()), ssize_t(big.size()));
    close(fd);
    EXPECT_EQ(Run(std::string("xclip -selection clipboard -o | cmp - ") + path + " && echo same"), "same\n");
    unlink(path);

    // what other programs offer comes back as formats
    Run("printf 'file:///tmp/x%%20y\\r\\n' | xclip -selection clipboard -t text/uri-list -i >/dev/null 2>&1 &");
    std::optional<std::vector<std::uint8_t>> list;
    ASSERT_TRUE(PumpUntil([&] { return ws.IsClipboardFormatAvailable(CF_HDROP) && (list = ws.GetClipboardData(CF_HDROP)); }))
        << Run("xclip -selection clipboard -o -t TARGETS");
    std::string want = std::string("/tmp/x y") + '\0' + '\0';
    EXPECT_EQ(std::string(list->begin(), list->end()), want);
    EXPECT_FALSE(ws.IsClipboardFormatAvailable(CF_TEXT));
    Run("printf 'caf\\303\\251 \\342\\230\\203' | xsel -b -i");
    std::string text;
    ASSERT_TRUE(PumpUntil([&] { return (text = ws.GetClipboardText()) == "caf\xE9 ?"; })) << text;
    Run("printf '{\\\\rtf1 x}' | xclip -selection clipboard -t text/rtf -i >/dev/null 2>&1 &");
    std::optional<std::vector<std::uint8_t>> got;
    ASSERT_TRUE(PumpUntil([&] { return (got = ws.GetClipboardData(rtf)).has_value(); }));
    EXPECT_EQ(std::string(got->begin(), got->end()), "{\\rtf1 x}");
}

}  // namespace
}  // namespace tw::platform::ui::test
