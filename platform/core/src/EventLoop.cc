/*
 * Runs a message queue fed by posts, timers and shutdown requests, and serves watched descriptors
 * while it waits. PollSources sits in poll, runs the callbacks of ready descriptors and queues the
 * timers that are due; Take then hands out the oldest matching message. GetMessage alternates the
 * two until a message comes, and Run passes it to Dispatch, which calls the timer's callback or
 * the window's handler. Descriptor callbacks run inside the polling step and not from the queue,
 * so PeekMessage, WaitForWork and Sleep can run them too. Wake ends a wait by writing to an
 * eventfd.
 */
#include "tw/platform/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <unordered_map>
#include <vector>

namespace tw::platform {

namespace {

// Descriptors are polled on every peek that finds nothing, and at least
// once every this many peeks that do find something, so that a flood of
// posted messages cannot starve the sockets.
constexpr unsigned kPollEvery = 32;

// A timer is known by its window and id together. The queued flag is true while its message waits
// in the queue, which holds a slow reader to one waiting tick per timer.
struct Timer {
    WindowHandle window;
    std::uintptr_t id;
    std::uint32_t period;
    std::uint64_t due;
    std::shared_ptr<TimerCallback> callback;
    bool queued;
};

struct Watch {
    int fd;
    unsigned events;
    std::shared_ptr<FdCallback> callback;
    std::shared_ptr<FdBuffered> buffered;
};

short ToPollEvents(unsigned events) {
    short e = 0;
    if (events & kFdReadable) e |= POLLIN;
    if (events & kFdWritable) e |= POLLOUT;
    return e;
}

// Hangup and error are reported by poll even when they were not asked for, so a callback can get
// them on a descriptor watched with no events at all.
unsigned FromPollEvents(short revents) {
    unsigned e = 0;
    if (revents & (POLLIN | POLLPRI)) e |= kFdReadable;
    if (revents & POLLOUT) e |= kFdWritable;
    if (revents & POLLHUP) e |= kFdHangup;
    if (revents & (POLLERR | POLLNVAL)) e |= kFdError;
    return e;
}

}  // namespace

struct EventLoop::Impl {
    explicit Impl(Clock* c) : fixedClock(c) {
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~Impl() {
        if (wakeFd >= 0) close(wakeFd);
    }

    Clock* fixedClock;  // null: the current clock

    // Looked up on each call, so a loop made without a clock follows a later SetCurrentClock.
    Clock& clock() const { return fixedClock ? *fixedClock : CurrentClock(); }
    std::uint64_t Now() const { return std::uint64_t(clock().NowMs()); }
    // Moves a manual clock forward by ms; false on a real clock.
    bool AdvanceManual(std::int64_t ms) {
        auto* manual = dynamic_cast<ManualClock*>(&clock());
        if (!manual) return false;
        manual->AdvanceMs(ms);
        return true;
    }
    std::deque<Message> queue;
    std::unordered_map<WindowHandle, std::shared_ptr<MessageHandler>> windows;
    WindowHandle nextWindow = 0x10;
    std::shared_ptr<MessageHandler> threadHandler;
    std::vector<Timer> timers;
    std::vector<Watch> watches;
    std::vector<pollfd> pollSet;
    std::vector<std::size_t> heldSet;  // entries of pollSet whose source holds input
    unsigned peeksSincePoll = 0;
    int wakeFd = -1;
    // These two are written by RequestShutdown, which may run in a signal handler, hence the type.
    // The handler cannot touch the queue; NoteShutdown later turns them into a message on the
    // loop's own path.
    volatile std::sig_atomic_t shutdownSignal = 0;
    volatile std::sig_atomic_t shutdownPending = 0;
    bool shutdownNoted = false;

    Timer* FindTimer(WindowHandle w, std::uintptr_t id) {
        for (auto& t : timers)
            if (t.window == w && t.id == id) return &t;
        return nullptr;
    }

    void Enqueue(Message m) {
        m.time = Now();
        queue.push_back(m);
    }

    // Queues a message for every timer that is due and has none waiting.
    void QueueDueTimers() {
        if (timers.empty()) return;
        std::uint64_t now = Now();
        for (auto& t : timers) {
            if (t.due > now) continue;
            // The next due time counts from now, not from the missed one, so lost ticks are not
            // made up. A 10 ms timer due at 100 and looked at only at 135 queues one message and
            // is next due at 145.
            t.due = now + t.period;
            if (t.queued) continue;
            t.queued = true;
            Message m;
            m.window = t.window;
            m.code = kMsgTimer;
            m.wParam = t.id;
            Enqueue(m);
        }
    }

    // Gives -1 without timers, which PollSources takes as a wait with no limit, and 0 for an
    // overdue timer. The comparison must come before the subtraction, because the times are
    // unsigned and would wrap.
    std::int64_t NextTimerDelay() const {
        if (timers.empty()) return -1;
        std::uint64_t now = Now();
        std::uint64_t due = UINT64_MAX;
        for (const auto& t : timers) due = std::min(due, t.due);
        return due <= now ? 0 : std::int64_t(due - now);
    }

    // One message per request: shutdownNoted stays set until ClearShutdownRequest, so a second
    // signal in the meantime queues nothing more.
    void NoteShutdown() {
        if (shutdownPending && !shutdownNoted) {
            shutdownNoted = true;
            Message m;
            m.code = kMsgShutdownRequest;
            m.wParam = std::uintptr_t(shutdownSignal);
            Enqueue(m);
        }
    }

    // One poll step: waits up to timeoutMs (negative: no limit) for a
    // descriptor or the wake-up, runs the callbacks of ready descriptors and
    // queues due timers. On a manual clock a positive wait moves the clock
    // instead of sleeping. Returns true when something happened.
    bool PollSources(std::int64_t timeoutMs) {
        peeksSincePoll = 0;
        pollSet.clear();
        // The wake-up descriptor is always entry 0, and the watches follow from 1. The loop over
        // ready entries below relies on that.
        pollSet.push_back(pollfd{wakeFd, POLLIN, 0});
        // A source holding input it already read is served now: its descriptor may stay quiet.
        heldSet.clear();
        for (const auto& w : watches) {
            pollSet.push_back(pollfd{w.fd, ToPollEvents(w.events), 0});
            // The buffered function is called while the watch list is being walked, so it must not
            // add or remove watches.
            if (w.buffered && *w.buffered && (*w.buffered)()) heldSet.push_back(pollSet.size() - 1);
        }
        if (!heldSet.empty()) timeoutMs = 0;

        bool manual = dynamic_cast<ManualClock*>(&clock()) != nullptr;
        int wait;
        if (timeoutMs < 0)
            wait = -1;
        else if (manual)
            wait = 0;
        else
            wait = int(std::min<std::int64_t>(timeoutMs, 1 << 30));

        int n = poll(pollSet.data(), pollSet.size(), wait);
        if (n < 0) n = 0;  // interrupted or failed: nothing ready
        for (std::size_t i : heldSet) {
            // A held source that poll did not report is added to the count, so the callbacks below
            // run even when poll itself found nothing ready.
            if (!pollSet[i].revents) ++n;
            pollSet[i].revents |= POLLIN;
        }
        bool happened = n > 0;

        // The manual clock moves only when no descriptor was ready; otherwise the callbacks run
        // first, at the unchanged time.
        if (n <= 0 && manual && timeoutMs > 0) AdvanceManual(timeoutMs);

        if (n > 0) {
            if (pollSet[0].revents) {
                std::uint64_t v;
                // The first read takes the whole counter, however many wakes it holds, and the
                // next one fails because the descriptor does not block, which ends the loop.
                while (read(wakeFd, &v, sizeof v) > 0) {
                }
            }
            // Copy out first: callbacks may change the watch list.
            std::vector<std::pair<int, unsigned>> ready;
            for (std::size_t i = 1; i < pollSet.size(); ++i)
                if (pollSet[i].revents) ready.emplace_back(pollSet[i].fd, FromPollEvents(pollSet[i].revents));
            for (auto [fd, ev] : ready) {
                std::shared_ptr<FdCallback> cb;
                // The callback is looked up again for each descriptor, so one that an earlier
                // callback unwatched is skipped. Holding the shared pointer keeps the callable
                // alive if it unwatches itself while running.
                for (const auto& w : watches)
                    if (w.fd == fd) cb = w.callback;
                if (cb && *cb) (*cb)(fd, ev);
            }
        }
        NoteShutdown();
        std::size_t before = queue.size();
        QueueDueTimers();
        return happened || queue.size() != before;
    }

    // A range of 0 to 0 means no filter; otherwise both ends are included.
    bool Matches(const Message& m, std::uint32_t lo, std::uint32_t hi) const {
        if (lo == 0 && hi == 0) return true;
        return m.code >= lo && m.code <= hi;
    }

    bool Take(Message& out, PeekMode mode, std::uint32_t lo, std::uint32_t hi) {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (!Matches(*it, lo, hi)) continue;
            out = *it;
            if (mode == PeekMode::kRemove) {
                queue.erase(it);
                // Taking the message out lets the timer queue its next one. A peek that leaves the
                // message in place leaves the flag set as well.
                if (out.code == kMsgTimer)
                    if (Timer* t = FindTimer(out.window, out.wParam)) t->queued = false;
            }
            return true;
        }
        return false;
    }

