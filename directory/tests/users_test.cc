// Users: create and delete leave nothing behind, a failure at any step of a
// create or update leaves the directory and the files as they were, kind
// changes, auto-registration names, generated passwords.
#include <set>

#include "UsersFixture.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/directory/RemoteStamp.h"
#include "tw/directory/RefCount.h"
#include "tw/directory/Rights.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SysFiles.h"
#include "tw/platform/Clock.h"

namespace tw::directory {
namespace {

kernel::UserProfile Profile(const char* telephone, const char* password = "") {
    kernel::UserProfile p{};
    auto* b = reinterpret_cast<unsigned char*>(&p);
    ODSetText(b + kProfTelephone, 79, telephone);
    ODSetText(b + kProfPassword, kPasswordMax, password);
    return p;
}
std::string ProfileText(const kernel::UserProfile& p, std::size_t at) {
    auto* b = reinterpret_cast<const unsigned char*>(&p);
    return std::string(reinterpret_cast<const char*>(b + at + 1), b[at]);
}

TEST_F(UsersTest, CreateThenRemoveLeavesNothing) {
    const auto filesBefore = Files();
    const std::string dirBefore = Reader("dump " + po + "/OrgDir");
    ODEntry e = User("Lovelace", "Ada", "alovelace");
    e.attributes[0] = 1;
    e.attributes[1] = std::uint8_t(BuiltInGroupIndex(kGroupTelecom));
    kernel::UserProfile p = Profile("555-0100", "secret");
    ASSERT_EQ(CreateUser(e, p, 0), 0);

    ODEntry found;
    ASSERT_EQ(FindUserEntry(U(P("alovelace")), &found), 0);
    EXPECT_EQ(+found.cid, +e.cid);
    EXPECT_EQ(found.attributes[0], 1);
    EXPECT_EQ(found.attributes[1], BuiltInGroupIndex(kGroupTelecom));
    kernel::UserProfile stored;
    ASSERT_EQ(ReadUserProfile(std::int16_t(found.homeVolume), found.link, &stored), 0);
    EXPECT_EQ(ProfileText(stored, kProfTelephone), "555-0100");
    EXPECT_EQ(ProfileText(stored, kProfPassword), "secret");
    EXPECT_EQ(kernel::RecordGet32(reinterpret_cast<std::uint8_t*>(&stored), 0), 0x40600000u);
    EXPECT_NE(Files(), filesBefore);

    ASSERT_EQ(RemoveUser(0, U(P("alovelace"))), 0);
    EXPECT_EQ(Files(), filesBefore);
    EXPECT_EQ(Reader("dump " + po + "/OrgDir"), dirBefore);
    EXPECT_EQ(UserCountersNow().created, 1u);
    EXPECT_EQ(UserCountersNow().deleted, 1u);
}

// The running sessions hear of an entry once it is written: new from a create, changed from an
// update; a refused create or update tells them nothing.
TEST_F(UsersTest, SessionsHearOfWrittenEntriesOnly) {
    ODEntry e = User("Noether", "Emmy", "enoether");
    kernel::UserProfile p = Profile("1");
    ASSERT_EQ(CreateUser(e, p, 0), 0);
    ODEntry taken = User("Other", "Emmy", "ENOETHER");
    kernel::UserProfile q{};
    EXPECT_EQ(CreateUser(taken, q, 0), 1031);
    ODEntry changed = e;
    ODSetText(changed.firstName, kODNameMax, "Amalie");
    ASSERT_EQ(UpdateUser(changed, p), 0);
    ODEntry badKind = e;
    badKind.kind = 2;
    EXPECT_EQ(UpdateUser(badKind, p), 1047);
    const std::uint32_t id = e.cid;
    const std::vector<std::pair<std::uint32_t, bool>> want = {{id, true}, {id, false}};
    EXPECT_EQ(services.written, want);
}

TEST_F(UsersTest, RefusalsLeaveNothing) {
    ODEntry first = User("Hopper", "Grace", "ghopper");
    kernel::UserProfile p = Profile("1");
    ASSERT_EQ(CreateUser(first, p, 0), 0);
    const auto filesBefore = Files();
    struct Case {
        const char* what;
        ODEntry entry;
        int level;
        Result want;
    } cases[] = {
        {"name in use", User("Other", "Grace", "GHOPPER"), 5, 1031},
        {"reserved name", User("Office", "", "Receipt Office"), 5, 1080},
        {"user kind 2", User("Conf", "", "conf", 2), 5, 0},
        {"administrator asked by a non-administrator", User("Boss", "", "boss"), 3, 1029},
        {"empty last name", User("", "Nobody", "nobody"), 5, 1028},
    };
    cases[3].entry.privileges = kPrivAdministrator;
    for (auto& c : cases) {
        services.level = c.level;
        kernel::UserProfile q{};
        ODEntry e = c.entry;
        Result r = CreateUser(e, q, 0);
        if (c.want == 0) {
            EXPECT_EQ(r, 0) << c.what;
            EXPECT_EQ(ODDelete(e.cid, nullptr), 0) << c.what;
        } else {
            EXPECT_EQ(r, c.want) << c.what;
        }
        EXPECT_EQ(Files(), filesBefore) << c.what;
    }
    // A login name over 15 characters is kept as its first 15.
    services.level = 5;
    ODEntry longName = User("Long", "", "abcdefghijklmnopqrst");
    kernel::UserProfile q{};
    ASSERT_EQ(CreateUser(longName, q, 0), 0);
    EXPECT_EQ(Text(longName.userId), "abcdefghijklmno");
}

// With the server's option of unique full names (0x01 of profile byte 1108) a user whose first
// and last name, folded, are another entry's, a route's name or a reserved name is refused with
// 1080 and leaves nothing; without the option the same name is taken.
TEST_F(UsersTest, UniqueFullNamesWhenTheServerAsks) {
    std::uint8_t& options = kernel::ServerSysProfile().bytes[1108];
    const std::uint8_t before = options;
    ODEntry grace = User("Hopper", "Grace", "ghopper");
    kernel::UserProfile p{};
    ASSERT_EQ(CreateUser(grace, p, 0), 0);
    ODEntry route = User("North Site", "", "", kODKindRoute);
    ASSERT_EQ(CreateUser(route, p, 0), 0);
    options = std::uint8_t(before | 0x01);
    const auto filesBefore = Files();
    struct Case {
        const char* last;
        const char* first;
        const char* id;
        Result want;
    } cases[] = {
        {"Hopper", "Grace", "grace2", 1080},
        {"HOPPER", "grace", "grace3", 1080},
        {"Site", "North", "north", 1080},
        {"Hopper", "Gracie", "gracie", 0},
        {"Hopper", "", "hopper", 0},
    };
    for (const Case& c : cases) {
        ODEntry e = User(c.last, c.first, c.id);
        kernel::UserProfile q{};
        EXPECT_EQ(CreateUser(e, q, 0), c.want) << c.id;
        if (c.want == 0) {
            EXPECT_EQ(RemoveUser(e.cid, nullptr), 0) << c.id;
        }
        EXPECT_EQ(Files(), filesBefore) << c.id;
    }
    options = std::uint8_t(before & ~0x01);
    ODEntry twin = User("Hopper", "Grace", "grace4");
    kernel::UserProfile q{};
    EXPECT_EQ(CreateUser(twin, q, 0), 0);
    options = before;
}

// A route or remote name made by a form (no stamp of its source) takes the gateway of the
// route to its site and a time; one a batch line stamped keeps its stamp; a change of one that
// names no gateway takes the route's gateway once there is one, and a named gateway stays.
TEST_F(UsersTest, RoutesAndRemoteNamesTakeTheGatewayOfTheRouteToTheirSite) {
    struct Sites : BatchMultiSite {
        bool SiteRoute(std::uint32_t site, BatchGateway* via) override {
            if (site != routed) return false;
            via->id = gatewayId;
            via->number = 900 + gatewayId;
            return true;
        }
        std::uint32_t routed = 7;
        std::uint16_t gatewayId = 3;
    } sites;
    BatchMultiSite* before = SetBatchMultiSite(&sites);
    kernel::UserProfile p{};
    auto stored = [&](std::uint32_t cid) {
        int status = 0;
        ODEntry e;
        EXPECT_EQ(ODFindByUserID(cid, &status, &e, kODFlagExtended), 0);
        EXPECT_NE(status, 0);
        RemoteStamp got;
        EXPECT_TRUE(GetRemoteStamp(e, &got));
        return std::make_pair(e, got);
    };
    // From a form: the site in the link field, nothing else.
    auto formMade = [&](const char* name, int kind, std::uint32_t site) {
        ODEntry e = User(name, "", "", std::uint8_t(kind));
        e.link = site;
        EXPECT_EQ(CreateUser(e, p, 0), 0) << name;
        return stored(e.cid);
    };
    auto [route, viaRoute] = formMade("South Site", kODKindRoute, 7);
    EXPECT_EQ(viaRoute.site, 7u);
    EXPECT_EQ(viaRoute.gatewayId, 3);
    EXPECT_EQ(viaRoute.gatewayNumber, 903u);
    EXPECT_NE(viaRoute.time, 0u);
    auto [far, viaFar] = formMade("Farther", kODKindRemoteName, 7);
    EXPECT_EQ(viaFar.gatewayId, 3);
    auto [lone, viaLone] = formMade("Lone Site", kODKindRoute, 8);
    EXPECT_EQ(viaLone.gatewayId, 0);
    EXPECT_EQ(viaLone.site, 8u);

    // A batch line's stamp (no gateway named) stands.
    ODEntry batch = User("Batched", "", "", kODKindRemoteName);
    RemoteStamp s;
    s.site = 7;
    s.time = 1234;
    SetRemoteStamp(batch, s);
    ASSERT_EQ(CreateUser(batch, p, 0), 0);
    EXPECT_EQ(stored(batch.cid).second.gatewayId, 0);
    EXPECT_EQ(stored(batch.cid).second.time, 1234u);

    // Site 8 gets its route through gateway 4: the lone route follows it when changed; the
    // route through gateway 3 keeps its gateway.
    sites.routed = 8;
    sites.gatewayId = 4;
    ODSetText(lone.lastName, kODNameMax, "Lone Coast");
    ASSERT_EQ(UpdateUser(lone, p), 0);
    EXPECT_EQ(stored(lone.cid).second.gatewayId, 4);
    EXPECT_EQ(stored(lone.cid).second.gatewayNumber, 904u);
    EXPECT_EQ(stored(lone.cid).second.time, viaLone.time);
    ODSetText(route.lastName, kODNameMax, "South Coast");
    ASSERT_EQ(UpdateUser(route, p), 0);
    EXPECT_EQ(stored(route.cid).second.gatewayId, 3);
    SetBatchMultiSite(before);
}

// Every write, sync and swap of a create, failed in turn: the directory (read by the python
// reader) and the files are as before; a failed folder step too.
TEST_F(UsersTest, CreateFailedAtEachStepLeavesNothing) {
    const auto filesBefore = Files();
    const std::string dirBefore = Reader("dump " + po + "/OrgDir");
    int failAt = 1;
    for (;; ++failAt) {
        int step = 0;
        SetFaultHook([&](const char*) { return ++step == failAt ? Result(4101) : Result(0); });
        ODEntry e = User("Turing", "Alan", "aturing");
        kernel::UserProfile p = Profile("2");
        Result r = CreateUser(e, p, 0);
        SetFaultHook(nullptr);
        if (r == 0) break;
        ASSERT_LT(failAt, 200) << "the create never got through";
        OpenDir();
        EXPECT_EQ(Files(), filesBefore) << "failed at step " << failAt;
        EXPECT_EQ(Reader("dump " + po + "/OrgDir"), dirBefore) << "failed at step " << failAt;
    }
    EXPECT_GT(failAt, 3);
    ASSERT_EQ(RemoveUser(0, U(P("aturing"))), 0);
    services.failFolders = 4123;
    ODEntry e = User("Turing", "Alan", "aturing");
    kernel::UserProfile p{};
    EXPECT_EQ(CreateUser(e, p, 0), 4123);
    EXPECT_EQ(Files(), filesBefore);
}

// An update failed at any step leaves the old entry and profile, or (once through) the new ones.
TEST_F(UsersTest, UpdateFailedAtEachStepIsOldOrNew) {
    ODEntry e = User("Curie", "Marie", "mcurie");
    kernel::UserProfile p = Profile("old");
    ASSERT_EQ(CreateUser(e, p, 0), 0);
    const std::string dirBefore = Reader("dump " + po + "/OrgDir");
    ODEntry changed = e;
    ODSetText(changed.userId, kODUserIdMax, "msklodowska");
    changed.kind = kODKindTelecom;
    kernel::UserProfile q = Profile("new");
    for (int failAt = 1;; ++failAt) {
        int step = 0;
        SetFaultHook([&](const char*) { return ++step == failAt ? Result(4101) : Result(0); });
        Result r = UpdateUser(changed, q);
        SetFaultHook(nullptr);
        OpenDir();
        kernel::UserProfile now;
        ASSERT_EQ(ReadUserProfile(std::int16_t(e.homeVolume), e.link, &now), 0);
        if (r == 0) {
            EXPECT_EQ(ProfileText(now, kProfTelephone), "new");
            ODEntry found;
            ASSERT_EQ(FindUserEntry(U(P("msklodowska")), &found), 0);
            EXPECT_EQ(found.kind, kODKindTelecom);
            EXPECT_EQ(FindUserEntry(U(P("mcurie")), &found), 1003);
            break;
        }
        ASSERT_LT(failAt, 200) << "the update never got through";
        EXPECT_EQ(ProfileText(now, kProfTelephone), "old") << "failed at step " << failAt;
        EXPECT_EQ(Reader("dump " + po + "/OrgDir"), dirBefore) << "failed at step " << failAt;
    }
    // Kind 5 to kind 2 is refused; a logged-in user cannot be removed; the administrator's
    // entry cannot be removed.
    ODEntry toConference = changed;
    toConference.kind = 2;
    EXPECT_EQ(UpdateUser(toConference, q), 1047);
    services.loggedIn = e.cid;
    EXPECT_EQ(RemoveUser(e.cid, nullptr), 1021);
    // A logged-in user's profile takes the change at once and the sessions hear of the entry:
    // the session takes it again, and what the session writes itself (its times) it reads first.
    services.written.clear();
    EXPECT_EQ(UpdateUser(changed, Profile("while on")), 0);
    const std::uint32_t changedId = e.cid;
    const std::vector<std::pair<std::uint32_t, bool>> told = {{changedId, false}};
    EXPECT_EQ(services.written, told);
    {
        ODEntry live;
        ASSERT_EQ(FindUserEntry(U(P("msklodowska")), &live), 0);
        kernel::UserProfile now;
        ASSERT_EQ(ReadUserProfile(std::int16_t(live.homeVolume), live.link, &now), 0);
        EXPECT_EQ(ProfileText(now, kProfTelephone), "while on");
    }
    ODEntry admin = User("Administrator", "", "ADMIN");
    kernel::UserProfile ap{};
    ASSERT_EQ(CreateUser(admin, ap, 0), 0);
    EXPECT_EQ(RemoveUser(0, U(P("ADMIN"))), 1030);
}

TEST(KindChanges, TheEightByEightTable) {
    // Rows: from kind 0..7; a '1' at column k allows the change to kind k.
    const char* table[8] = {"11111111", "01001100", "00100000", "00010001",
                            "01001100", "01001100", "01111111", "00010001"};
    for (int from = 0; from < 8; ++from)
        for (int to = 0; to < 8; ++to)
            EXPECT_EQ(KindChangeAllowed(from, to), table[from][to] == '1') << from << " -> " << to;
    for (int k = 8; k < 14; ++k) {
        EXPECT_TRUE(KindChangeAllowed(k, k));
        EXPECT_FALSE(KindChangeAllowed(1, k));
        EXPECT_FALSE(KindChangeAllowed(k, 1));
    }
}

TEST_F(UsersTest, AutoRegistrationTriesNumberedNames) {
    for (const char* id : {"JSmith", "JSmith2", "JSmith3"}) {
        ODEntry e = User("Smith", "Jane", id);
        kernel::UserProfile p{};
        ASSERT_EQ(CreateUser(e, p, 0), 0) << id;
    }
    ODEntry e = User("Smith", "John", "");
    kernel::UserProfile p{};
    ASSERT_EQ(AutoRegisterUser(e, p), 0);
    EXPECT_EQ(Text(e.userId), "JSmith4");
    EXPECT_EQ(e.kind, kODKindUser);
    EXPECT_EQ(e.attributes[0], 1);
    EXPECT_EQ(e.attributes[1], BuiltInGroupIndex(kGroupEveryone));
    EXPECT_NE(ProfileText(p, kProfPassword), "");
    EXPECT_EQ(UserCountersNow().autoRegistered, 1u);

    ODEntry again = User("Smith", "Joan", "");
    services.link = 3;
    kernel::UserProfile q{};
    EXPECT_EQ(AutoRegisterUser(again, q), 1031);
    ODEntry nameless = User("", "Joan", "");
    EXPECT_EQ(AutoRegisterUser(nameless, q), 1028);
    EXPECT_EQ(UserCountersNow().autoRegistered, 1u);
}

// A system closed to new users, by its profile's closed flag or by an administrator's Disable,
// registers nobody: 1053, no files, no count; opened again, the same names register.
TEST_F(UsersTest, NobodyRegistersWhileTheSystemIsClosed) {
    std::uint8_t& closedFlag = kernel::ServerSysProfile().bytes[kernel::kSysProfClosed];
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        if (way == 0)
            closedFlag = 1;
        else
            kernel::serverDisabled = 1;
        const auto filesBefore = Files();
        ODEntry e = User("Closed", "Carla", "");
        kernel::UserProfile p{};
        EXPECT_EQ(AutoRegisterUser(e, p), 1053);
        EXPECT_EQ(Files(), filesBefore);
        EXPECT_EQ(UserCountersNow().autoRegistered, std::uint32_t(way));
        closedFlag = 0;
        kernel::serverDisabled = 0;
        ASSERT_EQ(AutoRegisterUser(e, p), 0);
        EXPECT_EQ(Text(e.userId), way == 0 ? "CClosed" : "CClosed2");
    }
}

TEST_F(UsersTest, ARegisteredUsersKindFollowsTheLineAndWhereTheConnectionComesFrom) {
    struct Case {
        int link;
        bool fromServer;
        std::uint8_t kind;
    } cases[] = {{2, false, kODKindUser}, {2, true, kODKindTelecom}, {0, false, kODKindTelecom}, {3, true, kODKindTelecom}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        services.link = c.link;
        services.fromServer = c.fromServer;
        const std::string last = "Kind" + std::string(1, char('A' + n++));
        ODEntry e = User(last.c_str(), "Kim", "");
        kernel::UserProfile p{};
        ASSERT_EQ(AutoRegisterUser(e, p), 0);
        EXPECT_EQ(e.kind, c.kind);
    }
}

TEST_F(UsersTest, GeneratedPasswordsAreTwoListWordsAndDiffer) {
    std::set<std::string> words;
    for (int i = 1; i <= 20; ++i) {
        char w[32];
        kernel::LookupMessage(1120, i, w, sizeof w);
        ASSERT_TRUE(w[0]) << "word " << i;
        words.insert(w);
    }
    // Every draw at one instant of a stopped clock.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    std::set<std::string> drawn;
    for (int i = 0; i < 8; ++i) {
        PString pw = {0};
        MakeUserPassword(pw);
        std::string s = Text(pw);
        bool split = false;
        for (std::size_t k = 1; k < s.size(); ++k) split |= words.count(s.substr(0, k)) && words.count(s.substr(k));
        EXPECT_TRUE(split) << s;
        drawn.insert(s);
    }
    EXPECT_GT(drawn.size(), 1u);
    PString kept = {3, 'a', 'b', 'c'};
    MakeUserPassword(kept);
    EXPECT_EQ(Text(kept), "abc");
}

}  // namespace
}  // namespace tw::directory

