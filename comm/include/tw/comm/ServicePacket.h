// The service packet of the AppleTalk and IPX connection service: a 7-byte head
// (identifier, 0, packet code, check value, data length n) and n data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw::comm {

inline constexpr std::size_t kServiceHeadSize = 7;
inline constexpr std::size_t kServiceRequestSize = 532;
inline constexpr std::uint8_t kServiceConnect = 51;
inline constexpr std::uint8_t kServiceNotice = 56;
inline constexpr std::size_t kConnectReplySize = 22;
// The connection reply: status 0, reason 1 (0 and 0: a session was made), and at 2 the
// address of the session's link, its network (32-bit) and socket (16-bit), most significant
// byte first.
inline constexpr std::size_t kConnectReplyAddress = 2;
// ... and at 8 the session parameters the server's link takes: options, packet size, window
// size, the server's version (16-bit each), its seed (32-bit) and the client's 16-bit value.
inline constexpr std::size_t kConnectReplyParams = 8;

struct ServicePacket {
    std::uint16_t identifier = 0;
    std::uint8_t code = 0;
    std::vector<std::uint8_t> data;
};

// The check value of a whole packet: the 16-bit sum of its bytes with the check
// field taken as 0, its two bytes exchanged. count below the head gives 0.
std::uint16_t ServicePacketCheck(const std::uint8_t* packet, std::size_t count);

// The wire form of a packet (at most 255 data bytes; more are refused: empty result).
std::vector<std::uint8_t> BuildServicePacket(const ServicePacket& p);

// Reads a received datagram; false, leaving out untouched, for one shorter than its
// head and stated length or with a wrong check value. Bytes past 7 + n are ignored.
bool ParseServicePacket(const std::uint8_t* datagram, std::size_t count, ServicePacket* out);

// The 22-byte reply refusing a connection when no session is free (status 0xFA, reason 3).
std::vector<std::uint8_t> NoSessionReply();
// The reason of a refusal whose session was free but whose link could not be opened.
inline constexpr std::uint8_t kNoSessionReason = 3;
inline constexpr std::uint8_t kLinkFailedReason = 4;
// The 22-byte reply refusing a connection whose session link could not be opened (status
// 0xFF, reason 4): the client is told of a failure, not of a full server.
std::vector<std::uint8_t> LinkFailedReply();

}  // namespace tw::comm
