// Routes between sites and the synchronisation texts, read back with the tokenizer that
// batch administration runs them through.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QuietServices.h"
#include "tw/kernel/CommandInterpreter.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/MsgCB.h"
#include "tw/mta/MultiSite.h"
#include "tw/mta/SiteSync.h"
#include "tw/sessions/ServerTime.h"

namespace tw::mta {
namespace {

// The words of one line as batch administration reads them.
std::vector<std::string> Words(std::string line) {
    // CliNextWord moves a char pointer through the text, so the line is copied into a buffer that
    // ends with a zero.
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    char* p = buf.data();
    std::vector<std::string> out;
    while (true) {
        while (*p == ' ') ++p;
        // Blanks are skipped before this test, so blanks at the end of a line add no word. A
        // quoted empty word still counts, since its quote is not a blank.
        if (!*p) break;
        out.push_back(kernel::CliNextWord(&p));
    }
    return out;
}

// Cuts a text at its carriage returns and leaves them out of the result. Text after the last one
// fails the test and is dropped; an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t eol = text.find('\r', at);
        EXPECT_NE(eol, std::string::npos) << "every line ends with a carriage return";
        if (eol == std::string::npos) break;
        out.push_back(text.substr(at, eol - at));
        at = eol + 1;
    }
    return out;
}

// Update answers with the word for what it did, "Add" or "Update", and with an empty string when
// it left the table alone. The table holds one route for a site, so the size stays 1 after six
// calls.
TEST(MSRouteTable, FewestHopsWinAndGatewaySitesGetNoRoute) {
    MSRouteTable t;
    // At most 5 hops, and site 99 counts as served by a gateway.
    t.Configure(5, [](std::uint32_t site) { return site == 99; });
    EXPECT_STREQ(t.Update({"North", 3, 10}), "Add");
    EXPECT_STREQ(t.Update({"North", 4, 10}), "");       // more hops: kept as it was
    EXPECT_EQ(t.Routes()[0].hops, 3);
    EXPECT_STREQ(t.Update({"North2", 3, 10}), "Update"); // as few: replaces
    EXPECT_EQ(t.Routes()[0].siteName, "North2");
    EXPECT_STREQ(t.Update({"Far", 6, 11}), "");         // over the maximum: never added
    EXPECT_STREQ(t.Update({"Direct", 1, 99}), "");      // a gateway serves it
    EXPECT_STREQ(t.Update({"None", 1, 0}), "");         // no site id
    EXPECT_EQ(t.Routes().size(), 1u);
    // The search by name ignores case and gives the index of the route. Delete takes the site id
    // instead, and answers -1 once the route is gone.
    EXPECT_EQ(t.FindByName("north2"), 0);
    EXPECT_EQ(t.Delete(10), 0);
    EXPECT_EQ(t.Delete(10), -1);
}

