/*
 * Keeps a bounded list of distinct words, highest score first, some marked as not to be shown.
 * Reserve comes first, since Insert does nothing while the capacity is 0. A word already listed
 * keeps its first score, and a later suppressing call only sets its mark.
 */
#include "tw/spell/SuggestionList.h"

#include <cstring>
#include <new>

namespace tw::spell {

bool SuggestionList::Reserve(std::size_t capacity) {
    try {
        entries_.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    capacity_ = capacity;
    entries_.clear();
    return true;
}

void SuggestionList::Insert(std::string_view word, std::int16_t score, bool suppress) {
    if (capacity_ == 0) return;
    const bool full = entries_.size() >= capacity_;
    if (full && entries_.back().score >= score) {
        // Dropped, unless it only marks a listed word.
        if (!suppress) return;
    }
    if (word.size() > 63) word = word.substr(0, 63);
    std::size_t place = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (std::string_view(entries_[i].word) == word) {
            if (suppress) entries_[i].suppressed = 1;
            return;
        }
        // The first lower score fixes the place, so equal scores stay in order of arrival.
        if (place == entries_.size() && entries_[i].score < score) place = i;
    }
    if (full && entries_.back().score >= score) return;
    Entry e{};
    std::memcpy(e.word, word.data(), word.size());
    e.score = score;
    e.suppressed = suppress ? 1 : 0;
    // Dropping the last entry first keeps the size within the reserved capacity, so the insertion
    // needs no new memory.
    if (full) entries_.pop_back();
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(place), e);
}

}  // namespace tw::spell
