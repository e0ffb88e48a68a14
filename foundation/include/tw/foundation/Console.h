// The console: the screen model shown by a front end (a terminal now, a
// window later), the type-ahead of typed characters, line reading, and the
// message pump through which both programs share the processor.
//
// The console is a target of the event loop: typed characters arrive as
// kMsgChar messages, its time-slice timer is timer 0 of its window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "tw/foundation/ConsoleScreen.h"
#include "tw/platform/EventLoop.h"

namespace tw::foundation {

class Console;

// Shows the console: told of every change of the screen model.
class ConsoleFrontEnd {
public:
    virtual ~ConsoleFrontEnd() = default;
    // The console opens (show the window, take the terminal, watch input).
    virtual void Open(Console& console) {}
    // The console closes (give the terminal back, stop watching).
    virtual void Close() {}
    // A character was written: effect as ConsoleScreen::Put returned it.
    virtual void Echo(unsigned char c, ConsoleScreen::Effect effect, int blanks) {}
    virtual void Cleared() {}
    virtual void ClearedToEOL() {}
    // The cursor moved to a 1-based place of the visible window.
    virtual void MovedCursor(int column, int row) {}
    virtual void Beep() {}
    virtual void SetTitle(const std::string& title) {}
    virtual void Minimize() {}
    virtual void Maximize() {}
    // Moves the window, keeping its size, to (x, y) of the desktop: -2 centres it along that
    // axis, -1 keeps its place there (after Maximize at start).
    virtual void PlaceAt(int x, int y) {}
    virtual void SetFont(const std::string& face, int height) {}
    // Asks the user for a fixed-pitch font (the font command): its face and height as a
    // logical font's. False when the user cancelled or the front end has no chooser.
    virtual bool ChooseFont(std::string& face, int& height) { return false; }
    // Everything written so far should reach the user now.
    virtual void Flush() {}
    // A typed character was taken from the type-ahead: there is room for another.
    virtual void TypeAheadTaken() {}
    // The program has been held in a modal loop past the interaction time-out (the warning is
    // written): a window front end ends what holds it.
    virtual void InteractionTimedOut() {}
};

// The terminal front end: standard input in raw mode (no echo, no line
// editing, Ctrl-C still a signal) when it is a terminal, output with ANSI
// control sequences when standard output is one; host text is shown as
// UTF-8. End of input ends waits for typing. Input the type-ahead has no
// room for waits in the front end (and, past 4096 characters, unread in the
// terminal) until the console takes characters: a pasted or fast-typed line
// is never cut. Output the terminal does not take at once waits in the front end (up to
// 1 MB, then left out with a note) and goes when the terminal is writable again: a
// terminal nobody reads never stops the program.
class TerminalFrontEnd : public ConsoleFrontEnd {
public:
    TerminalFrontEnd(int inputFd, int outputFd);
    ~TerminalFrontEnd() override;
    void Open(Console& console) override;
    void Close() override;
    void Echo(unsigned char c, ConsoleScreen::Effect effect, int blanks) override;
    void Cleared() override;
    void ClearedToEOL() override;
    void MovedCursor(int column, int row) override;
    void Beep() override;
    void SetTitle(const std::string& title) override;
    void Flush() override;
    void TypeAheadTaken() override;

private:
    void Watch();
    void Feed(bool wake);
    void Out(const char* data, std::size_t n);
    void SendUnsent();
    struct State;
    std::unique_ptr<State> s_;
};

class Console {
public:
    static constexpr int kTypeAhead = 64;
    static constexpr int kPumpLimit = 100;
    static constexpr std::uint64_t kInteractionTimeoutMs = 60000;

    // A console on loop; frontEnd (may be null) must outlive it.
    Console(platform::EventLoop& loop, ConsoleFrontEnd* frontEnd);
    ~Console();

    // The process's console, on the process loop (no front end until one is set).
    static Console& Process();

    platform::EventLoop& loop() { return loop_; }
    ConsoleScreen& screen() { return screen_; }
    ConsoleFrontEnd* frontEnd() { return frontEnd_; }
    void SetFrontEnd(ConsoleFrontEnd* frontEnd);
    // The console's window target (0 until opened).
    platform::WindowHandle window() const { return window_; }
    bool IsOpen() const { return window_ != 0; }

