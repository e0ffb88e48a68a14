/*
 * Finds a text in a message, first in the body and then line by line in the envelope, going on
 * after the hit it is given, and keeps the last searched text for the whole program.
 */
#include "tw/client/MessageSearch.h"

#include "tw/client/ItemCommands.h"

namespace tw::client {

namespace {
std::string gLastSearch;
}  // namespace

SearchHit FindInMessage(const std::string& body, const std::vector<std::string>& envelope, const std::string& text,
                        const SearchHit& after) {
    SearchHit hit;
    if (text.empty()) return hit;
    hit.length = std::int32_t(text.size());
    if (after.where != SearchHit::kEnvelope) {
        // One past the last hit, so overlapping matches count: "aa" in "aaa" is found at 0, then
        // at 1.
        const std::size_t from = after.where == SearchHit::kBody ? std::size_t(after.at) + 1 : 0;
        const std::size_t at = from <= body.size() ? body.find(text, from) : std::string::npos;
        if (at != std::string::npos) {
            hit.where = SearchHit::kBody;
            hit.at = std::int32_t(at);
            return hit;
        }
    }
    const std::size_t firstLine = after.where == SearchHit::kEnvelope ? std::size_t(after.at) + 1 : 0;
    for (std::size_t line = firstLine; line < envelope.size(); ++line) {
        if (envelope[line].find(text) == std::string::npos) continue;
        hit.where = SearchHit::kEnvelope;
        hit.at = std::int32_t(line);
        return hit;
    }
    // A fresh hit, since `hit` already carries a length.
    return SearchHit{};
}

const std::string& LastSearchText() { return gLastSearch; }

void SetLastSearchText(const std::string& text) { gLastSearch = text.substr(0, kSearchTextMax); }

}  // namespace tw::client
