// Users added by a batch script (directory entry, home folder, mailbox folder,
// profile) against the anchor of the same run: a bare loop that makes the same
// folders and profile files through the FID layer, without the directory.
// Files in a memory-backed folder when the machine has /dev/shm.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../../directory/src/DirState.h"
#include "../../directory/src/PageCodec.h"
#include "../../directory/src/Store.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Users.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/PostOfficeMaker.h"

using namespace tw;
using namespace tw::directory;

namespace {

constexpr std::int16_t kVolume = std::int16_t(kernel::kFidPrimaryVolume);

// A fresh post office with an open, empty directory, removed with the object. Directory, character
// map, id source and TW_HOME are process-wide, so two offices must not exist together.
class Office {
public:
    Office() {
        std::string root = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string tmpl = root + "/twbench-users-XXXXXX";
        home_ = mkdtemp(tmpl.data());
        setenv("TW_HOME", home_.c_str(), 1);
        // Stands in for the message files: one text is answered with "PPO", the others with an
        // empty string.
        kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "%s", list == 0 && index == 2702 ? "PPO" : "");
        });
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::ResetDataPathCache();
        kernel::CreatePostOffice(home_, {});
        kernel::FidInit(0);
        kernel::FidNode* po;
        kernel::FidGetNode(&po, kernel::kFidPrimaryVolume, kernel::kFidPostOfficeNumber);
        std::uint8_t map[256];
        // Folds a to z to upper case, so 'a' (97) becomes 'A' (65); other codes map to themselves.
        for (int i = 0; i < 256; ++i) map[i] = std::uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
        SetCharMap(map);
        std::uint32_t next = 100;
        // The lambda owns its copy of the counter, and mutable lets it advance: the ids run 100,
        // 101, 102 and so on. Each new office begins at 100 again.
        SetCidSource([next](std::uint32_t* cid) mutable {
            *cid = next++;
            return Result(0);
        });
        // The order counts: the directory is created under the post office, then its folder number
        // is looked up, and only with that number can it be opened. The group table is set up and
        // loaded after that.
        ODCreate(kVolume, po->number, kOrgDirName);
        std::uint32_t folder;
        FileNumberOf(kVolume, po->number, kOrgDirName, &folder);
        ODOpen(kVolume, folder);
        PrivGroupTableInit(0);
        PrivGroupTableLoad();
    }
    ~Office() {
        // Taken down in reverse: the directory is closed while its files are still there, and the
        // folder is deleted last.
        ODClose();
        SetCidSource(nullptr);
        kernel::FidForget();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

private:
    std::string home_;
};

void BM_BatchAdd(benchmark::State& state) {
    // The script is put together before the timed loop, one ADD line for each user. User 7 becomes
    // "u7" with the last name "Last7"; the running number keeps the user ids distinct.
    std::string script;
    for (int i = 0; i < state.range(0); ++i)
        script += "ADD network \"u" + std::to_string(i) + "\" \"Last" + std::to_string(i) + "\" \"\" \"First\" \"\" \"pw\" \"\" \"555\" \"\" 1 \"Network Users\"\n";
    const BatchSender admin{false, "", false, true, true};
    for (auto _ : state) {
        // Making the office is kept out of the time, and each iteration needs a new one because
        // the same users are added again.
        state.PauseTiming();
        Office office;
        state.ResumeTiming();
        std::string reply = BatchAdminRun(script, kBatchAdmin, admin);
        benchmark::DoNotOptimize(reply);
        state.PauseTiming();
        // The run answers with text, so a failed ADD is recognised by the word in the reply; the
        // search is done with the clock paused.
        if (reply.find("Error") != std::string::npos) state.SkipWithError("an ADD failed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareFoldersAndProfiles(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Office office;
        state.ResumeTiming();
        for (int i = 0; i < state.range(0); ++i) {
            std::uint32_t folder = 0;
            unsigned char name[16];
            // Builds a counted string: snprintf writes the text from the second byte and returns
            // its length for the first. "u9999" gives 5, well inside the 15 bytes left.
            name[0] = std::uint8_t(std::snprintf(reinterpret_cast<char*>(name + 1), sizeof name - 1, "u%d", i));
            // The folder number filled in here is where the profile is written next, so the two
            // steps cannot be swapped.
            if (Users().CreateUserFolders(kVolume, name, &folder) != 0) state.SkipWithError("folders");
            kernel::UserProfile p{};
            if (WriteUserProfile(kVolume, folder, p) != 0) state.SkipWithError("profile");
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 10,000 users; the test run that keeps the program from rotting (TW_BENCH_SMALL) adds 200.
const bool kRegistered = [] {
    // Registered by hand because the number of users is known only at run time. One iteration is
    // enough, as each one already adds n users.
    const long n = getenv("TW_BENCH_SMALL") ? 200 : 10000;
    benchmark::RegisterBenchmark("BM_BatchAdd", BM_BatchAdd)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_BareFoldersAndProfiles", BM_BareFoldersAndProfiles)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();

}  // namespace
