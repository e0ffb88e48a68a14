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

// The status display: a text window (object type 5) of ObjID -4 whose lines come as text parts
// (data type 6); the progress display is a form window (type 17) of ObjID 32765. Each is opened
// by a window request (reply 60: the type at 2, a byte at 3, the ObjID at 4, -1 at 6, the flags
// at 30) and the progress display is closed by reply 12 (result 0, ObjID).
inline constexpr std::int16_t kGatewayStatusObjID = -4;
inline constexpr std::int16_t kGatewayStatusText = 6;
inline constexpr std::uint32_t kGatewayDisplayFlags = 0x15F00;
inline constexpr std::size_t kGatewayStatusPieceMax = 232;
// The control message that shows the displays (kind 14): its first byte is what to do, the
// rest of a text line the line.
inline constexpr int kNoticeGatewayDisplay = 14;
enum GatewayDisplayOp : std::uint8_t {
    kDisplayStatusOpen = 1,
    kDisplayStatusLine = 2,
    kDisplayProgressOpen = 3,
    kDisplayProgressClose = 4,
    kDisplayStatusClose = 5,
};

// The window request of the status display (progress false) or the progress display.
std::vector<std::uint8_t> GatewayWindowRequest(bool progress);
// The text parts of a status line: line feeds become carriage returns, host text becomes wire
// text, in pieces of at most kGatewayStatusPieceMax bytes, the last bit on the final one (an empty
// line is one empty last part). Each is a data reply's body.
std::vector<std::vector<std::uint8_t>> GatewayStatusParts(const std::string& line);
// The data of a display notice: the operation, then the line (at most what a notice holds).
std::vector<std::uint8_t> GatewayDisplayData(GatewayDisplayOp op, const std::string& line = "");
// Runs a display notice for the current session: sends the window request, the text parts or the
// close. 1017 for data that name no operation, else the send's result.
int RunGatewayDisplayNotice(const std::uint8_t* data, std::size_t size);

// The data of a status notice: the value (host order), then the two texts as Pascal strings,
// each cut to kGatewayStatusTextMax characters.
std::vector<std::uint8_t> GatewayStatusData(std::int16_t value, const std::string& first, const std::string& second);

// Runs a status notice for the current session: the progress record takes the value and each
// text that is not "*", and goes to the client as one last data block: the value (most
// significant byte first) and the two texts as Pascal strings. Data that do not hold a value
// and two whole texts are dropped: the result is 1017, else the send's.
int RunGatewayStatusNotice(const std::uint8_t* data, std::size_t size);

}  // namespace tw::sessions
