// The server's lists in the client: the entries each list keeps from the replies (a reply
// that claims more than it carries is read no further than its end), and their windows on a
// real X server (our own Xvfb) compared with reviewed golden pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "XWindowFixture.h"
#include "tw/client/CListObjects.h"
#include "tw/client/ListWindows.h"

namespace tw::client {
namespace {

// Server time of 2026-12-12 09:30 (seconds from 1904).
constexpr std::uint32_t kMorning = 2082844800u + 1797067800u;

// A reply body: the head words, then bytes placed at their offsets.
struct Body {
    std::vector<std::uint8_t> b;
    explicit Body(int size) : b(std::size_t(size), 0) {}
    Body& W(int at, std::int32_t v) {
        std::int16_t w = std::int16_t(v);
        std::memcpy(b.data() + at, &w, 2);
        return *this;
    }
    Body& L(int at, std::uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
        return *this;
    }
    Body& B(int at, std::uint8_t v) {
        b[std::size_t(at)] = v;
        return *this;
    }
    Body& S(int at, const std::string& s) {
        b[std::size_t(at)] = std::uint8_t(s.size());
        std::memcpy(b.data() + at + 1, s.data(), s.size());
        return *this;
    }
};

void Feed(CServerObject& o, int code, const Body& body) { o.Reply(code, body.b.data(), int(body.b.size())); }
void End(CServerObject& o) { Feed(o, 24, Body(8).W(0, o.Id()).W(2, 24)); }

void FillUsers(CUserList& users) {
    const char* names[] = {"Anne A. Ashdown", "Bob B. Barlow", "Carl C. Carver"};
    for (int i = 0; i < 3; ++i)
        Feed(users, 8, Body(11 + 1 + int(std::strlen(names[i])))
                           .W(0, 30).W(2, 10).W(4, i + 1)
                           .B(8, std::uint8_t((i == 2 ? 1 : 2) | (i != 1 ? 0x80 : 0))).B(9, 1).S(11, names[i]));
    End(users);
}

void FillSessions(CSysInfo& info) {
    const char* users[] = {"", "anne", "bob"};
    for (int i = 0; i < 3; ++i) {
        Body b(91 + 3);
        b.W(0, 31).W(2, 26).W(4, i).B(8, i ? 6 : 2).B(9, i ? 6 : 0).W(10, i + 1);
        if (i) b.S(18, users[i]).B(90, 3).B(91, 128).B(92, 135).B(93, 152);
        Feed(info, 8, b);
    }
    End(info);
}

void FillAcl(CAcl& acl) {
    Feed(acl, 29, Body(40).W(0, 32).W(2, 0).B(4, 1).L(6, 12).L(10, 0x1DF64).S(16, "bob"));
    Feed(acl, 29, Body(40).W(0, 32).W(2, 1).B(4, 11).B(5, 1).L(10, 0x100).S(16, "Everyone"));
    Feed(acl, 30, Body(40).W(0, 32).W(2, 0).B(4, 1).L(6, 13).L(10, 4).S(16, "carl"));
    End(acl);
}

void FillHistory(CHistory& history) {
    Feed(history, 8, Body(20).W(0, 33).W(2, 3));  // the envelope goes by
    const std::pair<int, const char*> records[] = {{0, "anne"}, {8, "bob"}, {2, "bob"}};
    int position = 0;
    for (const auto& [kind, name] : records) {
        ++position;  // the record's index is position - 1, its time position minutes on
        Feed(history, 8, Body(14 + 1 + int(std::strlen(name))).W(0, 33).W(2, 21).W(4, position - 1)
                             .B(8, std::uint8_t(kind)).L(10, kMorning + 60u * std::uint32_t(position)).S(14, name));
    }
    End(history);
}

TEST(ListObjects, EntriesAreReadFromTheReplies) {
    CUserList users("Users Online");
    users.SetId(30);
    FillUsers(users);
    ASSERT_TRUE(users.Complete());
    EXPECT_EQ(users.Lines(), (std::vector<std::string>{"* Anne A. Ashdown", "  Bob B. Barlow", "* Carl C. Carver"}));

    // Directory entries: kind, id, user id, last, first and initials at their offsets.
    CUserList directory("Directory");
    Feed(directory, 8, Body(90).W(2, 11).W(8, 1).L(10, 11).S(14, "anne").S(43, "Ashdown").S(64, "Anne").S(86, "A"));
    Feed(directory, 8, Body(90).W(2, 11).W(8, 11).L(10, 1).S(14, "Everyone").S(43, "Everyone"));
    ASSERT_EQ(directory.Entries().size(), 2u);
    EXPECT_EQ(directory.Entries()[0].id, 11u);
    EXPECT_EQ(directory.Lines(), (std::vector<std::string>{"  Anne Ashdown  (anne)", "  Everyone  (Everyone)  group"}));

    // A search that found nothing says so with one empty entry: the list stays empty.
    CUserList none("Directory Search");
    Feed(none, 8, Body(12).W(2, 10).W(4, 1));
    End(none);
    EXPECT_TRUE(none.Complete());
    EXPECT_TRUE(none.Lines().empty());

    CAcl acl;
    FillAcl(acl);
    EXPECT_EQ(acl.Lines(), (std::vector<std::string>{"bob  rights 0001DF64", "group Everyone  rights 00000100",
                                                     "link  carl  item 4"}));
    CHistory history;
    FillHistory(history);
    EXPECT_EQ(history.Lines(), (std::vector<std::string>{"2026-12-12 09:31  created  anne",
                                                         "2026-12-12 09:32  delivered  bob",
                                                         "2026-12-12 09:33  read  bob"}));
}

// Once a list is whole, an entry the server sends again at an index the list holds replaces
// that entry (the directory changed it), and one at a new index joins the list.
TEST(ListObjects, EntriesSentAgainReplaceTheirPlace) {
    CUserList directory("Directory");
    Feed(directory, 8, Body(90).W(2, 11).W(4, 0).W(8, 1).L(10, 11).S(14, "anne").S(43, "Ashdown").S(64, "Anne"));
    Feed(directory, 8, Body(90).W(2, 11).W(4, 1).W(8, 1).L(10, 12).S(14, "bob").S(43, "Barlow").S(64, "Bob"));
    End(directory);
    ASSERT_TRUE(directory.Complete());
    Feed(directory, 8, Body(90).W(2, 11).W(4, 0).W(8, 1).L(10, 11).S(14, "anne").S(43, "Ashdown").S(64, "Annie"));
    Feed(directory, 8, Body(90).W(2, 11).W(4, 2).W(8, 1).L(10, 13).S(14, "dora").S(43, "Dunmore").S(64, "Dora"));
    EXPECT_EQ(directory.Lines(), (std::vector<std::string>{"  Annie Ashdown  (anne)", "  Bob Barlow  (bob)",
                                                           "  Dora Dunmore  (dora)"}));
}

TEST(ListObjects, RepliesShorterThanTheyClaimAreReadToTheirEnd) {
    struct Case {
        const char* what;
        Body body;
        int code;
    };
    std::vector<Case> cases;
    cases.push_back({"name entry", Body(14).W(2, 10).B(8, 1).S(11, "ab").B(11, 200), 8});
    cases.push_back({"directory entry", Body(89).W(2, 11).S(14, "x"), 8});
    cases.push_back({"history", Body(16).W(2, 21).S(14, "x").B(14, 255), 8});
    cases.push_back({"access record", Body(18).S(16, "x").B(16, 90), 29});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUserList users("u");
        CHistory history;
        CAcl acl;
        for (CListObject* o : std::initializer_list<CListObject*>{&users, &history, &acl}) {
            o->Reply(c.code, c.body.b.data(), int(c.body.b.size()));
            for (const std::string& line : o->Lines()) EXPECT_LT(line.size(), 64u) << line;
        }
    }
    // The sessions of a round replace the last round only once it is whole.
    CSysInfo info;
    info.SetId(31);
    FillSessions(info);
    ASSERT_EQ(info.Sessions().size(), 3u);
    Feed(info, 8, Body(91).W(0, 31).W(2, 26).W(4, 0).B(8, 6).B(9, 6).W(10, 9).S(18, "zed"));
    EXPECT_EQ(info.Sessions().size(), 3u);
    End(info);
    ASSERT_EQ(info.Sessions().size(), 1u);
    EXPECT_EQ(info.Sessions()[0].user, "zed");
}

TEST_F(ObjectWindowsOnX, ListWindowsAreDrawn) {
    CUserList users("Users Online");
    users.SetId(30);
    FillUsers(users);
    CSysInfo sessions;
    sessions.SetId(31);
    FillSessions(sessions);
    CAcl acl;
    acl.SetId(32);
    FillAcl(acl);
    CHistory history;
    history.SetId(33);
    FillHistory(history);
    struct Kind {
        CListObject* list;
        const char* golden;
        int rows;
    };
    const Kind kinds[] = {{&users, "users-window", 3},
                          {&sessions, "sessions-window", 3},
                          {&acl, "acl-window", 3},
                          {&history, "history-window", 3}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.golden);
        auto* w = new CListWindow();
        winds.push_back(w);
        ASSERT_EQ(w->OpenOn(*k.list, fw::Rect{30, 30, 430, 200}), 0);
        ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(w->Rows()->Hwnd()); }));
        EXPECT_EQ(w->Rows()->GetCount(), k.rows);
        int width = 0;
        std::string rgb = Shot(w, k.golden, &width);
        EXPECT_GT(Count(rgb, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 0x60 && g < 0x60 && b < 0x60; }),
                  150)
            << "the rows' text is drawn";
        long differ = DifferFromGolden(w, k.golden);
        EXPECT_TRUE(differ >= 0 && differ < 40) << differ << " pixels differ from the reviewed " << k.golden;
        w->Dispose();
        winds.pop_back();
    }
}

}  // namespace
}  // namespace tw::client
