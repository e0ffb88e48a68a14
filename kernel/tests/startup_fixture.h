// Fixture of the server tests: a scratch installation home (with a fresh post
// office on request), a manual clock in UTC, the console and the alerts
// captured, and recording stand-ins for the later subsystems.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tw/foundation/Console.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Shell.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/PostOfficeMaker.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"
#include "tw/platform/HostPath.h"

namespace tw::kernel {

// Opening the user directory answers openResult, so a test can make that step fail by setting it
// beforehand. Audits are only counted and succeed.
class RecordingDirectory : public DirectoryHooks {
public:
    Result OpenUserDirectory(std::int16_t) override { return openResult; }
    Result RunAudit(const char*) override {
        ++audits;
        return 0;
    }
    Result openResult = 0;
    int audits = 0;
};

// Stands in for the session layer. Tests set the plain fields to choose answers and the callbacks
// to run code at a given point; an empty callback is skipped.
class RecordingSessions : public SessionHooks {
public:
    Result ProcessSerial(bool countOnly, int* count) override {
        // A count-only call is answered from serial and needs a valid count pointer; other calls
        // go on to the base class.
        if (countOnly) {
            *count = serial;
            return 0;
        }
        return SessionHooks::ProcessSerial(false, count);
    }
    std::uint32_t TCPMemoryNeeded() override { return tcpMemory; }
    void ATPollConnections() override {
        // Counted before the callback runs, so onTurn sees 1 on the first turn and can act on a
        // chosen turn.
        ++mainTurns;
        if (onTurn) onTurn();
    }
    void QueueNoticeAll(int kind, const char*) override { notices.push_back(kind); }
    // The session's connection phase: onSession in place of the stand-in's wait.
    void SessionTask(SessionRecord& session) override {
        if (onSession)
            onSession(session);
        else
            SessionHooks::SessionTask(session);
    }
    void SessDispatch(SessionRecord& session) override {
        // Unlike SessionTask, this does not fall back to the base class: without a callback a
        // dispatch does nothing.
        if (onDispatch) onDispatch(session);
    }
    void SessDumpState(SessionRecord& session) override {
        if (onDump) onDump(session);
    }
    int serial = 0;
    std::uint32_t tcpMemory = 0;
    int mainTurns = 0;
    std::function<void()> onTurn;
    std::function<void(SessionRecord&)> onSession;
    std::function<void(SessionRecord&)> onDispatch;
    std::function<void(SessionRecord&)> onDump;
    std::vector<int> notices;
};

class RecordingTransfer : public TransferHooks {
public:
    Result SysIDTableReadWrite(std::int16_t, std::uint32_t, bool read) override {
        // Reads and writes are counted apart, and only a read can be made to fail, through
        // readResult.
        read ? ++sysIdReads : ++sysIdWrites;
        return read ? readResult : 0;
    }
    void GatewaySchedulerTick() override { ++volumeChecks; }
    Result MTAInitialize(int entries) override {
        queueEntries = entries;
        return 0;
    }
    Result readResult = 0;
    // -1 means MTAInitialize has not been called, which keeps that apart from a call with 0
    // entries.
    int queueEntries = -1;
    int sysIdReads = 0;
    int sysIdWrites = 0;
    int volumeChecks = 0;
};

// SetUp replaces process-wide state (environment, clock, hooks, console sink) with pointers to
// members of this object, and TearDown removes them before the members are destroyed. A derived
// fixture that overrides either method must call this one too. Because the state is global, two of
// these fixtures cannot be active at once in a process.
class ServerTest : public ::testing::Test {
public:
    // 2001-01-01 00:00 UTC.
    static constexpr std::int64_t kStart = 978307200;

    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz = tz != nullptr;
        // Copied because setenv below may invalidate the pointer from getenv. hadTz keeps an unset
        // variable apart from an empty one.
        if (tz) oldTz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        previousClock = platform::SetCurrentClock(&clock);
        std::string tmpl = (std::filesystem::temp_directory_path() / "twsrv-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside tmpl itself, which is why the template is a writable
        // string.
        home = mkdtemp(tmpl.data());
        setenv("TW_HOME", home.c_str(), 1);
        po = home + "/PPO";
        // Comes after TW_HOME is set, so that paths remembered from an earlier test's home are not
        // used for this one.
        ResetDataPathCache();
        platform::ForgetFolderListings();
        // The text for 2702 is the same PPO that po ends in, so the two have to change together.
        // Other messages become their own numbers, such as "text 0/5", which lets a test tell
        // which one was shown.
        SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            if (list == 0 && index == 2702)
                std::snprintf(out, size, "PPO");
            else if (list == 0 && index == 2703)
                std::snprintf(out, size, "admin");
            else
                std::snprintf(out, size, "text %d/%d", list, index);
        });
        foundation::SetShellStringSource([](int id, std::string& text) {
            if (id == foundation::kStrLogName) text = "TWSPRA.LOG";
            else if (id == foundation::kStrIniName) text = "TWSPRA.INI";
            else return false;
            return true;
        });
        // The sink appends, so console holds the output since SetUp unless a test clears it.
        SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }, &console);
        foundation::SetDialogProvider(&dialogs);
        SetDirectoryHooks(&directory);
        SetSessionHooks(&sessions);
        SetTransferHooks(&transfer);
        SetPriorityCall([](int) { return 0; });
    }

    void TearDown() override {
        // Server state and tasks are dropped first, while the hooks and the clock they may use are
        // still installed. EXPECT rather than ASSERT lets the rest of the cleanup run after a
        // failure.
        ResetServerState();
        EXPECT_TRUE(TaskKernelReset());
        SetPriorityCall(nullptr);
        SetDirectoryHooks(nullptr);
        SetSessionHooks(nullptr);
        SetTransferHooks(nullptr);
        foundation::SetDialogProvider(nullptr);
        foundation::CloseConsoleLog();
        foundation::ResetShell();
        foundation::SetShellStringSource(nullptr);
        SetConsoleSink(nullptr, nullptr);
        SetMessageLookup(nullptr);
        SetErrorLogging(1);
        SetDebugLevel(2);
        ResetDataPathCache();
        unsetenv("TW_HOME");
        std::error_code ec;
        // The error_code form does not throw, so a folder that cannot be removed does not stop the
        // clock and time zone from being restored.
        std::filesystem::remove_all(home, ec);
        platform::SetCurrentClock(previousClock);
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library takes up the restored TZ only through this call.
        tzset();
    }

    // A failed ASSERT leaves only this helper, not the calling test, which would go on without a
    // post office.
    void MakePostOffice() { ASSERT_EQ(CreatePostOffice(home, PostOfficeOptions{}), 0); }

    // Reads the stored system profile, lets edit change it (when given) and writes it back.
    SysProfile StoredProfile(const std::function<void(std::uint8_t*)>& edit = {}) {
        // EXPECT is used because ASSERT cannot be used in a function that returns a value. When
        // the root node is not found, edit is not called and the zeroed profile is returned.
        SysProfile profile{};
        EXPECT_EQ(FidInit(0), 0);
        FidNode* root = nullptr;
        EXPECT_EQ(FidGetNode(&root, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
        if (root) {
            // The last argument picks the direction, true to read and false to write. The whole
            // profile is read first, so the bytes edit leaves alone are written back unchanged,
            // and the caller gets the edited copy.
            EXPECT_EQ(SysProfileReadWrite(kFidPrimaryVolume, root->number, nullptr, &profile, true), 0);
            if (edit) {
                edit(profile.bytes);
                EXPECT_EQ(SysProfileReadWrite(kFidPrimaryVolume, root->number, nullptr, &profile, false), 0);
            }
        }
        FidForget();
        return profile;
    }

    // The texts of the alerts shown, in order.
    std::vector<std::string> Alerts() const {
        std::vector<std::string> texts;
        for (const auto& shown : dialogs.shown()) texts.push_back(shown.text);
        return texts;
    }

    // Searches the captured console text, not the log file on disk.
    bool Logged(const std::string& text) const { return console.find(text) != std::string::npos; }

    platform::ManualClock clock{kStart};
    platform::Clock* previousClock = nullptr;
    std::string home;
    std::string po;
    std::string console;
    foundation::ScriptedDialogs dialogs;
    RecordingDirectory directory;
    RecordingSessions sessions;
    RecordingTransfer transfer;
    bool hadTz = false;
    std::string oldTz;
};

}  // namespace tw::kernel
