// The server program: starts through the shell, finds its own resources and
// runs the server on the post office of its installation home, with its
// console in the terminal.
#include <cstdio>

#include "tw/directory/DirectoryServices.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Shell.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/sessions/SessionService.h"

namespace {

int gExitStatus = 0;

int ServerEntry() {
    tw::kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
        tw::foundation::GetIndCString(out, list, index, size);
        // The log's error lists are the program's result-code texts.
        if (tw::Result code = tw::kernel::ErrorNumberOfMessage(list, index); !out[0] && code)
            tw::foundation::GetIndCString(out, code / 100 * 10, code % 100, size);
    });
    tw::directory::InstallDirectory();
    tw::sessions::InstallSessions();
    gExitStatus = tw::kernel::ServerMain();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
