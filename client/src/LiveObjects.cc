/*
 * Owns the live server objects in a set of slots and finds them by id, which must be positive and
 * unique. Add takes ownership and fails with 1017 for a null object or a bad or duplicate id, and
 * with 4121 when no slot is free.
 */
#include "tw/client/LiveObjects.h"

namespace tw::client {

LiveObjects::LiveObjects() = default;
LiveObjects::~LiveObjects() = default;

Result LiveObjects::Add(std::unique_ptr<CServerObject> object) {
    if (!object || object->Id() <= 0 || Find(object->Id())) return 1017;
    for (auto& slot : slots_)
        if (!slot) {
            slot = std::move(object);
            return 0;
        }
    return 4121;
}

CServerObject* LiveObjects::Find(std::int16_t id) const {
    if (id <= 0) return nullptr;
    for (const auto& slot : slots_)
        if (slot && slot->Id() == id) return slot.get();
    return nullptr;
}

bool LiveObjects::Close(std::int16_t id) {
    if (id <= 0) return false;
    for (auto& slot : slots_)
        if (slot && slot->Id() == id) {
            slot->SetId(-1);
            slot.reset();
            return true;
        }
    return false;
}

void LiveObjects::ConnectionGoing() {
    // Each object is told before the first is destroyed, so one that looks up another while
    // handling the call can still find it.
    for (auto& slot : slots_)
        if (slot) slot->ConnectionGoing();
    for (auto& slot : slots_) slot.reset();
}

int LiveObjects::Census() const {
    int n = 0;
    for (const auto& slot : slots_) n += slot != nullptr;
    return n;
}

void LiveObjects::ForEach(const std::function<void(CServerObject&)>& fn) const {
    for (const auto& slot : slots_)
        if (slot) fn(*slot);
}

}  // namespace tw::client
