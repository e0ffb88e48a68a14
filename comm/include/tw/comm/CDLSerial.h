// Packet link framed over a byte device: finds frames by their two Id
// bytes (0xEA 0xEA protocol 2, 0xED 0xED protocol 1), hunts again after
// garbage, watches for carrier loss and configured texts, and adapts the
// packet size to the error rate of the line.
#pragma once

#include <cstdint>

#include "tw/comm/CDLink.h"
#include "tw/comm/CSerIO.h"

namespace tw::comm {

class CDLSerial : public CDLink {
public:
    // Packet sizes of the adaptive framing.
    static constexpr int kSizeTable[5] = {80, 128, 232, 512, 1024};
    // The seed both ends scramble the parameter exchange with.
    static constexpr std::uint32_t kFixedSeed = 0x7477E3A1u;
    // Enough receive buffers for a full window of 16 held packets and one
    // being read, so that a gap in the window can always be filled.
    static constexpr int kRxBuffers = 18;

    CDLSerial();
    ~CDLSerial() override;

    bool InputWaiting() override;
    void GatherOutput(bool on) override {
        if (device_) device_->GatherOutput(on);
    }

    // Gives the link its device (not owned) and binds the device's words.
    // The device's Idle is then called on every receive step.
    void SetDevice(CSerIO* device);
    CSerIO* Device() const { return device_; }

    Result GetLineStatus(std::int32_t& flags, LinkStatusRecord* record) override;
    void SetSpeedClass(int speedClass, int defaultClass, bool force, bool log) override;
    void Negotiate(std::uint8_t* record, bool apply, bool useDefaults, bool log) override;
    Result TransmitRaw(const std::uint8_t* packet, int length) override;
    Result GetPacket(std::uint8_t*& packet) override;
    void ReleasePacket(std::uint8_t* packet) override;
    void ApplySettings() override;
    void FillParams(std::uint8_t* record) override;
    void PrepareParams() override;
    void GetDeviceText(int which, StringPtr out) override;
    Result OpenExtra(const LinkSettings& settings, std::intptr_t arg) override;
    void Resync() override;
    void AdaptPacketSize(int reason) override;

    // Recomputes the size index from TWPLKPSZ.
    void SetStartSize();

    int RxState() const { return rxState_; }
    int SizeIndex() const { return sizeIndex_; }
    int MaxSizeIndex() const { return maxSizeIndex_; }
    std::uint32_t LinkValue() const { return linkValue_; }
    // Feeds one byte to the watch-string matcher: 1500 + the index of the
    // first string fully matched, else 0.
    int MatchWatch(std::uint8_t byte);
    // Feeds one byte that arrived outside a frame during a call to the matcher of the
    // modem's text for a lost carrier (L6): true once the whole text has come.
    bool MatchCarrierLoss(std::uint8_t byte);

protected:
    struct RxBuffer {
        std::uint8_t data[kPacketBufferSize];
        std::int16_t inUse;
    };

    RxBuffer* TakeBuffer();
    Result ReadInto(std::uint8_t* where, int count);

    CSerIO* device_ = nullptr;
    bool deviceIdle_ = false;
    std::uint32_t dataTimeout_ = 180;
    int rxState_ = 4;
    std::uint32_t dataDeadline_ = 0;
    RxBuffer buffers_[kRxBuffers] = {};
    int lastBuffer_ = kRxBuffers - 1;
    RxBuffer* current_ = nullptr;
    std::uint8_t hunt_[2] = {};
    std::uint8_t sync_[8] = {};
    WatchKeys watch_;
    std::int32_t matchPos_[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::int32_t carrierPos_ = 1;
    std::uint32_t cdLossTime_ = 0;
    bool cdLost_ = false;
    int sizeIndex_ = 1;
    int maxSizeIndex_ = 1;
    std::uint32_t linkValue_ = 0;
    int speedClass_ = 0;
    std::uint32_t lineErrors_ = 0;
};

}  // namespace tw::comm
