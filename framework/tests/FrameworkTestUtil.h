// Helpers of the framework tests: a white canvas as the port, outside tools, PPM images.
#pragma once

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tw/foundation/Handles.h"
#include "tw/framework/CWin.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/testsupport/XServerTest.h"
#include "tw/testsupport/RunCommand.h"

namespace tw::framework::test {

namespace gfx = tw::platform::gfx;

// Puts bytes into a handle as a parcel answers GetData; 0.
inline Result PutHandle(LBHandle h, const void* p, std::size_t n) {
    foundation::SetHandleSize(h, std::uint32_t(n));
    foundation::HandleState st{};
    std::memcpy(foundation::HLock(h, &st), p, n);
    foundation::HUnlock(h, st);
    return 0;
}

// Runs a shell command and answers what it printed.
inline std::string Shell(const std::string& cmd) {
    int status = 0;
    return tw::testing::RunCommand(cmd, &status);
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A binary PPM (P6, maxval 255) as a 32-bit surface.
inline std::optional<gfx::Surface> ParsePpm(const std::string& ppm) {
    int w = 0, h = 0, maxv = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &used) != 3 || maxv != 255) return std::nullopt;
    std::size_t at = std::size_t(used) + 1;
    if (ppm.size() < at + std::size_t(w) * std::size_t(h) * 3) return std::nullopt;
    gfx::Surface s(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(ppm.data() + at + (std::size_t(y) * w + x) * 3);
            s.SetPixel(x, y, (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
        }
    return s;
}

// Number of pixels whose colours differ (sizes must match; -1 when they do not).
inline long Differences(const gfx::Surface& a, const gfx::Surface& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    long n = 0;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        for (std::int32_t x = 0; x < a.Width(); ++x) n += a.GetColor(x, y) != b.GetColor(x, y);
    return n;
}

// Menu resource data (type 4, big-endian), item by item: a popup's items follow it; `last`
// marks the last item of its level.
class MenuBytes {
public:
    MenuBytes& Popup(const char* text, bool last = false) {
        U16(0x10 | (last ? 0x80 : 0));
        Str(text);
        return *this;
    }
    MenuBytes& Item(int id, const char* text, bool last = false) {
        U16(last ? 0x80 : 0);
        U16(id);
        Str(text);
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return d_; }

private:
    void U16(int v) { d_.push_back(std::uint8_t(v >> 8)), d_.push_back(std::uint8_t(v)); }
    void Str(const char* s) { d_.insert(d_.end(), s, s + std::char_traits<char>::length(s) + 1); }
    std::vector<std::uint8_t> d_{0, 0, 0, 0};
};

// A white surface of the given depth as the current port, for the life of the object.
struct Port {
    gfx::SurfacePtr surface;
    gfx::DeviceContext dc;
    Port(std::int32_t w, std::int32_t h, int depth = 32)
        : surface(std::make_shared<gfx::Surface>(w, h, depth)), dc(surface) {
        surface->Clear(surface->ValueOfColor(gfx::Rgb(255, 255, 255)));
        gDC = &dc;
    }
    ~Port() { gDC = nullptr; }
};

// The framework over a fresh headless window system: the test font, the palette and font mapper,
// an empty window table and the framework's window class.
inline void StartHeadlessFramework() {
    auto& ws = tw::platform::ui::WindowSystem::Get();
    ws.Reset();
    tw::platform::Message m;
    while (tw::platform::EventLoop::Main().PeekMessage(m, tw::platform::PeekMode::kRemove)) {
    }
    gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    Grfx::ResetGraphics();
    Grfx::BuildPalette();
    Grfx::InitFonts();
    WindowTable().Clear();
    ws.RegisterClass(kFrameworkClass, &TWStubWinProc, 5);
}

inline void StopHeadlessFramework() {
    gCurrentHandler = nullptr;
    Grfx::ResetGraphics();
    gfx::fonts::UseOnlyFile("");
    tw::platform::ui::WindowSystem::Get().Reset();
}

// The framework on an X server (":n"): the display opened and attached to a fresh window system,
// then the test font, palette, font mapper, window table and class as headless. Null when the
// display cannot be opened.
inline std::unique_ptr<tw::platform::ui::XDisplay> StartFrameworkOnX(const std::string& server) {
    tw::platform::ui::WindowSystem::Get().Reset();
    gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    auto display = tw::platform::ui::XDisplay::Open(server.c_str());
    if (!display) return nullptr;
    Grfx::ResetGraphics();
    Grfx::BuildPalette();
    Grfx::InitFonts();
    WindowTable().Clear();
    tw::platform::ui::WindowSystem::Get().RegisterClass(kFrameworkClass, &TWStubWinProc, 5);
    return display;
}

// Ends it: the windows go before the display closes.
inline void StopFrameworkOnX(std::unique_ptr<tw::platform::ui::XDisplay>& display) {
    gCurrentHandler = nullptr;
    Grfx::ResetGraphics();
    tw::platform::ui::WindowSystem::Get().Reset();
    display.reset();
    gfx::fonts::UseOnlyFile("");
}

// A test of the framework's windows on an Xvfb of its own (started and ended as above).
class FrameworkOnX : public tw::platform::ui::test::XServerTest {
protected:
    std::unique_ptr<tw::platform::ui::XDisplay> OpenDisplay() override { return StartFrameworkOnX(server.name()); }
    void CloseDisplay() override { StopFrameworkOnX(display); }
};

}  // namespace tw::framework::test
