// The table of live server objects: 100 slots keyed by the 16-bit ObjID.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tw/client/CServerObject.h"

namespace tw::client {

inline constexpr int kLiveObjectSlots = 100;

class LiveObjects {
public:
    LiveObjects();
    ~LiveObjects();

    // Takes an object with its id; 0, 1017 for id 0 or below or an id already present,
    // 4121 when all slots are taken (the object is destroyed then).
    Result Add(std::unique_ptr<CServerObject> object);
    // The object with id, or null.
    CServerObject* Find(std::int16_t id) const;
    // Closes the object with id: its id becomes -1 and it is destroyed; false when absent.
    bool Close(std::int16_t id);
    // Tells every object that the connection is going, then destroys them all.
    void ConnectionGoing();
    // Number of live objects.
    int Census() const;
    void ForEach(const std::function<void(CServerObject&)>& fn) const;

private:
    std::unique_ptr<CServerObject> slots_[kLiveObjectSlots];
};

}  // namespace tw::client
