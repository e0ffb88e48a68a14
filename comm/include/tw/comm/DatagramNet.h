// AppleTalk DDP and IPX emulated over UDP on loopback: this system has
// neither address family, so each datagram of either travels as one UDP
// datagram between loopback ports, carrying the protocol's own header and
// addresses. The name directory (NBP names of type "TWServer") and the
// service advertisements (IPX service type 0x9422) are kept as small
// files in one directory that every program on the machine shares.
//
// Addresses: DDP network 1, node 1, socket s on UDP port base + s (base
// 47000 unless set); IPX network 00000001, node 00-00-7F-00-00-01, socket
// = the UDP port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"

namespace tw::comm {

enum class DgramFamily : std::uint8_t { kDdp, kIpx };

// One emulated address: DDP uses net (16 bits), node[0] and socket (8
// bits); IPX uses net (32 bits), node (6 bytes) and socket (16 bits).
struct DgramAddress {
    std::uint32_t net = 0;
    std::uint8_t node[6] = {};
    std::uint16_t socket = 0;
    bool operator==(const DgramAddress& o) const;
};

inline constexpr int kDdpHeaderSize = 13;
inline constexpr int kIpxHeaderSize = 30;
inline constexpr int kDdpMaxData = 540;
inline constexpr int kIpxMaxData = 546;
inline constexpr std::uint8_t kDdpType = 20;
inline constexpr std::uint8_t kIpxPacketType = 4;
inline constexpr std::uint16_t kTwServiceType = 0x9422;
inline constexpr const char* kTwNbpType = "TWServer";
inline constexpr const char* kTwServiceComment = "Tarnwick Server via IPX";

// UDP port of DDP socket 0 (the base). Default 47000.
void SetDdpPortBase(std::uint16_t base);
std::uint16_t DdpPortBase();
// Folder of the name directory; default TW_NAMEDIR from the environment,
// else /tmp/tw-names-<uid>.
void SetNameDirectory(const std::string& dir);
std::string NameDirectory();

// This host's address in a family with the given socket.
DgramAddress LocalAddress(DgramFamily family, std::uint16_t socket);
// Loopback UDP port of an address; 0 when the address is not this host's.
std::uint16_t UdpPortOf(DgramFamily family, const DgramAddress& a);
// Address text: "net.node.socket" for DDP; "%08X.nn-nn-nn-nn-nn-nn.%04X" for IPX.
std::string AddressText(DgramFamily family, const DgramAddress& a);

// Builds a datagram (header, then n data bytes) into out; its length, or -1
// when n is beyond the family's largest.
int BuildDatagram(DgramFamily family, const DgramAddress& from, const DgramAddress& to, const std::uint8_t* data,
                  int n, std::uint8_t* out, std::size_t outSize);
// Checks and takes apart a datagram: its data length and where the data
// start, or -1 when the header is not sound (length field, type, sizes).
int ParseDatagram(DgramFamily family, const std::uint8_t* in, std::size_t n, DgramAddress& from, DgramAddress& to,
                  const std::uint8_t*& data);

// One service advertisement as a SAP response carries it.
struct SapEntry {
    std::uint16_t type = 0;
    std::string name;  // at most 47 characters
    DgramAddress address;
    std::uint16_t hops = 0;
};
// A SAP response datagram: a 22-byte header, the response type (2), then
// 64 bytes per entry.
std::vector<std::uint8_t> BuildSapResponse(const std::vector<SapEntry>& entries);
// Reads a SAP response: the entries it holds (none when malformed).
std::vector<SapEntry> ParseSapResponse(const std::uint8_t* in, std::size_t n);

// Name directory. key: an NBP name (object, type, zone) or a service (name,
// type in hex). Register returns 0, or kNameRegisterFailed when a live
// process other than this one holds the name.
Result RegisterName(const std::string& key, DgramFamily family, const DgramAddress& a);
// Removes a name this process registered; 0.
Result DeregisterName(const std::string& key);
// Looks a name up; false when absent or its holder has gone (closed or died).
bool LookupName(const std::string& key, DgramFamily& family, DgramAddress& a);
// Keys of the names registered with this prefix, in name order.
std::vector<std::string> ListNames(const std::string& prefix);
// The directory key of an NBP name and of an IPX service.
std::string NbpKey(const std::string& object, const std::string& type, const std::string& zone);
std::string SapKey(std::uint16_t type, const std::string& name);

}  // namespace tw::comm