namespace tw::directory {
namespace {

// New homes are named by their users, 70 to a numbered folder of "U"; a name that is already
// there moves to the next folder, and a name no folder can carry gets a drawn one.
TEST_F(UsersTest, HomesAreNamedByTheirUsersSeventyToANumberedFolder) {
    namespace fs = std::filesystem;
    for (int i = 0; i < 72; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "h%02d", i);
        ODEntry e = User("Home", "Owner", id);
        kernel::UserProfile p = Profile("555-0101", "pw");
        ASSERT_EQ(CreateUser(e, p, 0), 0) << id;
    }
    auto names = [&](const std::string& folder) {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(po + "/U/" + folder)) out.insert(entry.path().filename().string());
        return out;
    };
    std::set<std::string> first = names("1"), second = names("2");
    EXPECT_EQ(first.size(), 70u);
    EXPECT_TRUE(first.count("h00") && first.count("h69"));
    EXPECT_EQ(second, (std::set<std::string>{"h70", "h71"}));
    EXPECT_TRUE(fs::exists(po + "/U/2/h71/ENProf"));
    EXPECT_TRUE(fs::is_directory(po + "/U/2/h71/MailBox"));

    const std::int16_t volume = services.DefaultVolume();
    std::uint32_t folder = 0, again = 0;
    ASSERT_EQ(services.CreateUserFolders(volume, U(P("h70")), &again), 0);
    EXPECT_TRUE(fs::is_directory(po + "/U/3/h70"));
    for (const char* unfit : {"a/b", "..", "a:b", ".hidden"})
        ASSERT_EQ(services.CreateUserFolders(volume, U(P(unfit)), &folder), 0) << unfit;
    std::set<std::string> third = names("3");
    EXPECT_EQ(third.size(), 5u);
    for (const std::string& n : third) EXPECT_TRUE(n == "h70" || (n.size() == 9 && n[0] == 'U')) << n;
}

}  // namespace
}  // namespace tw::directory
