// The host object that owns a running extension instance (a pane, a chat,
// a picture window). The extension reaches it through the host's
// call-backs; the defaults refuse.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::viewers {

class CCXInstance;

class CCXOwner {
public:
    virtual ~CCXOwner();

    // Stores the instance; 0.
    virtual Result SetInstance(CCXInstance* instance);
    // Disposes of the instance and clears it; what the owner does when it is closed.
    virtual void KillInstance();
    // Data the extension sends to the server; 5005 by default.
    virtual Result SendData(std::int16_t kind, const std::uint8_t* bytes, std::uint32_t count,
                            std::uint32_t second, std::int32_t flag);
    // The extension asks to invite to a chat; 5005 by default.
    virtual Result InviteChat();
    // The extension asks for a new size; 5005 by default.
    virtual Result SetBounds(std::int16_t width, std::int16_t height);

    // The instance held, or null.
    CCXInstance* Instance() const { return instance_; }

protected:
    friend class CCXInstance;
    CCXInstance* instance_ = nullptr;
};

}  // namespace tw::viewers
