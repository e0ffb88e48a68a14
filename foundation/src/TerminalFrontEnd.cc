#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>

#include "tw/foundation/Console.h"

namespace tw::foundation {

namespace {

// Windows-1252 0x80-0x9F as Unicode (0: unassigned).
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

char32_t From1252(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kHigh1252[c - 0x80] ? kHigh1252[c - 0x80] : U'?';
    return c;
}

unsigned char To1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) return static_cast<unsigned char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh1252[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return '?';
}

// Characters held for the console before the terminal is left unread.
constexpr std::size_t kHoldLimit = 4096;
// Output the terminal has not taken yet waits up to this much; past it, new output is
// dropped (and said so once the terminal reads again) rather than stopping the program.
constexpr std::size_t kUnsentLimit = std::size_t(1) << 20;

// Writes as much of data as fd takes without waiting; the bytes written (all of them
// when the descriptor fails, so that a closed terminal is not retried).
std::size_t WriteAvailable(int fd, const char* data, std::size_t n) {
    int flags = fcntl(fd, F_GETFL);
    bool wasBlocking = flags >= 0 && !(flags & O_NONBLOCK);
    if (wasBlocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (w <= 0) {
            done = n;
            break;
        }
        done += std::size_t(w);
    }
    if (wasBlocking) fcntl(fd, F_SETFL, flags);
    return done;
}

// Writes all of data, waiting for fd as long as it takes.
void WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        data += w;
        n -= std::size_t(w);
    }
}

}  // namespace

struct TerminalFrontEnd::State {
    int in, out;
    bool inTty = false, outTty = false, raw = false, watching = false;
    bool ttyMapsNewLine = false;  // the terminal turns LF into CR LF itself
    termios saved{};
    Console* console = nullptr;
    std::string buf;
    // A UTF-8 sequence being read from the input.
    char32_t pending = 0;
    int need = 0;
    bool lastWasReturn = false;
    // Typed characters the console's type-ahead had no room for yet.
    std::deque<unsigned char> held;
    bool ended = false;  // the input reached its end
    bool open = false;
    // Output written while the terminal took no more, in order; its writability is watched.
    std::string unsent;
    bool watchingOut = false;
    bool dropped = false;  // output past kUnsentLimit was left out
};

TerminalFrontEnd::TerminalFrontEnd(int inputFd, int outputFd) : s_(std::make_unique<State>()) {
    s_->in = inputFd;
    s_->out = outputFd;
    s_->inTty = inputFd >= 0 && isatty(inputFd);
    s_->outTty = outputFd >= 0 && isatty(outputFd);
}

TerminalFrontEnd::~TerminalFrontEnd() { Close(); }

void TerminalFrontEnd::Open(Console& console) {
    s_->console = &console;
    s_->open = true;
    termios out{};
    s_->ttyMapsNewLine =
        s_->outTty && tcgetattr(s_->out, &out) == 0 && (out.c_oflag & OPOST) && (out.c_oflag & ONLCR);
    if (s_->inTty && !s_->raw && tcgetattr(s_->in, &s_->saved) == 0) {
        termios t = s_->saved;
        t.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
        t.c_iflag &= tcflag_t(~(ICRNL | INLCR | IXON));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(s_->in, TCSANOW, &t) == 0) s_->raw = true;
    }
    if (s_->in >= 0 && !s_->watching) Watch();
}

void TerminalFrontEnd::Watch() {
    State* s = s_.get();
    TerminalFrontEnd* self = this;
    s->watching = s->console->loop().WatchFd(s->in, platform::kFdReadable, [s, self](int fd, unsigned) {
        unsigned char bytes[256];
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        Console& c = *s->console;
        if (n <= 0) {
            c.loop().UnwatchFd(fd);
            s->watching = false;
            s->ended = true;
            self->Feed(true);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            unsigned char b = bytes[i];
            char32_t cp;
            if (s->need > 0 && (b & 0xC0) == 0x80) {
                s->pending = (s->pending << 6) | (b & 0x3F);
                if (--s->need > 0) continue;
                cp = s->pending;
            } else if (b >= 0xC0 && b < 0xF8) {
                s->need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
                s->pending = b & (0x3F >> s->need);
                continue;
            } else {
                s->need = 0;
                cp = b < 0x80 ? b : U'?';
            }
            unsigned char ch = To1252(cp);
            if (ch == 127) ch = 8;
            // Lines from a pipe or file end in line feed; typed lines in
            // carriage return.
            if (ch == '\n') {
                if (s->lastWasReturn) {
                    s->lastWasReturn = false;
                    continue;
                }
                ch = '\r';
            }
            s->lastWasReturn = bytes[i] == '\r';
            s->held.push_back(ch);
        }
        self->Feed(true);
        // Enough is held: the rest stays in the terminal until the console takes some.
        if (s->held.size() >= kHoldLimit && s->watching) {
            c.loop().UnwatchFd(fd);
            s->watching = false;
        }
    });
}

