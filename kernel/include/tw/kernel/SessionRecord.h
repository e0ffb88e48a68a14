// The server's record of one session, and the pointer to the running task's one.
// The sessions subsystem owns the record's life; the kernel reads and writes the
// fields below (quota, state, user) on the running session's behalf.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

// Session state words.
enum SessionState : std::int16_t {
    kSessIdle = 0,
    kSessConnected = 2,
    kSessGatewayHandOver = 5,
    kSessLoggedIn = 6,
    kSessOverTime = 7,
};

struct SessionRecord {
    std::int16_t number = 0;
    std::int16_t state = kSessIdle;
    void* openList = nullptr;         // open objects
    void* sendQueue = nullptr;        // objects waiting to be sent
    void* link = nullptr;             // the communication link, null when none
    std::int16_t clientGateway = 0;   // a client-gateway session
    void* clientGatewayLink = nullptr;
    std::int16_t gateway = 0;         // a gateway session
    std::int16_t removal = 0;
    std::uint16_t userNumber = 0;
    std::uint32_t userId = 0;
    std::uint32_t afterUserId = 0;    // the field after the user id (own-mailbox value)
    PString userName = {0};
    std::uint8_t privileges = 0;
    std::uint32_t clientVersion = 0;
    std::int16_t connType = 0;
    std::int16_t connKind = 0;
    std::int32_t memoryInUse = 0;
    std::int32_t memoryQuota = 0;
    void* privateHeap = nullptr;
    LBHandle unreadTable = 0;
    std::uint32_t uploaded = 0;       // bytes the session uploaded
    std::uint32_t usedTime = 0;       // the time limit's count (server seconds)
    std::uint32_t timeNow = 0;        // stamps of the last time-limit update: now
    std::uint32_t timeNext = 0;       // and now + 15
};

// The running task's session; null in the system tasks and outside the scheduler.
// Every task switch sets it (TaskTimerInit names it to the kernel).
extern SessionRecord* currentSession;

}  // namespace tw::kernel
