// Lexicon files: the main lexicon built from the system word list, the
// header, budgets, the builder's refusals, hostile files, text lexicons.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "SpellTest.h"
#include "tw/platform/Clock.h"
#include "tw/spell/CharSet.h"
#include "tw/spell/CompressedLexicon.h"
#include "tw/spell/LexBuilder.h"
#include "tw/spell/TextLexicon.h"
#include "tw/spell/WordList.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/testsupport/TzScope.h"

namespace tw::spell {
namespace {

using testing::Session;
using testing::TraceLines;

// Folds with the engine's own table for character set 0, so letters above ASCII are lowered in the
// expected set just as in a lookup.
std::string Lower(std::string w) {
    for (char& c : w) c = static_cast<char>(CharSet(0).Lower(static_cast<unsigned char>(c)));
    return w;
}

// Mutates a word with one to three random edits (change, insert, delete, swap).
std::string Mutate(std::string w, std::mt19937& rng) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
        // The position may be one past the last letter, which only the insertion can use; the
        // other edits do nothing there. An edit can therefore leave the word as it was, and
        // callers must sort out results that are still list words.
        std::size_t at = rng() % (w.size() + 1);
        char c = kLetters[rng() % 26];
        switch (rng() % 4) {
            case 0: if (at < w.size()) w[at] = c; break;
            case 1: w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), c); break;
            // The last remaining letter is never erased, so a word that starts out non-empty stays
            // so.
            case 2: if (at < w.size() && w.size() > 1) w.erase(at, 1); break;
            default: if (at + 1 < w.size()) std::swap(w[at], w[at + 1]); break;
        }
    }
    // Insertions can push a long word over the limit.
    return w.substr(0, kMaxWord);
}

TEST(MainLexicon, FindsEveryListWordAndRejectsMutations) {
    std::vector<std::string> words;
    ASSERT_TRUE(ReadUtf8WordList(TW_WORD_LIST, words, nullptr));
    ASSERT_GT(words.size(), 90000u);
    std::unique_ptr<CompressedLexicon> lex;
    ASSERT_EQ(CompressedLexicon::Open(TW_MAIN_LEXICON, "main", 0, lex), 0);
    std::size_t missing = 0;
    // Find gives 1 for a hit, 0 for a miss and an error code for a damaged segment, so comparing
    // with 1 counts errors as missing too.
    for (const std::string& w : words) missing += lex->Find(w, true) != 1;
    EXPECT_EQ(missing, 0u);

    const std::set<std::string> exact(words.begin(), words.end());
    std::set<std::string> folded;
    for (const std::string& w : words) folded.insert(Lower(w));
    std::mt19937 rng(20261212);
    int tried = 0, wrongExact = 0, wrongFolded = 0;
    while (tried < 100000) {
        std::string m = Mutate(words[rng() % words.size()], rng);
        // A mutation that happens to be a list word is drawn again and not counted, so 100000 real
        // non-words are tried.
        if (m.empty() || exact.count(m)) continue;
        ++tried;
        wrongExact += lex->Find(m, true) != 0;
        // Ignoring case, a mutation may rightly be found: "paris" made from "Paris" is not in the
        // exact set, but its lower-case form is in the folded one, so 1 is expected.
        wrongFolded += lex->Find(m, false) != (folded.count(Lower(m)) ? 1 : 0);
    }
    EXPECT_EQ(wrongExact, 0);
    EXPECT_EQ(wrongFolded, 0);
}

