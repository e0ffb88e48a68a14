// A write is all or nothing: a failure at any write, sync or swap leaves every
// index as it was before, or (past the point where the write committed) as it
// is after; a process that stops dead at any step leaves the same choice for
// the next open. Both when the write goes to the page files at once and when
// it stays in the journal (the reader applies the journal as the open does).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "DirFixture.h"
#include "tw/testsupport/ChildWait.h"

namespace tw::directory {
namespace {

constexpr Result kMediaError = 4101;

class FaultsTest : public DirTest {
protected:
    void SetUp() override {
        DirTest::SetUp();
        base = Entry(1, "Ortega y Gasset", "Jose", "M", "jortega");
        other = Entry(5, "Ortega", "Ana", "", "aortega");
        ODEntry b = base, o = other;
        ASSERT_EQ(ODWriteRecord(b, 10, 0), 0);
        ASSERT_EQ(ODWriteRecord(o, 11, 0), 0);
        before = Reader("dump " + po + "/OrgDir");
        renamed = base;
        ODSetText(renamed.lastName, kODNameMax, "Gasset");
        ODSetText(renamed.userId, kODUserIdMax, "jgasset");
        renamed.cid = 10;
    }
    // The operations under test, each with the one that takes it back.
    struct Op {
        const char* name;
        std::function<Result()> run, undo;
    };
    std::vector<Op> Ops() {
        return {
            {"write", [] { ODEntry e = Entry(1, "Ortiz Lopez", "Luis", "", "lortiz"); return ODWriteRecord(e, 12, 0); },
             [] { return ODDelete(12, nullptr); }},
            {"delete", [] { return ODDelete(11, nullptr); },
             [this] { ODEntry o = other; return ODWriteRecord(o, 11, 0); }},
            {"replace", [this] { return DelCR(10, nullptr, &renamed); },
             [this] { ODEntry b = base; b.cid = 10; return DelCR(10, nullptr, &b); }},
            {"hide", [] { return ODReplaceByUserID(11, true); }, [] { return ODReplaceByUserID(11, false); }},
        };
    }
    // Before or after: the reader's dump, and the look-ups of the directory in memory and
    // read afresh agree with it.
    // Returns whether the write is in.
    bool ExpectWhole(const std::string& what, bool reopen) {
        const std::string now = Reader("dump " + po + "/OrgDir");
        if (now != before) {
            EXPECT_EQ(now.find("damaged"), std::string::npos) << what << now;
            after.insert(now);
            return true;
        }
        for (int round = 0; round < (reopen ? 2 : 1); ++round, OpenDir()) {
            std::vector<std::uint32_t> hits = Query("ortega");
            std::sort(hits.begin(), hits.end());
            EXPECT_EQ(hits, (std::vector<std::uint32_t>{10, 11})) << what;
            EXPECT_EQ(Query("ortiz"), std::vector<std::uint32_t>{}) << what;
        }
        return false;
    }

    ODEntry base, other, renamed;
    std::string before;
    std::set<std::string> after;
};

TEST_F(FaultsTest, AFailedStepLeavesTheIndexesBeforeOrAfterTheWrite) {
    for (const std::int64_t limit : {0, -1})
    for (const Op& op : Ops()) {
        SetJournalLimit(limit);
        after.clear();
        int failAt = 1;
        for (;; ++failAt) {
            int seen = 0;
            SetFaultHook([&](const char*) { return ++seen == failAt ? kMediaError : Result(0); });
            Result r = op.run();
            SetFaultHook(nullptr);
            const std::string what =
                std::string(op.name) + " step " + std::to_string(failAt) + " limit " + std::to_string(limit);
            EXPECT_TRUE(r == 0 || r == kMediaError) << what << ": " << r;
            if (ExpectWhole(what, true)) {
                ASSERT_EQ(op.undo(), 0) << what;
            }
            if (seen < failAt) break;  // no step failed: the write is through
        }
        // The journal's write and sync; with the pages, two pages at least, the list, the indexes.
        EXPECT_GE(failAt, limit == 0 ? 9 : 3) << op.name;
        EXPECT_EQ(after.size(), 1u) << op.name;  // one state after, whichever step failed
    }
}

TEST_F(FaultsTest, AStopAtAnyStepLeavesTheIndexesBeforeOrAfterTheWrite) {
    for (const std::int64_t limit : {0, -1})
    for (const Op& op : Ops()) {
        SetJournalLimit(limit);
        after.clear();
        for (int stopAt = 1;; ++stopAt) {
            std::fflush(nullptr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int seen = 0;
                SetFaultHook([&](const char*) {
                    if (++seen == stopAt) _exit(3);
                    return Result(0);
                });
                _exit(op.run() == 0 ? 0 : 1);
            }
            int status = 0;
            ASSERT_TRUE(tw::testing::WaitChild(child, 60000, &status)) << op.name << ": the stopped child still runs";
            ASSERT_TRUE(WIFEXITED(status));
            const std::string what =
                std::string(op.name) + " stop " + std::to_string(stopAt) + " limit " + std::to_string(limit);
            ASSERT_NE(WEXITSTATUS(status), 1) << what;
            // Start again from the disk.
            ODClose();
            kernel::FidForget();
            ASSERT_EQ(kernel::FidInit(0), 0);
            OpenDir();
            for (const auto& f : std::filesystem::recursive_directory_iterator(po + "/OrgDir"))
                EXPECT_EQ(f.path().filename().string().find_first_of("~"), std::string::npos) << f.path() << what;
            EXPECT_FALSE(std::filesystem::exists(po + "/OrgDir/Pending")) << what;
            if (ExpectWhole(what, false)) {
                ASSERT_EQ(op.undo(), 0) << what;
            }
            if (WEXITSTATUS(status) == 0) break;
        }
        EXPECT_EQ(after.size(), 1u) << op.name;
    }
}

}  // namespace
}  // namespace tw::directory
