// A gateway's settings document over any bytes: read from a file as the gateway reads it,
// the login it yields always fits its fields.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tw/mta/GatewaySettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/tw-fuzz-gwsettings-" + std::to_string(getpid()) + ".tws";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string user, password;
    tw::Result r = tw::mta::GWOpenConnection(path, nullptr, &user, &password);
    if (user.size() > 15 || password.size() > 12) std::abort();
    if (size > 10000 && r == 0) std::abort();
    std::remove(path.c_str());
    return 0;
}
