// The console reports (sessions, open-file table and its check, statistics), the
// session notice queues, sessions by user, the item index, and the item senders
// over a recording reply layer.
#include <cstring>
#include <string>
#include <vector>

#include "obj_doubles.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Reports.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/Statistics.h"
#include "tw/kernel/SysFiles.h"

namespace tw::kernel {
namespace {

std::string P(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p) + 1, p[0]); }

// Writes text as a counted string, the form P reads back. The length goes into one byte, so text
// may have at most 255 characters, and field needs room for one byte more than the text.
void SetP(std::uint8_t* field, const char* text) {
    field[0] = std::uint8_t(std::strlen(text));
    std::memcpy(field + 1, text, field[0]);
}

// Fixture for tests that need session records. Sessions and indexed items live outside the
// fixture, so TearDown clears them, dropping the current session first so that the resets run
// without one.
class ReportsTest : public ObjTest {
protected:
    void TearDown() override {
        currentSession = nullptr;
        ResetServerState();
        ClearItemIndex();
        ObjTest::TearDown();
    }
    // A session made as start-up makes them; its task never runs.
    SessionRecord& Session(std::int16_t number, std::int16_t connType) {
        std::uint8_t info[kSessionInfoSize] = {};
        std::memcpy(info, &number, sizeof number);
        EXPECT_EQ(SessCreate(info, nullptr, connType, nullptr), 0);
        // A new session is added at the end, so it is found at sessionCount - 1.
        SessionRecord& s = *SessionAt(sessionCount - 1).record;
        s.memoryQuota = 1 << 20;
        return s;
    }
};

TEST_F(ReportsTest, SessionsListShowsEachSessionWithItsKindAndState) {
    ListSessions();
    EXPECT_EQ(console, "0 Sessions:\n0 Network sessions\n");

    // Connection type 15 is listed as PIPE, 2 as LAN, and 0 with connKind 1 as Modem. Of these the
    // LAN session alone counts as a network session, so the second line says 1 although 3 are
    // listed.
    Session(1, 15);
    SessionRecord& lan = Session(2, 2);
    lan.state = kSessLoggedIn;
    SetP(lan.userName, "Anne Smith");
    // Index 1 is session 2, as slots count from 0. A time 42 seconds back gives the [42s] at the
    // end of its line.
    SessionAt(1).timeNow = platform::NowServerTime() - 42;
    SessionRecord& modem = Session(3, 0);
    modem.connKind = 1;
    modem.state = kSessConnected;
    console.clear();
    ListSessions();
    EXPECT_EQ(console, "3 Sessions:\n1 Network sessions\n"
                       "1  :                                  PIPE Idle      \n"
                       "2  : Anne Smith                       LAN LoggedIn   'Anne Smith' [42s]\n"
                       "3  :                                  Modem Connected \n");
}

// A date that may be unset reads as the date and time, or "Never" when it is 0; the first
// second after the epoch is a date like any other.
TEST(DateOrNever, ZeroIsNeverAndEveryOtherDateIsItsDateAndTime) {
    // Dates count seconds from the start of 1904 and print a two-digit year. From then to 1
    // January 1999 are 34,699 days, or 2,997,993,600 seconds; one minute less gives the third
    // row's 11:59 PM on 31 December 1998.
    const struct {
        std::uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "Never"},
        {1, "01/01/04 12:00:01 AM"},
        {2997993540u, "12/31/98 11:59:00 PM"},
        {3880171860u, "12/15/26 09:31:00 AM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        PString out = {0};
        FormatDateOrNever(out, c.seconds);
        EXPECT_EQ(P(out), c.text);
        if (c.seconds == 0) continue;
        PString both = {0};
        FormatDateTimeP(c.seconds, both);
        EXPECT_EQ(P(out), P(both));
    }
}

