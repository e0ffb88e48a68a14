// The desktop a login opens: its ObjID in the login reply, its items sent after
// the reply without a request, ObjID 0 naming it, the mailbox it lists told as
// the user's own, and its timed refresh, which sends it again only when its items
// changed.
#include <gtest/gtest.h>

#include <algorithm>

#include <tuple>

#include "ObjectFixture.h"
#include "tw/kernel/Locks.h"
#include "tw/kernel/SysFiles.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/SessionEnd.h"

namespace tw::sessions::test {
namespace {

constexpr std::uint32_t kDesktopFolder = 100;
constexpr std::uint32_t kMailboxFolder = 101;

// A directory whose users' desktop lists their mailbox and one folder of the store.
class DesktopDirectory : public FakeDirectory {
public:
    Result OpenDesktop(const LoginAccount&, kernel::OCB** desktop, kernel::OCB** mailbox) override {
        if (Result r = kernel::ObjOpen(Spec(1, kDesktopFolder, "ENInfo", kernel::kObjDeskTop), desktop, 3, 0, 0))
            return r;
        return kernel::ObjOpen(Spec(1, kMailboxFolder, "ENInfo", kernel::kObjConference), mailbox, 3, 0, 0);
    }
};

class DesktopTest : public ObjOpenTest {
protected:
    DesktopDirectory desk;
    std::vector<Reply> login;

    void SetUp() override {
        SessionTest::SetUp();
        savedStore = kernel::SetObjStore(&store);
        savedReplies = kernel::SetSessionReplies(&SessionLinkReplies());
        // A container's item names the "ENInfo" of its folder.
        kernel::ItemRec box = tw::testing::NamedItem(kernel::kObjConference, "MailBox", 1, kMailboxFolder);
        kernel::ItemRec folder = tw::testing::NamedItem(kernel::kObjFolder, "Projects", 1, 102);
        for (kernel::ItemRec* r : {&box, &folder}) SetPString(r->objName, "ENInfo");
        store.files[{1, kDesktopFolder, "ENInfo"}] = tw::testing::ContainerBytes({box, folder}, kernel::kObjDeskTop);
        store.files[{1, kMailboxFolder, "ENInfo"}] = tw::testing::ContainerBytes({}, kernel::kObjConference);
        store.files[{1, 102, "ENInfo"}] = tw::testing::ContainerBytes({});
        desk.Add("anne", "secret", 1001);
        SetLoginDirectory(&desk);
        s.memoryQuota = 1 << 20;
        login = Login("anne", "secret", 13, 2200);
        ASSERT_EQ(s.state, kernel::kSessLoggedIn) << (login.empty() ? -1 : login[0].Word(0));
    }
    // The data replies (8 and 24) of objId among replies: (code, data type, index).
    static std::vector<std::tuple<int, int, int>> DataOf(const std::vector<Reply>& replies, int objId) {
        std::vector<std::tuple<int, int, int>> out;
        for (const Reply& r : replies)
            if ((r.code == 8 || r.code == 24) && r.Word(0) == objId) out.emplace_back(r.code, r.Word(2), r.Word(4));
        return out;
    }
    // Runs the background polls past the next timed check (every 200th poll).
    std::vector<Reply> PollPastCheck() { return Pump(205); }
};

TEST_F(DesktopTest, TheLoginReplyNamesTheDesktopWhoseItemsFollowUnasked) {
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].Word(0), 0);
    const int desktop = login[0].Word(2);
    EXPECT_EQ(desktop, 10);  // the session's first object
    std::vector<Reply> sent = Drain();
    using D = std::tuple<int, int, int>;
    EXPECT_EQ(DataOf(sent, desktop), (std::vector<D>{{8, 1, 0}, {8, 1, 1}, {24, 24, 0}}));
    // The mailbox is open but not sent; its ObjID is taken.
    auto* mailbox = static_cast<kernel::OCB*>(s.mailboxOCB);
    ASSERT_NE(mailbox, nullptr);
    EXPECT_EQ(mailbox->objID, 11);
    EXPECT_EQ(mailbox->list, kernel::kUnlinkOpenList);
    EXPECT_EQ(kernel::IsCurrentUser(1, kMailboxFolder), 1);
    EXPECT_EQ(kernel::IsCurrentUser(1, 1001), 0);  // the user's directory id names no folder
    kernel::OCB* own = nullptr;
    EXPECT_EQ(kernel::FindOwnMailboxOCB(&own), 1);
    EXPECT_EQ(own, mailbox);
}

