// The audit of a store of containers (100 of 1,000 items each: 100,000 items,
// in the steady state where nothing needs repair) against the anchor of the
// same run: a plain walk that finds and reads the same container files (find
// and cat). Files in a memory-backed folder when the machine has /dev/shm.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../directory/src/Store.h"
#include "tw/directory/Audit.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/PostOfficeMaker.h"

using namespace tw;
using namespace tw::directory;

namespace {

constexpr std::int16_t kVolume = std::int16_t(kernel::kFidPrimaryVolume);
// A fixed time given both to the items and to the audit, so the result does not hang on the clock.
// It fits an unsigned 32-bit number but not a signed one.
constexpr std::uint32_t kNow = 3'900'000'000u;

// Builds a fresh post office in a folder of its own with one container file per folder, and
// removes it all at the end. It sets TW_HOME and kernel-wide state, so one Store is to exist at a
// time.
struct Store {
    std::string home;
    std::uint32_t top = 0;
    std::string topPath;
    Store(int containers, int items) {
        std::string root = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string tmpl = root + "/twbench-audit-XXXXXX";
        home = mkdtemp(tmpl.data());
        setenv("TW_HOME", home.c_str(), 1);
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetErrorLogging(0);
        // Comes after TW_HOME is set and before the office is made, so that no path kept from an
        // earlier store is used.
        kernel::ResetDataPathCache();
        kernel::CreatePostOffice(home, {});
        kernel::FidInit(0);
        kernel::FidNode* po;
        kernel::FidGetNode(&po, kernel::kFidPrimaryVolume, kernel::kFidPostOfficeNumber);
        MakeFolder(kVolume, po->number, "Audited", &top);
        topPath = home + "/PPO/Audited";
        for (int c = 0; c < containers; ++c) {
            std::uint32_t folder;
            MakeFolder(kVolume, top, ("C" + std::to_string(c)).c_str(), &folder);
            kernel::DirHeader h{};
            h.version = 1;
            h.formatVersion = kernel::kFormatVersion35;
            // The items follow the header directly. The count is a 16-bit field, so items must
            // stay below 65,536.
            h.firstItem = sizeof h;
            h.count1 = std::uint16_t(items);
            std::vector<std::uint8_t> b(sizeof h + std::size_t(items) * kernel::kItemRecSize);
            for (int i = 0; i < items; ++i) {
                kernel::ItemRec it{};
                it.kind = 4;
                it.value6 = kNow - std::uint32_t(i);
                it.size = 2;
                // The name is a counted string: the length 5 in the first byte, then the text
                // without a closing zero.
                it.name[0] = 5;
                std::memcpy(it.name + 1, "Item.", 5);
                it.objVolume = 1;
                it.objFile = 1000 + std::uint32_t(i);
                // Each item's slot number is also marked in the header's bit map, so the two
                // agree. Item 37, if kAuditSlots is larger than that, sets bit 5 of word 1. Beyond
                // kAuditSlots items the numbers start again and share bits.
                it.unreadBit = std::uint16_t(i % kAuditSlots);
                h.slots[it.unreadBit / 32] |= 1u << (it.unreadBit % 32);
                std::memcpy(b.data() + sizeof h + std::size_t(i) * kernel::kItemRecSize, &it, sizeof it);
            }
            // The header is copied last because the loop above was still filling its slot bits.
            std::memcpy(b.data(), &h, sizeof h);
            std::uint32_t n;
            MakeFile(kVolume, folder, kContainerInfoName, b, &n);
        }
    }
    ~Store() {
        // The kernel lets go of its file table before the files under it are deleted.
        kernel::FidForget();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

// The environment is read on each call, so the building, the check and the item count all use the
// same sizes as long as it does not change.
int Containers() { return getenv("TW_BENCH_SMALL") ? 10 : 100; }
int Items() { return getenv("TW_BENCH_SMALL") ? 100 : 1000; }

void BM_AuditContainers(benchmark::State& state) {
    // Built once outside the timed loop; each iteration audits the same files.
    Store store(Containers(), Items());
    for (auto _ : state) {
        Audit audit(kNow, {});
        Result r = audit.Tree(kVolume, store.top, false);
        // The full store must give 100 * 1,000 = 100,000 items. A repair count of 0 also shows
        // that the audit found the store consistent, so each round meets the same state.
        if (r != 0 || audit.area.items != std::uint32_t(Containers() * Items()) || audit.repaired != 0)
            state.SkipWithError("the audit did not see the store as built");
    }
    state.SetItemsProcessed(state.iterations() * Containers() * Items());
}

void BM_FindAndCatAnchor(benchmark::State& state) {
    Store store(Containers(), Items());
    // The + passes many file names to one cat, so the anchor pays for few processes instead of one
    // for each file. The quotes keep the path a single word for the shell.
    const std::string command = "find '" + store.topPath + "' -type f -exec cat {} + > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("find and cat failed");
    state.SetItemsProcessed(state.iterations() * Containers() * Items());
}

BENCHMARK(BM_AuditContainers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAndCatAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
