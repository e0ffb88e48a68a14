// The form's tree as the form pane walks it: focus order, directions, rows and values by id.
#include <gtest/gtest.h>

#include <cstring>

#include "Helpers.h"
#include "tw/forms/CFormModel.h"
#include "tw/forms/CStringField.h"

namespace tw::forms {
namespace {

// Fields 1 to 3 on a first line, a group with 4 and 5 below, a box-array list 6, field 7 that can
// never be active, hidden field 8, a default button 9.
const char* kFixture =
    "form 'TWft' 1 { Bounds 0 0 400 300\n"
    "  CStringField { ID 1 Bounds 10 10 90 30 Attrs 0x800 }\n"
    "  CStringField { ID 2 Bounds 110 10 190 30 Attrs 0x800 }\n"
    "  CNumeric { ID 3 Bounds 210 10 290 30 Attrs 0x800 }\n"
    "  CGroup { ID 20 Bounds 0 50 300 100 Attrs 0x800\n"
    "    CStringField { ID 4 Bounds 10 0 90 20 Attrs 0x800 }\n"
    "    CStringField { ID 5 Bounds 110 0 190 20 Attrs 0x800 } }\n"
    "  CBoxArray { ID 6 Bounds 10 110 200 170 ChildType 17 Attrs 0x800 vOffset 20 }\n"
    "  CStringField { ID 7 Bounds 10 180 90 200 Attrs 0x880 }\n"
    "  CStringField { ID 8 Bounds 110 180 190 200 Attrs 0x900 }\n"
    "  CButton { ID 9 Bounds 300 250 380 280 Attrs 0x8800 Cmd 100 h \"OK\" }\n"
    "}";

// Compiles the fixture text anew for each test and loads it into a model of its own, so rows
// added, fields hidden or focus moved in one test do not reach the next.
class Focus : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use the form without
    // checking that it loaded.
    void SetUp() override {
        std::string errors;
        const std::string f = testing::CompileForm(kFixture, &errors);
        ASSERT_FALSE(f.empty()) << errors;
        ASSERT_EQ(form.IByBytes(f.data(), std::uint32_t(f.size())), 0);
    }
    // Null becomes -1, which lets the case tables state "no field" as a plain number.
    std::int16_t Id(CBox* b) { return b ? b->GetID() : -1; }
    CFormModel form;
};

// Tab enters the group, so 3 leads to 4, and from 5 it passes the still empty list 6, field 7 and
// hidden 8 to reach 9.
TEST_F(Focus, TabOrderSkipsWhatCannotBeActiveAndWraps) {
    struct Case {
        std::int16_t from;
        bool backward;
        std::int16_t next;
    } cases[] = {
        {1, false, 2}, {3, false, 4}, {5, false, 9}, {9, false, 1}, {1, true, 9}, {4, true, 3}, {9, true, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(Id(form.TabNextField(form.FindField(c.from), c.backward)), c.next) << c.from;
    EXPECT_EQ(form.DefaultButtonId(), 9);
}

// With a single candidate the walk comes round to its start and answers null, not the starting
// field itself.
TEST_F(Focus, ATreeWithOneFieldOffersNoOtherAndAnEmptyOneNone) {
    CFormModel one;
    const std::string f = testing::CompileForm("form 'TWft' 1 { CGroup { } CStringField { ID 1 } CGroup { } CBox { ID 2 Attrs 0x80 } }");
    ASSERT_EQ(one.IByBytes(f.data(), std::uint32_t(f.size())), 0);
    EXPECT_EQ(one.TabNextField(one.FindField(1), false), nullptr);
    CFormModel empty;
    const std::string e = testing::CompileForm("form 'TWft' 1 { CGroup { CGroup { } } CBox { Attrs 0x100 } }");
    ASSERT_EQ(empty.IByBytes(e.data(), std::uint32_t(e.size())), 0);
    EXPECT_EQ(empty.TabNextField(nullptr, false), nullptr);
    EXPECT_FALSE(empty.SelectFirstField());
}

// Keys 37 to 40 are left, up, right and down. Bounds inside a group count from the group's corner:
// field 4 lies at top 50 in the form, below field 1. Unlike Tab, arrows do not wrap, hence the -1
// cases.
TEST_F(Focus, ArrowsFindTheNearestFieldInTheirDirection) {
    struct Case {
        std::int16_t from;
        int key;
        std::int16_t nearest;
    } cases[] = {
        {1, 39, 2}, {2, 37, 1}, {1, 40, 4}, {5, 38, 2}, {1, 38, -1}, {1, 37, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Id(form.FindNearestField(c.key, form.FindField(c.from)->GetFormBounds())), c.nearest)
            << c.from << " " << c.key;
}

TEST_F(Focus, RowsAndValuesById) {
    const char* rows[] = {"alpha", "beta", "gamma"};
    // Index -1 with the add flag set appends a row.
    for (const char* r : rows) EXPECT_EQ(form.SetOrAddFieldData(6, r, std::int32_t(std::strlen(r)), -1, true), 0);
    Rect b;
    ASSERT_TRUE(form.GetFieldBounds(6, 0, &b));
    EXPECT_EQ(b, (Rect{10, 110, 200, 130}));
    form.SetActiveField(form.FindBox(6, 1));
    std::int16_t id = 0, index = 0;
    ASSERT_EQ(form.GetActiveFieldIDs(&id, &index), 0);
    EXPECT_EQ(id, 6);
    EXPECT_EQ(index, 1);
    // Taken before the removal, because row ids are positions: this box is row 2 now and row 1
    // afterwards.
    CBox* third = form.FindBox(6, 2);
    ASSERT_EQ(form.RemoveListRow(6, 1), 0);
    EXPECT_EQ(form.ActiveField(), third);  // the focus moved on to the next row, now row 1
    EXPECT_EQ(third->GetID(), 1);
    EXPECT_EQ(form.RemoveListRow(6, 7), -1);
    EXPECT_EQ(form.SetOrAddFieldData(1, "x", 1, -1, true), -1);  // not a group
    EXPECT_EQ(form.SetOrAddFieldData(77, "x", 1, 0, false), -1);

    // The count goes in as the buffer's size and comes back as a length: 0 asks only for the
    // stored size, 4, and 2 fetches just "ab".
    std::uint32_t n = 4;
    EXPECT_EQ(form.GetExtraData(1, 0, 300, const_cast<char*>("abcd"), &n, true), 0);
    char out[8] = {};
    n = 0;
    EXPECT_EQ(form.GetExtraData(1, 0, 300, out, &n, false), 0);
    EXPECT_EQ(n, 4u);
    n = 2;
    EXPECT_EQ(form.GetExtraData(1, 0, 300, out, &n, false), 0);
    EXPECT_EQ(std::string(out, n), "ab");
    EXPECT_EQ(form.GetExtraData(1, 0, 301, out, &n, false), -1);

    form.ShowField(9, false);
    EXPECT_FALSE(form.PressDefaultButton());
}

// Indexes 0 to 1024 fill the list with 1025 rows; the next one gets -2, distinct from the -1 for a
// field that cannot take rows.
TEST_F(Focus, AListRefusesRowsPastItsLimit) {
    for (int i = 0; i < 1025; ++i) ASSERT_EQ(form.SetOrAddFieldData(6, "r", 1, -1, true), 0) << i;
    EXPECT_EQ(form.SetOrAddFieldData(6, "r", 1, -1, true), -2);
}

}  // namespace
}  // namespace tw::forms