TEST_F(ReportsTest, OpenFileCheckCountsTheSessionsReferences) {
    SessionRecord& s = Session(1, 2);
    store.Bytes(MakeSpec(1, 252, "A.M01", kObjMessage)).assign(kDocHeaderSize, 0);
    const ObjSpec spec = MakeSpec(1, 252, "A.M01", kObjMessage);

    // Opened for the session: its list holds the one reference.
    currentSession = &s;
    OCB* held = nullptr;
    ASSERT_EQ(ObjOpen(spec, &held, 1, 0, 0), 0);
    EXPECT_EQ(CheckOpenFiles(), 0);
    ListOpenFiles();
    EXPECT_NE(console.find("  0  252                A.M01 1 refs\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Total Opens  = "), std::string::npos);

    // A second reference no session's list holds: reported once, then "CBs now OK" once mended.
    currentSession = nullptr;
    OCB* stray = nullptr;
    ASSERT_EQ(ObjOpen(spec, &stray, 1, 0, 0), 0);
    // CheckOpenFiles remembers between calls what it has printed, so the steps depend on their
    // order. The fault count is returned each time, but text appears just when the state changes:
    // once for 2 references against 1 listed, and once when they agree again.
    struct Step {
        bool closeStray;
        int faults;
        const char* printed;
    } steps[] = {
        {false, 1, "OFT[0] has refcount=2 should be 1"},
        {false, 1, ""},  // found again, not printed again
        {true, 0, "CBs now OK"},
        {false, 0, ""},
    };
    for (const Step& step : steps) {
        if (step.closeStray) { ASSERT_EQ(CloseObjDefault(stray, kUnlinkNone), 0); }
        console.clear();
        EXPECT_EQ(CheckOpenFiles(), step.faults);
        if (*step.printed)
            EXPECT_NE(console.find(step.printed), std::string::npos) << console;
        else
            EXPECT_EQ(console, "");
    }
    // The held object is on this session's open list, so the session must be current again for the
    // close to take it off.
    currentSession = &s;
    ASSERT_EQ(CloseObjDefault(held, kUnlinkOpenList), 0);
}

TEST_F(ReportsTest, StatisticsReportShowsEachGroupAndTheServerCounters) {
    StatAdd(kStatNetwork, kStatLogins, 7);
    StatAdd(kStatTelecom, kStatDownloaded, 5000);
    // 3661 seconds are 1 hour, 1 minute and 1 second, which tests the singular forms; the zero in
    // the Telecom group tests the plural ones.
    StatAdd(kStatCLUI, kStatConnectSeconds, 3661);
    StatAdd(kStatGroups, kStatLogins, 1);  // out of range: nothing
    StatAddServer(kStatRecoveries, 2);
    StatAddServer(kStatDeliveries, 9);
    const std::string r = StatisticsReport(SystemStore().stats);
    // The pieces run across line ends, which ties a value to its place: a login count directly
    // under its heading, and the server part right after the last group's connect time.
    for (const char* part : {"Telecom statistics:\n Total Logins     = 0\n",
                             " Bytes Downloaded = 5000\n Total Connect    = 0 hours 0 minutes 0 seconds\n",
                             "\nNetwork statistics:\n Total Logins     = 7\n",
                             "\nCLUI statistics:\n Total Logins     = 0\n",
                             " Total Connect    = 1 hour 1 minute 1 second\n\nServer statistics:\n",
                             "Recoveries        = 2\n", "Total Deliveries  = 9\n"})
        EXPECT_NE(r.find(part), std::string::npos) << part << "\n" << r;
    // The login counter has 32 bits and is found through StatOffset, while the recoveries counter
    // has 16 bits and its constant is the offset itself.
    EXPECT_EQ(RecordGet32(SystemStore().stats, StatOffset(kStatNetwork, kStatLogins)), 7u);
    EXPECT_EQ(RecordGet16(SystemStore().stats, kStatRecoveries), 2u);
}

