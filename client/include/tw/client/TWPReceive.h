// Receive dispatch: everything the server sends arrives here, from the
// application's idle work. Each message goes to the login state, the oldest
// pending request, a live object by its ObjID, or the object factory. Every
// branch checks the body's length before it reads a field.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::client {

class CTWApp;

inline constexpr int kMessagesPerCall = 8;

// Takes up to kMessagesPerCall messages from the link and dispatches them. 0; -1 when
// there is no link; 0 at once while blocked or when the state is not 1, 3 or 7.
int TWPReceive(CTWApp& app);
// Dispatches one received message (body in host order, length bytes as received).
void DispatchMessage(CTWApp& app, int code, const std::uint8_t* body, int length);
// File transfer and the file pipe block the receive while they read the link themselves.
void SetReceiveBlocked(bool blocked);
bool ReceiveBlocked();
// The smallest body each message code needs before its fields are read.
int MinimumLength(int code);
// Messages dropped as too short since start (for the log and the tests).
int ShortMessagesDropped();
// Messages dispatched since start.
int MessagesDispatched();

}  // namespace tw::client
