// Ranked suggestions: candidates from every open lexicon scored by looks
// (edit distance) or by letter content (sound key and letter counts), and
// two-word splits.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Session.h"
#include "tw/spell/SuggestionList.h"
#include "tw/spell/Trace.h"

namespace tw::spell {
namespace {

// Largest number of edits a candidate may be away at each depth.
constexpr int kEditsForDepth[4] = {1, 2, 2, 3};

// Distance between the lower-case forms of a and b in half edits: a swap of neighbours (the
// commonest slip) costs 1, an insertion, deletion or change 2. Returns bound + 1 past bound.
int EditDistance(std::string_view a, std::string_view b, int bound) {
    const CharSetTables& cs = CharSet(0);
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    // Each character of difference in length needs an insertion or deletion at cost 2, so such
    // pairs are out before a row is filled.
    if (2 * (n - m) > bound || 2 * (m - n) > bound) return bound + 1;
    // Three rows are enough: a swap looks two rows back, the other moves at most one.
    int rows[3][kMaxWord + 3];
    int *prev2 = rows[0], *prev = rows[1], *cur = rows[2];
    for (int j = 0; j <= m; ++j) prev[j] = 2 * j;
    auto low = [&](char c) { return cs.Lower(static_cast<unsigned char>(c)); };
    for (int i = 1; i <= n; ++i) {
        cur[0] = 2 * i;
        int best = cur[0];
        for (int j = 1; j <= m; ++j) {
            int cost = low(a[i - 1]) == low(b[j - 1]) ? 0 : 2;
            int v = std::min({prev[j] + 2, cur[j - 1] + 2, prev[j - 1] + cost});
            // A swap continues from before both letters, two rows up and two columns left, so i
            // and j must exceed 1. It makes "teh" to "the" cost 1 instead of 4. Equal neighbours
            // need no swap, as they already match at cost 0.
            if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1]) &&
                low(a[i - 1]) != low(a[i - 2]))
                v = std::min(v, prev2[j - 2] + 1);
            cur[j] = v;
            best = std::min(best, v);
        }
        if (best > bound) return bound + 1;
        // After both swaps prev is the row just filled, prev2 the one before it, and cur the
        // oldest, free to be overwritten.
        std::swap(prev2, prev);
        std::swap(prev, cur);
    }
    return prev[m];
}

// Scorer A: 100 for the same letters, less for each edit relative to the longer word, one
// point less for a capital where the word has a small letter; 0 past the depth's edits.
int ScoreByLooks(std::string_view word, std::string_view candidate, int edits) {
    if (candidate.size() > kMaxWord) return 0;
    int d = EditDistance(word, candidate, 2 * edits);
    if (d > 2 * edits) return 0;
    int longest = static_cast<int>(std::max(word.size(), candidate.size()));
    // The distance is in half edits, so the full scale is twice the longer length: "teh" and "the"
    // give 100 * (6 - 1) / 6 = 83.
    int score = 100 * (2 * longest - d) / (2 * longest);
    const CharSetTables& cs = CharSet(0);
    for (std::size_t i = 0; i < word.size() && i < candidate.size(); ++i) {
        if (cs.Is(static_cast<unsigned char>(candidate[i]), kClsUpper) &&
            cs.Is(static_cast<unsigned char>(word[i]), kClsLower)) {
            --score;
            break;
        }
    }
    // A candidate within the distance must not fall to 0, which the caller drops: "a" against "b"
    // works out at 0 and is raised to 1.
    return std::max(1, score);
}

// Scorer B: 0 unless the sound keys agree; then the share of byte values whose counts agree.
int ScoreByLetters(std::string_view word, std::string_view wordKey, std::string_view candidate,
                   std::uint16_t language) {
    if (candidate.size() > kMaxWord) return 0;
    char key[kMaxWord + 1];
    char text[kMaxWord + 1];
    // SoundKey reads a zero-ended string, which a view need not be.
    std::memcpy(text, candidate.data(), candidate.size());
    text[candidate.size()] = 0;
    std::size_t n = SoundKey(text, language, key, sizeof key);
    if (std::string_view(key, n) != wordKey) return 0;
    // Bytes are counted as they stand, so a capital and its small letter differ. "leter" and
    // "letter" have 11 characters in all and differ only in the count of t, which gives 10 * 100 /
    // 11 = 90.
    int counts[256] = {};
    for (unsigned char c : word) ++counts[c];
    for (unsigned char c : candidate) --counts[c];
    const int total = static_cast<int>(word.size() + candidate.size());
    int kept = total;
    for (int c = 0; c < 255; ++c)
        if (counts[c] != 0) --kept;
    return total ? kept * 100 / total : 0;
}

}  // namespace

