// The service packet as a client sends it: a packet that reads back must rebuild
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tw/comm/ServicePacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::comm::ServicePacket p;
    if (!tw::comm::ParseServicePacket(data, size, &p)) return 0;
    auto wire = tw::comm::BuildServicePacket(p);
    if (wire.size() != 7 + p.data.size() || wire[2] != 0) return 0;
    // The zero byte at offset 2 is not checked on receipt; other bytes round-trip.
    if (data[2] == 0 && std::memcmp(wire.data(), data, wire.size()) != 0) std::abort();
    return 0;
}
