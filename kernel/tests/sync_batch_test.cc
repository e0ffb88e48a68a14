// Syncs held back by a task's batch: each stored object's file once at the commit, other
// tasks and other files untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "FidFixture.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/PostOfficeMaker.h"
#include "tw/kernel/SyncBatch.h"
#include "tw/kernel/Task.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/platform/Clock.h"

namespace tw::kernel {
namespace {

class SyncBatchTest : public FidStoreTest {
protected:
    void SetUp() override {
        FidStoreTest::SetUp();
        ASSERT_EQ(CreatePostOffice(home, {}), 0);
        ASSERT_EQ(FidInit(0), 0);
    }
    // A new file of the post office, open for writing.
    std::unique_ptr<CFIDFile> Made(const char* leaf) {
        std::unique_ptr<CFIDFile> f(NewCFIDFile());
        EXPECT_EQ(f->Attach(kFidPrimaryVolume, kFidPostOfficeNumber, 0), 0);
        EXPECT_EQ(f->SetLeafNameC(leaf, false), 0);
        EXPECT_EQ(f->Create(), 0);
        EXPECT_EQ(f->Open(foundation::fsRead | foundation::fsWrite, foundation::kShareReadWrite), 0);
        return f;
    }
    static void Write(CFIDFile& f, const std::string& text) {
        ASSERT_EQ(f.Write(text.data(), std::int32_t(text.size())), 0);
    }
};

TEST_F(SyncBatchTest, FlushesInsideABatchAreNotedOnceAFileAndCommittedTogether) {
    auto a = Made("A.dat"), b = Made("B.dat");
    {
        SyncBatch batch;
        ASSERT_TRUE(batch.Active());
        Write(*a, "first");
        ASSERT_EQ(a->FlushOrHold(), 0);
        Write(*a, "second");
        ASSERT_EQ(a->FlushOrHold(), 0);
        // A second handle on the same file is the same file.
        std::unique_ptr<CFIDFile> again(NewCFIDFile());
        ASSERT_EQ(again->Attach(kFidPrimaryVolume, kFidPostOfficeNumber, 0), 0);
        ASSERT_EQ(again->SetLeafNameC("A.dat", false), 0);
        ASSERT_EQ(again->Open(foundation::fsRead | foundation::fsWrite, foundation::kShareReadWrite), 0);
        Write(*again, "third");
        ASSERT_EQ(again->FlushOrHold(), 0);
        // A handle closed before the commit leaves its sync to the batch.
        ASSERT_EQ(again->Close(0), 0);
        // A handle that only read has nothing to sync.
        ASSERT_EQ(b->FlushOrHold(), 0);
        EXPECT_EQ(SyncBatchPending(), 1u);
        // A plain flush (files outside the object store, written in steps that must reach
        // the disk in order) is never held back.
        Write(*b, "plain");
        ASSERT_EQ(b->Flush(), 0);
        EXPECT_EQ(SyncBatchPending(), 1u);
        Write(*b, "other");
        ASSERT_EQ(b->FlushOrHold(), 0);
        EXPECT_EQ(SyncBatchPending(), 2u);
        // Syncing what is noted so far keeps the batch open for what comes next.
        EXPECT_EQ(SyncBatchSyncNow(), 0);
        EXPECT_EQ(SyncBatchPending(), 0u);
        Write(*b, "more");
        ASSERT_EQ(b->FlushOrHold(), 0);
        EXPECT_EQ(SyncBatchPending(), 1u);
        Write(*a, "again");
        ASSERT_EQ(a->FlushOrHold(), 0);
        EXPECT_EQ(SyncBatchPending(), 2u);
        // A batch opened inside the open one has no effect of its own.
        SyncBatch inner;
        EXPECT_FALSE(inner.Active());
        EXPECT_EQ(inner.Commit(), 0);
        EXPECT_EQ(SyncBatchPending(), 2u);
        EXPECT_EQ(batch.Commit(), 0);
        EXPECT_EQ(SyncBatchPending(), 0u);
    }
    // Without a batch a flush syncs at once and nothing is noted.
    Write(*a, "fourth");
    ASSERT_EQ(a->FlushOrHold(), 0);
    EXPECT_EQ(SyncBatchPending(), 0u);
    EXPECT_FALSE(SyncBatchNote(-1));
}

TEST_F(SyncBatchTest, TheBatchKeepsItsOwnDescriptorAndCommitsWhatIsLeftAtItsEnd) {
    std::string path = home + "/plain.dat";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
        SyncBatch batch;
        ASSERT_EQ(::write(fd, "x", 1), 1);
        EXPECT_TRUE(SyncBatchNote(fd));
        EXPECT_TRUE(SyncBatchNote(fd));
        // The caller's descriptor may close at once: the batch syncs through its own.
        ASSERT_EQ(::close(fd), 0);
        EXPECT_EQ(SyncBatchPending(), 1u);
    }
    EXPECT_EQ(SyncBatchPending(), 0u);
    EXPECT_FALSE(SyncBatchNote(0)) << "no batch open";
}

TEST_F(SyncBatchTest, AFileClosedInsideABatchOpensForNobodyElseAndIsDeleted) {
    // The last reference of a stored object is dropped by opening it to be shared with
    // nobody and then deleting it: a batch that holds the file for its sync must not stand in
    // the way.
    auto f = Made("Last.dat");
    SyncBatch batch;
    Write(*f, "count");
    ASSERT_EQ(f->FlushOrHold(), 0);
    ASSERT_EQ(SyncBatchPending(), 1u);
    ASSERT_EQ(f->Close(0), 0);
    std::unique_ptr<CFIDFile> last(NewCFIDFile());
    ASSERT_EQ(last->Attach(kFidPrimaryVolume, kFidPostOfficeNumber, 0), 0);
    ASSERT_EQ(last->SetLeafNameC("Last.dat", false), 0);
    ASSERT_EQ(last->Open(foundation::fsRead | foundation::fsWrite, foundation::kShareNone), 0);
    ASSERT_EQ(last->Close(0), 0);
    ASSERT_EQ(last->Delete(), 0);
    EXPECT_FALSE(last->Exists());
    EXPECT_EQ(batch.Commit(), 0) << "a deleted file's held sync still ends well";
}

TEST_F(SyncBatchTest, BookkeepingWaitsForItsAgeOrForTheNextBatchThatSyncsFilesOfItsOwn) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    auto a = Made("Login.dat"), b = Made("Mark.dat"), c = Made("Mailbox.dat");
    // Noted once a file; the caller's flag is cleared, so a later plain flush has nothing to do.
    Write(*a, "times");
    ASSERT_EQ(a->FlushLater(), 0);
    Write(*a, "times again");
    ASSERT_EQ(a->FlushLater(), 0);
    EXPECT_EQ(SyncLaterPending(), 1u);
    // A handle that only read has nothing to note.
    ASSERT_EQ(c->FlushLater(), 0);
    EXPECT_EQ(SyncLaterPending(), 1u);
    // Younger than the age asked for: nothing is synced yet.
    clock.AdvanceTicks(10);
    EXPECT_EQ(SyncLaterCommit(32), 0);
    EXPECT_EQ(SyncLaterPending(), 1u);
    clock.AdvanceTicks(22);
    EXPECT_EQ(SyncLaterCommit(32), 0);
    EXPECT_EQ(SyncLaterPending(), 0u);