// Fills buffer with the words, best score first, each ended by a zero and the list by one more.
// The result is 0 or an error, not a count, so a caller reads up to the empty word. scores runs
// parallel to the words and needs room for maxCount values.
std::int16_t SPE_Suggest(std::int16_t session, const char* word, std::int16_t depth, char* buffer, std::uint32_t size,
                         std::int16_t* scores, std::int16_t maxCount) {
    Session* s = FindSession(session, "SPE_Suggest");
    if (!s) return kErrBadSession;
    const std::uint32_t options = s->options;
    PreparedWord p;
    PrepareWord(word ? std::string_view(word) : std::string_view(), options, p);
    if (buffer && size) buffer[0] = 0;
    if (p.length == 0 || maxCount <= 0) return 0;
    const std::string_view w = p.view();
    const int level = std::clamp<int>(depth, 0, 3);
    const int edits = kEditsForDepth[level];

    SuggestionList list;
    if (!list.Reserve(static_cast<std::size_t>(maxCount))) {
        Trace("SPE_Suggest: out of memory");
        return kErrNoMemory;
    }
    // p.text keeps the whole word even when p.length leaves out the possessive ending, so the part
    // looked up needs its own zero-ended copy.
    char prepared[kMaxWord + 1];
    std::memcpy(prepared, w.data(), w.size());
    prepared[w.size()] = 0;
    char wordKey[kMaxWord + 1];
    const std::size_t keyLength = SoundKey(prepared, s->language, wordKey, sizeof wordKey);
    const std::string_view key(wordKey, keyLength);

    for (auto& lex : s->lexicons) {
        if (!lex) continue;
        // Words of an exclude list are scored like the others but listed as suppressed: they take
        // up a place, hide the same word from other lexicons and are skipped on output.
        const bool suppress = lex->text && lex->type == kLexExclude;
        for (int scorer = 0; scorer < 2; ++scorer) {
            if (scorer == 0 && !(options & kOptSuggestByLooks)) continue;
            if (scorer == 1 && !(options & kOptSuggestByLetters)) continue;
            auto visit = [&](std::string_view candidate) {
                int score = scorer == 0 ? ScoreByLooks(w, candidate, edits)
                                        : ScoreByLetters(w, key, candidate, s->language);
                if (score >= 1) list.Insert(candidate, static_cast<std::int16_t>(score), suppress);
            };
            if (lex->compressed) {
                if (int rc = lex->compressed->Walk(w, level, visit); rc < 0) return static_cast<std::int16_t>(rc);
            } else {
                lex->text->ForEach(visit);
            }
        }
    }
    if (options & kOptSuggestSplits) {
        for (std::size_t head = 1; head < w.size(); ++head) {
            // Both halves must be accepted outright; an excluded word, a replacement or an error
            // rules the split out. "alot" gives "a lot", one insertion, scored 100 * (10 - 2) / 10
            // = 80.
            int a = LookUp(*s, w.substr(0, head), kOptLookUp, nullptr);
            if (a != 0) continue;
            int b = LookUp(*s, w.substr(head), kOptLookUp, nullptr);
            if (b != 0) continue;
            char pair[kMaxWord + 2];
            std::memcpy(pair, w.data(), head);
            pair[head] = ' ';
            std::memcpy(pair + head + 1, w.data() + head, w.size() - head);
            std::string_view candidate(pair, w.size() + 1);
            // With the space added, a word of 63 characters is too long for the scorer, which
            // returns 0, so it gets no splits.
            int score = ScoreByLooks(w, candidate, 1);
            if (score >= 1) list.Insert(candidate, static_cast<std::int16_t>(score), false);
        }
    }

    const CharSetTables& cs = CharSet(s->charSet);
    std::uint32_t used = 0;
    int index = 0;
    for (const SuggestionList::Entry& e : list.entries()) {
        if (e.suppressed) continue;
        const std::size_t n = std::strlen(e.word);
        // The 2 covers the word's own zero and the list's last one: "the" and "tea" need exactly 4
        // + 4 + 1 = 9 bytes. When a word doesn't fit, the list is closed after the words already
        // stored and the error returned.
        if (!buffer || std::uint64_t(used) + n + 2 > size) {
            if (buffer && size) buffer[used < size ? used : size - 1] = 0;
            Trace("SPE_Suggest: buffer too small");
            return kErrBufferTooSmall;
        }
        std::memcpy(buffer + used, e.word, n + 1);
        TransferCase(cs, w, buffer + used, n);
        used += static_cast<std::uint32_t>(n + 1);
        if (scores) scores[index] = e.score;
        ++index;
    }
    if (buffer && used < size) buffer[used] = 0;
    return 0;
}

}  // namespace tw::spell