// Hands held characters to the console while its type-ahead has room.
void TerminalFrontEnd::Feed(bool wake) {
    State* s = s_.get();
    if (!s->console) return;
    Console& c = *s->console;
    bool fed = false;
    while (!s->held.empty() && c.Typed(s->held.front())) {
        s->held.pop_front();
        fed = true;
    }
    if (s->ended && s->held.empty()) {
        c.SetInputEnded(true);
        fed = true;
    }
    if (!s->ended && !s->watching && s->open && s->held.size() < kHoldLimit) Watch();
    // A reader waiting for work waits for a message: one tells it that characters came.
    if (fed && wake) c.loop().Post(c.window(), platform::kMsgNull);
}

void TerminalFrontEnd::TypeAheadTaken() {
    if (!s_->held.empty() || s_->ended) Feed(false);
}

void TerminalFrontEnd::Close() {
    s_->open = false;
    Flush();
    // What the terminal has not taken yet goes before the program ends.
    if (s_->watchingOut && s_->console) s_->console->loop().UnwatchFd(s_->out);
    s_->watchingOut = false;
    WriteAll(s_->out, s_->unsent.data(), s_->unsent.size());
    s_->unsent.clear();
    if (s_->watching && s_->console) s_->console->loop().UnwatchFd(s_->in);
    s_->watching = false;
    if (s_->raw) {
        tcsetattr(s_->in, TCSANOW, &s_->saved);
        s_->raw = false;
    }
}

void TerminalFrontEnd::Echo(unsigned char c, ConsoleScreen::Effect effect, int blanks) {
    using E = ConsoleScreen::Effect;
    switch (effect) {
        case E::kStored:
            if (c < 32 || c == 127 || c == 255) c = ' ';
            AppendUtf8(s_->buf, From1252(c));
            break;
        case E::kNewLine: s_->buf += s_->outTty && !s_->ttyMapsNewLine ? "\r\n" : "\n"; break;
        case E::kReturn: s_->buf += '\r'; break;
        case E::kBackspace: s_->buf += s_->outTty ? "\b \b" : "\b"; break;
        case E::kTab: s_->buf.append(std::size_t(blanks), ' '); break;
        case E::kBeep:
        case E::kNone: break;
    }
}

void TerminalFrontEnd::Cleared() {
    if (s_->outTty) s_->buf += "\x1b[2J\x1b[H";
}

void TerminalFrontEnd::ClearedToEOL() {
    if (s_->outTty) s_->buf += "\x1b[K";
}

void TerminalFrontEnd::MovedCursor(int column, int row) {
    if (!s_->outTty) return;
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, column);
    s_->buf += seq;
}

void TerminalFrontEnd::Beep() {
    if (s_->outTty) s_->buf += '\a';
}

void TerminalFrontEnd::SetTitle(const std::string& title) {
    if (!s_->outTty) return;
    s_->buf += "\x1b]0;";
    for (unsigned char c : title) AppendUtf8(s_->buf, From1252(c < 32 ? ' ' : c));
    s_->buf += '\a';
}

void TerminalFrontEnd::Out(const char* data, std::size_t n) {
    State* s = s_.get();
    if (s->out < 0 || n == 0) return;
    // Without a loop to wait on (or sharing the input's descriptor), output waits for the
    // terminal as it always did.
    if (!s->console || s->out == s->in) {
        WriteAll(s->out, data, n);
        return;
    }
    if (s->unsent.empty()) {
        std::size_t done = WriteAvailable(s->out, data, n);
        data += done;
        n -= done;
        if (n == 0) return;
    }
    // A terminal nobody reads (held by flow control, a stopped pager, a test that reads
    // later) keeps the rest; the program goes on.
    if (s->unsent.size() + n <= kUnsentLimit)
        s->unsent.append(data, n);
    else
        s->dropped = true;
    SendUnsent();
}

void TerminalFrontEnd::SendUnsent() {
    State* s = s_.get();
    while (!s->unsent.empty()) {
        std::size_t done = WriteAvailable(s->out, s->unsent.data(), s->unsent.size());
        s->unsent.erase(0, done);
        if (!s->unsent.empty()) break;
        if (s->dropped) {
            s->dropped = false;
            s->unsent = s->outTty && !s->ttyMapsNewLine ? "\r\n[Console output left out]\r\n"
                                                        : "\n[Console output left out]\n";
        }
    }
    bool want = !s->unsent.empty();
    if (want == s->watchingOut) return;
    platform::EventLoop& loop = s->console->loop();
    if (want) {
        TerminalFrontEnd* self = this;
        s->watchingOut = loop.WatchFd(s->out, platform::kFdWritable, [self](int, unsigned) { self->SendUnsent(); });
    } else {
        loop.UnwatchFd(s->out);
        s->watchingOut = false;
    }
}

void TerminalFrontEnd::Flush() {
    if (s_->buf.empty()) return;
    Out(s_->buf.data(), s_->buf.size());
    s_->buf.clear();
}

}  // namespace tw::foundation
