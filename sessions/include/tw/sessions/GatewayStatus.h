// The gateways' status as the sessions that watch it see it: a status notice (control
// message kind 13) carries a 16-bit value and two texts; the session keeps them as the
// record of the gateway progress display and sends that record to its client as a data
// block of the server's own ObjID (32765), data type 20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tw::sessions {

inline constexpr int kNoticeGatewayStatus = 13;
// The longest text of a status notice.
inline constexpr std::size_t kGatewayStatusTextMax = 81;
// A text given as "*" keeps the one the display shows.
inline constexpr char kGatewayStatusSame[] = "*";
// The display's ObjID and the data type of its record.
inline constexpr std::int16_t kGatewayProgressObjID = 32765;
inline constexpr std::int16_t kGatewayProgressData = 20;

// The data of a status notice: the value (host order), then the two texts as Pascal strings,
// each cut to kGatewayStatusTextMax characters.
std::vector<std::uint8_t> GatewayStatusData(std::int16_t value, const std::string& first, const std::string& second);

// Runs a status notice for the current session: the progress record takes the value and each
// text that is not "*", and goes to the client as one last data block: the value (most
// significant byte first) and the two texts as Pascal strings. Data that do not hold a value
// and two whole texts are dropped: the result is 1017, else the send's.
int RunGatewayStatusNotice(const std::uint8_t* data, std::size_t size);

}  // namespace tw::sessions
