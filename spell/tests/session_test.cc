// A message body checked and corrected the way the spelling dialog does it,
// and the user's added word found again after a restart.
#include <cstring>
#include <string>
#include <vector>

#include "SpellTest.h"
#include "tw/spell/SpellSession.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::spell {
namespace {

// Walks a misspelled body through one spelling session, answering each word the block check
// reports by deleting, replacing or adding it, then opens a second session on the same user
// lexicon file to see what lasted. The helper unpacks suggestions from a buffer of zero-terminated
// strings that an empty string closes. An engine error gives an empty list, which the test counts
// as a failure.
std::vector<std::string> Suggestions(std::int16_t s, const char* word) {
    char buffer[1024];
    std::vector<std::string> out;
    if (SPE_Suggest(s, word, 1, buffer, sizeof buffer, nullptr, 10) != 0) return out;
    for (const char* p = buffer; *p; p += std::strlen(p) + 1) out.push_back(p);
    return out;
}

TEST(SpellSession, CorrectsABodyAndKeepsTheUsersWords) {
    tw::testing::TempFolder dir;
    const std::string user = dir / "USER.TLX";
    std::string body = "Teh quick brwon fox jumps over the the lazy Tarnwick dog. Teh end.";
    {
        // Lives only in this inner scope, so it is destroyed before the second session opens the
        // same file.
        SpellSession spell;
        ASSERT_EQ(spell.Open(TW_MAIN_LEXICON, user), 0);
        const std::int16_t s = spell.session();
        ASSERT_EQ(SPE_SetOption(s, kOptReportDoubled, 1), 0);
        std::int16_t b = SPE_OpenBlock(s, body.data(), body.size(), body.size() + 64, true);
        ASSERT_GE(b, 0);
        std::vector<std::string> seen;
        // Bounds the walk: a block that never reports its end stops after 20 checks instead of
        // hanging the test.
        for (int guard = 0; guard < 20; ++guard) {
            char word[64], repl[64];
            int r = SPE_CheckBlock(s, b, 0, word, sizeof word, repl, sizeof repl);
            ASSERT_GE(r, 0);
            if (r & kResEndOfBlock) break;
            seen.push_back(std::string(word) + "=" + std::to_string(r));
            if (r & kResDoubled) {
                ASSERT_EQ(SPE_DelBlockWord(s, b), 0);
            } else if (r & kResChangeAlways) {
                // The check itself filled repl with the stored correction, so no suggestions are
                // fetched.
                ASSERT_EQ(SPE_ReplaceBlockWord(s, b, repl), 0);
            } else if (std::string(word) == "Tarnwick") {
                // The text stays as it is; the next check moves on without reporting the word
                // again.
                ASSERT_EQ(spell.AddToUser(word), 0);
            } else {
                std::vector<std::string> offered = Suggestions(s, word);
                ASSERT_FALSE(offered.empty()) << word;
                if (std::string(word) == "Teh") {
                    // This covers later occurrences only; the current one is still replaced below.
                    ASSERT_EQ(spell.ChangeAll(word, offered.front()), 0);
                }
                ASSERT_EQ(SPE_ReplaceBlockWord(s, b, offered.front().c_str()), 0);
            }
        }
        // The second "Teh" comes back changed through the change-all lexicon.
        const std::vector<std::string> expected = {"Teh=1", "brwon=1", "the=128", "Tarnwick=1", "Teh=2"};
        EXPECT_EQ(seen, expected);
        char out[128];
        ASSERT_GT(SPE_GetBlock(s, b, out, sizeof out), 0);
        EXPECT_STREQ(out, "The quick brown fox jumps over the lazy Tarnwick dog. The end.");
    }
    SpellSession again;
    ASSERT_EQ(again.Open(TW_MAIN_LEXICON, user), 0);
    EXPECT_EQ(SPE_CheckWord(again.session(), 0, "Tarnwick", nullptr, 0), 0);
    EXPECT_EQ(SPE_CheckWord(again.session(), 0, "Teh", nullptr, 0), kResMisspelled);  // change all ended with the session
}

}  // namespace
}  // namespace tw::spell