TEST_F(ReportsTest, NoticesQueueInOrderPerSessionAndGoWithItsReset) {
    SessionRecord& a = Session(1, 2);
    SessionRecord& b = Session(2, 2);
    // The broadcast returns how many sessions got the notice, here both. The 256-byte notice is
    // refused with 1017 and not queued, so session a holds the broadcast and the empty notice of
    // kind 8, which makes 2.
    EXPECT_EQ(BroadcastNotice(4, "hi", 2), 2);
    EXPECT_EQ(AppendSessNotice(a, 8, nullptr, 0), 0);
    const std::vector<std::uint8_t> big(256, 'x');
    EXPECT_EQ(AppendSessNotice(a, 9, big.data(), big.size()), 1017);
    EXPECT_EQ(NewSessNotice(9, big.data(), big.size()), nullptr);
    EXPECT_EQ(SessNoticeCount(a), 2u);

    struct Want {
        SessionRecord* session;
        int kind;
        std::string data;
    } wants[] = {{&a, 4, "hi"}, {&a, 8, ""}, {&b, 4, "hi"}};
    for (const Want& w : wants) {
        SessNotice* n = TakeSessNotice(*w.session);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->kind, w.kind);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(n->data), n->size), w.data);
        // A taken notice is off the queue and belongs to the caller, who must free it.
        FreeSessNotice(n);
    }
    EXPECT_EQ(TakeSessNotice(a), nullptr);

    EXPECT_EQ(AppendSessNotice(b, 3, "x", 1), 0);
    SessReset(b);
    EXPECT_EQ(SessNoticeCount(b), 0u);
}

TEST_F(ReportsTest, SessionsAreFoundByTheirLoggedInUser) {
    // A matching user id is not enough: the session must be logged in, and one in the logout
    // warning still counts. A merely connected session with id 5 is not found.
    struct Case {
        std::int16_t state;
        std::uint32_t userId, asked;
        bool found;
    } cases[] = {
        {kSessConnected, 5, 5, false}, {kSessLoggedIn, 5, 5, true}, {kSessLogoutWarn, 5, 5, true},
        {kSessLoggedIn, 5, 6, false},
    };
    SessionRecord& s = Session(1, 2);
    for (const Case& c : cases) {
        s.state = c.state;
        s.userId = c.userId;
        EXPECT_EQ(FindSessionByUser(c.asked), c.found ? &s : nullptr) << c.state << " " << c.asked;
    }
}

TEST_F(ReportsTest, ItemsAreFoundByTheirPairOfIds) {
    const ObjSpec a = MakeSpec(1, 252, "A", kObjMessage), b = MakeSpec(1, 253, "B", kObjMessage);
    // The pair is ordered, so 1, 2 and 2, 1 are two different items. 17044 is the answer for a
    // pair that is not indexed, whether never added or since removed.
    ASSERT_EQ(IndexItemByID(1, 2, a), 0);
    ASSERT_EQ(IndexItemByID(2, 1, b), 0);
    ObjSpec found{};
    ASSERT_EQ(LookupItemByID(1, 2, &found), 0);
    EXPECT_EQ(P(found.name), "A");
    ASSERT_EQ(LookupItemByID(2, 1, &found), 0);
    EXPECT_EQ(P(found.name), "B");
    EXPECT_EQ(LookupItemByID(1, 1, &found), 17044);
    UnindexItemByID(1, 2);
    EXPECT_EQ(LookupItemByID(1, 2, &found), 17044);
}

// A reply layer that records what is sent and answers from a small directory.
class RecordingReplies : public SessionReplies {
public:
    bool Present() const override { return true; }
    Result SendReply(int kind, const void* body, std::size_t size) override {
        const auto* p = static_cast<const std::uint8_t*>(body);
        sent.push_back({kind, std::vector<std::uint8_t>(p, p + size)});
        return 0;
    }
    // The value 0xD0D0 is this test's own mark for an item the reply layer wants left out.
    bool DropItem(OCB&, const WireItemRec& wire) override { return wire.value6 == 0xD0D0; }
    // Gives the three outcomes a sender must handle: 1 for a known user, with kind and name filled
    // in; 0 for id 200, which the access list test expects to be purged; and -1 for other ids.
    // Kind and name stay untouched unless the result is 1.
    int LookupUser(std::uint32_t id, std::uint8_t* kind, StringPtr name) override {
        if (id == 100) {
            *kind = 4;
            SetP(name, "Anne Smith");
            return 1;
        }
        return id == 200 ? 0 : -1;
    }
    void GroupName(int index, StringPtr name) override { SetP(name, index == 3 ? "Staff" : ""); }
    struct Sent {
        int kind;
        std::vector<std::uint8_t> body;
    };
    std::vector<Sent> sent;
};