TEST(MainLexicon, ChecksThroughTheEngine) {
    Session s;
    ASSERT_EQ(SPE_OpenLex(s, TW_MAIN_LEXICON, 0), 0);
    const struct {
        const char* word;
        int bits;
    } cases[] = {{"house", 0}, {"House", 0}, {"HOUSE", 0}, {"houze", 1}, {"Paris", 0}, {"paris", 1},
                 {"PARIS", 0}, {"Aaron's", 0}, {"well-known", 0}, {"Asunci\xF3n", 0}, {"hOuse", 1}};
    for (const auto& c : cases) EXPECT_EQ(SPE_CheckWord(s, 0, c.word, nullptr, 0), c.bits) << c.word;
    char buffer[512];
    ASSERT_EQ(SPE_Suggest(s, "recieve", 0, buffer, sizeof buffer, nullptr, 5), 0);
    // Suggestions are written one after another, each with its own terminator, so this compares
    // just the first.
    EXPECT_STREQ(buffer, "receive");
    ASSERT_EQ(SPE_Suggest(s, "Hoose", 1, buffer, sizeof buffer, nullptr, 20), 0);
    std::vector<std::string> offered;
    // An empty string ends the list, which is where the walk stops.
    for (const char* p = buffer; *p; p += std::strlen(p) + 1) offered.push_back(p);
    EXPECT_NE(std::find(offered.begin(), offered.end(), "House"), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "Hose"), offered.end());
}

// Builds a lexicon from lines in a scratch folder; the builder's result.
int Build(const tw::testing::TempFolder& dir, const std::vector<std::string>& lists, const std::string& target = "t.lex") {
    // The builder is called in a fixed order: init with the target, one call per list, then the
    // end call. The first code other than 0 stops the chain and is returned, without calling
    // LexSqEnd.
    LexBuilder b;
    int rc = b.LexSqInit(dir / target, "Tarnwick test lexicon");
    for (std::size_t i = 0; rc == 0 && i < lists.size(); ++i) {
        dir.Put("list" + std::to_string(i), lists[i]);
        rc = b.LexSqFile(dir / ("list" + std::to_string(i)));
    }
    return rc == 0 ? b.LexSqEnd() : rc;
}

TEST(CompressedLexicon, HeaderFieldsAndBanner) {
    tw::testing::TempFolder dir;
    // The banner contains the local date, so both the time zone and the clock are pinned;
    // otherwise the expected text would hold on one day only.
    TzScope tz("UTC0");
    tw::platform::ManualClock clock(1041465600 + 3600);  // 2003-01-02 01:00 UTC
    tw::platform::ScopedClock use(clock);
    // "I", "a" and "ab" are small words, kept apart from the segments. The rest are grouped by
    // their first two letters: "abc" and "abd" under "ab", "bcd" under "bc", which makes three
    // small words and two segments.
    ASSERT_EQ(Build(dir, {"I\na\nab\nabc\nabd\nbcd\n"}), 0);
    const std::string file = dir.Get("t.lex");
    ASSERT_GE(file.size(), kLexHeaderSize);
    CLexHeader h;
    std::memcpy(&h, file.data(), sizeof h);
    const char banner[] = "SPE Lexicon 57000402 01/02/03\rTarnwick test lexicon\r\n";
    EXPECT_EQ(std::string(h.banner, sizeof banner - 1), banner);
    EXPECT_TRUE(std::all_of(h.banner + sizeof banner - 1, h.banner + 256, [](char c) { return c == 0; }));
    // The unary plus makes a plain value of the field, so that EXPECT_EQ does not bind a reference
    // to the header member itself.
    EXPECT_EQ(+h.magic, 0x57000402u);
    EXPECT_EQ(+h.smallWordCount, 3);
    EXPECT_EQ(+h.segmentCount, 2);
    EXPECT_EQ(+h.segmentParam, kRestartInterval);
    EXPECT_EQ(+h.reserved, 0);
    // The table starts with its length, and the characters follow.
    const std::string coded(reinterpret_cast<char*>(h.codingTable1 + 1), h.codingTable1[0]);
    for (char c : std::string("aZ09'\x92-.\xE9\x9C\xDF")) EXPECT_NE(coded.find(c), std::string::npos) << c;
    for (char c : std::string(" :\x85\xD7")) EXPECT_EQ(coded.find(c), std::string::npos) << c;
    CLexSegHeader seg[2];
    // The segment headers come right after the small words, which take 3 * 2 = 6 bytes.
    std::memcpy(seg, file.data() + kLexHeaderSize + 6, sizeof seg);
    // Two headers of 10 bytes each (offset, size, key) stand between the small words and the first
    // segment's data.
    EXPECT_EQ(+seg[0].offset, kLexHeaderSize + 6 + 20);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(seg[0].key), 2), "ab");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(seg[1].key), 2), "bc");
    EXPECT_EQ(+seg[1].offset, seg[0].offset + seg[0].size);
    // Segments follow each other without gaps, and the last one ends with the file.
    EXPECT_EQ(std::size_t(seg[1].offset + seg[1].size), file.size());
}

