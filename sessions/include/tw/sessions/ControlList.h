// Control messages: the records through which other tasks ask a session to do
// something between its requests (print its state, end, send a notice). Each
// session's list is bounded; a full list refuses the message.
#pragma once

#include <cstdint>
#include <deque>

#include "tw/Types.h"

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

inline constexpr std::size_t kControlListLimit = 64;
inline constexpr std::size_t kNoticeTextSize = 100;

struct ControlMessage {
    std::int16_t kind = 0;
    std::int16_t flag = 0;                   // kind 7: 1 also ends administrators' sessions
    std::uint8_t data[kNoticeTextSize] = {}; // kind 4: the notice text (C string)
};

class ControlList {
public:
    // Appends m: 0, or 1018 when the list is full (nothing queued).
    Result Append(const ControlMessage& m);
    bool Empty() const { return list_.empty(); }
    std::size_t Size() const { return list_.size(); }
    const ControlMessage& Front() const { return list_.front(); }
    void PopFront() { list_.pop_front(); }
    void Clear() { list_.clear(); }

private:
    std::deque<ControlMessage> list_;
};

// The list of session s (made on first use).
ControlList& ControlListOf(kernel::SessionRecord& s);
// Queues a message of kind with text (may be null) for session s: 0 or 1018.
Result QueueControl(kernel::SessionRecord& s, int kind, const char* text, int flag = 0);
// Queues kind with text for every session; the number queued.
int QueueControlAll(int kind, const char* text, int flag = 0);

}  // namespace tw::sessions
