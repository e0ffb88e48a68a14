// Fixture of the directory tests: a fresh post office in a scratch home with
// an empty directory open in its "OrgDir" folder, CIDs from a counter of the
// test, and the independent Python reader and writer of the directory files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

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
#include "tw/testsupport/RunCommand.h"

namespace tw::directory {

inline constexpr std::int16_t kTestVolume = std::int16_t(kernel::kFidPrimaryVolume);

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
        OpenDir();
    }
    void TearDown() override {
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
        std::string cmd = "/usr/bin/python3 " + std::string(TW_SOURCE_DIR) + "/directory/tests/orgdir.py " + args + " 2>&1";
        // "../script args" runs another script of the tests folder.
        if (args.rfind("../", 0) == 0)
            cmd = "/usr/bin/python3 " + std::string(TW_SOURCE_DIR) + "/directory/tests/" + args.substr(3) + " 2>&1";
        int rc = 0;
        const std::string out = testing::RunCommand(cmd, &rc);
        if (status)
            *status = rc;
        else
            EXPECT_EQ(rc, 0) << cmd << "\n" << out;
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
