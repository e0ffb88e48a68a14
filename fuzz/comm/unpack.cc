// Message unpacking and packing for every type: byte-order tables, kind
// words, string fields and computed lengths, on arbitrary records.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tw/comm/CommErrors.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/MessagePack.h"

using namespace tw::comm;

// Runs one record through the inbound conversion and both outbound ones, trapping if either
// outbound length is negative. Four leading bytes choose the type, the packed flag, the version
// and the length; the rest fills a zero-padded record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] {
        SetCommLogSink([](const char*) {});
        return true;
    }();
    (void)quiet;
    if (size < 4) return 0;
    int type = data[0] & 0x7F;
    bool packed = data[0] & 0x80;
    // Versions run from 2400 to 3420 in steps of 4.
    int version = 2400 + data[1] * 4;
    // Nine bits of length: bytes 0x2C and 0x01 give 300 before the cap.
    int length = data[2] | ((data[3] & 1) << 8);
    if (length > kMaxMessage) length = kMaxMessage;
    std::uint8_t buf[kMaxMessage] = {};
    std::size_t n = size - 4 < std::size_t(kMaxMessage) ? size - 4 : std::size_t(kMaxMessage);
    std::memcpy(buf, data + 4, n);
    std::uint8_t rec[kMaxMessage];
    // The inbound step rewrites buf in place, so PackMessage gets this untouched copy.
    std::memcpy(rec, buf, sizeof rec);
    if (packed)
        UnpackMessage(type, buf, length, version);
    else
        ConvertLaidOutIn(type, buf, length);
    std::uint8_t out[kMaxMessage];
    int l1 = LayOutMessage(type, buf, out);
    int l2 = PackMessage(type, rec, (data[3] & 2) ? length : -1, version, out);
    if (l1 < 0 || l2 < 0) __builtin_trap();
    return 0;
}
