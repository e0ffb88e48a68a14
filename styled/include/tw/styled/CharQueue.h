// The character messages waiting in the window's queue, as a typing batch takes them.
#pragma once

#include <cstdint>

namespace tw::styled {

class CharQueue {
public:
    virtual ~CharQueue() = default;
    // The next waiting message's character; false when the next message is not a character message.
    virtual bool PeekChar(std::uint8_t& ch) = 0;
    // Removes the message PeekChar answered.
    virtual void TakeChar() = 0;
};

}  // namespace tw::styled