    template <typename Pred>
    void DropQueued(Pred pred) {
        queue.erase(std::remove_if(queue.begin(), queue.end(), pred), queue.end());
    }
};

EventLoop::EventLoop() : d_(std::make_unique<Impl>(nullptr)) {}
EventLoop::EventLoop(Clock& clock) : d_(std::make_unique<Impl>(&clock)) {}
EventLoop::~EventLoop() = default;

EventLoop& EventLoop::Main() {
    // Never destroyed: objects that outlive it at exit (a session's line, a console) still take
    // their descriptors off it in their destructors. The system reclaims it with the process.
    static EventLoop* const loop = new EventLoop();
    return *loop;
}

std::uint64_t EventLoop::Now() const { return d_->Now(); }
Clock& EventLoop::clock() const { return d_->clock(); }

// Comm events are merged: while one waits for the window, another is refused with false. Other
// codes are queued each time.
bool EventLoop::Post(const Message& msg) {
    if (msg.code == kMsgCommEvent && IsQueued(kMsgCommEvent, msg.window)) return false;
    d_->Enqueue(msg);
    return true;
}

bool EventLoop::Post(WindowHandle window, std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) {
    Message m;
    m.window = window;
    m.code = code;
    m.wParam = wParam;
    m.lParam = lParam;
    return Post(m);
}

// Keeps the time the caller gives, where Post would overwrite it. A zero time or one in the future
// becomes the present time.
bool EventLoop::PostStamped(const Message& msg) {
    Message m = msg;
    const std::uint64_t now = Now();
    if (m.time == 0 || m.time > now) m.time = now;
    d_->queue.push_back(m);
    return true;
}

// The exit code is widened with its sign, and Run narrows it the same way, so -1 comes back as -1.
void EventLoop::PostQuit(int exitCode) { Post(0, kMsgQuit, std::uintptr_t(std::intptr_t(exitCode))); }

// Calls the handler directly and returns its result, without passing through the queue, so it
// overtakes messages already posted.
std::intptr_t EventLoop::Send(const Message& msg) {
    Message m = msg;
    m.time = Now();
    return Dispatch(m);
}

bool EventLoop::IsQueued(std::uint32_t code, WindowHandle window, bool anyWindow) const {
    for (const auto& m : d_->queue)
        if (m.code == code && (anyWindow || m.window == window)) return true;
    return false;
}

std::size_t EventLoop::QueuedCount() const { return d_->queue.size(); }

// With messages waiting, peeks normally skip the system call; the 32nd in a row polls anyway. When
// the filter matches nothing and no poll was done yet, one poll follows before giving up, since a
// callback may post the wanted message.
bool EventLoop::PeekMessage(Message& out, PeekMode mode, std::uint32_t minCode, std::uint32_t maxCode) {
    bool polled = false;
    if (d_->queue.empty() || ++d_->peeksSincePoll >= kPollEvery) {
        d_->PollSources(0);
        polled = true;
    } else {
        d_->NoteShutdown();
        d_->QueueDueTimers();
    }
    if (d_->Take(out, mode, minCode, maxCode)) return true;
    if (!polled) {
        d_->PollSources(0);
        return d_->Take(out, mode, minCode, maxCode);
    }
    return false;
}

// Returns false only for the quit message, which is still left in out so that Run can read the
// exit code from it.
bool EventLoop::GetMessage(Message& out) {
    for (;;) {
        if (PeekMessage(out, PeekMode::kRemove)) return out.code != kMsgQuit;
        d_->PollSources(d_->NextTimerDelay());
    }
}

std::intptr_t EventLoop::Dispatch(const Message& msg) {
    if (msg.code == kMsgQuit) return 0;
    if (msg.code == kMsgTimer) {
        if (Timer* t = d_->FindTimer(msg.window, msg.wParam); t && t->callback) {
            // The copied pointer keeps the callback alive if it kills or resets its own timer. A
            // timer without a callback falls through to the window's handler, as does a message
            // whose timer is gone.
            auto cb = t->callback;
            (*cb)(msg.window, msg.wParam);
            return 0;
        }
    }
    std::shared_ptr<MessageHandler> h;
    if (msg.window == 0) {
        h = d_->threadHandler;
    } else {
        auto it = d_->windows.find(msg.window);
        if (it != d_->windows.end()) h = it->second;
    }
    if (!h || !*h) return 0;
    return (*h)(msg);
}

int EventLoop::Run() {
    Message m;
    while (GetMessage(m)) Dispatch(m);
    return int(std::intptr_t(m.wParam));
}

// Polls once even when max_ms is 0, and a negative max_ms waits without limit. It leaves the
// messages in the queue and only reports that there are some.
bool EventLoop::WaitForWork(std::int64_t max_ms) {
    std::uint64_t start = Now();
    for (;;) {
        d_->PollSources(0);
        if (!d_->queue.empty()) return true;
        std::int64_t wait = d_->NextTimerDelay();
        if (max_ms >= 0) {
            std::uint64_t now = Now();
            // The difference is taken as signed, so a passed deadline comes out negative: a start
            // of 1000, a limit of 50 and a present time of 1060 give -10.
            std::int64_t left = std::int64_t(start + std::uint64_t(max_ms)) - std::int64_t(now);
            if (left <= 0) return false;
            wait = wait < 0 ? left : std::min(wait, left);
        }
        d_->PollSources(wait);
        if (!d_->queue.empty()) return true;
    }
}

// Descriptors are served and timer messages queued during the sleep, but nothing is dispatched.
// The body runs at least once, so a sleep of 0 still polls.
void EventLoop::Sleep(std::int64_t ms) {
    std::uint64_t end = Now() + std::uint64_t(std::max<std::int64_t>(ms, 0));
    do {
        std::uint64_t now = Now();
        d_->PollSources(now >= end ? 0 : std::int64_t(end - now));
    } while (Now() < end);
}

// Handles start at 0x10 and go up by 4, and a removed one is not handed out again. Zero is kept
// for messages to the thread handler.
WindowHandle EventLoop::AddWindow(MessageHandler handler) {
    WindowHandle w = d_->nextWindow;
    d_->nextWindow += 4;
    d_->windows[w] = std::make_shared<MessageHandler>(std::move(handler));
    return w;
}

bool EventLoop::SetWindowHandler(WindowHandle window, MessageHandler handler) {
    auto it = d_->windows.find(window);
    if (it == d_->windows.end()) return false;
    it->second = std::make_shared<MessageHandler>(std::move(handler));
    return true;
}

// The window's timers and waiting messages go with it, so nothing addressed to it is dispatched
// afterwards.
bool EventLoop::RemoveWindow(WindowHandle window) {
    if (d_->windows.erase(window) == 0) return false;
    auto& t = d_->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.window == window; }), t.end());
    d_->DropQueued([&](const Message& m) { return m.window == window; });
    return true;
}

