// The byte device between two programs on one machine: a named block of
// shared memory ("Tarnwick-Pipe", "Tarnwick-Pipe-<n>") holding one ring
// buffer for each direction. The side that creates the block is the
// server; the side that joins it is the client.
//
// Each ring's reader records its process id in the ring header, and a writer
// wakes the reader through that process's wake-up socket. While an end has
// the block open it holds a lock on one byte of the block's file (the
// server byte 0, the client byte 1), which the system drops however the end
// dies: so a crashed peer is noticed, and a block left by a dead server is
// replaced by the next creator even once another process has its id.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"
#include "tw/comm/CSerIO.h"

namespace tw::comm {

// Header and data of one ring, as laid out in the shared block.
struct TW_PACKED PipeRing {
    std::uint32_t magic;      // 0x00706950
    std::uint32_t flags;      // bit 0: the reader is attached
    std::uint32_t size;       // 65536
    std::uint32_t readIndex;
    std::uint32_t writeIndex;
    std::uint32_t heartbeat;  // reader's ticks at attach and at every Idle
    std::uint32_t readerId;   // reader's process id for wake-ups (0 none)
    std::uint8_t reserved[20];
    std::uint8_t data[65536];
};
TW_ASSERT_SIZE(PipeRing, 65584);

inline constexpr std::uint32_t kPipeMagic = 0x00706950;
inline constexpr std::uint32_t kPipeRingSize = 65536;
inline constexpr std::size_t kPipeBlockSize = 2 * sizeof(PipeRing);
// Bytes in the ring at which a gathering writer wakes a reader that waits.
inline constexpr std::uint32_t kPipeGatherWake = kPipeRingSize / 8;
// Ticks of this side's clock in which the peer's heartbeat has not moved, after which it counts
// as gone.
inline constexpr std::uint32_t kPipeHeartbeatLimit = 7200;

// Settings of the pipe device.
struct PipeKeys {
    std::int32_t pipeNum = 0;  // PIPENUM
    std::int16_t orig = 1;     // ORIG: 0 creates the block
};

// Bytes in a ring with these indices (both below size).
inline std::uint32_t PipeRingBytes(std::uint32_t read, std::uint32_t write, std::uint32_t size) {
    return write >= read ? write - read : size + write - read;
}

// Checks a ring header as a reader or writer would before touching data:
// 0 when magic, size and indices are sound, else kLinkFailed.
Result CheckPipeRing(const PipeRing& ring);

class CSerPipe : public CSerIO {
public:
    CSerPipe();
    ~CSerPipe() override;

    // Attaches to the block (creating it with ORIG 0). Returns 0,
    // kBadConnectionKind (negative pipe number), kPipeBusy (already open in
    // this process), kNoFreeEntry, kNoSocket (cannot create or map),
    // kNoConnection (no block to join, or no server holds it),
    // kBadSharedBlock (not a pipe block), kInUse (another client or a live
    // server holds it).
    Result Open(const LinkSettings& settings, int mode) override;
    // Copies count bytes out once all are in the ring, else leaves the read
    // pending. kLinkFailed without rings, kNothingYet for a damaged ring.
    Result Read(void* buffer, std::int32_t& count) override;
    Result Write(const void* data, std::int32_t& count) override;
    // Copies the data in when it fits, else keeps it pending (in order,
    // moving in as room appears). kNothingYet after the close request,
    // kLinkFailed without a sound write ring.
    Result WriteNotify(const void* data, std::int32_t& count, const std::int16_t*& pending) override;
    // 0x04 while the peer reads, 0x10 bytes in the read ring, 0x40 bytes
    // still in the write ring. kLinkFailed without a read ring.
    Result GetStatus(std::uint16_t& flags, std::int32_t* count) override;
    // Heartbeat, pending read and write. kLinkFailed when a read waits on a
    // peer that is gone or a ring is damaged.
    Result Idle() override;
    // While on, written bytes go into the ring without waking the reader; the reader is woken
    // once when gathering ends (or at once when the ring has no room for them).
    void GatherOutput(bool on) override;
    // Queries: 0 kNoConnection when no server, else 0; 1 one when the server
    // has not set up its ring yet; 2 kLinkFailed when the peer is gone; 3
    // one while the write ring holds data. kLinkFailed without a sound read
    // ring; kNotSupported for other queries.
    Result Control(std::int32_t query) override;
    void GetAddressText(int which, StringPtr out) override;

    // From now on writes fail with kNothingYet.
    void RequestClose() { closing_ = true; }
    // Detaches and unmaps; the creator also marks the block closed.
    void Close();

    bool Creator() const { return keys_.orig == 0; }
    bool IsOpen() const { return block_ != nullptr; }
    const PipeKeys& Keys() const { return keys_; }

    // The process's wake-up descriptor (readable when a peer wrote or read),
    // for programs and tests that wait on descriptors; -1 when none.
    static int WakeFd();
    // Name of the shared block for a pipe number.
    static void BlockName(std::int32_t pipeNum, char* out, std::size_t size);

private:
    bool PeerGone(const PipeRing& ring);
    void Heartbeat();
    Result MoveIn();
    void Wake(const PipeRing& ring, std::uint8_t arg);

    PipeKeys keys_;
    std::uint8_t* block_ = nullptr;
    int fd_ = -1;  // the block's file, holding this end's byte lock
    PipeRing* readRing_ = nullptr;
    PipeRing* writeRing_ = nullptr;
    int tableEntry_ = -1;
    bool closing_ = false;
    bool gathering_ = false;  // writes wait to wake the reader until the gathering ends
    bool wakeOwed_ = false;   // bytes went in while gathering
    bool peerSeen_ = false;  // the peer has been seen attached
    bool peerDead_ = false;  // its process has gone
    std::uint32_t aliveCheck_ = 0;
    bool beatKnown_ = false;       // a beat of the peer has been seen
    std::uint32_t beatSeen_ = 0;   // the last beat seen
    std::uint32_t beatSeenAt_ = 0; // when it was first seen, by this side's clock
    std::uint8_t* readPos_ = nullptr;
    std::int32_t readLeft_ = 0;
    std::vector<std::uint8_t> writeBuf_;
    std::size_t writePos_ = 0;
    std::int16_t outPendingWord_ = 0;
    std::int16_t readStatusWord_ = 0;
    std::int16_t spareWord_ = 0;
};

}  // namespace tw::comm
