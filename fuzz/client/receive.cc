// The client's receive dispatch over any message: the first byte is the message code,
// the rest the body, handed over in a buffer of exactly its length so that a read past
// the body is caught; then the same message travels the link into TWPReceive.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tw/client/CTWApp.h"
#include "tw/client/TWPReceive.h"
#include "tw/comm/CTWP.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/platform/Clock.h"

namespace {

using namespace tw;
using namespace tw::client;

// Logs a client application in against an in-process server link, then feeds it one arbitrary
// message by two routes. LogIn installs the hooks, and the connect hook creates both link ends and
// joins them, so the server exists only once the app has connected. The entry point next calls
// DispatchMessage directly, then sends the same bytes through the server link while the app is
// still logged in. Time moves only when the pump hook advances the manual clock.
struct Env {
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    std::unique_ptr<comm::CTWP> server;
    std::unique_ptr<CTWApp> app;

    bool LogIn() {
        app = std::make_unique<CTWApp>();
        app->Hooks().connect = [this](std::unique_ptr<comm::CTWP>& out, int, const comm::LinkSettings&) {
            comm::LinkSettings wide;
            wide.keys1 = "TWPWINSZ 16";
            if (Result r = comm::CreateTWPConnection(out, 0, wide, {}, 0)) return r;
            if (Result r = comm::CreateTWPConnection(server, 0, wide, {}, 0)) return r;
            server->SetPackedFlag(true);
            return comm::JoinInProcess(*out, *server, 3500);
        };
        app->Hooks().pump = [this] {
            clock.AdvanceTicks(1);
            if (server) server->Idle();
        };
        StartOptions o;
        o.programFolder = "/nonexistent";
        app->Initialise(o);
        app->StartLogin();
        for (int i = 0; i < 20 && app->State() != kStateLoginSent; ++i) app->Idle();
        // The connect hook alone fills in server, so null here means the app never got as far as
        // connecting.
        if (!server) return false;
        std::uint8_t body[comm::kMaxMessage] = {};
        std::int16_t v = 3500;
        // Offset 22 carries the same 3500 that JoinInProcess was given.
        std::memcpy(body + 22, &v, 2);
        v = 5;
        std::memcpy(body + 2, &v, 2);
        server->SendWithLength(4, body, 47, true);
        for (int i = 0; i < 20 && app->State() == kStateLoginSent; ++i) {
            server->Idle();
            app->Idle();
        }
        return app->State() == kStateLoggedIn;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One code byte plus at most kMaxMessage body bytes, which is what keeps the later memcpy into
    // body within its array.
    if (size < 1 || size > comm::kMaxMessage + 1) return 0;
    foundation::ScriptedDialogs dialogs;
    foundation::SetDialogProvider(&dialogs);
    {
        Env env;
        if (env.LogIn()) {
            int code = data[0] & 0x7F;
            int length = int(size - 1);
            std::vector<std::uint8_t> exact(data + 1, data + size);
            DispatchMessage(*env.app, code, exact.data(), length);
            // The direct dispatch may already have ended the login, so the state is checked again.
            // Code 0 goes through the direct route only, for instance from a first byte of 0x80.
            if (env.app->State() == kStateLoggedIn && env.server && code != 0) {
                std::uint8_t body[comm::kMaxMessage] = {};
                std::memcpy(body, data + 1, std::size_t(length));
                if (env.server->SendWithLength(code, body, length, true) == 0)
                    for (int i = 0; i < 4; ++i) {
                        env.server->Idle();
                        env.app->Idle();
                    }
            }
        }
        // The app goes first, while the server, the clock and the dialog provider it may still use
        // are in place.
        env.app.reset();
    }
    foundation::SetDialogProvider(nullptr);
    int kind;
    Result code;
    PString text;
    // Drains the alerts this input raised, so that they are not still pending when the next input
    // runs.
    while (foundation::TakePendingAlert(&kind, &code, text)) {
    }
    return 0;
}
