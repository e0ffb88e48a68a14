// Searching an open message for a text: Search (145) from the start, Search Next (146) onward
// from the last hit, the body first and then the envelope's lines; the text last searched for
// is kept for the next search and for a message opened from a search result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::client {

// Where a search found its text: nowhere, in the body at a character offset, or in the
// envelope's line `at`, with the length of the text.
struct SearchHit {
    enum Where { kNone, kBody, kEnvelope };
    Where where = kNone;
    std::int32_t at = 0;
    std::int32_t length = 0;
    bool Found() const { return where != kNone; }
};

// Finds text (as typed, letter case included) after `after` (kNone: from the start): the body
// first, from the character after the last body hit, then the envelope's lines from the first,
// or from the line after the last envelope hit. kNone for an empty text or when nothing is left.
SearchHit FindInMessage(const std::string& body, const std::vector<std::string>& envelope, const std::string& text,
                        const SearchHit& after = {});

// The text searched for last, at most 49 characters; setting a longer one keeps its first 49.
const std::string& LastSearchText();
void SetLastSearchText(const std::string& text);

// The object type of a search result container: a message opened from one shows the last
// search text's first hit.
inline constexpr int kObjTypeSearchResult = 19;

}  // namespace tw::client
