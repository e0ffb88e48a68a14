// The file of messages taken from gateway partners over any bytes: what is read back stays
// within its bound, and writing it out again reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tw/mta/GatewaySeen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::mta::GWSeenMessages seen;
    seen.Load(std::string(reinterpret_cast<const char*>(data), size));
    if (seen.Count() > tw::mta::kGWSeenMax) std::abort();
    tw::mta::GWSeenMessages again;
    again.Load(seen.Text());
    if (again.Text() != seen.Text()) std::abort();
    return 0;
}
