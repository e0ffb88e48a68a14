// The packet link: numbered, checked packets in a sliding window, with
// ACK / NACK / SYNC control packets, retransmission and in-sequence delivery.
// Subclasses move raw packets (TransmitRaw, GetPacket, ReleasePacket, Resync).
//
// Packet header: Id, Id2, Sq, Cm, Ck (16-bit big-endian), L (one byte with
// the 7-byte header of protocol 1, 16-bit big-endian with the 8-byte header
// of protocol 2). Cm 1 ACK, 2 NACK, 3 SYNC, else the message type (bit 7:
// packed message).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tw/Types.h"
#include "tw/comm/CDRoot.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/LinkSettings.h"
#include "tw/comm/LinkStatus.h"

namespace tw::comm {

// Control packet kinds (Cm).
enum : int { kCmAck = 1, kCmNack = 2, kCmSync = 3 };

// Header offsets.
enum : int { kHdrId = 0, kHdrId2 = 1, kHdrSq = 2, kHdrCm = 3, kHdrCk = 4, kHdrL = 6 };

// Largest data part of a packet after its header.
inline constexpr int kMaxPacketData = kMaxMessage;
// Room for a header and the largest data part.
inline constexpr int kPacketBufferSize = 8 + kMaxPacketData;
// Largest negotiated packet size.
inline constexpr int kMaxPacketSize = 520;

// Transmit entry states.
enum : std::int32_t { kTxFree = 0, kTxQueued = 1, kTxSent = 2, kTxResend = 3 };
// Receive entry states.
enum : std::int32_t { kRxEmpty = 0, kRxNacked = 3, kRxGood = 4, kRxDelivered = 6, kRxBad = 7 };

// Which check a link computes.
enum class CheckKind : std::uint8_t { kByteSum, kWordSum, kCRC };

class CDLink : public CDRoot {
public:
    // Called by Send while it waits for a free buffer: 0 goes on, 0x8000
    // restarts the wait, anything else ends Send with that value.
    using WaitHook = std::function<int()>;

    struct TxEntry {
        std::int32_t state;
        std::uint32_t sendTime;
        std::int32_t retries;
        std::int32_t length;             // header + data
        const std::int16_t* outPending;  // stream links: the write's output-pending word
        std::uint8_t packet[kPacketBufferSize];
    };
    struct RxEntry {
        std::int32_t state;
        std::int32_t ackSq;     // sequence number owed an ACK again
        std::int32_t ackOwed;
        std::int32_t length;    // data length
        std::uint8_t* packet;   // held received packet (subclass buffer or peer's entry)
    };
    struct TxWindow {
        std::int32_t count, mask, modulus, next, failed;
        TxEntry* entries;
    };
    struct RxWindow {
        std::int32_t count, mask, modulus, next;
        RxEntry* entries;
    };

    CDLink();
    ~CDLink() override;

