// twpomake: creates a fresh post office in an installation home.
//
//   twpomake [home] [--label NAME] [--admin-password PASSWORD]
//
// home defaults to the installation home (TW_HOME, else the working folder);
// the post office goes into its post-office folder (TWPO of its TWSERVER.INI).
// The tool carries the server's resources, so that the names it stores (the
// default post-office name, the built-in privilege groups) are the ones the
// server reads. The post office gets its organisation directory with the
// built-in privilege groups and the administrator, a user with a home, a
// mailbox and a profile. Its password is PASSWORD (at most 12 characters); without
// one the tool makes one up and prints it ("Administrator password: ...").
#include <cstdio>
#include <cstring>
#include <string>

#include "tw/directory/DirectoryServices.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/PostOfficeMaker.h"

int main(int argc, char** argv) {
    if (!tw::foundation::InstallAppResources()) {
        std::fprintf(stderr, "twpomake: the program's resources are missing\n");
        return 1;
    }
    tw::kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
        tw::foundation::GetIndCString(out, list, index, size);
    });
    std::string home;
    tw::kernel::PostOfficeOptions options;
    std::string password, made;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--label") == 0 && i + 1 < argc) {
            options.label = argv[++i];
        } else if (std::strcmp(argv[i], "--admin-password") == 0 && i + 1 < argc) {
            password = argv[++i];
            if (password.empty() || password.size() > 12) {
                std::fprintf(stderr, "twpomake: the administrator's password has 1 to 12 characters\n");
                return 2;
            }
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: twpomake [home] [--label NAME] [--admin-password PASSWORD]\n");
            return 2;
        } else {
            home = argv[i];
        }
    }
    options.makeDirectory = [&](std::int16_t volume, std::uint32_t root) {
        return tw::directory::CreateOrgDirectory(volume, root, password.c_str(), &made);
    };
    tw::Result r = tw::kernel::CreatePostOffice(home, options);
    if (r != 0) {
        std::fprintf(stderr, "twpomake: could not create the post office: %s (%d)\n",
                     tw::kernel::FileErrorText(r), int(r));
        return 1;
    }
    std::printf("Post office created.\n");
    if (password.empty()) std::printf("Administrator password: %s\n", made.c_str());
    return 0;
}
