// Suggestions: the list rules, the two scorers, splits, case and buffers; sound keys.
#include <cstring>
#include <string>
#include <vector>

#include "SpellTest.h"
#include "tw/spell/SuggestionList.h"

namespace tw::spell {
namespace {

using testing::Session;

struct Insert {
    const char* word;
    std::int16_t score;
    bool suppress;
};

std::string Listed(const SuggestionList& list) {
    std::string out;
    for (const auto& e : list.entries()) out += std::string(e.word) + "=" + std::to_string(e.score) + (e.suppressed ? "s " : " ");
    return out;
}

TEST(SuggestionList, InsertionRules) {
    struct Case {
        std::vector<Insert> inserts;
        const char* listed;
    } cases[] = {
        {{{"b", 50, false}, {"a", 90, false}, {"c", 50, false}}, "a=90 b=50 c=50 "},  // equal scores keep arrival order
        {{{"a", 90, false}, {"b", 80, false}, {"c", 70, false}, {"d", 70, false}}, "a=90 b=80 c=70 "},  // full: equal score dropped
        {{{"a", 90, false}, {"b", 80, false}, {"c", 70, false}, {"d", 75, false}}, "a=90 b=80 d=75 "},  // last falls off
        {{{"a", 90, false}, {"a", 95, false}}, "a=90 "},  // each word once
        {{{"a", 90, false}, {"A", 60, false}}, "a=90 A=60 "},  // compared exactly
        {{{"a", 90, false}, {"a", 10, true}}, "a=90s "},  // suppression marks the listed word
        {{{"x", 40, true}, {"x", 90, false}}, "x=40s "},
    };
    for (const Case& c : cases) {
        SuggestionList list;
        ASSERT_TRUE(list.Reserve(3));
        for (const Insert& i : c.inserts) list.Insert(i.word, i.score, i.suppress);
        EXPECT_EQ(Listed(list), c.listed);
    }
}

TEST(SoundKey, Cases) {
    struct {
        const char* word;
        std::uint16_t language;
        const char* key;
    } cases[] = {
        {"Robert", 1033, "rbrd"},
        {"Rupert", 2057, "rbrd"},
        {"phone", 1033, "fm"},
        {"knock", 1033, "mc"},  // kn, then ck after c
        {"edge", 1033, "aj"},
        {"cinema", 1033, "sm"},
        {"psalm", 1033, "slm"},
        {"apple", 1033, "abl"},
        {"Whitney", 1033, "dm"},
        {"fa\xE7" "ade", 1033, "fsd"},   // façade
        {"Stra\xDF" "e", 1033, "sdrs"},  // Straße
        {"Ma\xF1" "ana", 1033, "m"},     // Mañana: vowels are not emitted, so ñ repeats the m
        {"Xerxes", 1036, "xerxes"},      // other languages: the word in lower case
        {"", 1033, ""},
    };
    for (const auto& c : cases) {
        char key[64];
        std::size_t n = SoundKey(c.word, c.language, key, sizeof key);
        EXPECT_STREQ(key, c.key) << c.word;
        EXPECT_EQ(n, std::strlen(c.key));
    }
}

// The suggestions of a call as one string "word=score word=score".
std::string Suggest(std::int16_t s, const char* word, int depth, int max = 8) {
    char buffer[1024];
    std::int16_t scores[16] = {};
    int rc = SPE_Suggest(s, word, static_cast<std::int16_t>(depth), buffer, sizeof buffer, scores,
                         static_cast<std::int16_t>(max));
    if (rc != 0) return "error " + std::to_string(rc);
    std::string out;
    int i = 0;
    for (const char* p = buffer; *p; p += std::strlen(p) + 1) out += std::string(out.empty() ? "" : " ") + p + "=" + std::to_string(scores[i++]);
    return out;
}

TEST(Suggest, RanksByLooksAndCarriesCase) {
    Session s;
    s.Lexicon(kLexAccept, {"receive", "relieve", "deceive", "recede", "recipe", "cat", "the", "Paris", "sit"});
    // In half edits of 14: a swap costs 1 (92), a change 2 (85), a change and a swap 3 (78),
    // two changes 4 (71); equal scores keep the lexicon's order; depth 0 allows one edit.
    EXPECT_EQ(Suggest(s, "recieve", 0), "receive=92 relieve=85");
    EXPECT_EQ(Suggest(s, "recieve", 1), "receive=92 relieve=85 deceive=78 recede=71 recipe=71");
    EXPECT_EQ(Suggest(s, "Recieve", 0), "Receive=92 Relieve=85");
    EXPECT_EQ(Suggest(s, "RECIEVE", 0), "RECEIVE=92 RELIEVE=85");
    EXPECT_EQ(Suggest(s, "paris", 0), "Paris=99");  // a capital the word lacks costs a point
    EXPECT_EQ(Suggest(s, "recieve", 1, 1), "receive=92");
    EXPECT_EQ(Suggest(s, "", 3), "");
    EXPECT_EQ(Suggest(s, "zzzzzzzz", 3), "");
}

TEST(Suggest, ByLettersSplitsAndExclusions) {
    Session s;
    s.Lexicon(kLexAccept, {"receive", "cat", "the", "filosophy", "philosophy"});
    std::int16_t excluded = s.Lexicon(kLexExclude, {"filosophy"});
    ASSERT_EQ(SPE_SetOption(s, kOptSuggestByLooks, 0), 1);  // letters only
    ASSERT_EQ(SPE_SetOption(s, kOptSuggestByLetters, 1), 0);
    EXPECT_EQ(Suggest(s, "philosofy", 3), "philosophy=84");
    ASSERT_EQ(SPE_CloseLex(s, excluded), 0);
    // The same letters score 100; philosophy differs in the counts of p, h and f: 16 of 19.
    EXPECT_EQ(Suggest(s, "philosofy", 3), "filosophy=100 philosophy=84");
    ASSERT_EQ(SPE_SetOption(s, kOptSuggestByLetters, 0), 1);
    ASSERT_EQ(SPE_SetOption(s, kOptSuggestSplits, 1), 0);
    EXPECT_EQ(Suggest(s, "thecat", 0), "the cat=85");
}

TEST(Suggest, BufferTooSmall) {
    Session s;
    s.Lexicon(kLexAccept, {"receive", "relieve"});
    char buffer[10];
    EXPECT_EQ(SPE_Suggest(s, "recieve", 1, buffer, sizeof buffer, nullptr, 4), kErrBufferTooSmall);
    EXPECT_EQ(SPE_Suggest(s, "recieve", 1, buffer, sizeof buffer, nullptr, 1), 0);
    EXPECT_STREQ(buffer, "receive");
}

}  // namespace
}  // namespace tw::spell
