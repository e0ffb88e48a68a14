// Result codes of the communications stack.
#pragma once

#include "tw/Types.h"

namespace tw::comm {

enum : Result {
    kNoMemory = 1002,          // an allocation failed
    kIllegalPacket = 1004,     // stream link: control packet, sequence gap or bad check
    kNothingYet = 1012,        // no free receive buffer, or a device told to close
    kNotSupported = 1017,      // the class does not provide the operation
    kLinkFailed = 1027,        // no transmit buffer in time, retries exhausted, device gone
    kModemNoAnswer = 1034,     // the modem did not answer in time
    kModemError = 1054,        // the modem answered ERROR
    kCarrierLost = 1061,       // carrier absent for more than 120 ticks
    kBadConnectionKind = 1072, // a connection kind without a link, or no device
    kScriptTimeout = 1083,     // a dial-script WAITFOR timed out
    kMessageTooLarge = 1095,   // a message longer than 532 bytes was refused
    kWatchNotice = 1502,       // watch string L3 or L4 arrived
    kWatchAlert = 1504,        // watch string L5 to L8 arrived
};

// Largest message record, in bytes.
inline constexpr int kMaxMessage = 532;

}  // namespace tw::comm
