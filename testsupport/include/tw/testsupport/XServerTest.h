// A test fixture on an X server of the test's own: Xvfb started, the window system's display
// opened on it, shell commands run while the windows are served, waits with a cap; when the
// test failed, the screen as it stood is kept as a PNG before anything closes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/testsupport/XPeers.h"

namespace tw::platform::ui::test {

class XServerTest : public ::testing::Test {
protected:
    // A derived fixture calls this first and returns when HasFatalFailure() answers true.
    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        display = OpenDisplay();
        ASSERT_NE(display, nullptr) << "cannot open " << server.name();
    }
    // Keeps the screen of a failed test, then StopOnX and CloseDisplay; a derived fixture overrides
    // those instead.
    void TearDown() override {
        if (HasFailure() && display) KeepScreen();
        StopOnX();
        CloseDisplay();
    }

    // The display for the window system; nullptr when it cannot open.
    virtual std::unique_ptr<XDisplay> OpenDisplay() { return XDisplay::Open(server.name().c_str()); }
    // What the fixture started on the display goes, before the display closes.
    virtual void StopOnX() {}
    virtual void CloseDisplay() { display.reset(); }
    // Work of the program's own done each round of Until (posted commands, for one).
    virtual void Serve() {}

    // A shell command's output, run with the display set while the windows are served;
    // "<timeout>" after the cap (seconds).
    std::string Run(const std::string& command, int capSeconds = 60) {
        return RunServing(server.name(), command, capSeconds);
    }
    // Serves the windows (and Serve) until done answers true; false after the cap (seconds).
    bool Until(const std::function<bool()>& done, int capSeconds = 60) {
        return PumpUntil(
            [&] {
                Serve();
                return done();
            },
            capSeconds);
    }

    Xvfb server;
    std::unique_ptr<XDisplay> display;
    WindowSystem& ws = WindowSystem::Get();

private:
    // The whole screen into <suite>.<test>.png in TW_KEEP_SCREENS (else the current folder).
    void KeepScreen() {
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = std::string(t->test_suite_name()) + "." + t->name() + ".png";
        for (char& c : leaf)
            if (c == '/') c = '_';
        const char* dir = std::getenv("TW_KEEP_SCREENS");
        const std::string path = (dir && *dir ? std::string(dir) : std::string(".")) + "/" + leaf;
        ws.PumpPending();
        const std::string said = Run("import -window root '" + path + "' && echo kept", 30);
        std::cerr << (said.find("kept") != std::string::npos ? "the screen at the failure is in " + path
                                                               : "the screen could not be kept: " + said)
                  << "\n";
    }
};

// An XServerTest around a world (an application set up as a program sets it up): the world is
// made before the display opens, so that the display serves its window system, started with
// Start once it is open, and ended before it closes.
template <class World, void (World::*Start)()>
class WorldOnX : public XServerTest {
protected:
    std::unique_ptr<XDisplay> OpenDisplay() override {
        world = std::make_unique<World>();
        return XServerTest::OpenDisplay();
    }
    void SetUp() override {
        XServerTest::SetUp();
        if (HasFatalFailure()) return;
        (world.get()->*Start)();
    }
    void StopOnX() override { world.reset(); }

    std::unique_ptr<World> world;
};

}  // namespace tw::platform::ui::test