// Checks that whatever the writer quotes, the batch tokenizer gives back unchanged, and that users
// it cannot or should not list leave no line behind.
TEST(MSSyncText, DirectoryTextReadsBackThroughTheBatchTokenizer) {
    // Names from a seeded source over an alphabet with blanks, both quotes and controls.
    const std::string alphabet = "abcXYZ 019'.,-\xe9\xfc";
    // Characters that would end a quoted word or a line. The name generator draws from these about
    // once in 40 characters.
    const std::string badChars = "\"\r\n\t";
    // The fixed seed gives the same users on each run, so a failure can be repeated.
    std::mt19937 rng(20261212);
    std::vector<MSSyncUser> users;
    for (int i = 0; i < 300; ++i) {
        MSSyncUser u;
        auto name = [&] {
            std::string s;
            // 0 to 11 characters, so empty names turn up as well.
            int n = int(rng() % 12);
            for (int k = 0; k < n; ++k)
                s += rng() % 40 == 0 ? badChars[rng() % badChars.size()] : alphabet[rng() % alphabet.size()];
            return s;
        };
        u.name = name();
        u.initials = name().substr(0, 3);
        u.firstName = name();
        u.number = rng();
        // Each seventh user gets kind 4, which is not listed; the others alternate between 1 and
        // 5. User 0 has kind 4, user 1 kind 1, user 2 kind 5, user 7 kind 4 again.
        u.kind = std::uint8_t(i % 7 == 0 ? 4 : (i % 2 ? 1 : 5));
        u.flags = std::uint8_t(i % 11 == 0 ? 1 : 0);
        users.push_back(u);
    }
    MSSyncText text;
    // From the last list only 7 and 9 come out as "LC" lines; 0 and 1 give none.
    text.Directory(42, users, {0, 1, 7, 1, 9});
    std::vector<std::string> lines = Lines(text.Text());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "XS 42");
    // Index of the next line expected. It moves on only for users that must be listed, so one
    // wrong line puts all later ones out of step.
    std::size_t line = 1;
    int listed = 0;
    for (const MSSyncUser& u : users) {
        bool bad = MSNameHasBadChars(u.name) || MSNameHasBadChars(u.initials) || MSNameHasBadChars(u.firstName);
        // The writer's own conditions: kind 1 or 5, the low flag bit clear, and no bad character
        // in any of the three names.
        if ((u.kind != 1 && u.kind != 5) || (u.flags & 1) || bad) continue;
        ASSERT_LT(line, lines.size());
        std::vector<std::string> w = Words(lines[line++]);
        // Six words even when a name is empty, so an empty field has to be written as a word of
        // its own; otherwise the number would move to an earlier place.
        ASSERT_EQ(w.size(), 6u) << lines[line - 1];
        EXPECT_EQ(w[0], "AN");
        EXPECT_EQ(w[1], u.name);
        EXPECT_EQ(w[2], u.initials);
        EXPECT_EQ(w[3], u.firstName);
        EXPECT_EQ(w[4], "");
        EXPECT_EQ(w[5], std::to_string(u.number));
        ++listed;
    }
    // Both limits guard the loop itself: enough users were compared, and some were left out.
    EXPECT_GT(listed, 20);
    EXPECT_LT(listed, 300);
    // After the users come one DELALL line and the two LC lines.
    ASSERT_EQ(lines.size(), line + 3);
    EXPECT_EQ(lines[line], "DELALL remote 42 +t");
    EXPECT_EQ(lines[line + 1], "LC 7");
    EXPECT_EQ(lines[line + 2], "LC 9");
}

// Each site's hops are added to the base of 50: Direct gives 50 + 0 = 50 and Far 50 + 3 = 53. Back
// is left out for its last field and the third site for the quote in its name, so five lines
// remain: password, XS, two AR and DELALL.
TEST(MSSyncText, RouteTextAndItsPassword) {
    MSSyncText text;
    std::vector<MSSyncSite> sites = {{"Direct", 5, 0}, {"Back", 6, 2, true}, {"Bad\"Name", 7, 1}, {"Far", 8, 3}};
    ASSERT_EQ(text.Routes(42, "two words", 50, sites), 0);
    std::vector<std::string> lines = Lines(text.Text());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Words(lines[0]), (std::vector<std::string>{"PW", "two words"}));
    EXPECT_EQ(lines[1], "XS 42");
    EXPECT_EQ(Words(lines[2]), (std::vector<std::string>{"AR", "Direct", "5", "50"}));
    EXPECT_EQ(Words(lines[3]), (std::vector<std::string>{"AR", "Far", "8", "53"}));
    EXPECT_EQ(lines[4], "DELALL route 42 +t");
    // A carriage return, a line feed or a quote would let the password end its own word or line
    // and have the rest read as a command.
    for (const char* bad : {"a\rDELALL", "a\nb", "a\"b"}) {
        EXPECT_EQ(text.Routes(42, bad, 50, sites), 1016) << bad;
        // The object held a good text before the first of these calls; the refusal clears it, so
        // old lines cannot be sent by mistake.
        EXPECT_TRUE(text.Text().empty());
    }
}

