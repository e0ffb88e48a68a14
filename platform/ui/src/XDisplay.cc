#include "tw/platform/ui/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tw/platform/EventLoop.h"
#include "tw/platform/NameCodec.h"
#include "tw/platform/gfx/Charset.h"
#include "tw/platform/ui/ClipboardConvert.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::platform::ui {

struct XDisplay::Impl {
    ::Display* dpy = nullptr;
    int screen = 0;
    Visual* visual = nullptr;
    int depth = 24;
    GC gc = nullptr;
    Window helper = 0;  // owns the selection
    Atom wmDelete = 0, wmProtocols = 0, motifHints = 0, clipboard = 0, utf8 = 0, targets = 0, property = 0;
    std::map<HWND, Window> windows;
    std::map<Window, HWND> handles;
    // The sizes we asked the server for and whose notices have not come back yet, oldest first.
    std::map<Window, std::deque<std::pair<int, int>>> asked;
    std::vector<std::pair<Atom, std::vector<std::uint8_t>>> offered;  // our clipboard by target
    bool ownClipboard = false;
    Atom incr = 0;
    // A large answer goes in pieces: each piece when the requestor deleted the last one.
    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::vector<std::uint8_t> data;
        std::size_t offset;
    };
    std::vector<Transfer> transfers;
    std::size_t chunk = 0;
    bool gone = false;
    // Drags between programs (XDND, version 5).
    Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0,
         xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0, xdndCopy = 0, xdndMove = 0;
    Time lastTime = CurrentTime;  // of the last input event: our drags' times
    // What window managers and task bars read of a top-level window (ICCCM, EWMH).
    Atom netWmName = 0, netWmPid = 0, netWmIcon = 0;
    std::string className;          // WM_CLASS's instance: the program's file name
    std::vector<unsigned long> icon;  // _NET_WM_ICON: width, height, then ARGB rows
    // Sets WM_NAME (Latin-1, '?' for what it cannot carry) and _NET_WM_NAME (UTF-8).
    void SetTitle(Window w, const std::string& utf8Title);
    // The display's event stamps on our clock: the stamp and our time of the event read with
    // the least delay so far (an event can only be read after it happened).
    bool stamped = false;
    std::uint32_t stampX = 0;
    std::uint64_t stampOurs = 0;
    std::uint64_t OurTime(Time t) {
        if (t == CurrentTime) return 0;
        const auto now = std::uint64_t(platform::NowMs());
        const auto x = std::uint32_t(t);
        if (stamped) {
            const std::int64_t at = std::int64_t(stampOurs) + std::int32_t(x - stampX);
            // Read later than it happened, by less than a minute: the mapping holds.
            if (at >= 0 && std::uint64_t(at) <= now && now - std::uint64_t(at) < 60000) return std::uint64_t(at);
        }
        stamped = true;
        stampX = x;
        stampOurs = now;
        return now;
    }
    // A drag from another program over our windows.
    struct Incoming {
        Window source = 0;
        std::vector<Atom> types;
        bool entered = false;  // the program's sink was told of it
        Point at;
        std::uint32_t allowed = 0;
        Time time = CurrentTime;
    } in;
    // A drag of ours over another program's window.
    struct Outgoing {
        Window target = 0;  // the window that takes drags under the pointer; 0 when none
        std::vector<std::pair<Atom, std::vector<std::uint8_t>>> offer;
        bool owner = false;         // we hold XdndSelection for it
        int unanswered = 0;         // positions sent without a status back
        std::uint32_t answered = 0;  // the effect of the last status
    } out;

    HWND HandleOf(Window w) const {
        auto it = handles.find(w);
        return it == handles.end() ? 0 : it->second;
    }
    void Handle(XEvent& ev);
    void AnswerSelection(const XSelectionRequestEvent& req);
    void ContinueTransfer(const XPropertyEvent& ev);
    // Waits (handling other events) for one event that `want` takes; false after 5 quiet seconds.
    bool WaitFor(const std::function<bool(XEvent&)>& want);
    // The selection converted to a target into our property: type, format and raw items.
    struct Prop {
        Atom type = None;
        int format = 8;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Prop> Fetch(Atom target, Atom selection = 0, Time time = CurrentTime);
    // Drags from other programs.
    void DragEntered(const XClientMessageEvent& ev);
    void DragMoved(const XClientMessageEvent& ev);
    void DragLeft(const XClientMessageEvent& ev);
    void DragDropped(const XClientMessageEvent& ev);
    void SendXdnd(Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
    Atom ActionOf(std::uint32_t effect) const { return effect == kForeignMove ? xdndMove : effect ? xdndCopy : None; }
    // Our drags: the window under a screen point that takes drags (not one of ours); 0 when none.
    Window AwareWindowAt(Point at);
    void EndOutgoing();
};

namespace {

// The data of a drag another program offers, read from XdndSelection.
class XForeignData : public ForeignData {
public:
    explicit XForeignData(XDisplay::Impl& d) : d_(d) {}
    std::vector<std::uint32_t> Formats() override;
    std::optional<std::vector<std::uint8_t>> Get(std::uint32_t format) override;

private:
    XDisplay::Impl& d_;
};

}  // namespace

namespace {

int KeyOf(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return int('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return int(sym);
    if (sym >= XK_0 && sym <= XK_9) return int(sym);
    if (sym >= XK_F1 && sym <= XK_F12) return VK_F1 + int(sym - XK_F1);
    switch (sym) {
        case XK_BackSpace: return VK_BACK;
        case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
        case XK_Return: case XK_KP_Enter: return VK_RETURN;
        case XK_Escape: return VK_ESCAPE;
        case XK_space: return VK_SPACE;
        case XK_Prior: return VK_PRIOR;
        case XK_Next: return VK_NEXT;
        case XK_End: return VK_END;
        case XK_Home: return VK_HOME;
        case XK_Left: return VK_LEFT;
        case XK_Up: return VK_UP;
        case XK_Right: return VK_RIGHT;
        case XK_Down: return VK_DOWN;
        case XK_Insert: return VK_INSERT;
        case XK_Delete: return VK_DELETE;
        case XK_Help: return VK_HELP;
        case XK_Scroll_Lock: return VK_SCROLL;
        case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
        case XK_Control_L: case XK_Control_R: return VK_CONTROL;
        case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: return VK_MENU;
        default: return int(sym & 0xFF) | 0x100;  // a key with no virtual code of its own
    }
}

// The Windows-1252 character of a key press; 0 when it types none or one 1252 cannot hold.
std::uint8_t CharOf(XKeyEvent& ev) {
    char buf[16];
    KeySym sym = 0;
    int n = XLookupString(&ev, buf, sizeof buf, &sym, nullptr);
    if (n == 1) {
        auto c = static_cast<unsigned char>(buf[0]);
        if (c < 0x80 || c >= 0xA0) return c;  // Latin-1 agrees with Windows-1252 there
        return 0;
    }
    // Characters of Windows-1252 beyond Latin-1 (the euro and the quotes) come as keysyms.
    std::uint32_t code = 0;
    if ((sym & 0xFF000000u) == 0x01000000u) code = std::uint32_t(sym & 0xFFFFFF);
    else if (sym == XK_EuroSign) code = 0x20AC;
    if (!code) return 0;
    for (int c = 0x80; c < 0xA0; ++c)
        if (gfx::Cp1252ToUnicode(std::uint8_t(c)) == code) return std::uint8_t(c);
    return 0;
}

std::string ToUtf8(const std::string& host) { return NameToUtf8(host); }

constexpr long kXdndVersion = 5;


}  // namespace

XDisplay::XDisplay() : d_(std::make_unique<Impl>()) {}

XDisplay::~XDisplay() {
    auto& ws = WindowSystem::Get();
    if (ws.display() == this) ws.AttachDisplay(nullptr);
    if (d_->dpy) {
        EventLoop::Main().UnwatchFd(ConnectionNumber(d_->dpy));
        for (auto& [h, w] : d_->windows) XDestroyWindow(d_->dpy, w);
        if (d_->helper) XDestroyWindow(d_->dpy, d_->helper);
        if (d_->gc) XFreeGC(d_->dpy, d_->gc);
        XCloseDisplay(d_->dpy);
    }
}

std::unique_ptr<XDisplay> XDisplay::Open(const char* name) {
    ::Display* dpy = XOpenDisplay(name);
    if (!dpy) return nullptr;
    // Another program's window may go at any moment (a drag's source or target, a clipboard
    // requestor): a request to it that fails is passed over, where Xlib's default would exit.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);  // programs we start do not hold our connection
    std::unique_ptr<XDisplay> x(new XDisplay());
    Impl& d = *x->d_;
    d.dpy = dpy;
    d.screen = DefaultScreen(dpy);
    d.visual = DefaultVisual(dpy, d.screen);
    d.depth = DefaultDepth(dpy, d.screen);
    d.gc = XCreateGC(dpy, RootWindow(dpy, d.screen), 0, nullptr);
    d.helper = XCreateSimpleWindow(dpy, RootWindow(dpy, d.screen), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(dpy, d.helper, PropertyChangeMask);
    d.wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    d.wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    d.motifHints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    d.clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    d.utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    d.targets = XInternAtom(dpy, "TARGETS", False);
    d.property = XInternAtom(dpy, "TW_SELECTION", False);
    d.incr = XInternAtom(dpy, "INCR", False);
    d.xdndAware = XInternAtom(dpy, "XdndAware", False);
    d.xdndEnter = XInternAtom(dpy, "XdndEnter", False);
    d.xdndPosition = XInternAtom(dpy, "XdndPosition", False);
    d.xdndStatus = XInternAtom(dpy, "XdndStatus", False);
    d.xdndLeave = XInternAtom(dpy, "XdndLeave", False);
    d.xdndDrop = XInternAtom(dpy, "XdndDrop", False);
    d.xdndFinished = XInternAtom(dpy, "XdndFinished", False);
    d.xdndSelection = XInternAtom(dpy, "XdndSelection", False);
    d.xdndTypeList = XInternAtom(dpy, "XdndTypeList", False);
    d.xdndCopy = XInternAtom(dpy, "XdndActionCopy", False);
    d.xdndMove = XInternAtom(dpy, "XdndActionMove", False);
    d.netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    d.netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    d.netWmIcon = XInternAtom(dpy, "_NET_WM_ICON", False);
    {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string path = n > 0 ? std::string(self, std::size_t(n)) : std::string("tarnwick");
        d.className = path.substr(path.find_last_of('/') + 1);
    }
    // pieces well below the server's request size
    d.chunk = std::min<std::size_t>(std::size_t(XMaxRequestSize(dpy)) * 4 / 2, 256 * 1024);
    XDisplay* self = x.get();
    // Set while the round below runs: a wait inside it (DeliverInput's look at the queue) must
    // not start the round again for the same held key.
    auto serving = std::make_shared<bool>(false);
    EventLoop::Main().WatchFd(ConnectionNumber(dpy), kFdReadable, [self, dpy, serving](int, unsigned) {
        *serving = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{*serving};
        // Xlib reads events into its own queue while it waits to write (a large image to a
        // busy server): those never make the connection readable again, so the round goes
        // on until that queue is empty too.
        do {
            self->Poll();
            // The device events become messages now, so that any loop taking messages sees them.
            auto& ws = WindowSystem::Get();
            ws.DeliverInput();
            if (ws.InputPending()) EventLoop::Main().Post(0, kMsgNull);  // wakes a loop reading them itself
            ws.PaintPending();
        } while (XEventsQueued(dpy, QueuedAlready) > 0);
    }, [dpy, serving] {
        // Any call that waits for a reply (an atom, a property, a sync) reads the events
        // ahead of it into Xlib's queue: a clipboard request there must not wait for the
        // connection's next event. A key held back while messages waited is handed on once
        // the loop has none, even when the program's loop is the event loop's own (the
        // server's console): no later event from the display may ever come to carry it.
        return XEventsQueued(dpy, QueuedAlready) > 0 ||
               (!*serving && WindowSystem::Get().InputWaitsForIdle());
    });
    WindowSystem::Get().AttachDisplay(self);
    XFlush(dpy);
    return x;
}

void XDisplay::Sync() { XSync(d_->dpy, False); }

unsigned long XDisplay::XWindowOf(HWND h) const {
    auto it = d_->windows.find(h);
    return it == d_->windows.end() ? 0 : it->second;
}

void XDisplay::Created(HWND h, const Rect& r, const std::string& title, bool popup) {
    XSetWindowAttributes a{};
    a.override_redirect = popup ? True : False;
    a.background_pixmap = None;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    Window w = XCreateWindow(d_->dpy, RootWindow(d_->dpy, d_->screen), r.left, r.top, unsigned(std::max(1, r.Width())),
                             unsigned(std::max(1, r.Height())), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixmap | CWEventMask, &a);
    // No decoration from a window manager: we draw our own captions and frames.
    long hints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(d_->dpy, w, d_->motifHints, d_->motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
    XSetWMProtocols(d_->dpy, w, &d_->wmDelete, 1);
    XSizeHints size{};
    size.flags = USPosition | USSize | PPosition;
    size.x = r.left, size.y = r.top, size.width = r.Width(), size.height = r.Height();
    XSetWMNormalHints(d_->dpy, w, &size);
    if (!popup) {
        // Other programs may drag onto it.
        long version = kXdndVersion;
        XChangeProperty(d_->dpy, w, d_->xdndAware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
    }
    d_->SetTitle(w, ToUtf8(title));
    if (!popup) {
        // Who the window belongs to: its program's class, process and machine.
        std::string instance = d_->className;
        std::string klass = "Tarnwick";
        XClassHint hint{instance.data(), klass.data()};
        XSetClassHint(d_->dpy, w, &hint);
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) == 0) {
            char* list[1] = {host};
            XTextProperty machine{};
            if (XStringListToTextProperty(list, 1, &machine)) {
                XSetWMClientMachine(d_->dpy, w, &machine);
                XFree(machine.value);
            }
        }
        long pid = long(getpid());
        XChangeProperty(d_->dpy, w, d_->netWmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        if (!d_->icon.empty())
            XChangeProperty(d_->dpy, w, d_->netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(d_->icon.data()), int(d_->icon.size()));
    }
    d_->windows[h] = w;
    d_->handles[w] = h;
}

void XDisplay::Owned(HWND h, HWND owner) {
    Window w = XWindowOf(h), o = XWindowOf(owner);
    if (w && o) XSetTransientForHint(d_->dpy, w, o);
}

void XDisplay::Destroyed(HWND h) {
    auto it = d_->windows.find(h);
    if (it == d_->windows.end()) return;
    XDestroyWindow(d_->dpy, it->second);
    d_->handles.erase(it->second);
    d_->asked.erase(it->second);
    d_->windows.erase(it);
    XFlush(d_->dpy);
}

void XDisplay::Shown(HWND h, bool shown) {
    Window w = XWindowOf(h);
    if (!w) return;
    if (shown) XMapRaised(d_->dpy, w);
    else XUnmapWindow(d_->dpy, w);
    XFlush(d_->dpy);
}

void XDisplay::Moved(HWND h, const Rect& r) {
    Window w = XWindowOf(h);
    if (!w) return;
    const int width = std::max(1, r.Width()), height = std::max(1, r.Height());
    auto& asked = d_->asked[w];
    if (asked.size() >= 64) asked.pop_front();  // requests that changed nothing send no notice
    asked.push_back({width, height});
    XMoveResizeWindow(d_->dpy, w, r.left, r.top, unsigned(width), unsigned(height));
}

void XDisplay::Raised(HWND h) {
    if (Window w = XWindowOf(h)) XRaiseWindow(d_->dpy, w);
}

void XDisplay::Titled(HWND h, const std::string& title) {
    if (Window w = XWindowOf(h)) d_->SetTitle(w, ToUtf8(title));
}

void XDisplay::Impl::SetTitle(Window w, const std::string& utf8Title) {
    std::string latin1;
    for (std::size_t i = 0; i < utf8Title.size();) {
        auto c = std::uint8_t(utf8Title[i]);
        std::uint32_t code = c;
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (n > 1) {
            code = c & (0x7F >> n);
            for (std::size_t k = 1; k < n && i + k < utf8Title.size(); ++k) code = (code << 6) | (utf8Title[i + k] & 0x3F);
        }
        latin1 += code < 0x100 && (n > 1 || c < 0x80) ? char(code) : '?';
        i += n;
    }
    XStoreName(dpy, w, latin1.c_str());
    XChangeProperty(dpy, w, netWmName, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(utf8Title.data()),
                    int(utf8Title.size()));
}

void XDisplay::SetIcon(int width, int height, const std::uint32_t* argb) {
    d_->icon.clear();
    if (width <= 0 || height <= 0 || !argb) return;
    d_->icon.reserve(2 + std::size_t(width) * height);
    d_->icon.push_back(unsigned(width));
    d_->icon.push_back(unsigned(height));
    // The property's 32-bit items are longs on the client side.
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) d_->icon.push_back(argb[i]);
    for (const auto& [h, w] : d_->windows)
        XChangeProperty(d_->dpy, w, d_->netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(d_->icon.data()), int(d_->icon.size()));
}

void XDisplay::Present(HWND h, const gfx::Surface& s, const Rect& dirty) {
    Window w = XWindowOf(h);
    if (!w || s.Depth() != 32) return;
    Rect r = dirty.Intersect(s.Bounds());
    if (r.IsEmpty()) return;
    XImage* img = XCreateImage(d_->dpy, d_->visual, unsigned(d_->depth), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<std::uint8_t*>(s.Data())), unsigned(s.Width()),
                               unsigned(s.Height()), 32, s.Stride());
    if (!img) return;
    XPutImage(d_->dpy, w, d_->gc, img, r.left, r.top, r.left, r.top, unsigned(r.Width()), unsigned(r.Height()));
    img->data = nullptr;
    XDestroyImage(img);
    XFlush(d_->dpy);
}

void XDisplay::Impl::AnswerSelection(const XSelectionRequestEvent& req) {
    XSelectionEvent out{};
    out.type = SelectionNotify;
    out.requestor = req.requestor;
    out.selection = req.selection;
    out.target = req.target;
    out.time = req.time;
    out.property = None;
    Atom prop = req.property == None ? req.target : req.property;
    if (req.target == targets) {
        std::vector<Atom> list{targets};
        for (const auto& o : req.selection == xdndSelection ? this->out.offer : offered) list.push_back(o.first);
        XChangeProperty(dpy, req.requestor, prop, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list.data()),
                        int(list.size()));
        out.property = prop;
    } else {
        for (const auto& [atom, data] : req.selection == xdndSelection ? this->out.offer : offered) {
            if (atom != req.target) continue;
            Atom type = atom == utf8 ? utf8 : (atom == XA_STRING || atom == XInternAtom(dpy, "TEXT", False)) ? XA_STRING : atom;
            if (data.size() > chunk) {
                // INCR: the size now, the data in pieces as the requestor deletes each one
                long size = long(data.size());
                XSelectInput(dpy, req.requestor, PropertyChangeMask);
                XChangeProperty(dpy, req.requestor, prop, incr, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
                transfers.push_back({req.requestor, prop, type, data, 0});
            } else {
                XChangeProperty(dpy, req.requestor, prop, type, 8, PropModeReplace, data.data(), int(data.size()));
            }
            out.property = prop;
            break;
        }
    }
    XSendEvent(dpy, req.requestor, False, 0, reinterpret_cast<XEvent*>(&out));
    XFlush(dpy);
}

void XDisplay::Impl::ContinueTransfer(const XPropertyEvent& ev) {
    if (ev.state != PropertyDelete) return;
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
        if (it->requestor != ev.window || it->property != ev.atom) continue;
        std::size_t n = std::min(chunk, it->data.size() - it->offset);
        XChangeProperty(dpy, it->requestor, it->property, it->type, 8, PropModeReplace, it->data.data() + it->offset, int(n));
        it->offset += n;
        if (n == 0) {
            XSelectInput(dpy, it->requestor, NoEventMask);
            transfers.erase(it);
        }
        XFlush(dpy);
        return;
    }
}

bool XDisplay::Impl::WaitFor(const std::function<bool(XEvent&)>& want) {
    for (int rounds = 0; rounds < 100; ++rounds) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (want(ev)) return true;
            Handle(ev);
            rounds = 0;
        }
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    return false;
}

