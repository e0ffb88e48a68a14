// A small program on the start-up shell, for the end-to-end test: it
// prints, reads a typed line, and runs the loop until it is asked to stop.
#include <cstdio>

#include "tw/foundation/Debug.h"
#include "tw/foundation/Shell.h"
#include "tw/platform/EventLoop.h"

namespace {

int Entry() {
    using namespace tw::platform;
    EventLoop& loop = EventLoop::Main();
    std::printf("Shell demo ready.\n");
    tw::foundation::DebugPrintf("demo started\n");
    char line[128];
    if (std::fgets(line, sizeof line, stdin)) std::printf("You typed: %s", line);
    std::fflush(stdout);
    loop.SetThreadHandler([&](const Message& m) -> std::intptr_t {
        if (m.code == kMsgShutdownRequest) {
            std::printf("Shutting down.\n");
            std::fflush(stdout);
            loop.PostQuit(0);
        }
        return 0;
    });
    return loop.Run();
}

const tw::foundation::ShellProgram kProgram = {
    "Shell Demo", "SHDEMO", "SHDEMO.INI", "SHDEMO.LOG", nullptr, Entry,
};

}  // namespace

int main(int argc, char** argv) { return tw::foundation::ShellMain(argc, argv, kProgram); }