    // Reads the link keys from the settings, allocates the windows (kNoMemory),
    // runs OpenExtra and Reset; returns 0 or the first error.
    virtual Result Open(WaitHook hook, const LinkSettings& settings, std::intptr_t arg);
    // Replaces the routine Send calls while it waits for a free buffer (a server sets
    // its task yield on the links it accepted).
    void SetWaitHook(WaitHook hook) { waitHook_ = std::move(hook); }
    // Queues one message as one packet (waiting for a free buffer through
    // Idle, wait and the hook) and runs Idle. tag >= 0 is an explicit data
    // length. Returns 0, kMessageTooLarge (nothing queued), kLinkFailed, or
    // the error of Idle, wait or the hook.
    virtual Result Send(int type, int tag, void* message, const std::function<int()>& wait, bool pack);
    // Runs Idle and delivers the next in-sequence message into buffer (at
    // least kMaxMessage bytes, host order); type 0 when nothing is there.
    // Returns 0 or the error of Idle.
    virtual Result Receive(int& type, void* buffer, bool& packed);
    // Data length of the message the last Receive delivered (0 when none).
    int LastLength() const { return lastLength_; }
    // Resets both windows (numbering from 0), releasing held packets; returns 0.
    virtual Result Reset(bool flush);
    // Line status of the medium into flags and the record. Base: 0.
    virtual Result GetLineStatus(std::int32_t& flags, LinkStatusRecord* record);
    // The link's time slice: one transmit action, one received packet.
    virtual Result Idle();
    // Adapts time-outs and packet size to a line speed class. Base: nothing.
    virtual void SetSpeedClass(int speedClass, int defaultClass, bool force, bool log);
    // Clamps the parameters of a session-parameters answer record (host
    // order) and, with apply, takes them over; without apply writes the
    // transmit seed into the record.
    virtual void Negotiate(std::uint8_t* record, bool apply, bool useDefaults, bool log);
    // Sends one raw packet. Base: kNotSupported.
    virtual Result TransmitRaw(const std::uint8_t* packet, int length);
    // Sets packet to the next received packet or null. Base: kNotSupported.
    virtual Result GetPacket(std::uint8_t*& packet);
    // Gives back a packet from GetPacket. Base: nothing.
    virtual void ReleasePacket(std::uint8_t* packet);
    // Chooses Id bytes and checks after a reset. Base: nothing.
    virtual void ApplySettings();
    // Writes the link's seed at bytes 14-17 of a parameters request.
    virtual void FillParams(std::uint8_t* record);
    // Prepares the link for the parameter exchange. Base: nothing.
    virtual void PrepareParams();
    // Device text (which 0 = peer address) into a Pascal string. Base: empty.
    virtual void GetDeviceText(int which, StringPtr out);
    // Subclass part of Open. Base: 0.
    virtual Result OpenExtra(const LinkSettings& settings, std::intptr_t arg);
    // Called after a receive error. Base: nothing.
    virtual void Resync();
    // 0 after 40 ACKs in a row, 1 after a retransmission. Base: nothing.
    virtual void AdaptPacketSize(int reason);

    // Sends one control packet; the TransmitRaw result.
    Result SendControl(int kind, int sq);
    // True when the check of a control packet holds.
    bool CheckControlCRC(std::uint8_t* packet);
    // The transmit scheduler: one action per call; 0 or kLinkFailed or a transmit error.
    Result SendPacket();
    // Handles one received packet; 0 or the GetPacket error.
    Result ProcessReceived();
    // state: 8 failed, 3 ready for two more sends, 1 busy; then the line
    // status; with a record, fills it. Returns 0 or the GetLineStatus error.
    Result GetStatus(std::int32_t& state, LinkStatusRecord* record);
    // True when every transmit buffer is free.
    bool TxQueueEmpty() const;
    // Whether input has arrived that coming Receive calls may deliver: a
    // received packet not yet taken, or (for a device-backed link) bytes the
    // device holds. False on no input or no device.
    virtual bool InputWaiting();
    // Lets the packets sent while on leave the device together (a stream's device gathers
    // them); off sends what waits. Nothing for a link without a device.
    virtual void GatherOutput(bool on) { (void)on; }
    // True once the packet queued with sequence number sq is no longer
    // waiting in the queue and the device holds no pending output.
    bool PacketLeft(int sq) const;
    // While on, a stream link takes no input: the peer's next packets follow settings that
    // apply only once this side's answer to its parameters has left, and a packet read
    // before then would be checked and counted under the settings being replaced.
    void HoldInput(bool on) { inputHeld_ = on; }
    // Reads DLRCV, DLERRS, DLSEND from a settings text.
    void ReadTraceKeys(const char* text);
    void SetTxMode(int mode) { txMode_ = mode; }
    void SetRxMode(int mode) { rxMode_ = mode; }
    int TxMode() const { return txMode_; }
    int RxMode() const { return rxMode_; }
    void SetCmdFlags(std::uint8_t flags) { cmdFlags_ = flags; }
    // The scrambling wish offered in the next parameter exchange (TWPENCRYPT).
    void SetEncryptWish(bool on) { config_.encrypt = on ? 1 : 0; }

