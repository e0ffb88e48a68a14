// Fixture of the store tests: a scratch installation home with its post-office
// folder "PPO", the FID system's messages captured, and the independent Python
// reader and writer of the store files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "FidIO.h"
#include "FidPrivate.h"
#include "tw/foundation/Debug.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/platform/HostPath.h"
#include "tw/testsupport/RunCommand.h"

namespace tw::kernel {

class FidStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "twfid-XXXXXX").string();
        home = mkdtemp(tmpl.data());
        setenv("TW_HOME", home.c_str(), 1);
        po = home + "/PPO";
        std::filesystem::create_directory(po);
        SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "%s", list == 0 && index == 2702 ? "PPO" : "");
        });
        ResetDataPathCache();
        platform::ForgetFolderListings();
        log = open_memstream(&logText, &logSize);
        foundation::SetDebugLogFile(log);
    }
    void TearDown() override {
        FidForget();
        SetFidFileOps(nullptr);
        foundation::SetDebugLogFile(nullptr);
        std::fclose(log);
        std::free(logText);
        SetMessageLookup(nullptr);
        ResetDataPathCache();
        unsetenv("TW_HOME");
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // What the FID system printed so far.
    std::string Printed() {
        std::fflush(log);
        return std::string(logText, logSize);
    }
    // Runs the store script; its standard output.
    std::string Script(const std::string& args, int* status = nullptr) {
        std::string cmd = "/usr/bin/python3 " + std::string(TW_SOURCE_DIR) + "/kernel/tests/fidstore.py " + args;
        int rc = 0;
        std::string out = tw::testing::RunCommand(cmd, &rc);
        if (status)
            *status = rc;
        else
            EXPECT_EQ(rc, 0) << cmd << "\n" << out;
        return out;
    }
    // The host path of a Linux path below the home.
    std::string Host(const std::string& linuxPath) { return FidHostPath(linuxPath); }
    void WriteIni(const std::string& text) { std::ofstream(home + "/TWSERVER.INI") << text; }

    std::string home;
    std::string po;
    std::FILE* log = nullptr;
    char* logText = nullptr;
    std::size_t logSize = 0;
};

}  // namespace tw::kernel
