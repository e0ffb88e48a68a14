// Watches an X server's bell for the end-to-end tests: prints "watching" once it listens, then
// "bell" for every ring, until its input closes or the display goes.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main() {
    int event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    Display* dpy = XkbOpenDisplay(nullptr, &event, &error, &major, &minor, &reason);
    if (!dpy) {
        std::fprintf(stderr, "xbell_watch: no display with the keyboard extension (%d)\n", reason);
        return 1;
    }
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(dpy, False);
    std::printf("watching\n");
    std::fflush(stdout);
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == event && reinterpret_cast<XkbAnyEvent&>(ev).xkb_type == XkbBellNotify) {
                std::printf("bell\n");
                std::fflush(stdout);
            }
        }
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0) break;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) break;
    }
    XCloseDisplay(dpy);
    return 0;
}
