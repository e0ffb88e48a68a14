/*
 * Loads a word list with one UTF-8 word per line, recodes each word to single bytes and returns
 * the usable ones sorted and without repeats.
 */
#include "tw/spell/WordList.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "tw/platform/NameCodec.h"
#include "tw/spell/Engine.h"
#include "tw/spell/LexFormat.h"

namespace tw::spell {

bool ReadUtf8WordList(const std::string& path, std::vector<std::string>& words, std::size_t* skipped) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::uint8_t coding[234];
    DefaultCodingTable(coding);
    bool allowed[256] = {};
    // The first byte of the coding table is a count, followed by that many permitted characters.
    for (int i = 0; i < coding[0]; ++i) allowed[coding[1 + i]] = true;
    std::size_t left = 0;
    std::string line, word;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        bool ok = tw::platform::NameFromUtf8(line, word) && word.size() <= kMaxWord;
        for (unsigned char c : word) ok = ok && allowed[c];
        if (ok) {
            words.push_back(word);
        } else {
            ++left;
        }
    }
    // Plain byte order, not that of WordCompare; words already in the vector are sorted in too,
    // and dropped repeats do not count as skipped.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    if (skipped) *skipped = left;
    return true;
}

}  // namespace tw::spell
