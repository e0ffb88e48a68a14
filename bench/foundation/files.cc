// Line reading against a plain buffered fgets loop over the same 10 MB text,
// opening 10,000 files by host paths whose case differs from the disk's, and
// making a folder with a unique letter name in a folder that holds 100, 1,000 or
// 5,000 of them already (the time of one should not grow with the folder).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tw/foundation/CDiskFile.h"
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

// The letter name at a place in odometer order (A ... Z, AA ... ZZ, AAA ...).
std::string LetterName(std::int64_t place) {
    std::int64_t size = 26;
    int length = 1;
    while (place >= size) {
        place -= size;
        size *= 26;
        ++length;
    }
    std::string name(std::size_t(length), 'A');
    for (int i = length - 1; i >= 0; --i, place /= 26) name[std::size_t(i)] = char('A' + place % 26);
    return name;
}

// Folders made with unique letter names, one after another, in a folder that holds the first
// state.range(0) letter names at the start. Measured on the shared build machine under load:
// 90-120 us each for 100, 1,000 and 5,000 names alike, where trying the taken names one by one
// cost a try (and a turn of the other tasks) per name held.
void BM_UniqueFolderAmong(benchmark::State& state) {
    const std::string folder = Files().folder + "/unique" + std::to_string(state.range(0));
    std::filesystem::create_directory(folder);
    for (std::int64_t p = 0; p < state.range(0); ++p) std::filesystem::create_directory(folder + "/" + LetterName(p));
    const std::string host = "D:\\unique" + std::to_string(state.range(0)) + "\\";
    for (auto _ : state) {
        CDiskFile f;
        f.SetPathC(host.c_str());
        unsigned char name[32];
        if (f.CreateUnique(true, name) != 0) state.SkipWithError("no unique name");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UniqueFolderAmong)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
