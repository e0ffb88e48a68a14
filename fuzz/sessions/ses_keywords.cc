// The keyword parser of the line session files, and the set-up text built from
// what it filled: any text must give a description within its fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tw/sessions/LineSessions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    tw::sessions::SessionDescription d = tw::sessions::ParseSessionFile(text.c_str());
    if (d.port[0] > 39 || d.script[0] > 39) std::abort();
    std::string setup = tw::sessions::BuildConnectText(d, text.c_str(), d.connType != tw::sessions::kConnSerial);
    if (setup.size() < 8) std::abort();
    return 0;
}
