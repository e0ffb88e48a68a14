// Batch administration: who gets which level, which verbs run at each level,
// passwords, hostile fields, and LIST output that ADD reads back.
#include <fstream>
#include <set>
#include <sstream>

#include "UsersFixture.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"

namespace tw::directory {
namespace {

// Fixture that gives the batch code known site names for the length of one test, with helpers that
// look a user up in the directory and count text in a reply.
class BatchTest : public UsersTest {
protected:
    // The base is set up first, then the names. "Northsite" is the word the Passwords test gives
    // to PW to reach level 2.
    void SetUp() override {
        UsersTest::SetUp();
        BatchSite site;
        site.syncSiteName = "Northsite";
        site.siteName = "Here";
        SetBatchSite(site);
    }
    // The site names are set outside the fixture object, so an empty BatchSite is put back here,
    // before the base is torn down. Otherwise the names would outlast the test.
    void TearDown() override {
        SetBatchSite(BatchSite{});
        UsersTest::TearDown();
    }
    // True only when the lookup returns 0. Every other result counts as absent, a failed lookup
    // included.
    bool Exists(const char* id) {
        ODEntry e;
        return FindUserEntry(U(P(id)), &e) == 0;
    }
    // The search resumes one character after the last hit, so overlapping matches count: "aa" is
    // found twice in "aaa".
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// The two gateway cases differ only in the third flag, and that alone moves the level from none to
// gateway. A password stored in the sender gives no level here: it only counts once a script's PW
// line matches it. The last case shows that the administrator's name is not enough when the
// message comes from a remote site.
TEST(BatchLevels, FromTheSender) {
    struct Case {
        const char* who;
        BatchSender sender;
        int level;
    } cases[] = {
        {"nobody", {}, kBatchNone},
        {"gateway, not addressed to this site", {true, "pw", false, false, false}, kBatchNone},
        {"gateway addressed to this site", {true, "pw", true, false, false}, kBatchGateway},
        {"administrator, submitted here", {false, "", false, true, true}, kBatchAdmin},
        {"administrator's name as author from a remote site", {true, "pw", false, true, false}, kBatchNone},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchAccessLevel(c.sender), c.level) << c.who;
}

// Each verb at each level: a level-2 verb never runs below level 2.
TEST_F(BatchTest, VerbsByLevel) {
    ODEntry victim = User("Victim", "Val", "victim");
    kernel::UserProfile p{};
    ASSERT_EQ(CreateUser(victim, p, 0), 0);
    ODEntry remote = User("Faraway", "", "faraway", kODKindRemoteName);
    ASSERT_EQ(CreateUser(remote, p, 0), 0);
    // One script line, the text that proves it ran, and whether level 1 may run it. The same text
    // must be missing from the reply wherever the verb is refused.
    struct Verb {
        const char* line;
        const char* done;       // the reply at level 2
        bool level1;            // a gateway may run it
    } verbs[] = {
        {"ADD network \"newbie\" \"Newbie\" \"\" \"Ned\" \"\" \"pw\" \"\" \"\" \"\" 0", "Add: Added 'newbie'", false},
        {"DEL victim", "Del: Deleted 'victim'", false},
        {"WRITE hello", "hello\r", false},
        {"LIST", "ADD network \"victim\"", false},
        {"GETADMIN", "ADMIN\r", false},
        {"PGADD victim \"Telecom Users\"", "PGAdd: User 'victim' updated.", false},
        {"AN \"Remote One\" \"R\" \"Rob\" \"\"", "Add: Added 'Remote One'", true},
        {"DN faraway", "DN: Deleted 'faraway'", true},
    };
    // The level is passed to BatchAdminRun directly, so this one sender serves both the none and
    // the gateway runs.
    const BatchSender gateway{true, "", true, false, false};
    const BatchSender admin{false, "", false, true, true};
    for (const auto& v : verbs) {
        for (int level : {kBatchNone, kBatchGateway, kBatchAdmin}) {
            // Taken anew for each run, because the runs before it may have changed the directory
            // and the files. A refused verb must leave both exactly as they were here.
            const auto before = Files();
            const std::string dirBefore = Reader("dump " + po + "/OrgDir");
            std::string reply = BatchAdminRun(std::string(v.line) + "\n", level, level == kBatchAdmin ? admin : gateway);
            // Level 2 runs all the verbs, level 1 only those marked level1, and level 0 none.
            bool runs = level == kBatchAdmin || (level == kBatchGateway && v.level1);
            if (runs) {
                EXPECT_NE(reply.find(v.done), std::string::npos) << v.line << " at " << level << ": " << reply;
                // Put things back for the next level.
                ODEntry again = User("Victim", "Val", "victim");
                kernel::UserProfile q{};
                // Results are ignored, since most verbs create neither user. Removal matters for
                // AN, which succeeds at level 1 and again at level 2: both runs expect "Added", so
                // the name must be gone in between.
                RemoveUser(0, U(P("newbie")));
                RemoveUser(0, U(P("Remote One")));
                if (!Exists("victim")) { ASSERT_EQ(CreateUser(again, q, 0), 0); }
                if (!Exists("faraway")) {
                    ODEntry r = User("Faraway", "", "faraway", kODKindRemoteName);
                    ASSERT_EQ(CreateUser(r, q, 0), 0);
                }
            } else {
                EXPECT_EQ(reply.find(v.done), std::string::npos) << v.line << " ran at level " << level;
                EXPECT_EQ(Reader("dump " + po + "/OrgDir"), dirBefore) << v.line << " at " << level;
                EXPECT_EQ(Files(), before) << v.line << " at " << level;
                if (level == kBatchNone)
                    EXPECT_NE(reply.find("Batch processing stopped (No password)."), std::string::npos) << reply;
                else  // DEL names DELALL, a gateway's verb, by its first letters
                    EXPECT_TRUE(reply.find("not found") != std::string::npos ||
                                reply.find("DELALL: Error 1028") != std::string::npos)
                        << reply;
            }
        }
    }
}

TEST_F(BatchTest, Passwords) {
    const std::string add = "ADD network \"pwtest\" \"Pw\" \"\" \"Test\" \"\" \"x\" \"\" \"\" \"\"\n";
    const std::string an = "AN \"Remote Two\" \"\" \"\" \"\"\n";
    // Each run starts at kBatchNone, and only the script's PW line can raise it. The cases fix
    // that the site name is compared with case and a gateway's password without: "northsite"
    // fails, "secret" passes for "Secret". PW is not counted in verbs, nor is a verb the level
    // does not know: PW and a good ADD give 1, PW and a refused ADD give 0.
    struct Case {
        const char* what;
        BatchSender sender;
        std::string script;
        const char* reply;
        int level;  // the level the run ends at
        int verbs;  // verbs run past the base ones
    } cases[] = {
        {"the sync site name grants level 2", {}, "PW Northsite\n" + add, "Add: Added 'pwtest'", kBatchAdmin, 1},
        {"the sync site name in another case is wrong", {}, "PW northsite\n" + add, "bad password", kBatchNone, 0},
        {"a gateway's password grants level 1", {true, "Secret", false, false, false}, "PW secret\n" + an,
         "Add: Added 'Remote Two'", kBatchGateway, 1},
        {"level 1 does not run ADD", {true, "Secret", false, false, false}, "PW Secret\n" + add, "'ADD' not found",
         kBatchGateway, 0},
        {"an empty password is wrong for a gateway that has one", {true, "Secret", false, false, false}, "PW\n" + an,
         "bad password", kBatchNone, 0},
        {"an empty password passes a gateway without one", {true, "", false, false, false}, "PW\n" + an,
         "Add: Added 'Remote Two'", kBatchGateway, 1},
        {"without a gateway no word but the site name passes", {}, "PW Secret\n" + an, "bad password", kBatchNone, 0},
        {"a script without a password runs nothing, whatever it quotes", {true, "Secret", false, false, false},
         "AN \"Add: Added 'x'\"\n" + an, "stopped (No password)", kBatchNone, 0},
    };
    for (const auto& c : cases) {
        BatchRunInfo info;
        std::string reply = BatchAdminRun(c.script, kBatchNone, c.sender, nullptr, {}, &info);
        EXPECT_NE(reply.find(c.reply), std::string::npos) << c.what << ": " << reply;
        EXPECT_EQ(info.level, c.level) << c.what;
        EXPECT_EQ(info.verbs, c.verbs) << c.what;
        // Two of the cases add 'Remote Two' and expect "Added", so whatever a case made is removed
        // before the next one.
        RemoveUser(0, U(P("pwtest")));
        RemoveUser(0, U(P("Remote Two")));
    }
    // A bad password must also show in the printed output, not only in the reply. One occurrence
    // from any of the cases is enough.
    EXPECT_NE(Printed().find("Batch Admin - bad password"), std::string::npos);
}

TEST_F(BatchTest, HostileFieldsAreRefused) {
    // Run as administrator, so that a refusal comes from the field and not from the level.
    const BatchSender admin{false, "", false, true, true};
    const std::string longName(24, 'n');
    // The number after the nine quoted ADD fields says how many group names follow, so 101 and -1
    // are refused as counts. For DEC, 99999999999 does not fit in 32 bits and gives 1028, while
    // 4242 is well formed but names nobody and gives 1003. The colon and unterminated lines only
    // ask for some "Add: " answer, so either outcome passes.
    struct Case {
        std::string line;
        const char* reply;
    } cases[] = {
        {"ADD network \"a\" \"" + longName + "\" \"\" \"\" \"\"", "field too long"},
        {"ADD network \"a\" \"A\" \"\" \"\" \"\" \"\" \"" + std::string(250, 'p') + "\" \"\" \"\"", "field too long"},
        {"ADD network \"a\" \"A\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" 101", "Error 1028"},
        {"ADD network \"a\" \"A\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" -1", "Error 1028"},
        {"ADD network \"a\" \"A\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" 1 \"No Such Group\"", "No such PG: No Such Group"},
        {"ADD nonsense \"a\"", "Error 1047"},
        {"DEC 0", "Del: Error 1028"},
        {"DEC 99999999999", "Del: Error 1028"},
        {"DEC 4242", "Del: Error 1003 deleting 4242"},
        {"DEL \"" + longName + "\"", "Field too long"},
        {"PGADD nobody \"Telecom Users\"", "Error 1003 updating user 'nobody'"},
        {"ADD network \"a:b:c\" \"Colon:Name\" \"\" \"\" \"\" \"\" \"C:\\\\dir\\\\leaf\" \"\" \"\"", "Add: "},
        {"ADD network \"unterminated", "Add: "},
        {std::string(600, 'W'), "Line too long"},
    };
    for (const auto& c : cases) {
        std::string reply = BatchAdminRun(c.line + "\n", kBatchAdmin, admin);
        EXPECT_NE(reply.find(c.reply), std::string::npos) << c.line.substr(0, 60) << ": " << reply;
    }
    // "No Such Group" is the only refusal that still adds the user.
    ODEntry e;
    EXPECT_EQ(FindUserEntry(U(P("a")), &e), 0);
    // The unknown group has set nothing in the entry's first attribute byte.
    EXPECT_EQ(e.attributes[0], 0);
}

// Users with names of the word list, in groups: LIST, delete them all, run the listing as a
// script: the same listing again.
TEST_F(BatchTest, ListThenAddRoundTrips) {
    std::ifstream dict("/usr/share/dict/american-english");
    ASSERT_TRUE(dict) << "the word list (wamerican) is missing";
    std::vector<std::string> words;
    // Words with a quote are left out because the script puts each word between quotes. The upper
    // limit keeps a last name from being refused as too long.
    for (std::string w; std::getline(dict, w);)
        if (w.size() >= 2 && w.size() <= kODNameMax && w.find('"') == std::string::npos) words.push_back(w);
    ASSERT_GT(words.size(), 1000u);
    const char* groups[] = {"Network Users", "Telecom Users", "Connection Kind 3"};
    std::ostringstream script;
    std::set<std::string> ids;
    // Steps of 577 and 131 spread the picks over the list, and the modulo keeps them inside it.
    // User 2, for example, takes words 1154 and 262 (modulo the list size), kind network, initial
    // C and the first two groups.
    for (int i = 0; i < 150; ++i) {
        const std::string& last = words[std::size_t(i) * 577 % words.size()];
        const std::string& first = words[std::size_t(i) * 131 % words.size()];
        // The serial number keeps ids distinct even when two users draw the same last name. An id
        // has at most 1 + 3 + 8 = 12 characters.
        std::string id = "w" + std::to_string(i) + last.substr(0, 8);
        ids.insert(id);
        script << "ADD " << (i % 3 ? "network" : "telecom") << " \"" << id << "\" \"" << last << "\" \"" << char('A' + i % 26)
               << "\" \"" << first << "\" \"extra " << i << "\" \"\" \"C:\\dir" << i << "\" \"555\" \"\" " << (i % 4);
        // Must write as many names as the count that ends the line above, i % 4, which is at most
        // 3, the size of groups.
        for (int g = 0; g < i % 4 && g < 3; ++g) script << " \"" << groups[g] << "\"";
        script << "\n";
    }
    const BatchSender admin{false, "", false, true, true};
    std::string added = BatchAdminRun(script.str(), kBatchAdmin, admin);
    ASSERT_EQ(Count(added, "Add: Added"), 150) << added.substr(0, 2000);
    // Kept from before the deletions: it is both the source of the replay and the text the final
    // listing must equal.
    std::string first = BatchAdminRun("LIST x\n", kBatchAdmin, admin);
    std::string dels;
    for (const auto& id : ids) dels += "DEL \"" + id + "\"\n";
    ASSERT_EQ(Count(BatchAdminRun(dels, kBatchAdmin, admin), "Del: Deleted"), 150);
    std::string replay;
    for (std::size_t at = 0; at < first.size();) {
        std::size_t end = first.find('\r', at);
        std::string line = first.substr(at, end - at);
        // Listing lines end in \r and script lines in \n, so each is cut and ended anew. The ADMIN
        // line is dropped because that user was never deleted.
        if (line.find("\"ADMIN\"") == std::string::npos) replay += line + "\n";
        at = end + 1;
    }
    std::string again = BatchAdminRun(replay, kBatchAdmin, admin);
    EXPECT_EQ(Count(again, "Add: Added"), 150) << again.substr(0, 2000);
    // The whole text is compared, so every listed field, the groups and the order of the lines
    // must come back the same.
    EXPECT_EQ(BatchAdminRun("LIST x\n", kBatchAdmin, admin), first);
}

TEST_F(BatchTest, MessagesFromUnknownSendersAreIgnoredWithoutMultiSite) {
    // Starts as true so that the first check proves the call clears it.
    bool ran = true;
    EXPECT_EQ(BatchAdminProcessMessage("WRITE hi\n", BatchSender{}, &ran), "");
    EXPECT_FALSE(ran);
    const BatchSender admin{false, "", false, true, true};
    // With a REPLY line the script still runs, but the call returns no text; the same WRITE
    // without it returns "hi\r".
    EXPECT_EQ(BatchAdminProcessMessage("WRITE hi\nREPLY\n", admin, &ran), "");
    EXPECT_TRUE(ran);
    EXPECT_EQ(BatchAdminProcessMessage("WRITE hi\n", admin, &ran), "hi\r");
}

// Two scripts run by two tasks at once, each pausing after every line it answers (as a verb
// waiting for a lock does): each reply holds its own script's lines only.
std::string gTaskScripts[2], gTaskReplies[2];
// One record per task, so that the two runs do not share a session.
kernel::SessionRecord gTaskSessions[2];

// Both TaskCreate calls are alike except for the session, so the script is found by index alone.
// The test needs that index to be the number TaskCreate returned.
std::int32_t RunScriptOfTask(std::int32_t index) {
    const BatchSender admin{false, "", false, true, true};
    // The callback yields after each answered line, which lets the other script in halfway through
    // this one. The reply slot is filled only when the whole run has ended.
    gTaskReplies[index] = BatchAdminRun(gTaskScripts[index], kBatchAdmin, admin, nullptr,
                                        [](const std::string&) { kernel::TaskYield(); });
    return 0;
}

TEST_F(BatchTest, ScriptsOfTwoTasksKeepTheirOwnReplies) {
    ASSERT_EQ(kernel::TaskTimerInit(0, &kernel::currentSession, 0), 0);
    // Neither script contains the other's words, so a single stray line shows up in the counts
    // below. The ghost users do not exist; each DEL still answers with the name, once before and
    // once after the WRITE lines.
    gTaskScripts[0] = "DEL ghostone\nWRITE one\nDEL ghostone\n";
    gTaskScripts[1] = "DEL ghosttwo\nWRITE two\nWRITE two again\nDEL ghosttwo\n";
    for (int i = 0; i < 2; ++i) {
        gTaskReplies[i].clear();
        // The returned number is checked because it has to match the script and reply slots.
        ASSERT_EQ(kernel::TaskCreate(60000, RunScriptOfTask, &gTaskSessions[i], 0, nullptr), i);
    }
    // Both tasks exist before scheduling is turned on, and the yield hands control to them. The
    // checks below need both to have finished by the time it returns.
    kernel::TaskSchedEnable();
    kernel::TaskYield();
    kernel::TaskSchedDisable();
    EXPECT_TRUE(kernel::TaskKernelReset());
    EXPECT_EQ(Count(gTaskReplies[0], "ghostone"), 2) << gTaskReplies[0];
    EXPECT_EQ(Count(gTaskReplies[0], "two"), 0) << gTaskReplies[0];
    EXPECT_NE(gTaskReplies[0].find("one\r"), std::string::npos) << gTaskReplies[0];
    EXPECT_EQ(Count(gTaskReplies[1], "ghosttwo"), 2) << gTaskReplies[1];
    EXPECT_EQ(Count(gTaskReplies[1], "two again\r"), 1) << gTaskReplies[1];
    EXPECT_EQ(Count(gTaskReplies[1], "one"), 0) << gTaskReplies[1];
}

}  // namespace
}  // namespace tw::directory