std::optional<XDisplay::Impl::Prop> XDisplay::Impl::Fetch(Atom target, Atom selection, Time time) {
    if (!selection) selection = clipboard;
    if (XGetSelectionOwner(dpy, selection) == None) return std::nullopt;
    XConvertSelection(dpy, selection, target, property, helper, time);
    XFlush(dpy);
    bool answered = false, refused = false;
    if (!WaitFor([&](XEvent& ev) {
            // the answer to this request (a late answer to an earlier one is passed by)
            if (ev.type != SelectionNotify || ev.xselection.requestor != helper || ev.xselection.target != target)
                return false;
            answered = true;
            refused = ev.xselection.property == None;
            return true;
        }) ||
        refused)
        return std::nullopt;
    (void)answered;
    auto read = [&](Prop& p) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, helper, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count, &after,
                               &data) != Success)
            return false;
        std::size_t item = format == 32 ? sizeof(long) : std::size_t(format / 8);
        if (data) p.bytes.insert(p.bytes.end(), data, data + count * item);
        p.type = type;
        p.format = format;
        if (data) XFree(data);
        return true;
    };
    Prop p;
    if (!read(p) || p.type == None) return std::nullopt;  // no property: no answer
    if (p.type != incr) return p;
    // INCR: pieces come as the owner sees us delete each one; an empty piece ends
    Prop whole;
    for (;;) {
        bool more = WaitFor([&](XEvent& ev) {
            return ev.type == PropertyNotify && ev.xproperty.window == helper && ev.xproperty.atom == property &&
                   ev.xproperty.state == PropertyNewValue;
        });
        if (!more) return std::nullopt;
        Prop piece;
        if (!read(piece)) return std::nullopt;
        if (piece.bytes.empty()) break;
        whole.type = piece.type;
        whole.format = piece.format;
        whole.bytes.insert(whole.bytes.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return whole;
}

void XDisplay::Impl::Handle(XEvent& ev) {
    auto& ws = WindowSystem::Get();
    switch (ev.type) {
        case Expose:
            if (HWND h = HandleOf(ev.xexpose.window)) {
                ws.DisplayExposed(h);
                if (auto s = ws.SurfaceOf(h)) {
                    Rect r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
                    XImage* img = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(s->Data()),
                                               unsigned(s->Width()), unsigned(s->Height()), 32, s->Stride());
                    r = r.Intersect(s->Bounds());
                    if (img && !r.IsEmpty())
                        XPutImage(dpy, ev.xexpose.window, gc, img, r.left, r.top, r.left, r.top, unsigned(r.Width()),
                                  unsigned(r.Height()));
                    if (img) {
                        img->data = nullptr;
                        XDestroyImage(img);
                    }
                }
            }
            break;
        case ConfigureNotify: {
            HWND h = HandleOf(ev.xconfigure.window);
            if (h && !ev.xconfigure.send_event) {
                // The notice of a size we asked for is no news, however late it comes: taken as
                // a change from outside, a notice of an earlier request would undo a later one
                // (a restore and a maximise) and our answer would start the round again.
                auto& pending = asked[ev.xconfigure.window];
                const std::pair<int, int> size{ev.xconfigure.width, ev.xconfigure.height};
                if (auto it = std::find(pending.begin(), pending.end(), size); it != pending.end()) {
                    pending.erase(pending.begin(), it + 1);
                    break;
                }
                pending.clear();
                // Without a window manager the position is ours; sizes may change from outside.
                Rect now = ws.GetWindowRect(h);
                Rect r{now.left, now.top, now.left + ev.xconfigure.width, now.top + ev.xconfigure.height};
                if (r != now) ws.DisplayMoved(h, r);
            }
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            unsigned b = ev.xbutton.button;
            if (b != 1 && b != 3) break;
            InputEvent ie;
            ie.kind = ev.type == ButtonPress ? InputEvent::kButtonDown : InputEvent::kButtonUp;
            ie.pos = Point{ev.xbutton.x_root, ev.xbutton.y_root};
            ie.button = b == 3 ? 1 : 0;
            lastTime = ev.xbutton.time;
            ie.atMs = OurTime(ev.xbutton.time);
            ws.QueueInput(ie);
            break;
        }
        case MotionNotify: {
            InputEvent ie;
            ie.kind = InputEvent::kMove;
            ie.pos = Point{ev.xmotion.x_root, ev.xmotion.y_root};
            lastTime = ev.xmotion.time;
            ie.atMs = OurTime(ev.xmotion.time);
            ws.QueueInput(ie);
            break;
        }
        case KeyPress:
        case KeyRelease: {
            InputEvent ie;
            ie.kind = ev.type == KeyPress ? InputEvent::kKeyDown : InputEvent::kKeyUp;
            KeySym sym = XLookupKeysym(&ev.xkey, 0);
            ie.key = KeyOf(sym);
            ie.character = ev.type == KeyPress ? CharOf(ev.xkey) : 0;
            ws.QueueInput(ie);
            break;
        }
        case ClientMessage: {
            const Atom type = ev.xclient.message_type;
            if (type == xdndEnter) DragEntered(ev.xclient);
            else if (type == xdndPosition) DragMoved(ev.xclient);
            else if (type == xdndLeave) DragLeft(ev.xclient);
            else if (type == xdndDrop) DragDropped(ev.xclient);
            else if (type == xdndStatus && Window(ev.xclient.data.l[0]) == out.target && out.target) {
                out.unanswered = std::max(0, out.unanswered - 1);
                const Atom action = Atom(ev.xclient.data.l[4]);
                out.answered = !(ev.xclient.data.l[1] & 1) ? 0u : std::uint32_t(action == xdndMove ? kForeignMove : kForeignCopy);
            } else if (Atom(ev.xclient.data.l[0]) == wmDelete)
                if (HWND h = HandleOf(ev.xclient.window)) ws.PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
        case SelectionRequest:
            AnswerSelection(ev.xselectionrequest);
            break;
        case SelectionClear:
            ownClipboard = false;
            break;
        case PropertyNotify:
            ContinueTransfer(ev.xproperty);
            break;
        case MappingNotify:
            // Input tools remap spare keys for characters the layout lacks.
            XRefreshKeyboardMapping(&ev.xmapping);
            break;
        default:
            break;
    }
}

void XDisplay::Poll() {
    while (XPending(d_->dpy)) {
        XEvent ev;
        XNextEvent(d_->dpy, &ev);
        d_->Handle(ev);
    }
}

bool XDisplay::ScreenSize(std::int32_t* width, std::int32_t* height) const {
    const int w = DisplayWidth(d_->dpy, d_->screen), h = DisplayHeight(d_->dpy, d_->screen);
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

bool XDisplay::Bell() {
    XBell(d_->dpy, 0);
    XFlush(d_->dpy);
    return true;
}

bool XDisplay::Wait() {
    XFlush(d_->dpy);
    Poll();
    if (WindowSystem::Get().InputPending()) return true;
    EventLoop::Main().WaitForWork(-1);
    Poll();
    return true;
}

bool XDisplay::WaitInput(std::int64_t ms) {
    auto& ws = WindowSystem::Get();
    XFlush(d_->dpy);
    Poll();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(ms, 0));
    while (!ws.InputPending()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{ConnectionNumber(d_->dpy), POLLIN, 0};
        if (poll(&p, 1, int(left)) < 0 && errno != EINTR) break;
        Poll();
    }
    return ws.InputPending();
}

void XDisplay::OfferClipboard(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& targets) {
    d_->offered.clear();
    for (const auto& [name, data] : targets) d_->offered.push_back({XInternAtom(d_->dpy, name.c_str(), False), data});
    // a SelectionClear of an earlier owner change still waiting must not undo this one
    XSync(d_->dpy, False);
    Poll();
    XSetSelectionOwner(d_->dpy, d_->clipboard, d_->helper, CurrentTime);
    d_->ownClipboard = XGetSelectionOwner(d_->dpy, d_->clipboard) == d_->helper;
    XFlush(d_->dpy);
}

bool XDisplay::OwnsClipboard() { return d_->ownClipboard; }

std::vector<std::string> XDisplay::ClipboardTargets() {
    std::vector<std::string> names;
    auto nameOf = [&](Atom a) {
        char* n = XGetAtomName(d_->dpy, a);
        if (n) names.push_back(n), XFree(n);
    };
    if (OwnsClipboard()) {
        for (const auto& o : d_->offered) nameOf(o.first);
        return names;
    }
    auto p = d_->Fetch(d_->targets);
    if (!p || p->format != 32) return names;
    for (std::size_t i = 0; i + sizeof(long) <= p->bytes.size(); i += sizeof(long)) {
        long atom;
        std::memcpy(&atom, &p->bytes[i], sizeof atom);
        nameOf(Atom(atom));
    }
    return names;
}

std::optional<std::vector<std::uint8_t>> XDisplay::ReadClipboard(const std::string& target) {
    Atom a = XInternAtom(d_->dpy, target.c_str(), False);
    if (OwnsClipboard()) {
        for (const auto& o : d_->offered)
            if (o.first == a) return o.second;
        return std::nullopt;
    }
    auto p = d_->Fetch(a);
    if (!p) return std::nullopt;
    return std::move(p->bytes);
}

// ---- drags between programs (XDND) ----

void XDisplay::Impl::SendXdnd(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.display = dpy;
    m.window = to;
    m.message_type = type;
    m.format = 32;
    m.data.l[0] = l0, m.data.l[1] = l1, m.data.l[2] = l2, m.data.l[3] = l3, m.data.l[4] = l4;
    XSendEvent(dpy, to, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
    XFlush(dpy);
}

void XDisplay::Impl::DragEntered(const XClientMessageEvent& ev) {
    ForeignDropSink* sink = WindowSystem::Get().GetForeignDropSink();
    if (in.entered && sink) sink->Leave();  // a new drag without the last one's leave
    in = Incoming{};
    in.source = Window(ev.data.l[0]);
    if (ev.data.l[1] & 1) {
        // More than three types: the source's type list.
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, in.source, xdndTypeList, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) in.types.push_back(reinterpret_cast<Atom*>(data)[i]);
        if (data) XFree(data);
    } else {
        for (int i = 2; i < 5; ++i)
            if (ev.data.l[i]) in.types.push_back(Atom(ev.data.l[i]));
    }
}

void XDisplay::Impl::DragMoved(const XClientMessageEvent& ev) {
    if (!in.source || Window(ev.data.l[0]) != in.source) return;
    in.at = Point{int((ev.data.l[2] >> 16) & 0xFFFF), int(ev.data.l[2] & 0xFFFF)};
    in.time = Time(ev.data.l[3]);
    in.allowed = Atom(ev.data.l[4]) == xdndMove ? (kForeignCopy | kForeignMove) : kForeignCopy;
    std::uint32_t effect = 0;
    if (ForeignDropSink* sink = WindowSystem::Get().GetForeignDropSink()) {
        XForeignData data(*this);
        effect = sink->Over(data, in.at, in.allowed, !in.entered);
        in.entered = true;
    }
    // Accepted or not, positions keep coming (an empty rectangle), so each view can answer.
    SendXdnd(in.source, xdndStatus, long(ev.window), (effect ? 1 : 0) | 2, 0, 0, long(ActionOf(effect)));
}

void XDisplay::Impl::DragLeft(const XClientMessageEvent& ev) {
    if (!in.source || Window(ev.data.l[0]) != in.source) return;
    ForeignDropSink* sink = WindowSystem::Get().GetForeignDropSink();
    if (in.entered && sink) sink->Leave();
    in = Incoming{};
}

void XDisplay::Impl::DragDropped(const XClientMessageEvent& ev) {
    if (!in.source || Window(ev.data.l[0]) != in.source) return;
    in.time = Time(ev.data.l[2]);
    std::uint32_t effect = 0;
    if (ForeignDropSink* sink = WindowSystem::Get().GetForeignDropSink()) {
        XForeignData data(*this);
        effect = sink->Drop(data, in.at, in.allowed ? in.allowed : kForeignCopy);
    }
    const Window source = in.source;
    in = Incoming{};
    SendXdnd(source, xdndFinished, long(ev.window), effect ? 1 : 0, long(ActionOf(effect)), 0, 0);
}

std::vector<std::uint32_t> XForeignData::Formats() {
    auto& ws = WindowSystem::Get();
    std::vector<std::uint32_t> out;
    const std::uint32_t rtf = ws.RegisterClipboardFormat("Rich Text Format");
    for (Atom a : d_.in.types) {
        char* raw = XGetAtomName(d_.dpy, a);
        if (!raw) continue;
        const std::string name = raw;
        XFree(raw);
        std::uint32_t format = 0;
        for (std::uint32_t f : {std::uint32_t(CF_TEXT), std::uint32_t(CF_HDROP), std::uint32_t(CF_DIB), rtf}) {
            const auto t = ImportTargets(f, ws.GetClipboardFormatName(f));
            if (std::find(t.begin(), t.end(), name) != t.end()) format = f;
        }
        if (!format && name.find('/') == std::string::npos) format = ws.RegisterClipboardFormat(name);  // a private format
        if (format && std::find(out.begin(), out.end(), format) == out.end()) out.push_back(format);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> XForeignData::Get(std::uint32_t format) {
    auto& ws = WindowSystem::Get();
    for (const std::string& target : ImportTargets(format, ws.GetClipboardFormatName(format))) {
        const Atom a = XInternAtom(d_.dpy, target.c_str(), True);
        if (a == None || std::find(d_.in.types.begin(), d_.in.types.end(), a) == d_.in.types.end()) continue;
        auto p = d_.Fetch(a, d_.xdndSelection, d_.in.time);
        if (!p) continue;
        if (auto converted = ImportClipboardData(format, target, std::move(p->bytes))) return converted;
    }
    return std::nullopt;
}

Window XDisplay::Impl::AwareWindowAt(Point at) {
    const Window root = RootWindow(dpy, screen);
    Window w = root;
    for (int depth = 0; depth < 8; ++depth) {
        int x, y;
        Window child = None;
        if (!XTranslateCoordinates(dpy, root, w, at.x, at.y, &x, &y, &child) || child == None) return 0;
        w = child;
        if (handles.count(w)) return 0;  // one of ours
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        const bool aware = XGetWindowProperty(dpy, w, xdndAware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                               Success &&
                           data && count == 1 && reinterpret_cast<Atom*>(data)[0] >= 3;
        if (data) XFree(data);
        if (aware) return w;
    }
    return 0;
}

void XDisplay::Impl::EndOutgoing() {
    if (out.owner && XGetSelectionOwner(dpy, xdndSelection) == helper) XSetSelectionOwner(dpy, xdndSelection, None, lastTime);
    out = Outgoing{};
    XFlush(dpy);
}

std::uint32_t XDisplay::DragOutside(gfx::Point at, const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& offer,
                                    std::uint32_t allowed) {
    Impl& d = *d_;
    Poll();  // the answers so far
    const Window target = d.AwareWindowAt(at);
    if (target != d.out.target) {
        if (d.out.target) d.SendXdnd(d.out.target, d.xdndLeave, long(d.helper), 0, 0, 0, 0);
        d.out.target = target;
        d.out.answered = 0;
        d.out.unanswered = 0;
        if (target) {
            d.out.offer.clear();
            std::vector<Atom> types;
            for (const auto& [name, data] : offer) {
                const Atom a = XInternAtom(d.dpy, name.c_str(), False);
                d.out.offer.push_back({a, data});
                types.push_back(a);
            }
            XChangeProperty(d.dpy, d.helper, d.xdndTypeList, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(types.data()), int(types.size()));
            if (!d.out.owner) {
                XSetSelectionOwner(d.dpy, d.xdndSelection, d.helper, d.lastTime);
                d.out.owner = true;
            }
            long first[3] = {0, 0, 0};
            for (std::size_t i = 0; i < types.size() && i < 3; ++i) first[i] = long(types[i]);
            d.SendXdnd(target, d.xdndEnter, long(d.helper), (kXdndVersion << 24) | (types.size() > 3 ? 1 : 0), first[0],
                       first[1], first[2]);
        }
    }
    if (!target) return 0;
    const Atom action = (allowed & kForeignMove) && !(allowed & kForeignCopy) ? d.xdndMove : d.xdndCopy;
    d.SendXdnd(target, d.xdndPosition, long(d.helper), 0, (long(at.x) << 16) | (at.y & 0xFFFF), long(d.lastTime),
               long(action));
    ++d.out.unanswered;
    return d.out.answered;
}

bool XDisplay::ForeignTargetAt(gfx::Point at) { return d_->AwareWindowAt(at) != 0; }

std::uint32_t XDisplay::DropOutside(gfx::Point at) {
    Impl& d = *d_;
    if (!d.out.target) {
        d.EndOutgoing();
        return 0;
    }
    // The answer to the last position decides whether the program there takes the drop.
    while (d.out.unanswered > 0 && d.WaitFor([&](XEvent& ev) {
               if (ev.type != ClientMessage || ev.xclient.message_type != d.xdndStatus) return false;
               d.Handle(ev);
               return true;
           })) {
    }
    if (!d.out.answered) {
        d.SendXdnd(d.out.target, d.xdndLeave, long(d.helper), 0, 0, 0, 0);
        d.EndOutgoing();
        return 0;
    }
    d.SendXdnd(d.out.target, d.xdndDrop, long(d.helper), 0, long(d.lastTime), 0, 0);
    // It reads the data (answered from the offer as it asks), then says it has finished.
    std::uint32_t effect = 0;
    d.WaitFor([&](XEvent& ev) {
        if (ev.type != ClientMessage || ev.xclient.message_type != d.xdndFinished ||
            Window(ev.xclient.data.l[0]) != d.out.target)
            return false;
        const bool taken = (ev.xclient.data.l[1] & 1) != 0;
        effect = !taken ? 0 : Atom(ev.xclient.data.l[2]) == d.xdndMove ? kForeignMove : d.out.answered;
        return true;
    });
    d.EndOutgoing();
    return effect;
}

void XDisplay::LeaveOutside() {
    Impl& d = *d_;
    if (d.out.target) d.SendXdnd(d.out.target, d.xdndLeave, long(d.helper), 0, 0, 0, 0);
    d.EndOutgoing();
}

}  // namespace tw::platform::ui