// Fixture that puts the recording reply layer and a small message table in place. The table holds
// Trash alone, the name that the folder status and reserved-name checks rely on. The reply layer
// is a member, so TearDown takes it out before the fixture is destroyed.
class ItemSendTest : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        SetSessionReplies(&replies);
        SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "%s", list == 0 && index == 2721 ? "Trash" : "");
        });
    }
    void TearDown() override {
        SetSessionReplies(nullptr);
        ReportsTest::TearDown();
    }
    // A new folder opened for a new session, which is current.
    OCB* FolderOfNewSession() {
        // Set before the folder is created, so that the folder goes on this session's open list,
        // from which the tests close it.
        currentSession = &Session(1, 2);
        OCB* folder = nullptr;
        ObjSpec spec = MakeSpec(1, 252, "", kObjFolder);
        EXPECT_EQ(ObjCreateNew(spec, nullptr, &folder, nullptr, false, 0), 0);
        return folder;
    }
    RecordingReplies replies;
};

TEST_F(ItemSendTest, ItemsGoOutInTheFormTheClientKnows) {
    // Older clients get an older kind: a document goes out as text at version 1900 but unchanged
    // at 1915, and a form document changes between 1699 and 1700. Flags 0x10 and 0x01 keep an item
    // back. The folder named trash, whatever its case, has status 7; Letters takes the 3 set in
    // value142 below, and the external folder stays at 0.
    struct Case {
        std::uint8_t kind;
        std::uint16_t flags;
        std::uint32_t version;
        const char* name;
        std::uint32_t value6;
        bool sent;
        std::uint8_t wireKind, status;
    } cases[] = {
        {kObjMessage, 0x10, 2000, "Hidden", 1, false, 0, 0},
        {kObjMessage, 0x01, 2000, "Hidden", 1, false, 0, 0},
        {kObjDocument, 0, 1900, "Doc", 1, true, kObjText, 0},
        {kObjDocument, 0, 1915, "Doc", 1, true, kObjDocument, 0},
        {kObjFormDoc, 0, 1699, "Form", 1, true, kObjForm, 0},
        {kObjFormDoc, 0, 1700, "Form", 1, true, kObjFormDoc, 0},
        {kObjExternalFolder, 0, 2000, "Volumes", 1, true, kObjFolder, 0},
        {kObjFile35, 0, 2000, "File", 1, true, kObjFile, 0},
        {kObjFolder, 0, 2000, "trash", 1, true, kObjFolder, 7},
        {kObjFolder, 0, 2000, "Letters", 1, true, kObjFolder, 3},
        {kObjMessage, 0, 2000, "Dropped", 0xD0D0, false, 0, 0},
    };
    SessionRecord& s = Session(1, 2);
    currentSession = &s;
    OCB object;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.clientVersion = c.version;
        object.itemRec = ItemRec{};
        object.itemRec.kind = c.kind;
        object.itemRec.flags = c.flags;
        object.itemRec.value6 = c.value6;
        object.itemRec.value142 = 3;
        SetP(object.itemRec.name, c.name);
        replies.sent.clear();
        // Holding an item back is not an error: the result is 0 in each row, and the number of
        // replies tells the difference.
        EXPECT_EQ(SendItemRecs(9, 4, object, true), 0);
        ASSERT_EQ(replies.sent.size(), c.sent ? 1u : 0u);
        if (!c.sent) continue;
        ASSERT_EQ(replies.sent[0].body.size(), sizeof(ItemRecMessage));
        ItemRecMessage m;
        std::memcpy(&m, replies.sent[0].body.data(), sizeof m);
        EXPECT_EQ(replies.sent[0].kind, kReplyItemRec);
        EXPECT_EQ(m.objNumber, 9);
        EXPECT_EQ(m.code, 1);
        EXPECT_EQ(m.index, 4);
        EXPECT_EQ(m.wire.kind, c.wireKind);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.wire.flags & kWireUnread, kWireUnread);
    }
    // Without a reply layer there is no client to send to.
    SetSessionReplies(nullptr);
    object.itemRec.kind = kObjMessage;
    EXPECT_EQ(SendItemRecs(9, 0, object, false), 1017);
}

