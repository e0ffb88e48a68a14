/*
 * Drives the handle-backed arrays through their public calls and compares what they hold with
 * plain vectors or known values. TestArray opens the handle of a CArray to the tests, so that its
 * byte size and lock state can be checked beside the count and the capacity. Where a call is meant
 * to fail, an AssertionBoxes object has to be alive before it, since it answers the assertion box
 * and keeps its text. The pointer, rectangle and string arrays are then checked for what is
 * particular to them: element size, order, length limit and the release of their objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AssertionBoxes.h"
#include "tw/foundation/CArray.h"
#include "tw/foundation/CPtrArray.h"
#include "tw/foundation/CRectArray.h"
#include "tw/foundation/CStringPtrArray.h"
#include "tw/foundation/Handles.h"

using namespace tw::foundation;

namespace {

// Exposes the handle so that tests can check its size and lock it.
class TestArray : public CArray {
public:
    // Setting the element size already gives room for ten elements, so a fresh TestArray(4) holds
    // a handle of 40 bytes.
    explicit TestArray(std::uint32_t size) { EXPECT_EQ(SetElementSize(size), 1); }
    tw::LBHandle handle() const { return fHandle; }
    std::vector<std::int32_t> Values() const {
        std::vector<std::int32_t> v(static_cast<std::size_t>(GetCount()));
        for (std::int32_t i = 0; i < GetCount(); ++i) EXPECT_EQ(GetAt(i, &v[static_cast<std::size_t>(i)]), 1);
        return v;
    }
};

TEST(CArray, CapacityGrowsAndShrinksByTen) {
    TestArray a(4);
    EXPECT_EQ(a.GetCapacity(), 10);
    EXPECT_EQ(GetHandleSize(a.handle()), 40u);
    // The eleventh insert finds all ten places used and adds ten more: 20 x 4 = 80 bytes.
    for (std::int32_t i = 0; i < 11; ++i) ASSERT_EQ(a.InsertAt(i, &i), 1);
    EXPECT_EQ(a.GetCapacity(), 20);
    EXPECT_EQ(GetHandleSize(a.handle()), 80u);

    ASSERT_EQ(a.RemoveAt(10), 1);  // 10 elements left, capacity 20
    ASSERT_EQ(a.RemoveAt(0), 1);   // 20 - 10 is not above 10: keeps 20
    EXPECT_EQ(a.GetCapacity(), 20);
    ASSERT_EQ(a.RemoveAt(0), 1);   // 20 - 10 is above 9: shrinks to 10
    EXPECT_EQ(a.GetCapacity(), 10);
    EXPECT_EQ(GetHandleSize(a.handle()), 40u);
    // Of the values 0 to 10, index 10 went first and then index 0 twice, which took the values 0
    // and 1.
    EXPECT_EQ(a.Values(), (std::vector<std::int32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
}

// Random inserts, removals and stores against a vector, checking the contents
// and that the handle always holds exactly capacity x element size.
TEST(CArray, BehavesLikeAVector) {
    TestArray a(4);
    std::vector<std::int32_t> model;
    // The fixed seed gives the same steps on every run, so a failing step can be repeated.
    std::mt19937 rng(7);
    for (int step = 0; step < 3000; ++step) {
        const auto n = static_cast<std::int32_t>(model.size());
        const std::int32_t value = static_cast<std::int32_t>(rng());
        // Two of the four cases insert and one removes, so the array tends to grow and passes many
        // capacity steps in both directions.
        switch (rng() % 4) {
            case 0:
            case 1: {
                // An insert may also go at the count itself, hence n + 1 possible places; removals
                // and stores have n and are left out when the array is empty.
                auto at = static_cast<std::int32_t>(rng() % static_cast<unsigned>(n + 1));
                ASSERT_EQ(a.InsertAt(at, &value), 1);
                model.insert(model.begin() + at, value);
                break;
            }
            case 2:
                if (n) {
                    auto at = static_cast<std::int32_t>(rng() % static_cast<unsigned>(n));
                    ASSERT_EQ(a.RemoveAt(at), 1);
                    model.erase(model.begin() + at);
                }
                break;
            case 3:
                if (n) {
                    auto at = static_cast<std::int32_t>(rng() % static_cast<unsigned>(n));
                    ASSERT_EQ(a.SetAt(at, &value), 1);
                    model[static_cast<std::size_t>(at)] = value;
                }
                break;
        }
        ASSERT_EQ(a.GetCount(), static_cast<std::int32_t>(model.size()));
        ASSERT_LE(a.GetCount(), a.GetCapacity());
        ASSERT_EQ(GetHandleSize(a.handle()), static_cast<std::uint32_t>(a.GetCapacity()) * 4u);
    }
    EXPECT_EQ(a.Values(), model);
    if (!model.empty()) {
        // Find gives the first match, so if the last value also stands earlier, the earlier index
        // is the right answer.
        EXPECT_EQ(a.Find(&model.back()), static_cast<std::int32_t>(std::find(model.begin(), model.end(), model.back()) - model.begin()));
    }
}

TEST(CArray, RefusesIndexesOutOfRange) {
    AssertionBoxes boxes;
    TestArray a(4);
    for (std::int32_t v : {10, 20, 30}) a.InsertAt(a.GetCount(), &v);
    const std::int32_t seven = 7;
    // The calls run while this table is being filled, in the order written; the loop below only
    // compares the results.
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"GetAt(count)", [&] { std::int32_t out = -5; int r = a.GetAt(3, &out); EXPECT_EQ(out, -5); return r; }()},
        {"GetAt(-1)", [&] { std::int32_t out = -5; int r = a.GetAt(-1, &out); EXPECT_EQ(out, -5); return r; }()},
        {"SetAt(count)", a.SetAt(3, &seven)},
        {"SetAt(-1)", a.SetAt(-1, &seven)},
        {"InsertAt(count+1)", a.InsertAt(4, &seven)},
        {"InsertAt(-1)", a.InsertAt(-1, &seven)},
        {"RemoveAt(count)", a.RemoveAt(3)},
        {"RemoveAt(count+1)", a.RemoveAt(4)},
        {"RemoveAt(-1)", a.RemoveAt(-1)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, 0) << c.what;
    // Nine refused calls leave three boxes, so a result of 0 can also come without any assertion.
    EXPECT_EQ(boxes.Failures(), std::vector<std::string>(3, "n<=nElements, file CPTRARRA"));
    EXPECT_EQ(a.Values(), (std::vector<std::int32_t>{10, 20, 30}));
    EXPECT_EQ(a.Find(&seven), -1);
    const std::int32_t twenty = 20;
    EXPECT_EQ(a.Find(&twenty), 1);
}

TEST(CArray, SortLeavesTheHandleUnlocked) {
    TestArray a(4);
    for (std::int32_t v : {5, -1, 3, 9, 0}) a.InsertAt(0, &v);
    // Comparing twice gives -1, 0 or 1 without the overflow that a subtraction of distant values
    // could cause.
    a.Sort([](const void* x, const void* y) {
        const auto l = *static_cast<const std::int32_t*>(x), r = *static_cast<const std::int32_t*>(y);
        return (l > r) - (l < r);
    });
    EXPECT_EQ(a.Values(), (std::vector<std::int32_t>{-1, 0, 3, 5, 9}));
    EXPECT_EQ(HIsLocked(a.handle()), 0);
    // Five elements and ten more pass the capacity of 10, so the handle must be resized; a lock
    // left behind by Sort would make that fail.
    for (std::int32_t v = 0; v < 10; ++v) ASSERT_EQ(a.InsertAt(a.GetCount(), &v), 1);  // grows the handle
    EXPECT_EQ(a.GetCount(), 15);
}

TEST(CArray, FailedResizeChangesNothing) {
    AssertionBoxes boxes;
    TestArray a(4);
    for (std::int32_t v = 0; v < 10; ++v) a.InsertAt(v, &v);
    HandleState state;
    ASSERT_NE(HLock(a.handle(), &state), nullptr);  // a locked handle cannot be resized
    const std::int32_t extra = 99;
    // Count and capacity are both 10, so this insert cannot do without the resize that the lock
    // forbids.
    EXPECT_EQ(a.InsertAt(0, &extra), 0);
    EXPECT_EQ(a.GetCount(), 10);
    EXPECT_EQ(a.GetCapacity(), 10);
    EXPECT_EQ(boxes.Failures(), std::vector<std::string>{"rc==0, file CPTRARRA"});
    HUnlock(a.handle(), state);
    EXPECT_EQ(a.InsertAt(0, &extra), 1);
    EXPECT_EQ(a.GetCapacity(), 20);
}

TEST(CPtrArray, HoldsPointers) {
    CPtrArray a;
    EXPECT_EQ(a.GetElementSize(), sizeof(void*));
    int x = 1, y = 2;
    int* px = &x;
    int* py = &y;
    // InsertAt copies the element from the address it is given, so it gets the address of the
    // pointer variable, not the pointer itself.
    a.InsertAt(0, &px);
    a.InsertAt(1, &py);
    int* out = nullptr;
    ASSERT_EQ(a.GetAt(1, &out), 1);
    EXPECT_EQ(out, &y);
    EXPECT_EQ(a.Find(&px), 0);
}

TEST(CRectArray, HoldsSixteenByteRectangles) {
    CRectArray a;
    EXPECT_EQ(a.GetElementSize(), 16u);
    // 300000 does not fit in 16 bits and -2 needs its sign, so a narrowed coordinate would show.
    const std::int32_t rect[4] = {1, -2, 300000, 4};
    std::int32_t out[4] = {};
    a.InsertAt(0, rect);
    ASSERT_EQ(a.GetAt(0, out), 1);
    EXPECT_EQ(std::memcmp(rect, out, sizeof rect), 0);

    const ShortRect r{1, 2, -3, 4};
    ShortRect copy{};
    CopyShortRect(&r, &copy);
    EXPECT_EQ(std::memcmp(&r, &copy, sizeof r), 0);
}

// The first byte is the length and no null ends the text; p must not be null, which GetString
// returns for an index at the count.
std::string Str(tw::ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(CStringPtrArray, AddsAtTheFrontAndSorts) {
    const std::int32_t liveBefore = CRoot::LiveCount();
    auto* list = new CStringPtrArray;
    EXPECT_EQ(CRoot::LiveCount(), liveBefore + 1);
    // Each string goes in at index 0, so the list reads back in the reverse of the order of
    // adding.
    for (const char* s : {"b", "abc", "", "ab", "a"}) ASSERT_EQ(list->AddCString(s), 1);
    const unsigned char pascal[] = {3, 'a', 'b', 'd'};
    ASSERT_EQ(list->AddPString(pascal), 1);
    EXPECT_EQ(list->GetCount(), 6);
    std::vector<std::string> got;
    for (std::int32_t i = 0; i < list->GetCount(); ++i) got.push_back(Str(list->GetString(i)));
    EXPECT_EQ(got, (std::vector<std::string>{"abd", "a", "ab", "", "abc", "b"}));

    list->Sort(CStringPtrArray::Compare);
    got.clear();
    for (std::int32_t i = 0; i < list->GetCount(); ++i) got.push_back(Str(list->GetString(i)));
    EXPECT_EQ(got, (std::vector<std::string>{"", "a", "ab", "abc", "abd", "b"}));
    EXPECT_EQ(list->GetString(6), nullptr);

    DisposeObject(list);  // frees every string (the leak checker watches)
    EXPECT_EQ(CRoot::LiveCount(), liveBefore);
    DisposeObject(nullptr);
}

TEST(CStringPtrArray, LongCStringsKeep255Characters) {
    CStringPtrArray list;
    // A Pascal string has one length byte, so 255 of the 300 characters is the most it can keep.
    const std::string text(300, 'q');
    ASSERT_EQ(list.AddCString(text.c_str()), 1);
    EXPECT_EQ(Str(list.GetString(0)), std::string(255, 'q'));
}

}  // namespace
