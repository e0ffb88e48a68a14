// The application object: last handler of every chain, owner of the frame
// window, the message loop and the ring of posted commands.
#pragma once

#include <cstdint>
#include <memory>

#include "tw/framework/CCommandHandler.h"
#include "tw/framework/CLineBreaks.h"
#include "tw/framework/Rects.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::framework {

class CMdiFrame;
class CWin;

class CApp : public CCommandHandler {
public:
    CApp();
    ~CApp() override;

    // 1 posts the quit message; others go to the base. Handled commands answer 0.
    int DoCommand(std::int32_t command) override;
    // Drains the command ring and, on the first call and every eleventh after, the periodic work.
    int Idle() override;
    // Enables the Window menu and Exit, then the base.
    void UpdateMenus() override;

    virtual void ShowCommandHelp(std::int32_t command, std::int32_t value) {}
    virtual void ShowStatusText(ConstStringPtr text, std::int32_t value) {}
    virtual int IdleInterval() { return 60; }
    // Serves the server connection while a mouse-tracking loop holds the program (every round
    // of its wait); nothing here, where there is no connection.
    virtual void IdleReceive() {}
    // Opens the preferences file; 0 here (the client's subclass keeps one).
    virtual int OpenPrefsFile() { return 0; }

    // Sets up the drawing layer, registers LBWindow, makes the frame with the title and starts
    // the 20 ms idle timer; 0 or -1.
    int IApp(const char* title);
    // The message loop until the quit message; the quit code.
    int Run();
    // Queues a command for the current handler (or a target) to run from idle time; false when
    // the ring is full (the command is logged and dropped).
    static bool PostCommand(std::int32_t command, std::int32_t parameter);
    static bool PostCommandTo(CCommandHandler* target, std::int32_t command, std::int32_t parameter);
    static void DrainCommands();
    // The right-mouse pop-up of the window's handlers at a screen point; the choice goes to the window.
    void RightMouseMenu(CWin* window, const Point& at);

    CMdiFrame* Frame() const { return frame_; }
    // Number of commands waiting in the ring.
    static int PendingCommands();

private:
    CMdiFrame* frame_ = nullptr;
    // The process's line-break tables, made at start-up.
    std::unique_ptr<CLineBreaks> lineBreaks_;
    std::uintptr_t timer_ = 0;
    // Whether IApp set up the drawing layer (whose font table goes with the application).
    bool graphicsStarted_ = false;
};

// Carries out one command (the MDI arrangement commands here, others through the current
// handler unless the menu bar has the full command disabled); DoCommand's result.
int DispatchCommand(std::int32_t command);
// The pane under the cursor gets AdjustCursor.
void RefreshCursorAfterCommand();

extern std::int32_t gCommandParam;
extern std::int32_t gCommandNumber;
extern int gBusyCount;
extern int gArranging;

}  // namespace tw::framework
