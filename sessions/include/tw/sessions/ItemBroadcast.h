// Other sessions hear of the items that change in a container they have open:
// an item made, renamed, moved or marked goes to them again as an item record,
// a deleted one as an item-removed reply (11). The news travels as control
// messages, run by each session's own task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/SessionNotices.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// Control message kinds: an item changed or came (the kernel's new-item kind) and an item
// was removed.
inline constexpr int kNoticeItemChanged = kernel::kNoticeNewItem;
inline constexpr int kNoticeItemRemoved = 12;

// The data of both kinds: the container, its user (0 for any), the item, its index in the
// container and the session that made the change (which is not told again).
struct TW_PACKED ItemChangeNotice {
    kernel::NewItemNotice item;
    std::int32_t index;
    std::int16_t fromSession;
};
TW_ASSERT_SIZE(ItemChangeNotice, 234);

// Queues an item-changed message about item index of the open container for every other
// logged-in session that has the container open (one whose list is full misses it): the number of sessions told, 0 when
// the item cannot be read.
int BroadcastItemChange(kernel::OCB& container, std::int32_t index);
// The same for an item that was removed.
int BroadcastItemRemoved(kernel::OCB& container, std::int32_t index);

// Sends item index of the open container to the current session's own open objects of the same
// container (an item it made where its client does not look, such as the mailbox login opened):
// the number of objects told, 0 when the item cannot be read.
int TellSessionOfItem(kernel::OCB& container, std::int32_t index);

// Runs a control message of kind 6 or 12 for the current (logged-in) session: its own new
// mail as reply 54, an item of another open object of that container as an item record, a
// removal as reply 11 (never for the mailbox). Data shorter than a new-item notice are
// ignored; a new-item notice without an index finds the item by its SysID.
void RunItemNotice(int kind, const std::uint8_t* data, std::size_t size);

}  // namespace tw::sessions
