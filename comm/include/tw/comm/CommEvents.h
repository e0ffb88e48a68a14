// The wake-up of the communications stack: devices post message 9912 to
// one window of the program's event loop when they have something for the
// stack to do, and watch their descriptors through the loop.
#pragma once

#include <cstdint>
#include <functional>

#include "tw/platform/EventLoop.h"

namespace tw::comm {

// The window that receives the devices' event message (0: the loop's thread
// handler). Default 0.
void SetCommEventWindow(platform::WindowHandle window);
platform::WindowHandle CommEventWindow();

// The TWPEvents switch: while off, devices post nothing and watch nothing.
// Default on.
void SetCommEventsEnabled(bool on);
bool CommEventsEnabled();

// Reads the switches of section DEBUG of the program's INI file:
// TWPEvents (this switch; default its current value) and Serial (the
// serial port's trace; default off). Devices call it when they are made.
void ReadCommSwitches();

// Posts message 9912 with lParam (1 a write finished, 2 a read finished or
// input waits) to the event window of the main loop, unless one is already
// waiting there or the switch is off. Returns true when one was queued.
bool PostCommEvent(std::intptr_t lParam);

// Watches fd on the main loop: readable input posts the event with 2,
// writability (when asked for) with 1. Nothing while the switch is off. With
// readOnce, input posts once and the input watch then rests until RearmCommFd,
// so unread input does not post again at every look at the descriptors.
void WatchCommFd(int fd, bool writable, bool readOnce = false);
// Watches fd's input again after the device has read from it (readOnce).
void RearmCommFd(int fd, bool writable);
// True while fd's input watch is armed: input that arrives will be noticed and posted.
bool CommFdArmed(int fd);
// Watches fd on the main loop for input, calling onReadable(fd) for it
// (even while the switch is off: the callback decides what to post).
void WatchCommFdWith(int fd, std::function<void(int)> onReadable);
// Stops watching fd (nothing when it was not watched).
void UnwatchCommFd(int fd);

}  // namespace tw::comm
