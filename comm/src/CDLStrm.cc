/*
 * Carries the packet link over a device that is relied on to keep data complete and in order, so
 * there are no acknowledgements or resends. Idle replaces the base class's exchange: it hands
 * queued packets to the device, frees each entry when the device is done with it, gives back
 * delivered buffers and takes in at most one packet per call. Four positions follow these stages
 * round the windows. A packet out of sequence or with a bad check ends in an error, as nothing
 * would send it again.
 */
#include "tw/comm/CDLStrm.h"

#include "Bytes.h"
#include "tw/comm/CommLog.h"

namespace tw::comm {

using namespace detail;


CDLStrm::CDLStrm() { dataTimeout_ = 3600; }

Result CDLStrm::Reset(bool flush) {
    CDLink::Reset(flush);
    // The positions index the windows just cleared, so they restart with
    // them on every reset.
    sendPos_ = recvPos_ = releasePos_ = completePos_ = 0;
    return 0;
}

void CDLStrm::ApplySettings() {
    CDLSerial::ApplySettings();
    // Must follow the base call, which picks a check kind by header size; here both sizes use the
    // word sum and may be scrambled.
    SetChecks(CheckKind::kWordSum, scramble_ != 0);
}

Result CDLStrm::GetLineStatus(std::int32_t& flags, LinkStatusRecord* record) {
    Result r = CDLSerial::GetLineStatus(flags, record);
    if (record) record->lineFlag = 0;
    return r;
}

Result CDLStrm::Idle() {
    if (!device_) return kLinkFailed;
    int mod = tx_.modulus;
    if (holdWord_ && *holdWord_ == 1) {
        if (Result r = device_->Idle()) return r;
    } else {
        // Every queued packet goes to the device in one round, in order.
        for (int n = 0; n < mod; ++n) {
            TxEntry& e = tx_.entries[sendPos_ & tx_.mask];
            if (e.state != kTxQueued) break;
            if (trace_.send) TraceHeader("> Send:", e.packet);
            std::int32_t count = e.length;
            const std::int16_t* pending = nullptr;
            // On an error the entry stays queued and sendPos_ does not move.
            if (Result r = device_->WriteNotify(e.packet, count, pending)) return r;
            e.outPending = pending;
            e.state = kTxSent;
            sendPos_ = (sendPos_ + 1) % mod;
            // Output the device still holds keeps the rest queued behind it.
            if (pending && *pending == 1) break;
        }
    }
    // Every packet the device has finished frees its buffer.
    for (int n = 0; n < mod; ++n) {
        TxEntry& c = tx_.entries[completePos_ & tx_.mask];
        // An entry the device may still read from must not be reused, and the oldest unfinished
        // one holds back those behind it.
        if (c.state != kTxSent || (c.outPending && *c.outPending == 1)) break;
        c.state = kTxFree;
        c.outPending = nullptr;
        completePos_ = (completePos_ + 1) % mod;
        ++txFree_;
    }
    // Starting from 50, the countdown reaches this branch on the 51st call.
    if (pollCountdown_-- == 0) {
        pollCountdown_ = 50;
        std::int32_t flags = 0;
        if (Result r = GetLineStatus(flags, nullptr)) return r;
    }
    RxEntry& rel = rx_.entries[releasePos_ & rx_.mask];
    if (rel.state == kRxDelivered) {
        rel.state = kRxEmpty;
        ReleasePacket(rel.packet);
        rel.packet = nullptr;
        releasePos_ = (releasePos_ + 1) % rx_.modulus;
    }
    RxEntry& e = rx_.entries[recvPos_ & rx_.mask];
    // Without a free entry no packet is taken in, and further input is left to the device.
    if (e.state != kRxEmpty || inputHeld_) return 0;
    std::uint8_t* p = nullptr;
    if (Result r = GetPacket(p)) return r;
    if (!p) return 0;
    if (trace_.rcv) TraceHeader("< Packet:", p);
    Result result = 0;
    if (p[kHdrCm] < 4) {
        CommLog("TWP: Illegal packets in Protocol.");
        result = kIllegalPacket;
    } else if (p[kHdrSq] != recvPos_) {
        CommLog("TWP: Packet out of sequence.");
        result = kIllegalPacket;
    } else {
        int length = PacketDataLength(p) + headerSize_;
        std::uint16_t ck = GetBE16(p + kHdrCk);
        p[kHdrCk] = p[kHdrCk + 1] = 0;
        bool good = ComputeCheck(p, length) == ck;
        PutBE16(p + kHdrCk, ck);
        if (!good) {
            if (trace_.errs) CommLog("Bad CRC [%d]", p[kHdrSq]);
            result = kIllegalPacket;
        } else {
            e.state = kRxGood;
            e.packet = p;
            e.length = PacketDataLength(p);
            ++stats_[kStatGood];
            recvPos_ = (recvPos_ + 1) % rx_.modulus;
            return 0;
        }
    }
    // Only rejected packets get here; an accepted one stays with its entry until it is delivered.
    ReleasePacket(p);
    return result;
}

}  // namespace tw::comm
