// Sessions, options, lexicons and the single-word check.
#include <cstring>

#include "Session.h"
#include "tw/platform/Home.h"
#include "tw/spell/Trace.h"

namespace tw::spell {

namespace {

// A session id is an index into this table, and a null entry marks a free id. The table owns the
// sessions, so a pointer from FindSession is good only until SPE_CloseSession resets the entry.
std::unique_ptr<Session> gSessions[kMaxSessions];

// Turns a caller's id into a lexicon. The range test has to come before the array access, since
// ids arrive unchecked from the SPE_ functions; the function name goes into the trace so that a
// bad id can be tied to its call.
OpenLexicon* FindLexicon(Session& s, std::int16_t id, const char* function) {
    if (id < 0 || id >= kMaxLexicons || !s.lexicons[id]) {
        Trace("%s: bad lex id %hd", function, id);
        return nullptr;
    }
    return s.lexicons[id].get();
}

// Picks the lowest free slot, so an id given back by SPE_CloseLex is handed out again. The slot
// also sets the search rank in LookUpAll: after slot 0 is closed, the next lexicon opened is
// searched first. A full table gives a negative code, which callers tell from a slot by its sign.
int FreeLexSlot(Session& s, const char* function) {
    for (int i = 0; i < kMaxLexicons; ++i)
        if (!s.lexicons[i]) return i;
    Trace("%s: too many lexicons", function);
    return kErrTooManyLexicons;
}

// Copies as much as fits and ends it with a zero: "hello" into a buffer of 4 becomes "hel". A null
// buffer or a size of 0 is left alone, which also keeps size - 1 from wrapping round.
void CopyOut(std::string_view text, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// Lets the SPE_ functions take a null string as an empty one; building a string_view straight from
// a null pointer is undefined.
std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// One lexicon's answer for word: kLookupMiss, 0, 1, 2 or 4, or an error.
int LookUpIn(OpenLexicon& lex, std::string_view word, bool caseSensitive, std::string_view* replacement) {
    // An open lexicon carries either compressed or text, and the code below relies on text being
    // set when compressed is not.
    if (lex.compressed) {
        int rc = lex.compressed->Find(word, caseSensitive);
        // A compressed lexicon only says whether it has the word, so a hit becomes 0, plain
        // acceptance. Callers test rc < 0 before they compare with kLookupMiss, so a miss must
        // stay a non-negative value that differs from the result bits.
        return rc < 0 ? rc : rc ? 0 : kLookupMiss;
    }
    if (!lex.text->Find(word, caseSensitive, replacement)) return kLookupMiss;
    // For a text lexicon the type decides what a hit means. A hit in an exclude lexicon reports
    // the word as misspelled, which is an answer and not a miss, so it ends the search.
    switch (lex.type) {
        case kLexChangeAlways: return kResChangeAlways;
        case kLexChangeMaybe: return kResChangeMaybe;
        case kLexExclude: return kResMisspelled;
        default: return 0;
    }
}

// Asks the lexicons in slot order and stops at the first answer. An exclude lexicon in slot 0
// therefore overrules an accepting one in slot 1, but not the other way round. An error also
// differs from kLookupMiss and so ends the search at once.
int LookUpAll(Session& s, std::string_view word, bool caseSensitive, std::string_view* replacement) {
    if (word.empty()) return kLookupMiss;
    for (auto& lex : s.lexicons) {
        if (!lex) continue;
        int rc = LookUpIn(*lex, word, caseSensitive, replacement);
        if (rc != kLookupMiss) return rc;
    }
    return kLookupMiss;
}

// Tells whether an answer means the word is known. kResMisspelled from an exclude lexicon does not
// count, so an excluded word cannot serve as a part of a compound or a hyphenated word.
bool Found(int rc) { return rc == 0 || rc == kResChangeAlways || rc == kResChangeMaybe; }

}  // namespace

Session* FindSession(std::int16_t id, const char* function) {
    if (id < 0 || id >= kMaxSessions || !gSessions[id]) {
        Trace("%s: bad session id %hd", function, id);
        return nullptr;
    }
    return gSessions[id].get();
}

TextBlock* FindBlock(Session& s, std::int16_t id, const char* function) {
    if (id < 0 || id >= kMaxBlocks || !s.blocks[id]) {
        Trace("%s: bad block id %hd", function, id);
        return nullptr;
    }
    return s.blocks[id].get();
}

// Needs at least one capital and no lower-case letter that has a capital form. Characters of
// neither class are passed over, so digits alone do not make a word all capitals.
bool IsAllCaps(const CharSetTables& cs, std::string_view word) {
    bool upper = false;
    for (unsigned char c : word) {
        // A lower-case letter without a capital (ß) does not count against all capitals.
        if (cs.Is(c, kClsLower) && cs.Upper(c) != c) return false;
        upper = upper || cs.Is(c, kClsUpper);
    }
    return upper;
}

// Looks for a change of case between neighbours from the second character on. The first pair is
// left out because a leading capital is ordinary: "Hello" is not mixed, while "HEllo" is, through
// the pair "El". Words of fewer than three characters are never mixed.
bool IsMixedCase(const CharSetTables& cs, std::string_view word) {
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // word.
    for (std::size_t i = 1; i + 1 < word.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(word[i]), b = static_cast<unsigned char>(word[i + 1]);
        if (cs.Is(a, kClsUpper) && !IsApostrophe(a) && cs.Is(b, kClsLower)) return true;
        if (cs.Is(a, kClsLower) && cs.Is(b, kClsUpper)) return true;
    }
    return false;
}

// Gives a replacement the capitals of the word it stands for, in place and without changing its
// length. With "the" in dst, "TEH" yields "THE" and "Teh" yields "The"; for "teh" it stays as the
// lexicon has it. Letters are only raised, never lowered.
void TransferCase(const CharSetTables& cs, std::string_view word, char* dst, std::size_t length) {
    if (word.empty() || length == 0) return;
    auto up = [&](char& c) { c = static_cast<char>(cs.Upper(static_cast<unsigned char>(c))); };
    if (IsAllCaps(cs, word)) {
        for (std::size_t i = 0; i < length; ++i) up(dst[i]);
    } else if (cs.Is(static_cast<unsigned char>(word[0]), kClsUpper)) {
        up(dst[0]);
    }
}

// Makes the form to look up: at most kMaxWord bytes, less a possessive ending if the option asks
// for it. Only length shrinks and the terminator stays behind the unstripped text, so readers must
// go by length or altLength and not by the zero.
void PrepareWord(std::string_view word, std::uint32_t options, PreparedWord& out) {
    std::size_t n = word.size() < kMaxWord ? word.size() : kMaxWord;
    std::memcpy(out.text, word.data(), n);
    out.text[n] = 0;
    out.altLength = 0;
    if ((options & kOptStripPossessive) && n >= 2) {
        unsigned char last = static_cast<unsigned char>(out.text[n - 1]);
        unsigned char before = static_cast<unsigned char>(out.text[n - 2]);
        if ((last == 's' || last == 'S') && IsApostrophe(before)) {
            // "dog's" has 5 bytes and is cut to 3, leaving "dog".
            n -= 2;
        } else if (IsApostrophe(last) && (before == 's' || before == 'S')) {
            // An apostrophe after s is ambiguous, so two forms are kept. For "James'" with 6
            // bytes, length becomes 4 ("Jame") and altLength 5 ("James"); CheckOneWord tries the
            // second when the first is not found.
            out.altLength = n - 1;
            n -= 2;
        }
    }
    out.length = n;
}

// Looks the word up in up to three passes, each over all the lexicons. Without kOptCaseSensitive
// the first pass already ignores case and settles the matter. With it, an exact match in a late
// slot still wins over a looser match in an early one.
int LookUp(Session& s, std::string_view word, std::uint32_t options, std::string_view* replacement) {
    const bool caseSensitive = (options & kOptCaseSensitive) != 0;
    int rc = LookUpAll(s, word, caseSensitive, replacement);
    if (rc != kLookupMiss || !caseSensitive || word.empty()) return rc;
    const CharSetTables& cs = CharSet(0);
    // A capital may only come from the start of a sentence, so "The" is tried again as "the". The
    // match is still case-sensitive: "THE" becomes "tHE" here and is left to the next step.
    if (cs.Is(static_cast<unsigned char>(word[0]), kClsUpper)) {
        char lowered[kMaxWord + 1];
        std::size_t n = word.size() < kMaxWord ? word.size() : kMaxWord;
        std::memcpy(lowered, word.data(), n);
        lowered[0] = static_cast<char>(cs.Lower(static_cast<unsigned char>(lowered[0])));
        rc = LookUpAll(s, std::string_view(lowered, n), true, replacement);
        if (rc != kLookupMiss) return rc;
    }
    // A word in capitals hides its normal spelling, so case is ignored for it: "PARIS" can match
    // an entry "Paris". The original word is used, not the lowered copy.
    if (IsAllCaps(cs, word)) rc = LookUpAll(s, word, false, replacement);
    return rc;
}

namespace {

// Cuts word into the longest known prefixes, left to right; true when the cuts reach its end.
int AcceptAsCompound(Session& s, std::string_view word, std::uint32_t options) {
    // The cutting is greedy and never goes back. If "ab", "abc" and "cd" are known but "d" is not,
    // "abcd" loses "abc" first, finds nothing for "d" and is refused, although "ab" and "cd" would
    // fit.
    std::size_t pos = 0;
    while (pos < word.size()) {
        std::size_t take = word.size() - pos < kMaxWord ? word.size() - pos : kMaxWord;
        for (; take > 0; --take) {
            int rc = LookUp(s, word.substr(pos, take), options, nullptr);
            if (rc < 0) return rc;
            if (Found(rc)) break;
        }
        // No prefix from here is known. When one is, take is at least 1, so pos moves on and the
        // outer loop ends.
        if (take == 0) return 0;
        pos += take;
    }
    return 1;
}

// Splits word at '-' and apostrophes as the options allow; 1 when every part is known (the last
// part's answer in *last), 0 when not, or an error.
int AcceptByParts(Session& s, std::string_view word, std::uint32_t options, int* last,
                  std::string_view* replacement) {
    auto separator = [&](unsigned char c) {
        return (c == '-' && (options & kOptHyphenParts)) || (IsApostrophe(c) && (options & kOptApostropheParts));
    };
    bool any = false;
    for (unsigned char c : word) any = any || separator(c);
    // Without a separator the only part would be the whole word, which the caller has already
    // looked up in vain.
    if (!any) return 0;
    std::size_t start = 0;
    // The test is <= so that an empty part after a final separator is looked up too. For "well-"
    // the second round has start 5, equal to the size; the empty part is a miss and the word is
    // refused. Leading and doubled separators fail the same way.
    while (start <= word.size()) {
        std::size_t end = start;
        while (end < word.size() && !separator(static_cast<unsigned char>(word[end]))) ++end;
        std::size_t n = end - start < kMaxWord ? end - start : kMaxWord;
        int rc = LookUp(s, word.substr(start, n), options, replacement);
        if (rc < 0) return rc;
        if (!Found(rc)) return 0;
        *last = rc;
        // Steps over the separator. After the last part, end equals the size, so start becomes
        // size + 1 and the loop stops.
        start = end + 1;
    }
    return 1;
}

}  // namespace

// Checks one word and returns result bits, 0 for a good word, or a negative error. The accept
// options come first, then the lexicons with their fallbacks, then the report options, which add
// bits and edit the suggestion in replacement.
int CheckOneWord(Session& s, const CharSetTables& cs, std::uint32_t options, std::string_view word,
                 char* replacement, std::size_t replacementSize) {
    // The word itself is the starting suggestion, so the capitalising and lowering steps below
    // have text to work on even when no lexicon supplies a replacement.
    CopyOut(word, replacement, replacementSize);
    const unsigned char first = word.empty() ? 0 : static_cast<unsigned char>(word[0]);
    const bool capital = cs.Is(first, kClsUpper);
    const bool mixed = IsMixedCase(cs, word);
    bool nonLetter = false;
    for (unsigned char c : word) nonLetter = nonLetter || (!cs.Is(c, kClsLetter) && !IsApostrophe(c));

    // Each of these four options ends the check before a lexicon is read. Such a word passes even
    // if an exclude lexicon lists it, and the report options further down are not reached.
    if ((options & kOptAcceptCapitalised) && capital) return 0;
    if ((options & kOptAcceptMixedCase) && mixed) return 0;
    if ((options & kOptAcceptNonLetters) && nonLetter) return 0;
    if ((options & kOptAcceptAllCaps) && IsAllCaps(cs, word)) return 0;

    int bits = 0;
    if (options & kOptLookUp) {
        PreparedWord p;
        PrepareWord(word, options, p);
        std::string_view found;
        int rc = LookUp(s, p.view(), options, &found);
        // Second try for a plural possessive: "James" after "Jame" was not found. altLength is 0
        // when PrepareWord kept no second form.
        if (rc == kLookupMiss && p.altLength) rc = LookUp(s, std::string_view(p.text, p.altLength), options, &found);
        if (rc < 0) return rc;
        if (rc == kLookupMiss) {
            int accepted = 0;
            int last = 0;
            // The costlier fallbacks run only after a miss, so a word listed in an exclude lexicon
            // is not rescued by its parts. Splitting at separators is tried only if the compound
            // cuts failed without an error.
            if (options & kOptCompounds) accepted = AcceptAsCompound(s, p.view(), options);
            if (accepted == 0 && (options & (kOptHyphenParts | kOptApostropheParts)))
                accepted = AcceptByParts(s, p.view(), options, &last, &found);
            if (accepted < 0) return accepted;
            // last stays 0 when the word was accepted as a compound. When it was accepted by
            // parts, it holds the answer for the final part, which may be one of the change
            // results.
            rc = accepted ? last : kResMisspelled;
        }
        bits |= rc;
        if ((rc == kResChangeAlways || rc == kResChangeMaybe) && replacement && replacementSize) {
            CopyOut(found, replacement, replacementSize);
            // Uses the word as typed, not the prepared form, and runs after CopyOut, so it works
            // only on the bytes that fitted into the buffer.
            TransferCase(cs, word, replacement, std::strlen(replacement));
        }
    }
    if ((options & kOptReportFirstNotCapital) && !capital) {
        bits |= kResNotCapitalised;
        // A buffer of size 1 holds just the terminator, so there is no letter to raise.
        if (replacement && replacementSize > 1) replacement[0] = static_cast<char>(cs.Upper(
                                                    static_cast<unsigned char>(replacement[0])));
    }
    if ((options & kOptReportMixedCase) && mixed) {
        bits |= kResMixedCase;
        if (replacement) {
            // Suggests the word in plain case, with the first capital put back if the word had
            // one: "HeLLo" becomes "hello" and then "Hello".
            for (char* c = replacement; *c; ++c) *c = static_cast<char>(cs.Lower(static_cast<unsigned char>(*c)));
            if (capital && *replacement) replacement[0] = static_cast<char>(cs.Upper(static_cast<unsigned char>(*replacement)));
        }
    }
    // Other characters are reported only as a detail of a misspelling. A word the lexicons accept
    // gets no such bit, and neither does a call without kOptLookUp.
    if ((options & kOptReportNonLetters) && (bits & kResMisspelled) && nonLetter) bits |= kResNonLetters;
    return bits;
}

// Hands out the lowest free id, so the id of a closed session comes back into use and a caller
// that keeps an old id may reach a different session.
std::int16_t SPE_OpenSession() {
    for (int i = 0; i < kMaxSessions; ++i) {
        if (gSessions[i]) continue;
        gSessions[i] = std::make_unique<Session>();
        Trace("SPE_OpenSession: session opened");
        return static_cast<std::int16_t>(i);
    }
    Trace("SPE_OpenSession: too many sessions");
    return kErrTooManySessions;
}

std::int16_t SPE_CloseSession(std::int16_t session) {
    Session* s = FindSession(session, "SPE_CloseSession");
    if (!s) return kErrBadSession;
    // SPE_CloseLex looks the session up by id again, so the lexicons must be closed while the
    // table entry still stands.
    for (int i = 0; i < kMaxLexicons; ++i)
        if (s->lexicons[i]) SPE_CloseLex(session, static_cast<std::int16_t>(i));
    for (auto& b : s->blocks) b.reset();
    gSessions[session].reset();
    Trace("SPE_CloseSession: Session %hd closed", session);
    return 0;
}

// Returns the value for the two selectors; for option bits it returns 1 only if all bits asked for
// are set. With options 0x5, asking for 0x3 gives 0, because only 0x1 is there. An option of 0
// needs its own test, since an empty mask would match anything.
std::int32_t SPE_GetOption(std::int16_t session, std::uint32_t option) {
    Session* s = FindSession(session, "SPE_GetOption");
    if (!s) return kErrBadSession;
    if (option == kSelCharSet) return s->charSet;
    if (option == kSelLanguage) return s->language;
    return option != 0 && (s->options & option) == option ? 1 : 0;
}

std::int32_t SPE_SetOption(std::int16_t session, std::uint32_t option, std::uint32_t value) {
    Session* s = FindSession(session, "SPE_SetOption");
    if (!s) return kErrBadSession;
    // Read before the change, so the caller can put the old setting back later. For a mask of
    // several bits, 0 may also mean that only some of them were set.
    std::int32_t previous = SPE_GetOption(session, option);
    if (option == kSelCharSet) {
        if (value > 1) {
            Trace("SPE_SetOption: bad character set %u", value);
            return kErrBadLexicon;
        }
        s->charSet = static_cast<std::uint16_t>(value);
    } else if (option == kSelLanguage) {
        s->language = static_cast<std::uint16_t>(value);
    } else if (value) {
        s->options |= option;
    } else {
        s->options &= ~option;
    }
    return previous;
}

// Opens a lexicon file in either format and returns its id. The slot is filled only after
// everything has succeeded, so a failure leaves the session as it was. Traces show the name as
// given, while the file is opened by its resolved path.
std::int16_t SPE_OpenLex(std::int16_t session, const char* fileName, std::uint32_t budget) {
    Session* s = FindSession(session, "SPE_OpenLex");
    if (!s) return kErrBadSession;
    int slot = FreeLexSlot(*s, "SPE_OpenLex");
    if (slot < 0) return static_cast<std::int16_t>(slot);
    const std::string display(Text(fileName));
    const std::string path = tw::platform::ResolveHomeFile(display);
    auto lex = std::make_unique<OpenLexicon>();
    int rc;
    // The compressed format is probed first, and a file that fails the probe is treated as text.
    // No type or language is taken from a compressed file here: it accepts words and gets the
    // session's current language.
    if (!path.empty() && CompressedLexicon::GetInfo(path)) {
        lex->format = kFormatCompressed;
        lex->type = kLexAccept;
        lex->language = s->language;
        rc = CompressedLexicon::Open(path, display, budget, lex->compressed);
    } else {
        std::int16_t type = 0;
        // An unresolved path is given the same code as a file that cannot be opened, so both reach
        // the one trace below.
        rc = path.empty() ? kErrFileOpen : TextLexicon::GetInfo(path, display, &type, &lex->language);
        if (rc == kErrFileOpen) {
            Trace("CLex_Open: file open(%s) failed", display.c_str());
        } else if (rc == 0) {
            rc = TextLexicon::Open(path, display, lex->text);
            lex->type = static_cast<std::uint16_t>(type);
        }
    }
    if (rc < 0) return static_cast<std::int16_t>(rc);
    s->lexicons[slot] = std::move(lex);
    Trace("SPE_OpenLex: %s opened; id=%hd", display.c_str(), static_cast<std::int16_t>(slot));
    return static_cast<std::int16_t>(slot);
}

// Creates a text lexicon of one of the four types. A null fileName makes a temporary one, passed
// on with an empty path and shown in traces as "temp. lex". The free slot is secured before Create
// runs, so a full session creates nothing.
std::int16_t SPE_CreateLex(std::int16_t session, const char* fileName, std::int16_t type, std::uint16_t language) {
    Session* s = FindSession(session, "SPE_CreateLex");
    if (!s) return kErrBadSession;
    if (type < 0 || type > 3) {
        Trace("SPE_CreateLex: bad lex type %hd", type);
        return kErrBadLexicon;
    }
    int slot = FreeLexSlot(*s, "SPE_CreateLex");
    if (slot < 0) return static_cast<std::int16_t>(slot);
    const std::string display = fileName ? fileName : "temp. lex";
    std::string path;
    if (fileName) {
        path = tw::platform::ResolveHomeFile(fileName);
        if (path.empty()) {
            Trace("TLex_Create: file open(%s) error", display.c_str());
            return kErrFileOpen;
        }
    }
    auto lex = std::make_unique<OpenLexicon>();
    lex->format = kFormatText;
    lex->type = static_cast<std::uint16_t>(type);
    lex->language = language;
    if (int rc = TextLexicon::Create(path, display, type, language, lex->text); rc < 0)
        return static_cast<std::int16_t>(rc);
    s->lexicons[slot] = std::move(lex);
    Trace("SPE_CreateLex: %s created; id=%hd", display.c_str(), static_cast<std::int16_t>(slot));
    return static_cast<std::int16_t>(slot);
}

// Resetting the slot destroys the lexicon and frees its id for the next open or create.
std::int16_t SPE_CloseLex(std::int16_t session, std::int16_t lexicon) {
    Session* s = FindSession(session, "SPE_CloseLex");
    if (!s) return kErrBadSession;
    if (!FindLexicon(*s, lexicon, "SPE_CloseLex")) return kErrBadLexId;
    s->lexicons[lexicon].reset();
    Trace("SPE_CloseLex: %hd closed", lexicon);
    return 0;
}

namespace {

// The text lexicon behind an id for a change, or an error after its trace.
int EditableLexicon(std::int16_t session, std::int16_t lexicon, const char* function, TextLexicon** out) {
    Session* s = FindSession(session, function);
    if (!s) return kErrBadSession;
    OpenLexicon* lex = FindLexicon(*s, lexicon, function);
    if (!lex) return kErrBadLexId;
    // Only text lexicons can be changed; a compressed one has no text object. On any error *out is
    // not written, so callers must check the result before they use it.
    if (!lex->text) {
        Trace("%s: read only lex", function);
        return kErrReadOnly;
    }
    *out = lex->text.get();
    return 0;
}

}  // namespace

std::int16_t SPE_AddToLex(std::int16_t session, std::int16_t lexicon, const char* word, const char* replacement) {
    TextLexicon* lex = nullptr;
    if (int rc = EditableLexicon(session, lexicon, "SPE_AddToLex", &lex); rc < 0) return static_cast<std::int16_t>(rc);
    // A change lexicon answers a hit with its replacement, so an entry without one would leave
    // CheckOneWord nothing to suggest. The other types need only the word.
    const bool needsReplacement = lex->type() == kLexChangeAlways || lex->type() == kLexChangeMaybe;
    if (Text(word).empty() || (needsReplacement && Text(replacement).empty())) {
        Trace("SPE_AddToLex: need word and replacement");
        return kErrNeedReplacement;
    }
    return static_cast<std::int16_t>(lex->Add(word, Text(replacement)));
}

std::int16_t SPE_DelFromLex(std::int16_t session, std::int16_t lexicon, const char* word) {
    TextLexicon* lex = nullptr;
    if (int rc = EditableLexicon(session, lexicon, "SPE_DelFromLex", &lex); rc < 0)
        return static_cast<std::int16_t>(rc);
    return static_cast<std::int16_t>(lex->Delete(Text(word)));
}

std::int16_t SPE_ClearLex(std::int16_t session, std::int16_t lexicon) {
    TextLexicon* lex = nullptr;
    if (int rc = EditableLexicon(session, lexicon, "SPE_ClearLex", &lex); rc < 0) return static_cast<std::int16_t>(rc);
    return static_cast<std::int16_t>(lex->Clear());
}

// Returns the length of the lexicon's text without the terminator. A null buffer asks for the
// length alone, so a caller can ask first and then pass a buffer one byte larger.
std::int32_t SPE_GetLex(std::int16_t session, std::int16_t lexicon, char* buffer, std::uint32_t size) {
    Session* s = FindSession(session, "SPE_GetLex");
    if (!s) return kErrBadSession;
    OpenLexicon* lex = FindLexicon(*s, lexicon, "SPE_GetLex");
    if (!lex) return kErrBadLexId;
    if (!lex->text) {
        Trace("SPE_GetLex: unsupported action");
        return kErrUnsupported;
    }
    const std::string image = lex->text->Image();
    if (buffer) {
        // Equality is refused as well, because the terminator needs a byte: an image of 10 bytes
        // needs a size of 11.
        if (image.size() >= size) {
            Trace("TLex_GetImage: bufer too small");
            return kErrBufferTooSmall;
        }
        std::memcpy(buffer, image.data(), image.size());
        buffer[image.size()] = 0;
    }
    return static_cast<std::int32_t>(image.size());
}

// Fills whichever outputs are not null. The size is the same count SPE_GetLex returns, and getting
// it builds the whole image; a compressed lexicon reports 0.
std::int16_t SPE_GetLexInfo(std::int16_t session, std::int16_t lexicon, std::uint32_t* size, std::uint16_t* format,
                            std::uint16_t* type, std::uint16_t* language) {
    Session* s = FindSession(session, "SPE_GetLexInfo");
    if (!s) return kErrBadSession;
    OpenLexicon* lex = FindLexicon(*s, lexicon, "SPE_GetLexInfo");
    if (!lex) return kErrBadLexId;
    if (size) *size = lex->text ? static_cast<std::uint32_t>(lex->text->Image().size()) : 0;
    if (format) *format = lex->format;
    if (type) *type = lex->type;
    if (language) *language = lex->language;
    return 0;
}

std::int16_t SPE_CheckWord(std::int16_t session, std::uint32_t options, const char* word, char* replacement,
                           std::uint16_t replacementSize) {
    Session* s = FindSession(session, "SPE_CheckWord");
    if (!s) return kErrBadSession;
    // The options of the call are added to those of the session, so a call can switch a check on
    // but cannot switch off one the session has set.
    return static_cast<std::int16_t>(
        CheckOneWord(*s, CharSet(s->charSet), options | s->options, Text(word), replacement, replacementSize));
}

// Starts a compressed lexicon in the session's builder. CompressLexFile follows once for each word
// list, then CompressLexEnd writes the target, or SPE_CompressLexAbort gives up. The session has
// one builder, so a new start drops a build still under way.
std::int16_t CompressLexInit(std::int16_t session, const char* target, const char* maker) {
    Session* s = FindSession(session, "SPE_CompressLexAbort");
    if (!s) return kErrBadSession;
    const std::string path = tw::platform::ResolveHomeFile(Text(target));
    if (path.empty()) {
        Trace("LexSqInit: can't open %s", std::string(Text(target)).c_str());
        return kErrFileOpen;
    }
    return static_cast<std::int16_t>(s->builder.LexSqInit(path, std::string(Text(maker))));
}

// An error partway through a list does not cancel the build: words taken before the bad line stay
// in the builder until the build is ended, aborted or started anew.
std::int16_t CompressLexFile(std::int16_t session, const char* wordList) {
    Session* s = FindSession(session, "SPE_CompressLexAbort");
    if (!s) return kErrBadSession;
    const std::string path = tw::platform::ResolveHomeFile(Text(wordList));
    if (path.empty()) {
        Trace("LexSqFile: can't open %s", std::string(Text(wordList)).c_str());
        return kErrFileOpen;
    }
    return static_cast<std::int16_t>(s->builder.LexSqFile(path));
}

std::int16_t CompressLexEnd(std::int16_t session) {
    Session* s = FindSession(session, "SPE_CompressLexAbort");
    if (!s) return kErrBadSession;
    return static_cast<std::int16_t>(s->builder.LexSqEnd());
}

// Also succeeds when no build is under way, since the builder then has no temporary file to
// remove.
std::int16_t SPE_CompressLexAbort(std::int16_t session) {
    Session* s = FindSession(session, "SPE_CompressLexAbort");
    if (!s) return kErrBadSession;
    s->builder.Abort();
    return 0;
}

void GetEngineVersion(std::int16_t* major, std::int16_t* minor) {
    if (major) *major = 4;
    if (minor) *minor = 16;
}

}  // namespace tw::spell