    Write(*b, "read by");
    ASSERT_EQ(b->FlushLater(), 0);
    {
        // A batch that syncs nothing of its own leaves the bookkeeping to its time.
        SyncBatch idle;
        EXPECT_EQ(idle.Commit(), 0);
        EXPECT_EQ(SyncLaterPending(), 1u);
        // Inside the running task's batch a bookkeeping write joins the batch.
        Write(*a, "times once more");
        ASSERT_EQ(a->FlushLater(), 0);
        EXPECT_EQ(SyncBatchPending(), 1u);
        EXPECT_EQ(SyncLaterPending(), 1u);
        // The same file held by both is synced once, and the waiting ones go with the batch.
        Write(*b, "delivered");
        ASSERT_EQ(b->FlushOrHold(), 0);
        Write(*c, "item");
        ASSERT_EQ(c->FlushOrHold(), 0);
        EXPECT_EQ(SyncBatchPending(), 3u);
        EXPECT_EQ(idle.Commit(), 0);
        EXPECT_EQ(SyncBatchPending(), 0u);
        EXPECT_EQ(SyncLaterPending(), 0u);
    }
    // At the end nothing waits for its age.
    Write(*c, "last");
    ASSERT_EQ(c->FlushLater(), 0);
    EXPECT_EQ(SyncLaterCommit(), 0);
    EXPECT_EQ(SyncLaterPending(), 0u);
    EXPECT_FALSE(SyncLaterNote(-1));
}

