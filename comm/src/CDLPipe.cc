/*
 * Joins two links by letting each end read the other's send window directly. No packet is copied
 * here: a receive entry points into the peer's send entry, which stays taken until Receive has
 * delivered the message. Each end attaches on its own, after both are opened.
 */
#include "tw/comm/CDLPipe.h"

#include "Bytes.h"

namespace tw::comm {

using namespace detail;

CDLPipe::CDLPipe() { curPacketSize_ = 512; }

CDLPipe::~CDLPipe() {
    if (peer_ && peer_->peer_ == this) {
        peer_->peer_ = nullptr;
        peer_->peerTx_ = nullptr;
        peer_->peerTxFree_ = nullptr;
    }
}

Result CDLPipe::AttachPeer(CDLPipe* peer, int receiveVersion) {
    // Entry i of one window stands for entry i of the other, so unequal counts are refused.
    if (!peer || peer->tx_.count != rx_.count || !tx_.entries || !peer->tx_.entries) return kNotSupported;
    peer_ = peer;
    peerTx_ = &peer->tx_;
    peerTxFree_ = &peer->txFree_;
    rxMode_ = receiveVersion;
    takePos_ = 0;
    releasePos_ = 0;
    return 0;
}

void CDLPipe::Negotiate(std::uint8_t* record, bool apply, bool useDefaults, bool log) {
    // Both ends were joined with equal windows; a window change on one end
    // alone would misalign the entries the two share.
    if (tx_.count > 0) PutH16(record + 12, std::int16_t(tx_.count));
    CDLink::Negotiate(record, apply, useDefaults, log);
}

Result CDLPipe::Idle() {
    if (!peerTx_) return 0;
    TxWindow& ptx = *peerTx_;
    int i = takePos_ % ptx.count;
    TxEntry& pe = ptx.entries[i];
    RxEntry& re = rx_.entries[i & rx_.mask];
    // The peer's entry stays kTxQueued after it is taken; only the occupied receive entry keeps it
    // from being taken twice.
    if (pe.state == kTxQueued && re.state == kRxEmpty) {
        re.state = kRxGood;
        re.packet = pe.packet;
        int l = headerSize_ == 8 ? GetBE16(pe.packet + kHdrL) : pe.packet[kHdrL];
        re.length = l > kMaxPacketData ? kMaxPacketData : l;
        takePos_ = (takePos_ + 1) % ptx.modulus;
    }
    int j = releasePos_ % rx_.count;
    RxEntry& rel = rx_.entries[j];
    if (rel.state == kRxDelivered) {
        ptx.entries[j].state = kTxFree;
        rel.state = kRxEmpty;
        rel.packet = nullptr;
        ++*peerTxFree_;
        releasePos_ = (releasePos_ + 1) % rx_.modulus;
    }
    return 0;
}

}  // namespace tw::comm
