// Text blocks: cutting words out of a text, walking and editing it, and the block check.
#include <cstring>
#include <new>

#include "Session.h"
#include "tw/spell/Trace.h"

namespace tw::spell {
namespace {

// Half-open range of byte offsets into a block's text, so the length of a word is end - start.
struct Span {
    std::uint32_t start;
    std::uint32_t end;
};

// The first letter or digit at or after pos, or the text's length.
std::uint32_t SkipToWord(const TextBlock& b, std::uint32_t pos) {
    const CharSetTables& cs = CharSet(b.charSet);
    while (pos < b.length && !cs.IsAlnum(static_cast<unsigned char>(b.text[pos]))) ++pos;
    // A result equal to b.length means that no word is left; callers test for it before reading
    // the text there.
    return pos;
}

// The word that starts at start (a letter or digit).
Span CutWord(const TextBlock& b, std::uint32_t start) {
    const CharSetTables& cs = CharSet(b.charSet);
    auto at = [&](std::uint32_t i) { return static_cast<unsigned char>(b.text[i]); };
    auto wordChar = [&](std::uint32_t i) { return cs.IsAlnum(at(i)) || IsApostrophe(at(i)); };
    // The first character is taken untested, so start must lie on a letter or digit inside the
    // text. That makes every span at least one character long, which the counting loop in
    // SPE_GetBlockInfo needs to move forward.
    std::uint32_t end = start + 1;
    bool abbreviation = false;
    while (end < b.length) {
        if (wordChar(end)) {
            ++end;
        } else if ((at(end) == '.' || at(end) == '-') && end + 1 < b.length && wordChar(end + 1)) {
            // A dot or hyphen joins only when a word character follows it, so "well-known" is one
            // word. A dot inside the word also marks it as an abbreviation for the test after the
            // loop.
            abbreviation = abbreviation || at(end) == '.';
            ++end;
        } else {
            break;
        }
    }
    // In "U.S. law" the last dot has a space after it and ends the loop, but the inner dot has
    // marked an abbreviation, so the span becomes "U.S.". In "the end." no inner dot was met and
    // the full stop stays outside the word.
    if (abbreviation && end < b.length && at(end) == '.') ++end;
    // A closing apostrophe is taken for a quotation mark and dropped, except after s, where it may
    // be a possessive: "rock'" gives "rock", while "dogs'" stays whole.
    if (IsApostrophe(at(end - 1)) && !(end - start > 1 && (at(end - 2) == 's' || at(end - 2) == 'S'))) --end;
    return {start, end};
}

// The word at the cursor (the cursor moved onto it); false at the end of the text.
bool CurrentWord(TextBlock& b, Span& span) {
    // An edit can leave the cursor on a space or punctuation, or at the end of the text, so it is
    // moved to a word again before each use.
    b.cursor = SkipToWord(b, b.cursor);
    if (b.cursor >= b.length) return false;
    span = CutWord(b, b.cursor);
    return true;
}

// A word that does not fit is cut to size - 1 characters and still gets its zero. A null buffer or
// a size of 0 means that the caller does not want the word.
void CopyWord(const TextBlock& b, Span span, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    std::size_t n = span.end - span.start;
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, b.text + span.start, n);
    buffer[n] = 0;
}

// Steps over the word at the cursor and stops on the next letter or digit. Leaving the last word
// already returns kErrEndOfBlock, with the cursor then at the text's length.
int NextWord(TextBlock& b) {
    const CharSetTables& cs = CharSet(b.charSet);
    b.firstWord = false;
    Span span;
    if (!CurrentWord(b, span)) return kErrEndOfBlock;
    std::uint32_t pos = span.end;
    while (pos < b.length && !cs.IsAlnum(static_cast<unsigned char>(b.text[pos]))) {
        unsigned char c = static_cast<unsigned char>(b.text[pos]);
        // Punctuation between two words means that they do not follow each other directly, so in
        // "the (the" the second word is not reported as doubled.
        if (cs.Is(c, kClsPunct) && !cs.Is(c, kClsSpace)) b.remembered = false;
        ++pos;
    }
    b.cursor = pos;
    return pos >= b.length ? kErrEndOfBlock : 0;
}

// The doubled-word test for the word at span; true when it repeats the remembered word.
bool Doubled(TextBlock& b, Span span, std::uint32_t options) {
    const CharSetTables& cs = CharSet(b.charSet);
    std::size_t n = span.end - span.start;
    if (n > kMaxWord) n = kMaxWord;
    const char* word = b.text + span.start;
    // The offset test keeps a word from matching itself when the block is checked again with the
    // cursor still on it.
    if (b.remembered && b.previousOffset != span.start && std::strlen(b.previous) == n) {
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i) {
            unsigned char x = static_cast<unsigned char>(word[i]), y = static_cast<unsigned char>(b.previous[i]);
            same = (options & kOptCaseSensitive) ? x == y : cs.Lower(x) == cs.Lower(y);
        }
        if (same) {
            // Forgetting the word after a hit makes repeats count in pairs: in "the the the" the
            // second word is reported, and the third is only remembered anew.
            b.remembered = false;
            return true;
        }
    }
    unsigned char after = span.end < b.length ? static_cast<unsigned char>(b.text[span.end]) : 0;
    // Punctuation straight after the word rules out a doubled word next, so nothing is remembered
    // for "the, the".
    if (span.end < b.length && cs.Is(after, kClsPunct)) {
        b.remembered = false;
    } else {
        std::memcpy(b.previous, word, n);
        b.previous[n] = 0;
        b.previousOffset = span.start;
        b.remembered = true;
    }
    return false;
}

