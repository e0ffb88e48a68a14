// The object protocol on the server: the per-session dispatcher, the reply
// routine with its result mapping, and the running of control messages. All of
// it works on the current session (kernel::currentSession).
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/MessageCodes.h"

namespace tw::comm {
class CTWP;
}
namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

inline constexpr int kBodySize = comm::kMaxMessage;

// Codes the server sends on its own (comm's message codes).
inline constexpr int kReplyLogout = comm::kMsgLogoff;
inline constexpr int kReplyData = comm::kMsgData;
inline constexpr int kReplyItemRemoved = comm::kMsgDelete;
inline constexpr int kReplyEndOfData = comm::kMsgEndOfData;
inline constexpr int kReplyLogoffWarning = comm::kMsgLogoffWarning;
inline constexpr int kReplyNotice = comm::kMsgNotice;
inline constexpr int kReplyKeepAlive = comm::kMsgKeepAlive;
inline constexpr int kReplyNewMail = comm::kMsgNewMail;
inline constexpr int kReplyOpenFailed = comm::kMsgOpenFailed;
inline constexpr int kReplyNotification = comm::kMsgNotification;

// Result codes of the dispatcher.
enum : Result {
    kNotSupported = 1001,
    kNoUser = 1003,
    kNotAllowed = 1010,
    kUnknownCommand = 1011,
    kAlreadyLoggedIn = 1013,
    kFileErrorReply = 1039,
};

// A received body read with bounds: every field lies inside the 532 bytes.
class BodyReader {
public:
    explicit BodyReader(const std::uint8_t* body) : body_(body) {}
    std::int16_t Word(int offset) const;
    std::int32_t Long(int offset) const;
    std::uint8_t Byte(int offset) const;
    // The Pascal string at offset, clamped to a field of fieldSize bytes (length byte
    // included) and to the body; out gets at most fieldSize - 1 characters.
    void PString(int offset, int fieldSize, StringPtr out) const;
    // The same string read as wire text (Mac Roman) and kept as host text (Windows-1252).
    void HostText(int offset, int fieldSize, StringPtr out) const;

private:
    const std::uint8_t* body_;
};

// The protocol object of session s (null when no line is set up).
comm::CTWP* LinkOf(const kernel::SessionRecord& s);

// Receives and handles one message of the current session; with nothing received,
// runs the background poll.
void SessDispatch();
// Maps the result at the head of body for reply code and sends it as a reply: the
// send's result.
Result SendReply(comm::CTWP* link, int code, std::uint8_t* body);
// As SendReply with exactly length bytes of body.
Result SendReplyLength(comm::CTWP* link, int code, int length, std::uint8_t* body);
// The result a reply of code carries for result (file errors become server results).
Result MapReplyResult(int code, Result result);
// Sends a reply of code on the current session whose body is zero but for result.
Result SendResultReply(int code, Result result);
// Control messages: what other tasks ask a session to do between its requests (the
// kernel's session notices), at most kControlListLimit waiting for one session.
inline constexpr std::size_t kControlListLimit = 64;
inline constexpr int kNoticeTextSize = 100;
// The control message that ends a session (its data's first byte set: administrators' too).
inline constexpr int kControlEndSession = 7;
// Queues a control message of kind with its data for session s: 0, 1018 when the session
// has kControlListLimit waiting, or the kernel's result (1002, 1017).
Result QueueControl(kernel::SessionRecord& s, int kind, const void* data = nullptr, std::size_t size = 0);
// Runs the oldest pending control message of the current session.
void SessRunControlMessages();
// The handler of a request of a logged-in session that another subsystem serves: code and
// body in, the send's result out.
using RequestHandler = Result (*)(int code, const std::uint8_t* body);
// Installs the handler of code for requests still answered 1001 here (null: 1001 again).
void SetRequestHandler(int code, RequestHandler handler);
// The body of the new-mail reply 54: result 0, the mailbox's item name (Pascal, 32 bytes) and
// the new item's wire record.
inline constexpr int kNewMailReplySize = 2 + 32 + 89;

// True for results that end the session (1027, 1061, 1600 to 1699).
bool IsFatalResult(Result r);

}  // namespace tw::sessions