    // Opens the console if it is not open and notes the pump time.
    void Open();
    // Opens it with a title, starts the time slice (sliceMs; any value but
    // 10 prints "Time slice set to %lu (for friendly mode only).\n"),
    // places it, and runs one pump pass.
    void Start(int x, int y, const std::string& title, bool minimised, unsigned sliceMs);
    // Writes characters at the cursor.
    void Write(const char* text, std::size_t count);
    // The next typed character, pumping until one arrives; -1 when input
    // has ended or a shutdown was requested before one came.
    int ReadKey();
    // Reads an edited line ended by carriage return into buffer (size
    // bytes); carriage return and line feed are appended when they fit. The
    // buffer is always terminated. Returns the length stored.
    int ReadLine(char* buffer, int size);
    // One pump pass: up to 100 messages, a timer or enter-idle message
    // ending it early; in friendly mode an empty queue waits for one more
    // message (at most one time slice) unless mayWait is false. Returns 1 when
    // typed characters wait.
    int PumpMessages(bool mayWait = true);
    void Clear();
    void ClearToEOL();
    void GotoXY(int column, int row);
    void SetFriendly(bool on) { friendly_ = on; }
    bool friendly() const { return friendly_; }
    void SetFont(const std::string& face, int height);
    void Minimize();
    void Maximize();
    void Beep();
    // Stops the time slice, titles the console "(Inactive <name>)" and runs
    // the loop until the quit message.
    void Done(const std::string& programName);
    // Stops the time slice and closes the console.
    void Close();

    // Typed characters waiting, oldest first.
    std::size_t TypeAheadCount() const { return typeAhead_.size(); }
    // A typed character, as a character message brings it: false when the
    // type-ahead is full and it was not taken.
    bool Typed(unsigned char c);
    // Input has ended (the front end saw the end of its input).
    void SetInputEnded(bool ended) { inputEnded_ = ended; }

    // What a quit message seen by the pump does: by default it writes
    // "*** Terminate called - exit. ***" to the debugger output and ends
    // the process with -1; the server sets a handler that asks for an
    // orderly shutdown instead.
    void SetQuitHandler(std::function<void(int exitCode)> handler) { quitHandler_ = std::move(handler); }
    // Console commands other than its own (19, 23, 136), with font height 0 and no face; and
    // the font command (70) once a font was chosen, with its height and face (shorter than 32
    // characters). The hook returns 0 when it did not handle the command.
    using CommandHook = std::function<int(int id, int fontHeight, const char* fontFace)>;
    void SetCommandHook(CommandHook hook) { commandHook_ = std::move(hook); }
    // Called on the console's timer and enter-idle messages.
    void SetIdleHook(std::function<void()> hook) { idleHook_ = std::move(hook); }
    // Selection, in buffer coordinates (none when not selecting).
    void Select(int column1, int row1, int column2, int row2);
    bool selecting() const { return selecting_; }
    // The selected text (lines without trailing blanks, CR LF after each).
    std::string SelectionText() const;
    // The text copied last (the clipboard of a headless console).
    const std::string& copied() const { return copied_; }
    // The tick of the end of the last pump pass (ms of the loop clock).
    std::uint64_t lastPumpTime() const { return lastPump_; }

private:
    std::intptr_t Handle(const platform::Message& m);
    void Interacted(bool ownWindow);
    void OnQuit(int code);
    void Copy();

    platform::EventLoop& loop_;
    ConsoleFrontEnd* frontEnd_;
    ConsoleScreen screen_;
    platform::WindowHandle window_ = 0;
    std::deque<unsigned char> typeAhead_;
    bool friendly_ = false;
    bool sliceRunning_ = false;
    unsigned slice_ = 10;
    bool inputEnded_ = false;
    bool pumpNoted_ = false;
    std::uint64_t lastPump_ = 0;
    bool selecting_ = false;
    int sel_[4] = {0, 0, 0, 0};
    std::string copied_;
    std::string title_;
    std::function<void(int)> quitHandler_;
    CommandHook commandHook_;
    std::function<void()> idleHook_;
};

// The process console's operations, as both programs call them.
void ConsoleOpen();
void ConsoleStart(int x, int y, const char* title, int minimised);
void ConsoleWrite(const char* text, std::size_t count);
int ConsoleReadKey();
int ConsoleReadLine(char* buffer, int size);
int ConsolePumpMessages();
void ConsoleClear();
void ConsoleClearToEOL();
void ConsoleGotoXY(int column, int row);
void ConsoleSetFriendly(int on);
void ConsoleMinimize();
void ConsoleMaximize();
void ConsoleDone();
void ConsoleClose();
void ConsoleBeep();

// Binds the C runtime's standard output to the process console and its
// standard input to ConsoleReadLine (line ends given as "\n"). Returns
// false when the streams cannot be replaced.
bool BindStandardStreams();

}  // namespace tw::foundation
