#include "tw/spell/WordList.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "tw/spell/Engine.h"
#include "tw/spell/LexFormat.h"

namespace tw::spell {
namespace {

// Windows-1252 bytes 0x80-0x9F and the characters they stand for.
constexpr std::uint16_t kHigh1252[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                         0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// One UTF-8 line as Windows-1252; false when a character has no byte there or the line is not UTF-8.
bool ToCp1252(const std::string& line, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        std::uint32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c, n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, n = 3;
        } else {
            return false;
        }
        if (i + n > line.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char t = static_cast<unsigned char>(line[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = cp << 6 | (t & 0x3F);
        }
        i += n;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        auto it = std::find(std::begin(kHigh1252), std::end(kHigh1252), cp);
        if (cp == 0 || it == std::end(kHigh1252)) return false;
        out += static_cast<char>(0x80 + (it - std::begin(kHigh1252)));
    }
    return true;
}

}  // namespace

bool ReadUtf8WordList(const std::string& path, std::vector<std::string>& words, std::size_t* skipped) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::uint8_t coding[234];
    DefaultCodingTable(coding);
    bool allowed[256] = {};
    for (int i = 0; i < coding[0]; ++i) allowed[coding[1 + i]] = true;
    std::size_t left = 0;
    std::string line, word;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        bool ok = ToCp1252(line, word) && word.size() <= kMaxWord;
        for (unsigned char c : word) ok = ok && allowed[c];
        if (ok) {
            words.push_back(word);
        } else {
            ++left;
        }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    if (skipped) *skipped = left;
    return true;
}

}  // namespace tw::spell
