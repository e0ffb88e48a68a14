// The items of an open container (mailbox, conference, folder) in the order
// of the chosen sort key: what the item list pane shows and acts on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tw/Types.h"

namespace tw::client {

inline constexpr int kFLItemHeadSize = 70;
inline constexpr int kItemWireSize = 8 + kFLItemHeadSize;
inline constexpr int kConfirmFrom = 10;  // selections this large are confirmed first

// Flags of an item record.
enum : std::uint8_t {
    kFlagAFace2 = 0x02,      // label drawn in face 2: the server's mark of an item held for approval
    kFlagANoUnread = 0x04,   // never marked unread
    kFlagAOutgoing = 0x08,   // the name holds the recipient
    kFlagASent = 0x20,       // an outgoing item the server took for sending
    kFlagAStatus6 = 0x40,
    kFlagABadge = 0x80,
    kFlagBRead = 0x10,
    kFlagBBadge2 = 0x20,
    kFlagBOpen = 0x80,       // open the item when it arrives
    kLocalSelected = 0x01,
    kLocalVisited = 0x02,
    kLocalLabelName = 0x04,
    kLocalUnread = 0x08,
};

// Sort keys; kSortReverse reverses the whole order.
enum : std::int32_t {
    kSortNone = 0, kSortIcon = 1, kSortDate = 2, kSortName = 3, kSortSubject = 4, kSortSize = 5, kSortStatus = 6,
    kSortReverse = 0x100,
};

// One item record, 126 bytes; the first 70 come from the server unchanged (host order).
struct FLItem {
    std::uint8_t bytes[126] = {};

    std::uint8_t Type() const { return bytes[0]; }
    std::uint32_t Date() const { return Get32(2); }
    std::uint8_t& FlagsA() { return bytes[6]; }
    std::uint8_t FlagsA() const { return bytes[6]; }
    std::uint8_t FlagsB() const { return bytes[7]; }
    std::int16_t PosV() const { return Get16(8); }
    std::int16_t PosH() const { return Get16(10); }
    std::int16_t Icon() const { return Get16(12); }
    std::uint16_t Size() const { return std::uint16_t(Get16(14)); }
    const std::uint8_t* Name() const { return bytes + 16; }       // counted, up to 23
    const std::uint8_t* Subject() const { return bytes + 40; }    // counted, up to 29
    std::uint8_t& Local() { return bytes[70]; }
    std::uint8_t Local() const { return bytes[70]; }
    std::uint16_t Key() const { return std::uint16_t(Get16(120)); }
    std::string NameText() const { return std::string(reinterpret_cast<const char*>(bytes + 17), bytes[16]); }
    std::string SubjectText() const { return std::string(reinterpret_cast<const char*>(bytes + 41), bytes[40]); }
    // A message: one in a mailbox (4) or one posted to a conference (3). The server names it by
    // its subject and gives its sender beside it; the list shows the sender as its name.
    static bool IsMessageType(std::uint8_t type) { return type == 3 || type == 4; }
    bool IsMessage() const { return IsMessageType(Type()); }
    // What the server names the item by: a message's subject, any other item's name.
    std::string ServerName() const { return IsMessage() ? SubjectText() : NameText(); }
    // Beside it: a message's sender, any other item's subject.
    std::string ServerText() const { return IsMessage() ? NameText() : SubjectText(); }

    std::int16_t Get16(int at) const {
        std::int16_t v;
        std::memcpy(&v, bytes + at, 2);
        return v;
    }
    std::uint32_t Get32(int at) const {
        std::uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    }
    void Put16(int at, std::int32_t v) {
        std::int16_t x = std::int16_t(v);
        std::memcpy(bytes + at, &x, 2);
    }
};
TW_ASSERT_SIZE(FLItem, 126);

// What the store asks of the object window that owns it.
class FLOwner {
public:
    virtual ~FLOwner() = default;
    // True while a request is outstanding on the object: item commands then do nothing.
    virtual bool RequestPending() { return false; }
    // A walk was refused because a request is outstanding: the user hears why.
    virtual void WalkRefused() {}
    // Whether unread items are marked.
    virtual bool MarkUnread() { return true; }
    // An item asked to be opened on arrival.
    virtual void OpenOnArrival(const FLItem&) {}
    // A new item carries a badge.
    virtual void BadgeArrived(const FLItem&) {}
    // An item came that the store had not been told of: the list should be fetched again.
    virtual void AskRefresh() {}
    // The summary counts grew (first, second).
    virtual void CountsAdded(int first, int second) {}
    // "Do you really want to ^1 ^2 items?": true on OK.
    virtual bool Confirm(const char* verb, int count) { return true; }
};

// What became of an item the server sent.
enum class InsertResult { kAdded, kReplaced, kResync, kDropped };

// What a walk routine answers for one item.
enum WalkAnswer : int { kWalkGoOn = 0, kWalkStop = 1, kWalkSkip = 2 };

class FLItemStore {
public:
    // kind 1: the pane's items are counted in the summary's second count, else the first.
    FLItemStore(FLOwner& owner, int kind = 0) : owner_(owner), kind_(kind) {}