TEST_F(DesktopTest, ItemsOfTheDesktopOpenByItsObjIDAndByObjIDZero) {
    Drain();
    // Opening the mailbox item: told as the user's own mailbox (24), with the create right.
    struct Case {
        int objId, index;
        int told;
    } cases[] = {{10, 0, 24}, {0, 0, 24}, {0, 1, 2}, {10, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.objId) + "/" + std::to_string(c.index));
        std::vector<Reply> r = Open(c.objId, c.index);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0].code, 7);
        EXPECT_EQ(r[0].Word(0), 0);
        EXPECT_EQ(r[0].body[2], c.told);
        kernel::OCB* opened = FindOCBByNumber(r[0].Word(4), nullptr);
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->rights[0] & kernel::kRightCreate) << "a container opened from the user's desktop";
        Drain();
    }
    // Past the desktop's items: 1020.
    std::vector<Reply> r = Open(0, 2);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].Word(0), 1020);
}

TEST_F(DesktopTest, TheDesktopIsSentAgainOnlyWhenItsItemsChanged) {
    Drain();
    auto* desktop = static_cast<kernel::OCB*>(s.desktopOCB);
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->refreshInterval, kDesktopRefresh);
    // Unchanged after its interval: nothing is sent.
    clock.AdvanceMs(std::int64_t(kDesktopRefresh + 1) * 1000);
    EXPECT_TRUE(DataOf(PollPastCheck(), 10).empty());
    EXPECT_EQ(s.sendQueue, nullptr);
    // An item renamed in the store: the next check after the interval sends the desktop again.
    std::uint32_t offset = 0;
    kernel::ItemRec rec{};
    ASSERT_EQ(kernel::ReadItemRec(*desktop->ofr, 1, &offset, rec), 0);
    SetPString(rec.name, "Archive");
    ASSERT_EQ(kernel::WriteItemRec(*desktop->ofr, offset, rec), 0);
    EXPECT_TRUE(DataOf(PollPastCheck(), 10).empty()) << "before the interval has passed again";
    clock.AdvanceMs(std::int64_t(kDesktopRefresh + 1) * 1000);
    std::vector<Reply> again = PollPastCheck();
    std::vector<Reply> rest = Drain();
    again.insert(again.end(), rest.begin(), rest.end());
    using D = std::tuple<int, int, int>;
    EXPECT_EQ(DataOf(again, 10), (std::vector<D>{{8, 1, 0}, {8, 1, 1}, {24, 24, 0}}));
    EXPECT_EQ(desktop->objID, 10) << "the desktop keeps its ObjID";
}

TEST_F(DesktopTest, SessionEndForgetsTheDesktopAndTheMailbox) {
    Drain();
    EndConnection(false);
    EXPECT_EQ(s.desktopOCB, nullptr);
    EXPECT_EQ(s.mailboxOCB, nullptr);
    EXPECT_EQ(kernel::IsCurrentUser(1, kMailboxFolder), 0);
}

