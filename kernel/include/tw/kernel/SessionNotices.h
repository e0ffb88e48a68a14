// Notices for the session tasks: each session keeps a queue of notices (a kind and
// up to 255 bytes of data) that its task takes and passes to its client; a notice
// for every session is broadcast. Also the lookups of sessions by user and of
// items by their pair of ids.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {

struct SessionRecord;

inline constexpr std::size_t kNoticeDataMax = 255;

struct SessNotice {
    SessNotice* next = nullptr;
    std::int16_t kind = 0;
    std::uint16_t size = 0;
    std::uint8_t data[kNoticeDataMax] = {};
};

// Notice kind 6: an item arrived in a container (a user's mailbox when userId is not 0).
inline constexpr int kNoticeNewItem = 6;
struct TW_PACKED NewItemNotice {
    ObjSpec container;
    std::uint32_t userId;
    ItemRec item;
};
TW_ASSERT_SIZE(NewItemNotice, 228);

// A new notice of that kind with a copy of the data (null data: none); null when memory is
// short or the data are longer than 255 bytes.
SessNotice* NewSessNotice(int kind, const void* data, std::size_t size);
// Queues a new notice at the end of the session's queue: 0, 1002 when memory is short, 1017
// for data longer than 255 bytes.
Result AppendSessNotice(SessionRecord& session, int kind, const void* data, std::size_t size);
// Queues the notice for every session: the number of sessions it was queued for.
int BroadcastNotice(int kind, const void* data, std::size_t size);
// Takes the first notice of the session's queue (the caller frees it with FreeSessNotice);
// null when the queue is empty.
SessNotice* TakeSessNotice(SessionRecord& session);
// The kind of the session's oldest notice, without taking it: -1 when it has none.
int FirstSessNoticeKind(const SessionRecord& session);
void FreeSessNotice(SessNotice* notice);
// The number of notices waiting for the session.
std::size_t SessNoticeCount(const SessionRecord& session);
// Drops every notice of the session (its reset), or of all sessions (null).
void DropSessNotices(const SessionRecord* session);

// The session in state 6 or above (logged in) whose user has that id; null when none.
SessionRecord* FindSessionByUser(std::uint32_t userId);

// The item index: an item's place by its pair of 32-bit ids, keyed by their big-endian bytes.
// Enters or replaces the place of the pair: 0 or 1002.
Result IndexItemByID(std::uint32_t id1, std::uint32_t id2, const ObjSpec& place);
// Takes the pair out of the index (nothing when absent).
void UnindexItemByID(std::uint32_t id1, std::uint32_t id2);
// The place of the item with that pair of ids in *dest: 0, or 17044 when the index has none.
Result LookupItemByID(std::uint32_t id1, std::uint32_t id2, ObjSpec* dest);
// Forgets the whole index.
void ClearItemIndex();

}  // namespace tw::kernel