// Each letter gives 40 words sharing one two-letter key, such as "ax100" to "ax139", so the file
// has 26 segments of the same shape.
TEST(CompressedLexicon, BudgetLoadsOnDemand) {
    tw::testing::TempFolder dir;
    std::string list;
    for (char a = 'a'; a <= 'z'; ++a)
        for (int i = 0; i < 40; ++i) list += std::string(1, a) + "x" + std::to_string(100 + i) + "\n";
    ASSERT_EQ(Build(dir, {list}), 0);
    TraceLines trace;
    std::unique_ptr<CompressedLexicon> lex;
    // A budget that cannot hold even a single segment is refused on opening, not at the first
    // lookup.
    EXPECT_EQ(CompressedLexicon::Open(dir / "t.lex", "t.lex", 64, lex), kErrNoMemory);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the size in the message open.
    EXPECT_EQ(trace.last().rfind("CLex_Open: segment size ", 0), 0u) << trace.last();
    ASSERT_EQ(CompressedLexicon::Open(dir / "t.lex", "t.lex", 1000, lex), 0);
    // Taken before the first lookup, so the difference below is what the loaded segments add.
    const std::size_t bare = lex->MemoryBytes();
    for (char a = 'a'; a <= 'z'; ++a) EXPECT_EQ(lex->Find(std::string(1, a) + "x139", true), 1);
    EXPECT_LE(lex->MemoryBytes() - bare, 1000u);  // older segments were let go
    // Asks again for the segment used first, after 25 others have passed through the budget: a
    // segment that was let go must be read in again.
    EXPECT_EQ(lex->Find("ax139", true), 1);
}

TEST(CompressedLexicon, BuilderRefusals) {
    // Words of two letters, more than the small-words table holds.
    std::string small;
    // Capitals come before small letters in the string above, so the 52 * 52 = 2704 pairs are in
    // rising byte order and are not refused for their order before the table is full.
    std::vector<std::string> pairs;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (char a : letters)
        for (char b : letters) pairs.push_back(std::string{a, b});
    for (const std::string& p : pairs) small += p + "\n";
    // The index counts from 0, so this pair is the first one after kMaxSmallWords accepted words.
    const std::string tooMany = "LexSqFile: too many small words (" + pairs[kMaxSmallWords] + ")";
    // Words in a list must rise strictly, so a repeat is refused like a step back. In the last
    // case "abd" returns to the key "ab" after "bcd" has already moved the builder on to "bc", and
    // a key may have only one segment.
    const struct {
        std::vector<std::string> lists;
        int code;
        std::string trace;
    } cases[] = {
        {{"abc\nabb\n"}, kErrBadLexicon, "LexSqFile: abb <= abc"},
        {{"abc\nabc\n"}, kErrBadLexicon, "LexSqFile: abc <= abc"},
        {{std::string(64, 'a') + "\n"}, kErrBadLexicon, "LexSqFile: word " + std::string(64, 'a') + " too long"},
        {{"ab c\n"}, kErrBadLexicon, "LexSqFile: invalid word: ab c "},
        {{small}, kErrBadLexicon, tooMany},
        {{"abc\nbcd\n", "abd\n"}, kErrBadLexicon, "addSegment: duplicate segment ab"},
    };
    for (const auto& c : cases) {
        tw::testing::TempFolder dir;
        TraceLines trace;
        EXPECT_EQ(Build(dir, c.lists), c.code) << c.trace;
        EXPECT_EQ(trace.last(), c.trace);
    }
    tw::testing::TempFolder dir;
    // Here the second list goes on with "bc", the key the first one ended in, and does not return
    // to an earlier one.
    EXPECT_EQ(Build(dir, {"abc\nbcd\n", "bce\nxyz\n"}), 0);  // lists that start over are fine
    std::unique_ptr<CompressedLexicon> lex;
    ASSERT_EQ(CompressedLexicon::Open(dir / "t.lex", "t.lex", 0, lex), 0);
    for (const char* w : {"abc", "bcd", "bce", "xyz"}) EXPECT_EQ(lex->Find(w, true), 1) << w;
    // The target cannot be created in a folder that does not exist, so the build fails with a file
    // error.
    EXPECT_EQ(Build(dir, {"abc\n"}, "no/such/folder/t.lex"), kErrFileOpen);
}

