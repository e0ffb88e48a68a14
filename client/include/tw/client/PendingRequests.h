// The ring of requests that wait for their replies, oldest first. It grows as
// needed up to kMaxPending; a full ring refuses a new request, never drops one.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "tw/Types.h"
#include "tw/client/CSendReply.h"

namespace tw::client {

inline constexpr int kMaxPending = 256;

class PendingRequests {
public:
    // Takes a request; 0, or 4121 when kMaxPending wait already (the request is destroyed).
    Result Push(std::unique_ptr<CSendReply> request);
    // The oldest request, or null.
    CSendReply* Oldest() const { return ring_.empty() ? nullptr : ring_.front().get(); }
    // Removes and returns the oldest request.
    std::unique_ptr<CSendReply> PopOldest();
    // Removes and returns the oldest request whose deadline has passed at now, or null.
    std::unique_ptr<CSendReply> PopExpired(std::uint32_t now);
    int Count() const { return int(ring_.size()); }
    void Clear() { ring_.clear(); }

private:
    std::deque<std::unique_ptr<CSendReply>> ring_;
};

}  // namespace tw::client
