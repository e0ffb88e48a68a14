// The spell engine against libhunspell on the same words, measured in the
// same run: checking one million words (90% from the word list, 10% mutated),
// suggestions for the same 1,000 misspellings, and the memory of an open
// main lexicon. Hunspell reads a dictionary made from the same word list
// with an empty affix file.
#include <benchmark/benchmark.h>
#include <hunspell.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tw/spell/CompressedLexicon.h"
#include "tw/spell/Engine.h"
#include "tw/spell/WordList.h"

namespace {

using namespace tw::spell;

// Measures two spell checkers on data built once and shared. Each benchmark calls Data() before
// its timed loop, so the first one to run builds the Fixture and the later ones reuse its words,
// Hunspell handle and engine session. The two check benchmarks walk the same word vector and the
// two suggestion benchmarks step through the same misspelled list. The lexicon benchmark opens its
// own copy instead and reports its size beside the heap growth noted when Hunspell was created.
struct Fixture {
    std::vector<std::string> list;
    std::vector<std::string> words;        // one million, fixed seed
    std::vector<std::string> misspelled;   // 1,000 of the mutated ones
    std::string folder;
    Hunhandle* hunspell = nullptr;
    std::size_t hunspellBytes = 0;
    std::int16_t session = -1;

    Fixture() {
        ReadUtf8WordList(TW_WORD_LIST, list, nullptr);
        // The fixed seed makes the words repeat from run to run for the same list; adding or
        // dropping a draw below shifts the words that follow it.
        std::mt19937 rng(1234567);
        words.reserve(1000000);
        for (int i = 0; i < 1000000; ++i) {
            std::string w = list[rng() % list.size()];
            // Indexes 9, 19, 29 and so on are changed, 100,000 in total. One byte is overwritten,
            // so the length stays the same, and the drawn letter may equal the old one.
            if (i % 10 == 9) {
                w[rng() % w.size()] = static_cast<char>('a' + rng() % 26);
                // Must copy w before the move below empties it. Words of three bytes or fewer are
                // passed over.
                if (misspelled.size() < 1000 && w.size() > 3) misspelled.push_back(w);
            }
            words.push_back(std::move(w));
        }
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/twbench-spell-XXXXXX";
        folder = mkdtemp(tmpl);
        std::ofstream(folder + "/words.aff");
        std::ofstream dic(folder + "/words.dic", std::ios::binary);
        dic << list.size() << "\n";
        for (const std::string& w : list) dic << w << "\n";
        // The stream would otherwise live until the constructor ends, and Hunspell could read a
        // list whose tail is still in the buffer.
        dic.close();
        // The path strings built for the call are freed before the second reading, so the
        // difference holds what Hunspell keeps.
        const std::size_t before = mallinfo2().uordblks;
        hunspell = Hunspell_create((folder + "/words.aff").c_str(), (folder + "/words.dic").c_str());
        hunspellBytes = mallinfo2().uordblks - before;
        session = SPE_OpenSession();
        SPE_OpenLex(session, TW_MAIN_LEXICON, 0);
    }
    ~Fixture() {
        SPE_CloseSession(session);
        Hunspell_destroy(hunspell);
        std::filesystem::remove_all(folder);
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}


void BM_CheckHunspell(benchmark::State& state) {
    Fixture& f = Data();
    std::size_t rejected = 0;
    for (auto _ : state)
        for (const std::string& w : f.words) rejected += Hunspell_spell(f.hunspell, w.c_str()) == 0;
    benchmark::DoNotOptimize(rejected);
    // One iteration is a pass over the whole vector, so 3 iterations count as 3,000,000 words.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.words.size()));
    state.counters["words_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * f.words.size()), benchmark::Counter::kIsRate);
}

void BM_CheckEngine(benchmark::State& state) {
    Fixture& f = Data();
    std::size_t rejected = 0;
    for (auto _ : state)
        for (const std::string& w : f.words) rejected += SPE_CheckWord(f.session, 0, w.c_str(), nullptr, 0) & 1;
    benchmark::DoNotOptimize(rejected);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.words.size()));
    state.counters["words_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * f.words.size()), benchmark::Counter::kIsRate);
}

void BM_SuggestHunspell(benchmark::State& state) {
    Fixture& f = Data();
    // i runs on across iterations and wraps by the modulo: with 1,000 words, iteration 1,000 is
    // back at word 0.
    std::size_t i = 0, offered = 0;
    for (auto _ : state) {
        char** list = nullptr;
        int n = Hunspell_suggest(f.hunspell, &list, f.misspelled[i++ % f.misspelled.size()].c_str());
        offered += static_cast<std::size_t>(n);
        // Hunspell allocates the list on each call, so freeing it belongs to the timed work.
        Hunspell_free_list(f.hunspell, &list, n);
    }
    benchmark::DoNotOptimize(offered);
    state.counters["suggestions_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SuggestEngine(benchmark::State& state) {
    Fixture& f = Data();
    std::size_t i = 0;
    char buffer[1024];
    std::int16_t scores[10];
    for (auto _ : state) {
        SPE_Suggest(f.session, f.misspelled[i++ % f.misspelled.size()].c_str(), static_cast<std::int16_t>(state.range(0)),
                    buffer, sizeof buffer, scores, 10);
        benchmark::DoNotOptimize(buffer);
    }
    state.counters["suggestions_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OpenMainLexicon(benchmark::State& state) {
    Fixture& f = Data();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<CompressedLexicon> lex;
        CompressedLexicon::Open(TW_MAIN_LEXICON, "main", 0, lex);
        // Loading comes before MemoryBytes so that the size is taken with the lexicon loaded. lex
        // is destroyed at the end of the iteration, inside the timing.
        lex->LoadAll();
        bytes = lex->MemoryBytes();
    }
    state.counters["engine_bytes"] = static_cast<double>(bytes);
    state.counters["hunspell_bytes"] = static_cast<double>(f.hunspellBytes);
}

BENCHMARK(BM_CheckHunspell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuggestHunspell)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestEngine)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenMainLexicon)->Unit(benchmark::kMillisecond);

}  // namespace
