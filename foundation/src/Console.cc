/*
 * Runs a text console on top of an event loop. Output passes through a screen model and is echoed,
 * character by character, to an optional front end. Typed characters come in as loop messages,
 * wait in a type-ahead queue and are taken out by blocking reads that pump the loop meanwhile.
 * Writing, reading and clearing open the console on demand. The free functions act on one
 * process-wide instance, and stdout and stdin can be bound to it as well.
 */
#include "tw/foundation/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Shell.h"

namespace tw::foundation {

using platform::EventLoop;
using platform::Message;
using platform::PeekMode;

namespace {
constexpr std::uintptr_t kSliceTimer = 0;
enum ConsoleCommand { kCmdCopy = 19, kCmdSelectAll = 23, kCmdFont = 70, kCmdMark = 136 };
}  // namespace

Console::Console(EventLoop& loop, ConsoleFrontEnd* frontEnd) : loop_(loop), frontEnd_(frontEnd) {}

Console::~Console() { Close(); }

Console& Console::Process() {
    static Console console(EventLoop::Main(), nullptr);
    return console;
}

void Console::SetFrontEnd(ConsoleFrontEnd* frontEnd) {
    bool wasOpen = IsOpen();
    if (wasOpen && frontEnd_) frontEnd_->Close();
    frontEnd_ = frontEnd;
    if (wasOpen && frontEnd_) frontEnd_->Open(*this);
}

// A window_ of 0 means closed, so repeated calls add no second window. The timestamp is renewed
// even when already open, which makes a Write or Clear count as activity for Interacted.
void Console::Open() {
    if (window_ == 0) {
        window_ = loop_.AddWindow([this](const Message& m) { return Handle(m); });
        if (frontEnd_) frontEnd_->Open(*this);
    }
    lastPump_ = loop_.Now();
    pumpNoted_ = true;
}

void Console::Start(int x, int y, const std::string& title, bool minimised, unsigned sliceMs) {
    Open();
    if (sliceMs == 0) sliceMs = 10;
    slice_ = sliceMs;
    if (sliceMs != 10) {
        char line[96];
        int n = std::snprintf(line, sizeof line, "Time slice set to %lu (for friendly mode only).\n",
                              (unsigned long)sliceMs);
        Write(line, std::size_t(n));
    }
    // Needs the window handle Open obtained. Each tick reaches Handle, which runs the idle hook,
    // and a tick taken by PumpMessages also ends that batch.
    loop_.SetTimer(window_, kSliceTimer, sliceMs);
    sliceRunning_ = true;
    title_ = title.substr(0, 79);
    if (frontEnd_) {
        frontEnd_->SetTitle(title_);
        if (minimised) {
            frontEnd_->Minimize();
        } else {
            frontEnd_->Maximize();
            frontEnd_->PlaceAt(x, y);
        }
    }
    PumpMessages();
}

void Console::Write(const char* text, std::size_t count) {
    Open();
    for (std::size_t i = 0; i < count; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        int row = screen_.cursorRow(), col = screen_.cursorColumn();
        int blanks = 0;
        auto effect = screen_.Put(c, &blanks);
        if (effect == ConsoleScreen::Effect::kBeep) Beep();
        if (!frontEnd_) continue;
        frontEnd_->Echo(c, effect, blanks);
        // A line filled up, or a tab ran to its end: the model started a new line.
        bool wrapped = (effect == ConsoleScreen::Effect::kStored || effect == ConsoleScreen::Effect::kTab) &&
                       screen_.cursorColumn() == 0 && (screen_.cursorRow() != row || col > 0);
        // On the last row a wrap leaves the row number unchanged, so the earlier column decides:
        // with 80 columns, a character stored at column 79 leaves the cursor at column 0 of the
        // same row, and the front end gets an extra newline.
        if (wrapped) frontEnd_->Echo('\n', ConsoleScreen::Effect::kNewLine, 0);
    }
    screen_.ShowCursor();
    if (frontEnd_) frontEnd_->Flush();
}

// Keys already queued are delivered even after input has ended; -1 comes back only when the queue
// is empty and input has ended or shutdown was requested.
int Console::ReadKey() {
    screen_.ShowCursor();
    while (typeAhead_.empty()) {
        if (inputEnded_ || loop_.ShutdownRequested()) return -1;
        if (PumpMessages()) break;
        // Dispatching may have ended input or requested shutdown, so both are tested again before
        // blocking; otherwise the wait could begin with nothing left to wake it.
        if (typeAhead_.empty() && !inputEnded_ && !loop_.ShutdownRequested()) loop_.WaitForWork(-1);
    }
    unsigned char c = typeAhead_.front();
    typeAhead_.pop_front();
    if (frontEnd_) frontEnd_->TypeAheadTaken();
    return c;
}

// Reads up to Enter or end of input and returns the length without the terminator, counting the CR
// LF pair when stored. Once size - 1 characters are held, further ones are dropped without echo,
// though Backspace and Enter still work.
int Console::ReadLine(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int len = 0;
    int c;
    for (;;) {
        c = ReadKey();
        if (c < 0 || c == 13) break;
        if (c == 8) {
            if (len > 0) {
                --len;
                Write("\b", 1);
            }
            continue;
        }
        if (c < 32) continue;
        if (len < size - 1) {
            buffer[len++] = char(c);
            char ch = char(c);
            Write(&ch, 1);
        }
    }
    // The line end goes in only with room for it and the terminator.
    if (c == 13 && len + 3 <= size) {
        // With size 8, five characters plus CR, LF and the terminator fill the buffer exactly;
        // with six the pair is left out.
        buffer[len++] = '\r';
        buffer[len++] = '\n';
    }
    buffer[len] = '\0';
    Write("\n", 1);
    return len;
}

// The loop handles at most kPumpLimit messages per call, so a busy queue cannot hold the caller
// for good. The result is 1 when a key is waiting, else 0.
int Console::PumpMessages(bool mayWait) {
    Open();
    bool ranEmpty = false;
    for (int n = 0; n < kPumpLimit; ++n) {
        Message m;
        if (!loop_.PeekMessage(m, PeekMode::kRemove)) {
            ranEmpty = true;
            break;
        }
        if (m.code == platform::kMsgQuit) {
            OnQuit(int(std::intptr_t(m.wParam)));
            break;
        }
        loop_.Dispatch(m);
        // A timer or idle message ends the batch and gives control back to the program, even with
        // more messages queued.
        if (m.code == platform::kMsgTimer || m.code == platform::kMsgEnterIdle) break;
    }
    if (ranEmpty && friendly_ && mayWait) {
        // Give the processor back until the next message, at most one slice.
        loop_.WaitForWork(slice_);
        Message m;
        if (loop_.PeekMessage(m, PeekMode::kRemove)) {
            if (m.code == platform::kMsgQuit)
                OnQuit(int(std::intptr_t(m.wParam)));
            else
                loop_.Dispatch(m);
        }
    }
    lastPump_ = loop_.Now();
    pumpNoted_ = true;
    return typeAhead_.empty() ? 0 : 1;
}

// With a handler set, the pump carries on to its normal return afterwards; without one the process
// ends here with status -1, whatever code was posted.
void Console::OnQuit(int code) {
    if (quitHandler_) {
        quitHandler_(code);
        return;
    }
    DebugOutput("*** Terminate called - exit. ***\n");
    Close();
    std::fflush(nullptr);
    std::exit(-1);
}

std::intptr_t Console::Handle(const Message& m) {
    switch (m.code) {
        case platform::kMsgChar:
            Typed(static_cast<unsigned char>(m.wParam));
            return 0;
        case platform::kMsgTimer:
        case platform::kMsgEnterIdle:
        case platform::kMsgCommEvent:
            if (idleHook_) idleHook_();
            Interacted(true);
            return 0;
        case platform::kMsgCommand: {
            int id = int(m.wParam & 0xFFFF);
            switch (id) {
                case kCmdCopy:
                    // Has to come before the flag is cleared, since Copy does nothing once
                    // selecting_ is false.
                    Copy();
                    selecting_ = false;
                    return 0;
                case kCmdSelectAll:
                    Select(0, 0, screen_.columns() - 1, screen_.cursorRow());
                    return 0;
                case kCmdMark:
                    Select(screen_.originColumn(), screen_.originRow(), screen_.originColumn(),
                           screen_.originRow());
                    return 0;
                case kCmdFont: {
                    std::string face;
                    int height = 0;
                    if (!frontEnd_ || !frontEnd_->ChooseFont(face, height)) return 0;
                    frontEnd_->SetFont(face, height);
                    // The program keeps the font only when its face fits its 31-character record.
                    if (face.size() < 32 && commandHook_) commandHook_(kCmdFont, height, face.c_str());
                    return 0;
                }
            }
            lastPump_ = loop_.Now();
            pumpNoted_ = true;
            return commandHook_ ? commandHook_(id, 0, nullptr) : 0;
        }
    }
    return 0;
}

// While a selection is active, keys steer it and do not reach the program: Enter copies and ends
// it, Escape drops it, others beep. Otherwise the key is queued, or lost with a false result when
// kTypeAhead keys are already waiting.
bool Console::Typed(unsigned char c) {
    if (selecting_) {
        if (c == 13) {
            Copy();
            selecting_ = false;
        } else if (c == 27) {
            selecting_ = false;
        } else {
            Beep();
        }
        return true;
    }
    if (typeAhead_.size() >= std::size_t(kTypeAhead)) return false;
    typeAhead_.push_back(c);
    return true;
}

// PumpMessages renews lastPump_ when it finishes, so an old value seen here means messages still
// reach Handle although no pump has completed lately. The check is skipped while an error report
// is up, since the user may take long to answer it.
void Console::Interacted(bool ownWindow) {
    if (!ownWindow || ReportDepth() > 0 || !pumpNoted_) return;
    std::uint64_t now = loop_.Now();
    if (now - lastPump_ > kInteractionTimeoutMs) {
        // The program was held in a modal loop: the front end ends it.
        const char* warn = "Warning: User interaction timeout - interrupted.\n";
        Write(warn, std::strlen(warn));
        if (frontEnd_) frontEnd_->InteractionTimedOut();
        lastPump_ = now;
    }
}

void Console::Select(int column1, int row1, int column2, int row2) {
    selecting_ = true;
    sel_[0] = column1;
    sel_[1] = row1;
    sel_[2] = column2;
    sel_[3] = row2;
}

std::string Console::SelectionText() const {
    if (!selecting_) return {};
    return screen_.SelectionText(sel_[0], sel_[1], sel_[2], sel_[3]);
}

void Console::Copy() {
    if (selecting_) copied_ = SelectionText();
}

void Console::Clear() {
    Open();
    screen_.Clear();
    if (frontEnd_) {
        frontEnd_->Cleared();
        frontEnd_->Flush();
    }
}

void Console::ClearToEOL() {
    Open();
    screen_.ClearToEOL();
    if (frontEnd_) {
        frontEnd_->ClearedToEOL();
        frontEnd_->Flush();
    }
}

void Console::GotoXY(int column, int row) {
    Open();
    screen_.GotoXY(column, row);
    if (frontEnd_) {
        // The front end gets the position after clamping, 1-based and relative to the visible
        // area. With the origin at column 10, column 5 puts the model's cursor at 14, reported as
        // 14 - 10 + 1 = 5.
        frontEnd_->MovedCursor(screen_.cursorColumn() - screen_.originColumn() + 1,
                               screen_.cursorRow() - screen_.originRow() + 1);
        frontEnd_->Flush();
    }
}

void Console::SetFont(const std::string& face, int height) {
    if (frontEnd_) frontEnd_->SetFont(face, height);
    PumpMessages();
}

void Console::Minimize() {
    Open();
    if (frontEnd_) frontEnd_->Minimize();
}

void Console::Maximize() {
    Open();
    if (frontEnd_) frontEnd_->Maximize();
}

void Console::Beep() {
    if (frontEnd_) {
        frontEnd_->Beep();
        frontEnd_->Flush();
    }
}

// Stops the slice timer, then blocks, dispatching messages until GetMessage returns false. The
// window stays registered meanwhile.
void Console::Done(const std::string& programName) {
    if (window_) loop_.KillTimer(window_, kSliceTimer);
    sliceRunning_ = false;
    if (frontEnd_) frontEnd_->SetTitle("(Inactive " + programName + ")");
    Message m;
    while (loop_.GetMessage(m)) loop_.Dispatch(m);
}

void Console::Close() {
    if (window_ == 0) return;
    loop_.KillTimer(window_, kSliceTimer);
    sliceRunning_ = false;
    loop_.RemoveWindow(window_);
    // Zeroed before the front end is told, so a nested Close returns at the first test.
    window_ = 0;
    if (frontEnd_) frontEnd_->Close();
}

// --- The process console ---------------------------------------------------

void ConsoleOpen() { Console::Process().Open(); }

void ConsoleStart(int x, int y, const char* title, int minimised) {
    int slice = GetAppIniInt("TWSetup", "Slice", 10);
    std::string t = title ? title : ProgramName();
    bool min = minimised != 0 || ShellArgs().showState == 2;
    Console::Process().Start(x, y, t, min, slice > 0 ? unsigned(slice) : 10u);
}

void ConsoleWrite(const char* text, std::size_t count) { Console::Process().Write(text, count); }
int ConsoleReadKey() { return Console::Process().ReadKey(); }
int ConsoleReadLine(char* buffer, int size) { return Console::Process().ReadLine(buffer, size); }
int ConsolePumpMessages() { return Console::Process().PumpMessages(); }
void ConsoleClear() { Console::Process().Clear(); }
void ConsoleClearToEOL() { Console::Process().ClearToEOL(); }
void ConsoleGotoXY(int column, int row) { Console::Process().GotoXY(column, row); }
void ConsoleSetFriendly(int on) { Console::Process().SetFriendly(on != 0); }
void ConsoleMinimize() { Console::Process().Minimize(); }
void ConsoleMaximize() { Console::Process().Maximize(); }
void ConsoleDone() { Console::Process().Done(ProgramName()); }
void ConsoleClose() { Console::Process().Close(); }
void ConsoleBeep() { Console::Process().Beep(); }

namespace {

ssize_t CookieWrite(void*, const char* data, size_t size) {
    Console::Process().Write(data, size);
    return ssize_t(size);
}

ssize_t CookieRead(void*, char* data, size_t size) {
    if (size == 0) return 0;
    char line[512];
    // ReadLine needs one byte for its terminator, hence size + 1; the cap also keeps n from
    // exceeding size, so the memcpy below fits.
    int cap = int(size + 1 < sizeof line ? size + 1 : sizeof line);
    int n = Console::Process().ReadLine(line, cap);
    // C readers expect a bare newline: "ab" and Enter arrive as four bytes and leave as the three
    // of "ab\n".
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
        line[n - 2] = '\n';
        --n;
    }
    std::memcpy(data, line, std::size_t(n));
    return n;
}

}  // namespace

bool BindStandardStreams() {
    cookie_io_functions_t out{};
    out.write = CookieWrite;
    FILE* newOut = fopencookie(nullptr, "w", out);
    cookie_io_functions_t in{};
    in.read = CookieRead;
    FILE* newIn = fopencookie(nullptr, "r", in);
    // Both streams must exist before either standard one is replaced, so a failure leaves stdout
    // and stdin as they were.
    if (!newOut || !newIn) {
        if (newOut) std::fclose(newOut);
        if (newIn) std::fclose(newIn);
        return false;
    }
    // Pending text still belongs to the old stdout and has to go out before the pointer changes.
    std::fflush(stdout);
    setvbuf(newOut, nullptr, _IOLBF, 1024);
    stdout = newOut;
    stdin = newIn;
    return true;
}

}  // namespace tw::foundation
