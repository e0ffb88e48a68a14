// Fixture of the directory tests: a fresh post office in a scratch home with
// an empty directory open in its "OrgDir" folder, CIDs from a counter of the
// test, and the independent Python reader and writer of the directory files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DirState.h"
#include "Store.h"
#include "tw/directory/OrgDir.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/PostOfficeMaker.h"
#include "tw/platform/HostPath.h"
#include "tw/testsupport/ChildWait.h"
#include "tw/testsupport/RunCommand.h"

extern char** environ;

namespace tw::directory {

inline constexpr std::int16_t kTestVolume = std::int16_t(kernel::kFidPrimaryVolume);

// The independent reader (orgdir.py) started once for the test program: it takes commands one
// a line and answers each with "<status> <length>" and the output, so that a test that checks
// the files after every step does not start Python for each.
class ReaderProcess {
public:
    static ReaderProcess& Get() {
        static ReaderProcess reader;
        return reader;
    }
    ~ReaderProcess() { Stop(); }

    // The output of one command; *status its exit status. False, with what went wrong in *out,
    // when the reader did not answer within the cap.
    bool Run(const std::string& args, std::string* out, int* status) {
        if (pid_ <= 0 && !Start(out)) return false;
        const std::string line = args + "\n";
        if (write(to_, line.data(), line.size()) != ssize_t(line.size()))
            return Fail("the reader took no command: " + args, out);
        std::string head;
        while (head.empty() || head.back() != '\n') {
            char c;
            if (!ReadSome(&c, 1)) return Fail("no answer from the reader to: " + args, out);
            head += c;
        }
        std::size_t length = 0;
        if (std::sscanf(head.c_str(), "%d %zu", status, &length) != 2)
            return Fail("the reader answered " + head + " to: " + args, out);
        out->assign(length, '\0');
        for (std::size_t got = 0; got < length;) {
            const ssize_t n = ReadSome(out->data() + got, length - got);
            if (n <= 0) return Fail("the reader's answer ended early, to: " + args, out);
            got += std::size_t(n);
        }
        return true;
    }

private:
    static constexpr int kCapMs = 120000;  // a dump of the largest directory of a test takes seconds