// The session and block behind two ids; 0, or -2 or -16 after their traces.
int BlockOf(std::int16_t session, std::int16_t block, const char* function, Session** s, TextBlock** b) {
    *s = FindSession(session, function);
    if (!*s) return kErrBadSession;
    *b = FindBlock(**s, block, function);
    return *b ? 0 : kErrBadBlockId;
}

}  // namespace

// The id returned is the lowest free slot, so ids of closed blocks are used again. The parameter
// size is the capacity that later replacements may grow into, not the length of the text.
std::int16_t SPE_OpenBlock(std::int16_t session, char* text, std::uint32_t length, std::uint32_t size, bool copy) {
    Session* s = FindSession(session, "SPE_OpenBlock");
    if (!s) return kErrBadSession;
    // A null text is accepted only for an empty block with the engine's own buffer.
    if (size < length || (!text && (length > 0 || !copy))) {
        Trace("BlockOpen: buffer too small");
        return kErrBufferTooSmall;
    }
    int slot = -1;
    for (int i = 0; i < kMaxBlocks && slot < 0; ++i)
        if (!s->blocks[i]) slot = i;
    if (slot < 0) {
        Trace("SPE_OpenBlock: too many blocks");
        return kErrTooManyBlocks;
    }
    auto b = std::make_unique<TextBlock>();
    if (copy) {
        b->own.reset(new (std::nothrow) char[size ? size : 1]);
        if (!b->own) {
            Trace("SPE_OpenBlock: out of memory");
            return kErrNoMemory;
        }
        if (length) std::memcpy(b->own.get(), text, length);
        b->text = b->own.get();
    } else {
        // The block works directly in the caller's buffer: edits change it in place, and it must
        // stay valid until the block is closed.
        b->text = text;
    }
    b->length = length;
    b->size = size;
    b->charSet = s->charSet;
    // SkipToWord reads the text, length and character set, so these are set first.
    b->cursor = SkipToWord(*b, 0);
    s->blocks[slot] = std::move(b);
    return static_cast<std::int16_t>(slot);
}

// FindBlock vets the id before it is used as an index. Closing frees the engine's own copy, if
// there is one, and leaves a caller's buffer alone.
std::int16_t SPE_CloseBlock(std::int16_t session, std::int16_t block) {
    Session* s = FindSession(session, "SPE_CloseBlock");
    if (!s) return kErrBadSession;
    if (!FindBlock(*s, block, "SPE_CloseBlock")) return kErrBadBlockId;
    s->blocks[block].reset();
    return 0;
}

std::int16_t SPE_GetBlockWord(std::int16_t session, std::int16_t block, char* buffer, std::uint16_t size) {
    Session* s = nullptr;
    TextBlock* b = nullptr;
    if (int rc = BlockOf(session, block, "SPE_GetBlockWord", &s, &b); rc < 0) return static_cast<std::int16_t>(rc);
    Span span;
    if (!CurrentWord(*b, span)) return kErrEndOfBlock;
    CopyWord(*b, span, buffer, size);
    // The cast keeps characters above 127 positive, so that they cannot be mistaken for a negative
    // error code.
    return span.end < b->length ? static_cast<unsigned char>(b->text[span.end]) : 0;
}

std::int16_t SPE_NextBlockWord(std::int16_t session, std::int16_t block) {
    Session* s = nullptr;
    TextBlock* b = nullptr;
    if (int rc = BlockOf(session, block, "SPE_NextBlockWord", &s, &b); rc < 0) return static_cast<std::int16_t>(rc);
    return static_cast<std::int16_t>(NextWord(*b));
}

// Walks word by word until one has a result. The cursor stays on that word so that it can be
// replaced or deleted; a caller that keeps the word has to call SPE_NextBlockWord first, or the
// next check starts on the same word.
std::int16_t SPE_CheckBlock(std::int16_t session, std::int16_t block, std::uint32_t options, char* word,
                            std::uint16_t wordSize, char* replacement, std::uint16_t replacementSize) {
    Session* s = nullptr;
    TextBlock* b = nullptr;
    if (int rc = BlockOf(session, block, "SPE_CheckBlock", &s, &b); rc < 0) return static_cast<std::int16_t>(rc);
    options |= s->options;
    const CharSetTables& cs = CharSet(b->charSet);
    for (;;) {
        Span span;
        if (!CurrentWord(*b, span)) return kResEndOfBlock;
        CopyWord(*b, span, word, wordSize);
        bool digits = true;
        for (std::uint32_t i = span.start; i < span.end && digits; ++i)
            digits = cs.Is(static_cast<unsigned char>(b->text[i]), kClsDigit);
        // Words made of digits alone, such as "1999", are passed over without a lookup; "2nd" is
        // checked.
        if (!digits) {
            std::uint32_t n = span.end - span.start;
            std::string_view text(b->text + span.start, n > kMaxWord ? kMaxWord : n);
            // The capital-letter report applies to the block's first word only, so its bit is
            // masked out once NextWord has cleared firstWord.
            std::uint32_t wordOptions = b->firstWord ? options : options & ~std::uint32_t(kOptReportFirstNotCapital);
            int result = CheckOneWord(*s, cs, wordOptions, text, replacement, replacementSize);
            if (result < 0) return static_cast<std::int16_t>(result);
            // This runs even when the word already has a result, because Doubled also remembers
            // the word for the comparison with the next one.
            if ((options & kOptReportDoubled) && Doubled(*b, span, options)) result |= kResDoubled;
            if (result) return static_cast<std::int16_t>(result);
        }
        if (NextWord(*b) < 0) return kResEndOfBlock;
    }
}

