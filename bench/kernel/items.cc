// Item records of a container of 10,000 items on a post office made by the
// tool: appending one more item, and reading one at random.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/PostOfficeMaker.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/HostPath.h"

using namespace tw::kernel;

namespace {

// Both benchmarks build a Store before their timed loop, so making the post office and its first
// 10,000 records is not timed. The constructor fills the folder through the same Append that
// BM_AppendItem measures, and BM_ReadItem then picks records by index from that folder. Setup
// failures surface only through ok(), which has to be checked before folder() is used.
constexpr int kItems = 10000;

// A post office in a scratch home with one folder of kItems items.
class Store {
public:
    // The steps are chained through ok_, so after the first failure the later ones are skipped. A
    // failure before the folder is opened leaves folder_ null, which the destructor tests.
    Store() {
        // mkdtemp overwrites the X characters in place, so it needs this writable string and not a
        // literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "twitems-XXXXXX").string();
        home_ = mkdtemp(tmpl.data());
        setenv("TW_HOME", home_.c_str(), 1);
        SetConsoleSink([](const char*, void*) {}, nullptr);
        SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "%s", list == 0 && index == 2702 ? "PPO" : "Item");
        });
        // One process can build several Stores, each with its own TW_HOME, so paths and listings
        // remembered from an earlier home must go before the new one is used.
        ResetDataPathCache();
        tw::platform::ForgetFolderListings();
        UniqueIdsStart(ids_, [](void*) -> tw::Result { return 0; }, nullptr);
        ok_ = CreatePostOffice(home_, {}) == 0 && FidInit(0) == 0;
        FidNode* root = nullptr;
        ok_ = ok_ && FidGetNode(&root, kFidPrimaryVolume, kFidPostOfficeNumber) == 0;
        ok_ = ok_ && VolumeTableReadWrite(std::int16_t(kFidPrimaryVolume), root->number, true, &table_, false) == 0;
        if (!ok_) return;
        SetServerVolumeTable(&table_);
        FindVolumes(&table_);
        SetSystemVolume(std::int16_t(FindVolumeByRef(std::int16_t(kFidPrimaryVolume))), root->number);
        ObjSpec top{};
        ok_ = MakeVolumeContainer(1, &top) == 0 && ObjOpen(top, &folder_, 3, 0, 0) == 0;
        for (int i = 0; ok_ && i < kItems; ++i) ok_ = Append() == 0;
    }
    ~Store() {
        // The folder is closed while the volume table is still installed; the table is then
        // detached before it is freed, and the directory goes last.
        if (folder_) CloseObjDefault(folder_, kUnlinkNone);
        SetServerVolumeTable(nullptr);
        FreeVolumeTable(&table_);
        FidForget();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    tw::Result Append() {
        ItemRec rec;
        InitItemRec(kObjMessage, nullptr, nullptr, folder_, rec, nullptr, 0);
        std::int32_t index;
        return ObjServices().AddItemRec(*folder_, rec, &index);
    }
    bool ok() const { return ok_; }
    OCB* folder() { return folder_; }

private:
    std::string home_;
    std::uint8_t ids_[1194] = {};
    VolumeTable table_;
    OCB* folder_ = nullptr;
    bool ok_ = false;
};

void BM_AppendItem(benchmark::State& state) {
    Store store;
    if (!store.ok()) {
        state.SkipWithError("no post office");
        return;
    }
    for (auto _ : state)
        if (store.Append() != 0) state.SkipWithError("append failed");
    state.SetItemsProcessed(state.iterations());
}
// A container holds at most 65,535 items: append a fixed 20,000 past the first 10,000.
BENCHMARK(BM_AppendItem)->Iterations(20000);

void BM_ReadItem(benchmark::State& state) {
    Store store;
    if (!store.ok()) {
        state.SkipWithError("no post office");
        return;
    }
    // The fixed seed gives every run the same sequence of indexes.
    std::mt19937 rng(5);
    ItemRec rec;
    std::uint32_t offset;
    for (auto _ : state) {
        // The remainder lies in 0 to 9,999, exactly the indexes the constructor filled.
        if (ReadItemRec(*store.folder()->ofr, std::int32_t(rng() % kItems), &offset, rec) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(rec);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadItem);

}  // namespace
