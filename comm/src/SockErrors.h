// Socket helpers shared by the TCP device and the datagram emulations.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::comm::detail {

// Maps a socket errno to a result: would block 1012; connection gone 1027;
// address in use 1072; unreachable, refused or timed out 1044; anything
// else is logged as untranslated with prefix and gives 1027.
Result MapSocketError(int err, const char* prefix);

// Makes fd non-blocking and close-on-exec; false on failure.
bool MakeNonBlocking(int fd);

// Parses a dotted address whose missing parts count as 0 ("10.1" is
// 10.1.0.0) into network order; false when a part is not a number of 0..255.
bool ParseDotted(const char* text, std::uint32_t& addrNet);

// Bytes waiting on fd (FIONREAD), 0 on failure.
int BytesWaiting(int fd);

}  // namespace tw::comm::detail