    // Scales a 72-dpi position to the screen (vertical, horizontal resolution); 96 both by default.
    void SetResolution(int vertical, int horizontal) { resV_ = vertical, resH_ = horizontal; }

    // Inserts or replaces one wire item (index at byte 4, the 70-byte head from byte 8);
    // kDropped for a record shorter than kItemWireSize or when no memory is left.
    InsertResult InsertItem(const std::uint8_t* wire, std::size_t length);
    // The item's place as the server keeps it (72 dots to the inch): vertical, horizontal. The
    // exact words the server sent, whatever the screen's resolution.
    std::pair<std::int16_t, std::int16_t> ServerPlace(const FLItem& item) const;
    // Whether the item is shown unread: mail (types 1, 4, 17) without the read flag and not kept
    // from the marking, while the owner marks unread items (marking).
    static bool CanShowUnread(const FLItem& item, bool marking);
    // Removes the item with that server index; the others keep theirs (the server does not
    // renumber). False when unknown.
    bool DeleteItem(std::uint16_t key);

    std::size_t Count() const { return order_.size() + unsorted_.size(); }
    int Announced() const { return announced_; }
    // The item shown at a position (0 = first).
    const FLItem& At(std::size_t position) const {
        Settle();
        return slots_[order_[position]];
    }
    FLItem& At(std::size_t position) {
        Settle();
        return slots_[order_[position]];
    }
    // The position of the item with that server index, or -1.
    int Find(std::uint16_t key) const;
    // The current (anchor) item's position, or -1.
    int Current() const;
    void SetCurrent(int position);

    std::int32_t SortKey() const { return sortKey_; }
    // Re-sorts every item by the new key (kSortReverse may be added).
    void SetSortKey(std::int32_t key);
    // <0, 0 or >0 as a sorts before, with, or after b under the key (ties by date and index).
    static int Compare(const FLItem& a, const FLItem& b, std::int32_t key);

    void Select(std::size_t position, bool on);
    void SelectAll();
    int SelectedCount() const;

    // Calls routine once for every selected item, front to back (back to front when the
    // reverse bit of the sort key differs from `reverse`); items inserted or moved by the routine
    // are visited once, never twice. Returns the items handled; 0 while a request is outstanding.
    int WalkSelection(const std::function<int(FLItem&)>& routine, bool reverse = false);
    // The walk behind an item command: asks Confirm with the command's verb for kConfirmFrom
    // selected items or more (commands without a verb never ask); -1 when refused.
    int RunCommand(std::int32_t command, const std::function<int(FLItem&)>& routine);
    // The confirmation verb of an item command, or null.
    static const char* ConfirmVerb(std::int32_t command);

    // The label: the name or the subject as the pane kind and the item say.
    std::string Label(const FLItem& item) const;

    // Set by every insertion, cleared by a walk.
    bool Changed() const { return changed_; }

private:
    void RebuildPositions() const;
    // Sorts the items that arrived out of order into place (one merge for many arrivals).
    void Settle() const;
    // The item of a slot was replaced: moves it to its place by the sort when it left it.
    void Replace(std::uint32_t slot);

    FLOwner& owner_;
    int kind_;
    int resV_ = 96, resH_ = 96;
    std::vector<FLItem> slots_;                      // records, never moved by the sort
    mutable std::vector<std::uint32_t> order_;       // slots in shown order
    mutable std::vector<std::uint32_t> unsorted_;    // slots that arrived out of order, not yet merged
    std::unordered_map<std::uint16_t, std::uint32_t> slotOf_;
    mutable std::vector<std::uint32_t> positionOf_;  // per slot: its position in order_, rebuilt when stale
    int announced_ = 0;
    std::int32_t sortKey_ = kSortDate;
    int currentSlot_ = -1;
    bool changed_ = false;
    int noMemory_ = 0;
};

}  // namespace tw::client
