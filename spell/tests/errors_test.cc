// Every error code once, with its trace text.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "SpellTest.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::spell {
namespace {

using testing::Session;
using testing::TraceLines;

// Ids are slot numbers handed out from the lowest free one, so the first session gets 0 and an id
// equal to the limit is the first one out of range.
TEST(Errors, SessionsAndIds) {
    // Declared before the sessions so that it is destroyed after them, and the lines they trace on
    // closing still reach this sink and not stderr.
    TraceLines trace;
    std::vector<std::unique_ptr<Session>> all;
    while (all.size() < kMaxSessions) all.push_back(std::make_unique<Session>());
    EXPECT_EQ(SPE_OpenSession(), kErrTooManySessions);
    EXPECT_EQ(trace.last(), "SPE_OpenSession: too many sessions");
    // Destroying the last Session closes it, which frees the slot that the check of kMaxSessions -
    // 1 below needs to be empty.
    all.pop_back();
    Session& s = *all.front();

    EXPECT_EQ(SPE_CheckWord(-1, 0, "dog", nullptr, 0), kErrBadSession);
    EXPECT_EQ(trace.last(), "SPE_CheckWord: bad session id -1");
    EXPECT_EQ(SPE_CloseSession(kMaxSessions), kErrBadSession);
    EXPECT_EQ(trace.last(), "SPE_CloseSession: bad session id 16");
    EXPECT_EQ(SPE_CloseSession(kMaxSessions - 1), kErrBadSession);  // closed above
    EXPECT_EQ(CompressLexEnd(-3), kErrBadSession);
    EXPECT_EQ(trace.last(), "SPE_CompressLexAbort: bad session id -3");

    EXPECT_EQ(SPE_CloseLex(s, 0), kErrBadLexId);
    EXPECT_EQ(trace.last(), "SPE_CloseLex: bad lex id 0");
    EXPECT_EQ(SPE_AddToLex(s, kMaxLexicons, "dog", nullptr), kErrBadLexId);
    EXPECT_EQ(trace.last(), "SPE_AddToLex: bad lex id 16");

    EXPECT_EQ(SPE_CloseBlock(s, 0), kErrBadBlockId);
    EXPECT_EQ(trace.last(), "SPE_CloseBlock: bad block id 0");
    EXPECT_EQ(SPE_CheckBlock(s, 4, 0, nullptr, 0, nullptr, 0), kErrBadBlockId);
    EXPECT_EQ(trace.last(), "SPE_CheckBlock: bad block id 4");

    char text[] = "a";
    for (int i = 0; i < kMaxBlocks; ++i) EXPECT_EQ(SPE_OpenBlock(s, text, 1, 1, false), i);
    EXPECT_EQ(SPE_OpenBlock(s, text, 1, 1, false), kErrTooManyBlocks);
    EXPECT_EQ(trace.last(), "SPE_OpenBlock: too many blocks");
    // The block's buffer is a single character, already filled by "a", so a replacement of two
    // cannot fit.
    EXPECT_EQ(SPE_ReplaceBlockWord(s, 0, "ab"), kErrBufferTooSmall);
    EXPECT_EQ(trace.last(), "BlockReplaceWord: buffer too small");
    EXPECT_EQ(SPE_OpenBlock(s, text, 2, 1, true), kErrBufferTooSmall);
    EXPECT_EQ(trace.last(), "BlockOpen: buffer too small");
    char out[1];
    EXPECT_EQ(SPE_GetBlock(s, 0, out, 0), kErrBufferTooSmall);
    EXPECT_EQ(trace.last(), "BlockGetText: buffer too small");

    for (int i = 0; i < kMaxLexicons; ++i) EXPECT_EQ(SPE_CreateLex(s, nullptr, kLexAccept, 1033), i);
    EXPECT_EQ(trace.last(), "SPE_CreateLex: temp. lex created; id=15");
    EXPECT_EQ(SPE_CreateLex(s, nullptr, kLexAccept, 1033), kErrTooManyLexicons);
    EXPECT_EQ(trace.last(), "SPE_CreateLex: too many lexicons");
    // The free slot is looked for before the file is touched: a path that does not exist still
    // gives the error for too many lexicons.
    EXPECT_EQ(SPE_OpenLex(s, "/nonexistent", 0), kErrTooManyLexicons);
    EXPECT_EQ(trace.last(), "SPE_OpenLex: too many lexicons");
    EXPECT_EQ(SPE_CloseLex(s, 3), 0);
    EXPECT_EQ(trace.last(), "SPE_CloseLex: 3 closed");
    EXPECT_EQ(SPE_CloseSession(s), 0);
    EXPECT_EQ(trace.last(), "SPE_CloseSession: Session 0 closed");
    // The Session object still holds id 0, so its destructor closes this reopened session at the
    // end of the test.
    EXPECT_EQ(SPE_OpenSession(), 0);  // the freed slot is taken again
}

TEST(Errors, Lexicons) {
    TraceLines trace;
    tw::testing::TempFolder dir;
    Session s;
    EXPECT_EQ(SPE_CreateLex(s, nullptr, 4, 1033), kErrBadLexicon);
    EXPECT_EQ(trace.last(), "SPE_CreateLex: bad lex type 4");
    const std::string missing = dir / "missing.lex";
    EXPECT_EQ(SPE_OpenLex(s, missing.c_str(), 0), kErrFileOpen);
    EXPECT_EQ(trace.last(), "CLex_Open: file open(" + missing + ") failed");

    // Takes lexicon id 0, as the refused calls above used up no slot. The later traces depend on
    // this: the user lexicon is id 1 and the compressed one id 2.
    std::int16_t change = SPE_CreateLex(s, nullptr, kLexChangeAlways, 1033);
    EXPECT_EQ(SPE_AddToLex(s, change, "teh", nullptr), kErrNeedReplacement);
    EXPECT_EQ(trace.last(), "SPE_AddToLex: need word and replacement");
    EXPECT_EQ(SPE_DelFromLex(s, change, "teh"), kErrBadLexicon);
    EXPECT_EQ(trace.last(), "TLex_Delete: teh not found");
    EXPECT_EQ(SPE_AddToLex(s, change, "teh", "the"), 0);
    char image[16];
    // The image is the text of the lexicon file. Its header line alone takes 15 bytes and
    // "teh:the" with its line end another 9, so 16 are not enough.
    EXPECT_EQ(SPE_GetLex(s, change, image, sizeof image), kErrBufferTooSmall);
    EXPECT_EQ(trace.last(), "TLex_GetImage: bufer too small");

    const std::string user = dir / "user.tlx";
    std::int16_t lex = SPE_CreateLex(s, user.c_str(), kLexAccept, 1033);
    EXPECT_EQ(trace.last(), "SPE_CreateLex: " + user + " created; id=1");
    EXPECT_EQ(SPE_CreateLex(s, user.c_str(), kLexAccept, 1033), kErrFileExists);
    EXPECT_EQ(trace.last(), "TLex_Create: " + user + " exists");
    // The file's place taken by a folder that is not empty: the save cannot be renamed into place.
    std::filesystem::remove(user);
    dir.Put("user.tlx/keep", "x");
    // An edit of a lexicon that has a file is saved at once, so the failed save comes back as the
    // result of the add itself.
    EXPECT_EQ(SPE_AddToLex(s, lex, "word", nullptr), kErrFileWrite);
    EXPECT_EQ(trace.last(), "saveLexFile: file write err");
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "user.tlx");  // no temporary left

