#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tw/client/ItemStore.h"

namespace tw::client {
namespace {

struct Spec {
    std::uint16_t key;
    std::uint32_t date = 0;
    std::string name = "n";
    std::string subject = "s";
    std::uint8_t flagsA = 0, flagsB = kFlagBRead, type = 1;
    std::uint16_t size = 0;
};

std::vector<std::uint8_t> Wire(const Spec& s) {
    std::vector<std::uint8_t> w(kItemWireSize, 0);
    std::memcpy(w.data() + 4, &s.key, 2);
    std::uint8_t* h = w.data() + 8;
    h[0] = s.type;
    std::memcpy(h + 2, &s.date, 4);
    h[6] = s.flagsA;
    h[7] = s.flagsB;
    std::memcpy(h + 14, &s.size, 2);
    h[16] = std::uint8_t(s.name.size());
    std::memcpy(h + 17, s.name.data(), s.name.size());
    h[40] = std::uint8_t(s.subject.size());
    std::memcpy(h + 41, s.subject.data(), s.subject.size());
    return w;
}

struct Owner : FLOwner {
    int refreshes = 0, first = 0, second = 0, confirms = 0, refused = 0;
    bool pending = false, answer = true;
    std::string verb;
    std::vector<std::uint16_t> opened;
    bool RequestPending() override { return pending; }
    void WalkRefused() override { ++refused; }
    void AskRefresh() override { ++refreshes; }
    void CountsAdded(int a, int b) override { first += a, second += b; }
    void OpenOnArrival(const FLItem& i) override { opened.push_back(i.Key()); }
    bool Confirm(const char* v, int count) override {
        ++confirms;
        verb = std::string(v) + " " + std::to_string(count);
        return answer;
    }
};

InsertResult Put(FLItemStore& s, const Spec& spec) {
    auto w = Wire(spec);
    return s.InsertItem(w.data(), w.size());
}

std::vector<int> Keys(const FLItemStore& s) {
    std::vector<int> k;
    for (std::size_t i = 0; i < s.Count(); ++i) k.push_back(s.At(i).Key());
    return k;
}

TEST(ItemStore, TakesItemsInAnyOrderAndResynchronises) {
    Owner o;
    FLItemStore s(o);
    s.SetSortKey(kSortNone);
    EXPECT_EQ(Put(s, {0}), InsertResult::kAdded);
    EXPECT_EQ(Put(s, {1}), InsertResult::kAdded);
    // 3 before 2: taken, and the list asked for again, not dropped
    EXPECT_EQ(Put(s, {3}), InsertResult::kResync);
    EXPECT_EQ(o.refreshes, 1);
    EXPECT_EQ(Put(s, {2}), InsertResult::kAdded);
    EXPECT_EQ(Put(s, {4}), InsertResult::kAdded);  // later items are in order again
    EXPECT_EQ(o.refreshes, 1);
    EXPECT_EQ(Keys(s), (std::vector<int>{0, 1, 3, 2, 4}));
    EXPECT_EQ(s.Announced(), 5);
    EXPECT_EQ(o.first, 5);

    // a resent index replaces its record where it stands
    s.SetCurrent(3);
    EXPECT_EQ(Put(s, {3, 0, "again"}), InsertResult::kReplaced);
    EXPECT_EQ(Keys(s), (std::vector<int>{0, 1, 3, 2, 4}));
    EXPECT_EQ(s.At(2).NameText(), "again");
    EXPECT_EQ(o.first, 5);

    // a short record is dropped
    std::uint8_t shortRecord[kItemWireSize - 1] = {};
    EXPECT_EQ(s.InsertItem(shortRecord, sizeof shortRecord), InsertResult::kDropped);

    // deleting keeps the other items' indexes, as the server does
    ASSERT_TRUE(s.DeleteItem(1));
    EXPECT_EQ(Keys(s), (std::vector<int>{0, 3, 2, 4}));
    EXPECT_EQ(s.Current(), 2);  // still the item it was
    EXPECT_EQ(s.Find(4), 3);
    EXPECT_EQ(s.Find(1), -1);
    EXPECT_FALSE(s.DeleteItem(1));
    EXPECT_FALSE(s.DeleteItem(9));
    EXPECT_EQ(s.Announced(), 5);
}

TEST(ItemStore, AfterADeletionEveryItemKeepsTheServersIndex) {
    // five items 0-4 in date order; each case deletes some and checks what every position names
    struct Case {
        std::vector<std::uint16_t> deleted;
        std::vector<int> keys;
    } cases[] = {
        {{2}, {0, 1, 3, 4}},
        {{0}, {1, 2, 3, 4}},
        {{4}, {0, 1, 2, 3}},
        {{1, 3}, {0, 2, 4}},
        {{3, 1}, {0, 2, 4}},
        {{2, 2}, {0, 1, 3, 4}},  // a second removal of one item changes nothing
    };
    for (const auto& c : cases) {
        Owner o;
        FLItemStore s(o);
        for (std::uint16_t k = 0; k < 5; ++k) Put(s, {k, std::uint32_t(100 + k), "item" + std::to_string(k)});
        for (auto k : c.deleted) s.DeleteItem(k);
        EXPECT_EQ(Keys(s), c.keys);
        for (std::size_t p = 0; p < c.keys.size(); ++p) {
            EXPECT_EQ(s.Find(std::uint16_t(c.keys[p])), int(p));
            EXPECT_EQ(s.At(p).NameText(), "item" + std::to_string(c.keys[p]));
        }
        // a new item after them takes the next index, not one already used
        EXPECT_EQ(Put(s, {5, 200, "new"}), InsertResult::kAdded);
        EXPECT_EQ(s.Find(5), int(c.keys.size()));
        EXPECT_EQ(o.refreshes, 0);
    }
}

TEST(ItemStore, OutgoingNamesLoseTheirToPrefix) {
    struct Case {
        std::string name;
        std::uint8_t flagsA;
        std::string kept;
    } cases[] = {
        {"To Bob", kFlagAOutgoing, "Bob"},
        {"To ", kFlagAOutgoing, "To "},   // nothing after it: kept whole
        {"To Bob", 0, "To Bob"},          // only outgoing items
        {"Tom", kFlagAOutgoing, "Tom"},
    };
    Owner o;
    FLItemStore s(o);
    std::uint16_t k = 0;
    for (const auto& c : cases) {
        Put(s, {k, k, c.name, "", c.flagsA});
        EXPECT_EQ(s.At(s.Find(k)).NameText(), c.kept) << c.name;
        ++k;
    }
    EXPECT_EQ(s.Label(s.At(s.Find(0))), "To Bob");
}

TEST(ItemStore, SortsByEveryKeyWithTiesByDateAndIndex) {
    std::vector<Spec> items = {
        {0, 30, "carol", "Re: beta", 0, kFlagBRead, 1, 5},
        {1, 10, "alice", "alpha", kFlagABadge, kFlagBRead, 1, 7},
        {2, 20, "Bob", "beta", kFlagAOutgoing, kFlagBRead, 1, 5},
        {3, 20, "dave", "Fw: Re: beta", kFlagAOutgoing | kFlagASent, kFlagBRead, 1, 1},
    };
    struct Case {
        std::int32_t key;
        std::vector<int> order;
    } cases[] = {
        {kSortDate, {1, 2, 3, 0}},
        {kSortName, {1, 2, 0, 3}},                  // without regard to case
        {kSortSubject, {1, 2, 3, 0}},               // prefixes off, ties by date then index
        {kSortSize, {3, 2, 0, 1}},
        {kSortStatus, {1, 2, 0, 3}},                // ranks 6, 4, 2, 0: badge first
        {kSortDate | kSortReverse, {0, 3, 2, 1}},
        {kSortSubject | kSortReverse, {0, 3, 2, 1}},  // the tie-break reversed too
    };
    for (const auto& c : cases) {
        Owner o;
        FLItemStore s(o);
        s.SetSortKey(c.key);
        for (const auto& i : items) Put(s, i);
        EXPECT_EQ(Keys(s), c.order) << "inserting under key " << c.key;
        // re-sorting a store filled under another key gives the same order
        Owner o2;
        FLItemStore t(o2);
        t.SetSortKey(kSortNone);
        for (const auto& i : items) Put(t, i);
        t.SetSortKey(c.key);
        EXPECT_EQ(Keys(t), c.order) << "re-sorting by key " << c.key;
    }
}

// An item the server sends again changed (a new message renamed by its subject, a size that
// grew) goes where the sort puts it now; unsorted, it keeps its place.
TEST(ItemStore, AChangedItemMovesToItsPlaceByTheSort) {
    const struct {
        std::int32_t key;
        std::vector<int> order;
    } cases[] = {
        {kSortSubject, {2, 0, 1}},
        {kSortSubject | kSortReverse, {1, 0, 2}},
        {kSortSize, {0, 1, 2}},
        {kSortNone, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        Owner o;
        FLItemStore s(o);
        s.SetSortKey(c.key);
        Put(s, {0, 10, "n", "banana", 0, kFlagBRead, 1, 2});
        Put(s, {1, 20, "n", "cherry", 0, kFlagBRead, 1, 3});
        Put(s, {2, 30, "n", "New Message", 0, kFlagBRead, 1, 1});
        s.At(std::size_t(s.Find(2))).Local() |= kLocalSelected;
        Put(s, {2, 30, "n", "apple", 0, kFlagBRead, 1, 9});
        EXPECT_EQ(Keys(s), c.order) << c.key;
        EXPECT_TRUE(s.At(std::size_t(s.Find(2))).Local() & kLocalSelected) << "the selection goes with it";
    }
}

// The place the server sent comes back exactly from the one shown, whatever the resolution.
TEST(ItemStore, ServerPlaceIsThePlaceTheServerSent) {
    for (int res : {72, 96, 120, 144}) {
        Owner o;
        FLItemStore s(o);
        s.SetResolution(res, res);
        for (std::int16_t v : {0, 1, 2, 3, 7, 100, 333, 1000, -1, -5, -77}) {
            auto w = Wire({1});
            std::memcpy(w.data() + 8 + 8, &v, 2);
            std::int16_t h = std::int16_t(v + 1);
            std::memcpy(w.data() + 8 + 10, &h, 2);
            s.InsertItem(w.data(), w.size());
            const auto [sv, sh] = s.ServerPlace(s.At(0));
            EXPECT_EQ(sv, v) << res;
            EXPECT_EQ(sh, h) << res;
        }
    }
}

TEST(ItemStore, MarksUnreadOnlyWhatMayBeUnread) {
    struct Case {
        std::uint8_t type, flagsA, flagsB;
        bool unread;
    } cases[] = {
        {1, 0, 0, true}, {1, 0, kFlagBRead, false}, {1, kFlagANoUnread, 0, false}, {2, 0, 0, false},
        // the server's messages and form documents, and a folder (24)
        {4, 0, 0, true}, {4, 0, kFlagBRead, false}, {17, 0, 0, true}, {24, 0, 0, false},
    };
    Owner o;
    FLItemStore s(o);
    std::uint16_t k = 0;
    for (const auto& c : cases) {
        Put(s, {k, k, "n", "s", c.flagsA, c.flagsB, c.type});
        EXPECT_EQ((s.At(s.Find(k)).Local() & kLocalUnread) != 0, c.unread) << int(k);
        ++k;
    }
    Put(s, {k, k, "n", "s", 0, kFlagBRead | kFlagBOpen});
    EXPECT_EQ(o.opened, std::vector<std::uint16_t>{k});
}

TEST(ItemStore, WalkVisitsEachSelectedItemOnceEvenWhenItemsArrive) {
    Owner o;
    FLItemStore s(o);
    for (std::uint16_t k = 0; k < 6; ++k) Put(s, {k, std::uint32_t(10 * (k + 1))});
    for (std::size_t p : {1, 3, 5}) s.Select(p, true);
    std::vector<int> seen;
    std::uint16_t next = 6;
    int handled = s.WalkSelection([&](FLItem& i) {
        seen.push_back(i.Key());
        // each call brings a new item to the front, which restarts the walk
        Put(s, {next, 1, "new"});
        ++next;
        return kWalkGoOn;
    });
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 5}));

