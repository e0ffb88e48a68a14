// A store interrupted at any write, rename or sync of an optimisation pass or a
// save still loads with nothing lost that had been saved before.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "FidFixture.h"
#include "tw/foundation/FileErrors.h"

namespace tw::kernel {
namespace {

namespace fs = std::filesystem;

// Fails the n-th changing call (and every later one, as a process that died there would);
// a failing write may leave half of its bytes behind.
class CrashingOps : public FidFileOps {
public:
    // failAt counts changing calls from 0, so CrashingOps(0, false) fails the very first one.
    CrashingOps(int failAt, bool tear) : failAt_(failAt), tear_(tear) {}
    int calls = 0;
    // Still false after a run with no more than failAt changing calls; both tests end their loops
    // on that.
    bool crashed = false;

    int Open(const std::string& path, bool write, bool create, int* fd) override {
        // Opening for reading is no step and goes through even after the crash.
        if (write && Step()) return EIO;
        return FidFileOps::Open(path, write, create, fd);
    }
    int PWrite(int fd, const void* buffer, std::size_t n, off_t offset) override {
        if (Step()) {
            // Goes straight to the base class, so the torn half is not counted as a step. A
            // 96-byte write leaves 48 bytes; a one-byte write has no half to leave.
            if (tear_ && n > 1) FidFileOps::PWrite(fd, buffer, n / 2, offset);
            return EIO;
        }
        return FidFileOps::PWrite(fd, buffer, n, offset);
    }
    int Truncate(int fd, off_t length) override { return Step() ? EIO : FidFileOps::Truncate(fd, length); }
    int Sync(int fd) override { return Step() ? EIO : FidFileOps::Sync(fd); }
    int SyncFolder(const std::string& f) override { return Step() ? EIO : FidFileOps::SyncFolder(f); }
    int Rename(const std::string& a, const std::string& b) override {
        return Step() ? EIO : FidFileOps::Rename(a, b);
    }
    int Link(const std::string& a, const std::string& b) override { return Step() ? EIO : FidFileOps::Link(a, b); }
    int Unlink(const std::string& p) override { return Step() ? EIO : FidFileOps::Unlink(p); }
    int MakeFolder(const std::string& p) override { return Step() ? EIO : FidFileOps::MakeFolder(p); }

private:
    // With failAt 2 the first two calls see 0 and 1 and pass, the third sees 2 and sets crashed;
    // from then on the first line answers without counting.
    bool Step() {
        if (crashed) return true;
        if (calls++ == failAt_) crashed = true;
        return crashed;
    }
    int failAt_;
    bool tear_;
};

class FidCrash : public FidStoreTest {
protected:
    // number -> host path of every live node.
    std::map<std::uint32_t, std::string> Snapshot() {
        std::map<std::uint32_t, std::string> out;
        FidVolume* v = FidFindVolume(kFidPrimaryVolume);
        // Covers the last number given too. Numbers of deleted nodes find no node and are skipped;
        // the root is left out.
        for (std::uint32_t n = kFidRootNumber + 1; n <= v->lastFileNumber; ++n) {
            if (FidNode* node = FidFindNode(v, n)) {
                char path[260];
                EXPECT_EQ(FidNodePath(node, path, sizeof path), 0);
                out[n] = path;
            }
        }
        return out;
    }
    void SaveCopy(const std::string& to) {
        // Without options fs::copy reports an error for a file that already exists, so the target
        // is cleared first.
        fs::remove_all(to);
        fs::copy(po, to);
    }
    void Restore(const std::string& from) {
        fs::remove_all(po);
        fs::copy(from, po);
    }
};

TEST_F(FidCrash, OptimisationInterruptedAtEveryStepLeavesALoadableStore) {
    ASSERT_EQ(FidMakeStore(po), 0);
    ASSERT_EQ(FidInit(0), 0);
    FidNode* poNode;
    ASSERT_EQ(FidGetNode(&poNode, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
    FidBeginOp();
    std::vector<FidNode*> made;
    for (int i = 0; i < 200; ++i) {
        FidNode* n;
        // Builds two levels: N0 to N99 below the post office, then N100 below N0, N101 below N1
        // and so on.
        ASSERT_EQ(FidCreateNode(("N" + std::to_string(i)).c_str(), i < 100 ? poNode : made[i - 100], &n), 0);
        made.push_back(n);
    }
    ASSERT_EQ(FidEndOp(), 0);
    FidBeginOp();
    for (int i = 100; i < 200; i += 2) ASSERT_EQ(FidDelete(&made[i]), 0);
    ASSERT_EQ(FidEndOp(), 0);
    // Taken before FidForget, because it reads the tree in memory.
    const auto expected = Snapshot();
    FidForget();
    WriteIni("[TWSetup]\nCleanFIDS=1\n");
    const std::string pristine = home + "/pristine";
    SaveCopy(pristine);

    for (bool tear : {false, true}) {
        int steps = 0;
        // Has no upper bound: the round that meets no failure breaks out. If a full pass makes 9
        // changing calls, failAt 0 to 8 crash and failAt 9 ends the loop with steps at 9.
        for (int failAt = 0;; ++failAt, ++steps) {
            SCOPED_TRACE(::testing::Message() << "fail at " << failAt << (tear ? " torn" : ""));
            Restore(pristine);
            CrashingOps ops(failAt, tear);
            SetFidFileOps(&ops);
            // The result is ignored, since an interrupted load may fail or not; what counts is the
            // state of the files.
            FidInit(0);
            SetFidFileOps(nullptr);
            FidForget();
            // The files on disk are whole, as an outside reader sees them.
            int status = 0;
            // Must come before the next FidInit, which may rewrite the files and hide what the
            // crash left.
            Script("dump " + po, &status);
            EXPECT_EQ(status, 0);
            ASSERT_EQ(FidInit(0), 0) << Printed();
            EXPECT_EQ(Snapshot(), expected);
            FidForget();
            if (!ops.crashed) break;
        }
        // Writing, syncing and renaming the new file, the backup link, the master list.
        EXPECT_GE(steps, 7);
    }
    // Guards against a run that passes only because no optimisation took place.
    EXPECT_NE(Printed().find("Performing routine optimization"), std::string::npos);
}

TEST_F(FidCrash, SaveInterruptedAtEveryStepKeepsWhatWasSavedBefore) {
    ASSERT_EQ(FidMakeStore(po), 0);
    ASSERT_EQ(FidInit(0), 0);
    FidNode* poNode;
    ASSERT_EQ(FidGetNode(&poNode, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
    FidBeginOp();
    for (int i = 0; i < 20; ++i) {
        FidNode* n;
        ASSERT_EQ(FidCreateNode(("Old" + std::to_string(i)).c_str(), poNode, &n), 0);
    }
    ASSERT_EQ(FidEndOp(), 0);
    const auto before = Snapshot();
    FidForget();
    const std::string pristine = home + "/pristine";
    SaveCopy(pristine);

    for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE(::testing::Message() << "fail at " << failAt);
        Restore(pristine);
        ASSERT_EQ(FidInit(0), 0);
        // FidForget dropped the nodes of the round before, so the pointer has to be fetched anew.
        ASSERT_EQ(FidGetNode(&poNode, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
        CrashingOps ops(failAt, false);
        SetFidFileOps(&ops);
        FidBeginOp();
        FidNode* n;
        for (int i = 0; i < 10; ++i) FidCreateNode(("New" + std::to_string(i)).c_str(), poNode, &n);
        FidNode* old = FidFindChild(poNode, "Old3");
        FidDelete(&old);
        FidEndOp();
        SetFidFileOps(nullptr);
        FidForget();
        ASSERT_EQ(FidInit(0), 0) << Printed();
        auto after = Snapshot();
        for (auto& [number, path] : before) {
            // The deletion of Old3 belongs to the interrupted save, so both outcomes are accepted.
            // The new nodes are not checked either.
            if (path.find("\\Old3") != std::string::npos) continue;
            EXPECT_EQ(after[number], path);
        }
        FidForget();
        if (!ops.crashed) break;
    }
}

}  // namespace
}  // namespace tw::kernel
