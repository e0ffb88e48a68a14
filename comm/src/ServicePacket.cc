/*
 * Builds and checks service packets: a fixed head with identifier, code, check value and data
 * length, then the data. Building and parsing share ServicePacketCheck, so both sides sum the same
 * bytes. Two further functions make fixed refusal replies.
 */
#include "tw/comm/ServicePacket.h"

namespace tw::comm {

// Bytes 4 and 5 hold the check value itself and are left out, so the result is the same before and
// after it is stored. A sum of 0x0123 is returned as 0x2301 and stored low byte first, as 01 23.
std::uint16_t ServicePacketCheck(const std::uint8_t* packet, std::size_t count) {
    if (count < kServiceHeadSize) return 0;
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (i != 4 && i != 5) sum = std::uint16_t(sum + packet[i]);
    return std::uint16_t((sum >> 8) | (sum << 8));
}

std::vector<std::uint8_t> BuildServicePacket(const ServicePacket& p) {
    // The length has one byte in the head, so longer data yields an empty result.
    if (p.data.size() > 255) return {};
    std::vector<std::uint8_t> out(kServiceHeadSize + p.data.size());
    // The identifier and the check value travel as the client's address record holds them.
    out[0] = std::uint8_t(p.identifier);
    out[1] = std::uint8_t(p.identifier >> 8);
    out[2] = 0;
    out[3] = p.code;
    out[6] = std::uint8_t(p.data.size());
    for (std::size_t i = 0; i < p.data.size(); ++i) out[kServiceHeadSize + i] = p.data[i];
    std::uint16_t check = ServicePacketCheck(out.data(), out.size());
    out[4] = std::uint8_t(check);
    out[5] = std::uint8_t(check >> 8);
    return out;
}

bool ParseServicePacket(const std::uint8_t* datagram, std::size_t count, ServicePacket* out) {
    if (!datagram || count < kServiceHeadSize) return false;
    std::size_t n = datagram[6];
    if (count < kServiceHeadSize + n) return false;
    std::uint16_t check = std::uint16_t(datagram[4] | (datagram[5] << 8));
    // Only the declared length is summed, so extra bytes after it are ignored; out is untouched
    // unless the check matches.
    if (ServicePacketCheck(datagram, kServiceHeadSize + n) != check) return false;
    out->identifier = std::uint16_t(datagram[0] | (datagram[1] << 8));
    out->code = datagram[3];
    out->data.assign(datagram + kServiceHeadSize, datagram + kServiceHeadSize + n);
    return true;
}

std::vector<std::uint8_t> NoSessionReply() {
    std::vector<std::uint8_t> reply(kConnectReplySize, 0);
    reply[0] = 0xFA;
    reply[1] = kNoSessionReason;
    return reply;
}

std::vector<std::uint8_t> LinkFailedReply() {
    std::vector<std::uint8_t> reply(kConnectReplySize, 0);
    reply[0] = 0xFF;
    reply[1] = kLinkFailedReason;
    return reply;
}

}  // namespace tw::comm
