// The server's start-up on a fresh post office, and the memory each configured
// session costs once its task has run.
//
//   BM_StartupFreshPostOffice   ServerStartup on a post office just made (the
//                               making and the final save are not timed)
//   BM_StartAndStop/N           the whole server main with N sessions: start-up,
//                               the tasks' first turns, the polite stop, the final
//                               save; counters: resident and mapped KB per session
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tw/foundation/Shell.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/PostOfficeMaker.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/Task.h"
#include "tw/platform/HostPath.h"

using namespace tw::kernel;
using tw::Result;

namespace {

// Creates n sessions, stops the server at the main task's second turn (every task has
// run once by then) and notes the process's memory there.
class BenchSessions : public SessionHooks {
public:
    Result ProcessSerial(bool countOnly, int* count) override {
        if (countOnly) {
            *count = sessions - 1;  // with the one group of network sessions
            return 0;
        }
        for (int i = 1; i <= sessions; ++i) {
            std::uint8_t info[kSessionInfoSize] = {};
            info[0] = std::uint8_t(i);
            info[1] = std::uint8_t(i >> 8);
            SessCreate(info, nullptr, 2, nullptr);
        }
        return 0;
    }
    void ATPollConnections() override {
        if (++turns == 2) {
            Memory(&residentAtStop, &mappedAtStop);
            ConsoleCommand(kCmdExit, 0, nullptr);
        }
    }
    static void Memory(long* resident, long* mapped) {
        std::ifstream statm("/proc/self/statm");
        long size = 0, rss = 0;
        statm >> size >> rss;
        long page = sysconf(_SC_PAGESIZE);
        *mapped = size * page;
        *resident = rss * page;
    }
    int sessions = 1;
    int turns = 0;
    long residentAtStop = 0;
    long mappedAtStop = 0;
};

class Home {
public:
    Home() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "twbench-XXXXXX").string();
        path = mkdtemp(tmpl.data());
        setenv("TW_HOME", path.c_str(), 1);
        ResetDataPathCache();
        tw::platform::ForgetFolderListings();
        SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "%s", list == 0 && index == 2702 ? "PPO" : "");
        });
        SetConsoleSink([](const char*, void*) {}, nullptr);
        tw::foundation::SetShellStringSource([](int id, std::string& text) {
            if (id != tw::foundation::kStrLogName) return false;
            text = "TWSPRA.LOG";
            return true;
        });
        SetPriorityCall([](int) { return 0; });
    }
    ~Home() {
        ResetServerState();
        TaskKernelReset();
        tw::foundation::CloseConsoleLog();
        tw::foundation::ResetShell();
        tw::foundation::SetShellStringSource(nullptr);
        SetConsoleSink(nullptr, nullptr);
        SetMessageLookup(nullptr);
        SetPriorityCall(nullptr);
        unsetenv("TW_HOME");
        ResetDataPathCache();
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    void FreshPostOffice() {
        std::error_code ec;
        std::filesystem::remove_all(path + "/PPO", ec);
        if (CreatePostOffice(path, PostOfficeOptions{}) != 0) std::abort();
    }
    std::string path;
};

void BM_StartupFreshPostOffice(benchmark::State& state) {
    Home home;
    for (auto _ : state) {
        state.PauseTiming();
        home.FreshPostOffice();
        state.ResumeTiming();
        Result r = ServerStartup();
        state.PauseTiming();
        if (r != 0) state.SkipWithError("start-up failed");
        FinalSave();
        ResetServerState();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupFreshPostOffice)->Unit(benchmark::kMillisecond);

void BM_StartAndStop(benchmark::State& state) {
    Home home;
    BenchSessions sessions;
    sessions.sessions = int(state.range(0));
    SetSessionHooks(&sessions);
    long residentDelta = 0, mappedDelta = 0;
    for (auto _ : state) {
        state.PauseTiming();
        home.FreshPostOffice();
        sessions.turns = 0;
        long resident, mapped;
        BenchSessions::Memory(&resident, &mapped);
        state.ResumeTiming();
        ServerMain();
        state.PauseTiming();
        if (sessions.turns < 2) state.SkipWithError("the server did not run");
        residentDelta = sessions.residentAtStop - resident;
        mappedDelta = sessions.mappedAtStop - mapped;
        ResetServerState();
        state.ResumeTiming();
    }
    SetSessionHooks(nullptr);
    state.counters["resident_KB_per_session"] = double(residentDelta) / 1024.0 / double(sessions.sessions);
    state.counters["mapped_KB_per_session"] = double(mappedDelta) / 1024.0 / double(sessions.sessions);
}
BENCHMARK(BM_StartAndStop)->Arg(1)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond);

}  // namespace
