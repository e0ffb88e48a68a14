// Batch scripts of any content (quoting, numbers out of range, long fields,
// ':' paths) at each level, with the user operations bound to services that
// make no folders and no directory open: every line ends in a reply or a
// refusal, never a crash, and a script that never gave a right password
// runs no verb past the base ones (judged by what the run did: the reply
// may quote the script's own text).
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
    BatchRunInfo info;
    BatchAdminRun(script, level, sender, nullptr, {}, &info);
    if (level == kBatchNone && info.level == kBatchNone && info.verbs != 0) __builtin_trap();
    // Only a gateway of the table can raise a level-0 script, and only to its own level (no
    // sync site name is set here).
    if (level == kBatchNone && info.level != kBatchNone && (!sender.gatewayKnown || info.level != kBatchGateway))
        __builtin_trap();
    SetUserServices(nullptr);
    return 0;
}
