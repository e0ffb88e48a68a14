// The server program: starts through the shell, finds its own resources and
// runs the server on the post office of its installation home, with its
// console in the terminal when started from one, else in a window when a
// display opens.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "tw/directory/BatchAdmin.h"
#include "tw/directory/DirectoryServices.h"
#include "tw/foundation/Console.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Shell.h"
#include "tw/framework/ConsoleWindow.h"
#include "tw/framework/ScreenDialogs.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/mta/MailTransfer.h"
#include "tw/mta/SyncUpkeep.h"
#include "tw/platform/ui/Menu.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/sessions/SessionService.h"

namespace {

int gExitStatus = 0;

// The console window on the display, when the server is not run from a terminal.
void UseConsoleWindow() {
    static std::unique_ptr<tw::platform::ui::XDisplay> display;
    static tw::framework::ConsoleWindow window;
    if (isatty(STDIN_FILENO) || !std::getenv("DISPLAY")) return;
    display = tw::platform::ui::XDisplay::Open();
    if (!display) return;
    window.SetMenuHook([](tw::platform::ui::HMENU bar) {
        std::function<void(tw::platform::ui::Menu&)> mark = [&](tw::platform::ui::Menu& m) {
            for (std::size_t i = 0; i < m.Count(); ++i) {
                auto& it = m.At(i);
                if (it.sub) mark(*it.sub);
                else if (it.id >= 10000) tw::platform::ui::WindowSystem::Get().CheckMenuItem(
                    &m, std::uint32_t(i), tw::platform::ui::MF_BYPOSITION |
                                              (tw::kernel::MenuChecked(int(it.id)) ? tw::platform::ui::MF_CHECKED : 0u));
            }
        };
        if (bar) mark(*bar);
    });
    auto& console = tw::foundation::Console::Process();
    console.SetCommandHook(tw::kernel::ConsoleCommand);
    console.SetFrontEnd(&window);
    // Boxes and dialogs on the screen too; a crash box comes from a fresh process.
    static tw::framework::ScreenDialogs screen;
    tw::foundation::SetDialogProvider(&screen);
}

int ServerEntry() {
    UseConsoleWindow();
    tw::kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
        tw::foundation::GetIndCString(out, list, index, size);
        // The log's error lists are the program's result-code texts.
        if (tw::Result code = tw::kernel::ErrorNumberOfMessage(list, index); !out[0] && code)
            tw::foundation::GetIndCString(out, code / 100 * 10, code % 100, size);
    });
    tw::directory::InstallDirectory();
    tw::directory::InstallBatchConsole(tw::kernel::ConsoleInterpreter());
    tw::mta::InstallSyncConsole(tw::kernel::ConsoleInterpreter());
    tw::sessions::InstallSessions();
    tw::mta::InstallMailTransfer();
    gExitStatus = tw::kernel::ServerMain();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tw::framework::RunBoxProcessIfAsked(argc, argv);
    if (!tw::foundation::InstallAppResources()) {
        std::fprintf(stderr, "twspra: the program's resources are missing\n");
        return 1;
    }
    static const tw::foundation::ShellProgram program{nullptr, nullptr, nullptr, nullptr, nullptr, ServerEntry,
                                                      true};
    const int shell = tw::foundation::ShellMain(argc, argv, program);
    // A refused start tells a script or service manager why (see the README).
    return shell != 0 ? shell : gExitStatus;
}