    // Binds the device's output-pending and read-status words.
    void BindDeviceWords(const std::int16_t* outputPending, std::int16_t* readStatus) {
        holdWord_ = outputPending;
        readStatus_ = readStatus;
    }

    // State, for the layers above and for tests.
    const LinkKeys& Config() const { return config_; }
    int HeaderSize() const { return headerSize_; }
    int PacketSize() const { return packetSize_; }
    int CurPacketSize() const { return curPacketSize_; }
    int WindowSize() const { return tx_.count; }
    int Modulus() const { return tx_.modulus; }
    int NextTxSeq() const { return tx_.next; }
    int LastQueuedSeq() const { return lastQueued_; }
    int TxFree() const { return txFree_; }
    // Whether the device still holds output it could not send (no transmission starts then).
    bool OutputHeld() const { return holdWord_ && *holdWord_ == 1; }
    bool Scrambling() const { return scramble_ != 0; }
    std::uint32_t TxSeed() const { return txSeed_; }
    std::uint32_t RxSeed() const { return rxSeed_; }
    bool Failed() const { return tx_.failed != 0; }
    std::uint32_t Stat(LinkStat which) const { return stats_[which]; }
    CheckKind TxCheckKind() const { return checkKind_; }

    // Computes the check of a packet of length bytes (header + data) the
    // way this link checks received packets.
    std::uint16_t ComputeCheck(const std::uint8_t* packet, int length) const;
    // Data length of a packet by this link's header size (at most kMaxMessage).
    int PacketDataLength(const std::uint8_t* packet) const;

protected:
    // Sets the Ck field of packet (header + data, length bytes) with the
    // transmit check, scrambling the data first when scrambling is on.
    void TxCheck(std::uint8_t* packet, int length);
    // Copies length data bytes of a received packet into out, unscrambling
    // when scrambling is on.
    void RxCopy(std::uint8_t* out, const std::uint8_t* data, int length);
    // Chooses the checks: kind for both directions, scrambling by scramble_.
    void SetChecks(CheckKind kind, bool scrambled);
    void ResetWindows();
    void TraceHeader(const char* prefix, const std::uint8_t* packet) const;

    const std::int16_t* holdWord_ = nullptr;  // device output-pending word
    std::int16_t* readStatus_ = nullptr;      // device read-status word
    bool inputHeld_ = false;                  // HoldInput
    int curPacketSize_ = 512;
    std::uint8_t cmdFlags_ = 0;
    int headerSize_ = 8;
    LinkKeys config_;
    int packetSize_ = 512;
    std::uint32_t txSeed_ = 0;
    std::uint32_t rxSeed_ = 0;
    WaitHook waitHook_;
    Result deferredError_ = 0;  // the line's failure, reported after the message that came before it
    LinkTraceKeys trace_;
    std::uint32_t retryBase_ = 300;
    std::uint32_t retryTimeout_ = 300;
    int maxRetries_ = 14;
    std::uint8_t control_[8] = {};
    int retryRun_ = 0;
    int ackRun_ = 0;
    std::int32_t lineState_[2] = {2, 0};
    std::uint32_t stats_[7] = {};
    TxWindow tx_ = {};
    RxWindow rx_ = {};
    int allocatedWindow_ = 0;
    int windowSize_ = 4;
    int txFree_ = 0;
    int lastLength_ = 0;
    int rxMode_ = 0;
    int txMode_ = 2500;
    int scramble_ = 0;
    CheckKind checkKind_ = CheckKind::kByteSum;
    bool txScramble_ = false;
    bool rxUnscramble_ = false;
    int sendNeeded_ = 1;
    int pollCountdown_ = 50;
    int lastQueued_ = -1;

private:
    std::unique_ptr<std::uint8_t[]> block_;
};

}  // namespace tw::comm