// The mailbox's item on the desktop shows the mailbox icon to clients that know it: set at the
// first login of such a client and marked in the account, so an icon the user chooses later
// stays; an older client's login neither sets nor marks it. Other items keep their icons.
TEST_F(DesktopTest, TheMailboxItemTakesTheMailboxIconOnceForClientsThatShowIt) {
    Drain();
    auto icon = [&](int index) {
        const std::vector<std::uint8_t>& bytes = store.files[{1, kDesktopFolder, "ENInfo"}];
        kernel::DirHeader h;
        std::memcpy(&h, bytes.data(), sizeof h);
        kernel::ItemRec rec;
        std::memcpy(&rec, bytes.data() + h.firstItem + std::size_t(index) * kernel::kItemRecSize, sizeof rec);
        return int(rec.value20);
    };
    auto setIcon = [&](int value) {
        std::vector<std::uint8_t>& bytes = store.files[{1, kDesktopFolder, "ENInfo"}];
        kernel::DirHeader h;
        std::memcpy(&h, bytes.data(), sizeof h);
        const std::uint16_t v = std::uint16_t(value);
        std::memcpy(bytes.data() + h.firstItem + offsetof(kernel::ItemRec, value20), &v, 2);
    };
    // Logs out and in again; with forget, the account has lost its mark meanwhile.
    auto again = [&](int version, bool forget = false) {
        EndConnection(false);
        // the line's reset closes what the session had open
        for (void** head : {&s.openList, &s.sendQueue})
            while (auto* o = static_cast<kernel::OCB*>(*head)) ASSERT_EQ(kernel::CloseObj(o, o->list, 0, 0), 0);
        if (forget) desk.users["anne"].mailboxIconSet = false;
        Connect();
        s.memoryQuota = 1 << 20;
        std::vector<Reply> r = Login("anne", "secret", 13, version);
        EXPECT_EQ(s.state, kernel::kSessLoggedIn) << (r.empty() ? -1 : r[0].Word(0));
        Drain();
    };
    const int projects = icon(1);
    EXPECT_EQ(icon(0), 23009);
    EXPECT_TRUE(desk.users["anne"].mailboxIconSet);
    // The user's own choice stays.
    setIcon(4711);
    again(2200);
    EXPECT_EQ(icon(0), 4711);
    // An older client does not ask for it, and the mark waits for one that does.
    again(1913, true);
    EXPECT_EQ(icon(0), 4711);
    EXPECT_FALSE(desk.users["anne"].mailboxIconSet);
    again(1914);
    EXPECT_EQ(icon(0), 23009);
    EXPECT_TRUE(desk.users["anne"].mailboxIconSet);
    EXPECT_EQ(icon(1), projects);
}

// How a client shows a container (update kind 17 with the attributes alone): its view and sort
// come back with its next open, its icon goes to its item on the desktop, which the session is
// told of; its settings of delivery stay. A view with bits beside its value and flag changes
// nothing.
TEST_F(DesktopTest, AContainersViewSortAndIconComeBackAndItsSettingsStay) {
    Drain();
    std::vector<Reply> opened = Open(10, 1);
    ASSERT_FALSE(opened.empty());
    ASSERT_EQ(opened[0].Word(0), 0);
    const int projects = opened[0].Word(4);
    Drain();
    kernel::OCB* folder = FindOCBByNumber(std::int16_t(projects), nullptr);
    ASSERT_NE(folder, nullptr);
    folder->rightsWord |= kWriteRights;
    kernel::RecordPut32(folder->ofr->header, kernel::kDirSizeLimitAt, 64);
    auto attributes = [&](std::uint8_t view, std::uint8_t sort, std::uint16_t icon) {
        std::uint8_t body[comm::kMaxMessage] = {};
        const std::int16_t head[3] = {std::int16_t(projects), 17, 0};
        std::memcpy(body, head, sizeof head);
        body[6] = std::uint8_t(0x80 | view);
        body[7] = sort;
        std::memcpy(body + 12, &icon, 2);
        std::vector<Reply> replies = Request(9, body);
        const bool told = std::any_of(replies.begin(), replies.end(), [](const Reply& r) {
            return r.code == kReplyData && r.Word(0) == 10 && r.Word(2) == 1 && r.Word(4) == 1;
        });
        for (const Reply& r : replies)
            if (r.code == 9) return std::make_pair(int(r.Word(0)), told);
        return std::make_pair(-1, told);
    };
    auto icon = [&] {
        kernel::ItemRec rec;
        std::uint32_t at = 0;
        EXPECT_EQ(kernel::ReadItemRec(*static_cast<kernel::OCB*>(s.desktopOCB)->ofr, 1, &at, rec), 0);
        return int(rec.value20);
    };
    const int before = icon();
    EXPECT_EQ(attributes(0x08 | 1, 0x08 | 5, 0), std::make_pair(0, false));
    EXPECT_EQ(icon(), before);
    EXPECT_EQ(attributes(0x10, 0, 4711), std::make_pair(1020, false));
    EXPECT_EQ(icon(), before);
    EXPECT_EQ(attributes(0, 0x08 | 2, 4711), std::make_pair(0, true));
    EXPECT_EQ(icon(), 4711);
    EXPECT_EQ(kernel::RecordGet32(folder->ofr->header, kernel::kDirSizeLimitAt), 64u);
    std::uint8_t close[comm::kMaxMessage] = {};
    const std::int16_t id = std::int16_t(projects);
    std::memcpy(close, &id, 2);
    Request(12, close);
    opened = Open(10, 1);
    ASSERT_FALSE(opened.empty());
    ASSERT_EQ(opened[0].Word(0), 0);
    EXPECT_EQ(opened[0].Word(18), 0x08 | 1);
    EXPECT_EQ(opened[0].Word(20), 0x08 | 2);
    Drain();
}

