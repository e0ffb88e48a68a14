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
//   twclient --headless SETTINGS.TWS --transfer FILE COPY
//                                  as above, and with the mailbox open uploads FILE into it,
//                                  then downloads the new item into COPY (each step printed
//                                  with its bytes and milliseconds)
//   twclient --headless SETTINGS.TWS --script FILE
//                                  as the first form, and runs the script's object commands
//                                  (see HeadlessScript.h) before logging off
//   twclient SETTINGS.TWS --script FILE
//                                  the client in its window; the script's object commands run
//                                  once it has logged in, the objects showing in windows
//   twclient --names               prints the program's own names
//
// Exit status of --headless: 0 when the login and the log-off went through (the lines
// "desktop ...", "mailbox ..." and the transfer's tell whether those went through), 3 when
// the link failed during the transfer,
// 1 when the login failed (the line "login failed <code>" says why), 2 on bad usage.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tw/client/CFileTransfer.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ComposeWindow.h"
#include "tw/client/HeadlessScript.h"
#include "tw/client/ObjectWindows.h"
#include "tw/client/GatewayWindows.h"
#include "tw/client/TextWindow.h"
#include "tw/client/TWPReceive.h"
#include "tw/comm/Transports.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Services.h"
#include "tw/foundation/Shell.h"
#include "tw/platform/Clock.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/Home.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/GraphicsResources.h"
#include "tw/framework/ScreenDialogs.h"
#include "tw/framework/ScreenFileDialog.h"
#include "tw/platform/Signals.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/foundation/DialogProvider.h"

