// The notify table: desktop notification clients registered for a user, told
// when mail arrives while the user is not logged in. Entries expire 1800
// seconds after their last registration.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"

namespace tw::sessions {

inline constexpr std::uint32_t kNotifyExpirySeconds = 1800;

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
    static NotifyTable& Server();

    // A zeroed table of count entries: 0, or 1002 without memory.
    Result Init(int count);
    // Registers (or refreshes) the client at address (length bytes, at most 20) for the
    // user named name: 0, 1018 when the table is full ("Notify table is full"), 1003 when
    // the name is not a user, or the directory's result.
    Result Register(const std::uint8_t* address, int length, ConstStringPtr name);
    // Frees the entries not registered again for 1800 seconds.
    void Expire();
    // The entries to tell of a new item for the user (positive volume only).
    int NewItem(std::int32_t volume, std::uint32_t userId) const;
    // At login (loggingOut false) the user's entries fall silent; at logout they wake.
    // The number of entries changed.
    int UserSession(std::int32_t volume, std::uint32_t userId, bool loggingOut);
    // Prints the used entries.
    void Dump() const;
    int Used() const;

private:
    std::vector<NotifyEntry> entries_;
    int highWater_ = 0;
};

}  // namespace tw::sessions
