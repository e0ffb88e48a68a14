// Every test process gets a scratch folder of its own and takes it as its
// temporary folder (TMPDIR, and TEST_TMPDIR for GoogleTest's TempDir()), so that
// fixed file names in the temporary folder never meet those of another test run
// on the machine: another build, another checkout, or another test at once. The
// folder and all it holds go when the process that made it exits.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

char gDir[4096];
pid_t gOwner = 0;

void RemoveDir() {
    if (getpid() != gOwner) return;  // a forked child leaving: the folder is its parent's
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
}

struct ProcessTempDir {
    ProcessTempDir() {
        const char* base = getenv("TMPDIR");
        if (std::snprintf(gDir, sizeof gDir, "%s/tw-test-XXXXXX", base && *base ? base : "/tmp") >=
                int(sizeof gDir) ||
            !mkdtemp(gDir))
            return;
        gOwner = getpid();
        setenv("TMPDIR", gDir, 1);
        setenv("TEST_TMPDIR", gDir, 1);
        atexit(RemoveDir);
    }
};
ProcessTempDir gProcessTempDir;

}  // namespace
