// A fault in a guarded call shows the crash box from a fresh process of the
// program: headless it answers Abort by itself; on an X server (an Xvfb of the
// test's own) the box is a window, and Enter on its default button, Abort,
// makes the guarded call return -1.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tw/testsupport/XPeers.h"

namespace tw::framework {
namespace {

// Runs a shell command and returns what it printed.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(CrashBox, HeadlessTheBoxProcessAnswersAbort) {
    std::string out = Capture("env -u DISPLAY timeout -k 5 120 " TW_CRASHBOX_DEMO " 2>/dev/null");
    EXPECT_NE(out.find("guarded call returned -1"), std::string::npos) << "the demo's output (cut at 120 s): " << out;
}

TEST(CrashBox, OnTheScreenAbortEndsTheGuardedCall) {
    platform::ui::test::Xvfb server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    std::string env = "DISPLAY=" + server.name() + " ";
    // The demo ends once the box is answered; a box nobody answers ends it after 120 s.
    FILE* demo = popen((env + "timeout -k 5 120 " TW_CRASHBOX_DEMO " 2>/dev/null").c_str(), "r");
    ASSERT_NE(demo, nullptr);
    // Waits for the box's window (xdotool's own wait, with a loud cap of 30 s), then
    // presses Enter over it.
    std::string id = Capture(env + "timeout 30 xdotool search --sync --name 'Exception Detected' 2>/dev/null");
    ASSERT_FALSE(id.empty()) << "no crash box window within 30 s";
    id = id.substr(0, id.find('\n'));
    Capture(env + "xdotool mousemove --window " + id + " 20 20 key Return");
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, demo)) out += buf;
    pclose(demo);
    EXPECT_NE(out.find("guarded call returned -1"), std::string::npos) << "the demo's output (cut at 120 s): " << out;
}

}  // namespace
}  // namespace tw::framework
