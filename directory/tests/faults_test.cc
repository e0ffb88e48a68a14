// A failure at any write, sync or swap of a directory write leaves every
// index as it was before the write, in memory and on disk.
#include <functional>

#include "DirFixture.h"

namespace tw::directory {
namespace {

using FaultsTest = DirTest;

constexpr Result kMediaError = 4101;

TEST_F(FaultsTest, EveryFailedStepOfAWriteLeavesTheIndexesAsTheyWere) {
    ODEntry base = Entry(1, "Ortega y Gasset", "Jose", "M", "jortega");
    ASSERT_EQ(ODWriteRecord(base, 10, 0), 0);
    ODEntry other = Entry(5, "Ortega", "Ana", "", "aortega");
    ASSERT_EQ(ODWriteRecord(other, 11, 0), 0);
    struct Op {
        const char* name;
        std::function<Result()> run;
    };
    ODEntry fresh = Entry(1, "Ortiz Lopez", "Luis", "", "lortiz");
    ODEntry renamed = base;
    ODSetText(renamed.lastName, kODNameMax, "Gasset");
    ODSetText(renamed.userId, kODUserIdMax, "jgasset");
    const Op ops[] = {
        {"write", [&] { ODEntry e = fresh; return ODWriteRecord(e, 12, 0); }},
        {"delete", [&] { return ODDelete(11, nullptr); }},
        {"replace", [&] { return DelCR(10, nullptr, &renamed); }},
        {"hide", [&] { return ODReplaceByUserID(11, true); }},
    };
    const std::string before = Reader("dump " + po + "/OrgDir");
    for (const Op& op : ops) {
        int steps = 0;
        for (int failAt = 1;; ++failAt) {
            int seen = 0;
            SetFaultHook([&](const char*) { return ++seen == failAt ? kMediaError : Result(0); });
            Result r = op.run();
            SetFaultHook(nullptr);
            if (seen < failAt) {
                // Every step passed: the write is done; take it back for the next operation.
                ASSERT_EQ(r, 0) << op.name;
                steps = failAt - 1;
                break;
            }
            ASSERT_EQ(r, kMediaError) << op.name << " step " << failAt;
            EXPECT_EQ(Reader("dump " + po + "/OrgDir"), before) << op.name << " step " << failAt;
            // The files read afresh give the same answers as the directory in memory.
            for (int reopen = 0; reopen < 2; ++reopen) {
                EXPECT_EQ(Query("ortega"), (std::vector<std::uint32_t>{10, 11})) << op.name << " step " << failAt;
                EXPECT_EQ(Query("ortiz"), std::vector<std::uint32_t>{}) << op.name << " step " << failAt;
                OpenDir();
            }
        }
        EXPECT_GE(steps, 6) << op.name;  // at least two pages, each written, synced and swapped
        ASSERT_NE(Reader("dump " + po + "/OrgDir"), before) << op.name;
        // Back to the state before, for the next operation.
        ODClose();
        kernel::FidForget();
        std::filesystem::remove_all(po + "/OrgDir");
        ASSERT_EQ(kernel::FidInit(0), 0);
        std::filesystem::create_directory(po + "/OrgDir");
        ASSERT_EQ(ODCreate(kTestVolume, poFolder, kOrgDirName), 0);
        OpenDir();
        ODEntry b = base, o = other;
        ASSERT_EQ(ODWriteRecord(b, 10, 0), 0);
        ASSERT_EQ(ODWriteRecord(o, 11, 0), 0);
        ASSERT_EQ(Reader("dump " + po + "/OrgDir"), before);
    }
}

}  // namespace
}  // namespace tw::directory
