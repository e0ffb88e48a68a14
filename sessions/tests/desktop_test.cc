// The desktop a login opens: its ObjID in the login reply, its items sent after
// the reply without a request, ObjID 0 naming it, the mailbox it lists told as
// the user's own, and its timed refresh, which sends it again only when its items
// changed.
#include <gtest/gtest.h>

#include <algorithm>

#include <tuple>

#include "ObjectFixture.h"
#include "tw/kernel/Locks.h"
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

