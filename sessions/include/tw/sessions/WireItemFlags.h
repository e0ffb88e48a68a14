// The flag bits of an item record as it goes to the client: the unread bit, what
// it means for a chat item (the chat is running now), the type the user's own
// mailbox shows with, and the item's "not removable" bit as its reader sees it.
#pragma once

#include <cstdint>

#include "tw/kernel/ItemRec.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// The wire flags' bit 10 and the item's low flag bit 2 it follows.
inline constexpr std::uint16_t kWireKeepBit = 0x0400;
inline constexpr std::uint16_t kItemKeepBit = 0x0004;

// What decides the flags of one item, apart from the item itself.
struct WireItemFacts {
    std::uint32_t clientVersion = 0;
    std::uint32_t userId = 0;        // the session's user
    bool gatewaySession = false;     // a calling server reads the list
    bool chatOpen = false;           // the chat the item names is running now
    int unread = 0;                  // the unread test: 1 unread, 0 read, -1 it could not tell
    bool ownMailbox = false;         // the item names the session user's own mailbox
};

// Sets the wire record's unread bit (bit 15) and bit 10 for item by the facts.
// wire holds the item's record as ItemRecToWire made it.
void FillWireItemRec(const kernel::ItemRec& item, const WireItemFacts& facts, kernel::WireItemRec& wire);

// The facts of item for the current session, with the unread test's answer.
WireItemFacts WireFactsFor(const kernel::ItemRec& item, int unread);

}  // namespace tw::sessions