// Each damaged case changes one thing in an intact file. Faults in the header and tables are found
// by Open; faults inside a segment show up only when Find reads that segment, so those cases open
// with 0 and fail on the lookup.
TEST(CompressedLexicon, HostileFilesAreRefused) {
    tw::testing::TempFolder dir;
    ASSERT_EQ(Build(dir, {"a\nab\nabc\nabcd\nabd\nbcd\nbce\n"}), 0);
    const std::string good = dir.Get("t.lex");
    // Start of the first segment header, in which the offset is at +0, the size at +4 and the key
    // at +8. The cases use these positions to hit a single field.
    const std::size_t table = kLexHeaderSize + 2 * 2;  // two small words
    // Takes the file by value, so each case damages its own copy and the intact bytes stay as they
    // are.
    auto put16 = [](std::string f, std::size_t at, std::uint16_t v) { std::memcpy(&f[at], &v, 2); return f; };
    auto put32 = [](std::string f, std::size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); return f; };
    std::uint32_t seg0Offset, seg0Size;
    std::memcpy(&seg0Offset, &good[table], 4);
    std::memcpy(&seg0Size, &good[table + 4], 4);
    const struct {
        const char* what;
        std::string bytes;
        int open;
        int find;  // of "abcd", when the open succeeds
    } cases[] = {
        {"intact", good, 0, 1},
        {"short header", good.substr(0, 2000), kErrBadLexicon, 0},
        {"wrong magic", put32(good, 256, 0x57000403), kErrBadLexicon, 0},
        {"1024 small words", put16(good, 260, 1024), kErrBadLexicon, 0},
        {"more segments than the file holds", put16(good, 262, 900), kErrSegmentHeader, 0},
        {"segment past the end", put32(good, table, static_cast<std::uint32_t>(good.size())), kErrBadLexicon, 0},
        {"size past the end", put32(good, table + 4, seg0Size + 1000), kErrBadLexicon, 0},
        {"offset inside the tables", put32(good, table, 10), kErrBadLexicon, 0},
        {"keys out of order", put16(good, table + 8, 0x7A7A), kErrBadLexicon, 0},
        {"word count too high", put32(good, seg0Offset, 99), 0, kErrBadLexicon},
        {"restart past the entries", put32(good, seg0Offset + 8, 5000), 0, kErrBadLexicon},
        {"entry longer than its segment", put16(good, seg0Offset + 12, 0xFF00), 0, kErrBadLexicon},
    };
    for (const auto& c : cases) {
        dir.Put("h.lex", c.bytes);
        std::unique_ptr<CompressedLexicon> lex;
        ASSERT_EQ(CompressedLexicon::Open(dir / "h.lex", "h.lex", 0, lex), c.open) << c.what;
        // After a refused open there is no lexicon to search.
        if (c.open == 0) {
            EXPECT_EQ(lex->Find("abcd", true), c.find) << c.what;
        }
    }
}

