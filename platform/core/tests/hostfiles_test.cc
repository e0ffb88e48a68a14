/*
 * Exercises the host file layer on real files in a temporary folder. A file's extra streams are
 * siblings whose names add a suffix to its own, and the tests plant or look for those siblings
 * directly to see that copying, renaming, deleting and listing treat them as part of the file.
 * Further tests cover share modes within one process and between two, creating a file through its
 * stream, and starting a program. The calls report errors as errno values, with 0 for success.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <set>
#include <string>

#include "tw/testsupport/TempFolder.h"
#include "tw/platform/HostFiles.h"
#include "tw/testsupport/ChildWait.h"

using namespace tw::platform;
using tw::testing::TempFolder;

namespace {

const std::string kRes = ":AFP_Resource";
const std::string kInfo = ":AFP_AfpInfo";

// Next gives 0 for each entry and ENOENT at the end, so a listing that breaks off with another
// error fails the test. The set makes the order of entries irrelevant.
std::set<std::string> List(const std::string& path) {
    std::set<std::string> names;
    HostFolderReader r;
    EXPECT_EQ(r.Open(path), 0);
    HostDirEntry e;
    int rc;
    while ((rc = r.Next(&e)) == 0) names.insert(e.name);
    EXPECT_EQ(rc, ENOENT);
    return names;
}

}  // namespace

TEST(HostFiles, WholeFileOperationsCarryTheSiblings) {
    TempFolder t;
    t.Put("a", "data");
    t.Put("a" + kRes, "fork");
    t.Put("a" + kInfo, "info");
    t.Put("stale" + kRes, "old fork");  // left over at a target: must not stick to the new file

    // The target has a leftover fork but no main file, so a copy that may not replace still
    // succeeds.
    ASSERT_EQ(HostCopyFile(t / "a", t / "stale", false), 0);
    EXPECT_EQ(t.Get("stale"), "data");
    EXPECT_EQ(t.Get("stale" + kRes), "fork");
    EXPECT_EQ(t.Get("stale" + kInfo), "info");

    t.Put("plain", "p");
    ASSERT_EQ(HostCopyFile(t / "plain", t / "stale", true), 0);  // replacing drops the old siblings
    EXPECT_EQ(t.Get("stale"), "p");
    EXPECT_FALSE(t.Has("stale" + kRes));
    EXPECT_FALSE(t.Has("stale" + kInfo));

    ASSERT_EQ(HostRename(t / "a", t / "sub-b"), 0);
    EXPECT_FALSE(t.Has("a"));
    EXPECT_FALSE(t.Has("a" + kRes));
    EXPECT_EQ(t.Get("sub-b" + kRes), "fork");
    EXPECT_EQ(t.Get("sub-b" + kInfo), "info");

    ASSERT_EQ(HostCreateFolder(t / "dir"), 0);
    ASSERT_EQ(HostRename(t / "sub-b", t / "dir/moved"), 0);
    EXPECT_EQ(t.Get("dir/moved" + kRes), "fork");
    // The siblings were just moved here as well, yet the listing names the main file alone.
    EXPECT_EQ(List(t / "dir"), std::set<std::string>{"moved"});

    ASSERT_EQ(HostDeleteFile(t / "dir/moved"), 0);
    EXPECT_FALSE(t.Has("dir/moved" + kRes));
    EXPECT_FALSE(t.Has("dir/moved" + kInfo));
    EXPECT_EQ(HostDeleteFile(t / "dir"), EISDIR);
}

TEST(HostFiles, RenameNeverReplacesAndCopyNeverTruncatesItself) {
    TempFolder t;
    t.Put("one", "1");
    t.Put("two", "2");
    EXPECT_EQ(HostRename(t / "one", t / "two"), EEXIST);
    EXPECT_EQ(t.Get("one"), "1");
    EXPECT_EQ(t.Get("two"), "2");
    EXPECT_EQ(HostCopyFile(t / "one", t / "two", false), EEXIST);
    // Replacing is allowed here, but source and target are the same file: truncating the target
    // would empty the source before it was read.
    EXPECT_EQ(HostCopyFile(t / "one", t / "one", true), EACCES);
    EXPECT_EQ(t.Get("one"), "1");
    EXPECT_EQ(HostRename(t / "none", t / "three"), ENOENT);
}

TEST(HostFiles, ListingsHideSiblingsAndFolderRemovalIgnoresOrphans) {
    TempFolder t;
    t.Put("f/x", "x");
    t.Put("f/x" + kRes, "r");
    t.Put("f/.hidden", "h");
    t.Put("f/gone" + kInfo, "orphan");
    t.Put("f/bad\xe4\xb8\xad", "cannot be named");
    EXPECT_EQ(List(t / "f"), (std::set<std::string>{"x", ".hidden"}));

    // This folder holds nothing but an orphaned sibling, so it counts as empty and can be removed.
    // Its own info sibling lies beside it and must go with it.
    t.Put("g/gone" + kRes, "orphan");
    t.Put("g" + kInfo, "folder info");
    EXPECT_EQ(HostRemoveFolder(t / "f"), ENOTEMPTY);
    EXPECT_EQ(HostRemoveFolder(t / "g"), 0);
    EXPECT_FALSE(t.Has("g"));
    EXPECT_FALSE(t.Has("g" + kInfo));
}

TEST(HostFiles, ShareModesAmongOurOwnOpens) {
    TempFolder t;
    t.Put("s", "shared");
    // Each row opens the same file twice. Both opens must agree: the share mode of each has to
    // permit the access of the other, whichever came first.
    struct {
        unsigned access1, share1, access2, share2;
        bool second_opens;
    } cases[] = {
        {kHostRead, kShareAll, kHostRead | kHostWrite, kShareAll, true},
        {kHostRead, kShareReadOnly, kHostRead, kShareReadOnly, true},
        {kHostRead, kShareReadOnly, kHostWrite, kShareAll, false},   // the first denies writers
        {kHostWrite, kShareAll, kHostRead, kShareReadOnly, false},   // the second denies the writer
        {kHostWrite, kShareWriteOnly, kHostWrite, kShareWriteOnly, true},
        {kHostWrite, kShareWriteOnly, kHostRead, kShareAll, false},
        {kHostRead, kShareNone, kHostRead, kShareAll, false},
        {kHostRead, kShareAll, kHostRead, kShareNone, false},
        {kHostRead, 9, kHostWrite, 0, true},  // an unknown mode counts as 0
    };
    for (auto& c : cases) {
        int a, b;
        ASSERT_EQ(HostOpen(t / "s", c.access1, c.share1, Disposition::OpenExisting, &a), 0);
        int rc = HostOpen(t / "s", c.access2, c.share2, Disposition::OpenExisting, &b);
        EXPECT_EQ(rc, c.second_opens ? 0 : EACCES) << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        // Only b is closed here; the first open must still be held for the delete and rename
        // checks below.
        if (rc == 0) HostClose(b);
        // While open, the file cannot be deleted or renamed away.
        EXPECT_EQ(HostDeleteFile(t / "s"), EACCES);
        EXPECT_EQ(HostRename(t / "s", t / "s2"), EACCES);
        HostClose(a);
    }
    // An open that shares nothing succeeds now, which shows that the closes above left no claim on
    // the file.
    int fd;
    ASSERT_EQ(HostOpen(t / "s", kHostRead, kShareNone, Disposition::OpenExisting, &fd), 0);
    HostClose(fd);
    EXPECT_EQ(HostOpen(t / "s", kHostRead, kShareAll, Disposition::CreateNew, &fd), EEXIST);
    // A failed open sets the descriptor to -1 and does not leave the old number in it.
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(HostOpen(t.path(), kHostRead, kShareAll, Disposition::OpenExisting, &fd), EISDIR);
}

TEST(HostFiles, ShareNoneHoldsAgainstAnotherProcess) {
    TempFolder t;
    t.Put("x", "x");
    int fd;
    ASSERT_EQ(HostOpen(t / "x", kHostRead, kShareNone, Disposition::OpenExisting, &fd), 0);
    pid_t child = fork();
    if (child == 0) {
        int other;
        // The child reports through its exit code, 0 meaning that the open was refused with
        // EACCES. _exit keeps it from running the destructors and exit handlers copied from the
        // test process.
        _exit(HostOpen(t / "x", kHostRead, kShareAll, Disposition::OpenExisting, &other) == EACCES ? 0 : 1);
    }
    // With -1 WIFEXITED is false, so the check fails if waitpid stores no status.
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HostClose(fd);
}

TEST(HostFiles, CreatingAStreamCreatesItsFile) {
    TempFolder t;
    int fd;
    // Opening an existing stream must not create anything; CreateNew below makes both the stream
    // and an empty main file.
    EXPECT_EQ(HostOpen(t / ("f" + kRes), kHostRead, kShareAll, Disposition::OpenExisting, &fd), ENOENT);
    ASSERT_EQ(HostOpen(t / ("f" + kRes), kHostWrite, kShareAll, Disposition::CreateNew, &fd), 0);
    std::size_t n;
    EXPECT_EQ(HostWrite(fd, "rsrc", 4, &n), 0);
    HostClose(fd);
    EXPECT_EQ(t.Get("f"), "");
    EXPECT_EQ(t.Get("f" + kRes), "rsrc");
}

TEST(HostFiles, ExecuteStartsAProgramWithItsParameters) {
    TempFolder t;
    t.Put("run.sh", "#!/bin/sh\necho \"$1-$2\" > \"$3\"\n");
    chmod((t / "run.sh").c_str(), 0755);
    pid_t pid = 0;
    // The two blanks between a and b act as one separator, so the script gets a, b and the output
    // path as its three parameters. Were each blank a separator, $2 would be empty and the output
    // would differ from "a-b".
    ASSERT_EQ(HostExecute(t / "run.sh", "a  b " + (t / "out"), &pid), 0);
    int status;
    // The script runs on its own, so its output can be read only once it has ended.
    ASSERT_TRUE(tw::testing::WaitChild(pid, 30000, &status)) << "the started script did not end";
    EXPECT_EQ(t.Get("out"), "a-b\n");
    // A missing program is reported by the call itself, not through the exit status of a child.
    EXPECT_EQ(HostExecute(t / "missing", "", nullptr), ENOENT);
}
