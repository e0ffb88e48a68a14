/*
 * Keeps a list's items in arrival order in slots_, with order_ holding their slot numbers in
 * display order and slotOf_ leading from an item's key to its slot. InsertItem turns a wire record
 * into an item that goes to the end of order_ or waits in unsorted_, and Settle merges the waiting
 * ones before display positions are used. positionOf_ is a cache that Find checks and rebuilds
 * when stale. Slot numbers are plain indexes, so a removal renumbers what holds them.
 * WalkSelection runs a routine over the selected items while that routine may change the list.
 */
#include "tw/client/ItemStore.h"

#include "tw/foundation/Messages.h"

#include <algorithm>
#include <new>

#include "tw/foundation/Debug.h"
#include "tw/foundation/PStr.h"

namespace tw::client {

namespace {

// Subjects sort without the reply and forward prefixes: "Re" or "Fw", then ": ".
const char* const kSubjectPrefixes[] = {"Re", "Fw"};
constexpr char kPrefixSeparator[] = ": ";

// Strips leading prefixes in whatever mix and number they come. For "Re: Fw: Budget" len is 14 and
// at moves to 4, then 8, which leaves the 6 bytes of "Budget". at stays at or below len, so the
// unsigned len - at cannot wrap; a subject made only of prefixes gives an empty string.
void SubjectForSort(const std::uint8_t* counted, std::uint8_t out[256]) {
    const char* text = reinterpret_cast<const char*>(counted + 1);
    std::size_t len = counted[0], at = 0;
    for (bool again = true; again;) {
        again = false;
        for (const char* p : kSubjectPrefixes) {
            std::size_t n = std::strlen(p);
            if (len - at >= n + 2 && foundation::StrBeginsWith(std::string(text + at, n).c_str(), p, false) &&
                std::memcmp(text + at + n, kPrefixSeparator, 2) == 0) {
                at += n + 2;
                again = true;
            }
        }
    }
    out[0] = std::uint8_t(len - at);
    std::memcpy(out + 1, text + at, len - at);
}

// An even base plus 1 for the status 6 flag. CompareBy subtracts the ranks the other way round, so
// high ranks sort first: incoming with a badge (6, 7), outgoing not sent (4, 5), other incoming
// (2, 3), outgoing sent (0, 1).
int StatusRank(const FLItem& i) {
    std::uint8_t a = i.FlagsA();
    int rank;
    if (!(a & kFlagAOutgoing))
        rank = (a & kFlagABadge) ? 6 : 2;
    else
        rank = (a & kFlagASent) ? 0 : 4;
    return rank + ((a & kFlagAStatus6) ? 1 : 0);
}

int Sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int CompareBy(const FLItem& a, const FLItem& b, int k) {
    switch (k) {
        case kSortIcon: {
            int v = Sign(a.PosV() - b.PosV());
            return v ? v : Sign(a.PosH() - b.PosH());
        }
        case kSortDate: {
            int v = Sign((long long)a.Date() - (long long)b.Date());
            return v ? v : Sign(int(a.Key()) - int(b.Key()));
        }
        case kSortName:
            return foundation::IUCompString(a.Name(), b.Name());
        case kSortSubject: {
            std::uint8_t sa[256], sb[256];
            SubjectForSort(a.Subject(), sa);
            SubjectForSort(b.Subject(), sb);
            return foundation::IUCompString(sa, sb);
        }
        case kSortSize:
            return Sign(int(a.Size()) - int(b.Size()));
        case kSortStatus:
            return Sign(StatusRank(b) - StatusRank(a));
        default:
            return 0;
    }
}

}  // namespace

// The low three bits of key choose the column. kSortReverse only flips the sign at the end, so the
// tie-break by date is reversed too. Equal names stay 0, and the stable sorts then leave them in
// the order they had.
int FLItemStore::Compare(const FLItem& a, const FLItem& b, std::int32_t key) {
    int k = key & 7;
    int v = CompareBy(a, b, k);
    if (v == 0 && k != kSortDate && k != kSortName) v = CompareBy(a, b, kSortDate);
    return (key & kSortReverse) ? -v : v;
}

void FLItemStore::RebuildPositions() const {
    positionOf_.assign(slots_.size(), 0);
    for (std::size_t p = 0; p < order_.size(); ++p) positionOf_[order_[p]] = std::uint32_t(p);
}

int FLItemStore::Find(std::uint16_t key) const {
    Settle();
    auto it = slotOf_.find(key);
    if (it == slotOf_.end()) return -1;
    std::uint32_t slot = it->second;
    // Appends and merges do not update the cache. A slot stands only once in order_, so meeting it
    // at its cached position proves the entry right; otherwise the whole cache is rebuilt.
    if (slot >= positionOf_.size() || positionOf_[slot] >= order_.size() || order_[positionOf_[slot]] != slot)
        RebuildPositions();
    return int(positionOf_[slot]);
}

// Sorts the waiting slots alone and merges once. With 10, 30 shown and 20, 5 waiting, the waiting
// ones become 5, 20, are appended as 10, 30, 5, 20 and merge to 5, 10, 20, 30. positionOf_ is left
// to Find or the caller.
void FLItemStore::Settle() const {
    if (unsorted_.empty()) return;
    auto less = [&](std::uint32_t a, std::uint32_t b) { return Compare(slots_[a], slots_[b], sortKey_) < 0; };
    std::stable_sort(unsorted_.begin(), unsorted_.end(), less);
    std::size_t middle = order_.size();
    order_.insert(order_.end(), unsorted_.begin(), unsorted_.end());
    unsorted_.clear();
    // equal items keep their arrival order: those shown before, then the new ones
    std::inplace_merge(order_.begin(), order_.begin() + std::ptrdiff_t(middle), order_.end(), less);
}

// Expects the new content to be in slots_[slot] already. Comparing it with its two neighbours
// decides whether it moves; if it still fits, it keeps its place. A move goes through unsorted_,
// so Settle's merge puts the item after those it ties with.
void FLItemStore::Replace(std::uint32_t slot) {
    if ((sortKey_ & 7) == kSortNone) return;
    Settle();
    const auto at = std::find(order_.begin(), order_.end(), slot);
    if (at == order_.end()) return;
    // an item that changed (renamed by its subject, grown) goes where the sort puts it now
    const bool before = at != order_.begin() && Compare(slots_[*(at - 1)], slots_[slot], sortKey_) > 0;
    const bool after = at + 1 != order_.end() && Compare(slots_[slot], slots_[*(at + 1)], sortKey_) > 0;
    if (!before && !after) return;
    order_.erase(at);
    unsorted_.push_back(slot);
    Settle();
    RebuildPositions();
}

int FLItemStore::Current() const {
    if (currentSlot_ < 0) return -1;
    return Find(slots_[std::size_t(currentSlot_)].Key());
}

// The current item is held as a slot, not a position, so it stays the same item when a sort or an
// arrival moves it. A position out of range means no current item.
void FLItemStore::SetCurrent(int position) {
    Settle();
    currentSlot_ = position >= 0 && std::size_t(position) < order_.size() ? int(order_[std::size_t(position)]) : -1;
}

InsertResult FLItemStore::InsertItem(const std::uint8_t* wire, std::size_t length) {
    if (!wire || length < std::size_t(kItemWireSize)) {
        foundation::DebugPrintf("Item record of %zu bytes dropped\n", length);
        return InsertResult::kDropped;
    }
    std::int16_t rawKey;
    std::memcpy(&rawKey, wire + 4, 2);
    std::uint16_t key = std::uint16_t(rawKey);
    FLItem item;
    std::memcpy(item.bytes, wire + 8, kFLItemHeadSize);
    item.Put16(8, item.PosV() * resV_ / 72);
    item.Put16(10, item.PosH() * resH_ / 72);
    item.Put16(120, key);
    // an outgoing item names its recipient after "To "
    if ((item.FlagsA() & kFlagAOutgoing) && item.bytes[16] > 3 && std::memcmp(item.bytes + 17, "To ", 3) == 0) {
        // The count is at 16 and the text starts at 17. "To Ann" has count 6, so n is 3: the name
        // moves down three bytes, an overlapping move, and the three bytes behind it are cleared.
        // Label puts the "To " back.
        std::uint8_t n = std::uint8_t(item.bytes[16] - 3);
        std::memmove(item.bytes + 17, item.bytes + 20, n);
        std::memset(item.bytes + 17 + n, 0, 3);
        item.bytes[16] = n;
    }
    if (CanShowUnread(item, owner_.MarkUnread())) item.Local() |= kLocalUnread;
    if (kind_ == 1 ? item.bytes[16] != 0 : item.bytes[40] == 0) item.Local() |= kLocalLabelName;

    auto found = slotOf_.find(key);
    if (found != slotOf_.end()) {
        FLItem& old = slots_[found->second];
        // The selected and visited marks are taken from the old item, not from the record. The
        // user's selection survives an update, and a walk in progress does not handle the same
        // item twice.
        std::uint8_t keepSelected = old.Local() & (kLocalSelected | kLocalVisited);
        item.Local() = std::uint8_t((item.Local() & ~(kLocalSelected | kLocalVisited)) | keepSelected);
        old = item;
        changed_ = true;
        Replace(found->second);
        if (item.FlagsB() & kFlagBOpen) owner_.OpenOnArrival(old);
        return InsertResult::kReplaced;
    }

    // An index the store was not told of is taken, and the list asked for again, so that
    // one lost item does not make every later one count as out of order.
    bool resync = key > announced_;
    // With announced_ at 5, key 5 is in order and raises it to 6. Key 8 asks for a refresh and
    // raises it to 9, so keys 6 and 7 raise no alarm when they follow.
    if (resync) {
        foundation::DebugPrintf("****ERROR server has sent an item out of order\n");
        owner_.AskRefresh();
    }
    try {
        // Counts as visited from the start, so a walk that restarts because of this arrival passes
        // over it.
        item.Local() |= kLocalVisited;
        std::uint32_t slot = std::uint32_t(slots_.size());
        slots_.push_back(item);
        slotOf_.emplace(key, slot);
        // in order (the server's usual way) it goes at the end, else it waits for one merge
        bool atEnd = (sortKey_ & 7) == kSortNone ||
                     (unsorted_.empty() && (order_.empty() || Compare(slots_[order_.back()], item, sortKey_) <= 0));
        // Once one slot waits, later ones wait as well; appending them could show a later arrival
        // ahead of an equal, earlier one.
        if (atEnd)
            order_.push_back(slot);
        else
            unsorted_.push_back(slot);
    } catch (const std::bad_alloc&) {
        if (noMemory_++ == 0) foundation::QueueAlert(4038, nullptr);  // once; later failures only counted
        return InsertResult::kDropped;
    }
    announced_ = std::max(announced_, int(key) + 1);
    changed_ = true;
    const FLItem& stored = slots_.back();
    if (stored.FlagsB() & kFlagBOpen) owner_.OpenOnArrival(stored);
    if (stored.FlagsA() & kFlagABadge) owner_.BadgeArrived(stored);
    if (kind_ == 1)
        owner_.CountsAdded(0, 1);
    else
        owner_.CountsAdded(1, 0);
    return resync ? InsertResult::kResync : InsertResult::kAdded;
}

// Undoes the scaling of InsertItem. At a resolution of 96, a sent 10 is shown at 960 / 72 = 13,
// and (936 + 95) / 96 gives 10 again. Negative places work on the magnitude, so -13 gives -10.
std::pair<std::int16_t, std::int16_t> FLItemStore::ServerPlace(const FLItem& item) const {
    // shown = sent * resolution / 72 cut toward 0, so |sent| is the least whole number not
    // below |shown| * 72 / resolution (the resolution at least 72)
    auto back = [](std::int32_t shown, std::int32_t res) {
        if (res <= 0) return std::int16_t(shown);
        const std::int64_t p = std::int64_t(shown < 0 ? -shown : shown) * 72;
        const std::int64_t sent = (p + res - 1) / res;
        return std::int16_t(shown < 0 ? -sent : sent);
    };
    return {back(item.PosV(), resV_), back(item.PosH(), resH_)};
}

bool FLItemStore::CanShowUnread(const FLItem& item, bool marking) {
    // Mail is what can be unread: item type 1, and the server's messages and form documents,
    // whose records carry their object type (4, 17) there.
    const bool mail = item.Type() == 1 || item.Type() == 4 || item.Type() == 17;
    return !(item.FlagsB() & kFlagBRead) && marking && !(item.FlagsA() & kFlagANoUnread) && mail;
}

bool FLItemStore::DeleteItem(std::uint16_t key) {
    int position = Find(key);  // settles
    if (position < 0) return false;
    // The server keeps the indexes of the items after a deleted one (it marks the item and lists
    // past it), so every other item keeps its key: later requests name the item the user sees.
    std::uint32_t slot = order_[std::size_t(position)];
    order_.erase(order_.begin() + position);
    // Erasing shifts the later items down, so slot numbers above this one drop by one in order_,
    // slotOf_ and currentSlot_: when slot 2 goes, 3 becomes 2. unsorted_ needs no such step
    // because Find has emptied it.
    slots_.erase(slots_.begin() + slot);
    for (auto& s : order_)
        if (s > slot) --s;
    slotOf_.erase(key);
    for (auto& [k, s] : slotOf_)
        if (s > slot) --s;
    if (currentSlot_ == int(slot))
        currentSlot_ = -1;
    else if (currentSlot_ > int(slot))
        --currentSlot_;
    RebuildPositions();
    return true;
}

void FLItemStore::SetSortKey(std::int32_t key) {
    // Waiting slots must be merged under the old key, while order_ is still sorted by it. This
    // also leaves none waiting when the new key is kSortNone, under which nothing is compared.
    Settle();
    sortKey_ = key;
    if ((key & 7) == kSortNone) return;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return Compare(slots_[a], slots_[b], sortKey_) < 0; });
    RebuildPositions();
}

