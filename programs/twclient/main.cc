// The client program.
//
//   twclient [SETTINGS.TWS]       the client in its window; with a settings file it logs in
//   twclient --headless SETTINGS.TWS
//                                  logs in with the settings file without windows, opens the
//                                  desktop, logs off, and prints what happened
//   twclient --headless SETTINGS.TWS --stay
//                                  as above, but stays logged in until the session ends
//                                  (the server ends it or the link fails), then prints how
//   twclient --headless SETTINGS.TWS --script FILE
//                                  as the first form, and runs the script's object commands
//                                  (open, wait, show, field, command, close) before logging off
//   twclient --names               prints the program's own names
//
// Exit status of --headless: 0 when the login, the desktop and the log-off went through,
// 1 when the login failed (the line "login failed <code>" says why), 2 on bad usage.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tw/client/CTWApp.h"
#include "tw/client/HeadlessScript.h"
#include "tw/client/TWPReceive.h"
#include "tw/comm/Transports.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Shell.h"
#include "tw/platform/Clock.h"
#include "tw/platform/EventLoop.h"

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
    bool answered = RunUntil(app, [&] { return app.Pending().Count() == 0; });
    std::int16_t desktop = 0;
    std::memcpy(&desktop, app.LoginReplyRecord() + 2, 2);
    if (CServerObject* d = app.Objects().Find(desktop)) {
        std::printf("desktop %d type %d\n", int(d->Id()), int(d->ObjType()));
    } else {
        int kind = 0;
        tw::Result code = 0;
        tw::PString text;
        bool alert = tw::foundation::TakePendingAlert(&kind, &code, text);
        std::printf("desktop not opened%s %d\n", answered ? "" : " (no answer)", alert ? int(code) : 0);
    }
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
    CTWApp app;
    StartOptions o;
    o.programFolder = ProgramFolder();
    o.commandLine = gArgc >= 2 ? gArgv[1] : "";
    o.withFrame = true;
    if (tw::Result r = app.Initialise(o)) {
        tw::foundation::ShowMessageAlert(r, nullptr);
        return 1;
    }
    app.Run();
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
