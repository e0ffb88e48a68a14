// The item list pane on a real X server: a mailbox's items as rows with columns and as icons at
// their places, each compared with its reviewed picture, and the column heads sorting.
#include <cstring>
#include <string>
#include <vector>

#include "XWindowFixture.h"
#include "tw/client/CFileList.h"
#include "tw/client/ItemPane.h"
#include "tw/client/ObjectWindows.h"

namespace tw::client {
namespace {

struct Item {
    std::uint8_t kind;
    std::int16_t icon, size, v, h;
    bool unread;
    const char* name;
    const char* subject;
    std::uint32_t date;
};

// Items of four kinds, dated a day apart, placed in two rows of icons (72-dpi units).
const Item kItems[] = {
    {4, 23032, 3, 10, 10, true, "Alice", "Lunch on Friday", 3900000000u},
    {6, 17044, 120, 10, 90, false, "Report.txt", "Figures", 3900086400u},
    {2, 26093, 1, 10, 170, false, "Archive", "", 3900172800u},
    {17, 7014, 2, 80, 10, false, "Bob", "Expenses form", 3900259200u},
};

class ItemPaneOnX : public ObjectWindowsOnX {
protected:
    void Fill(CFileList& box) {
        for (std::int16_t i = 0; i < std::int16_t(sizeof kItems / sizeof kItems[0]); ++i) {
            const Item& it = kItems[i];
            std::vector<std::uint8_t> m(8 + kServerItemSize + 1, 0);
            std::int16_t head[4] = {12, kDataItemRecord, i, 0};
            std::memcpy(m.data(), head, 8);
            std::uint8_t* r = m.data() + 8;
            r[0] = it.kind;
            std::memcpy(r + 1, &it.date, 4);
            std::uint16_t flags = it.unread ? 0x8000 : 0;
            std::memcpy(r + 5, &flags, 2);
            std::memcpy(r + 7, &it.v, 2);
            std::memcpy(r + 9, &it.h, 2);
            std::memcpy(r + 11, &it.icon, 2);
            std::memcpy(r + 13, &it.size, 2);
            // the server names a message's item by its subject and puts its sender beside it
            const bool message = it.kind == 4;
            const char* serverName = message ? it.subject : it.name;
            const char* serverText = message ? it.name : it.subject;
            r[15] = std::uint8_t(std::strlen(serverName));
            std::memcpy(r + 16, serverName, r[15]);
            r[47] = std::uint8_t(std::strlen(serverText));
            std::memcpy(r + 48, serverText, r[47]);
            box.Reply(8, m.data(), int(m.size()));
        }
    }
    // Opens the mailbox's window with its items and waits until the pane shows.
    CItemPane* Open(CFileList& box) {
        Fill(box);
        auto* w = new CFileListWindow();
        winds.push_back(w);
        EXPECT_EQ(w->OpenOn(box, fw::Rect{30, 30, 630, 230}, "MailBox"), 0);
        window = w;
        EXPECT_TRUE(ui::test::PumpUntil([&] { return w->Rows() && ws.IsWindowVisible(w->Rows()->Hwnd()); }));
        return w->Rows();
    }
    std::vector<std::string> Names(const CFileList& box) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < box.Items().Count(); ++i) out.push_back(box.Items().At(i).NameText());
        return out;
    }
    CFileListWindow* window = nullptr;
};

TEST_F(ItemPaneOnX, RowsWithColumnsAndIconsAtTheirPlaces) {
    CFileList mailbox;
    CItemPane* pane = Open(mailbox);
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->GetCount(), 4);
    fw::CWind* w = window;
    // a click on the date head sorts by date, so the pictures do not depend on arrival
    pane->SortByColumn(kSortDate);
    int width = 0;
    std::string rgb = Shot(w, "item-list", &width);
    // the folder's yellow: the icons are drawn
    EXPECT_GT(Count(rgb, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r > 0xF0 && g > 0xC0 && b < 0x80; }), 20);
    long differ = DifferFromGolden(w, "item-list");
    EXPECT_TRUE(differ >= 0 && differ < 40) << differ << " pixels differ from the reviewed item list";

    EXPECT_EQ(pane->DoCommand(kCmdViewIcons), 1);
    EXPECT_EQ(pane->View(), CItemPane::kViewIcons);
    ws.PumpPending();
    // an icon sits 16 pixels right of its place, its bottom 29 below (96/72 of the wire's units)
    const fw::Rect r = pane->ItemRect(std::size_t(mailbox.Items().Find(1)));
    const fw::Rect first = pane->ItemRect(std::size_t(mailbox.Items().Find(0)));
    EXPECT_GE(first.left, 0);  // labels never start left of the pane
    EXPECT_EQ((r.left + r.right) / 2 - (first.left + first.right) / 2, 90 * 96 / 72 - 10 * 96 / 72);
    EXPECT_EQ(r.bottom - pane->RowHeight(), 10 * 96 / 72 + 29);
    EXPECT_EQ(pane->ItemAt((r.left + r.right) / 2, r.top + 5), mailbox.Items().Find(1));
    Shot(w, "item-icons", &width);
    differ = DifferFromGolden(w, "item-icons");
    EXPECT_TRUE(differ >= 0 && differ < 40) << differ << " pixels differ from the reviewed icon view";
}