namespace {

int gArgc = 0;
char** gArgv = nullptr;

std::string ProgramFolder() { return tw::platform::ApplicationFolder(); }

int PrintNames() {
    tw::PString text;
    for (int index = 1; index <= 5; ++index) {
        tw::foundation::GetIndString(text, 161, index);
        std::printf("%.*s\n", text[0], reinterpret_cast<const char*>(text) + 1);
    }
    return 0;
}

// Idles the application until done holds or limitMs pass; false on the time limit.
bool RunUntil(tw::client::CTWApp& app, const std::function<bool()>& done, std::int64_t limitMs = 120000) {
    std::int64_t limit = tw::platform::NowMs() + limitMs;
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

struct HeadlessOptions {
    const char* settings = nullptr;
    bool stay = false;
    const char* upload = nullptr;    // uploaded into the mailbox, then downloaded into download
    const char* download = nullptr;
    const char* script = nullptr;    // object commands run before logging off
};

// Uploads the file into the open container, then downloads the new item into the path;
// prints each step with its bytes and milliseconds. False when a step failed.
bool TransferRoundTrip(tw::client::CTWApp& app, std::int16_t container, const char* upload, const char* download) {
    using namespace tw::client;
    CFileTransfer& t = app.Transfer();
    const char* slash = std::strrchr(upload, '/');
    std::int64_t start = tw::platform::NowMs();
    tw::Result r = t.Upload(app, container, upload, slash ? slash + 1 : upload);
    if (r == 0) RunUntil(app, [&] { return t.UploadStatus() != TransferStatus::kRunning; }, 600000);
    if (r == 0 && t.UploadStatus() != TransferStatus::kDone) r = t.UploadResult() ? t.UploadResult() : 4037;
    if (r) {
        std::printf("upload failed %d\n", int(r));
        return false;
    }
    std::printf("uploaded %llu bytes in %lld ms\n", static_cast<unsigned long long>(t.BytesSent()),
                static_cast<long long>(tw::platform::NowMs() - start));
    std::fflush(stdout);
    start = tw::platform::NowMs();
    r = t.Download(app, container, t.UploadedIndex(), download);
    if (r == 0) {
        std::printf("downloading\n");
        std::fflush(stdout);
        RunUntil(app, [&] { return t.DownloadStatus() != TransferStatus::kRunning; }, 600000);
        if (t.DownloadStatus() != TransferStatus::kDone) r = t.DownloadResult() ? t.DownloadResult() : 4037;
    }
    if (r) {
        std::printf("download failed %d, state %d\n", int(r), int(app.State()));
        return false;
    }
    std::printf("downloaded %llu bytes in %lld ms\n", static_cast<unsigned long long>(t.BytesReceived()),
                static_cast<long long>(tw::platform::NowMs() - start));
    std::fflush(stdout);
    return true;
}

int Headless(const HeadlessOptions& options) {
    const char* settings = options.settings;
    const bool stay = options.stay;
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
    const std::int64_t loginStart = tw::platform::NowMs();
    app.Idle();
    if (!RunUntil(app, [&] { return app.State() == kStateLoggedIn || app.State() == kStateOffline ||
                                    app.State() == kStateLinkLost; }) ||
        app.State() != kStateLoggedIn) {
        std::printf("login failed %d\n", int(app.LastFailure() ? app.LastFailure() : 4037));
        std::fflush(stdout);
        return 1;
    }
    std::printf("logged in, server version %d, in %lld ms\n", int(app.ServerVersion()),
                static_cast<long long>(tw::platform::NowMs() - loginStart));
    std::fflush(stdout);
    // The desktop's items come unasked after the login; then the mailbox it lists is opened
    // and its items read.
    // Live objects go when the connection does: they are looked up by ObjID after each wait.
    auto ended = [&](std::int16_t id) {
        if (app.State() != kStateLoggedIn) return true;
        CServerObject* o = app.Objects().Find(id);
        return !o || o->DataEnded();
    };
    auto read = [&](std::int16_t id) -> CServerObject* {
        if (!RunUntil(app, [&] { return ended(id); }) || app.State() != kStateLoggedIn) return nullptr;
        CServerObject* o = app.Objects().Find(id);
        return o && o->DataEnded() ? o : nullptr;
    };
    const std::int16_t desktopId = app.DesktopId();
    if (CServerObject* desktop = read(desktopId)) {
        std::printf("desktop %d type %d items %d\n", int(desktop->Id()), int(desktop->ObjType()), desktop->ItemCount());
        // the user's own mailbox is the desktop's item of the mailbox's type
        int index = desktop->FindItem(kObjTypeMailbox, nullptr);
        std::int16_t mailboxId = 0;
        if (index >= 0 && app.OpenItem(desktopId, std::int16_t(index)) == 0 &&
            RunUntil(app, [&] { return app.Pending().Count() == 0 || app.State() != kStateLoggedIn; })) {
            app.Objects().ForEach([&](CServerObject& o) {
                if (o.Id() != desktopId && !mailboxId) mailboxId = o.Id();
            });
        }
        if (CServerObject* mailbox = mailboxId ? read(mailboxId) : nullptr) {
            std::printf("mailbox %d type %d items %d\n", int(mailbox->Id()), int(mailbox->ObjType()),
                        mailbox->ItemCount());
            std::fflush(stdout);
            if (options.upload && !TransferRoundTrip(app, mailboxId, options.upload, options.download)) {
                std::printf("transfer ended, state %d, alert %d\n", int(app.State()), PendingAlertCode());
                std::fflush(stdout);
                if (app.State() != kStateLoggedIn) return 3;
            }
        } else {
            std::printf("mailbox not opened %d\n", PendingAlertCode());
        }
    } else {
        std::printf("desktop not opened %d\n", PendingAlertCode());
    }
    std::fflush(stdout);
    if (options.script) {
        std::string text;
        if (std::FILE* f = std::fopen(options.script, "r")) {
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
    if (app.LastSessionTimes().known)
        std::printf("session times %lu %lu\n", static_cast<unsigned long>(app.LastSessionTimes().session),
                    static_cast<unsigned long>(app.LastSessionTimes().total));
    std::fflush(stdout);
    return 0;
}

// The windowed client that runs a script of object commands once it has logged in.
class ScriptedApp : public tw::client::CTWApp {
public:
    const char* script = nullptr;
    int DoCommand(std::int32_t command) override {
        int r = CTWApp::DoCommand(command);
        if (command == tw::client::kCmdAfterLogin && script) {
            const char* path = std::exchange(script, nullptr);
            std::string text;
            if (std::FILE* f = std::fopen(path, "r")) {
                char buffer[4096];
                for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
                std::fclose(f);
            }
            std::int64_t limit = tw::platform::NowMs() + 120000;
            auto& ws = tw::platform::ui::WindowSystem::Get();
            bool quit = false;
            tw::client::RunScript(*this, text, stdout, [&] {
                // The windows' own messages (drawing, input) go on while the script waits.
                tw::platform::ui::MSG m;
                while (!quit && ws.PeekMessage(m, true)) {
                    if (m.message == tw::platform::ui::WM_QUIT) {
                        quit = true;
                        ws.PostQuitMessage(int(m.wParam));
                        break;
                    }
                    ws.TranslateMessage(m);
                    ws.DispatchMessage(m);
                }
                Idle();
                tw::client::PumpEvents();
                return !quit && tw::platform::NowMs() < limit && State() == tw::client::kStateLoggedIn;
            });
            std::printf("script done\n");
            std::fflush(stdout);
        }
        return r;
    }
};

// The program's icon as window managers and task bars show it: the mailbox's.
constexpr std::int32_t kProgramIcon = 23016;

void ShowProgramIcon(tw::platform::ui::XDisplay& display) {
    auto* resources = tw::framework::Grfx::Resources();
    auto icon = resources ? resources->FindIcon(kProgramIcon) : std::nullopt;
    if (!icon || !icon->image || !icon->mask) return;
    const int w = icon->image->Width(), h = icon->image->Height();
    std::vector<std::uint32_t> argb(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (icon->mask->GetPixel(x, y)) continue;  // transparent
            const auto c = icon->image->GetColor(x, y);
            argb[std::size_t(y) * w + x] = 0xFF000000u | (std::uint32_t(tw::platform::gfx::RedOf(c)) << 16) |
                                           (std::uint32_t(tw::platform::gfx::GreenOf(c)) << 8) |
                                           tw::platform::gfx::BlueOf(c);
        }
    display.SetIcon(w, h, argb.data());
}

tw::client::CTWApp* gRunningApp = nullptr;

// SIGTERM and SIGINT end the client as File > Exit does (log off, save, close), also from
// inside a dialog, whose loop ends on the quit that Exit posts; nobody is asked about the
// messages being written: each is kept unsent as written. A second signal while that goes on
// ends the process at once.
std::intptr_t OnShutdownRequest(const tw::platform::Message& m) {
    if (m.code != tw::platform::kMsgShutdownRequest) return 0;
    tw::platform::EventLoop::Main().ClearShutdownRequest();
    tw::platform::RemoveShutdownSignals();
    tw::client::KeepUnsentMessages();
    if (gRunningApp) gRunningApp->DoCommand(1);
    else tw::platform::ui::WindowSystem::Get().PostQuitMessage(0);
    return 1;
}

int ClientEntry() {
    using namespace tw::client;
    tw::comm::InstallTransports();
    if (gArgc >= 2 && std::strcmp(gArgv[1], "--names") == 0) return PrintNames();
    if (gArgc >= 3 && std::strcmp(gArgv[1], "--headless") == 0) {
        HeadlessOptions options;
        options.settings = gArgv[2];
        bool ok = true;
        for (int i = 3; i < gArgc && ok; ++i) {
            if (std::strcmp(gArgv[i], "--stay") == 0) {
                options.stay = true;
            } else if (std::strcmp(gArgv[i], "--script") == 0 && i + 1 < gArgc) {
                options.script = gArgv[++i];
            } else if (std::strcmp(gArgv[i], "--transfer") == 0 && i + 2 < gArgc) {
                options.upload = gArgv[++i];
                options.download = gArgv[++i];
            } else {
                ok = false;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "usage: twclient --headless SETTINGS.TWS [--stay] [--transfer FILE COPY] [--script FILE]\n");
            return 2;
        }
        return Headless(options);
    }
    // On a display the windows, boxes and dialogs show there.
    std::unique_ptr<tw::platform::ui::XDisplay> display;
    static tw::framework::ScreenDialogs screen;
    static tw::framework::ScreenFileDialog files;
    if (std::getenv("DISPLAY")) {
        display = tw::platform::ui::XDisplay::Open();
        if (display) {
            tw::foundation::SetDialogProvider(&screen);
            tw::foundation::SetFileDialogProvider(&files);
            // a beep is the screen's bell, where the user sits
            tw::foundation::SetBeepHook([] {
                auto* shown = tw::platform::ui::WindowSystem::Get().display();
                return shown && shown->Bell();
            });
        }
    }
    ScriptedApp app;
    gRunningApp = &app;
    tw::platform::EventLoop::Main().SetThreadHandler(OnShutdownRequest);
    // twclient SETTINGS.TWS --script FILE: the script runs once logged in, its objects in windows.
    if (gArgc >= 4 && std::strcmp(gArgv[2], "--script") == 0) app.script = gArgv[3];
    StartOptions o;
    o.programFolder = ProgramFolder();
    o.commandLine = gArgc >= 2 ? gArgv[1] : "";
    o.withFrame = true;
    if (tw::Result r = app.Initialise(o)) {
        tw::foundation::ShowMessageAlert(r, nullptr);
        tw::platform::EventLoop::Main().SetThreadHandler(nullptr);
        gRunningApp = nullptr;
        return 1;
    }
    if (display) ShowProgramIcon(*display);
    // Containers and messages open in windows of their own.
    WindowedObjects windows;
    SetObjectViews(&windows);
    // The gateway runs' displays too, when the server shows them.
    GatewayWindows gatewayWindows(app);
    // An extension's debugging window, when the switch asks for them.
    ExtensionTextWindows extensionWindows(app.Extensions());
    app.Run();
    // Where the windows were, for the next start.
    tw::framework::SaveWindowPlacements(kClientIni);
    SetObjectViews(nullptr);
    tw::platform::EventLoop::Main().SetThreadHandler(nullptr);
    gRunningApp = nullptr;
    return 0;
}

int gExit = 0;
int Entry() {
    gExit = ClientEntry();
    return gExit;
}

}  // namespace

int main(int argc, char** argv) {
    // A box asked for by a crashing client comes from a fresh process.
    tw::framework::RunBoxProcessIfAsked(argc, argv);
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
