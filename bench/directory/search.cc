// The built-in search's content scan over 10,000 bodies on disk against GNU grep
// (grep -r -F -i -l) over the same files: both must find the same bodies; the goal
// is within 2x of grep.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tw/directory/DBSearch.h"

namespace {

namespace fs = std::filesystem;
constexpr int kBodies = 10000;
const char* const kText = "Merchantability";

// Owns a temporary folder of body files for as long as the object lives. The random seed is fixed,
// so the lengths and offsets repeat from run to run as long as the licence text keeps the same
// total size.
struct Corpus {
    std::string folder;
    std::vector<std::string> files;
    Corpus() {
        // mkdtemp replaces the X characters in place, so it needs a writable string, not a
        // literal.
        std::string tmpl = (fs::temp_directory_path() / "twsearch-bench-XXXXXX").string();
        folder = mkdtemp(tmpl.data());
        std::string all;
        for (const auto& e : fs::directory_iterator("/usr/share/common-licenses")) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::mt19937 random(17);
        for (int i = 0; i < kBodies; ++i) {
            // Lengths run from 2,000 to 13,999 bytes. The joined licence text must be longer than
            // the length drawn, because the next line takes an unsigned difference and uses it as
            // a modulus. The start then leaves room for the full length, so substr never cuts a
            // body short.
            std::size_t length = 2000 + random() % 12000;
            std::size_t at = random() % (all.size() - length);
            files.push_back(folder + "/" + std::to_string(i));
            // The temporary stream closes at the end of this statement, so the body is flushed
            // before a scan opens it.
            std::ofstream(files.back(), std::ios::binary) << all.substr(at, length);
        }
    }
    ~Corpus() {
        // With an error code, remove_all reports a failed removal without throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Corpus& TheCorpus() {
    // Built on the first call and shared by both benchmarks, so they scan the same files and the
    // folder goes away at program exit.
    static Corpus c;
    return c;
}

// One body file as the folder the scan reads.
class FileFolder final : public tw::directory::SearchFolder {
public:
    // Borrowed: the benchmark loop opens it before the scan and closes it afterwards.
    std::FILE* file = nullptr;
    std::string Name() override { return "bench"; }
    std::int32_t Count() override { return 1; }
    bool NewestFirst() override { return false; }
    tw::Result ReadItem(std::int32_t, tw::kernel::ItemRec&) override { return 0; }
    tw::Result Texts(const tw::kernel::ItemRec&, tw::directory::SearchTexts*) override { return 0; }
    tw::Result ReadBody(const tw::kernel::ItemRec&, std::uint32_t offset, std::uint8_t* buffer, std::size_t size,
                        std::size_t* got) override {
        // Seeking on every call makes a read independent of the one before. At the end of the file
        // the result is still 0, and the shorter count in *got tells the caller.
        if (std::fseek(file, long(offset), SEEK_SET)) return 4115;
        *got = std::fread(buffer, 1, size, file);
        return 0;
    }
};

class NoSource final : public tw::directory::SearchSource {
public:
    tw::Result Open(const tw::kernel::ObjSpec&, std::unique_ptr<tw::directory::SearchFolder>*, bool*) override {
        return 4115;
    }
};

void BM_ContentSearch(benchmark::State& state) {
    Corpus& c = TheCorpus();
    const tw::directory::FoldedText text(nullptr, reinterpret_cast<const std::uint8_t*>(kText), std::strlen(kText));
    NoSource source;
    tw::kernel::ItemRec rec{};
    long hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const std::string& f : c.files) {
            FileFolder folder;
            folder.file = std::fopen(f.c_str(), "rb");
            // Only a result of exactly 1 counts as a hit. Since hits restarts at 0 in each
            // iteration, the counter reports one pass over the corpus.
            hits += text.InBody(folder, rec, source) == 1;
            std::fclose(folder.file);
        }
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_ContentSearch)->Unit(benchmark::kMillisecond);

// The anchor: GNU grep over the same files.
void BM_GrepAnchor(benchmark::State& state) {
    Corpus& c = TheCorpus();
    // grep -l prints one name per matching file, so the line count is comparable with hits above.
    // The pattern goes to the shell unquoted, so kText must stay free of blanks and shell
    // characters.
    const std::string command = "LC_ALL=C grep -r -F -i -l -e " + std::string(kText) + " " + c.folder + " | wc -l";
    long hits = 0;
    for (auto _ : state) {
        std::FILE* p = popen(command.c_str(), "r");
        if (!p || std::fscanf(p, "%ld", &hits) != 1) state.SkipWithError("grep did not run");
        if (p) pclose(p);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_GrepAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
