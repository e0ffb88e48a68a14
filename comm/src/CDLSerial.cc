/*
 * Runs the packet link over a serial device whose reads finish in the background. GetPacket is a
 * state machine that advances a step per call: states 0 to 2 read a header and its body, 3 to 7
 * purge the input and search for the next header, 8 and 9 watch for configured texts. A state
 * starts a read, and the next one uses the bytes once the read status is no longer 1. Other
 * methods choose packet size, checks and timeouts from line speed, negotiation and the counts of
 * resends and acknowledgements.
 */
#include "tw/comm/CDLSerial.h"

#include <cstddef>
#include <cstring>

#include "Bytes.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/Ticks.h"

namespace tw::comm {

using namespace detail;

namespace {
constexpr int kCps[9] = {30, 120, 240, 480, 960, 1440, 1920, 3840, 5760};
// Indexed by sizeIndex_, as a percentage of the kCps rate: class 4 at index 2 gives 960 * 94 / 100
// = 902 in GetLineStatus.
constexpr int kEfficiency[5] = {84, 90, 94, 97, 98};
}  // namespace

CDLSerial::CDLSerial() {
    retryBase_ = 300;
    retryTimeout_ = 300;
    maxRetries_ = 14;
    dataTimeout_ = 180;
    // The seed made by the base constructor is saved before the fixed one replaces it; Negotiate
    // later puts it in the record and takes it up as txSeed_.
    linkValue_ = txSeed_;
    txSeed_ = kFixedSeed;
    rxSeed_ = kFixedSeed;
    curPacketSize_ = 128;
}

CDLSerial::~CDLSerial() = default;

void CDLSerial::SetDevice(CSerIO* device) {
    device_ = device;
    deviceIdle_ = device != nullptr;
    if (device)
        BindDeviceWords(device->OutputPendingWord(), device->ReadStatusWord());
    else
        BindDeviceWords(nullptr, nullptr);
}

Result CDLSerial::OpenExtra(const LinkSettings& settings, std::intptr_t) {
    sizeIndex_ = maxSizeIndex_ = 1;
    curPacketSize_ = kSizeTable[1];
    watch_ = WatchKeys{};
    // Position 0 of a watch text holds its length, so matching starts at 1.
    for (auto& p : matchPos_) p = 1;
    ReadLinkKeys(settings, kWatchKeyTable, &watch_);
    // With a first watch text set, the link begins by scanning for texts instead of reading a
    // header.
    if (watch_.l[0][0]) rxState_ = 8;
    return 0;
}

// Must run after a change of headerSize_ or scramble_, since the id bytes and the check kind
// depend on them. The 7-byte header takes a byte sum and no scrambling, whatever scramble_ says.
void CDLSerial::ApplySettings() {
    std::uint8_t id = headerSize_ == 8 ? 0xEA : 0xED;
    control_[kHdrId] = control_[kHdrId2] = id;
    if (headerSize_ == 8)
        SetChecks(CheckKind::kCRC, scramble_ != 0);
    else
        SetChecks(CheckKind::kByteSum, false);
}

void CDLSerial::PrepareParams() {
    scramble_ = 1;
    ApplySettings();
    retryTimeout_ = 66;
}

void CDLSerial::FillParams(std::uint8_t* record) { PutH32(record + 14, linkValue_); }

// Takes the first table size not below the configured lkpSize, or the last one when all are below
// it, and makes it the ceiling for later growth as well. A configured 0 leaves the sizes alone.
void CDLSerial::SetStartSize() {
    if (config_.lkpSize != 0) {
        int i = 0;
        while (i < 5 && kSizeTable[i] < config_.lkpSize) ++i;
        if (i == 5) i = 4;
        sizeIndex_ = i;
        maxSizeIndex_ = i;
        curPacketSize_ = kSizeTable[i];
    }
}

void CDLSerial::Negotiate(std::uint8_t* record, bool apply, bool useDefaults, bool log) {
    CDLink::Negotiate(record, apply, useDefaults, log);
    if (!apply) {
        PutH32(record + 16, linkValue_);
        return;
    }
    txSeed_ = linkValue_;
    int start = GetH16(record + 20);
    if (start != 0 && start != config_.lkpSize) {
        config_.lkpSize = std::int16_t(start);
        SetStartSize();
    }
    int pkt = GetH16(record + 10);
    while (maxSizeIndex_ > 0 && pkt < kSizeTable[maxSizeIndex_]) --maxSizeIndex_;
    if (sizeIndex_ > maxSizeIndex_) sizeIndex_ = maxSizeIndex_;
    curPacketSize_ = kSizeTable[sizeIndex_];
    // Comes last, so that windows, id bytes and checks are rebuilt from the negotiated values.
    Reset(useDefaults);
}

void CDLSerial::SetSpeedClass(int speedClass, int defaultClass, bool, bool log) {
    if (speedClass < 0) speedClass = defaultClass;
    speedClass_ = speedClass;
    if (speedClass == 3 || speedClass == 4)
        sizeIndex_ = 2;
    else if (speedClass > 4)
        sizeIndex_ = 3;
    SetStartSize();
    if (speedClass == 0)
        retryBase_ = 1000;
    else if (speedClass == 1)
        retryBase_ = 500;
    retryTimeout_ = retryBase_;
    if (log) CommLog("TWP: Adapt CS=%d Pkt=%d TO=%d", speedClass, curPacketSize_, int(retryBase_));
}

// SendPacket calls this with 1 for a resend, ProcessReceived with 0 at the 40th acknowledgement of
// a run. Two resends step the size down and 40 acknowledgements step it up, and either clears both
// counts. A single resend does not break the run of acknowledgements, but reaching 40 forgets that
// resend.
void CDLSerial::AdaptPacketSize(int reason) {
    if (reason == 1) {
        if (++retryRun_ == 2) {
            if (sizeIndex_ > 0) {
                --sizeIndex_;
                if (trace_.errs) CommLog("--Packet Size: %d", kSizeTable[sizeIndex_]);
            }
            retryRun_ = 0;
            ackRun_ = 0;
        }
    } else {
        if (sizeIndex_ < maxSizeIndex_) {
            ++sizeIndex_;
            if (trace_.errs) CommLog("++Packet Size: %d", kSizeTable[sizeIndex_]);
        }
        retryRun_ = 0;
        ackRun_ = 0;
    }
    curPacketSize_ = kSizeTable[sizeIndex_];
}

void CDLSerial::Resync() { rxState_ = 3; }

Result CDLSerial::TransmitRaw(const std::uint8_t* packet, int length) {
    if (!device_) return kLinkFailed;
    std::int32_t count = length;
    return device_->Write(packet, count);
}

void CDLSerial::GetDeviceText(int which, StringPtr out) {
    if (device_)
        device_->GetAddressText(which, out);
    else
        out[0] = 0;
}

// Searches round from the buffer after the last one given, which itself is tried last. The buffer
// stays taken until ReleasePacket clears inUse.
CDLSerial::RxBuffer* CDLSerial::TakeBuffer() {
    for (int k = 1; k <= kRxBuffers; ++k) {
        int i = (lastBuffer_ + k) % kRxBuffers;
        if (buffers_[i].inUse == 0) {
            lastBuffer_ = i;
            buffers_[i].inUse = 1;
            return &buffers_[i];
        }
    }
    CommLog("CDLSerial: No Rx bufs");
    return nullptr;
}

void CDLSerial::ReleasePacket(std::uint8_t* packet) {
    for (auto& b : buffers_)
        if (b.data == packet) b.inUse = 0;
}

Result CDLSerial::ReadInto(std::uint8_t* where, int count) {
    std::int32_t n = count;
    return device_->Read(where, n);
}

// Feeds one byte to eight texts matched side by side, each with its own position, and returns 1500
// plus the index of the first one completed, or 0.
int CDLSerial::MatchWatch(std::uint8_t byte) {
    for (int i = 0; i < 8; ++i) {
        const unsigned char* pat = watch_.l[i];
        int len = pat[0];
        if (len == 0) continue;
        std::int32_t& pos = matchPos_[i];
        // The byte that breaks a match may begin a new one: with CONNECT matched up to CO, another
        // C goes back to position 1, matches there and leaves position 2.
        if (byte != pat[pos] && pos != 1) pos = 1;
        if (byte == pat[pos]) {
            if (pos == len) {
                for (auto& p : matchPos_) p = 1;
                return 1500 + i;
            }
            ++pos;
        }
    }
    return 0;
}

// The watch string a modem line gives for a lost carrier ("NO CARRIER").
constexpr int kCarrierWatch = 5;

// Keeps its own position across calls, so a text may be split between a rejected header and the
// bytes read one by one afterwards.
bool CDLSerial::MatchCarrierLoss(std::uint8_t byte) {
    const unsigned char* pat = watch_.l[kCarrierWatch];
    const int len = pat[0];
    // Texts of one or two characters (the modem's numeric answers) are too likely in noise.
    if (len < 3) return false;
    if (byte != pat[carrierPos_]) carrierPos_ = 1;
    if (byte != pat[carrierPos_]) return false;
    if (carrierPos_ == len) {
        carrierPos_ = 1;
        return true;
    }
    ++carrierPos_;
    return false;
}

// A result of 0 with a null packet means that no packet is complete yet. Once a packet is handed
// out, the caller holds its buffer and must give it back through ReleasePacket.
Result CDLSerial::GetPacket(std::uint8_t*& packet) {
    packet = nullptr;
    if (!device_) return kLinkFailed;
    if (deviceIdle_) {
        if (Result r = device_->Idle()) return r;
    }
    std::int16_t status = readStatus_ ? *readStatus_ : 0;
    if (status == 1) {
        // Only the body read has a deadline: a header may be awaited on a quiet line for any
        // length of time, but a body must follow its header.
        if (rxState_ == 2 && TicksReached(NowTicks(), dataDeadline_ + 1)) {
            rxState_ = 3;
            if (current_) {
                if (trace_.errs) TraceHeader("CDLSerial: Packet timeout: ", current_->data);
                current_->inUse = 0;
                current_ = nullptr;
            }
            return 0;
        }
        // State 3 must run while a read is still pending, or a body that never arrives would block
        // the purge.
        if (rxState_ != 3) return 0;
    } else if (status != 0) {
        if (trace_.errs) CommLog("* Read error %d", status);
        *readStatus_ = 0;
        ++lineErrors_;
    }
    switch (rxState_) {
        case 0: {
            current_ = TakeBuffer();
            if (!current_) return kNothingYet;
            rxState_ = 1;
            return ReadInto(current_->data, headerSize_);
        }
        case 1: {
            std::uint8_t* p = current_->data;
            int l = headerSize_ == 8 ? GetBE16(p + kHdrL) : p[kHdrL];
            if (p[0] != sync_[0] || p[1] != sync_[1] || l > kMaxPacketData) {
                if (trace_.errs) TraceHeader("* ", p);
                // What is no frame may be the modem telling of a lost carrier.
                for (int i = 0; i < headerSize_; ++i)
                    if (MatchCarrierLoss(p[i])) {
                        current_->inUse = 0;
                        current_ = nullptr;
                        rxState_ = 4;
                        if (trace_.errs) CommLog("* NO CARRIER");
                        return kCarrierLost;
                    }
                current_->inUse = 0;
                current_ = nullptr;
                rxState_ = 4;
                return 0;
            }
            if (l > 0) {
                rxState_ = 2;
                dataDeadline_ = NowTicks() + dataTimeout_;
                return ReadInto(p + headerSize_, l);
            }
            packet = p;
            current_ = nullptr;
            rxState_ = 0;
            return 0;
        }
        case 2:
            packet = current_->data;
            // Clearing current_ hands the buffer over, so a later purge cannot free it under the
            // caller.
            current_ = nullptr;
            rxState_ = 0;
            return 0;
        case 3:
            if (holdWord_ && *holdWord_ != 0) return 0;
            device_->Purge(true, false);
            if (current_) {
                current_->inUse = 0;
                current_ = nullptr;
            }
            rxState_ = 4;
            return 0;
        case 4:
            if (trace_.errs) CommLog("* RESYNC");
            rxState_ = 5;
            return ReadInto(&hunt_[0], 1);
        case 5:
            if (hunt_[0] == 0xED || hunt_[0] == 0xEA) {
                rxState_ = 6;
                return ReadInto(&hunt_[1], 1);
            }
            if (MatchCarrierLoss(hunt_[0])) {
                rxState_ = 4;
                if (trace_.errs) CommLog("* NO CARRIER");
                return kCarrierLost;
            }
            return ReadInto(&hunt_[0], 1);
        case 6:
            if (hunt_[1] == hunt_[0]) {
                rxState_ = 7;
                sync_[0] = hunt_[0];
                sync_[1] = hunt_[1];
                return ReadInto(sync_ + 2, hunt_[0] == 0xEA ? 6 : 5);
            }
            rxState_ = 5;
            return ReadInto(&hunt_[0], 1);
        case 7: {
            sync_[0] = hunt_[0];
            sync_[1] = hunt_[1];
            current_ = TakeBuffer();
            // The state stays 7, so the header kept in sync_ is tried again at the next call.
            if (!current_) return kNothingYet;
            // With a 7-byte header the eighth byte has no meaning; a body read starts at offset 7
            // and overwrites it.
            std::memcpy(current_->data, sync_, 8);
            rxState_ = 1;
            // The header found decides the size used from now on, for sending too, so ids and
            // checks are set again.
            headerSize_ = hunt_[0] == 0xEA ? 8 : 7;
            if (trace_.rcv) CommLog("TWP: Sync to TWP%d", headerSize_ == 8 ? 2 : 1);
            ApplySettings();
            return 0;
        }
        case 8:
            rxState_ = 9;
            return ReadInto(&hunt_[0], 1);
        case 9: {
            int m = MatchWatch(hunt_[0]);
            if (m == 0) {
                rxState_ = 8;
                return 0;
            }
            // The first two watch texts stand for the start of a header; setting both hunt bytes
            // makes state 6 go on as if they had been read.
            if (m == 1500 || m == 1501) {
                hunt_[0] = hunt_[1] = m == 1500 ? 0xED : 0xEA;
                rxState_ = 6;
                return 0;
            }
            rxState_ = 8;
            return m <= 1503 ? kWatchNotice : kWatchAlert;
        }
        default:
            rxState_ = 4;
            return 0;
    }
}

Result CDLSerial::GetLineStatus(std::int32_t& flags, LinkStatusRecord* record) {
    if (!device_) return 0;
    if (deviceIdle_) {
        if (Result r = device_->Idle()) return r;
    }
    std::uint16_t dev = kDevLineUp;
    device_->GetStatus(dev, nullptr);
    if (watch_.cd) {
        std::uint32_t now = NowTicks();
        // The loss has to last more than 120 ticks; a line that comes back sooner clears the
        // timer.
        if (!(dev & kDevLineUp)) {
            if (!cdLost_) {
                cdLost_ = true;
                cdLossTime_ = now;
                if (trace_.errs) CommLog("* CD Loss");
            } else if (now - cdLossTime_ > 120) {
                return kCarrierLost;
            }
        } else {
            cdLost_ = false;
            cdLossTime_ = 0;
        }
    }
    if (record) {
        record->speedClass = std::uint16_t(speedClass_);
        record->word10 = 0;
        std::int32_t raw = -1, net = -1;
        if (speedClass_ >= 0 && speedClass_ <= 8) {
            raw = kCps[speedClass_];
            net = raw * kEfficiency[sizeIndex_] / 100;
        }
        record->rawCps = raw;
        record->netCps = net;
        record->lineText[0] = 0;
        std::memcpy(record->stats, stats_, sizeof stats_);
        record->lineFlag = 1;
    }
    return 0;
}

bool CDLSerial::InputWaiting() {
    if (CDLink::InputWaiting()) return true;
    if (!device_) return false;
    // A packet whose header or body the device has already read in goes on at the next
    // step without any new input: the line is quiet, yet there is work.
    if ((rxState_ == 1 || rxState_ == 2) && !(readStatus_ && *readStatus_ == 1)) return true;
    std::uint16_t flags = kDevInputWaiting;
    std::int32_t count = 0;
    if (device_->GetStatus(flags, &count) != 0) return false;
    return (flags & kDevInputWaiting) && count > 0;
}

}  // namespace tw::comm
