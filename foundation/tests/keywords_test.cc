/*
 * Checks the keyword text routines, from single tokens up to whole settings texts.
 * ParseKeywordText is driven by tables that map keywords to offsets in a byte record; the tests
 * read the record back, or pass a callback that takes the values instead. The token and escape
 * tests pin what lands in the buffer, where the cut falls and what text remains. ScanKeywordPairs
 * needs no table and has its own rules for "=", comments and line ends, so its expectations differ
 * from those of ParseKeywordText.
 */
#include "tw/foundation/KeyWords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tw::foundation;

namespace {

// A record laid out like a modem description: two longs, a short and
// Pascal strings of several capacities.
constexpr int kBaud = 0, kHsBaud = 4, kAutoSpeed = 8, kName = 10, kComments = 266, kAttn = 522,
              kBig = 528, kRecordSize = 790;

// A row gives keyword, type, byte offset, string capacity and id. The parser is passed no row
// count, so the closing row has to stay last. IGNORED has a type that is not stored, and it points
// at kBaud so that a wrong store would change the baud value.
const KeyWord kModemTable[] = {
    {"MBAUD", kKeyInt32, kBaud, 0, 0},
    {"MHWHSBAUD", kKeyInt32, kHsBaud, 0, 0},
    {"MAUTOSPEED", kKeyInt16, kAutoSpeed, 0, 0},
    {"MNAME", kKeyPString, kName, 255, 0},
    {"MCOMMENTS", kKeyPString, kComments, 255, 0},
    {"MDMATT", kKeyPString, kAttn, 5, 1150},
    {"BIG", kKeyPString, kBig, 300, 0},  // more than a Pascal string holds
    {"IGNORED", 7, kBaud, 0, 9},
    {"", 0, 0, 0, 0},
};

// A Pascal string takes its capacity plus a length byte: kName 10 + 256 gives kComments 266, and
// kAttn 522 + 6 gives kBig 528. A full string at kBig ends at byte 783, which leaves six spare
// bytes where an overrun would show.
struct Record {
    unsigned char bytes[kRecordSize];
    Record() {
        // Bytes still 0xEE after a parse were not written. The fields themselves then get -1 or
        // "?", so a stored 0 or empty string can be told from an untouched field.
        std::memset(bytes, 0xEE, sizeof bytes);
        SetLong(kBaud, -1);
        SetLong(kHsBaud, -1);
        std::int16_t s = -1;
        std::memcpy(bytes + kAutoSpeed, &s, 2);
        for (int off : {kName, kComments, kAttn, kBig}) SetString(off, "?");
    }
    void SetLong(int off, std::int32_t v) { std::memcpy(bytes + off, &v, 4); }
    // The length goes into one byte unchecked, so s must fit both 255 characters and the field.
    void SetString(int off, const std::string& s) {
        bytes[off] = static_cast<unsigned char>(s.size());
        std::memcpy(bytes + off + 1, s.data(), s.size());
    }
    std::int32_t Long(int off) const {
        std::int32_t v;
        std::memcpy(&v, bytes + off, 4);
        return v;
    }
    std::int16_t Short(int off) const {
        std::int16_t v;
        std::memcpy(&v, bytes + off, 2);
        return v;
    }
    std::string String(int off) const {
        return std::string(reinterpret_cast<const char*>(bytes + off + 1), bytes[off]);
    }
};

TEST(KeywordParser, LinkTraceSettingsExample) {
    // The offsets run against the row order, so rec[2] belongs to the first row. Without a
    // callback, rows with an id are stored like the others.
    const KeyWord table[] = {
        {"DLSEND", kKeyInt16, 4, 0, 1604},
        {"DLERRS", kKeyInt16, 2, 0, 1606},
        {"DLRCV", kKeyInt16, 0, 0, 1605},
        {"", 0, 0, 0, 0},
    };
    std::int16_t rec[3] = {77, 77, 77};
    EXPECT_EQ(ParseKeywordText("DLSEND = 1 DLERRS 3 / a comment\nDLRCV=2", table, rec, false), 0);
    EXPECT_EQ(rec[2], 1);   // DLSEND
    EXPECT_EQ(rec[1], 3);   // DLERRS
    EXPECT_EQ(rec[0], 77);  // "DLRCV=2" is one unknown keyword
}

TEST(KeywordParser, StoresFieldsByType) {
    const std::string longValue(300, 'x');
    // Numbers end at the first non-digit and clamp to 32 bits, but a 16-bit field keeps just the
    // low half: 70000 is stored as 4464. Keywords are case-sensitive, an unknown one still uses up
    // the value after it, and the later of two equal keywords wins. The excess of an overlong
    // value is dropped with its token, so the MBAUD 3 after it is still read as a pair.
    struct Case {
        std::string text;
        std::int32_t baud, hsBaud;
        std::int16_t autoSpeed;
        std::string name, comments, attn;
    } cases[] = {
        {"MBAUD 9600 MHWHSBAUD = 57600 MAUTOSPEED=1", 9600, 57600, -1, "?", "?", "?"},
        {"MBAUD -12abc MAUTOSPEED +70000", -12, -1, 70000 - 65536, "?", "?", "?"},
        {"MBAUD 99999999999 MHWHSBAUD -99999999999", 2147483647, -2147483647 - 1, -1, "?", "?", "?"},
        {"MAUTOSPEED", -1, -1, 0, "?", "?", "?"},  // missing value reads as 0
        {"mbaud 5 UNKNOWN 7 MBAUD 1 MBAUD 2", 2, -1, -1, "?", "?", "?"},
        {"MNAME 'Hayes \"Smart\" modem' MCOMMENTS \"it's\n fine\"", -1, -1, -1,
         "Hayes \"Smart\" modem", "it's\n fine", "?"},
        {"MNAME 'no closing quote", -1, -1, -1, "no closing quote", "?", "?"},
        {"MNAME ''", -1, -1, -1, "", "?", "?"},
        {"'' MBAUD 5", -1, -1, -1, "?", "?", "?"},             // empty keyword ends the parse
        {"MBAUD =5 MNAME x", 0, -1, -1, "?", "?", "?"},        // "=5" is skipped for "MNAME"
        {"MBAUD=5 MNAME x", -1, -1, -1, "?", "?", "?"},       // "MBAUD=5" is unknown, "MNAME" its value
        {"// header\n  MBAUD 1 /x y\r\nMNAME a/b", 1, -1, -1, "a/b", "?", "?"},
        {"MDMATT abcdefgh", -1, -1, -1, "?", "?", "abcde"},      // cut to the row's max
        {"MDMATT 'a\\r'", -1, -1, -1, "?", "?", "a\\r"},        // kept as written without unescaping
        {"IGNORED 123", -1, -1, -1, "?", "?", "?"},
        {"MNAME " + longValue + " MBAUD 3", 3, -1, -1, std::string(255, 'x'), "?", "?"},
    };
    for (const auto& c : cases) {
        Record r;
        EXPECT_EQ(ParseKeywordText(c.text.c_str(), kModemTable, r.bytes, false), 0);
        EXPECT_EQ(r.Long(kBaud), c.baud) << c.text;
        EXPECT_EQ(r.Long(kHsBaud), c.hsBaud) << c.text;
        EXPECT_EQ(r.Short(kAutoSpeed), c.autoSpeed) << c.text;
        EXPECT_EQ(r.String(kName), c.name) << c.text;
        EXPECT_EQ(r.String(kComments), c.comments) << c.text;
        EXPECT_EQ(r.String(kAttn), c.attn) << c.text;
    }
}

// MDMATT fills bytes 522 to 527, a length and five characters. A terminating zero after the fifth
// would land on byte 528, BIG's length byte, and make BIG read as empty.
TEST(KeywordParser, StringFieldsNeverOverrunTheirBuffer) {
    Record r;
    // MDMATT's field ends where BIG's begins: written last, it must leave BIG whole.
    std::string text = "BIG '" + std::string(300, 'y') + "' MDMATT 'abcdefgh'";
    ParseKeywordText(text.c_str(), kModemTable, r.bytes, true);
    // A row asking for more than 255 characters gets a full Pascal string.
    EXPECT_EQ(r.String(kBig), std::string(255, 'y'));
    EXPECT_EQ(r.bytes[kBig + 256], 0xEE);
    EXPECT_EQ(r.String(kAttn), "abcde");
}

// Unescaping comes before the cut to the row's five characters: a, newline, b, c, d fill the
// field, where cutting the raw text first would leave one character fewer.
TEST(KeywordParser, UnescapesStringValuesWhenAsked) {
    struct Case {
        const char* text;
        std::string attn;
    } cases[] = {
        {"MDMATT 'AT\\r'", "AT\r"},
        {"MDMATT 'a\\nbcdefg'", "a\nbcd"},  // max counts the unescaped characters
        {"MDMATT x\\", "x"},               // a backslash that ends the value is dropped
        {"MDMATT \\q\\\\", "q\\"},
    };
    for (const auto& c : cases) {
        Record r;
        ParseKeywordText(c.text, kModemTable, r.bytes, true);
        EXPECT_EQ(r.String(kAttn), c.attn) << c.text;
    }
}

// With a callback, rows with an id are reported, rows with id 0 such as MBAUD are passed over, and
// neither kind is written to the record. Values arrive without unescaping, although the flag is
// true, and without the cut to the row's max: 256 z come as 255, the limit of a Pascal string, not
// as 5.
TEST(KeywordParser, CallbackGetsValuesOfRowsWithIds) {
    struct Seen {
        std::int16_t id, type;
        std::string value;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    Record r;
    const std::string text = "MBAUD 1 MDMATT = 'AT Z\\r' IGNORED 5 MDMATT " + std::string(256, 'z') +
                             " UNKNOWN 3 IGNORED";
    ParseKeywordText(text.c_str(), kModemTable, r.bytes, true,
                     [&](std::int16_t id, std::int16_t type, tw::ConstStringPtr v) {
                         seen.push_back({id, type, std::string(reinterpret_cast<const char*>(v + 1), v[0])});
                     });
    const std::vector<Seen> expected = {
        {1150, kKeyPString, "AT Z\\r"},
        {9, 7, "5"},
        {1150, kKeyPString, std::string(255, 'z')},
        {9, 7, ""},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(r.Long(kBaud), -1);  // nothing stored with a callback
    EXPECT_EQ(r.String(kAttn), "?");
}

TEST(KeywordParser, NullTextAndTableParseNothing) {
    Record r;
    EXPECT_EQ(ParseKeywordText(nullptr, kModemTable, r.bytes, false), 0);
    EXPECT_EQ(ParseKeywordText("MBAUD 5", nullptr, r.bytes, false), 0);
    EXPECT_EQ(r.Long(kBaud), -1);
}

TEST(Tokens, ReadTokenN) {
    // The rest starts directly behind the token, so a separator is still there for the next read.
    // A limit of 0 stores nothing but consumes the whole token.
    struct Case {
        const char* text;
        int max;
        const char* token;
        const char* rest;
    } cases[] = {
        {"  abc def", 10, "abc", " def"},
        {"\t\v\f\r\nabc", 10, "abc", ""},
        {"abcdef ghi", 3, "abc", " ghi"},  // the rest of the token is skipped
        {"/ comment\n/ more\r\nkey", 10, "key", ""},
        {"a/b c", 10, "a/b", " c"},
        {"'a \"b\" c'd", 10, "a \"b\" c", "d"},
        {"\"it's\"", 10, "it's", ""},
        {"'open", 10, "open", ""},
        {"''x", 10, "", "x"},
        {"   ", 10, "", ""},
        {"/ only a comment", 10, "", ""},
        {"abc", 0, "", ""},
    };
    for (const auto& c : cases) {
        char out[kTokenBufferSize];
        // The filling makes the comparison fail if the terminating zero is not written.
        std::memset(out, 'Q', sizeof out);
        const char* rest = ReadTokenN(c.text, out, c.max);
        EXPECT_STREQ(out, c.token) << c.text;
        EXPECT_STREQ(rest, c.rest) << c.text;
    }
}

// The buffer needs a byte beyond kMaxTokenLength for the terminating zero. The 44 characters past
// the limit are skipped, not returned as a second token.
TEST(Tokens, ReadTokenKeeps256Characters) {
    const std::string text = std::string(300, 'k') + " next";
    char out[kTokenBufferSize];
    const char* rest = ReadToken(text.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(kMaxTokenLength, 'k'));
    EXPECT_STREQ(rest, " next");
}

// A token that begins with "=" is skipped whole, so "=12 x" yields x and loses the 12.
TEST(Tokens, ReadValueTokenSkipsFreeStandingEquals) {
    struct Case {
        const char* text;
        const char* value;
        const char* rest;
    } cases[] = {
        {" = 12 x", "12", " x"},
        {"12 = x", "12", " = x"},
        {"=12 x", "x", ""},
        {"=", "", ""},
    };
    for (const auto& c : cases) {
        char out[kTokenBufferSize];
        const char* rest = ReadValueToken(c.text, out);
        EXPECT_STREQ(out, c.value) << c.text;
        EXPECT_STREQ(rest, c.rest) << c.text;
    }
}

// The limit counts characters written, not read, so dst needs room for max characters and the
// zero.
TEST(Escapes, UnescapeString) {
    struct Case {
        const char* src;
        int max;
        const char* expected;
    } cases[] = {
        {"a\\nb\\rc\\\\d\\qe", 20, "a\nb\rc\\dqe"},
        {"abc\\", 20, "abc"},
        {"abcdef", 2, "ab"},
        {"\\n\\n\\n", 2, "\n\n"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        char dst[32];
        std::memset(dst, 'Q', sizeof dst);
        EXPECT_STREQ(UnescapeString(dst, c.src, c.max), c.expected) << c.src;
    }
}

// The limit counts output here too, which is how an escape can be split. A backslash in the source
// is copied without doubling, so the round trip below uses text that has none.
TEST(Escapes, EscapeStringAndRoundTrip) {
    struct Case {
        const char* src;
        int max;
        const char* expected;
    } cases[] = {
        {"a\nb\rc\\", 20, "a\\nb\\rc\\"},
        {"ab\n", 3, "ab\\"},  // the cut escape leaves its backslash
        {"ab\n", 4, "ab\\n"},
        {"abcdef", 4, "abcd"},
        {"", 4, ""},
    };
    for (const auto& c : cases) {
        char dst[32];
        std::memset(dst, 'Q', sizeof dst);
        EXPECT_STREQ(EscapeString(dst, c.src, c.max), c.expected) << c.src;
    }
    const char* text = "line one\r\nline two\n";
    char escaped[64], back[64];
    EscapeString(escaped, text, 63);
    EXPECT_EQ(std::strchr(escaped, '\n'), nullptr);
    EXPECT_STREQ(UnescapeString(back, escaped, 63), text);
}

}  // namespace

namespace {

// The pairs a scan found, as "KEY=value" with "|" between them.
std::string Pairs(std::string_view text) {
    std::string out;
    for (const KeywordPair& p : ScanKeywordPairs(text)) out += (out.empty() ? "" : "|") + p.keyword + "=" + p.value;
    return out;
}

}  // namespace

// Unlike ParseKeywordText, the scan splits at an "=" that touches its neighbours: PORT=5 and C =3
// both give a pair. The last text is built with an explicit length of 21, since a string made from
// the bare literal would already end at the zero byte.
TEST(KeywordPairs, ReadSeveralToALineAndSkipComments) {
    struct Case {
        std::string text;
        const char* pairs;
    } cases[] = {
        {"", ""},
        {"SERVER host", "SERVER=host"},
        {"SERVER = host\r\nPORT=5", "SERVER=host|PORT=5"},
        {"SERVER 127.0.0.1 TCPREMPORT 510 MODEM 0\n", "SERVER=127.0.0.1|TCPREMPORT=510|MODEM=0"},
        {"; a comment\nUSERID erin", "USERID=erin"},
        {"# a comment\n/ another\nUSERID erin", "USERID=erin"},
        {"USERID erin ; PASSWORD hidden\nRETRIES 2", "USERID=erin|RETRIES=2"},
        {"USERID erin /* PASSWORD a\nRETRIES 9 */ RETRIES 2", "USERID=erin|RETRIES=2"},
        {"/* never closed\nUSERID erin", ""},
        {"USERID\nPASSWORD x", "USERID=|PASSWORD=x"},      // a value stands on its keyword's line
        {"USERID   \t", "USERID="},
        {"CONNVIA \"Main Office.TWP\" X 1", "CONNVIA=Main Office.TWP|X=1"},
        {"NOTE 'say \"hi\"' X 1", "NOTE=say \"hi\"|X=1"},
        {"NOTE \"open\nX 1", "NOTE=open|X=1"},              // an open quote ends with its line
        {"SCRIPT /usr/dial.twl", "SCRIPT=/usr/dial.twl"},   // "/" opens a comment only where a keyword is due
        {"SCRIPT ;x", "SCRIPT=;x"},
        {"KEY == value", "KEY=value"},
        {"A=1 B= 2 C =3", "A=1|B=2|C=3"},
        {"URL a=b", "URL=a=b"},                             // a value may hold "="
        {std::string("USERID bob\0PASSWORD x", 21), "USERID=bob"},  // the text ends at its zero byte
    };
    for (const auto& c : cases) EXPECT_EQ(Pairs(c.text), c.pairs) << c.text;
}

TEST(KeywordPairs, TellWhereEachPartStands) {
    const std::string text = "# head\r\nSERVER \"a b\" PORT = 5 ; tail\r\nEMPTY\r\n";
    const std::vector<KeywordPair> pairs = ScanKeywordPairs(text);
    ASSERT_EQ(pairs.size(), 3u);
    struct Want {
        const char* keyword;
        const char* valueToken;  // as it stands in the text, quotes included
    } want[] = {{"SERVER", "\"a b\""}, {"PORT", "5"}, {"EMPTY", ""}};
    // The line's end is the position of its \r, behind the trailing comment, and is the same for
    // both pairs on that line.
    const std::size_t secondLineEnd = text.find("\r\nEMPTY");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const KeywordPair& p = pairs[i];
        EXPECT_EQ(text.substr(p.keywordStart, p.keywordEnd - p.keywordStart), want[i].keyword);
        EXPECT_EQ(text.substr(p.valueStart, p.valueEnd - p.valueStart), want[i].valueToken);
        EXPECT_EQ(p.lineEnd, i < 2 ? secondLineEnd : text.size() - 2) << want[i].keyword;
    }
    EXPECT_EQ(pairs[2].valueStart, text.size() - 2);  // none: at its line's end
}
