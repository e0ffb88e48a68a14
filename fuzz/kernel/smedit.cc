// Runs a script of tagged-run edits and raw writes over a map whose first bytes
// come from the input: every refused edit leaves the map unchanged, and the run
// always stays inside the map.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tw/kernel/Log.h"
#include "tw/kernel/StorageMap.h"

using namespace tw::kernel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] {
        SetConsoleSink([](const char*, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;
    static std::uint8_t source[1024];
    if (size < 2) return 0;
    std::size_t initial = data[0] % (size - 1);
    StorageMap map;
    if (smNew(0, 0, &map) != 0) return 0;
    smWrite(&map, 0, std::int32_t(initial), 0, data + 2);
    std::int32_t runStart = data[1] % 8;
    if (runStart > std::int32_t(initial)) runStart = std::int32_t(initial);
    std::int32_t runLength = std::int32_t(initial) - runStart;
    if (runLength < 0) runLength = 0;
    std::size_t pos = 2 + initial;
    while (pos + 6 <= size) {
        const std::uint8_t* op = data + pos;
        pos += 6;
        std::uint16_t key = op[1] & 7;
        std::int32_t n = op[2] * 4;
        std::int32_t position = op[3] - 16;
        std::vector<std::uint8_t> before;
        if (map.length) before.assign(smBytes(&map), smBytes(&map) + map.length);
        std::int32_t length = runLength;
        tw::Result rc;
        if (op[0] & 0x80) {
            std::int32_t offset = std::int32_t(op[4]) - 8;
            std::int32_t replaced = op[5];
            rc = smWrite(&map, offset, n, replaced, nullptr);
            if (rc == 0 && offset < runStart + runLength) {
                // A raw write inside the run breaks it: the script ends.
                break;
            }
        } else {
            std::memset(source, op[5], sizeof source);
            rc = smEdit(&map, runStart, &length, key, op[4] & 1 ? 0 : op[5] & 1, n, position, op[0] & 1, source);
            if (rc == 0) runLength = length;
        }
        if (rc != 0) {
            if (length != runLength || map.length != before.size() ||
                (!before.empty() && std::memcmp(smBytes(&map), before.data(), before.size()) != 0))
                __builtin_trap();
        }
        if (std::int64_t(runStart) + runLength > std::int64_t(map.length)) __builtin_trap();
    }
    smDispose(&map, 1);
    return 0;
}