TEST_F(ItemSendTest, AccessListRecordsNameTheirUsersAndPurgeTheGone) {
    OCB* folder = FolderOfNewSession();
    ASSERT_NE(folder, nullptr);
    // Three entries after the header: a user, a user who is gone, a group.
    struct TW_PACKED Entry {
        std::uint32_t user, rights;
        std::uint8_t pad[4];
        std::uint8_t flags, group;
        std::uint8_t pad2[2];
    } entries[] = {{100, 0x11, {}, 0, 0, {}}, {200, 0x22, {}, 0, 0, {}}, {0, 0x33, {}, 0x01, 3, {}}};
    // Entries are 16 bytes each and start at offset 966, so the second, read back below, lies at
    // 966 + 16. They are written straight to the file, so aclCount is set by hand.
    ASSERT_EQ(ObjWriteAt(folder->ofr, 966, sizeof entries, entries), 0);
    folder->ofr->aclCount = 3;

    struct Want {
        std::uint8_t kind;
        const char* name;
        std::uint8_t flags;
    } wants[] = {{4, "Anne Smith", 0}, {1, "", 0x02}, {11, "Staff", 0x01}};
    // These two carry the position between calls. One call sends one record, and done turns 1
    // together with the last one, so the loop can insist that it is 0 before each call.
    std::int32_t index = 0;
    int done = 0;
    folder->ofr->lock = 1;  // another task changes the list: nothing is sent yet
    // A locked list gives result 0 with nothing sent and done still 0, so the same call can be
    // made again later.
    EXPECT_EQ(SendACLRec(*folder, &index, &done), 0);
    EXPECT_TRUE(replies.sent.empty());
    folder->ofr->lock = 0;
    for (const Want& w : wants) {
        ASSERT_EQ(done, 0);
        ASSERT_EQ(SendACLRec(*folder, &index, &done), 0);
        const auto& body = replies.sent.back().body;
        EXPECT_EQ(replies.sent.back().kind, kReplyACLRec);
        // In the body, byte 4 is the kind, byte 5 the flags and byte 16 the name's length, with
        // the name from byte 17.
        EXPECT_EQ(body[4], w.kind) << w.name;
        EXPECT_EQ(body[5], w.flags) << w.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()) + 17, body[16]), w.name);
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(index, 3);
    // The gone user's entry is marked purged in the file.
    Entry stored;
    ASSERT_EQ(ObjReadAt(folder->ofr, 966 + 16, sizeof stored, &stored), 0);
    EXPECT_EQ(stored.flags, 0x02);
    ASSERT_EQ(CloseObj(folder, kUnlinkOpenList, 0, 0), 0);
}

TEST_F(ItemSendTest, BackLinksAreSentFromTheObjectBesideAndAMissingOneIsAnEmptyList) {
    OCB* folder = FolderOfNewSession();
    ASSERT_NE(folder, nullptr);
    std::int32_t index = 0;
    int done = 0;
    // Without a BackLink object the list is finished at once: result 0, done 1 and no reply.
    ASSERT_EQ(SendBackLinkRec(*folder, &index, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(replies.sent.empty());

    // Two links: a known user and one who is gone.
    ObjSpec links = folder->ofr->spec;
    SetP(links.name, "BackLink");
    auto& bytes = store.Bytes(links);
    // The object has a 64-byte header starting with the link count, then 12-byte links that begin
    // with a user id, 88 bytes in all for two.
    bytes.assign(64 + 2 * 12, 0);
    const std::uint32_t count = 2, ids[2] = {100, 300};
    std::memcpy(bytes.data(), &count, 4);
    for (int i = 0; i < 2; ++i) std::memcpy(bytes.data() + 64 + 12 * i, &ids[i], 4);
    index = 0;
    done = 0;
    const char* names[] = {"Anne Smith", "???"};
    for (const char* name : names) {
        ASSERT_EQ(done, 0);
        ASSERT_EQ(SendBackLinkRec(*folder, &index, &done), 0);
        const auto& body = replies.sent.back().body;
        EXPECT_EQ(replies.sent.back().kind, kReplyBackLink);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()) + 17, body[16]), name);
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(SessionOCBCount(currentSession), 1u) << "the back-link object is closed at the end";
    ASSERT_EQ(CloseObj(folder, kUnlinkOpenList, 0, 0), 0);
}

