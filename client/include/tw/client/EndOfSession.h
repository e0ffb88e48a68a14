// The end of a session: the connect times the server reports when it ends a
// session (reply 5), and the text of the box that shows them.
#pragma once

#include <cstdint>
#include <string>

namespace tw::client {

struct SessionTimes {
    std::uint32_t session = 0;   // seconds connected this session
    std::uint32_t total = 0;     // seconds connected in all
    std::int32_t remaining = 0;  // seconds left of today's allowance
    bool known = false;
};

// The times of a reply 5 body of length bytes: result, then the three longs; unknown (known
// false) when the body is too short to hold them.
SessionTimes ReadSessionTimes(const std::uint8_t* body, int length);

// The end-of-session box's lines, from string list 1310: with byServer, that the server closed
// the connection (string 3); when the times are known, the two times (strings 1 and 2 with a
// period each). The built-in texts when the list is missing.
std::string EndOfSessionText(const SessionTimes& times, bool byServer = false);

}  // namespace tw::client