    // back to front under a reversed sort; skip counts nothing, stop ends the walk
    seen.clear();
    s.SetSortKey(kSortDate | kSortReverse);
    handled = s.WalkSelection([&](FLItem& i) {
        seen.push_back(i.Key());
        return i.Key() == 3 ? kWalkStop : kWalkSkip;
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
    EXPECT_EQ(handled, 1);

    // nothing runs while a request is outstanding, and the owner hears the walk was refused
    o.pending = true;
    EXPECT_EQ(s.WalkSelection([&](FLItem&) { return kWalkGoOn; }), 0);
    EXPECT_EQ(o.refused, 1);
}

TEST(ItemStore, TenSelectedItemsAreConfirmedFirst) {
    struct Case {
        std::int32_t command;
        int selected;
        bool answer;
        int confirms, handled;
        const char* asked;
    } cases[] = {
        {0x99, 9, true, 0, 9, ""},
        {0x99, 10, true, 1, 10, "reply to 10"},
        {0x99, 10, false, 1, -1, "reply to 10"},
        {0x9c, 12, true, 1, 12, "reply to all for 12"},
        {0xa3, 10, true, 1, 10, "get history for 10"},
        {0x17, 12, true, 0, 12, ""},  // Select All asks nothing
    };
    for (const auto& c : cases) {
        Owner o;
        o.answer = c.answer;
        FLItemStore s(o);
        for (std::uint16_t k = 0; k < 12; ++k) Put(s, {k, k});
        for (int p = 0; p < c.selected; ++p) s.Select(std::size_t(p), true);
        int n = s.RunCommand(c.command, [](FLItem&) { return kWalkGoOn; });
        EXPECT_EQ(n, c.handled) << c.command << " on " << c.selected;
        EXPECT_EQ(o.confirms, c.confirms) << c.command << " on " << c.selected;
        EXPECT_EQ(o.verb, c.asked);
    }
}

}  // namespace
}  // namespace tw::client