TEST(TextLexicon, AddDeleteSaveReopen) {
    tw::testing::TempFolder dir;
    const std::string path = dir / "user.tlx";
    {
        Session s;
        std::int16_t lex = SPE_CreateLex(s, path.c_str(), kLexAccept, 1033);
        ASSERT_GE(lex, 0);
        // Creating the lexicon already writes a file with just the header line.
        EXPECT_EQ(dir.Get("user.tlx"), "#LID 1033 1 0\r\n");
        for (const char* w : {"Tarnwick", "zyzzx", "qwop"}) EXPECT_EQ(SPE_AddToLex(s, lex, w, nullptr), 0);
        EXPECT_EQ(SPE_DelFromLex(s, lex, "qwop"), 0);
        // With no buffer the call returns the size needed: 15 for the header, 10 for "Tarnwick"
        // and 7 for "zyzzx", line ends included, make 32.
        EXPECT_EQ(SPE_GetLex(s, lex, nullptr, 0), 32);
    }
    EXPECT_EQ(dir.Get("user.tlx"), "#LID 1033 1 2\r\nTarnwick\r\nzyzzx\r\n");
    // The first session ended with the block above, so this one can know the words only from the
    // file.
    Session s;
    std::int16_t lex = SPE_OpenLex(s, path.c_str(), 0);
    ASSERT_GE(lex, 0);
    std::uint16_t format = 9, type = 9;
    // Fields the caller does not need may be passed as null.
    EXPECT_EQ(SPE_GetLexInfo(s, lex, nullptr, &format, &type, nullptr), 0);
    EXPECT_EQ(format, kFormatText);
    EXPECT_EQ(type, kLexAccept);
    EXPECT_EQ(SPE_CheckWord(s, 0, "Tarnwick", nullptr, 0), 0);
    EXPECT_EQ(SPE_CheckWord(s, 0, "qwop", nullptr, 0), kResMisspelled);
    // Clearing saves too: the file is back to its header line at once.
    EXPECT_EQ(SPE_ClearLex(s, lex), 0);
    EXPECT_EQ(dir.Get("user.tlx"), "#LID 1033 1 0\r\n");
}

// The first two cases mark what is accepted: a line may end in a bare newline, and a change list
// separates word and replacement with a colon. In the others one bad line is enough to refuse the
// whole text, even when its header is good.
TEST(TextLexicon, BadFilesAreRefusedWhole) {
    const struct {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"accept list", "#LID 1033 1 0\r\nword\nother\r\n", 0},
        {"change list", "#LID 2057 0 1\r\nteh:the\r\n", 0},
        {"no sentinel", "word\r\n", kErrBadLexicon},
        {"bad type", "#LID 1033 7 0\r\n", kErrBadLexicon},
        {"sentinel with more", "#LID 1033 1 0 x\r\n", kErrBadLexicon},
        {"missing ':'", "#LID 1033 2 0\r\nteh\r\n", kErrBadLexicon},
        {"long line", "#LID 1033 1 0\r\n" + std::string(64, 'a') + "\r\n", kErrBadLexicon},
        {"long replacement", "#LID 1033 0 0\r\nteh:" + std::string(64, 'a') + "\r\n", kErrBadLexicon},
        {"binary bytes", std::string("#LID 1033 1 0\r\nwo\0rd\r\n", 21), kErrBadLexicon},
        {"empty", "", kErrBadLexicon},
    };
    for (const auto& c : cases) {
        TextLexicon lex;
        EXPECT_EQ(lex.Parse(c.bytes, "loadLexFile"), c.code) << c.what;
    }
}

}  // namespace
}  // namespace tw::spell
