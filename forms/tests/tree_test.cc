/*
 * Builds small trees of boxes in memory and checks how they are walked, searched, laid out and
 * taken apart. A parent's layout follows its children: rows added to a list make it taller, and
 * the boxes below it in the same parent move by the same amount. Bounds are relative to the
 * parent, in the order left, top, right, bottom. An inserted box belongs to its parent until
 * RemoveChild hands it back. The last tests cover the extra data kept on a box and the factory
 * that makes boxes from type codes.
 */
#include <gtest/gtest.h>

#include "tw/forms/CFixedList.h"
#include "tw/forms/CGroup.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CStringField.h"
#include "tw/foundation/Handles.h"

namespace tw::forms {
namespace {

// The box is allocated with new because the parent it is inserted into takes it over; the tests
// delete only boxes that were refused or removed.
CBox* Box(std::int16_t id, Rect r = {}) {
    CBox* b = new CBox;
    b->Init(0, id, r);
    return b;
}

TEST(BoxTree, ForEachChildVisitsByIdAndOpcode) {
    CGroup root;
    root.InsertChild(Box(5), -1);
    auto* inner = new CGroup;
    inner->Init(0, 5, Rect{});
    inner->InsertChild(Box(1), -1);
    inner->InsertChild(Box(2), -1);
    root.InsertChild(inner, -1);
    root.InsertChild(Box(6), -1);
    // The root holds box 5, group 5 with boxes 1 and 2, and box 6. The root itself is not counted:
    // ID 5 gives the box, the group and its two children, so 4.
    struct Case {
        std::int32_t id;
        int opcode;
        std::int32_t visited;
    } cases[] = {
        {5, 1, 4},   // both boxes with ID 5, and everything inside the group among them
        {-1, 1, 5},  // the whole subtree
        {-1, 5, 3},  // direct children only
        {-1, 0, 0},  // none selected
    };
    for (const auto& c : cases) EXPECT_EQ(ForEachChild(&root, c.id, c.opcode, nullptr, nullptr), c.visited);
    int calls = 0;
    // A result other than 0 ends the walk, and the box that ended it is counted: 3 of the 5.
    auto stopAtThird = [](CBox*, void* ctx) -> int { return ++*static_cast<int*>(ctx) == 3 ? 1 : 0; };
    EXPECT_EQ(ForEachChild(&root, -1, 1, stopAtThird, &calls), 3);
    EXPECT_EQ(calls, 3);
}

TEST(BoxTree, ChildLookupAndRemoval) {
    CGroup g;
    CBox* a = Box(1);
    CBox* b = Box(2);
    g.InsertChild(a, -1);
    g.InsertChild(b, -1);
    // Negative IDs count from the end: -1 is the last child, -2 the one before it, and going past
    // the first gives null.
    EXPECT_EQ(g.FindChildByID(-1), b);
    EXPECT_EQ(g.FindChildByID(-2), a);
    EXPECT_EQ(g.FindChildByID(-3), nullptr);
    EXPECT_EQ(g.GetSibling(nullptr, false), a);
    // With true the search runs backwards, and nothing stands before the first child.
    EXPECT_EQ(g.GetSibling(a, true), nullptr);
    // A stranger is neither removed nor destroyed.
    CBox stranger;
    g.RemoveChild(&stranger);
    g.DeleteChild(&stranger);
    EXPECT_EQ(g.GetNumChildren(), 2);
    g.RemoveChild(a);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(g.GetNumChildren(), 1);
    // Removal gave the box back to the test, so it has to be deleted here; b stays with the group.
    delete a;
}

TEST(BoxTree, FitToChildrenMovesLaterBoxesAndGrowsUpwards) {
    CGroup root;
    auto* group = new CGroup;
    group->Init(0, 1, Rect{10, 10, 110, 110});
    root.InsertChild(group, -1);
    CBox* at41 = Box(2, Rect{0, 41, 50, 60});
    CBox* at40 = Box(3, Rect{0, 40, 50, 45});
    group->InsertChild(at41, -1);
    group->InsertChild(at40, -1);
    CBox* after = Box(4, Rect{0, 200, 10, 210});
    root.InsertChild(after, -1);
    // Moves children whose top lies beyond 40 down by 10: 41 becomes 51, while a top of exactly 40
    // stays.
    group->FitToChildren(-1, 0, 40, 10);
    EXPECT_EQ(at41->GetBounds().top, 51);
    EXPECT_EQ(at40->GetBounds().top, 40);
    // The group keeps its corner at 10, 10 and shrinks to its children: 10 + 50 gives the right
    // edge 60, and 10 + 70 the bottom 80.
    EXPECT_EQ(group->GetBounds(), (Rect{10, 10, 60, 80}));
    EXPECT_EQ(after->GetBounds().top, 210);  // the parent moved its later child too
    // Form bounds add the group's corner: 10 + 51 is 61.
    EXPECT_EQ(at41->GetFormBounds(), (Rect{10, 61, 60, 80}));
}

TEST(BoxTree, FixedListCellsAndRowLimits) {
    CFixedList list;
    list.Init(0, 0, Rect{0, 0, 100, 200});
    for (int i = 0; i < 3; ++i) list.InsertRow(new CBox, -1);
    // InsertRow gives a row its place and its ID, so the boxes need no Init. Rows are 16 high
    // here, and the third runs from 32 to 48.
    EXPECT_EQ(list.GetChild(2)->GetBounds(), (Rect{0, 32, 100, 48}));
    EXPECT_EQ(list.GetChild(2)->GetID(), 2);
    struct Case {
        CFixedList* list;
        std::int32_t index;
        bool added;
    };
    CFixedList fixed;
    CBoxArray array;
    // The highest index accepted is 16000 for a plain list and 1024 for a CBoxArray. An index far
    // past the end of an empty list still adds just one row.
    for (auto c : {Case{&fixed, 16001, false}, Case{&fixed, 16000, true}, Case{&array, 1025, false},
                   Case{&array, 1024, true}}) {
        const std::int32_t before = c.list->GetNumChildren();
        CBox* row = new CBox;
        c.list->InsertRow(row, c.index);
        EXPECT_EQ(c.list->GetNumChildren() - before, c.added ? 1 : 0) << c.index;
        // A refused row was not taken over, so the caller still has to delete it.
        if (!c.added) delete row;
    }
    list.DeleteRow(7);  // outside the rows: nothing
    EXPECT_EQ(list.GetNumChildren(), 3);
}

// The envelope of a message: a label and a list per line, the next line starting where a list ends.
TEST(BoxTree, RowsAddedToAListMoveTheFieldsBelow) {
    for (const bool noRefit : {false, true}) {
        CGroup root;
        CBox* toLabel = Box(8, Rect{4, 42, 60, 58});
        auto* to = new CBoxArray;
        to->Init(attr::kActive | (noRefit ? attr::kNoRefit : 0), 9, Rect{62, 40, 436, 60});
        to->SetCellSpacing(0, 20);
        CBox* ccLabel = Box(10, Rect{4, 62, 60, 78});
        auto* cc = new CBoxArray;
        cc->Init(attr::kActive, 11, Rect{62, 60, 436, 80});
        CBox* subject = Box(7, Rect{62, 102, 436, 122});
        for (CBox* b : std::initializer_list<CBox*>{toLabel, to, ccLabel, cc, subject}) root.InsertChild(b, -1);
        // Cc gets its row before To grows, so the row has to travel with its list.
        cc->InsertRow(Box(0), -1);
        for (int i = 0; i < 3; ++i) to->InsertRow(Box(0), -1);
        if (noRefit) {
            EXPECT_EQ(cc->GetBounds().top, 60);  // bit 14: the list grows and the rest stays
            continue;
        }
        // Three rows of 20 need 60, and the list had 20, so it grows by 40 and the boxes starting
        // at or below its old bottom of 60 move by 40. Its label, at 42, stays.
        EXPECT_EQ(to->GetBounds(), (Rect{62, 40, 436, 100}));
        EXPECT_EQ(toLabel->GetBounds().top, 42);
        EXPECT_EQ(cc->GetBounds(), (Rect{62, 100, 436, 120}));
        EXPECT_EQ(ccLabel->GetBounds().top, 102);
        EXPECT_EQ(subject->GetBounds().top, 142);
        EXPECT_EQ(root.GetBounds().bottom, 162);
        // a press on each To row finds that row, and one below the rows finds Cc's
        for (std::int32_t row = 0; row < 3; ++row) EXPECT_EQ(root.FindBoxAt(100, 50 + 20 * row), to->GetChild(row));
        EXPECT_EQ(root.FindBoxAt(100, 110), cc->GetChild(0));
        // rows that go take the fields back up, never above the list's own height
        to->DeleteRow(2);
        // The first two deletions each take the boxes below up by 20; the last one moves nothing,
        // as the list is back at its own height of 20.
        to->DeleteRow(1);
        to->DeleteRow(0);
        EXPECT_EQ(to->GetBounds(), (Rect{62, 40, 436, 60}));
        EXPECT_EQ(cc->GetBounds().top, 60);
        EXPECT_EQ(subject->GetBounds().top, 102);
    }
}

// Two records may share an ID, and the one added last is found first.
TEST(ExtraData, FoundInReverseOrderAndEmptyKept) {
    CBox box;
    box.AddExtraData(7, "a", 1);
    box.AddExtraData(7, "b", 1);
    box.AddExtraData(8, nullptr, 0);
    ASSERT_NE(box.FindExtraData(7), nullptr);
    char c = 0;
    std::uint32_t n = 1;
    foundation::GetHandleData(box.FindExtraData(7)->data_, &c, &n);
    EXPECT_EQ(c, 'b');
    ASSERT_NE(box.FindExtraData(8), nullptr);
    // Data of length 0 still gets a real handle, so an empty record can be told from none.
    EXPECT_NE(box.FindExtraData(8)->data_, 0u);
    EXPECT_EQ(foundation::GetHandleSize(box.FindExtraData(8)->data_), 0u);
}

// The codes from kFirst to kLast may have no gaps. The group flag in the class table must agree
// with what the object says of itself, so a new class has to be right in both places.
TEST(Factory, EveryCodeMakesItsClassAndNothingElse) {
    for (int c = 0; c < 300; ++c) {
        CBox* b = CBox::CreateByType(c);
        if (c < code::kFirst || c > code::kLast) {
            EXPECT_EQ(b, nullptr) << c;
            continue;
        }
        ASSERT_NE(b, nullptr) << c;
        EXPECT_EQ(b->GetBoxType(), c);
        EXPECT_EQ(b->IsGroup(), FindClass(c)->group);
        delete b;
    }
}

}  // namespace
}  // namespace tw::forms
