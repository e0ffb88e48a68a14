// The notify table: desktop notification clients registered for a user, told
// when mail arrives while the user is not logged in. Entries expire 1800
// seconds after their last registration.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"

namespace tw::sessions {

inline constexpr std::uint32_t kNotifyExpirySeconds = 1800;
// The messages a notification client is sent, each with a 98-byte body whose first 16-bit
// word (most significant byte first, as every number of these packets) tells why: 54 new
// mail (-1 unread mail at registration, -2 a new item), 67 the user's session ended (-3).
inline constexpr int kNotifyNewMail = 54;
inline constexpr int kNotifySessionEnded = 67;
inline constexpr int kNotifyBodySize = 98;
inline constexpr int kNotifyMaxAddress = 18;  // address bytes an entry holds

struct TW_PACKED NotifyEntry {
    std::uint8_t address[26];  // 32-bit, 16-bit length, address bytes, 16-bit field
    std::uint32_t stamp;       // server time of the last registration
    std::int32_t volume;       // mailbox volume; 0 free; negated while the user is logged in
    std::uint32_t userId;
    std::uint32_t nameSum;     // sum of the bytes of the user name
};
TW_ASSERT_SIZE(NotifyEntry, 42);

class NotifyTable {
public:
    // Sends a message to an entry's client: 0 or the network's error.
    using Sender = std::function<Result(const NotifyEntry& to, int code, const std::uint8_t* body, int length)>;

    static NotifyTable& Server();
    // Where the table's messages go (the datagram service sets it; none: nothing is sent).
    void SetSender(Sender sender) { sender_ = std::move(sender); }
    // The tag (the client's packet identifier) and the address bytes of an entry.
    static std::uint32_t Tag(const NotifyEntry& e);
    static int AddressLength(const NotifyEntry& e);

    // A zeroed table of count entries: 0, or 1002 without memory.
    Result Init(int count);
    // Registers (or refreshes) the client at address (length bytes, at most 18; tag kept
    // beside it) for the user named name; a new client of a user whose mailbox holds unread
    // mail is sent 54 (-1). 0, 1017 for a longer address, 1018 when the table is full
    // ("Notify table is full"), 1003 when the name is not a user, the profile's read error
    // ("Opening user profile"), or the directory's result.
    Result Register(const std::uint8_t* address, int length, ConstStringPtr name, std::uint32_t tag = 0);
    // Frees the entries not registered again for 1800 seconds.
    void Expire();
    // Tells the user's clients (positive volume only) of the new item with message 54 (-2, 0,
    // the item's name, its item record); the number of entries told.
    int NewItem(std::int32_t volume, std::uint32_t userId, const kernel::ItemRec& item) const;
    // At login (loggingOut false) the user's entries fall silent; at logout they wake, and
    // with send each is sent message 67 (-3). The number of entries changed.
    int UserSession(std::int32_t volume, std::uint32_t userId, bool loggingOut, bool send = false);
    // Prints the used entries.
    void Dump() const;
    int Used() const;

private:
    void Send(const NotifyEntry& e, int code, const std::uint8_t* body) const;

    Sender sender_;
    std::vector<NotifyEntry> entries_;
    int highWater_ = 0;
};

}  // namespace tw::sessions