// The script a gateway's partner gets opens with the password its gateway logs in with, then
// the directory text; a password that would break the script makes none.
TEST(MSSyncText, TheDirectoryScriptOpensWithThePassword) {
    // The last value is kind 1, which the directory text lists.
    const std::vector<MSSyncUser> users = {{"Ann", "A", "Ann", 12, 1}};
    // The words expected on the first line. An empty password still gives a PW line, but with no
    // second word.
    const struct {
        const char* password;
        Result result;
        std::vector<std::string> first;
    } cases[] = {
        {"pwb", 0, {"PW", "pwb"}},
        {"two words", 0, {"PW", "two words"}},
        {"", 0, {"PW"}},
        {"a\"b", 1016, {}},
        {"a\rXS 1", 1016, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // A refused password must leave the caller's string as it was, unlike MSSyncText::Routes,
        // which empties its own text.
        std::string script = "unchanged";
        ASSERT_EQ(DirectorySyncScript(c.password, 42, users, {}, &script), c.result);
        if (c.result) {
            EXPECT_EQ(script, "unchanged");
            continue;
        }
        std::vector<std::string> lines = Lines(script);
        // Password, XS, one AN and DELALL; the empty last list adds no LC line.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(Words(lines[0]), c.first);
        EXPECT_EQ(lines[1], "XS 42");
        EXPECT_EQ(Words(lines[2]), (std::vector<std::string>{"AN", "Ann", "A", "Ann", "", "12"}));
        EXPECT_EQ(lines[3], "DELALL remote 42 +t");
    }
}

// Takes the same text apart at several sizes. Joined again, the pieces must give the text with
// nothing lost or repeated, and the last flag must be set on the final piece alone.
TEST(MSSyncText, PiecesContinueExactlyWhereTheLastStopped) {
    std::vector<MSSyncUser> users;
    for (int i = 0; i < 40; ++i) users.push_back({"User number " + std::to_string(i), "UN", "First", std::uint32_t(i)});
    // The longest line of the text: its words alone take 2 + 23 + 3 + 23 + 10 = 61 characters
    // before blanks and line end. At a capacity of 61 or less it must be cut in the middle.
    users.push_back({std::string(23, 'L'), std::string(3, 'I'), std::string(23, 'F'), 4000000000u});
    MSSyncText text;
    text.Directory(7, users, {});
    for (int capacity : {522, 100, 61, 7}) {
        std::string joined, piece;
        bool last = false;
        int pieces = 0;
        // NextPiece moves a position inside the object, so each capacity starts from a fresh copy
        // and the original stays whole for the comparison.
        MSSyncText copy = text;
        while (copy.NextPiece(capacity, piece, &last)) {
            ASSERT_LE(int(piece.size()), capacity);
            ASSERT_FALSE(piece.empty());
            // Where a whole line fits, a piece ends at a line end.
            if (!last && capacity >= 100) {
                EXPECT_EQ(piece.back(), '\r');
            }
            joined += piece;
            ++pieces;
            EXPECT_EQ(last, joined.size() == text.Text().size());
        }
        EXPECT_TRUE(last);
        EXPECT_EQ(joined, text.Text()) << capacity;
        // Guards against a text too short to be divided, for which the checks above would prove
        // little.
        EXPECT_GT(pieces, capacity >= 522 ? 1 : 5);
    }
}

}  // namespace
}  // namespace tw::mta

