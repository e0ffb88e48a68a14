// The engine beside hunspell (with its own en_US dictionary) on the same
// words: list words and mutations of them. The two dictionaries differ, so
// the agreement is reported, with a floor that only a broken engine misses.
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "SpellTest.h"
#include "tw/spell/WordList.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::spell {
namespace {

TEST(Hunspell, AgreesOnListWordsAndMutations) {
    std::vector<std::string> words, ascii;
    ASSERT_TRUE(ReadUtf8WordList(TW_WORD_LIST, words, nullptr));
    for (const std::string& w : words) {
        bool plain = true;
        for (unsigned char c : w) plain = plain && c < 0x80;
        // ASCII words have the same bytes in Windows-1252 and UTF-8, so both programs read the
        // same word from them.
        if (plain) ascii.push_back(w);
    }
    const std::set<std::string> known(words.begin(), words.end());
    // The fixed seed gives the same sample on every run with the same word list.
    std::mt19937 rng(4242);
    std::vector<std::string> sample;
    std::vector<bool> fromList;
    std::set<std::string> seen;
    while (sample.size() < 4000) {
        std::string w = ascii[rng() % ascii.size()];
        // Odd positions take mutations. A rejected candidate leaves the size unchanged, so the
        // same position is tried again and the sample ends with 2000 of each kind.
        const bool mutate = sample.size() % 2 == 1;
        if (mutate) {
            std::size_t at = rng() % w.size();
            w[at] = static_cast<char>('a' + rng() % 26);
            // Also covers a replacement letter equal to the old one, which leaves a list word.
            if (known.count(w)) continue;
        }
        if (!seen.insert(w).second) continue;
        sample.push_back(w);
        fromList.push_back(!mutate);
    }
    tw::testing::TempFolder dir;
    std::string text;
    for (const std::string& w : sample) text += w + "\n";
    dir.Put("words.txt", text);
    const std::string command = "hunspell -d /usr/share/hunspell/en_US -l < " + (dir / "words.txt");
    // With -l hunspell prints only the words it rejects, so a word missing from its output counts
    // as accepted.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> rejected;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string w(line);
        while (!w.empty() && (w.back() == '\n' || w.back() == '\r')) w.pop_back();
        rejected.insert(w);
    }
    // Without this check a hunspell that failed to run would leave the set empty and seem to
    // accept everything.
    ASSERT_EQ(pclose(pipe), 0) << command;

    testing::Session s;
    ASSERT_EQ(SPE_OpenLex(s, TW_MAIN_LEXICON, 0), 0);
    int agree[2] = {}, total[2] = {};
    for (std::size_t i = 0; i < sample.size(); ++i) {
        const bool ours = (SPE_CheckWord(s, 0, sample[i].c_str(), nullptr, 0) & kResMisspelled) == 0;
        const bool theirs = rejected.count(sample[i]) == 0;
        // The flag serves as index: 1 counts list words, 0 counts mutations.
        ++total[fromList[i]];
        agree[fromList[i]] += ours == theirs;
    }
    const double onList = 100.0 * agree[1] / total[1], onMutations = 100.0 * agree[0] / total[0];
    std::printf("hunspell agreement: %.1f%% on %d list words, %.1f%% on %d mutations\n", onList, total[1],
                onMutations, total[0]);
    RecordProperty("agreement_list_words", std::to_string(onList));
    RecordProperty("agreement_mutations", std::to_string(onMutations));
    EXPECT_GT(onList, 80.0);
    EXPECT_GT(onMutations, 80.0);
}

}  // namespace
}  // namespace tw::spell