CFIDFile* gOther = nullptr;
std::size_t gNotedInTask = 99;

TEST_F(SyncBatchTest, AnotherTasksFlushesStillSyncAtOnce) {
    ASSERT_EQ(TaskTimerInit(0, &currentSession, 0), 0);
    auto mine = Made("Mine.dat"), other = Made("Other.dat");
    gOther = other.get();
    SyncBatch batch;
    Write(*mine, "mine");
    ASSERT_EQ(mine->FlushOrHold(), 0);
    ASSERT_GE(TaskCreate(60000,
                         [](std::int32_t) -> std::int32_t {
                             const char text[] = "theirs";
                             gOther->Write(text, sizeof text);
                             gOther->FlushOrHold();
                             gNotedInTask = SyncBatchPending();
                             // Nor does it sync the batch's files.
                             SyncBatchSyncNow();
                             return 0;
                         },
                         nullptr, 0, nullptr),
              0);
    TaskSchedEnable();
    TaskYield();
    TaskSchedDisable();
    EXPECT_EQ(gNotedInTask, 1u) << "only the batch's own task's file is held back";
    EXPECT_EQ(batch.Commit(), 0);
    EXPECT_TRUE(TaskKernelReset());
}

// A task waiting for its batch's syncs lets the other tasks run meanwhile.
std::unique_ptr<CFIDFile> gFiles[2];
Result gCommitted = -1;
int gTurns = 0;
int gTurnsDuringCommit = -1;

TEST_F(SyncBatchTest, OtherTasksRunWhileABatchsFilesSync) {
    ASSERT_EQ(TaskTimerInit(0, &currentSession, 0), 0);
    gFiles[0] = Made("First.dat");
    gFiles[1] = Made("Second.dat");
    gCommitted = -1;
    gTurns = 0;
    ASSERT_GE(TaskCreate(60000,
                         [](std::int32_t) -> std::int32_t {
                             SyncBatch batch;
                             const char text[] = "held";
                             for (auto& f : gFiles) {
                                 f->Write(text, sizeof text);
                                 f->FlushOrHold();
                             }
                             const int before = gTurns;
                             gCommitted = batch.Commit();
                             gTurnsDuringCommit = gTurns - before;
                             return 0;
                         },
                         nullptr, 0, nullptr),
              0);
    ASSERT_GE(TaskCreate(60000,
                         [](std::int32_t) -> std::int32_t {
                             for (int i = 0; i < 100000 && gCommitted == -1; ++i) {
                                 ++gTurns;
                                 TaskYield();
                             }
                             return 0;
                         },
                         nullptr, 0, nullptr),
              0);
    TaskSchedEnable();
    for (int i = 0; i < 100000 && gCommitted == -1; ++i) TaskYield();
    TaskSchedDisable();
    EXPECT_EQ(gCommitted, 0);
    EXPECT_GT(gTurnsDuringCommit, 0) << "the other task waited for the batch's syncs";
    gFiles[0].reset();
    gFiles[1].reset();
    EXPECT_TRUE(TaskKernelReset());
}

TEST_F(SyncBatchTest, FilesSyncedSideBySideAllReachTheDiskAndAFailureIsReported) {
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) {
        std::string path = home + "/side" + std::to_string(i) + ".dat";
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        fds.push_back(fd);
    }
    EXPECT_EQ(SyncSideBySide(fds.data(), fds.size()), 0);
    EXPECT_EQ(SyncSideBySide(fds.data(), 0), 0);
    // A descriptor that is no file fails, and the others are still synced.
    fds.push_back(-1);
    EXPECT_NE(SyncSideBySide(fds.data(), fds.size()), 0);
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace tw::kernel