// Column heads: a first click sorts by the column, a second reverses, another column starts
// ascending again; ties (same size) fall back to date.
TEST_F(ItemPaneOnX, ColumnHeadsSortAndReverse) {
    CFileList mailbox;
    CItemPane* pane = Open(mailbox);
    ASSERT_NE(pane, nullptr);
    const auto edges = CItemPane::ColumnEdges(7);
    EXPECT_EQ(edges[3], 40);
    EXPECT_EQ(edges[4], 40 + 26 * 7);
    EXPECT_EQ(edges[8], 40 + (26 + 6 + 34 + 11 + 11) * 7);
    const struct {
        std::int32_t key;
        std::int32_t sortAfter;
        std::vector<std::string> order;
    } clicks[] = {
        {kSortName, kSortName, {"Alice", "Archive", "Bob", "Report.txt"}},
        {kSortName, kSortName | kSortReverse, {"Report.txt", "Bob", "Archive", "Alice"}},
        {kSortSize, kSortSize, {"Archive", "Bob", "Alice", "Report.txt"}},
        {kSortSubject, kSortSubject, {"Archive", "Bob", "Report.txt", "Alice"}},
        {kSortDate, kSortDate, {"Alice", "Report.txt", "Archive", "Bob"}},
        {kSortDate, kSortDate | kSortReverse, {"Bob", "Archive", "Report.txt", "Alice"}},
    };
    for (const auto& c : clicks) {
        pane->SortByColumn(c.key);
        EXPECT_EQ(mailbox.Items().SortKey(), c.sortAfter);
        EXPECT_EQ(Names(mailbox), c.order) << c.key;
    }
    // each head's key is found under its column; nothing right of the last
    EXPECT_EQ(pane->ColumnKeyAt(5), kSortIcon);
    EXPECT_EQ(pane->ColumnKeyAt(50), kSortName);
    EXPECT_EQ(pane->ColumnKeyAt(5000), 0);
    // a press on the head row sorts; on a row it selects that row alone
    pane->MouseDown(50, 2);
    EXPECT_EQ(mailbox.Items().SortKey(), kSortName);
    pane->MouseDown(50, pane->HeadHeight() + 3 + pane->RowHeight() + 2);
    std::int32_t selected[4];
    ASSERT_EQ(pane->GetSelection(selected, 4), 1);
    EXPECT_EQ(selected[0], 1);
}

// A second click on a row opens it only when it follows the row's own click: a click elsewhere in
// between (another window's close box, say) makes it a plain click, which on the label of the one
// selected item starts renaming it.
TEST_F(ItemPaneOnX, ASecondClickOpensOnlyRightAfterTheRowsOwnClick) {
    CFileList mailbox;
    CItemPane* pane = Open(mailbox);
    ASSERT_NE(pane, nullptr);
    fw::InputState& in = fw::gInput;
    in.rightButton = in.shift = in.ctrl = false;
    const fw::Rect label = pane->LabelRect(1);
    const std::int32_t x = (label.left + label.right) / 2, y = (label.top + label.bottom) / 2;
    // press (at screen 200,150 say) and release on the row, then the row once more
    auto press = [&](std::uint32_t ticks) {
        in.eventTicks = ticks;
        in.downX = 200;
        in.downY = 150;
        pane->MouseDown(x, y);
    };
    auto release = [&](std::uint32_t ticks, std::int32_t sx, std::int32_t sy) {
        in.lastUpTicks = ticks;
        in.lastUpX = sx;
        in.lastUpY = sy;
    };
    const struct {
        const char* what;
        std::int32_t upX, upY;  // where the release before the second press was
        bool opens;
    } cases[] = {
        {"released on the row", 201, 149, true},
        {"released on a close box far away", 620, 12, false},
    };
    std::uint32_t t = 100000;
    for (const auto& c : cases) {
        pane->MouseDown(-50, pane->HeadHeight() + 2000);  // a press on no item clears the selection
        t += 1000;
        press(t);
        release(t + 5, 200, 150);
        ASSERT_EQ(pane->Renamer(), nullptr) << c.what;
        release(t + 10, c.upX, c.upY);
        press(t + 15);
        std::int32_t selected[4];
        ASSERT_EQ(pane->GetSelection(selected, 4), 1) << c.what;
        EXPECT_EQ(selected[0], 1) << c.what;
        // an open leaves the label alone; a plain click on the selected label edits it
        EXPECT_EQ(pane->Renamer() == nullptr, c.opens) << c.what;
        if (pane->Renamer()) {
            pane->Renamer()->Finish(false);
            ws.PumpPending();
        }
        t += 1000;
    }
}

}  // namespace
}  // namespace tw::client
