/*
 * Links two ends in memory through a shared MemWire: each end reads queue[side_] and puts its
 * output into the other's queue. Read and Write try one transfer at once and leave the rest to
 * Idle, which must be called until the status words fall to 0. The wire can split, drop, alter,
 * double or swap bytes on the way.
 */
#include "tw/comm/CSerMem.h"

#include <cstring>

namespace tw::comm {

std::uint32_t MemWire::Random() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return std::uint32_t((z ^ (z >> 31)) >> 16);
}

// With maxChunk 4 this draws 1 to 4, then cuts it to want; a nonzero want never yields 0, so
// transfers keep advancing.
std::size_t MemWire::Chunk(std::size_t want) {
    if (faults.maxChunk <= 0 || want == 0) return want;
    std::size_t c = 1 + Random() % std::uint32_t(faults.maxChunk);
    return c < want ? c : want;
}

void MemWire::Put(int to, const std::uint8_t* data, std::size_t count) {
    auto& q = queue[to];
    bool faulty = faults.drop || faults.duplicate || faults.corrupt || faults.reorder;
    for (std::size_t i = 0; i < count; ++i) {
        ++bytesPut;
        std::uint8_t b = data[i];
        if (!faulty) {
            q.push_back(b);
            continue;
        }
        // Rates are parts per million: 250000 drops about one byte in four.
        if (faults.drop && Random() % 1000000 < faults.drop) continue;
        // The mask is 1 to 255, never 0, so a chosen byte really changes.
        if (faults.corrupt && Random() % 1000000 < faults.corrupt) b ^= std::uint8_t(1 + Random() % 255);
        q.push_back(b);
        if (faults.duplicate && Random() % 1000000 < faults.duplicate) q.push_back(b);
        if (faults.reorder && q.size() >= 2 && Random() % 1000000 < faults.reorder)
            std::swap(q[q.size() - 1], q[q.size() - 2]);
    }
}

CSerMem::CSerMem(std::shared_ptr<MemWire> wire, int side) : wire_(std::move(wire)), side_(side) {
    outputPending_ = &outPendingWord_;
    readStatus_ = &readStatusWord_;
}

// A read of 10 with 4 bytes queued and no chunk limit takes 4 and leaves the status at 1; later
// pumps continue at readGot_. The caller's buffer must therefore stay valid until the status is 0.
void CSerMem::PumpRead() {
    if (!readBuffer_) return;
    auto& q = wire_->queue[side_];
    std::size_t n = wire_->Chunk(std::size_t(readWant_ - readGot_));
    if (n > q.size()) n = q.size();
    for (std::size_t i = 0; i < n; ++i) {
        readBuffer_[readGot_++] = q.front();
        q.pop_front();
    }
    if (readGot_ == readWant_) {
        readBuffer_ = nullptr;
        readStatusWord_ = 0;
    } else {
        readStatusWord_ = 1;
    }
}

void CSerMem::PumpWrite() {
    std::size_t left = writeBuffer_.size() - writePos_;
    if (left == 0) return;
    std::size_t n = wire_->Chunk(left);
    wire_->Put(1 - side_, writeBuffer_.data() + writePos_, n);
    writePos_ += n;
    if (writePos_ == writeBuffer_.size()) {
        writeBuffer_.clear();
        writePos_ = 0;
        outPendingWord_ = 0;
    } else {
        outPendingWord_ = 1;
    }
}

Result CSerMem::Read(void* buffer, std::int32_t& count) {
    readBuffer_ = static_cast<std::uint8_t*>(buffer);
    readWant_ = count < 0 ? 0 : count;
    readGot_ = 0;
    PumpRead();
    return 0;
}

Result CSerMem::Write(const void* data, std::int32_t& count) {
    auto* p = static_cast<const std::uint8_t*>(data);
    // Appending behind unsent bytes keeps the output in order.
    if (count > 0) writeBuffer_.insert(writeBuffer_.end(), p, p + count);
    PumpWrite();
    return 0;
}

Result CSerMem::WriteNotify(const void* data, std::int32_t& count, const std::int16_t*& pending) {
    Result r = Write(data, count);
    pending = &outPendingWord_;
    return r;
}

Result CSerMem::Purge(bool input, bool output) {
    if (input) {
        // This discards bytes the peer has already sent, whereas an output purge cannot recall
        // bytes already on the wire.
        wire_->queue[side_].clear();
        readBuffer_ = nullptr;
        readStatusWord_ = 0;
    }
    if (output) {
        writeBuffer_.clear();
        writePos_ = 0;
        outPendingWord_ = 0;
    }
    return 0;
}

// The caller sets the bits it asks about, and those that do not hold are cleared. If both input
// and output are asked, count ends up with the output figure.
Result CSerMem::GetStatus(std::uint16_t& flags, std::int32_t* count) {
    if (!wire_->lineUp) flags &= std::uint16_t(~kDevLineUp);
    if (flags & kDevInputWaiting) {
        std::size_t n = wire_->queue[side_].size();
        if (n == 0) flags &= std::uint16_t(~kDevInputWaiting);
        if (count) *count = std::int32_t(n);
    }
    if (flags & kDevOutputPending) {
        std::size_t n = writeBuffer_.size() - writePos_;
        if (n == 0) flags &= std::uint16_t(~kDevOutputPending);
        if (count) *count = std::int32_t(n);
    }
    return 0;
}

Result CSerMem::Idle() {
    PumpWrite();
    PumpRead();
    return 0;
}

void CSerMem::GetAddressText(int, StringPtr out) {
    const char* text = side_ == 0 ? "memory:0" : "memory:1";
    // Length byte 8, then the text without a terminator: out needs 9 bytes.
    out[0] = std::uint8_t(std::strlen(text));
    std::memcpy(out + 1, text, out[0]);
}

MemPair MakeMemPair(MemFaults faults) {
    MemPair p;
    p.wire = std::make_shared<MemWire>(faults);
    p.a = std::make_unique<CSerMem>(p.wire, 0);
    p.b = std::make_unique<CSerMem>(p.wire, 1);
    return p;
}

}  // namespace tw::comm
