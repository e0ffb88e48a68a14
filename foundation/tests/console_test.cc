/*
 * Exercises the console in layers: the bare screen model, a console driven by posted messages,
 * debug printing, and a terminal front end on pseudo-terminals and pipes. In the loop tests, keys
 * enter the event loop as character messages, a pump or a read dispatches them into the
 * type-ahead, and a recording front end collects the echo. Time comes from a manual clock, so
 * timers and waits can be tested without real delays. The terminal tests write raw bytes at one
 * end and compare both the line read and the bytes shown.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tw/foundation/Console.h"
#include "tw/foundation/Debug.h"
#include "tw/platform/Clock.h"
#include "tw/platform/EventLoop.h"

using namespace tw::foundation;
namespace tp = tw::platform;

namespace {

// --- Screen model ----------------------------------------------------------

TEST(ConsoleScreen, TheRingKeepsTheLast400Lines) {
    ConsoleScreen s;
    for (int i = 1; i <= 401; ++i) {
        std::string line = "line " + std::to_string(i);
        s.Write(line.data(), line.size());
        if (i < 401) s.Write("\n", 1);
    }
    EXPECT_EQ(s.LineText(0), "line 2");
    EXPECT_EQ(s.LineText(399), "line 401");
    EXPECT_EQ(s.cursorRow(), 399);
    s.SetWindowSize(80, 25);
    s.ScrollBy(ConsoleScreen::Scroll::kTop);
    EXPECT_EQ(s.LineText(s.originRow()), "line 2");
    s.ScrollBy(ConsoleScreen::Scroll::kBottom);
    // With 400 lines and a window of 25, the lowest origin is 400 - 25 = 375; a page up takes off
    // another 25 and gives 350.
    EXPECT_EQ(s.originRow(), 375);
    s.ScrollBy(ConsoleScreen::Scroll::kPageUp);
    EXPECT_EQ(s.originRow(), 350);
}

TEST(ConsoleScreen, ControlCharacters) {
    // Tab stops lie 8 columns apart: after "ab" the tab moves from column 2 to 8, so "c" leaves
    // the cursor at 9. From column 77 the next stop would be 80, which is past the last column, so
    // "y" lands at the start of row 1. The literal with 255 is split in two because a "b" directly
    // after \xFF would be read as part of the hex escape.
    struct Case {
        const char* name;
        std::string text;
        std::string line0;  // without trailing blanks
        int col, row;
    } cases[] = {
        {"tab to the next stop", "ab\tc", "ab      c", 9, 0},
        {"tab near the end starts a new line", std::string(77, 'x') + "\ty", std::string(77, 'x'), 1, 1},
        {"backspace at column 0 does nothing", "\bab", "ab", 2, 0},
        {"backspace blanks the cell", "abc\b\b", "a", 1, 0},
        {"carriage return", "abc\rX", "Xbc", 1, 0},
        {"255 is a blank, 11 and 12 are stored", "a\xFF" "b\x0B\x0C", "a b\x0B\x0C", 5, 0},
        {"bell stores nothing", "a\ab", "ab", 2, 0},
        {"a full line wraps", std::string(80, 'z') + "q", std::string(80, 'z'), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleScreen s;
        s.Write(c.text.data(), c.text.size());
        EXPECT_EQ(s.LineText(0), c.line0);
        EXPECT_EQ(s.cursorColumn(), c.col);
        EXPECT_EQ(s.cursorRow(), c.row);
    }
}

TEST(ConsoleScreen, GotoClearAndSelection) {
    ConsoleScreen s;
    const char* text = "first   \nsecond line\nthird";
    s.Write(text, std::strlen(text));
    // GotoXY counts from 1 and takes the column first, while the cursor getters count from 0: (3,
    // 2) becomes column 2, row 1. Clearing from there keeps the two characters to its left, "se".
    s.GotoXY(3, 2);
    EXPECT_EQ(s.cursorColumn(), 2);
    EXPECT_EQ(s.cursorRow(), 1);
    s.ClearToEOL();
    EXPECT_EQ(s.LineText(1), "se");
    s.GotoXY(500, 9000);  // clamped to the buffer
    EXPECT_EQ(s.cursorColumn(), 79);
    EXPECT_EQ(s.cursorRow(), 399);
    // Trailing blanks go, each line ends in CR LF.
    EXPECT_EQ(s.SelectionText(10, 2, 0, 0), "first\r\nse\r\nthird\r\n");
    // The cursor was left on row 399 by the clamped move, so row 0 afterwards shows that Clear
    // also sends it home.
    s.Clear();
    EXPECT_EQ(s.LineText(0), "");
    EXPECT_EQ(s.cursorRow(), 0);
}

// --- The console on a loop -------------------------------------------------

struct Recorder : ConsoleFrontEnd {
    std::string out;
    int opens = 0, beeps = 0;
    void Open(Console&) override { ++opens; }
    // Turns each effect back into one character, so a test can compare the whole echo as a string.
    // The number of blanks is ignored, and effects other than these three leave no trace in the
    // string.
    void Echo(unsigned char c, ConsoleScreen::Effect e, int blanks) override {
        if (e == ConsoleScreen::Effect::kStored) out += char(c);
        if (e == ConsoleScreen::Effect::kNewLine) out += '\n';
        if (e == ConsoleScreen::Effect::kBackspace) out += '\b';
    }
    void Beep() override { ++beeps; }
    // The font chooser's answer: a face, or cancelled when empty.
    std::string chosenFace;
    int chosenHeight = 0;
    std::string fontSet;
    // Returning false stands for a cancelled chooser and leaves face and height untouched.
    bool ChooseFont(std::string& face, int& height) override {
        if (chosenFace.empty()) return false;
        face = chosenFace, height = chosenHeight;
        return true;
    }
    void SetFont(const std::string& face, int height) override { fontSet = face + "/" + std::to_string(height); }
};

// Declaration order matters: the loop is built on the clock, and the console on the loop and the
// recorder. As members are destroyed in reverse, the console goes first, while what it was given
// still exists.
struct ConsoleTest : ::testing::Test {
    tp::ManualClock clock;
    tp::EventLoop loop{clock};
    Recorder front;
    Console console{loop, &front};
    // Only queues the keys; they reach the type-ahead when a later pump or read dispatches them.
    // The loop variable is unsigned so that bytes above 127 would be posted as positive values.
    void Type(const std::string& text) {
        console.Open();
        for (unsigned char c : text) loop.Post(console.window(), tp::kMsgChar, c);
    }
};

TEST_F(ConsoleTest, TypeAheadHolds64Characters) {
    Type(std::string(70, 'k'));
    // The pump returns 1 here, with typing waiting, and 0 in the next test, where only user
    // messages ran. All 70 messages are taken from the queue, but the last 6 find the type-ahead
    // full and are dropped.
    EXPECT_EQ(console.PumpMessages(), 1);
    EXPECT_EQ(console.TypeAheadCount(), 64u);
    EXPECT_EQ(loop.QueuedCount(), 0u);
}

TEST_F(ConsoleTest, APassDispatchesAtMost100Messages) {
    int seen = 0;
    tp::WindowHandle w = loop.AddWindow([&](const tp::Message&) { return ++seen, 0; });
    for (int i = 0; i < 150; ++i) loop.Post(w, tp::kMsgUser);
    EXPECT_EQ(console.PumpMessages(), 0);
    EXPECT_EQ(seen, 100);
    // The second pass takes the 50 messages that the limit left in the queue.
    console.PumpMessages();
    EXPECT_EQ(seen, 150);

    // A timer message ends the pass after it is dispatched.
    loop.SetTimer(w, 1, 10);
    clock.AdvanceMs(10);
    tp::Message m;
    // Peeking without removing puts the due timer into the queue before the five posts, so it is
    // dispatched first. The pass then stops with one message seen and five still waiting.
    ASSERT_TRUE(loop.PeekMessage(m, tp::PeekMode::kKeep));  // the timer is queued
    for (int i = 0; i < 5; ++i) loop.Post(w, tp::kMsgUser);
    seen = 0;
    console.PumpMessages();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(loop.QueuedCount(), 5u);
}

TEST_F(ConsoleTest, FriendlyModeWaitsAtMostOneSlice) {
    console.Start(-1, -1, "Test", false, 25);
    EXPECT_NE(front.out.find("Time slice set to 25 (for friendly mode only).\n"), std::string::npos);
    // Nothing else advances the manual clock in this test, so a changed time can only come from
    // the pump's own wait. The wait may be shorter than the slice of 25 but must not exceed it.
    std::int64_t t0 = clock.NowMs();
    console.PumpMessages();
    EXPECT_EQ(clock.NowMs(), t0);  // not friendly: an empty queue returns at once
    console.SetFriendly(true);
    console.PumpMessages();
    EXPECT_GT(clock.NowMs(), t0);
    EXPECT_LE(clock.NowMs(), t0 + 25);
    EXPECT_EQ(console.lastPumpTime(), std::uint64_t(clock.NowMs()));

    // The default slice prints nothing.
    Recorder other;
    Console quiet(loop, &other);
    quiet.Start(0, 0, "Quiet", false, 10);
    EXPECT_EQ(other.out.find("Time slice"), std::string::npos);
}

TEST_F(ConsoleTest, QuitBecomesAShutdownRequestWhenAskedTo) {
    int code = 0;
    console.SetQuitHandler([&](int c) { code = c; loop.RequestShutdown(0); });
    // The handler receives the posted code 5. Because it requests a shutdown instead of ending the
    // process, the test can go on and see ReadKey return -1 rather than wait for a key.
    loop.PostQuit(5);
    loop.Post(0, tp::kMsgUser);
    console.PumpMessages();
    EXPECT_EQ(code, 5);
    EXPECT_TRUE(loop.ShutdownRequested());
    EXPECT_EQ(console.ReadKey(), -1);  // a wait for typing ends on it
}

TEST_F(ConsoleTest, QuitEndsTheProcessByDefault) {
    // The quit is posted with code 0, yet the process must end with 255: without a handler the
    // posted code does not become the exit status. The statement runs in a child process, so the
    // test program itself survives.
    EXPECT_EXIT(
        {
            loop.PostQuit(0);
            console.PumpMessages();
        },
        ::testing::ExitedWithCode(255), "Terminate called - exit");
}

TEST_F(ConsoleTest, ReadLineEditsAndAlwaysTerminates) {
    // The size counts the terminator. "ab" with CR, LF and the terminator needs 2 + 2 + 1 = 5 and
    // just fits in 5; "abc" would need 6, so it loses both line end characters, not just one.
    // Characters that do not fit, a control character such as \x01 and a backspace on an empty
    // line are not echoed.
    struct Case {
        std::string typed;
        int size;
        std::string want;
        std::string echo;
    } cases[] = {
        {"ab\bc\x01\r", 16, "ac\r\n", "ab\bc\n"},
        {"abcdef\r", 4, "abc", "abc\n"},     // full: no line end, still terminated
        {"ab\r", 5, "ab\r\n", "ab\n"},        // room for CR, LF and the terminator
        {"abc\r", 5, "abc", "abc\n"},         // no room for both: none
        {"\b\r", 8, "\r\n", "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        front.out.clear();
        // All cases share one console, so each read must use up its input through Enter. If "def"
        // from the overlong line stayed behind, it would turn up in the next case.
        Type(c.typed);
        char buf[32];
        // The filler exposes a missing terminator: the string built from the buffer would then run
        // on into the '#' characters.
        std::memset(buf, '#', sizeof buf);
        int n = console.ReadLine(buf, c.size);
        EXPECT_EQ(n, int(c.want.size()));
        EXPECT_EQ(std::string(buf), c.want);
        EXPECT_EQ(front.out, c.echo);
    }
    // With the input ended and no typing left, ReadLine returns 0 at once and still terminates the
    // buffer.
    console.SetInputEnded(true);
    char buf[8];
    EXPECT_EQ(console.ReadLine(buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(ConsoleTest, InteractionTimeoutAndCommands) {
    console.Start(-1, -1, "T", false, 10);
    // The message is fetched and dispatched through the loop directly, as a modal wait would do,
    // so the console's own pump never runs during the 61 seconds.
    clock.AdvanceMs(61000);  // a modal wait that never pumped
    tp::Message m;
    ASSERT_TRUE(loop.PeekMessage(m, tp::PeekMode::kRemove));
    loop.Dispatch(m);
    EXPECT_NE(front.out.find("Warning: User interaction timeout - interrupted.\n"), std::string::npos);

    console.Clear();
    console.Write("one  \ntwo", 9);
    loop.Post(console.window(), tp::kMsgCommand, 23);  // select all
    loop.Post(console.window(), tp::kMsgCommand, 19);  // copy
    console.PumpMessages();
    EXPECT_EQ(console.copied(), "one\r\ntwo\r\n");
    // Other commands go to the hook.
    int hooked = 0;
    console.SetCommandHook([&](int id, int, const char*) { return hooked = id, 1; });
    loop.Post(console.window(), tp::kMsgCommand, 4711);
    console.PumpMessages();
    EXPECT_EQ(hooked, 4711);
    // Typing while a selection shows: Enter copies, others beep.
    console.Select(0, 0, 2, 0);
    Type("x\r");
    console.PumpMessages();
    EXPECT_EQ(front.beeps, 1);
    EXPECT_EQ(console.copied(), "one\r\n");
    EXPECT_EQ(console.TypeAheadCount(), 0u);
}

TEST_F(ConsoleTest, TheFontCommandAppliesTheChosenFontAndHandsItToTheHookWhenItsFaceFits) {
    // A face of 31 characters still reaches the hook and one of 32 does not, though the front end
    // is given the font in both cases. A cancelled chooser leads to neither call.
    struct Case {
        std::string face;  // empty: the chooser is cancelled
        bool hooked;
    } cases[] = {{"DejaVu Sans Mono", true}, {"", false}, {std::string(31, 'f'), true}, {std::string(32, 'f'), false}};
    for (const auto& c : cases) {
        front.chosenFace = c.face;
        front.chosenHeight = -19;
        front.fontSet.clear();
        int hookedId = 0, hookedHeight = 0;
        std::string hookedFace;
        // Set afresh in each round because it captures that round's local variables by reference.
        console.SetCommandHook([&](int id, int height, const char* face) {
            hookedId = id, hookedHeight = height, hookedFace = face ? face : "";
            return 1;
        });
        console.Open();
        loop.Post(console.window(), tp::kMsgCommand, 70);
        console.PumpMessages();
        EXPECT_EQ(front.fontSet, c.face.empty() ? "" : c.face + "/-19") << c.face;
        EXPECT_EQ(hookedId, c.hooked ? 70 : 0) << c.face;
        if (c.hooked) {
            EXPECT_EQ(hookedHeight, -19);
            EXPECT_EQ(hookedFace, c.face);
        }
    }
}

// --- Debug output ----------------------------------------------------------

TEST(DebugPrintf, GoesToTheLogAlwaysAndTheConsoleOnlyWithDebug) {
    // A temporary file lets the growth of its position, measured before and after the call, show
    // whether anything was logged. The console part is checked through captured standard output.
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    struct Case {
        int level;
        bool withLog;
        bool toLog, toConsole;
    } cases[] = {{0, false, false, false}, {0, true, true, false}, {1, false, false, true}, {2, true, true, true}};
    for (const auto& c : cases) {
        SetDebugLevel(c.level);
        SetDebugLogFile(c.withLog ? log : nullptr);
        long before = std::ftell(log);
        ::testing::internal::CaptureStdout();
        DebugPrintf("value %d\n", c.level);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out == "value " + std::to_string(c.level) + "\n", c.toConsole) << out;
        EXPECT_EQ(std::ftell(log) > before, c.toLog);
    }
    // The log file and level are global settings, so they are reset before the file is closed;
    // otherwise later output could go to a closed stream.
    SetDebugLogFile(nullptr);
    SetDebugLevel(0);
    std::fclose(log);
}

// --- Terminal front end on a real terminal ---------------------------------

std::string ReadSome(int fd) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    return got;
}

// A console on the slave side of a fresh pseudo-terminal.
struct TerminalOnPty : ::testing::Test {
    int master = -1, slave = -1;
    tp::ManualClock clock;
    tp::EventLoop loop{clock};
    void SetUp() override { ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        close(master);
        close(slave);
    }
};

TEST_F(TerminalOnPty, RawModeUtf8AndAnsiOnAPty) {
    {
        // The inner block ends the lives of the console and the front end before the terminal
        // settings are read again below, where line mode must be back.
        TerminalFrontEnd term(slave, slave);
        Console console(loop, &term);
        console.Open();
        termios t{};
        tcgetattr(slave, &t);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_NE(t.c_lflag & ISIG, 0u);  // Ctrl-C stays a signal

        // Typed UTF-8 arrives as host text; Enter ends the line.
        ASSERT_EQ(write(master, "h\xC3\xA9\xE2\x82\xAC\x7F!\r", 9), 9);
        char line[16];
        int n = console.ReadLine(line, sizeof line);
        EXPECT_EQ(std::string(line, std::size_t(n)), "h\xE9!\r\n");  // DEL erased the euro sign
        std::string shown = ReadSome(master);
        EXPECT_EQ(shown, "h\xC3\xA9\xE2\x82\xAC\b \b!\r\n");  // the terminal adds the CR

        console.Write("\x80 caf\xE9\n", 7);
        console.Clear();
        console.GotoXY(5, 3);
        shown = ReadSome(master);
        // Host bytes go out as UTF-8: 0x80 becomes the euro sign and 0xE9 becomes é. GotoXY takes
        // column 5 and row 3, but the escape sequence names the row first, hence "3;5".
        EXPECT_EQ(shown, "\xE2\x82\xAC caf\xC3\xA9\r\n\x1b[2J\x1b[H\x1b[3;5H");
    }
    termios t{};
    tcgetattr(slave, &t);
    EXPECT_NE(t.c_lflag & ICANON, 0u);  // given back
}

// A line written to the terminal at once, longer than the type-ahead, arrives whole and in
// order, echoed to its end; so does a flood far past what the front end holds at a time.
TEST_F(TerminalOnPty, LongLinesAreNeverCut) {
    {
        TerminalFrontEnd term(slave, slave);
        Console console(loop, &term);
        console.Open();
        std::string typed;
        for (int i = 0; i < 300; ++i) typed += char('a' + i % 26);
        // These 301 bytes far exceed the 64 places of the type-ahead, so the rest has to wait in
        // front of it rather than be dropped as posted keys are.
        ASSERT_EQ(write(master, (typed + "\r").data(), typed.size() + 1), ssize_t(typed.size() + 1));
        char line[512];
        int n = console.ReadLine(line, sizeof line);
        EXPECT_EQ(std::string(line, std::size_t(n)), typed + "\r\n");
        std::string shown;
        while (shown.find('\n') == std::string::npos) shown += ReadSome(master);
        // The echo wraps at the screen's width and goes on to the last character.
        std::string unwrapped;
        for (char c : shown)
            if (c != '\r' && c != '\n') unwrapped += c;
        EXPECT_EQ(unwrapped, typed);
    }

    // The second half reads from a pipe and has no output descriptor. It uses a loop of its own.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    tp::EventLoop loop2(clock);
    TerminalFrontEnd term(p[0], -1);
    Console console(loop2, &term);
    console.Open();
    std::string flood;
    for (int i = 0; i < 3000; ++i) flood += char('A' + i % 26) + std::string(i % 7 == 6 ? "\n" : "");
    // The write comes before any reading on the same thread, so the flood must fit in the pipe's
    // buffer or the test would hang. It is 3000 letters and 428 newlines, 3428 bytes.
    ASSERT_EQ(write(p[1], flood.data(), flood.size()), ssize_t(flood.size()));
    close(p[1]);
    std::string got;
    // A line end arrives as CR and is turned back into the newline that was written. Closing the
    // write end above is what makes ReadKey finally return -1 and end this loop.
    for (int c; (c = console.ReadKey()) >= 0;) got += c == '\r' ? '\n' : char(c);
    EXPECT_EQ(got, flood);
    console.Close();
    close(p[0]);
}

TEST(TerminalFrontEnd, LinesFromAPipeAndItsEnd) {
    int p[2], o[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(pipe(o), 0);
    tp::ManualClock clock;
    tp::EventLoop loop(clock);
    TerminalFrontEnd term(p[0], o[1]);
    Console console(loop, &term);
    // One line ends in LF and the other in CR LF, and both must be read alike: three letters plus
    // CR LF give 5. No Open call is needed before the first read.
    ASSERT_EQ(write(p[1], "one\ntwo\r\n", 9), 9);
    close(p[1]);
    char line[16];
    EXPECT_EQ(console.ReadLine(line, sizeof line), 5);
    EXPECT_STREQ(line, "one\r\n");
    EXPECT_EQ(console.ReadLine(line, sizeof line), 5);
    EXPECT_STREQ(line, "two\r\n");
    EXPECT_EQ(console.ReadKey(), -1);  // the input has ended
    // An escape character from the program is shown as a blank, so it cannot start a control
    // sequence.
    console.Write("\x1b", 1);
    EXPECT_EQ(ReadSome(o[0]), "one\ntwo\n ");  // no ANSI and no CR on a pipe
    console.Close();
    close(p[0]);
    close(o[0]);
    close(o[1]);
}

}  // namespace
