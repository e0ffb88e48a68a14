// The objects every user has beside the profile: the desktop, the item list ("ENInfo") of
// the home folder, and the mailbox, the item list of the home's folder "MailBox", listed on
// the desktop as its mailbox item; and the unread marks ("UnreadTab" in the home). A new
// account gets them with its home, so that a first login or delivery finds them and writes
// nothing to the store's file tables; an account made before has them made by its first
// login and session end.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
struct ItemRec;
}

namespace tw::directory {

// The folder "MailBox" of the user's home folder (where mail is delivered and the mailbox
// opened), made when missing: 0 and its folder number, or the store's result.
Result MailboxFolder(std::int16_t volume, std::uint32_t home, std::uint32_t* folder);

// Opens the user's desktop and mailbox, making each when missing, and puts the mailbox's item
// on a desktop that does not list it: 0 with both open, or the first failure with nothing
// left open.
Result OpenUserContainers(std::int16_t volume, std::uint32_t home, kernel::OCB** desktop, kernel::OCB** mailbox);

// An item for container that names the mailbox of the user whose home is (volume, home): kind 1,
// named name, with the mailbox icon and no flags (anyone's link to the mailbox, not the user's
// own item). The mailbox is made when missing. 0, or the store's result.
Result MailboxItemOf(kernel::OCB& container, std::int16_t volume, std::uint32_t home, ConstStringPtr name,
                     kernel::ItemRec* item);

// Bit 6 of byte 559 of a mailbox's header: its user registered itself while the server
// announced auto-registrations (bit 6 of the registering session's flag word).
inline constexpr std::uint8_t kMailboxSelfRegistered = 0x40;
// Sets (or clears) that bit in the mailbox of the home: 0, or the store's result.
Result SetMailboxFlagBit(std::int16_t volume, std::uint32_t home, bool set);
// Whether the mailbox of the home has the bit (false when it cannot be read).
bool MailboxSelfRegistered(std::int16_t volume, std::uint32_t home);

// Makes the desktop and the mailbox of a new home as OpenUserContainers does (and closes
// them) and an empty unread table (its 252-byte head, no entries).
Result MakeUserObjects(std::int16_t volume, std::uint32_t home);

}  // namespace tw::directory