void FLItemStore::Select(std::size_t position, bool on) {
    std::uint8_t& l = At(position).Local();
    l = on ? std::uint8_t(l | kLocalSelected) : std::uint8_t(l & ~kLocalSelected);
}

void FLItemStore::SelectAll() {
    for (auto& i : slots_) i.Local() |= kLocalSelected;
}

int FLItemStore::SelectedCount() const {
    int n = 0;
    for (const auto& i : slots_) n += (i.Local() & kLocalSelected) ? 1 : 0;
    return n;
}

int FLItemStore::WalkSelection(const std::function<int(FLItem&)>& routine, bool reverse) {
    if (owner_.RequestPending()) {
        owner_.WalkRefused();
        return 0;
    }
    // Fixes the set to handle: an item not selected now is marked visited, so selecting it during
    // the walk does not add it. Deselecting one during the walk does drop it.
    for (auto& i : slots_) {
        if (i.Local() & kLocalSelected)
            i.Local() &= std::uint8_t(~kLocalVisited);
        else
            i.Local() |= kLocalVisited;
    }
    // Under a reversed sort the walk runs from the end of order_, so without reverse the items are
    // handled in ascending sort order however they are shown. Setting reverse turns that round.
    bool backwards = ((sortKey_ & kSortReverse) != 0) != reverse;
    int handled = 0;
    // A routine may insert or move items: the scan then starts over, and the visited
    // marks (kept across restarts) make sure no item is handled twice.
    for (bool restart = true; restart;) {
        restart = false;
        changed_ = false;
        Settle();
        std::size_t n = order_.size();
        for (std::size_t k = 0; k < n; ++k) {
            std::uint32_t slot = order_[backwards ? n - 1 - k : k];
            FLItem& item = slots_[slot];
            if ((item.Local() & kLocalVisited) || !(item.Local() & kLocalSelected)) continue;
            // Must be set before the call: routine may insert an item, which can move slots_ in
            // memory and leave this reference dangling. Nothing uses item afterwards.
            item.Local() |= kLocalVisited;
            int answer = routine(item);
            if (answer == kWalkGoOn || answer == kWalkStop)
                ++handled;
            else if (answer != kWalkSkip)
                foundation::DebugPrintf("bad callback return\n");
            // A request started by routine ends the walk too, and the item that started it is in
            // the count if the answer was go on or stop.
            if (answer == kWalkStop || owner_.RequestPending()) return handled;
            if (changed_) {
                restart = true;
                break;
            }
        }
    }
    return handled;
}

const char* FLItemStore::ConfirmVerb(std::int32_t command) {
    switch (command) {
        case 0: return "open";
        case 0x8f: return "get info for";
        case 0x98: return "send";
        case 0x9b: return "unsend";
        case 0x99: return "reply to";
        case 0x9c: return "reply to all for";
        case 0x9d: return "reply to sender for";
        case 0x9e: return "reply to conference for";
        case 0x9a: return "forward";
        case 0xa3: return "get history for";
        default: return nullptr;
    }
}

// Returns -1 when the user declines, which differs from a walk that handled 0 items. A command
// without a verb runs without asking, however many items are selected.
int FLItemStore::RunCommand(std::int32_t command, const std::function<int(FLItem&)>& routine) {
    const char* verb = ConfirmVerb(command);
    int selected = SelectedCount();
    if (verb && selected >= kConfirmFrom && !owner_.Confirm(verb, selected)) return -1;
    return WalkSelection(routine);
}

std::string FLItemStore::Label(const FLItem& item) const {
    if (item.FlagsA() & kFlagAOutgoing) return "To " + item.NameText();
    return (item.Local() & kLocalLabelName) ? item.NameText() : item.SubjectText();
}

}  // namespace tw::client
