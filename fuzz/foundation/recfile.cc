// Reads arbitrary bytes as a record file through a handle stream: no record
// may reach past the end of the data, and the stream never moves past it.
#include <cstdint>
#include <cstring>

#include "tw/foundation/CHandleStream.h"
#include "tw/foundation/CRecordFile.h"
#include "tw/foundation/Handles.h"

using namespace tw::foundation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    tw::LBHandle h = 0;
    if (PtrToHand(data, &h, static_cast<std::uint32_t>(size)) != 0) return 0;
    CHandleStream stream;
    if (stream.SetData(h) != 0) __builtin_trap();
    DisposeHandle(&h);

    CRecordFile file;
    if (file.Open(&stream) != 0) return 0;
    std::int32_t type = 0, length = 0;
    while (const unsigned char* record = file.ReadRecord(&type, &length)) {
        if (length < 0 || length > stream.GetPosition() || type < -32768 || type > 32767) __builtin_trap();
        // The record's bytes are the ones just before the stream's position (or its pad byte).
        const std::int32_t end = stream.GetPosition() - ((length & 1) ? 1 : 0);
        if (end < length || std::memcmp(record, data + end - length, static_cast<std::size_t>(length)) != 0)
            __builtin_trap();
    }
    if (stream.GetPosition() > stream.GetSize()) __builtin_trap();
    return 0;
}
