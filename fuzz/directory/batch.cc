// Batch scripts of any content (quoting, numbers out of range, long fields,
// ':' paths) at each level, with the user operations bound to services that
// make no folders and no directory open: every line ends in a reply or a
// refusal, never a crash, and a level-0 script stops at its first command.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/directory/BatchAdmin.h"
#include "tw/directory/Users.h"

using namespace tw;
using namespace tw::directory;

namespace {

class NoFolders : public UserServices {
public:
    std::int16_t DefaultVolume() override { return 1; }
    Result CreateUserFolders(std::int16_t, ConstStringPtr, std::uint32_t*) override { return 4123; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 8192) return 0;
    static NoFolders services;
    SetUserServices(&services);
    const int level = data[0] % 3;
    std::string script(reinterpret_cast<const char*>(data + 1), size - 1);
    BatchSender sender;
    sender.gatewayKnown = data[0] & 4;
    sender.gatewayPassword = (data[0] & 8) ? "" : "gw";
    std::string reply = BatchAdminRun(script, level, sender);
    if (level == kBatchNone && reply.find("Add: Added") != std::string::npos) __builtin_trap();
    SetUserServices(nullptr);
    return 0;
}
