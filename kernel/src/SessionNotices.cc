// Session notice queues, sessions by user and the item index by id pair.
#include "tw/kernel/SessionNotices.h"

#include <array>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>

#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"

namespace tw::kernel {

namespace {

struct Queue {
    SessNotice* head = nullptr;
    SessNotice* tail = nullptr;
    std::size_t count = 0;
};
// Queues are found by the address of the session record, so an entry stays until DropSessNotices
// removes it, even when its queue has run empty.
std::unordered_map<const SessionRecord*, Queue> gQueues;

using IdKey = std::array<std::uint8_t, 8>;
std::map<IdKey, ObjSpec> gItems;

constexpr Result kItemNotIndexed = 17044;

// The high bytes come first, so the map sorts by id1 and then id2. The pair 1, 2 becomes 00 00 00
// 01 00 00 00 02.
IdKey KeyOf(std::uint32_t id1, std::uint32_t id2) {
    return {std::uint8_t(id1 >> 24), std::uint8_t(id1 >> 16), std::uint8_t(id1 >> 8), std::uint8_t(id1),
            std::uint8_t(id2 >> 24), std::uint8_t(id2 >> 16), std::uint8_t(id2 >> 8), std::uint8_t(id2)};
}

void FreeQueue(Queue& q) {
    while (SessNotice* n = q.head) {
        q.head = n->next;
        delete n;
    }
    q = Queue{};
}

}  // namespace

SessNotice* NewSessNotice(int kind, const void* data, std::size_t size) {
    // Null data makes an empty notice whatever size was passed; data longer than kNoticeDataMax
    // gives null. The caller owns the result until it is queued or released with FreeSessNotice.
    if (!data) size = 0;
    if (size > kNoticeDataMax) return nullptr;
    auto* n = new (std::nothrow) SessNotice;
    if (!n) return nullptr;
    n->kind = std::int16_t(kind);
    n->size = std::uint16_t(size);
    if (size) std::memcpy(n->data, data, size);
    return n;
}

Result AppendSessNotice(SessionRecord& session, int kind, const void* data, std::size_t size) {
    // The length is tested here as well so that too much data gives 1017, while a null from
    // NewSessNotice can then mean only that memory ran out.
    if (data && size > kNoticeDataMax) return 1017;
    SessNotice* n = NewSessNotice(kind, data, size);
    if (!n) return 1002;
    Queue& q = gQueues[&session];
    if (q.tail)
        q.tail->next = n;
    else
        q.head = n;
    q.tail = n;
    ++q.count;
    return 0;
}

// Every session gets its own copy of the notice. One that cannot be queued is passed over, and the
// result counts those that were.
int BroadcastNotice(int kind, const void* data, std::size_t size) {
    int queued = 0;
    for (int i = 0; i < sessionCount; ++i)
        if (SessionRecord* s = SessionAt(i).record; s && AppendSessNotice(*s, kind, data, size) == 0) ++queued;
    return queued;
}

SessNotice* TakeSessNotice(SessionRecord& session) {
    auto it = gQueues.find(&session);
    if (it == gQueues.end() || !it->second.head) return nullptr;
    Queue& q = it->second;
    SessNotice* n = q.head;
    q.head = n->next;
    // When the last notice leaves, tail must be cleared too, or the next append would link to a
    // notice the caller now owns and may have deleted.
    if (!q.head) q.tail = nullptr;
    --q.count;
    n->next = nullptr;
    return n;
}

// Gives -1 both for a session without a queue and for an empty queue, and leaves the notice in
// place.
int FirstSessNoticeKind(const SessionRecord& session) {
    auto it = gQueues.find(&session);
    return it == gQueues.end() || !it->second.head ? -1 : it->second.head->kind;
}

void FreeSessNotice(SessNotice* notice) { delete notice; }

std::size_t SessNoticeCount(const SessionRecord& session) {
    auto it = gQueues.find(&session);
    return it == gQueues.end() ? 0 : it->second.count;
}

// Null drops the queues of all sessions. The notices are freed before the map entry goes, since
// the queue holds plain pointers and does not delete them itself.
void DropSessNotices(const SessionRecord* session) {
    if (!session) {
        for (auto& [s, q] : gQueues) FreeQueue(q);
        gQueues.clear();
        return;
    }
    auto it = gQueues.find(session);
    if (it == gQueues.end()) return;
    FreeQueue(it->second);
    gQueues.erase(it);
}

// Gives the first match in slot order. Sessions whose state is below kSessLoggedIn are passed over
// even when the user id fits.
SessionRecord* FindSessionByUser(std::uint32_t userId) {
    for (int i = 0; i < sessionCount; ++i) {
        SessionRecord* s = SessionAt(i).record;
        if (s && s->state >= kSessLoggedIn && s->userId == userId) return s;
    }
    return nullptr;
}

Result IndexItemByID(std::uint32_t id1, std::uint32_t id2, const ObjSpec& place) {
    try {
        // A pair that is indexed already gets the new place; the older one is overwritten.
        gItems[KeyOf(id1, id2)] = place;
    } catch (const std::bad_alloc&) {
        return 1002;
    }
    return 0;
}

void UnindexItemByID(std::uint32_t id1, std::uint32_t id2) { gItems.erase(KeyOf(id1, id2)); }

// When the pair is not indexed, dest keeps its old contents.
Result LookupItemByID(std::uint32_t id1, std::uint32_t id2, ObjSpec* dest) {
    auto it = gItems.find(KeyOf(id1, id2));
    if (it == gItems.end()) return kItemNotIndexed;
    *dest = it->second;
    return 0;
}

void ClearItemIndex() { gItems.clear(); }

}  // namespace tw::kernel