// A null or empty newWord removes the word but keeps the white space around it. The cursor stays
// at the start of the replacement, so a new check looks at the replacement first.
std::int16_t SPE_ReplaceBlockWord(std::int16_t session, std::int16_t block, const char* newWord) {
    Session* s = nullptr;
    TextBlock* b = nullptr;
    if (int rc = BlockOf(session, block, "SPE_ReplaceBlockWord", &s, &b); rc < 0) return static_cast<std::int16_t>(rc);
    Span span;
    if (!CurrentWord(*b, span)) return kErrEndOfBlock;
    const std::size_t n = newWord ? std::strlen(newWord) : 0;
    // Computed in 64 bits so that a very long replacement cannot wrap around and pass the size
    // test.
    const std::uint64_t newLength = std::uint64_t(b->length) - (span.end - span.start) + n;
    // The new length must stay below size: with size 10 and length 9, changing "cat" to "cats"
    // would give 10 and is refused, with the text untouched.
    if (newLength >= b->size) {
        Trace("BlockReplaceWord: buffer too small");
        return kErrBufferTooSmall;
    }
    // The tail moves before the new word is copied in, since a longer word would overwrite its
    // beginning. The two ranges may overlap, hence memmove.
    std::memmove(b->text + span.start + n, b->text + span.end, b->length - span.end);
    if (n) std::memcpy(b->text + span.start, newWord, n);
    b->length = static_cast<std::uint32_t>(newLength);
    return 0;
}

std::int16_t SPE_DelBlockWord(std::int16_t session, std::int16_t block) {
    Session* s = nullptr;
    TextBlock* b = nullptr;
    if (int rc = BlockOf(session, block, "SPE_DelBlockWord", &s, &b); rc < 0) return static_cast<std::int16_t>(rc);
    Span span;
    if (!CurrentWord(*b, span)) return kErrEndOfBlock;
    const CharSetTables& cs = CharSet(b->charSet);
    std::uint32_t end = span.end;
    while (end < b->length && cs.Is(static_cast<unsigned char>(b->text[end]), kClsSpace)) ++end;
    // Deleting "big" from "a big dog" has start 2 and end 6, so 3 characters move down and the
    // length falls from 9 to 5, leaving "a dog" with the cursor on "dog".
    std::memmove(b->text + span.start, b->text + end, b->length - end);
    b->length -= end - span.start;
    return 0;
}

std::int32_t SPE_GetBlock(std::int16_t session, std::int16_t block, char* buffer, std::uint32_t size) {
    Session* s = nullptr;
    TextBlock* b = nullptr;
    if (int rc = BlockOf(session, block, "SPE_GetBlock", &s, &b); rc < 0) return static_cast<std::int16_t>(rc);
    if (!buffer || size < b->length) {
        Trace("BlockGetText: buffer too small");
        return kErrBufferTooSmall;
    }
    if (b->length) std::memcpy(buffer, b->text, b->length);
    // A buffer of exactly the text's length is accepted but gets no closing zero, so callers must
    // go by the returned length.
    if (size > b->length) buffer[b->length] = 0;
    return static_cast<std::int32_t>(b->length);
}

std::int16_t SPE_GetBlockInfo(std::int16_t session, std::int16_t block, std::uint32_t* length, std::uint32_t* size,
                              std::uint32_t* cursor, std::uint32_t* wordCount) {
    Session* s = nullptr;
    TextBlock* b = nullptr;
    if (int rc = BlockOf(session, block, "SPE_GetBlockInfo", &s, &b); rc < 0) return static_cast<std::int16_t>(rc);
    if (length) *length = b->length;
    if (size) *size = b->size;
    if (cursor) *cursor = b->cursor;
    // The count is made afresh over the whole text on each request; a null pointer saves that
    // work. It includes the all-digit words that SPE_CheckBlock passes over, and it leaves the
    // cursor where it is.
    if (wordCount) {
        std::uint32_t count = 0;
        for (std::uint32_t pos = SkipToWord(*b, 0); pos < b->length; pos = SkipToWord(*b, CutWord(*b, pos).end))
            ++count;
        *wordCount = count;
    }
    return 0;
}

}  // namespace tw::spell
