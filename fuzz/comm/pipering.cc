// The local pipe's shared ring headers as another process might leave
// them: magic, size and indices damaged or out of range, then every device
// operation. Nothing may reach outside the block.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tw/comm/CSerPipe.h"
#include "tw/comm/CommLog.h"
#include "tw/testsupport/ServerEnv.h"

using namespace tw::comm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] {
        SetCommLogSink([](const char*) {});
        return true;
    }();
    (void)quiet;
    if (size < 2 * 28) return 0;
    const int pipeNum = int(tw::testing::PipeNumberOfThisProcess(9));  // this process's own
    CSerPipe dev;
    std::string keys = "PIPENUM " + std::to_string(pipeNum) + " ORIG 0";
    LinkSettings s;
    s.keys1 = keys.c_str();
    if (dev.Open(s, 1)) return 0;
    char name[64];
    CSerPipe::BlockName(pipeNum, name, sizeof name);
    int fd = shm_open(name, O_RDWR, 0600);
    if (fd < 0) return 0;
    void* map = mmap(nullptr, kPipeBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return 0;
    auto* rings = static_cast<std::uint8_t*>(map);
    // The first 28 header bytes of each ring, then data into the rings.
    std::memcpy(rings, data, 28);
    std::memcpy(rings + sizeof(PipeRing), data + 28, 28);
    std::size_t rest = size - 56;
    std::memcpy(rings + 48, data + 56, rest < kPipeRingSize ? rest : kPipeRingSize);
    std::memcpy(rings + sizeof(PipeRing) + 48, data + 56, rest < kPipeRingSize ? rest : kPipeRingSize);
    std::uint8_t buf[70000];
    for (int i = 0; i < 4; ++i) {
        std::int32_t n = std::int32_t(data[i] * 270 + 1);  // at most sizeof buf
        dev.Read(buf, n);
        dev.Idle();
        std::int32_t w = std::int32_t(data[4 + i] * 270 + 1);
        dev.Write(buf, w);
        std::uint16_t flags = kDevLineUp | kDevInputWaiting | kDevOutputPending;
        std::int32_t count = 0;
        dev.GetStatus(flags, &count);
        for (int q = 0; q < 5; ++q) dev.Control(q);
        dev.Idle();
    }
    munmap(map, kPipeBlockSize);
    return 0;
}
