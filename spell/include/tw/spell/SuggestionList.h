// A ranked list of suggestions: at most a fixed number of entries, highest
// score first, equal scores in arrival order, each word once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tw::spell {

class SuggestionList {
public:
    struct Entry {
        char word[64];
        std::int16_t score;
        std::uint16_t suppressed;
    };

    // Sets the capacity (the caller's maximum count); false when out of memory.
    bool Reserve(std::size_t capacity);
    // Inserts a candidate (at most 63 characters kept). A full list drops one that scores no
    // higher than its last entry; a word already listed is not inserted again, and with
    // suppress the listed entry is marked suppressed instead.
    void Insert(std::string_view word, std::int16_t score, bool suppress);

    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::size_t capacity_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace tw::spell
