// The shape of a request as it arrived: the bytes its fixed fields take and the bytes its own
// length, count and string-length fields claim, held against the length the link received.
// The dispatcher checks every request with it before any handler reads the body, so that no
// handler takes a byte the peer did not send.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::sessions {

// The bytes a request of code needs: its fixed part, the data its length words claim and the
// characters of its Pascal strings (each cut to its field, as the handlers take it). The body is in host order and zero past `received`;
// loggedIn tells the requests of a logged-in session from those before login (4 is the login
// record before and "login again" after). 0 for requests that carry nothing.
int RequestNeeds(int code, bool loggedIn, const std::uint8_t* body, int received);

// 0 when `received` bytes hold all that a request of code needs; 1017 when it is shorter than its
// fixed part or a length, count or string claims more than arrived.
Result CheckRequestShape(int code, bool loggedIn, const std::uint8_t* body, int received);

// Request 10 (body in host order) of a client below version 2400: such a client sends its
// length word as a last-block flag (high byte, non-zero on the last block) and the length (low
// byte); the flag becomes bit 15 and the length the low bits, as newer clients send it. Nothing
// for newer clients or other requests.
void MoveLastBlockFlag(int code, std::uint32_t clientVersion, std::uint8_t* body);

// The reply code that answers a refused request of code, or -1 for requests that are never
// answered (0, 5, 39, 49).
int RefusalReplyCode(int code);

}  // namespace tw::sessions
