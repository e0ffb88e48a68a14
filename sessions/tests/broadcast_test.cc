// Control messages about a container's items, as a session with the container open
// runs them: an item found by its index or, for a delivery's notice, by its SysID goes to
// the client again; a removal is reply 11; another container, or the session's own
// mailbox, sends nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ObjectFixture.h"
#include "PeerSessions.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/sessions/ConferenceSessions.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemBroadcast.h"

namespace tw::sessions::test {
namespace {

TEST_F(ObjOpenTest, ItemNoticesReachTheOpenContainerOnly) {
    kernel::OCB* folder = OpenFolder({{"one", "a"}, {"two", "b"}, {"three", "c"}});
    ASSERT_NE(folder, nullptr);
    Drain();
    // Give the items SysIDs 500, 501, 502 (as a store's appends would).
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(kernel::ReadOCBItemRec(*folder, i), 0);
        kernel::ItemRec rec = folder->itemRec;
        rec.id = 500 + std::uint32_t(i);
        std::uint32_t at = 0;
        kernel::ItemRec old;
        ASSERT_EQ(kernel::ReadItemRec(*folder->ofr, i, &at, old), 0);
        ASSERT_EQ(kernel::WriteItemRec(*folder->ofr, at, rec), 0);
    }
    const kernel::ObjSpec here = folder->ofr->spec;
    kernel::ObjSpec elsewhere = here;
    ++elsewhere.fileNumber;
    struct Case {
        const char* what;
        int kind;
        kernel::ObjSpec container;
        std::size_t size;        // a delivery's notice has no index
        std::int32_t index;
        std::uint32_t sysId;
        int replyCode;           // 0: nothing comes
        int replyIndex;
    } cases[] = {
        {"a changed item by its index", kNoticeItemChanged, here, sizeof(ItemChangeNotice), 1, 0, kernel::kReplyItemRec, 1},
        {"a delivered item by its SysID", kNoticeItemChanged, here, sizeof(kernel::NewItemNotice), -1, 502,
         kernel::kReplyItemRec, 2},
        {"a removal", kNoticeItemRemoved, here, sizeof(ItemChangeNotice), 2, 0, kReplyItemRemoved, 2},
        {"another container", kNoticeItemChanged, elsewhere, sizeof(ItemChangeNotice), 1, 0, 0, 0},
        {"a SysID the container lacks", kNoticeItemChanged, here, sizeof(kernel::NewItemNotice), -1, 999, 0, 0},
        {"data too short to be a notice", kNoticeItemChanged, here, 40, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemChangeNotice n{};
        n.item.container = c.container;
        n.item.item.id = c.sysId;
        n.index = c.index;
        ASSERT_EQ(QueueControl(s, c.kind, &n, c.size), 0);
        SessRunControlMessages();
        std::vector<Reply> got;
        Collect(got);
        if (!c.replyCode) {
            EXPECT_TRUE(got.empty()) << got.size();
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, c.replyCode);
        if (c.replyCode == kernel::kReplyItemRec) {
            auto* m = reinterpret_cast<const kernel::ItemRecMessage*>(got[0].body);
            EXPECT_EQ(m->objNumber, folder->objID);
            EXPECT_EQ(m->index, c.replyIndex);
        } else {
            EXPECT_EQ(got[0].Word(0), 0);
            EXPECT_EQ(got[0].Word(2), folder->objID);
            EXPECT_EQ(got[0].Word(4), c.replyIndex);
        }
    }
    // The session's own mailbox hears of removals through its own requests, not as reply 11.
    void* mailbox = s.mailboxOCB;
    s.mailboxOCB = folder;
    ItemChangeNotice removed{};
    removed.item.container = here;
    removed.index = 0;
    ASSERT_EQ(QueueControl(s, kNoticeItemRemoved, &removed, sizeof removed), 0);
    SessRunControlMessages();
    std::vector<Reply> none;
    Collect(none);
    EXPECT_TRUE(none.empty());
    s.mailboxOCB = mailbox;
}

}  // namespace
}  // namespace tw::sessions::test

namespace tw::sessions::test {
namespace {

// A command-line session whose line cannot send keeps its control messages waiting, except
// the end of its session (kind 7), which runs at once.
TEST_F(ObjOpenTest, ACommandLineSessionWaitsForItsLineButNotToEnd) {
    s.cluiFlag = 1;
    void* link = s.link;
    s.link = nullptr;  // no line ready to send
    ASSERT_EQ(QueueControl(s, 0), 0);
    SessRunControlMessages();
    EXPECT_EQ(kernel::SessNoticeCount(s), 1u) << "an ordinary message waits for the line";
    kernel::DropSessNotices(&s);
    const std::uint8_t usersOnly = 0;
    ASSERT_EQ(QueueControl(s, kControlEndSession, &usersOnly, 1), 0);
    SessRunControlMessages();
    EXPECT_EQ(kernel::SessNoticeCount(s), 0u) << "the end of the session does not wait";
    EXPECT_NE(s.state, kernel::kSessLoggedIn);
    s.link = link;
    s.cluiFlag = 0;
}

}  // namespace
}  // namespace tw::sessions::test

namespace tw::sessions::test {
namespace {

class ConferenceSessionsTest : public ObjOpenTest, public PeerSessions {};

// A change of an item goes only to the logged-in sessions that have its container open; the
// finders walk exactly those, and a container of file number 0 is everyone's.
TEST_F(ConferenceSessionsTest, ItemChangesGoToTheSessionsThatHaveTheContainerOpen) {
    kernel::OCB* folder = OpenFolder({{"one", "a"}, {"two", "b"}});
    ASSERT_NE(folder, nullptr);
    const kernel::ObjSpec spec = folder->ofr->spec;
    Peer& ann = AddPeer(3001, "ann");
    Peer& bob = AddPeer(3002, "bob");
    Peer& cat = AddPeer(3003, "cat", kernel::kSessConnected);
    kernel::OCB* opened[2] = {};
    Peer* openers[2] = {&ann, &cat};
    for (int i = 0; i < 2; ++i)
        As(*openers[i], [&] { EXPECT_EQ(kernel::ObjOpen(spec, &opened[i], 1, 0, 0), 0); });
    EXPECT_TRUE(SessionHasConference(*ann.rec, spec));
    EXPECT_FALSE(SessionHasConference(*bob.rec, spec));
    EXPECT_TRUE(SessionHasConference(*bob.rec, kernel::ObjSpec{}));
    ConferenceWalk walk;
    std::vector<kernel::SessionRecord*> found;
    for (kernel::SessionRecord* r = FindConferenceSessions(walk, spec); r; r = NextConferenceSession(walk))
        found.push_back(r);
    EXPECT_EQ(found, std::vector<kernel::SessionRecord*>{ann.rec});
    EXPECT_EQ(BroadcastItemChange(*folder, 1), 1);
    EXPECT_EQ(BroadcastItemRemoved(*folder, 0), 1);
    for (Peer* p : {&ann, &bob, &cat})
        EXPECT_EQ(kernel::SessNoticeCount(*p->rec), p == &ann ? 2u : 0u) << p->rec->userId;
    for (int i = 0; i < 2; ++i)
        As(*openers[i], [&] { EXPECT_EQ(kernel::CloseObj(opened[i], opened[i]->list, 0, 0), 0); });
}

}  // namespace
}  // namespace tw::sessions::test