// A list closed while its back links are still being sent closes their object with it; the
// back-link object closed first (the session's reset closes the newest first) is forgotten, so
// the list's close reads nothing freed.
TEST_F(ItemSendTest, ClosingAListWhileItsBackLinksAreSentLeavesNothingOpen) {
    OCB* first = FolderOfNewSession();
    ASSERT_NE(first, nullptr);
    // The first round closes the folder while its link object is open; the second closes the link
    // object first. The folder made above is gone after the first round, so the second makes its
    // own.
    for (bool linksFirst : {false, true}) {
        OCB* folder = first;
        if (linksFirst) {
            ObjSpec spec = MakeSpec(1, 252, "", kObjFolder);
            ASSERT_EQ(ObjCreateNew(spec, nullptr, &folder, nullptr, false, 0), 0);
        }
        ObjSpec links = folder->ofr->spec;
        SetP(links.name, "BackLink");
        auto& bytes = store.Bytes(links);
        bytes.assign(64 + 2 * 12, 0);
        // Two links leave one to send after a single call, so done is 0 and the link object stays
        // open: with the folder that makes 2 open objects.
        const std::uint32_t count = 2;
        std::memcpy(bytes.data(), &count, 4);
        std::int32_t index = 0;
        int done = 0;
        ASSERT_EQ(SendBackLinkRec(*folder, &index, &done), 0);
        ASSERT_EQ(done, 0);
        ASSERT_EQ(SessionOCBCount(currentSession), 2u) << linksFirst;
        if (linksFirst) {
            // The object opened last is at the head of the list, so this is the link object and
            // not the folder.
            OCB* head = static_cast<OCB*>(currentSession->openList);
            ASSERT_NE(head, folder);
            ASSERT_EQ(CloseObj(head, kUnlinkOpenList, 0, 0), 0);
        }
        ASSERT_EQ(CloseObj(folder, kUnlinkOpenList, 0, 0), 0);
        EXPECT_EQ(SessionOCBCount(currentSession), 0u) << linksFirst;
        EXPECT_EQ(store.openFiles, 0) << linksFirst;
    }
}

TEST_F(ItemSendTest, SessionObjectsAreFoundByNumberInTheOpenListThenTheQueue) {
    SessionRecord& s = Session(1, 2);
    OCB a, b, c;
    // Both a and b are on the open list, and c is in the send queue under the same number as a.
    // The list is searched first, so 5 finds a, and finds c once the list is empty.
    a.objID = 5;
    b.objID = 6;
    c.objID = 5;
    a.next = &b;
    s.openList = &a;
    s.sendQueue = &c;
    currentSession = &s;
    EXPECT_EQ(FindSessObject(5), &a);
    EXPECT_EQ(FindSessObject(6), &b);
    EXPECT_EQ(FindSessObject(7), nullptr);
    s.openList = nullptr;
    EXPECT_EQ(FindSessObject(5), &c);
    // The objects are local to this test, so the session must stop pointing at them before they
    // go. Without a current session the lookup gives null.
    s.sendQueue = nullptr;
    currentSession = nullptr;
    EXPECT_EQ(FindSessObject(5), nullptr);
}

TEST_F(ItemSendTest, ReservedNameIsComparedWithoutCase) {
    // The whole name must match, so Trash2 is not reserved although it begins with the reserved
    // name.
    struct Case {
        const char* name;
        int reserved;
    } cases[] = {{"Trash", 1}, {"TRASH", 1}, {"Trash2", 0}, {"", 0}};
    for (const Case& c : cases) {
        PString p;
        SetP(p, c.name);
        EXPECT_EQ(IsReservedName(p) != 0, c.reserved != 0) << c.name;
    }
}

}  // namespace
}  // namespace tw::kernel