    // The two words land in different places: "ab" in the table of small words, "abc" in a segment
    // with the key "ab". The lookups at the end of the test reach both, and "abd" gets as far as
    // the segment without being in it.
    dir.Put("w.txt", "ab\nabc\n");
    ASSERT_EQ(CompressLexInit(s, (dir / "main.lex").c_str(), "test"), 0);
    ASSERT_EQ(CompressLexFile(s, (dir / "w.txt").c_str()), 0);
    ASSERT_EQ(CompressLexEnd(s), 0);
    std::int16_t main = SPE_OpenLex(s, (dir / "main.lex").c_str(), 0);
    ASSERT_GE(main, 0);
    EXPECT_EQ(trace.last(), "SPE_OpenLex: " + (dir / "main.lex") + " opened; id=2");
    EXPECT_EQ(SPE_AddToLex(s, main, "dog", nullptr), kErrReadOnly);
    EXPECT_EQ(trace.last(), "SPE_AddToLex: read only lex");
    EXPECT_EQ(SPE_DelFromLex(s, main, "dog"), kErrReadOnly);
    EXPECT_EQ(trace.last(), "SPE_DelFromLex: read only lex");
    EXPECT_EQ(SPE_ClearLex(s, main), kErrReadOnly);
    EXPECT_EQ(trace.last(), "SPE_ClearLex: read only lex");
    EXPECT_EQ(SPE_GetLex(s, main, image, sizeof image), kErrUnsupported);
    EXPECT_EQ(trace.last(), "SPE_GetLex: unsupported action");
    // The starting values differ from the expected ones, so each comparison shows that the field
    // was really written. The size comes back as 0 for a compressed lexicon.
    std::uint32_t size = 99;
    std::uint16_t format = 9, type = 9, language = 0;
    EXPECT_EQ(SPE_GetLexInfo(s, main, &size, &format, &type, &language), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(format, kFormatCompressed);
    EXPECT_EQ(type, kLexAccept);
    EXPECT_EQ(language, 1033);
    EXPECT_EQ(SPE_CheckWord(s, 0, "abc", nullptr, 0), 0);
    EXPECT_EQ(SPE_CheckWord(s, 0, "ab", nullptr, 0), 0);
    EXPECT_EQ(SPE_CheckWord(s, 0, "abd", nullptr, 0), kResMisspelled);
}

}  // namespace
}  // namespace tw::spell
