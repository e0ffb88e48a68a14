// Line reading against a plain buffered fgets loop over the same 10 MB text,
// and opening 10,000 files by host paths whose case differs from the disk's.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tw/foundation/CTextFile.h"
#include "tw/platform/Drives.h"

using namespace tw::foundation;

namespace {

struct Scratch {
    std::string folder;
    Scratch() {
        std::string t = (std::filesystem::temp_directory_path() / "twbench-XXXXXX").string();
        folder = mkdtemp(t.data());
        tw::platform::SetDriveRoot(3, folder);  // D:
        std::mt19937 rng(7);
        std::ofstream text(folder + "/lines.txt", std::ios::binary);
        std::size_t written = 0;
        while (written < 10u << 20) {
            std::string line(20 + rng() % 80, 'x');
            line += (rng() % 2) ? "\r\n" : "\n";
            text << line;
            written += line.size();
        }
        std::filesystem::create_directory(folder + "/many");
        char name[32];
        for (int i = 0; i < 10000; ++i) {
            std::snprintf(name, sizeof name, "/many/file%05d.txt", i);
            std::ofstream(folder + name) << "x";
        }
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Scratch& Files() {
    static Scratch s;
    return s;
}

void BM_ReadLine(benchmark::State& state) {
    Files();
    char buf[257];
    for (auto _ : state) {
        CTextFile f;
        f.SetPathC("D:\\LINES.TXT");
        f.Open(fsRead, 0);
        std::int64_t lines = 0;
        for (;;) {
            std::int32_t n = 256;
            tw::Result r = f.ReadLine(buf, &n);
            ++lines;
            if (r != 0) break;
        }
        f.Close(0);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(10u << 20));
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

void BM_FgetsBaseline(benchmark::State& state) {
    std::string path = Files().folder + "/lines.txt";
    char buf[257];
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::int64_t lines = 0;
        while (std::fgets(buf, sizeof buf, f)) ++lines;
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(10u << 20));
}
BENCHMARK(BM_FgetsBaseline)->Unit(benchmark::kMillisecond);

void OpenMany(benchmark::State& state, const char* format) {
    Files();
    char path[64];
    for (auto _ : state) {
        int opened = 0;
        for (int i = 0; i < 10000; ++i) {
            std::snprintf(path, sizeof path, format, i);
            CDiskFile f;
            f.SetPathC(path);
            if (f.Open(fsRead, 0) == 0) ++opened;
            f.Close(0);
        }
        if (opened != 10000) state.SkipWithError("a file did not open");
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_Open10000OtherCase(benchmark::State& state) { OpenMany(state, "d:\\Many\\FILE%05d.TXT"); }
BENCHMARK(BM_Open10000OtherCase)->Unit(benchmark::kMillisecond);

void BM_Open10000SameCase(benchmark::State& state) { OpenMany(state, "D:\\many\\file%05d.txt"); }
BENCHMARK(BM_Open10000SameCase)->Unit(benchmark::kMillisecond);

}  // namespace
