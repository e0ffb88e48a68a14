// An in-memory byte device: two ends joined by a wire that can drop,
// duplicate, corrupt and reorder bytes and hand them over in small pieces,
// all drawn from a seeded random source. Used to run the stack without a
// transport, in tests, fuzzing and benchmarks.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "tw/comm/CSerIO.h"

namespace tw::comm {

// Fault rates are per million bytes.
struct MemFaults {
    std::uint64_t seed = 1;
    std::uint32_t drop = 0;
    std::uint32_t duplicate = 0;
    std::uint32_t corrupt = 0;
    std::uint32_t reorder = 0;  // swaps a byte with the one before it
    int maxChunk = 0;           // >0: each read or write step moves 1..maxChunk bytes
};

class MemWire {
public:
    explicit MemWire(MemFaults faults = {}) : faults(faults), state_(faults.seed) {}

    // Puts bytes on the way to side `to` (0 or 1), through the faults.
    void Put(int to, const std::uint8_t* data, std::size_t count);
    // A random number from the wire's seeded source.
    std::uint32_t Random();
    // 1..maxChunk, or `want` without a chunk limit.
    std::size_t Chunk(std::size_t want);

    std::deque<std::uint8_t> queue[2];  // bytes waiting for side 0 and side 1
    MemFaults faults;
    bool lineUp = true;
    std::uint64_t bytesPut = 0;

private:
    std::uint64_t state_;
};

class CSerMem : public CSerIO {
public:
    // The device at `side` (0 or 1) of wire.
    CSerMem(std::shared_ptr<MemWire> wire, int side);

    Result Read(void* buffer, std::int32_t& count) override;
    Result Write(const void* data, std::int32_t& count) override;
    Result WriteNotify(const void* data, std::int32_t& count, const std::int16_t*& pending) override;
    Result Purge(bool input, bool output) override;
    Result GetStatus(std::uint16_t& flags, std::int32_t* count) override;
    Result Idle() override;
    void GetAddressText(int which, StringPtr out) override;

    MemWire& Wire() { return *wire_; }

private:
    void PumpRead();
    void PumpWrite();

    std::shared_ptr<MemWire> wire_;
    int side_;
    std::uint8_t* readBuffer_ = nullptr;
    std::int32_t readWant_ = 0;
    std::int32_t readGot_ = 0;
    std::vector<std::uint8_t> writeBuffer_;
    std::size_t writePos_ = 0;
    std::int16_t outPendingWord_ = 0;
    std::int16_t readStatusWord_ = 0;
};

// A pair of joined ends over one wire.
struct MemPair {
    std::shared_ptr<MemWire> wire;
    std::unique_ptr<CSerMem> a, b;
};
MemPair MakeMemPair(MemFaults faults = {});

}  // namespace tw::comm
