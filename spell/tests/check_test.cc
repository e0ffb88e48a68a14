// Word checks: every option bit, lexicon types, case rules; block walks and edits.
#include <cstring>
#include <string>
#include <vector>

#include "SpellTest.h"

namespace tw::spell {
namespace {

using testing::Session;

// One call of SPE_CheckWord with the result bits and replacement text it must give. The
// replacement equals the word itself when there is nothing to change.
struct CheckCase {
    const char* word;
    std::uint32_t options;
    int bits;
    const char* replacement;
};

// Bit 0x80 asks for the lexicon lookup: "dgo" is reported with it, while "dog9" under 0x40 alone
// passes although no lexicon here holds it. Result bits add up, so "zy9zx" under 0xC0 gives 1 | 32
// = 33.
TEST(CheckWord, OptionTable) {
    Session s;
    // Session options are ORed into those of each call. With the defaults left on, "paris" under
    // 0x80 would be looked up case-sensitively and reported, where the table expects 0.
    SPE_SetOption(s, 0xFFFF'FFFF & ~0x8000'0000u, 0);  // no session options: each case gives its own
    s.Lexicon(kLexAccept, {"dog", "cat", "house", "boat", "Paris", "well", "known", "o", "clock", "James", "the"});
    s.Lexicon(kLexChangeAlways, {"teh:the"});
    s.Lexicon(kLexChangeMaybe, {"alot:a lot"});
    s.Lexicon(kLexExclude, {"irregardless"});
    const CheckCase cases[] = {
        {"dog", 0, 0, "dog"},  // nothing asked, nothing reported
        {"dog", 0x80, 0, "dog"},
        {"dgo", 0x80, 1, "dgo"},
        {"Zyzzx", 0x81, 0, "Zyzzx"},
        {"zyzzx", 0x81, 1, "zyzzx"},
        {"McZyzz", 0x82, 0, "McZyzz"},
        {"zyzzX", 0x82, 0, "zyzzX"},
        {"zy9zx", 0x84, 0, "zy9zx"},
        {"zy'zx", 0x84, 1, "zy'zx"},  // an apostrophe is no reason to accept
        {"ZYZZX", 0x88, 0, "ZYZZX"},
        {"dog", 0x90, 8, "Dog"},
        {"Dog", 0x90, 0, "Dog"},
        {"dOg", 0xA0, 16, "dog"},
        {"DoG", 0xA0, 16, "Dog"},
        {"zy9zx", 0xC0, 1 | 32, "zy9zx"},
        {"dog9", 0x40, 0, "dog9"},  // not misspelled without a lookup
        {"paris", 0x280, 1, "paris"},
        {"paris", 0x80, 0, "paris"},
        {"Dog", 0x280, 0, "Dog"},  // first letter lowered on a retry
        {"DOG", 0x280, 0, "DOG"},  // all capitals: looked up ignoring case
        {"dOG", 0x280, 1, "dOG"},
        {"well-known", 0x480, 0, "well-known"},
        {"well-knwon", 0x480, 1, "well-knwon"},
        {"well-known", 0x80, 1, "well-known"},
        {"o'clock", 0x880, 0, "o'clock"},
        {"o\x92" "clock", 0x880, 0, "o\x92" "clock"},
        {"o'clock", 0x480, 1, "o'clock"},
        {"houseboat", 0x1080, 0, "houseboat"},
        {"houseboatx", 0x1080, 1, "houseboatx"},
        {"houseboat", 0x80, 1, "houseboat"},
        {"dog's", 0x10080, 0, "dog's"},
        {"DOG'S", 0x10280, 0, "DOG'S"},
        {"dogs'", 0x10080, 0, "dogs'"},
        {"James'", 0x10080, 0, "James'"},  // the name itself ends in s
        {"dog's", 0x80, 1, "dog's"},
        {"teh", 0x80, 2, "the"},
        {"Teh", 0x80, 2, "The"},
        {"TEH", 0x80, 2, "THE"},
        {"alot", 0x80, 4, "a lot"},
        {"irregardless", 0x80, 1, "irregardless"},
        {"irregardless", 0x81, 1, "irregardless"},  // lower case: rule 2 does not apply
    };
    for (const CheckCase& c : cases) {
        // The marker catches a call that leaves the buffer alone: even a correct word has to be
        // copied back as its own replacement.
        char repl[64] = "untouched";
        EXPECT_EQ(SPE_CheckWord(s, c.options, c.word, repl, sizeof repl), c.bits) << c.word << " " << std::hex << c.options;
        EXPECT_STREQ(repl, c.replacement) << c.word << " " << std::hex << c.options;
    }
}

TEST(CheckWord, DefaultOptionsAndSessionOptionsCombine) {
    Session s;
    EXPECT_EQ(SPE_GetOption(s, kDefaultOptions), 1);
    EXPECT_EQ(SPE_GetOption(s, kOptReportDoubled), 0);
    s.Lexicon(kLexAccept, {"dog", "Paris"});
    const CheckCase cases[] = {
        {"Dog", 0, 0, "Dog"},     // a capital is retried in lower case
        {"DOG", 0, 0, "DOG"},     // all capitals ignore case
        {"PARIS", 0, 0, "PARIS"},
        {"paris", 0, 1, "paris"},  // case-sensitive by default
        {"dog", 0x10, 8, "Dog"},   // ORed with the session's
    };
    for (const CheckCase& c : cases) {
        char repl[64];
        EXPECT_EQ(SPE_CheckWord(s, c.options, c.word, repl, sizeof repl), c.bits) << c.word;
        EXPECT_STREQ(repl, c.replacement) << c.word;
    }
    // SPE_SetOption returns the value that was in force before, here 1 for the bit and 1033 for
    // the language below. With case sensitivity off, "paris" now matches the listed "Paris".
    EXPECT_EQ(SPE_SetOption(s, kOptCaseSensitive, 0), 1);
    // A caller that does not want the replacement passes null with size 0.
    EXPECT_EQ(SPE_CheckWord(s, 0, "paris", nullptr, 0), 0);
    EXPECT_EQ(SPE_SetOption(s, kSelLanguage, 2057), 1033);
    EXPECT_EQ(SPE_GetOption(s, kSelLanguage), 2057);
    EXPECT_EQ(SPE_SetOption(s, kSelCharSet, 1), 0);
    EXPECT_EQ(SPE_SetOption(s, kSelCharSet, 2), kErrBadLexicon);
}

// Above ASCII the distance between a capital and its small letter is not fixed at 0x20: 0x8A and
// 0x9A lie 0x10 apart, 0x9F and 0xFF lie 0x60 apart. The last case returns 17 = 1 + 16, so the
// corrected casing is written even when the word is also reported as misspelled.
TEST(CheckWord, CaseMapsCoverTheUpperHalf) {
    Session s;
    // The literals are split after a hex escape because a following "a" or "e" would be read as
    // another hex digit.
    s.Lexicon(kLexAccept, {"\x9A" "ampa\x9C", "stra\xDF" "e", "\xFF" "a"});  // šampaœ, straße, ÿa
    const CheckCase cases[] = {
        {"\x8A" "AMPA\x8C", 0, 0, "\x8A" "AMPA\x8C"},  // ŠAMPAŒ
        {"\x8A" "ampa\x9C", 0, 0, "\x8A" "ampa\x9C"},  // Šampaœ
        {"STRA\xDF" "E", 0, 0, "STRA\xDF" "E"},      // ß has no capital
        {"\x9F" "A", 0, 0, "\x9F" "A"},              // ŸA
        {"\x9A" "ampA\x9C", 0xA0, 17, "\x9A" "ampa\x9C"},  // mixed case is not found case-sensitively
    };
    for (const CheckCase& c : cases) {
        char repl[64];
        EXPECT_EQ(SPE_CheckWord(s, c.options, c.word, repl, sizeof repl), c.bits) << c.word;
        EXPECT_STREQ(repl, c.replacement) << c.word;
    }
}

// The words of a block with the character after each, walking with GetBlockWord and NextBlockWord.
std::vector<std::string> Walk(std::int16_t s, std::int16_t b) {
    std::vector<std::string> words;
    for (;;) {
        char w[64];
        // A result of 0 or more is the character following the word, with 0 standing for the end
        // of the text; a negative one is an error code.
        int after = SPE_GetBlockWord(s, b, w, sizeof w);
        if (after < 0) break;
        words.push_back(std::string(w) + "|" + (after ? std::string(1, static_cast<char>(after)) : "\\0"));
        if (SPE_NextBlockWord(s, b) < 0) break;
    }
    return words;
}

constexpr char kParagraph[] = "  The 42 dogs, e.g. big dogs, ran. James' dog' the the cat. cat well-known end.";

// A final dot stays with "e.g." but is cut from "ran", and a final apostrophe stays with "James'"
// but is cut from "dog'". Numbers count as words, and a hyphen does not split one.
TEST(Block, CutsWordsOutOfAParagraph) {
    Session s;
    std::string text = kParagraph;
    std::int16_t b = SPE_OpenBlock(s, text.data(), text.size(), text.size(), false);
    ASSERT_GE(b, 0);
    const std::vector<std::string> expected = {"The| ",    "42| ",  "dogs|,",  "e.g.| ", "big| ",
                                               "dogs|,",   "ran|.", "James'| ", "dog|'", "the| ",
                                               "the| ",    "cat|.", "cat| ",   "well-known| ", "end|."};
    EXPECT_EQ(Walk(s, b), expected);
    std::uint32_t length = 0, size = 0, cursor = 0, count = 0;
    EXPECT_EQ(SPE_GetBlockInfo(s, b, &length, &size, &cursor, &count), 0);
    // The count covers the whole block, wherever the cursor stands.
    EXPECT_EQ(count, expected.size());
    EXPECT_EQ(cursor, text.size());  // walking does not rewind
}

TEST(Block, CheckStopsOnProblemsAndReportsDoubledWords) {
    Session s;
    s.Lexicon(kLexAccept, {"the", "dogs", "e.g.", "big", "ran", "James", "dog", "cat", "well", "known", "end"});
    ASSERT_EQ(SPE_SetOption(s, kOptReportDoubled | kOptReportFirstNotCapital, 1), 0);
    // Offset 8 skips the two leading spaces and "The 42", so the text becomes "the 42 dogs, e.g.
    // ..." with a small first letter for the capital check to find.
    std::string text = std::string("the 42") + (kParagraph + 8);
    std::int16_t b = SPE_OpenBlock(s, text.data(), text.size(), text.size() + 16, true);
    ASSERT_GE(b, 0);
    std::vector<std::string> stops;
    // The bound keeps the test from hanging if the cursor ever stops advancing; three stops are
    // expected.
    for (int guard = 0; guard < 20; ++guard) {
        char word[64], repl[64];
        // Each call runs on over words with nothing to report and returns at the next problem or,
        // with kResEndOfBlock, at the last word. That is why "42" and "dogs" do not appear among
        // the stops.
        int r = SPE_CheckBlock(s, b, 0, word, sizeof word, repl, sizeof repl);
        ASSERT_GE(r, 0);
        stops.push_back(std::string(word) + "=" + std::to_string(r) + ":" + repl);
        if (r & kResEndOfBlock) break;
        if (SPE_NextBlockWord(s, b) < 0) break;
    }
    // Only the first word is held to a capital; the second "the" is doubled, "cat. cat" is not.
    const std::vector<std::string> expected = {"the=8:The", "the=128:the", "end=64:end"};
    EXPECT_EQ(stops, expected);
}

TEST(Block, EditsAndBufferLimits) {
    Session s;
    char text[32] = "Teh cat  sat.";
    std::int16_t b = SPE_OpenBlock(s, text, 13, sizeof text, false);
    ASSERT_GE(b, 0);
    EXPECT_EQ(SPE_ReplaceBlockWord(s, b, "The"), 0);
    EXPECT_EQ(SPE_NextBlockWord(s, b), 0);
    // Deleting "cat" takes its surplus spacing along and leaves the cursor on "sat", which the
    // next line replaces. The text shrinks from 13 characters to the 10 of "The stood.".
    EXPECT_EQ(SPE_DelBlockWord(s, b), 0);
    EXPECT_EQ(SPE_ReplaceBlockWord(s, b, "stood"), 0);
    char out[32];
    EXPECT_EQ(SPE_GetBlock(s, b, out, sizeof out), 10);
    EXPECT_STREQ(out, "The stood.");
    EXPECT_EQ(std::string(text, 10), "The stood.");  // the caller's buffer was edited in place
    // The replacement has 29 characters for the 5 of "stood", so the text would need 10 - 5 + 29 =
    // 34 bytes in a buffer of 32.
    EXPECT_EQ(SPE_ReplaceBlockWord(s, b, "considerably-longer-than-room"), kErrBufferTooSmall);
    EXPECT_EQ(SPE_GetBlock(s, b, out, 5), kErrBufferTooSmall);
    EXPECT_EQ(SPE_OpenBlock(s, text, 10, 9, true), kErrBufferTooSmall);
    // "stood" is the last word, so this step fails, yet it still moves the cursor beyond it: the
    // following read finds no word either.
    EXPECT_EQ(SPE_NextBlockWord(s, b), kErrEndOfBlock);
    EXPECT_EQ(SPE_GetBlockWord(s, b, out, sizeof out), kErrEndOfBlock);
}

}  // namespace
}  // namespace tw::spell
