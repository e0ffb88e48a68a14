// The session's operations on its line: the parameters exchange a peer opens
// with (request 51) and the connect-request text that describes it.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::comm {
class CTWP;
}

namespace tw::sessions {

inline constexpr int kServerProtocolVersion = 3500;

// Request 51 of the current session: answers the peer's parameters, applies them to
// the link once the answer has left, and from then on marks replies as packed.
// 0 or the send's result.
Result SessGatewayHandshake(const std::uint8_t* body);
// Before the login of a peer that did not open with the parameters exchange: applies the
// link's empty session-parameter record. Nothing without a link.
void ResetLinkParams(comm::CTWP* link);
// The connect-request text of a request 51 body (host order), with the defaults filled in:
// window 4 and packet size 232 when 0.
std::string BuildConnectRequest(const std::uint8_t* body);
// The peer address text the link's device reports ("" without a link or an address).
std::string LinkPeerText(comm::CTWP* link);

// The session-parameter record (22 bytes, host order) of a request 51 body: zeroed, then
// the options, packet and window size, the version and the peer's 16-bit value; handed to the
// link without applying it (the link fills in what it takes and its seed). Nothing is handed
// on without a link.
inline constexpr int kLinkParamsSize = 22;
void SetLinkParamsFromRequest(comm::CTWP* link, const std::uint8_t* body, std::uint8_t* record, int version);
// The device's peer address word into *value; false without a link or when the device has
// none (all ones).
bool LinkPeerAddress(comm::CTWP* link, std::uint32_t* value);
// True when the link's connection comes from the server's own address: its peer address is
// the address the connection has at this end.
bool LinkFromServerAddress(comm::CTWP* link);
// Applies a session-parameter record to the link (once an answer sent on it has left), traced
// under the serial-link switch. Nothing without a link.
void ApplyLinkParams(comm::CTWP* link, const std::uint8_t* record);

// Writes count raw bytes (no packet around them) down the line's byte device: 0, 1017 when
// the line has no byte device, or the device's error.
Result WriteLineBytes(comm::CTWP* link, const void* bytes, int count);
// Waits until at most count bytes of the line's output wait to go, calling yield (the task
// yield when null) between polls; after 30 seconds the output is flushed. 0, 1017 when the
// line has no byte device, or the device's error.
Result WaitLineDrained(comm::CTWP* link, int (*yield)(), int count);

}  // namespace tw::sessions