bool EventLoop::IsWindow(WindowHandle window) const { return d_->windows.count(window) != 0; }

void EventLoop::SetThreadHandler(MessageHandler handler) {
    d_->threadHandler = std::make_shared<MessageHandler>(std::move(handler));
}

std::uintptr_t EventLoop::SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs,
                                   TimerCallback callback) {
    if (window != 0 && !IsWindow(window)) return 0;
    // With a period of 0 the next due time would never move past the present, and the timer would
    // be due at every check.
    if (periodMs == 0) periodMs = 1;
    std::shared_ptr<TimerCallback> cb;
    if (callback) cb = std::make_shared<TimerCallback>(std::move(callback));
    std::uint64_t due = Now() + periodMs;
    // Setting an existing timer restarts it in place. Its queued flag stays as it is, because a
    // message from the old setting may still be waiting.
    if (Timer* t = d_->FindTimer(window, id)) {
        t->period = periodMs;
        t->due = due;
        t->callback = std::move(cb);
    } else {
        d_->timers.push_back(Timer{window, id, periodMs, due, std::move(cb), false});
    }
    return id;
}

bool EventLoop::KillTimer(WindowHandle window, std::uintptr_t id) {
    auto& t = d_->timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.window == window && x.id == id; });
    if (it == t.end()) return false;
    t.erase(it);
    // A tick already in the queue is dropped too, so it cannot reach the window's handler after
    // the timer is killed.
    d_->DropQueued(
        [&](const Message& m) { return m.window == window && m.code == kMsgTimer && m.wParam == id; });
    return true;
}

