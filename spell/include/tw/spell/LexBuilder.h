// Builds a compressed lexicon from sorted word lists: the segments' data go
// to a temporary file in the target's folder while the lists are read; the
// end writes header, small words, segment headers and data to a new file
// that replaces the target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/spell/LexFormat.h"

namespace tw::spell {

class LexBuilder {
public:
    LexBuilder() = default;
    ~LexBuilder();
    LexBuilder(const LexBuilder&) = delete;
    LexBuilder& operator=(const LexBuilder&) = delete;

    // Starts a lexicon for target (maker: the banner's second line); 0, or -4.
    int LexSqInit(const std::string& target, const std::string& maker);
    // Adds the words of a list file, one a line, in ascending byte order; 0, or -4, -6.
    int LexSqFile(const std::string& path);
    // Adds one word (the next in ascending order); 0 or -6.
    int AddWord(std::string_view word);
    // Writes the lexicon to its target; 0, or -4, -6, -23.
    int LexSqEnd();
    // Drops everything built so far.
    void Abort();

private:
    int addSegment(std::uint8_t c0, std::uint8_t c1);
    int flushSegment();

    int tempFd_ = -1;
    std::string tempPath_;
    std::string target_;
    std::string maker_;
    std::string previous_;
    std::uint8_t coding_[234] = {};
    bool allowed_[256] = {};
    std::vector<std::uint16_t> small_;
    std::vector<CLexSegHeader> segments_;  // offsets into the temporary file
    std::vector<bool> usedKeys_;
    std::vector<std::string> current_;     // words of the open segment
    std::uint64_t tempSize_ = 0;
};

}  // namespace tw::spell