namespace tw::mta {
namespace {

// Seconds for a day of January 2001, so that the cases read as clock times.
std::uint32_t Day(int day, int hour, int minute) {
    sessions::CalendarFields f{2001, 1, std::int16_t(day), std::int16_t(hour), std::int16_t(minute), 0, 0};
    return sessions::DateToMacSeconds(f, nullptr);
}

TEST(MSSchedule, FullAndDemandSyncTimes) {
    // The second argument is the unit: 0 minutes, 1 hours, 2 days. 3 gives 180, 10800 and 259200
    // seconds; a unit outside these leaves the number as seconds.
    EXPECT_EQ(MSSchedule::PeriodSeconds(3, 0), 180u);
    EXPECT_EQ(MSSchedule::PeriodSeconds(3, 1), 10800u);
    EXPECT_EQ(MSSchedule::PeriodSeconds(3, 2), 259200u);
    EXPECT_EQ(MSSchedule::PeriodSeconds(3, 7), 3u);
    struct Case { const char* what; std::uint32_t interval, now, next; };
    // A full sync falls on a multiple of the interval counted from midnight, and strictly after
    // the present time. With 5 hours the steps after 20:00 lead to hour 25, which is 01:00 on the
    // next day.
    const Case cases[] = {
        {"every 6 hours, at 10:00: 12:00", 6 * 3600, Day(1, 10, 0), Day(1, 12, 0)},
        {"every 6 hours, at 12:00 exactly: 18:00", 6 * 3600, Day(1, 12, 0), Day(1, 18, 0)},
        {"daily: tomorrow's midnight", 86400, Day(1, 10, 0), Day(2, 0, 0)},
        {"every 5 hours, at 23:00: tomorrow 01:00", 5 * 3600, Day(1, 23, 0), Day(2, 1, 0)},
    };
    for (const Case& c : cases) {
        MSSchedule s;
        s.Configure(true, true, c.interval, 600, c.now);
        EXPECT_EQ(s.NextFull(), c.next) << c.what;
    }
    MSSchedule s;
    // Full sync next at 12:00; a demand waits 600 seconds.
    s.Configure(true, true, 6 * 3600, 600, Day(1, 10, 0));
    EXPECT_EQ(s.CheckDue(Day(1, 11, 59)), 0);
    // 11:00 plus 600 seconds is 11:10. The request at 11:05 does not push that back, so repeated
    // changes cannot keep delaying the sync.
    s.ScheduleDemand(Day(1, 11, 0));
    s.ScheduleDemand(Day(1, 11, 5));  // one is pending already: unchanged
    EXPECT_EQ(s.NextDemand(), Day(1, 11, 10));
    // CheckDue answers 2 for a demand sync, 1 for a full one and 0 for neither, and it changes the
    // schedule as it answers: the demand is cleared, the full sync moves on to 18:00. Asking twice
    // would not give the same answer.
    EXPECT_EQ(s.CheckDue(Day(1, 11, 10)), 2);
    EXPECT_EQ(s.NextDemand(), 0u);
    EXPECT_EQ(s.CheckDue(Day(1, 12, 0)), 1);
    EXPECT_EQ(s.NextFull(), Day(1, 18, 0));
    // With both switches off the times are 0, meaning none is planned, and a demand is ignored.
    s.Configure(false, false, 6 * 3600, 600, Day(1, 12, 0));
    s.ScheduleDemand(Day(1, 12, 0));
    EXPECT_EQ(s.NextFull(), 0u);
    EXPECT_EQ(s.NextDemand(), 0u);
    // Counts back whole days: day 10 less 3 is day 7. 0 days gives 0 and not the present time.
    EXPECT_EQ(MSSyncCutoff(Day(10, 0, 0), 3), Day(7, 0, 0));
    EXPECT_EQ(MSSyncCutoff(Day(10, 0, 0), 0), 0u);
}

// A line with the count, then one line for each route with name, site id and hops in columns. The
// gateway's name comes from the caller's function, as the table does not know it. These lines end
// with a line feed, unlike the sync texts.
TEST(MSRouteTable, ListsItsRoutes) {
    MSRouteTable t;
    t.Update({"North", 2, 10});
    std::vector<std::string> lines = t.List([](const MSRoute&) { return std::string("NorthGate"); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1 routes\n");
    EXPECT_EQ(lines[1], "North                   10         2   [NorthGate]\n");
}

// What reaches a site, and which gateway carries its mail: the site's own gateway before any
// route, else the gateway whose mailbox its route names; a caller's temporary record and a
// route through no gateway here carry nothing.
struct SiteWaysTest : ::testing::Test {
    // The order of adding matters: West gets index 0 and Caller index 1, and the tests below
    // compare against these numbers.
    void SetUp() override {
        ASSERT_EQ(gateways.Init(4, &services), 0);
        // West serves site 100 and carries the routes through its mailbox.
        GatewayRecord west = TestGateway("West", 1, 700, 700, 100);
        ASSERT_EQ(gateways.Add(&west), 0);
        GatewayRecord call = TestGateway("Caller", 1, 800, 0, 300);  // a caller's temporary record
        call.temporary = true;
        ASSERT_EQ(gateways.Add(&call), 1);
        // Taken before a gateway of its own served site 100: the gateway still goes first.
        Add("Shadow", 100, 1, 900, 1, 700);
        Add("Far", 200, 2, 901, 1, 700);        // through West's mailbox
        Add("Lost", 400, 3, 902, 1, 555);       // through a mailbox no gateway here has
        Add("Stray", 500, 1, 903, 2, 700);      // West's id on another volume
        Add("Called", 300, 1, 904, 1, 800);     // through the caller's temporary record
    }
    // Volume and link together name the mailbox of the gateway that carries the route. The table
    // is not configured here with a test for sites that have a gateway, which is why it accepts
    // Shadow for site 100; a refused route fails the setup.
    void Add(const char* name, std::uint32_t site, int hops, std::uint32_t id, std::int32_t volume,
             std::uint32_t link) {
        MSRoute r;
        r.siteName = name;
        r.siteId = site;
        r.hops = hops;
        r.id = id;
        r.volume = volume;
        r.link = link;
        ASSERT_STRNE(routes.Update(r), "") << name;
    }
    // Declared before the gateway table, which is given a pointer to it, so it is destroyed after
    // the table.
    QuietServices services;
    GatewayTable gateways;
    MSRouteTable routes;
};

// A site can have a route and still be out of reach. For 400, 500 and 300 MSRouteKind finds the
// route and its name, but MSRouteSiteLink finds no gateway behind it and answers kMSSiteUnknown.
TEST_F(SiteWaysTest, TheKindOfASiteAndTheGatewayThatCarriesIt) {
    const struct {
        std::uint32_t site;
        int kind;             // MSRouteKind
        const char* name;
        int linkKind;         // MSRouteSiteLink
        int gateway;
    } cases[] = {
        {100, kMSSiteGateway, "West", kMSSiteGateway, 0},
        {200, kMSSiteRoute, "Far", kMSSiteRoute, 0},
        {400, kMSSiteRoute, "Lost", kMSSiteUnknown, -1},
        {500, kMSSiteRoute, "Stray", kMSSiteUnknown, -1},
        {300, kMSSiteRoute, "Called", kMSSiteUnknown, -1},
        {600, kMSSiteUnknown, "", kMSSiteUnknown, -1},
        {0, kMSSiteUnknown, "", kMSSiteUnknown, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        std::string name;
        EXPECT_EQ(MSRouteKind(gateways, routes, c.site, &name), c.kind);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(MSRouteKind(gateways, routes, c.site, nullptr), c.kind);
        // Set to a value no case expects, so a -1 shows that the call wrote it.
        int gateway = 42;
        EXPECT_EQ(MSRouteSiteLink(gateways, routes, c.site, &gateway), c.linkKind);
        EXPECT_EQ(gateway, c.gateway);
    }
    // A route's own gateway, whatever else serves its site.
    EXPECT_EQ(MSRouteGateway(gateways, routes.Routes()[std::size_t(routes.FindBySiteID(100))]), 0);
    MSRoute none = routes.Routes()[std::size_t(routes.FindBySiteID(200))];
    // A copy of a route that works, with only the link taken away: without a mailbox there is no
    // gateway to find.
    none.link = 0;
    EXPECT_EQ(MSRouteGateway(gateways, none), -1);
}

// The entry takes its name, id and link from the route, but its kind from the site. For site 100
// it is named Shadow and still has kind kMSSiteGateway, because West serves that site.
TEST_F(SiteWaysTest, ARecipientEntryFilledFromARoute) {
    for (std::uint32_t site : {200u, 100u}) {
        SCOPED_TRACE(site);
        const MSRoute& route = routes.Routes()[std::size_t(routes.FindBySiteID(site))];
        NameID entry;
        // Filled with a pattern first, so that a field the call leaves unset shows up, above all
        // flags and extendedName, which must be 0.
        std::memset(&entry, 0xA5, sizeof entry);
        MSRouteFillSession(gateways, routes, route, &entry);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.name + 1), entry.name[0]), route.siteName);
        EXPECT_EQ(entry.number, std::uint16_t(route.volume));
        const std::uint32_t id = entry.id;
        EXPECT_EQ(id, route.id);
        EXPECT_EQ(EntryLink(entry), route.link);
        EXPECT_EQ(entry.kind, site == 100 ? kMSSiteGateway : kMSSiteRoute);
        EXPECT_EQ(entry.flags, 0);
        const std::uint16_t extended = entry.extendedName;
        EXPECT_EQ(extended, 0);
    }
}

// Gateways are asked first and routes after them, both without regard to case. 0 means that the
// name stands for no site.
TEST_F(SiteWaysTest, TheSiteANameStandsFor) {
    GatewayRecord blank = TestGateway("Blank", 1, 710, 0, 0);  // its definition names no partner's site
    // Index 2, after the two gateways of SetUp. Its name is also given to a route, to show that a
    // gateway without a site does not end the search.
    ASSERT_EQ(gateways.Add(&blank), 2);
    Add("Blank", 250, 1, 905, 1, 710);
    const struct {
        const char* name;
        std::uint32_t site;
    } cases[] = {
        {"West", 100}, {"wEST", 100}, {"Far", 200}, {"far", 200}, {"Shadow", 100},
        {"Blank", 250},   // the gateway knows no site: the route of that name does
        {"Caller", 0},    // a caller's record names no site here
        {"Called", 300}, {"Nowhere", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MSRouteSiteID(gateways, routes, c.name), c.site);
    }
}

// Looks first for a way to the stamped site and falls back on the gateway named in the stamp. Site
// 600 has no way, so gateway 1/700 carries it and the name given is the gateway's own, West; with
// 1/999 there is nothing and the answer is -1.
TEST_F(SiteWaysTest, TheGatewayThatCarriesARemoteNamesMail) {
    // A stamp names a site and the gateway that brought the entry (volume and mailbox id).
    const struct {
        int kind;
        bool stamped;
        std::uint32_t site;
        std::uint16_t gatewayId;
        std::uint32_t gatewayNumber;
        int carrier;
        const char* siteName;
    } cases[] = {
        {directory::kODKindRemoteName, true, 100, 0, 0, 0, "West"},     // the site's own gateway
        {directory::kODKindRemoteName, true, 200, 0, 0, 0, "Far"},      // a route through West
        {directory::kODKindRoute, true, 200, 0, 0, 0, "Far"},
        // The way as it runs now goes before the gateway that brought the name.
        {directory::kODKindRemoteName, true, 200, 1, 999, 0, "Far"},
        // No way to the site: the gateway that brought it, while it is defined here.
        {directory::kODKindRemoteName, true, 600, 1, 700, 0, "West"},
        {directory::kODKindRemoteName, true, 600, 1, 999, -1, ""},
        {directory::kODKindRemoteName, true, 600, 0, 0, -1, ""},
        {directory::kODKindRemoteName, true, 400, 0, 0, -1, ""},        // a route no gateway carries
        {directory::kODKindRemoteName, true, 300, 1, 800, -1, ""},      // a caller's record carries nothing
        {directory::kODKindRemoteName, false, 100, 0, 0, -1, ""},       // no stamp
        {directory::kODKindGateway, true, 100, 0, 0, -1, ""},
        {1, true, 100, 0, 0, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.site) + "/" + std::to_string(c.gatewayNumber));
        directory::ODEntry e{};
        e.kind = std::uint8_t(c.kind);
        if (c.stamped) {
            directory::RemoteStamp stamp;
            stamp.site = c.site;
            stamp.gatewayId = c.gatewayId;
            stamp.gatewayNumber = c.gatewayNumber;
            directory::SetRemoteStamp(e, stamp);
        }
        std::string name = "unchanged";
        EXPECT_EQ(MSRouteCarrier(gateways, routes, e, &name), c.carrier);
        // The name is compared only when a carrier was found; what it holds after -1 is left open.
        if (c.carrier >= 0) EXPECT_EQ(name, c.siteName);
        EXPECT_EQ(MSRouteCarrier(gateways, routes, e, nullptr), c.carrier);
    }
}

// Both the kind and the stamp decide: an entry of another kind is refused even when it holds the
// same stamp.
TEST(SiteAddress, OnlyRemoteNamesAndRoutesHoldAnAddress) {
    directory::RemoteStamp stamp;
    stamp.gatewayId = 3;
    stamp.gatewayNumber = 700;
    stamp.site = 200;
    stamp.number = 17;
    stamp.time = 123456;
    const struct {
        int kind;
        bool stamped, found;
    } cases[] = {
        {directory::kODKindRemoteName, true, true},
        {directory::kODKindRoute, true, true},
        {directory::kODKindRemoteName, false, false},
        {directory::kODKindRoute, false, false},
        {directory::kODKindGateway, true, false},
        {1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.stamped);
        directory::ODEntry e{};
        e.kind = std::uint8_t(c.kind);
        if (c.stamped) directory::SetRemoteStamp(e, stamp);
        directory::RemoteStamp read;
        // A stale value, to show that a refusal resets the caller's stamp to zeros and does not
        // leave it as it was.
        read.site = 99;
        EXPECT_EQ(MSRouteGetAddress(e, &read), c.found);
        EXPECT_EQ(read.site, c.found ? 200u : 0u);
        EXPECT_EQ(read.gatewayNumber, c.found ? 700u : 0u);
        EXPECT_EQ(read.gatewayId, c.found ? 3 : 0);
        EXPECT_EQ(read.number, c.found ? 17u : 0u);
    }
}

}  // namespace
}  // namespace tw::mta
