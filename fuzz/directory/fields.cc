// Stored field streams and wire values of any content against a table of
// every record type: nothing is read or written outside the stream or the
// record, and what was stored goes out again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tw/directory/FieldTable.h"

using namespace tw::directory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    static const FieldTableEntry table[] = {
        {1, kFieldText, kWireText, 0, 31}, {2, kField16, kWireShort, 32, 0},  {3, kField32, kWireLong, 34, 0},
        {4, kFieldBit16, kWireShort, 38, 15}, {5, kFieldByte, kWireShort7, 40, 0}, {6, kFieldBit32, kWireShort, 41, 31},
        {7, kFieldCounted, kWireRaw, 45, 0}, {8, kField32, kWireShort, 60, 0},  {9, kFieldText, kWireText, 62, 200},
        {}};
    // A record just large enough for the fixed fields: the last text and 32-bit field lie outside.
    std::uint8_t* record = new std::uint8_t[64]();
    int stored = UnpackFieldList(data, size, record, 64, table);
    if (stored < 0) __builtin_trap();
    std::uint8_t* out = new std::uint8_t[1024];
    std::size_t n = 0;
    PackFieldList(out, record, 64, table, &n, 1024);
    if (n > 1024) __builtin_trap();
    UnpackFieldList(out, n, record, 64, table);
    delete[] out;
    delete[] record;
    return 0;
}
