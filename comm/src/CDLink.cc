/*
 * Implements a windowed packet protocol that derived classes fit to a transport by supplying
 * GetPacket, TransmitRaw and ReleasePacket, or an Idle of their own. Send fills the next entry of
 * the send window; Idle sends at most one packet, polls the line now and then and takes in at most
 * one packet; Receive runs Idle and delivers messages in sequence. The acknowledgement that frees
 * a send entry goes out only after delivery, so a slow reader holds the sender back. Open must
 * come first, since it allocates both windows; Reset empties them and restarts the numbering at 0.
 */
#include "tw/comm/CDLink.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Bytes.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/MessagePack.h"
#include "tw/comm/PacketChecks.h"
#include "tw/comm/Ticks.h"

namespace tw::comm {

using namespace detail;

namespace {

constexpr std::uint32_t kSeedFactor = 0x2545F491u;
constexpr std::uint32_t kNoBufferTicks = 7200;

// Powers of two only, since count - 1 serves as the mask from sequence number to entry.
bool ValidWindow(int w) { return w == 2 || w == 4 || w == 8 || w == 16; }
// Sequence numbers stay below the largest multiple of the window not above 254, so that number and
// entry index keep in step at the wrap. A window of 4 gives 63 * 4 = 252: after 251, in entry 3,
// comes 0, in entry 0.
int ModulusFor(int w) { return (254 / w) * w; }

const char* ControlName(int kind) {
    switch (kind) {
        case kCmAck: return "ACK";
        case kCmNack: return "NACK";
        default: return "SYNC";
    }
}

}  // namespace

CDLink::CDLink() { txSeed_ = NowTicks() * kSeedFactor; }

CDLink::~CDLink() = default;

Result CDLink::Open(WaitHook hook, const LinkSettings& settings, std::intptr_t arg) {
    ReadLinkKeys(settings, kLinkKeyTable, &config_);
    headerSize_ = config_.twp2 ? 8 : 7;
    // Any window but 2, 4, 8 or 16 becomes 4, in the configured value too,
    // so that no negotiation can ask for more entries than are allocated.
    if (!ValidWindow(config_.winSize)) config_.winSize = 4;
    if (config_.pktSize > kMaxPacketSize) config_.pktSize = kMaxPacketSize;
    if (config_.pktSize < 0) config_.pktSize = 0;
    packetSize_ = config_.pktSize;
    scramble_ = config_.encrypt ? 1 : 0;

    int w = config_.winSize;
    std::size_t txBytes = sizeof(TxEntry) * w;
    std::size_t rxBytes = sizeof(RxEntry) * w;
    block_.reset(new (std::nothrow) std::uint8_t[txBytes + rxBytes]);
    if (!block_) return kNoMemory;
    // Reset below looks at the state and packet pointer of each receive entry, so they must not
    // hold leftovers of other data.
    std::memset(block_.get(), 0, txBytes + rxBytes);
    tx_.entries = reinterpret_cast<TxEntry*>(block_.get());
    rx_.entries = reinterpret_cast<RxEntry*>(block_.get() + txBytes);
    allocatedWindow_ = w;
    windowSize_ = w;
    ResetWindows();
    if (Result r = OpenExtra(settings, arg)) return r;
    if (Result r = Reset(false)) return r;
    waitHook_ = std::move(hook);
    return 0;
}

void CDLink::ResetWindows() {
    int w = windowSize_;
    tx_.count = w;
    tx_.mask = w - 1;
    tx_.modulus = ModulusFor(w);
    tx_.next = 0;
    tx_.failed = 0;
    rx_.count = w;
    rx_.mask = w - 1;
    rx_.modulus = ModulusFor(w);
    rx_.next = 0;
    if (tx_.entries) {
        // Runs over the allocated entries, not just the current window, so a window made smaller
        // by negotiation leaves no old state beyond it.
        for (int i = 0; i < allocatedWindow_; ++i) {
            tx_.entries[i].state = kTxFree;
            tx_.entries[i].retries = 0;
            tx_.entries[i].outPending = nullptr;
        }
    }
    txFree_ = w;
    lastQueued_ = -1;
}

Result CDLink::Reset(bool flush) {
    retryRun_ = 0;
    ackRun_ = 0;
    // Held packets are given back whether or not the caller asked for a
    // flush: the windows are cleared below and would lose them otherwise.
    if (rx_.entries) {
        for (int i = 0; i < allocatedWindow_; ++i) {
            RxEntry& e = rx_.entries[i];
            if ((e.state == kRxGood || e.state == kRxDelivered || e.state == kRxBad) && e.packet)
                ReleasePacket(e.packet);
            e = RxEntry{};
        }
    }
    ResetWindows();
    if (headerSize_ == 8) {
        control_[kHdrL] = 0;
        control_[kHdrL + 1] = 0;
    } else {
        control_[kHdrL] = 0;
    }
    ApplySettings();
    retryTimeout_ = retryBase_;
    return 0;
}

void CDLink::SetChecks(CheckKind kind, bool scrambled) {
    checkKind_ = kind;
    txScramble_ = scrambled;
    rxUnscramble_ = scrambled;
}

std::uint16_t CDLink::ComputeCheck(const std::uint8_t* packet, int length) const {
    switch (checkKind_) {
        case CheckKind::kCRC: return CheckCRC(packet, length);
        case CheckKind::kWordSum: return CheckWordSum(packet, length);
        default: return CheckByteSum(packet, length);
    }
}

// The length field comes from the wire; the limit keeps checks and copies within a packet's data
// area.
int CDLink::PacketDataLength(const std::uint8_t* packet) const {
    int l = headerSize_ == 8 ? GetBE16(packet + kHdrL) : packet[kHdrL];
    return std::min(l, kMaxPacketData);
}

// Scrambles the data first and then computes the check over the scrambled bytes, with the check
// field zero. The receiver checks the packet in that same form and unscrambles only in RxCopy. The
// header stays plain, as its length and sequence number are needed before that.
void CDLink::TxCheck(std::uint8_t* packet, int length) {
    packet[kHdrCk] = packet[kHdrCk + 1] = 0;
    if (txScramble_ && length > headerSize_)
        ScrambleBytes(packet + headerSize_, std::size_t(length - headerSize_), txSeed_);
    PutBE16(packet + kHdrCk, ComputeCheck(packet, length));
}

// Works on the copy, so the packet keeps the bytes its check was made over. rxSeed_ must equal the
// peer's txSeed_.
void CDLink::RxCopy(std::uint8_t* out, const std::uint8_t* data, int length) {
    std::memcpy(out, data, std::size_t(length));
    if (rxUnscramble_) ScrambleBytes(out, std::size_t(length), rxSeed_);
}

void CDLink::TraceHeader(const char* prefix, const std::uint8_t* p) const {
    CommLog("%sHdr: Id=%X Sq=%d Cm=%d Ck=%X L=%X", prefix, unsigned(p[0] | (p[1] << 8)), p[kHdrSq], p[kHdrCm],
            unsigned(GetBE16(p + kHdrCk)), unsigned(PacketDataLength(p)));
}

// Waits for the entry that tx_.next points to, even if another is free, because numbers and
// entries go together. A nonzero result of Idle, wait or the hook ends the waiting, except 0x8000
// from the hook, which restarts the 7200 ticks.
Result CDLink::Send(int type, int tag, void* message, const std::function<int()>& wait, bool pack) {
    if (!tx_.entries) return kLinkFailed;
    std::uint32_t start = NowTicks();
    for (;;) {
        if (tx_.entries[tx_.next & tx_.mask].state == kTxFree) break;
        if (Result r = Idle()) return r;
        if (wait) {
            if (int r = wait()) return r;
        }
        if (waitHook_) {
            int r = waitHook_();
            if (r == 0x8000) {
                start = NowTicks();
                continue;
            }
            if (r) return r;
        }
        if (NowTicks() - start >= kNoBufferTicks) {
            if (trace_.errs) CommLog("TX: No buffers");
            // Stays set until ResetWindows, and makes later SendPacket calls fail.
            tx_.failed = 1;
            return kLinkFailed;
        }
    }
    TxEntry& e = tx_.entries[tx_.next & tx_.mask];
    std::uint8_t* data = e.packet + headerSize_;
    auto* record = static_cast<std::uint8_t*>(message);
    int length;
    std::uint8_t cm;
    if (pack) {
        cm = std::uint8_t(cmdFlags_ | type);
        length = PackMessage(type, record, tag, txMode_, data);
    } else {
        cm = std::uint8_t(type);
        length = LayOutMessage(type, record, data);
    }
    // Refused whole: an over-long message is never sent cut or empty, and
    // the one-byte length of the 7-byte header cannot carry more than 255.
    if (length > kMaxMessage || length < 0 || (headerSize_ == 7 && length > 255)) {
        CommLog("TWP: PACKET TOO LARGE [%d,%d]", type, length);
        return kMessageTooLarge;
    }
    // The entry is claimed only now, so a refused message uses up neither an entry nor a sequence
    // number.
    e.state = kTxQueued;
    sendNeeded_ = 1;
    e.retries = 0;
    --txFree_;
    std::uint8_t* p = e.packet;
    p[kHdrId] = control_[kHdrId];
    p[kHdrId2] = control_[kHdrId2];
    p[kHdrSq] = std::uint8_t(tx_.next);
    p[kHdrCm] = cm;
    if (headerSize_ == 8)
        PutBE16(p + kHdrL, std::uint16_t(length));
    else
        p[kHdrL] = std::uint8_t(length);
    // The retry time counts from here; the first transmission does not restart it.
    e.sendTime = NowTicks();
    e.length = length + headerSize_;
    TxCheck(p, e.length);
    lastQueued_ = tx_.next;
    tx_.next = (tx_.next + 1) % tx_.modulus;
    // An error from here does not mean the message was refused; it is already queued.
    return Idle();
}

Result CDLink::Idle() {
    if (sendNeeded_ && !(holdWord_ && *holdWord_ == 1)) {
        if (Result r = SendPacket()) return r;
    }
    if (pollCountdown_-- == 0) {
        pollCountdown_ = 50;
        std::int32_t flags = 0;
        if (Result r = GetLineStatus(flags, nullptr)) return r;
        // Makes SendPacket run at the next call even with nothing to send, which is how it gets to
        // look for packets past their retry time.
        sendNeeded_ = 1;
    }
    return ProcessReceived();
}

Result CDLink::SendControl(int kind, int sq) {
    if (trace_.send) CommLog("> Control: %s [%d]", ControlName(kind), sq);
    control_[kHdrCm] = std::uint8_t(kind);
    control_[kHdrSq] = std::uint8_t(sq);
    control_[kHdrCk] = control_[kHdrCk + 1] = 0;
    PutBE16(control_ + kHdrCk, ComputeCheck(control_, headerSize_));
    return TransmitRaw(control_, headerSize_);
}

bool CDLink::CheckControlCRC(std::uint8_t* packet) {
    std::uint16_t ck = GetBE16(packet + kHdrCk);
    packet[kHdrCk] = packet[kHdrCk + 1] = 0;
    bool ok = ComputeCheck(packet, headerSize_) == ck;
    PutBE16(packet + kHdrCk, ck);
    if (!ok && trace_.errs) CommLog("Bad ACK/NACK CRC");
    return ok;
}

// Sends at most one packet per call, in this order: answers to the peer, resends, new packets.
// Only when none is left does it clear sendNeeded_ and look for entries whose acknowledgement is
// overdue.
Result CDLink::SendPacket() {
    if (tx_.failed) return kLinkFailed;
    // The hold word belongs to the device; the link only reads it.
    int w = rx_.count;
    for (int k = 0; k < w; ++k) {
        RxEntry& e = rx_.entries[(rx_.next + k) & rx_.mask];
        if (e.state == kRxDelivered) {
            int sq = e.packet[kHdrSq];
            ReleasePacket(e.packet);
            e.packet = nullptr;
            e.state = kRxEmpty;
            return SendControl(kCmAck, sq);
        }
        if (e.state == kRxBad) {
            int sq = e.packet[kHdrSq];
            ReleasePacket(e.packet);
            e.packet = nullptr;
            // The entry now counts as free for the resend that the NACK asks for.
            e.state = kRxNacked;
            return SendControl(kCmNack, sq);
        }
        if (e.ackOwed) {
            e.ackOwed = 0;
            return SendControl(kCmAck, e.ackSq);
        }
    }
    for (int k = 0; k < tx_.count; ++k) {
        // In a full window the entry at tx_.next is the oldest: with a window of 4 and tx_.next 6,
        // the order is numbers 2, 3, 4, 5.
        TxEntry& e = tx_.entries[(tx_.next + k) & tx_.mask];
        if (e.state == kTxResend) {
            if (trace_.send) TraceHeader("> Retry:", e.packet);
            e.state = kTxSent;
            AdaptPacketSize(1);
            return TransmitRaw(e.packet, e.length);
        }
    }
    for (int k = 0; k < tx_.count; ++k) {
        TxEntry& e = tx_.entries[(tx_.next + k) & tx_.mask];
        if (e.state == kTxQueued) {
            if (trace_.send) TraceHeader("> Send:", e.packet);
            e.state = kTxSent;
            return TransmitRaw(e.packet, e.length);
        }
    }
    sendNeeded_ = 0;
    std::uint32_t now = NowTicks();
    for (int k = 0; k < tx_.count; ++k) {
        TxEntry& e = tx_.entries[k];
        if (e.state != kTxSent) continue;
        if (!TicksReached(now, e.sendTime + retryTimeout_ + 1)) continue;
        // With maxRetries_ 14, as in CDLSerial, timeouts resend a packet until retries is 15, and
        // the next one fails the link. NACKs add to the same count.
        if (e.retries > maxRetries_) {
            CommLog("Tx: Max retries exceeded");
            tx_.failed = 1;
            return kLinkFailed;
        }
        e.sendTime = now;
        ++e.retries;
        ++stats_[kStatRetries];
        e.state = kTxResend;
        sendNeeded_ = 1;
    }
    return 0;
}

Result CDLink::ProcessReceived() {
    std::uint8_t* p = nullptr;
    if (Result r = GetPacket(p)) return r;
    if (!p) return 0;
    int sq = p[kHdrSq];
    int cm = p[kHdrCm];
    bool held = true;
    auto errorPath = [&]() -> Result {
        Resync();
        if (held) ReleasePacket(p);
        return 0;
    };
    if (cm == kCmAck || cm == kCmNack || cm == kCmSync) {
        if (!CheckControlCRC(p)) return errorPath();
        if (cm == kCmSync) {
            if (trace_.rcv) TraceHeader("< SYNC:", p);
            ReleasePacket(p);
            Reset(true);
            rx_.next = 0;
            return 0;
        }
        TxEntry& e = tx_.entries[sq & tx_.mask];
        // A late answer can map to a reused entry: with a window of 4, an ACK for 1 finds entry 1
        // holding 5 and is ignored.
        if (e.state == kTxSent && e.packet[kHdrSq] == sq) {
            if (cm == kCmAck) {
                if (trace_.rcv) TraceHeader("< ACK:", p);
                e.state = kTxFree;
                ++stats_[kStatAcks];
                if (++ackRun_ == 40) AdaptPacketSize(0);
                ++txFree_;
            } else {
                if (trace_.errs) TraceHeader("< NACK:", p);
                e.state = kTxResend;
                sendNeeded_ = 1;
                ++e.retries;
                ++stats_[kStatNacks];
            }
        }
        ReleasePacket(p);
        return 0;
    }
    if (trace_.rcv) TraceHeader("< Packet:", p);
    // Accepts rx_.next and the count - 1 numbers after it, across the wrap. With a window of 4,
    // modulus 252 and rx_.next 250, number 1 gives d = 249, above 248, and is taken; number 2
    // gives 248 and is out, as is 249 with d = 1.
    int d = rx_.next - sq;
    bool outOfSeq = (d > 0 && d <= rx_.modulus - rx_.count) || (d <= 0 && -d >= rx_.count);
    RxEntry& e = rx_.entries[sq & rx_.mask];
    bool duplicate = false;
    if (outOfSeq) {
        if (trace_.errs) CommLog("* OutofSeq [%d]", sq);
        ++stats_[kStatOutOfSeq];
    } else if (e.state != kRxEmpty && e.state != kRxNacked) {
        duplicate = true;
        if (trace_.errs) CommLog("* Duplicate [%d]", sq);
        ++stats_[kStatDuplicates];
    }
    int length = PacketDataLength(p) + headerSize_;
    std::uint16_t ck = GetBE16(p + kHdrCk);
    p[kHdrCk] = p[kHdrCk + 1] = 0;
    bool good = ComputeCheck(p, length) == ck;
    PutBE16(p + kHdrCk, ck);
    if (outOfSeq || duplicate) {
        if (!good) {
            if (trace_.errs) CommLog("Bad CRC [%d]", sq);
            return errorPath();
        }
        if (trace_.errs) CommLog(" - Discard");
        // A number outside the window is treated as one already delivered whose ACK was lost, so
        // it is acknowledged again. A duplicate inside the window gets its answer from the entry
        // that already holds that number.
        if (!duplicate) {
            e.ackOwed = 1;
            e.ackSq = sq;
            sendNeeded_ = 1;
        }
        ReleasePacket(p);
        return 0;
    }
    e.packet = p;
    if (good) {
        e.state = kRxGood;
        e.length = PacketDataLength(p);
        ++stats_[kStatGood];
        return 0;
    }
    if (trace_.errs) CommLog("Bad CRC [%d]", sq);
    e.state = kRxBad;
    sendNeeded_ = 1;
    ++stats_[kStatBadCheck];
    held = false;  // the entry keeps it until its NACK is sent
    return errorPath();
}

// Returns 0 with type 0 when no message is ready. The buffer must have room for kMaxMessage bytes
// whatever the message's length, as the rest is cleared.
Result CDLink::Receive(int& type, void* buffer, bool& packed) {
    type = 0;
    packed = false;
    lastLength_ = 0;
    // Every message that arrived before the line failed is delivered first, in order (a
    // stream takes in as many as its window holds); only then do calls report the failure.
    auto waiting = [this] { return rx_.entries && rx_.entries[rx_.next & rx_.mask].state == kRxGood; };
    if (deferredError_ && !waiting()) return deferredError_;
    if (!deferredError_) {
        if (Result r = Idle()) {
            if (!waiting()) return r;
            deferredError_ = r;
        }
    }
    RxEntry& e = rx_.entries[rx_.next & rx_.mask];
    if (e.state != kRxGood) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    int cm = e.packet[kHdrCm];
    int length = e.length;
    RxCopy(out, e.packet + headerSize_, length);
    // The rest of the record is cleared: a message's receiver never reads what an earlier
    // message, or another peer of the same buffer, left there.
    std::memset(out + length, 0, std::size_t(kMaxMessage - length));
    // The top bit tells a packed message from one laid out; the other bits are the type.
    if (cm & 0x80) {
        cm &= 0x7F;
        packed = true;
        UnpackMessage(cm, out, length, rxMode_);
    } else {
        ConvertLaidOutIn(cm, out, length);
    }
    type = cm;
    lastLength_ = length;
    // The buffer is released later, by SendPacket along with the ACK, or by a derived class's
    // Idle.
    e.state = kRxDelivered;
    sendNeeded_ = 1;
    rx_.next = (rx_.next + 1) % rx_.modulus;
    return 0;
}

Result CDLink::GetLineStatus(std::int32_t&, LinkStatusRecord*) { return 0; }
void CDLink::SetSpeedClass(int, int, bool, bool) {}
// A link without this and GetPacket has to replace Idle, as CDLPipe does, since the base Idle
// depends on both.
Result CDLink::TransmitRaw(const std::uint8_t*, int) { return kNotSupported; }
Result CDLink::GetPacket(std::uint8_t*& packet) {
    packet = nullptr;
    return kNotSupported;
}
void CDLink::ReleasePacket(std::uint8_t*) {}
void CDLink::ApplySettings() {}
void CDLink::FillParams(std::uint8_t* record) { PutH32(record + 14, txSeed_); }
void CDLink::PrepareParams() {}
void CDLink::GetDeviceText(int, StringPtr out) { out[0] = 0; }
Result CDLink::OpenExtra(const LinkSettings&, std::intptr_t) { return 0; }
void CDLink::Resync() {}
void CDLink::AdaptPacketSize(int) {}

// Limits the window and packet size found in the record and writes the results back. Without apply
// it only adds this end's seed; with apply it takes the record's values over, the seed becoming
// rxSeed_. A window of 16 with 8 configured becomes 8, and an invalid one such as 5 is first
// treated as 4.
void CDLink::Negotiate(std::uint8_t* record, bool apply, bool useDefaults, bool log) {
    int window = GetH16(record + 12);
    if (!ValidWindow(window)) window = 4;
    if (window > config_.winSize) window = config_.winSize;
    // Never more entries than were allocated at Open.
    if (window > allocatedWindow_ && allocatedWindow_ > 0) window = allocatedWindow_;
    int pkt = GetH16(record + 10);
    if (pkt <= 0) pkt = 232;
    if (pkt > kMaxPacketSize) pkt = kMaxPacketSize;
    PutH16(record + 12, std::int16_t(window));
    PutH16(record + 10, std::int16_t(pkt));
    std::uint8_t options = record[8];
    if (apply) {
        headerSize_ = (options & 0x40) ? 8 : 7;
        windowSize_ = window;
        // Mask and modulus still belong to the old window; CDLSerial::Negotiate brings them in
        // line through Reset.
        tx_.count = rx_.count = window;
        packetSize_ = pkt;
        int version = GetH16(record + 14);
        if (log)
            CommLog("TWP: Win=%d Pkt=%d Prot=TWP%d Enc=%d Serv=%d", window, pkt, 1 + ((options >> 6) & 1),
                    (options >> 7) & 1, version);
        rxMode_ = version;
        scramble_ = (options & 0x80) ? 1 : 0;
        rxSeed_ = GetH32(record + 16);
    } else {
        PutH32(record + 16, txSeed_);
    }
}

Result CDLink::GetStatus(std::int32_t& state, LinkStatusRecord* record) {
    // 8 means failed, 3 that the next two entries are free, and 1 that they are not both free.
    if (tx_.failed)
        state = 8;
    else if (tx_.entries && tx_.entries[tx_.next & tx_.mask].state == kTxFree &&
             tx_.entries[(tx_.next + 1) & tx_.mask].state == kTxFree)
        state = 3;
    else
        state = 1;
    if (pollCountdown_-- == 0) {
        pollCountdown_ = 50;
        if (Result r = GetLineStatus(state, nullptr)) return r;
    }
    if (record) {
        std::memset(record, 0, sizeof *record);
        record->state = 18;
        record->speedClass = 100;
        record->txFree = std::uint16_t(txFree_);
        std::memcpy(record->stats, stats_, sizeof stats_);
        if (Result r = GetLineStatus(state, record)) return r;
        GetDeviceText(0, record->deviceText);
    }
    return 0;
}

// Sent packets count as well: in this class an entry becomes free only with its ACK or a reset.
bool CDLink::TxQueueEmpty() const {
    if (!tx_.entries) return true;
    for (int i = 0; i < tx_.count; ++i)
        if (tx_.entries[i].state != kTxFree) return false;
    return true;
}

// True once the packet no longer waits on this side, which does not mean that the peer has it.
// Negative numbers count as gone, but a hold word of 1 gives false before that is looked at.
bool CDLink::PacketLeft(int sq) const {
    if (holdWord_ && *holdWord_ == 1) return false;
    if (sq < 0 || !tx_.entries) return true;
    const TxEntry& e = tx_.entries[sq & tx_.mask];
    if (e.state == kTxQueued && e.packet[kHdrSq] == sq) return false;
    if (e.outPending && *e.outPending == 1) return false;
    return true;
}

void CDLink::ReadTraceKeys(const char* text) {
    LinkSettings s;
    s.keys1 = text;
    ReadLinkKeys(s, kLinkTraceKeyTable, &trace_);
}

// A good entry counts even while it waits behind a missing earlier number.
bool CDLink::InputWaiting() {
    if (!rx_.entries) return false;
    for (std::int32_t i = 0; i <= rx_.mask; ++i)
        if (rx_.entries[i].state == kRxGood) return true;
    return false;
}

}  // namespace tw::comm