std::int64_t EventLoop::NextTimerDelay() const { return d_->NextTimerDelay(); }

// A descriptor has one watch at most: a second call replaces its events and both functions. The
// caller keeps ownership of the descriptor, since UnwatchFd does not close it.
bool EventLoop::WatchFd(int fd, unsigned events, FdCallback callback, FdBuffered buffered) {
    if (fd < 0) return false;
    auto cb = std::make_shared<FdCallback>(std::move(callback));
    auto held = buffered ? std::make_shared<FdBuffered>(std::move(buffered)) : nullptr;
    for (auto& w : d_->watches)
        if (w.fd == fd) {
            w.events = events;
            w.callback = std::move(cb);
            w.buffered = std::move(held);
            return true;
        }
    d_->watches.push_back(Watch{fd, events, std::move(cb), std::move(held)});
    return true;
}

bool EventLoop::SetFdEvents(int fd, unsigned events) {
    for (auto& w : d_->watches)
        if (w.fd == fd) {
            w.events = events;
            return true;
        }
    return false;
}

unsigned EventLoop::FdEventsWatched(int fd) const {
    for (const auto& w : d_->watches)
        if (w.fd == fd) return w.events;
    return 0;
}

bool EventLoop::UnwatchFd(int fd) {
    auto& v = d_->watches;
    auto it = std::find_if(v.begin(), v.end(), [&](const Watch& w) { return w.fd == fd; });
    if (it == v.end()) return false;
    v.erase(it);
    return true;
}

// Can run inside a signal handler: write is allowed there, and errno is put back so that the
// interrupted code does not see it change.
void EventLoop::Wake() {
    int saved = errno;
    std::uint64_t one = 1;
    if (d_->wakeFd >= 0) {
        ssize_t r = write(d_->wakeFd, &one, sizeof one);
        (void)r;
    }
    errno = saved;
}

void EventLoop::RequestShutdown(int sig) {
    // The signal number is stored before the pending flag, so that NoteShutdown finds the number
    // in place once it sees the flag.
    d_->shutdownSignal = sig;
    d_->shutdownPending = 1;
    Wake();
}

bool EventLoop::ShutdownRequested() const { return d_->shutdownPending != 0; }

void EventLoop::ClearShutdownRequest() {
    d_->shutdownPending = 0;
    d_->shutdownNoted = false;
    d_->DropQueued([](const Message& m) { return m.window == 0 && m.code == kMsgShutdownRequest; });
}

}  // namespace tw::platform
