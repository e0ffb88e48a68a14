// The client program. For now it starts through the shell, finds its own
// resources and names itself.
#include <cstdio>

#include "tw/foundation/Messages.h"
#include "tw/foundation/Shell.h"

namespace {

int ClientEntry() {
    tw::PString text;
    for (int index = 1; index <= 5; ++index) {
        tw::foundation::GetIndString(text, 161, index);
        std::printf("%.*s\n", text[0], reinterpret_cast<const char*>(text) + 1);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!tw::foundation::InstallAppResources()) {
        std::fprintf(stderr, "twclient: the program's resources are missing\n");
        return 1;
    }
    static const tw::foundation::ShellProgram program{nullptr, nullptr, nullptr, nullptr, nullptr, ClientEntry};
    return tw::foundation::ShellMain(argc, argv, program);
}
