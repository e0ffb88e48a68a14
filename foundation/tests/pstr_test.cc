/*
 * Tests the C and Pascal string helpers, the conversions between the two forms, and the memory
 * moves. A Pascal string keeps its length in byte 0 and its text after it, so it holds at most 255
 * characters. The helper P builds such strings from std::string and turns them back for
 * comparison. Most tests are tables run in a loop, with the C library as the reference where its
 * behaviour is the same. Filler bytes placed beyond the expected end show writes that go too far.
 */
#include "tw/foundation/PStr.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tw::foundation {
namespace {

// A Pascal string in a 256-byte buffer, built from a std::string.
struct P {
    PString s{};
    // The text must have at most 255 characters: a longer one would not fit the length byte and
    // would be copied past the buffer.
    P(const std::string& text = "") {
        s[0] = static_cast<unsigned char>(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
    operator StringPtr() { return s; }
    // Goes by the length byte, not by a terminator, so zero bytes inside the text survive.
    std::string str() const { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
};

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CStringTest, BoundedCopyAndCatAlwaysTerminateWithinTheBuffer) {
    struct Case {
        const char* dst;
        const char* src;
        std::size_t max;
        // Here max counts characters without the terminator, so a call may write up to max + 1
        // bytes. With max 4, "ab" and "hello" give "hell" when copied and "abhe" when joined.
        const char* copy;  // StrNCopy(dst, src, max)
        const char* cat;   // StrNCat(dst, src, max)
    } cases[] = {
        {"", "hello", 10, "hello", "hello"},
        {"ab", "hello", 4, "hell", "abhe"},
        {"ab", "", 4, "", "ab"},
        {"abcdef", "xy", 3, "xy", "abc"},  // a destination over max is cut
        {"ab", "xyz", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dst << "+" << c.src << "/" << c.max);
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        char* copyResult = StrNCopy(buf, c.src, c.max);
        EXPECT_EQ(copyResult, buf);
        EXPECT_STREQ(buf, c.copy);
        EXPECT_EQ(buf[c.max + 1], '#') << "wrote past max + 1 bytes";

        std::strcpy(buf, c.dst);
        std::memset(buf + std::strlen(c.dst) + 1, '#', sizeof buf - std::strlen(c.dst) - 1);
        EXPECT_EQ(StrNCat(buf, c.src, c.max), buf);
        EXPECT_STREQ(buf, c.cat);
        // A destination longer than max still has its own old text at that position. With "abcdef"
        // and max 3, buf[4] is 'e', so the filler check would fail for no reason.
        if (std::strlen(c.dst) <= c.max) {
            EXPECT_EQ(buf[c.max + 1], '#');
        }
    }
}

TEST(CStringTest, FindReturnsAPointerIntoTheCallersText) {
    // An empty pattern matches at 0. Case folding covers only ASCII letters, so 0xE9 does not
    // match 0xC9, although the 'y' next to it matches 'Y'.
    struct Case {
        const char* text;
        const char* pattern;
        bool cs;
        int at;  // -1: not found
    } cases[] = {
        {"Hello World", "World", true, 6}, {"Hello World", "world", true, -1},
        {"Hello World", "wORLD", false, 6}, {"Hello World", "", false, 0},
        {"aaab", "aab", false, 1},          {"abc", "abcd", false, -1},
        {"", "a", false, -1},               {"x\xE9y", "\xC9", false, -1},  // only a-z fold
        {"x\xE9y", "\xE9Y", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.pattern << " cs=" << c.cs);
        const char* hit = StrFind(c.text, c.pattern, c.cs);
        if (c.at < 0) {
            EXPECT_EQ(hit, nullptr);
        } else {
            EXPECT_EQ(hit, c.text + c.at);
        }
        if (c.cs) {
            EXPECT_EQ(hit, std::strstr(c.text, c.pattern));
        }
    }
    char text[] = "find me";
    char* hit = StrFind(text, "ME", false);
    ASSERT_EQ(hit, text + 5);
    *hit = 'M';  // writable, and really the caller's
    EXPECT_STREQ(text, "find Me");
}

TEST(CStringTest, CompareBeginsWithAndEqualsAgreeWithTheCLibrary) {
    struct Case {
        const char* a;
        const char* b;
        // Written out by hand because strcasecmp compares in lower case and would order some rows
        // differently. '[' (0x5B) comes after 'A' (0x41) but before 'a' (0x61), so "[" against "a"
        // gives 1 here. Tests for equality alone do not depend on this, so strcasecmp serves for
        // those below.
        int noCase;  // sign of the case-blind order: both sides in upper case
    } cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"abc", "ab", 1},  {"", "", 0},    {"", "a", -1},
        {"Zeta", "alpha", 1}, {"a\xE9", "A\xC9", 1}, {"[", "a", 1}, {"_", "A", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(Sign(StrCompare(c.a, c.b, true)), Sign(std::strcmp(c.a, c.b)));
        EXPECT_EQ(Sign(StrCompare(c.a, c.b, false)), c.noCase);
        EXPECT_EQ(StrEquals(c.a, c.b, true), std::strcmp(c.a, c.b) == 0 ? 1 : 0);
        EXPECT_EQ(StrEquals(c.a, c.b, false), strcasecmp(c.a, c.b) == 0 ? 1 : 0);
        // Comparing only the length of b makes an empty prefix match every text.
        EXPECT_EQ(StrBeginsWith(c.a, c.b, true), std::strncmp(c.a, c.b, std::strlen(c.b)) == 0 ? 1 : 0);
        EXPECT_EQ(StrBeginsWith(c.a, c.b, false), strncasecmp(c.a, c.b, std::strlen(c.b)) == 0 ? 1 : 0);
    }
    EXPECT_EQ(StrCompare("abc", "ABC", false), 0);
    EXPECT_NE(StrCompare("abc", "ABC", true), 0);
    EXPECT_EQ(StrBeginsWith("abab", "ab", true), 1);  // a later repeat does not matter
}

TEST(CStringTest, GetNthWordEndsAWordAtEveryBlank) {
    // Words count from 0, and each blank ends one, so two blanks in a row enclose an empty word:
    // in "a  b", word 1 is empty and word 2 is "b". A leading blank makes word 0 empty.
    struct Case {
        int n;
        const char* text;
        std::string word;
    } cases[] = {
        {0, "9600 19200 38400", "9600"}, {2, "9600 19200 38400", "38400"},
        {3, "9600 19200 38400", ""},     {1, "a  b", ""},
        {2, "a  b", "b"},                {0, "", ""},
        {0, " lead", ""},                {-1, "word", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetNthWord(c.n, c.text), c.word) << c.n << " of '" << c.text << "'";
    }
    std::string huge(1000, 'w');
    std::string text = "x " + huge + " y";
    // A word is cut to 255 characters, but the search still passes over all 1000 of them, so word
    // 2 is "y" and not the rest of word 1.
    EXPECT_EQ(GetNthWord(1, text.c_str()), std::string(255, 'w'));
    EXPECT_STREQ(GetNthWord(2, text.c_str()), "y");
}

TEST(PStringTest, CopyReturnsTheNextStringOfAPackedList) {
    const unsigned char list[] = {3, 'o', 'n', 'e', 0, 2, 'h', 'i'};
    P dst("junk");
    // The result points just past the copied source, at 1 + 3 = 4 bytes here. That is the empty
    // string, whose single length byte leads on to "hi" at offset 5.
    ConstStringPtr next = PStrCopy(dst, list);
    EXPECT_EQ(dst.str(), "one");
    EXPECT_EQ(next, list + 4);
    next = PStrCopy(dst, next);
    EXPECT_EQ(dst.str(), "");
    PStrCopy(dst, next);
    EXPECT_EQ(dst.str(), "hi");
}

TEST(PStringTest, BoundedCopyAndConcatenation) {
    std::string a200(200, 'a'), b100(100, 'b');
    // The two ways of joining treat overflow differently. PStrCat keeps all of the source and
    // shortens the destination, so 200 + 100 leaves 155 'a' and 100 'b'. PStrNCat keeps the
    // destination and cuts the source, leaving 200 and 55. A max over 255 acts as 255.
    struct Case {
        const char* what;
        std::string dst, src;
        int max;
        std::string expected;
        void (*op)(StringPtr, ConstStringPtr, int);
    } cases[] = {
        {"ncopy whole", "x", "hello", 5, "hello", PStrNCopy},
        {"ncopy cut", "x", "hello", 3, "hel", PStrNCopy},
        {"ncopy zero", "x", "hello", 0, "", PStrNCopy},
        {"cat", "ab", "cd", 0, "abcd", [](StringPtr d, ConstStringPtr s, int) { PStrCat(d, s); }},
        {"cat keeps all of src", a200, b100, 0, std::string(155, 'a') + b100,
         [](StringPtr d, ConstStringPtr s, int) { PStrCat(d, s); }},
        {"ncat fits", "ab", "cd", 10, "abcd", PStrNCat},
        {"ncat cut", "ab", "cdef", 3, "abc", PStrNCat},
        {"ncat cuts dst over max", "abcdef", "xy", 4, "abcd", PStrNCat},
        {"ncat 255", a200, b100, 255, a200 + std::string(55, 'b'), PStrNCat},
        {"ncat max over 255", a200, b100, 1000, a200 + std::string(55, 'b'), PStrNCat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P dst(c.dst), src(c.src);
        c.op(dst, src, c.max);
        EXPECT_EQ(dst.str(), c.expected);
    }
}

TEST(PStringTest, EqualityAndCaseBlindOrdering) {
    struct Case {
        const char* a;
        const char* b;
        int equal, order;
    } cases[] = {
        {"abc", "abc", 1, 0}, {"abc", "ABC", 0, 0},  {"ab", "abc", 0, -1}, {"abd", "ABC", 0, 1},
        {"", "", 1, 0},       {"", "a", 0, -1},      {"b", "A", 0, 1},     {"\xE9", "\xC9", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        P a(c.a), b(c.b);
        EXPECT_EQ(PStrEqual(a, b), c.equal);
        // The order is compared without Sign, so it must be exactly -1, 0 or 1. Swapping the
        // arguments must flip it.
        EXPECT_EQ(PStrCompareNoCase(a, b), c.order);
        EXPECT_EQ(IUCompString(b, a), -c.order);
    }
}

TEST(PStringTest, EditingInPlace) {
    std::string full(255, 'f');
    // PStrDelete counts positions from 1 and treats 0 as 1, so deleting 3 from position 2 turns
    // "abcdef" into "aef". PStrInsertChar takes the number of characters to leave in front: a
    // negative number means 0, and one beyond the length changes nothing. In PStrTranslate a
    // character without a partner in the second list stays as it is.
    struct Case {
        const char* what;
        std::string before;
        void (*op)(StringPtr);
        std::string after;
    } cases[] = {
        {"upper", "abc-xyz\xE9", [](StringPtr s) { PStrUpper(s); }, "ABC-XYZ\xE9"},
        {"strip", " a b  c ", [](StringPtr s) { PStrStripBlanks(s); }, "abc"},
        {"trim", "  a b  c   ", [](StringPtr s) { PStrTrimSpaces(s); }, "a b  c"},
        {"trim blanks only", "    ", [](StringPtr s) { PStrTrimSpaces(s); }, ""},
        {"trim nothing", "a\tb", [](StringPtr s) { PStrTrimSpaces(s); }, "a\tb"},
        {"trim empty", "", [](StringPtr s) { PStrTrimSpaces(s); }, ""},
        {"delete middle", "abcdef", [](StringPtr s) { PStrDelete(s, 2, 3); }, "aef"},
        {"delete from 0", "abcdef", [](StringPtr s) { PStrDelete(s, 0, 2); }, "cdef"},
        {"delete past end", "abcdef", [](StringPtr s) { PStrDelete(s, 4, 100); }, "abc"},
        {"delete beyond", "abc", [](StringPtr s) { PStrDelete(s, 4, 1); }, "abc"},
        {"delete none", "abc", [](StringPtr s) { PStrDelete(s, 1, -2); }, "abc"},
        {"insert char", "ac", [](StringPtr s) { PStrInsertChar(s, 1, 'b'); }, "abc"},
        {"insert char front", "bc", [](StringPtr s) { PStrInsertChar(s, -3, 'a'); }, "abc"},
        {"insert char end", "ab", [](StringPtr s) { PStrInsertChar(s, 2, 'c'); }, "abc"},
        {"insert char beyond", "ab", [](StringPtr s) { PStrInsertChar(s, 3, 'c'); }, "ab"},
        {"insert char full", full, [](StringPtr s) { PStrInsertChar(s, 0, 'x'); }, full},
        {"translate", "a-b_c", [](StringPtr s) { PStrTranslate(s, P("-_b").s, P("+.B").s); }, "a+B.c"},
        {"translate short to", "a-b", [](StringPtr s) { PStrTranslate(s, P("a-").s, P("A").s); }, "A-b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P s(c.before);
        c.op(s);
        EXPECT_EQ(s.str(), c.after);
    }
}

TEST(PStringTest, InsertHonoursPositionAndMax) {
    // The source is cut to the room left under max, and the tail of the destination is never lost.
    // With max 4, "ad" has room for two characters and becomes "abcd", while "abcd" has none and
    // stays unchanged. The return value is the new length.
    struct Case {
        std::string dst;
        int position;
        std::string src;
        int max;
        std::string after;
    } cases[] = {
        {"ad", 1, "bc", 255, "abcd"}, {"ad", -5, "bc", 255, "bcad"}, {"ad", 2, "bc", 255, "adbc"},
        {"ad", 3, "bc", 255, "ad"},   {"ad", 1, "bcde", 4, "abcd"},  {"abcd", 1, "x", 4, "abcd"},
        {"ad", 1, "bc", 300, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dst << " @" << c.position << " " << c.src << " max " << c.max);
        P dst(c.dst), src(c.src);
        EXPECT_EQ(PStrInsert(dst, c.position, src, c.max), int(c.after.size()));
        EXPECT_EQ(dst.str(), c.after);
    }
    P self("abc");  // inserting a string into itself
    // Source and destination are the same bytes here, so shifting the tail before the source has
    // been saved would insert altered text.
    PStrInsert(self, 1, self, 255);
    EXPECT_EQ(self.str(), "aabcbc");
}

TEST(PStringTest, ParamSubstReplacesCaretDigits) {
    // ^1 to ^3 are replaced by the parameters, ^^ gives one caret, any other ^x keeps only the x,
    // and a caret at the end stays. The result is cut at max, even inside a parameter: with max 8,
    // "File " leaves room for just "a.t".
    struct Case {
        std::string text;
        int max;
        std::string after;
    } cases[] = {
        {"File ^1 on ^2: ^3", 255, "File a.txt on C:: error"},
        {"^4 and ^^", 255, "4 and ^"},
        {"^2^1", 255, "C:a.txt"},
        {"end^", 255, "end^"},
        {"File ^1 on ^2", 8, "File a.t"},
        {"^1^1^1^1", 300, std::string("a.txta.txta.txta.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        P s(c.text), p1("a.txt"), p2("C:"), p3("error");
        PStrParamSubst(s, c.max, p1, p2, p3);
        EXPECT_EQ(s.str(), c.after);
    }
    // A null parameter counts as an empty string.
    P s("[^1|^2|^3]");
    PStrParamSubst(s, 255, nullptr, P("x").s, nullptr);
    EXPECT_EQ(s.str(), "[|x|]");
    std::string big(200, 'z');
    P grow("^1^1");
    PStrParamSubst(grow, 255, P(big).s, nullptr, nullptr);
    EXPECT_EQ(grow.str(), big + std::string(55, 'z'));
}

TEST(PStringTest, ClearTailAndFromBytes) {
    P s("abc");
    // Bytes 4 to 23 get the filler. The 16 passed to PStrClearTail is the buffer size with the
    // length byte, so bytes 4 to 15 become zero and byte 16 must survive.
    std::memset(s.s + 4, 0x55, 20);
    PStrClearTail(s, 16);
    for (int i = 4; i < 16; ++i) EXPECT_EQ(s.s[i], 0) << i;
    EXPECT_EQ(s.s[16], 0x55);
    EXPECT_EQ(s.str(), "abc");

    const char bytes[] = "0123456789";
    struct Case {
        int count, max;
        std::string after;
    } cases[] = {{4, 10, "0123"}, {10, 3, "012"}, {0, 5, ""}, {-1, 5, ""}};
    for (const Case& c : cases) {
        P dst("old");
        PStrFromBytes(dst, bytes, c.count, c.max);
        EXPECT_EQ(dst.str(), c.after) << c.count << "/" << c.max;
    }
    std::string many(300, 'm');
    P dst;
    PStrFromBytes(dst, many.data(), 300, 1000);
    EXPECT_EQ(dst.str(), std::string(255, 'm'));
}

TEST(ConversionTest, PascalAndCStringsInPlaceAndCopied) {
    char empty[256] = "";
    EXPECT_EQ(CtoPstr(empty)[0], 0);
    char text[256] = "hello";
    // The conversion happens in the same buffer: the text moves up one byte to make room for the
    // length, which takes the place of the terminator.
    StringPtr p = CtoPstr(text);
    EXPECT_EQ(reinterpret_cast<char*>(p), text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p) + 1, p[0]), "hello");
    EXPECT_STREQ(PtoCstr(p), "hello");

    std::string longText(300, 'L');
    std::vector<char> buf(longText.begin(), longText.end());
    buf.push_back(0);
    StringPtr cut = CtoPstr(buf.data());
    EXPECT_EQ(cut[0], 255);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cut) + 1, 255), std::string(255, 'L'));

    struct Case {
        std::string c;
        int max;
        std::string pascal;
    } cases[] = {{"abc", 10, "abc"}, {"abc", 2, "ab"}, {"", 5, ""}, {longText, 1000, std::string(255, 'L')}};
    for (const Case& c : cases) {
        P dst("x");
        CToPStrNCopy(dst, c.c.c_str(), c.max);
        EXPECT_EQ(dst.str(), c.pascal);
        char out[300];
        // The filler makes a missing terminator visible, since the string read back would then run
        // on into '#'.
        std::memset(out, '#', sizeof out);
        PToCStrNCopy(out, dst, c.max);
        EXPECT_EQ(std::string(out), c.pascal.substr(0, std::size_t(c.max)));
    }
    P dst;
    CToPStrCopy(dst, longText.c_str());
    EXPECT_EQ(dst.s[0], 255);
    char out[256];
    // The explicit 8 keeps the inner zero in the string. All 8 characters belong to the Pascal
    // string, but a C reader stops after "with".
    PToCStrCopy(out, P(std::string("with\0nul", 8)).s);
    EXPECT_STREQ(out, "with");
}

TEST(ConversionTest, NumbersMatchTheCLibrary) {
    for (std::int32_t n : {0, 7, -7, 123456, INT32_MAX, INT32_MIN}) {
        P s;
        NumToString(n, s);
        EXPECT_EQ(s.str(), std::to_string(n));
        // Starts at 1, which is not among the expected numbers, so a call that stores nothing is
        // noticed.
        std::int32_t back = 1;
        StringToNum(s, &back);
        EXPECT_EQ(back, n);
    }
    for (const char* text : {"  42", "-17abc", "+8", "abc", "", " \t-0012 3", "99999999999", "-99999999999", "- 5"}) {
        P s(text);
        std::int32_t n = 1;
        StringToNum(s, &n);
        // strtol works in long, which can be wider than 32 bits. Clamping its result states the
        // rule that StringToNum stops at the 32-bit limits and does not wrap: "99999999999" must
        // give INT32_MAX.
        long expected = std::strtol(text, nullptr, 10);
        if (expected > INT32_MAX) expected = INT32_MAX;
        if (expected < INT32_MIN) expected = INT32_MIN;
        EXPECT_EQ(n, expected) << "'" << text << "'";
        EXPECT_EQ(s.str(), text);
    }
    P digitsThenMore("12");
    // Reading on until a non-digit would give 129 here; the length byte must end the number after
    // "12".
    digitsThenMore.s[3] = '9';  // a byte past the length is not read
    std::int32_t n = 0;
    StringToNum(digitsThenMore, &n);
    EXPECT_EQ(n, 12);
}

TEST(MemoryTest, FillAndOverlappingMovesMatchMemmove) {
    unsigned char buf[40];
    FillMem(buf, 40, 0xAB);
    for (unsigned char b : buf) EXPECT_EQ(b, 0xAB);
    ZeroMem(buf + 10, 5);
    EXPECT_EQ(buf[9], 0xAB);
    EXPECT_EQ(buf[10], 0);
    EXPECT_EQ(buf[14], 0);
    EXPECT_EQ(buf[15], 0xAB);

    struct Case {
        int from, to, count;
    } cases[] = {{0, 5, 20}, {5, 0, 20}, {3, 3, 10}, {0, 20, 20}, {10, 11, 0}};
    for (auto move : {BlockMove, BlockMoveBytes}) {
        for (const Case& c : cases) {
            unsigned char mine[40], ref[40];
            for (int i = 0; i < 40; ++i) mine[i] = ref[i] = static_cast<unsigned char>(i * 7);
            // These functions take the source first, the reverse of memmove. Moving 0 to 5 over 20
            // bytes overlaps, and a plain forward copy would overwrite bytes 5 to 19 before
            // reading them.
            move(mine + c.from, mine + c.to, std::size_t(c.count));
            std::memmove(ref + c.to, ref + c.from, std::size_t(c.count));
            EXPECT_EQ(std::memcmp(mine, ref, 40), 0) << c.from << "->" << c.to << " x" << c.count;
        }
    }
}

}  // namespace
}  // namespace tw::foundation
