// The spell engine: sessions, lexicons, word and block checks, suggestions.
// Every function takes a session id first (except the version, trace and
// sound-key calls) and reports through a signed result; negative results are
// the error codes below, each written to the trace log with its text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::spell {

inline constexpr int kMaxSessions = 16;
inline constexpr int kMaxLexicons = 16;
inline constexpr int kMaxBlocks = 4;
inline constexpr int kMaxWord = 63;  // characters of a word; buffers hold one more

// Option bits (SPE_GetOption/SPE_SetOption, and the options of the checks).
enum : std::uint32_t {
    kOptAcceptCapitalised = 0x1,
    kOptAcceptMixedCase = 0x2,
    kOptAcceptNonLetters = 0x4,
    kOptAcceptAllCaps = 0x8,
    kOptReportFirstNotCapital = 0x10,
    kOptReportMixedCase = 0x20,
    kOptReportNonLetters = 0x40,
    kOptLookUp = 0x80,
    kOptReportDoubled = 0x100,
    kOptCaseSensitive = 0x200,
    kOptHyphenParts = 0x400,
    kOptApostropheParts = 0x800,
    kOptCompounds = 0x1000,
    kOptSuggestSplits = 0x2000,
    kOptSuggestByLetters = 0x4000,
    kOptSuggestByLooks = 0x8000,
    kOptStripPossessive = 0x10000,
    kDefaultOptions = 0x18680,
};
// Selectors of SPE_GetOption/SPE_SetOption that are values, not bits.
inline constexpr std::uint32_t kSelCharSet = 0x80000001;
inline constexpr std::uint32_t kSelLanguage = 0x80000002;

// Result bits of SPE_CheckWord and SPE_CheckBlock.
enum : int {
    kResMisspelled = 1,
    kResChangeAlways = 2,
    kResChangeMaybe = 4,
    kResNotCapitalised = 8,
    kResMixedCase = 16,
    kResNonLetters = 32,
    kResEndOfBlock = 64,
    kResDoubled = 128,
};

// Lexicon formats and types.
enum : std::uint16_t { kFormatCompressed = 0, kFormatText = 1 };
enum : std::int16_t { kLexChangeAlways = 0, kLexAccept = 1, kLexChangeMaybe = 2, kLexExclude = 3 };

// Error codes.
enum : std::int16_t {
    kErrTooManySessions = -1,
    kErrBadSession = -2,
    kErrEndOfBlock = -3,
    kErrFileOpen = -4,
    kErrTooManyLexicons = -5,
    kErrBadLexicon = -6,
    kErrBadLexId = -7,
    kErrBufferTooSmall = -8,
    kErrReadOnly = -9,
    kErrNeedReplacement = -10,
    kErrNoMemory = -12,
    kErrUnsupported = -13,
    kErrFileExists = -14,
    kErrTooManyBlocks = -15,
    kErrBadBlockId = -16,
    kErrSegmentHeader = -22,
    kErrFileWrite = -23,
};

// Opens a session with the default options; its id, or -1 when all 16 are in use.
std::int16_t SPE_OpenSession();
// Closes a session with its lexicons and blocks; 0, or -2.
std::int16_t SPE_CloseSession(std::int16_t session);
// An option: 1 or 0 when every bit of the mask is set or not, the value of a selector; -2 on a bad session.
std::int32_t SPE_GetOption(std::int16_t session, std::uint32_t option);
// Sets (value not 0) or clears option bits, or sets a selector; the previous value, -2, or -6 for a character set other than 0 or 1.
std::int32_t SPE_SetOption(std::int16_t session, std::uint32_t option, std::uint32_t value);

