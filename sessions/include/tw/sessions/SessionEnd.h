// The end of a session's login and of its connection.
#pragma once

#include "tw/Types.h"

namespace tw::sessions {

// Ends the current session's login (closing its objects, accounting its time, saving
// the user's account, reply 5 when sendReply and the peer is not a command-line user),
// then its connection.
void SessEnd(bool sendReply, bool linkLost);
// Ends the current session's connection: the session goes back to Idle.
void EndConnection(bool linkLost);
// Remaining time of today for the logout reply: allowance - used, 1 when overdrawn,
// 0 when above a day.
std::int32_t RemainingToday(std::uint32_t allowance, std::uint32_t usedToday);

}  // namespace tw::sessions
