// The client program.
//
//   twclient [SETTINGS.TWS]       the client in its window; with a settings file it logs in
//   twclient --headless SETTINGS.TWS
//                                  logs in with the settings file without windows, reads the
//                                  desktop, opens the mailbox it lists, logs off, and prints
//                                  what happened
//   twclient --headless SETTINGS.TWS --stay
//                                  as above, but stays logged in until the session ends
//                                  (the server ends it or the link fails), then prints how
//   twclient --headless SETTINGS.TWS --script FILE
//                                  as the first form, and runs the script's object commands
//                                  (open, wait, show, field, command, close) before logging off
//   twclient --names               prints the program's own names
//
// Exit status of --headless: 0 when the login and the log-off went through (the lines
// "desktop ..." and "mailbox ..." tell whether those were read),
// 1 when the login failed (the line "login failed <code>" says why), 2 on bad usage.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tw/client/CTWApp.h"
#include "tw/client/HeadlessScript.h"
#include "tw/client/ObjectWindows.h"
#include "tw/client/TWPReceive.h"
#include "tw/comm/Transports.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Shell.h"
#include "tw/platform/Clock.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/ui/XDisplay.h"

namespace {

int gArgc = 0;
char** gArgv = nullptr;

std::string ProgramFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string p(path);
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

int PrintNames() {
    tw::PString text;
    for (int index = 1; index <= 5; ++index) {
        tw::foundation::GetIndString(text, 161, index);
        std::printf("%.*s\n", text[0], reinterpret_cast<const char*>(text) + 1);
    }
    return 0;
}

// Idles the application until done holds or 120 seconds pass; false on the time limit.
bool RunUntil(tw::client::CTWApp& app, const std::function<bool()>& done) {
    std::int64_t limit = tw::platform::NowMs() + 120000;
    while (!done()) {
        if (tw::platform::NowMs() > limit) return false;
        app.Idle();
        tw::client::PumpEvents();
    }
    return true;
}

// The code of the alert waiting to be shown (0 none), taken.
int PendingAlertCode() {
    int kind = 0;
    tw::Result code = 0;
    tw::PString text;
    return tw::foundation::TakePendingAlert(&kind, &code, text) ? int(code) : 0;
}

// The wire kind of a mailbox or conference item on the desktop.
constexpr std::uint8_t kObjConferenceItem = 1;

int Headless(const char* settings, bool stay, const char* script = nullptr) {
    using namespace tw::client;
    CTWApp app;
    StartOptions o;
    o.programFolder = ProgramFolder();
    o.commandLine = settings;
    if (tw::Result r = app.Initialise(o)) {
        std::printf("start failed %d\n", int(r));
        return 1;
    }
    // The posted log-in command runs on the first idle call.
    app.Idle();
    if (!RunUntil(app, [&] { return app.State() == kStateLoggedIn || app.State() == kStateOffline ||
                                    app.State() == kStateLinkLost; }) ||
        app.State() != kStateLoggedIn) {
        std::printf("login failed %d\n", int(app.LastFailure() ? app.LastFailure() : 4037));
        std::fflush(stdout);
        return 1;
    }
    std::printf("logged in, server version %d\n", int(app.ServerVersion()));
    std::fflush(stdout);
    // The desktop's items come unasked after the login; then the mailbox it lists is opened
    // and its items read.
    std::int16_t desktopId = app.DesktopId();
    CServerObject* desktop = app.Objects().Find(desktopId);
    if (desktop && RunUntil(app, [&] { return desktop->DataEnded() || app.State() != kStateLoggedIn; }) &&
        desktop->DataEnded()) {
        std::printf("desktop %d type %d items %d\n", int(desktop->Id()), int(desktop->ObjType()), desktop->ItemCount());
        int index = desktop->FindItem(kObjConferenceItem, nullptr);
        CServerObject* mailbox = nullptr;
        if (index >= 0 && app.OpenItem(desktopId, std::int16_t(index)) == 0 &&
            RunUntil(app, [&] { return app.Pending().Count() == 0 || app.State() != kStateLoggedIn; })) {
            app.Objects().ForEach([&](CServerObject& o) {
                if (&o != desktop && !mailbox) mailbox = &o;
            });
        }
        if (mailbox && RunUntil(app, [&] { return mailbox->DataEnded() || app.State() != kStateLoggedIn; }) &&
            mailbox->DataEnded())
            std::printf("mailbox %d type %d items %d\n", int(mailbox->Id()), int(mailbox->ObjType()),
                        mailbox->ItemCount());
        else
            std::printf("mailbox not opened %d\n", PendingAlertCode());
    } else {
        std::printf("desktop not opened %d\n", PendingAlertCode());
    }
    std::fflush(stdout);
    if (script) {
        std::string text;
        if (std::FILE* f = std::fopen(script, "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
            std::fclose(f);
        } else {
            std::printf("script not found\n");
        }
        std::int64_t limit = tw::platform::NowMs() + 120000;
        RunScript(app, text, stdout, [&] {
            app.Idle();
            tw::client::PumpEvents();
            return tw::platform::NowMs() < limit && app.State() == kStateLoggedIn;
        });
        if (app.State() != kStateLoggedIn) std::printf("session ended, state %d, alert %d\n", int(app.State()), PendingAlertCode());
        std::fflush(stdout);
    }
    if (stay) {
        // The session runs until something ends it; no time limit but the caller's.
        while (app.State() == kStateLoggedIn) {
            app.Idle();
            tw::client::PumpEvents();
        }
        int kind = 0;
        tw::Result code = 0;
        tw::PString text;
        bool alert = tw::foundation::TakePendingAlert(&kind, &code, text);
        std::printf("session ended, state %d, alert %d\n", int(app.State()), alert ? int(code) : 0);
        std::fflush(stdout);
        return 0;
    }
    app.Disconnect();
    std::printf("logged off, state %d\n", int(app.State()));
    std::fflush(stdout);
    return 0;
}

int ClientEntry() {
    using namespace tw::client;
    tw::comm::InstallTransports();
    if (gArgc >= 2 && std::strcmp(gArgv[1], "--names") == 0) return PrintNames();
    if (gArgc >= 2 && std::strcmp(gArgv[1], "--headless") == 0) {
        bool stay = gArgc == 4 && std::strcmp(gArgv[3], "--stay") == 0;
        if (gArgc == 5 && std::strcmp(gArgv[3], "--script") == 0) return Headless(gArgv[2], false, gArgv[4]);
        if (gArgc != 3 && !stay) {
            std::fprintf(stderr, "usage: twclient --headless SETTINGS.TWS [--stay]\n");
            return 2;
        }
        return Headless(gArgv[2], stay);
    }
    // The windows go to the X display named by DISPLAY.
    std::unique_ptr<tw::platform::ui::XDisplay> display;
    if (std::getenv("DISPLAY")) display = tw::platform::ui::XDisplay::Open();
    CTWApp app;
    StartOptions o;
    o.programFolder = ProgramFolder();
    o.commandLine = gArgc >= 2 ? gArgv[1] : "";
    o.withFrame = true;
    if (tw::Result r = app.Initialise(o)) {
        tw::foundation::ShowMessageAlert(r, nullptr);
        return 1;
    }
    // Containers and messages open in windows of their own.
    WindowedObjects windows;
    SetObjectViews(&windows);
    app.Run();
    SetObjectViews(nullptr);
    return 0;
}

int gExit = 0;
int Entry() {
    gExit = ClientEntry();
    return gExit;
}

}  // namespace

int main(int argc, char** argv) {
    if (!tw::foundation::InstallAppResources()) {
        std::fprintf(stderr, "twclient: the program's resources are missing\n");
        return 1;
    }
    gArgc = argc;
    gArgv = argv;
    static const tw::foundation::ShellProgram program{nullptr, nullptr, nullptr, nullptr, nullptr, Entry};
    tw::foundation::ShellMain(argc, argv, program);
    return gExit;
}
