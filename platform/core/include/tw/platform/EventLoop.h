// The program's one message loop: posted messages, timers, watched file
// descriptors and a wake-up that works from a signal handler.
//
// Both programs are single-threaded. Every wait of a program ends in this
// loop: the window framework's GetMessage round, the console pump, and the
// server's task kernel when a round of its tasks finds nothing to do
// (WaitForWork). Windows are message targets: a window registers a handler
// and messages posted to its handle are dispatched to it; messages for
// window 0 go to the loop's thread handler.
//
// Time comes from the project clock (Clock.h). On a ManualClock the loop never blocks for
// time: a wait that would sleep until a timer or a time-out moves the
// clock forward to that moment instead, so that tests drive time and never
// sleep. Descriptors are still polled (without waiting while a timer or a
// time-out is pending); with nothing timed pending, a wait blocks on the
// descriptors and the wake-up as it does on the real clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "tw/platform/Clock.h"

namespace tw::platform {

// A message target; 0 addresses the loop itself (a thread message).
using WindowHandle = std::uintptr_t;

// Message numbers the loop produces or that several components share.
enum MessageCode : std::uint32_t {
    kMsgNull = 0x0000,
    kMsgDestroy = 0x0002,
    kMsgClose = 0x0010,
    kMsgQuit = 0x0012,
    kMsgKeyDown = 0x0100,
    kMsgKeyUp = 0x0101,
    kMsgChar = 0x0102,
    kMsgCommand = 0x0111,
    kMsgSysCommand = 0x0112,
    kMsgTimer = 0x0113,
    kMsgEnterIdle = 0x0121,
    kMsgUser = 0x0400,
    // An orderly shutdown was asked for (SIGTERM, SIGINT); wParam is the signal.
    kMsgShutdownRequest = 0x0400 + 0x7F0,
    // The communications wake-up: a device has something to do. Never
    // waiting in the queue twice for the same window.
    kMsgCommEvent = 9912,
};

struct Message {
    WindowHandle window = 0;
    std::uint32_t code = kMsgNull;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::uint64_t time = 0;  // loop clock, ms, when it was queued
};

// A window procedure: handles one message, returns its result.
using MessageHandler = std::function<std::intptr_t(const Message&)>;
// Called when a timer's message is dispatched (window, timer id).
using TimerCallback = std::function<void(WindowHandle, std::uintptr_t)>;
// Called from the loop's poll step with the events that happened.
using FdCallback = std::function<void(int fd, unsigned events)>;
// Tells whether a watched source already holds input read off its descriptor (a
// library's own event queue), which would never make the descriptor readable again.
using FdBuffered = std::function<bool()>;

// Descriptor events, for WatchFd and its callback.
enum FdEvents : unsigned {
    kFdReadable = 1,
    kFdWritable = 2,
    kFdHangup = 4,  // reported whether asked for or not
    kFdError = 8,   // reported whether asked for or not
};

enum class PeekMode { kKeep, kRemove };

class EventLoop {
public:
    // A loop on the process's current clock (CurrentClock(), looked up at
    // each use, so that a test's ScopedClock drives it).
    EventLoop();
    // A loop on the given clock; the clock must outlive the loop.
    explicit EventLoop(platform::Clock& clock);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // The process's loop, on the current clock; created on first use and never destroyed.
    static EventLoop& Main();

    // The clock's time in ms.
    std::uint64_t Now() const;
    platform::Clock& clock() const;

    // --- Posting ---------------------------------------------------------
    // Queues msg (its time is set to now). Returns false, queuing nothing,
    // when msg is kMsgCommEvent and one for the same window is waiting.
    bool Post(const Message& msg);
    bool Post(WindowHandle window, std::uint32_t code, std::uintptr_t wParam = 0,
              std::intptr_t lParam = 0);
    // Queues msg keeping its time (a device event's own moment, not yet in
    // the future); a time of 0 or past now is set to now.
    bool PostStamped(const Message& msg);
    // Queues the quit message with the exit code in wParam.
    void PostQuit(int exitCode);
    // Calls the target's handler at once, bypassing the queue; 0 when the
    // target has no handler.
    std::intptr_t Send(const Message& msg);
    // True when a message with this code (and window, unless anyWindow) is
    // queued; nothing is removed.
    bool IsQueued(std::uint32_t code, WindowHandle window, bool anyWindow = false) const;
    // Messages queued now (timers that are due are counted once queued).
    std::size_t QueuedCount() const;