    bool Start(std::string* out) {
        int in[2], back[2];
        if (pipe2(in, O_CLOEXEC) != 0) return Fail("no pipe for the reader", out);
        if (pipe2(back, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return Fail("no pipe for the reader", out);
        }
        const std::string script = std::string(TW_SOURCE_DIR) + "/directory/tests/orgdir.py";
        const char* argv[] = {"/usr/bin/python3", script.c_str(), "serve", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, back[1], 1);
        posix_spawn_file_actions_adddup2(&fa, back[1], 2);
        const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(back[1]);
        to_ = in[1];
        from_ = back[0];
        if (rc != 0) {
            pid_ = -1;
            return Fail("the reader did not start", out);
        }
        // A reader that has ended must not end the test program by SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        return true;
    }
    // Reads what is there (at most n bytes), waiting up to the cap; 0 at the end or the cap.
    ssize_t ReadSome(char* p, std::size_t n) {
        pollfd pf{from_, POLLIN, 0};
        if (::poll(&pf, 1, kCapMs) <= 0) return 0;
        ssize_t r;
        do r = read(from_, p, n);
        while (r < 0 && errno == EINTR);
        return r;
    }
    bool Fail(const std::string& what, std::string* out) {
        *out = what;
        Stop();
        return false;
    }
    void Stop() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        to_ = from_ = -1;
        // Its input ended, the reader ends.
        if (pid_ > 0 && !testing::WaitChild(pid_, 20000)) testing::StopChild(pid_, "the directory reader");
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

class DirTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const std::string resources = [] {
            std::FILE* f = std::fopen(TWSPRA_RESOURCES, "rb");
            std::string bytes;
            char buf[65536];
            std::size_t n;
            while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
            if (f) std::fclose(f);
            return bytes;
        }();
        foundation::SetProgramResources(resources.data(), resources.size());
        ASSERT_TRUE(foundation::InstallAppResources());
        // Memory-backed when the machine has it: the directory syncs every page it swaps in.
        const std::filesystem::path shm = "/dev/shm";
        const bool memory = access(shm.c_str(), W_OK) == 0;
        std::string tmpl = ((memory ? shm : std::filesystem::temp_directory_path()) / "twdir-XXXXXX").string();
        home = mkdtemp(tmpl.data());
        setenv("TW_HOME", home.c_str(), 1);
        po = home + "/PPO";
        kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            foundation::GetIndCString(out, list, index, size);
        });
        kernel::ResetDataPathCache();
        platform::ForgetFolderListings();
        log = open_memstream(&logText, &logSize);
        foundation::SetDebugLogFile(log);
        kernel::SetErrorLogging(0);
        kernel::SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; },
                               &console);
        ASSERT_EQ(kernel::CreatePostOffice(home, {}), 0);
        ASSERT_EQ(kernel::FidInit(0), 0);
        kernel::FidNode* node;
        ASSERT_EQ(kernel::FidGetNode(&node, kernel::kFidPrimaryVolume, kernel::kFidPostOfficeNumber), 0);
        poFolder = node->number;
        nextCid = 1000;
        SetCidSource([this](std::uint32_t* cid) {
            *cid = nextCid++;
            return Result(0);
        });
        ASSERT_EQ(ODCreate(kTestVolume, poFolder, kOrgDirName), 0);
        // The page files take every write at once, so that a test may read or write them
        // beside the directory; the journal tests set the server's limit.
        SetJournalLimit(0);
        OpenDir();
    }
    void TearDown() override {
        SetJournalLimit(-1);
        SetFaultHook(nullptr);
        SetLockYield(nullptr);
        SetCidSource(nullptr);
        kernel::SetConsoleSink(nullptr, nullptr);
        ODClose();
        kernel::FidForget();
        foundation::SetDebugLogFile(nullptr);
        std::fclose(log);
        std::free(logText);
        kernel::SetMessageLookup(nullptr);
        kernel::ResetDataPathCache();
        unsetenv("TW_HOME");
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    void OpenDir() {
        ODClose();
        ASSERT_EQ(FileNumberOf(kTestVolume, poFolder, kOrgDirName, &dirFolder), 0);
        ASSERT_EQ(ODOpen(kTestVolume, dirFolder), 0);
    }
    // What was printed, debug-printed and logged so far.
    std::string Printed() {
        std::fflush(log);
        return std::string(logText, logSize) + console;
    }
    // Runs the reader with arguments; its output. A status other than 0 fails the test unless
    // status is given.
    std::string Reader(const std::string& args, int* status = nullptr) {
        int rc = 0;
        std::string out;
        // "../script args" runs another script of the tests folder.
        if (args.rfind("../", 0) == 0) {
            const std::string cmd =
                "/usr/bin/python3 " + std::string(TW_SOURCE_DIR) + "/directory/tests/" + args.substr(3) + " 2>&1";
            out = testing::RunCommand(cmd, &rc);
        } else if (!ReaderProcess::Get().Run(args, &out, &rc)) {
            ADD_FAILURE() << out;
            rc = -1;
        }
        if (status)
            *status = rc;
        else
            EXPECT_EQ(rc, 0) << args << "\n" << out;
        return out;
    }

    // The CIDs a name query finds, in the order found; a failing result fails the test.
    std::vector<std::uint32_t> Query(const std::string& query, std::uint32_t flags = kODFlagAllKinds) {
        std::vector<std::uint32_t> cids;
        ODRetrieval s;
        ODInitRetrieval(s);
        int status = 0;
        ODEntry out;
        Result r = ODParseNameQuery(U(P(query.c_str())), &status, &out, s, flags);
        while (r == 0 && status != 0) {
            cids.push_back(+out.cid);
            if (status == 1 || cids.size() > 100000) break;
            r = ODRetrieveNext(s, &status, &out);
        }
        EXPECT_EQ(r, 0) << query;
        ODAbortRetrieval(s);
        return cids;
    }

    static ODEntry Entry(std::uint8_t kind, const char* last, const char* first, const char* initials,
                         const char* userId) {
        ODEntry e;
        std::memset(&e, 0, sizeof e);
        e.kind = kind;
        ODSetText(e.lastName, kODNameMax, last);
        ODSetText(e.firstName, kODNameMax, first);
        ODSetText(e.initials, kODInitialsMax, initials);
        ODSetText(e.userId, kODUserIdMax, userId);
        return e;
    }
    static std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
    static std::string P(const char* s) { return std::string(1, char(std::strlen(s))) + s; }
    static ConstStringPtr U(const std::string& s) { return reinterpret_cast<ConstStringPtr>(s.data()); }

    std::string home, po, console;
    std::uint32_t poFolder = 0, dirFolder = 0;
    std::uint32_t nextCid = 1000;
    std::FILE* log = nullptr;
    char* logText = nullptr;
    std::size_t logSize = 0;
};

}  // namespace tw::directory
