// Shared set-up of the window tests: a manual clock, a fresh window system
// and a log of the messages that recording windows receive.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tw/platform/Clock.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::platform::ui::test {

// Function-local static, so the same log is shared by every test in the process; SetUp empties it.
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
// Filled by RecordingProc at WM_NCCREATE and emptied in SetUp. Entries are not removed when a
// window is destroyed, so its DESTROY and NCDESTROY lines can still be logged under its name.
inline std::map<HWND, std::string>& Names() {
    static std::map<HWND, std::string> names;
    return names;
}
// The name the next window created by a test takes.
inline std::string& PendingName() {
    static std::string name;
    return name;
}
// Answers of WM_MOUSEACTIVATE by window name (default: the default processing).
inline std::map<std::string, int>& MouseActivateAnswer() {
    static std::map<std::string, int> answers;
    return answers;
}

// A null result keeps a message out of the log, so adding a case here adds lines to what tests
// see.
inline const char* MessageName(std::uint32_t m) {
    switch (m) {
        case WM_NCCREATE: return "NCCREATE";
        case WM_CREATE: return "CREATE";
        case WM_SIZE: return "SIZE";
        case WM_MOVE: return "MOVE";
        case WM_SHOWWINDOW: return "SHOW";
        case WM_NCACTIVATE: return "NCACTIVATE";
        case WM_ACTIVATE: return "ACTIVATE";
        case WM_SETFOCUS: return "SETFOCUS";
        case WM_KILLFOCUS: return "KILLFOCUS";
        case WM_DESTROY: return "DESTROY";
        case WM_NCDESTROY: return "NCDESTROY";
        case WM_LBUTTONDOWN: return "LDOWN";
        case WM_LBUTTONUP: return "LUP";
        case WM_KEYDOWN: return "KEYDOWN";
        case WM_CHAR: return "CHAR";
        case WM_COMMAND: return "COMMAND";
        case WM_PAINT: return "PAINT";
        case WM_TIMER: return "TIMER";
        case WM_CAPTURECHANGED: return "CAPTURECHANGED";
        case WM_MDIACTIVATE: return "MDIACTIVATE";
        case WM_USER: return "USER";
        default: return nullptr;
    }
}

// A window that logs "name:MESSAGE[ value]" and then does the default.
inline std::intptr_t RecordingProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    auto& ws = WindowSystem::Get();
    // A handle that already has a name keeps it. A "Rec" window created without Make takes
    // whatever name was pending last.
    if (msg == WM_NCCREATE && !Names().count(h)) Names()[h] = PendingName();
    const char* name = MessageName(msg);
    if (name && Names().count(h)) {
        std::string line = Names()[h] + ":" + name;
        // Any nonzero wParam becomes 1: activation by click (WA_CLICKACTIVE, 2) on window "a" logs
        // "a:ACTIVATE1", just like WA_ACTIVE.
        if (msg == WM_NCACTIVATE || msg == WM_SHOWWINDOW || msg == WM_ACTIVATE) line += wp ? "1" : "0";
        // Only the low word is kept. For WM_COMMAND that is the id, and the notification code in
        // the high word is dropped: 0x00010007 logs " 7".
        if (msg == WM_CHAR || msg == WM_COMMAND) line += " " + std::to_string(wp & 0xFFFF);
        if (msg == WM_LBUTTONDOWN) line += " " + std::to_string(PointX(lp)) + "," + std::to_string(PointY(lp));
        Log().push_back(line);
    }
    // Looking up with count first keeps operator[] from inserting an answer of 0 for windows that
    // have none, which would bypass the default processing from then on.
    if (msg == WM_MOUSEACTIVATE && Names().count(h) && MouseActivateAnswer().count(Names()[h]))
        return MouseActivateAnswer()[Names()[h]];
    return ws.DefWindowProc(h, msg, wp, lp);
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ws.Reset();
        EventLoop::Main().ClearShutdownRequest();
        platform::Message m;
        while (EventLoop::Main().PeekMessage(m, PeekMode::kRemove)) {
        }
        // Cleared after the reset and the drain, so that anything logged during them does not
        // reach the test.
        Log().clear();
        Names().clear();
        MouseActivateAnswer().clear();
        ws.RegisterClass("Rec", RecordingProc);
    }
    void TearDown() override {
        ws.Reset();
        platform::Message m;
        while (EventLoop::Main().PeekMessage(m, PeekMode::kRemove)) {
        }
    }
    HWND Make(const std::string& name, std::uint32_t style, const Rect& r, HWND parent = 0,
              std::uint32_t ex = 0, int id = 0) {
        // Names are given before creation through the next handle the loop will use.
        PendingName() = name;
        return ws.CreateWindowEx(ex, "Rec", name, style, r, parent, std::uintptr_t(id));
    }
    void Click(int x, int y, int button = 0) {
        ws.QueueInput({InputEvent::kMove, {x, y}});
        ws.QueueInput({InputEvent::kButtonDown, {x, y}, button});
        ws.QueueInput({InputEvent::kButtonUp, {x, y}, button});
    }
    void Key(int vk, std::uint8_t ch = 0) {
        ws.QueueInput({InputEvent::kKeyDown, {}, 0, vk, ch});
        ws.QueueInput({InputEvent::kKeyUp, {}, 0, vk, ch});
    }
    // Returns a copy and empties the log, so each call yields only the messages since the previous
    // one.
    std::vector<std::string> TakeLog() {
        auto out = Log();
        Log().clear();
        return out;
    }

    ManualClock clock;
    // Declared after clock because it refers to it: members are destroyed in reverse order, so the
    // scope ends while the clock still exists. Both outlive TearDown.
    ScopedClock scoped{clock};
    WindowSystem& ws = WindowSystem::Get();
};

}  // namespace tw::platform::ui::test
