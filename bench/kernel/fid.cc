// The FID system: how fast nodes are created and found, and what a save at the end of
// an operation bracket costs as the volume grows (it writes only what changed).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/PostOfficeMaker.h"

using namespace tw::kernel;

namespace {

// A fresh store in a scratch home, opened; removed with the object.
class Store {
public:
    Store() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "twbench-XXXXXX").string();
        home_ = mkdtemp(tmpl.data());
        setenv("TW_HOME", home_.c_str(), 1);
        SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "%s", list == 0 && index == 2702 ? "PPO" : "");
        });
        SetConsoleSink([](const char*, void*) {}, nullptr);
        ResetDataPathCache();
        CreatePostOffice(home_, {});
        FidInit(0);
        FidGetNode(&po_, kFidPrimaryVolume, kFidPostOfficeNumber);
    }
    ~Store() {
        FidForget();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    FidNode* PostOffice() const { return po_; }

    // count nodes in folders of 1000, written by one save.
    std::vector<FidNode*> Fill(int count) {
        std::vector<FidNode*> made;
        made.reserve(std::size_t(count));
        FidBeginOp();
        FidNode* folder = nullptr;
        for (int i = 0; i < count; ++i) {
            if (i % 1000 == 0) FidFindOrCreateChild(&folder, po_, ("F" + std::to_string(i / 1000)).c_str());
            FidNode* n;
            FidCreateNode(("file" + std::to_string(i)).c_str(), folder, &n);
            made.push_back(n);
        }
        FidEndOp();
        return made;
    }

private:
    std::string home_;
    FidNode* po_ = nullptr;
};

// Creating nodes in folders of 1000, with the one save at the end.
void BM_FidCreate(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Store store;
            state.ResumeTiming();
            store.Fill(count);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// A volume holds at most 65,534 live nodes.
BENCHMARK(BM_FidCreate)->Arg(1000)->Arg(60000)->Unit(benchmark::kMillisecond);

// Finding nodes by number and by name in a full volume.
void BM_FidLookup(benchmark::State& state) {
    Store store;
    std::vector<FidNode*> made = store.Fill(60000);
    FidVolume* v = store.PostOffice()->volume;
    std::size_t i = 0;
    for (auto _ : state) {
        FidNode* n = made[(i * 7919) % made.size()];
        benchmark::DoNotOptimize(FidFindNode(v, n->number));
        benchmark::DoNotOptimize(FidFindChild(n->parent, n->name));
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FidLookup);

// One bracket that renames ten nodes, as the volume grows: the save writes ten records
// and the header, whatever the volume's size.
void BM_FidSaveTenChanges(benchmark::State& state) {
    Store store;
    std::vector<FidNode*> made = store.Fill(int(state.range(0)));
    std::size_t k = 0;
    for (auto _ : state) {
        FidBeginOp();
        for (int j = 0; j < 10; ++j, ++k) {
            FidNode* n = made[(k * 7919) % made.size()];
            unsigned char name[32];
            int len = std::snprintf(reinterpret_cast<char*>(name + 1), 31, "r%zu", k);
            name[0] = static_cast<unsigned char>(len);
            FidRename(n, name);
        }
        FidEndOp();
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_FidSaveTenChanges)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMicrosecond);

}  // namespace