    // --- Taking messages -------------------------------------------------
    // Non-waiting: polls descriptors and timers, then gives the first queued
    // message with minCode <= code <= maxCode (both 0: any). Returns false
    // when there is none.
    bool PeekMessage(Message& out, PeekMode mode, std::uint32_t minCode = 0,
                     std::uint32_t maxCode = 0);
    // Waits for the next message and removes it. Returns false when it is
    // the quit message (still stored in out), true otherwise.
    bool GetMessage(Message& out);
    // Hands msg to its timer callback, its window's handler or the thread
    // handler; returns the handler's result, 0 when nobody takes it.
    std::intptr_t Dispatch(const Message& msg);
    // GetMessage and Dispatch until the quit message; returns its exit code.
    int Run();
    // Waits until a message is queued, or max_ms have passed (negative:
    // no limit). Descriptor callbacks run and due timers are queued while
    // it waits; nothing is removed. Returns true when a message is queued.
    bool WaitForWork(std::int64_t max_ms);
    // Waits ms whatever is queued: descriptor callbacks run and due timers
    // are queued meanwhile. On a manual clock it moves the clock by ms.
    void Sleep(std::int64_t ms);

    // --- Targets ---------------------------------------------------------
    // Creates a window target with its handler; never returns 0.
    WindowHandle AddWindow(MessageHandler handler);
    // Replaces the handler of a target; false when the window is unknown.
    bool SetWindowHandler(WindowHandle window, MessageHandler handler);
    // Removes a target with its timers and queued messages; false when unknown.
    bool RemoveWindow(WindowHandle window);
    bool IsWindow(WindowHandle window) const;
    // Handler for messages to window 0 (none: they are dropped).
    void SetThreadHandler(MessageHandler handler);

    // --- Timers ----------------------------------------------------------
    // Starts (or restarts) timer id of window: every periodMs a kMsgTimer
    // message (wParam id) is queued for it, never more than one waiting.
    // With a callback the dispatch calls it instead of the window handler.
    // Returns id, or 0 when the window is neither 0 nor a known target.
    std::uintptr_t SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs,
                            TimerCallback callback = {});
    // Stops the timer and drops its waiting message; false when there is none.
    bool KillTimer(WindowHandle window, std::uintptr_t id);
    // Ms until the earliest timer is due (0: due now), -1 when no timer runs.
    std::int64_t NextTimerDelay() const;

    // --- Descriptors -----------------------------------------------------
    // Watches fd for events (kFdReadable, kFdWritable); callback runs from
    // the poll step. Watching a descriptor again replaces its watch.
    // Returns false when fd is negative. With buffered, a poll step never blocks while it
    // says input waits, and runs the callback (as readable) for that input.
    bool WatchFd(int fd, unsigned events, FdCallback callback, FdBuffered buffered = {});
    // Changes the events of a watch; false when fd is not watched.
    bool SetFdEvents(int fd, unsigned events);
    // The events a watch asks for now; 0 when fd is not watched.
    unsigned FdEventsWatched(int fd) const;
    // Stops watching fd; false when it was not watched.
    bool UnwatchFd(int fd);

    // --- Wake-up ---------------------------------------------------------
    // Ends a wait in progress. Safe to call from a signal handler.
    void Wake();
    // Asks for an orderly shutdown: queues kMsgShutdownRequest (wParam sig)
    // for window 0 at the next poll step. Safe to call from a signal handler.
    void RequestShutdown(int sig);
    // True once RequestShutdown has been called.
    bool ShutdownRequested() const;
    // Clears the request so that a later one is reported again.
    void ClearShutdownRequest();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace tw::platform
