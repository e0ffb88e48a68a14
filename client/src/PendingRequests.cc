/*
 * Holds requests in arrival order, up to a fixed limit, and hands ownership back either for the
 * oldest or for the first one found past its deadline.
 */
#include "tw/client/PendingRequests.h"

namespace tw::client {

Result PendingRequests::Push(std::unique_ptr<CSendReply> request) {
    if (int(ring_.size()) >= kMaxPending) return 4121;
    ring_.push_back(std::move(request));
    return 0;
}

std::unique_ptr<CSendReply> PendingRequests::PopOldest() {
    if (ring_.empty()) return nullptr;
    auto r = std::move(ring_.front());
    ring_.pop_front();
    return r;
}

std::unique_ptr<CSendReply> PendingRequests::PopExpired(std::uint32_t now) {
    // The signed difference survives wraparound of the clock: now 5 against deadline 0xFFFFFFFB
    // gives 10, so that request has expired.
    for (auto it = ring_.begin(); it != ring_.end(); ++it)
        if (std::int32_t(now - (*it)->Deadline()) >= 0) {
            auto r = std::move(*it);
            ring_.erase(it);
            return r;
        }
    return nullptr;
}

}  // namespace tw::client