// Subscribing: a conference listed in a folder goes on the desktop once, its item record sent
// to the desktop; the desktop's own mailbox, a folder and the same conference again are refused.
TEST_F(DesktopTest, SubscribingPutsAConferenceOnTheDesktopOnce) {
    // Items are added by the sessions' own services.
    struct Services {
        SessionObjectServices services;
        kernel::ObjectServices* saved = kernel::SetObjectServices(&services);
        kernel::SessionRecord& session;
        explicit Services(kernel::SessionRecord& s) : session(s) {}
        ~Services() {
            DropSessionUnread(session);
            kernel::SetObjectServices(saved);
        }
    } installed(s);
    kernel::ItemRec club = tw::testing::NamedItem(kernel::kObjConference, "Club", 1, 103);
    kernel::ItemRec notes = tw::testing::NamedItem(kernel::kObjFolder, "Notes", 1, 104);
    for (kernel::ItemRec* r : {&club, &notes}) SetPString(r->objName, "ENInfo");
    store.files[{1, 102, "ENInfo"}] = tw::testing::ContainerBytes({club, notes});
    Drain();
    std::vector<Reply> opened = Open(10, 1);
    ASSERT_FALSE(opened.empty());
    ASSERT_EQ(opened[0].code, 7);
    ASSERT_EQ(opened[0].Word(0), 0);
    const int projects = opened[0].Word(4);
    Drain();
    auto subscribe = [&](int objId, int index) {
        std::uint8_t body[comm::kMaxMessage] = {};
        std::int16_t ref[2] = {std::int16_t(objId), std::int16_t(index)};
        std::memcpy(body, ref, sizeof ref);
        std::vector<Reply> replies = Request(29, body);
        for (int i = 0; i < 50 && std::none_of(replies.begin(), replies.end(), [](const Reply& r) { return r.code == 29; }); ++i) {
            std::vector<Reply> more = Pump(1);
            replies.insert(replies.end(), more.begin(), more.end());
        }
        return replies;
    };
    auto result = [](const std::vector<Reply>& replies) {
        for (const Reply& r : replies)
            if (r.code == 29) return int(r.Word(0));
        return -1;
    };
    std::vector<Reply> first = subscribe(projects, 0);
    EXPECT_EQ(result(first), 0);
    // The new desktop item follows the reply: the desktop's item record 2.
    bool itemSent = std::any_of(first.begin(), first.end(),
                                [](const Reply& r) { return r.code == 8 && r.Word(0) == 10 && r.Word(2) == 1 && r.Word(4) == 2; });
    EXPECT_TRUE(itemSent);
    auto* desktop = static_cast<kernel::OCB*>(s.desktopOCB);
    const kernel::DirHeader& h = kernel::DirHeaderOf(desktop->ofr);
    ASSERT_EQ(h.count1 + h.count2, 3);
    kernel::ItemRec rec{};
    std::uint32_t offset = 0;
    ASSERT_EQ(kernel::ReadItemRec(*desktop->ofr, 2, &offset, rec), 0);
    EXPECT_EQ(rec.objFile, 103u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.name + 1), rec.name[0]), "Club");
    // at the desktop grid's third place (five columns of 82 from 30, rows of 50 from 15): the
    // top in the low word, the left in the high one
    EXPECT_EQ(std::uint32_t{rec.value16}, 15u | (194u << 16));
    const struct {
        const char* what;
        int objId, index, result;
    } refused[] = {{"the same conference again", projects, 0, 1032},
                   {"a folder", projects, 1, 1032},
                   {"the desktop's own mailbox", 10, 0, 1032},
                   {"no such item", projects, 7, 1020}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(result(subscribe(c.objId, c.index)), c.result);
    }
    EXPECT_EQ(h.count1 + h.count2, 3);
}

}  // namespace
}  // namespace tw::sessions::test

