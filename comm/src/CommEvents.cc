/*
 * Posts window messages when watched file descriptors become ready, and reads two debug switches
 * from the settings file. The target window and the enabled flag are shared by the whole process.
 * WatchCommFd registers a callback on the main event loop that goes through PostCommEvent, so both
 * values are looked up again when each event fires.
 */
#include "tw/comm/CommEvents.h"

#include <string>

#include "tw/comm/CSerWin.h"
#include "tw/foundation/Shell.h"
#include "tw/platform/Profile.h"

namespace tw::comm {

namespace {
platform::WindowHandle gWindow = 0;
bool gEnabled = true;
}  // namespace

void SetCommEventWindow(platform::WindowHandle window) { gWindow = window; }
platform::WindowHandle CommEventWindow() { return gWindow; }
void SetCommEventsEnabled(bool on) { gEnabled = on; }
bool CommEventsEnabled() { return gEnabled; }

void ReadCommSwitches() {
    std::string ini = foundation::ShellString(foundation::kStrIniName);
    if (ini.empty()) return;
    // The present value is the default, so a missing key leaves events as they were; a missing
    // Serial key, in contrast, turns the trace off.
    gEnabled = platform::GetPrivateProfileInt("DEBUG", "TWPEvents", gEnabled ? 1 : 0, ini.c_str()) != 0;
    SetSerialTrace(platform::GetPrivateProfileInt("DEBUG", "Serial", 0, ini.c_str()) != 0);
}

bool PostCommEvent(std::intptr_t lParam) {
    if (!gEnabled) return false;
    return platform::EventLoop::Main().Post(gWindow, platform::kMsgCommEvent, 0, lParam);
}

void WatchCommFd(int fd, bool writable, bool readOnce) {
    if (!gEnabled || fd < 0) return;
    unsigned events = platform::kFdReadable | (writable ? platform::kFdWritable : 0u);
    platform::EventLoop::Main().WatchFd(fd, events, [writable, readOnce](int f, unsigned ev) {
        // One wake can post both messages: 1 for writable, then 2 for readable, hangup or error.
        if (ev & platform::kFdWritable) PostCommEvent(1);
        if (ev & (platform::kFdReadable | platform::kFdHangup | platform::kFdError)) {
            PostCommEvent(2);
            // Dropping read interest keeps unread bytes from posting again until RearmCommFd
            // restores it.
            if (readOnce) platform::EventLoop::Main().SetFdEvents(f, writable ? platform::kFdWritable : 0u);
        }
    });
}

void RearmCommFd(int fd, bool writable) {
    if (!gEnabled || fd < 0) return;
    platform::EventLoop::Main().SetFdEvents(fd, platform::kFdReadable | (writable ? platform::kFdWritable : 0u));
}

bool CommFdArmed(int fd) {
    return gEnabled && fd >= 0 && (platform::EventLoop::Main().FdEventsWatched(fd) & platform::kFdReadable);
}

// This watch ignores the enabled switch, since it posts no message.
void WatchCommFdWith(int fd, std::function<void(int)> onReadable) {
    if (fd < 0) return;
    platform::EventLoop::Main().WatchFd(fd, platform::kFdReadable,
                                        [cb = std::move(onReadable)](int f, unsigned) { cb(f); });
}

void UnwatchCommFd(int fd) {
    if (fd >= 0) platform::EventLoop::Main().UnwatchFd(fd);
}

}  // namespace tw::comm