// Opens a compressed or text lexicon file (budget: most bytes of loaded segments, 0 for no limit); its id, or -2, -4, -5, -6, -12, -22.
std::int16_t SPE_OpenLex(std::int16_t session, const char* fileName, std::uint32_t budget);
// Creates a text lexicon (null name: kept in memory only); its id, or -2, -4, -5, -6 (type not 0-3), -14 (file exists).
std::int16_t SPE_CreateLex(std::int16_t session, const char* fileName, std::int16_t type, std::uint16_t language);
// Closes a lexicon; 0, or -2, -7.
std::int16_t SPE_CloseLex(std::int16_t session, std::int16_t lexicon);
// Adds or updates an entry of a text lexicon and saves it; 0, or -2, -6, -7, -9 (compressed), -10 (no replacement for type 0 or 2), -23.
std::int16_t SPE_AddToLex(std::int16_t session, std::int16_t lexicon, const char* word, const char* replacement);
// Removes an entry of a text lexicon and saves it; 0, or -2, -6 (not found), -7, -9, -23.
std::int16_t SPE_DelFromLex(std::int16_t session, std::int16_t lexicon, const char* word);
// Empties a text lexicon and saves it; 0, or -2, -7, -9, -23.
std::int16_t SPE_ClearLex(std::int16_t session, std::int16_t lexicon);
// Copies a text lexicon's file image into buffer (null buffer: only measures); its length, or -2, -7, -8, -13 (compressed).
std::int32_t SPE_GetLex(std::int16_t session, std::int16_t lexicon, char* buffer, std::uint32_t size);
// Describes a lexicon (any out pointer may be null; size 0 for compressed ones); 0, or -2, -7.
std::int16_t SPE_GetLexInfo(std::int16_t session, std::int16_t lexicon, std::uint32_t* size, std::uint16_t* format,
                            std::uint16_t* type, std::uint16_t* language);

// Checks one word (options ORed with the session's); result bits, the replacement (if any) in replacement; or -2, a lookup error.
std::int16_t SPE_CheckWord(std::int16_t session, std::uint32_t options, const char* word, char* replacement,
                           std::uint16_t replacementSize);
// Ranked suggestions as zero-terminated strings ending with an empty one, scores into scores (may be null); 0, or -2, -8, -12.
std::int16_t SPE_Suggest(std::int16_t session, const char* word, std::int16_t depth, char* buffer, std::uint32_t size,
                         std::int16_t* scores, std::int16_t maxCount);

// Opens a block over text (copy: the engine keeps its own buffer of size bytes); its id, or -2, -8, -12, -15.
std::int16_t SPE_OpenBlock(std::int16_t session, char* text, std::uint32_t length, std::uint32_t size, bool copy);
// Closes a block; 0, or -2, -16.
std::int16_t SPE_CloseBlock(std::int16_t session, std::int16_t block);
// Checks from the cursor on and stops on the first word with a non-zero result; result bits (64 at the end), or -2, -16.
std::int16_t SPE_CheckBlock(std::int16_t session, std::int16_t block, std::uint32_t options, char* word,
                            std::uint16_t wordSize, char* replacement, std::uint16_t replacementSize);
// The word at the cursor into buffer; the character after it (0 at the end of the text), or -2, -3, -16.
std::int16_t SPE_GetBlockWord(std::int16_t session, std::int16_t block, char* buffer, std::uint16_t size);
// Moves the cursor to the next word; 0, or -2, -3 (end of text), -16.
std::int16_t SPE_NextBlockWord(std::int16_t session, std::int16_t block);
// Replaces the word at the cursor; 0, or -2, -3, -8, -16.
std::int16_t SPE_ReplaceBlockWord(std::int16_t session, std::int16_t block, const char* newWord);
// Removes the word at the cursor and the white space after it; 0, or -2, -3, -16.
std::int16_t SPE_DelBlockWord(std::int16_t session, std::int16_t block);
// Copies the block's text into buffer; its length, or -2, -8, -16.
std::int32_t SPE_GetBlock(std::int16_t session, std::int16_t block, char* buffer, std::uint32_t size);
// Describes a block (any out pointer may be null); 0, or -2, -16.
std::int16_t SPE_GetBlockInfo(std::int16_t session, std::int16_t block, std::uint32_t* length, std::uint32_t* size,
                              std::uint32_t* cursor, std::uint32_t* wordCount);

// Starts building a compressed lexicon at target with a maker's line for the banner; 0, or -2, -4.
std::int16_t CompressLexInit(std::int16_t session, const char* target, const char* maker);
// Adds a sorted word list (one word a line, Windows-1252) to the lexicon being built; 0, or -2, -4, -6.
std::int16_t CompressLexFile(std::int16_t session, const char* wordList);
// Writes the lexicon being built to its target; 0, or -2, -4, -6, -23.
std::int16_t CompressLexEnd(std::int16_t session);
// Drops the lexicon being built; 0, or -2.
std::int16_t SPE_CompressLexAbort(std::int16_t session);

// Writes the engine's version (4.16).
void GetEngineVersion(std::int16_t* major, std::int16_t* minor);
// Switches the trace log on (there is no switch to turn it off).
void EnableTrace();

// The sound key of a Windows-1252 word for languages 1033 and 2057 (others: the word in lower case),
// at most keySize - 1 characters and a zero; returns its length.
std::size_t SoundKey(const char* word, std::uint16_t language, char* key, std::size_t keySize);

}  // namespace tw::spell
