// Reading a 10 MB RTF document: our reader (tw_rtf2txt, into a styled text
// store) against unrtf converting the same file to text, both as command-line
// processes, best of five each. Counters: seconds of each and ours / unrtf.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "tw/styled/StyledSpan.h"

namespace {

// Times two command-line RTF readers on one generated file. BuildDocument makes random styled text
// and turns it into RTF, BM_ReadRtf10MB writes that to a temporary file, and BestOfFive runs each
// command through the shell and returns its shortest time. A negative time means a command failed,
// which skips the benchmark but still removes the file.
std::string BuildDocument(std::size_t bytes) {
    static const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "while",
                                  "messages", "travel", "between", "conferences", "and", "mailboxes"};
    std::mt19937 rng(1);
    tw::styled::StyledSpan span;
    const tw::styled::StyleRec plain = tw::styled::MakeStyle(1, 0, 10);
    std::size_t approx = 0;
    // approx estimates the RTF size: the text, 12 bytes for each styled word and 5 for each
    // paragraph. For 10 MB the loop ends at the first paragraph to reach 9,437,184.
    while (approx < bytes * 9 / 10) {
        for (int i = 0; i < 60; ++i) {
            std::string w = std::string(words[rng() % 16]) + " ";
            std::uint32_t r = rng() % 100;
            tw::styled::StyleRec s = plain;
            // Out of 100 values, 0 to 4 give bold, 5 to 7 italic, 8 red, and the other 91 stay
            // plain.
            if (r < 5) s.Face = tw::styled::kFaceBold;
            else if (r < 8) s.Face = tw::styled::kFaceItalic;
            else if (r < 9) s.r = 255;
            span.Append(w.data(), std::int32_t(w.size()), s);
            approx += w.size() + (r < 9 ? 12 : 0);
        }
        span.Append("\r", 1, plain);
        approx += 5;
    }
    return tw::styled::SpanToRtf(span);
}

double BestOfFive(const std::string& command) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        // The first failing run ends the series, and the time measured includes starting the shell
        // and the process.
        if (std::system(command.c_str()) != 0) return -1;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void BM_ReadRtf10MB(benchmark::State& state) {
    // The tool is found relative to this executable: /b/bench/prog leads to /b/styled/tw_rtf2txt.
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    std::string tool = (self.parent_path().parent_path() / "styled" / "tw_rtf2txt").string();
    std::string file = (std::filesystem::temp_directory_path() / ("tw_bench_rtf_" + std::to_string(getpid()) + ".rtf")).string();
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // reader starts.
    std::ofstream(file, std::ios::binary) << BuildDocument(10 * 1024 * 1024);
    for (auto _ : state) {
        double ours = BestOfFive(tool + " " + file + " > /dev/null");
        double unrtf = BestOfFive("unrtf --text " + file + " > /dev/null 2>&1");
        if (ours < 0 || unrtf < 0) {
            state.SkipWithError("a reader failed");
            break;
        }
        state.counters["ours_s"] = ours;
        state.counters["unrtf_s"] = unrtf;
        state.counters["ours_per_unrtf"] = ours / unrtf;
    }
    std::filesystem::remove(file);
}
// One iteration is enough, as it already runs each reader five times.
BENCHMARK(BM_ReadRtf10MB)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
