// A user's unread marks and the item-slot bitmap, the stored bytes checked
// against a reader written from the layout (unread.py).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tw/sessions/UnreadTable.h"
#include "tw/testsupport/RunCommand.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::sessions {
namespace {

std::string Oracle(const UnreadTable& t) {
    tw::testing::TempFolder temp;
    std::string path = temp / "unread";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(t.Bytes().data()), std::streamsize(t.Bytes().size()));
    int status = -1;
    std::string out =
        tw::testing::RunCommand("/usr/bin/python3 " TW_SOURCE_DIR "/sessions/tests/unread.py " + path, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

TEST(Unread, AFirstVisitIsUnreadAndReadingAddsTheEntry) {
    UnreadTable t;
    // The container is unread while the conference has any item.
    EXPECT_EQ(t.Test(1, 300, 0, 0, UnreadTable::kContainer, 5), 1);
    EXPECT_EQ(t.Test(1, 300, 0, 0, UnreadTable::kContainer, 0), 0);
    EXPECT_EQ(t.Count(), 0);
    // Listing items: every item is unread the first time.
    EXPECT_EQ(t.Test(1, 300, 4, 3, UnreadTable::kItem, 5), 1);
    EXPECT_EQ(t.Test(1, 300, 5, 1791, UnreadTable::kItem, 5), 1);
    int was = 0;
    ASSERT_EQ(t.MarkRead(1, 300, 4, 3, &was, 100), 0);
    EXPECT_EQ(was, 1);
    EXPECT_EQ(Oracle(t), "1 300 4 1791\n");
    // Slot 1,791 keeps the container unread; reading it clears it.
    EXPECT_EQ(t.Test(1, 300, 0, 0, UnreadTable::kContainer, 4), 1);
    ASSERT_EQ(t.MarkRead(1, 300, 5, 1791, &was, 100), 0);
    EXPECT_EQ(was, 1);
    EXPECT_EQ(t.Test(1, 300, 0, 0, UnreadTable::kContainer, 5), 0);
    EXPECT_EQ(t.Test(1, 300, 0, 0, UnreadTable::kContainer, 6), 1);  // a newer item
    EXPECT_EQ(t.Test(1, 300, 4, 3, UnreadTable::kItem, 5), 0);
    // Read twice: not unread the second time.
    ASSERT_EQ(t.MarkRead(1, 300, 4, 3, &was, 100), 0);
    EXPECT_EQ(was, 0);
    // A bad SysID leaves the marks.
    ASSERT_EQ(t.MarkRead(1, 300, 100, 7, &was, 100), 0);
    EXPECT_EQ(Oracle(t), "1 300 5 -\n");
    // Unread again; a conference without entry gives 1019.
    EXPECT_EQ(t.MarkUnread(1, 300, 40), 0);
    EXPECT_EQ(t.MarkUnread(2, 300, 40), 1019);
    ASSERT_EQ(t.Reset(2, 9, 77), 0);
    EXPECT_EQ(Oracle(t), "1 300 5 40\n2 9 77 -\n");
    // The bytes load back; a size that disagrees with the count does not.
    UnreadTable copy;
    EXPECT_TRUE(copy.Load(t.Bytes()));
    EXPECT_EQ(copy.Bytes(), t.Bytes());
    std::vector<std::uint8_t> cut = t.Bytes();
    cut.pop_back();
    EXPECT_FALSE(copy.Load(cut));
    EXPECT_EQ(copy.Count(), 0);
}

TEST(Unread, MaskDropsTheMarksOfSlotsTheContainerNoLongerUses) {
    UnreadTable t;
    for (int slot : {3, 40, 1791}) ASSERT_EQ(t.Test(1, 300, 5, slot, UnreadTable::kItem, 5), 1);
    ASSERT_EQ(t.Test(2, 9, 5, 3, UnreadTable::kItem, 5), 1);
    int was = 0;
    ASSERT_EQ(t.MarkRead(1, 300, 5, 3, &was, 100), 0);  // seen up to 5: only the marks count
    EXPECT_EQ(t.Test(1, 300, 0, 0, UnreadTable::kContainer, 5), 1);
    // The container still uses slot 1,791; slot 40's item is gone.
    std::uint32_t used[UnreadTable::kSlotWords] = {};
    UnreadTable::SlotSet(used, 3);
    UnreadTable::SlotSet(used, 1791);
    EXPECT_TRUE(t.Mask(1, 300, used));
    EXPECT_EQ(Oracle(t), "1 300 5 1791\n2 9 0 3\n");
    EXPECT_FALSE(t.Mask(1, 300, used));  // nothing more to drop
    EXPECT_EQ(t.Test(1, 300, 0, 0, UnreadTable::kContainer, 5), 1);
    // Every slot gone: no mark keeps the container unread; a conference without entry is left
    // alone.
    std::uint32_t none[UnreadTable::kSlotWords] = {};
    EXPECT_TRUE(t.Mask(1, 300, none));
    EXPECT_EQ(t.Test(1, 300, 0, 0, UnreadTable::kContainer, 5), 0);
    EXPECT_FALSE(t.Mask(7, 7, none));
    EXPECT_EQ(Oracle(t), "1 300 5 -\n2 9 0 3\n");
}

TEST(Unread, SlotAllocTakesTheLowestFreeSlotUntilFull) {
    std::uint32_t words[UnreadTable::kSlotWords] = {};
    words[0] = 0xFFFFFFFFu;
    words[1] = 0xFFFFFFF7u;  // slot 35 free
    EXPECT_EQ(UnreadTable::SlotAlloc(words), 35);
    EXPECT_EQ(UnreadTable::SlotAlloc(words), 64);
    for (auto& w : words) w = 0xFFFFFFFFu;
    UnreadTable::SlotClear(words, 1791);
    EXPECT_FALSE(UnreadTable::SlotTest(words, 1791));
    EXPECT_EQ(UnreadTable::SlotAlloc(words), 1791);
    EXPECT_EQ(UnreadTable::SlotAlloc(words), -1);
    UnreadTable::SlotSet(words, 1792);  // out of range: no effect, no write past the map
    EXPECT_FALSE(UnreadTable::SlotTest(words, -1));
}

}  // namespace
}  // namespace tw::sessions
