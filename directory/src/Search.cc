// Directory searches: the page walk with its pending entry, the entry test with
// the name rules, and the look-ups built on them.
#include <algorithm>
#include <cstring>

#include "DirState.h"
#include "tw/directory/OrgDir.h"
#include "tw/foundation/Debug.h"
#include "tw/kernel/Log.h"

namespace tw::directory {

namespace {

namespace fd = tw::foundation;

// What one entry means to the walk. kFiltered: the key fits but the entry does not pass.
// kPrefixOnly: the entry's key merely begins with the search key in an exact search. kBelow and
// kAbove give the key order, and kAbove ends a walk.
enum Outcome { kHit, kFiltered, kBelow, kPrefixOnly, kAbove };

// Kinds from 16 up have no bit and give 0; KindPasses treats them apart.
std::uint16_t KindBit(int kind) { return kind < 16 ? std::uint16_t(1u << kind) : 0; }

// The search type sits in the low four bits of the template's tag, where ODFindFirst puts it. In a
// found entry the index type is read from the high four bits.
int IndexType(const ODRetrieval& s) { return s.templ.tag & 0x0F; }

// Folds a copy, leaving the source as it was. Comparisons need both sides folded; the templates
// are folded once in ODFindFirst.
void Fold(unsigned char* dst, ConstStringPtr src, int max) {
    PCopy(dst, src, max);
    ODNormalizeName(dst);
}

// Whether a template text matches an entry's (folded) text: equal, or a prefix when allowed.
bool TextMatches(ConstStringPtr templ, ConstStringPtr text, bool exact) {
    return exact ? PEqual(templ, text) : PPrefix(templ, text);
}

// ODKeyCompare answers 0 for equal keys and -2 when the entry's key goes on beyond the search key,
// which is good enough unless the search is exact.
bool KeyMatches(const std::uint8_t entryKey[kKeySize], const std::uint8_t searchKey[kKeySize], bool exact) {
    const int c = ODKeyCompare(entryKey, searchKey);
    return c == 0 || (c == -2 && !exact);
}

// One fitting code in the template's list is enough. The filter concerns kinds 1, 4, 5 and 10;
// entries of other kinds pass, as does everything when the list is empty.
bool AttributesPass(const ODRetrieval& s, const ODEntry& e) {
    if (!s.filterAttributes || s.templ.attributes[0] == 0) return true;
    const unsigned char* f = s.templ.attributes;
    const int kind = e.kind;
    const bool filtered = kind == 1 || kind == 5 || kind == 4 || kind == 10;
    if (!filtered) return true;
    for (int i = 1; i <= f[0]; ++i) {
        const unsigned char c = f[i];
        if (c == kODAttrAny) return true;
        if (c == kODAttrNetwork && kind == 1) return true;
        if (c == kODAttrTelecom && kind == 5) return true;
        if (c == kODAttrRemote && (kind == 4 || kind == 10)) return true;
        // Codes other than the three built-in ones are looked up in the entry's own list, and that
        // for kinds 1 and 5 alone.
        if ((kind == 1 || kind == 5) && c != kODAttrNetwork && c != kODAttrTelecom && c != kODAttrRemote &&
            std::memchr(e.attributes + 1, c, e.attributes[0]))
            return true;
    }
    return false;
}

// The kind, hidden, CID and attribute filters.
bool KindPasses(const ODRetrieval& s, const ODEntry& e) {
    if ((e.flags & kODHidden) && !s.hidden) return false;
    // A kind of 16 or more has no bit in the mask and passes only when the mask is 0xFFFF.
    if (e.kind < 16 ? !(s.kindMask & KindBit(e.kind)) : s.kindMask != 0xFFFF) return false;
    // Zero in the template means that any kind, or below any CID, will do.
    if (s.templ.kind != 0 && s.templ.kind != e.kind) return false;
    if (s.templ.cid != 0 && s.templ.cid != e.cid) return false;
    return AttributesPass(s, e);
}

bool UserIdPasses(const ODRetrieval& s, const ODEntry& e, bool exact) {
    if (s.templ.userId[0] == 0) return true;
    unsigned char id[26];
    Fold(id, e.userId, kODUserIdMax);
    return TextMatches(s.templ.userId, id, exact);
}

// Each initial of the template must occur somewhere in the entry's, in whatever order: "JB" passes
// for "BJ" but not for "B". An empty template passes.
bool InitialsPass(const ODRetrieval& s, const ODEntry& e) {
    unsigned char ini[4];
    Fold(ini, e.initials, kODInitialsMax);
    for (int i = 1; i <= s.templ.initials[0]; ++i)
        if (!std::memchr(ini + 1, s.templ.initials[i], ini[0])) return false;
    return true;
}

// The words of the entry's display name, folded: first name, initials each with ".", last name.
int DisplayWords(const ODEntry& e, unsigned char words[][24]) {
    int n = 0;
    if (e.firstName[0] || e.initials[0]) {
        if (e.firstName[0]) Fold(words[n++], e.firstName, kODNameMax);
        // Stopping at 20 leaves at least four of the 24 places for the words of the last name.
        for (int i = 1; i <= e.initials[0] && n < 20; ++i) {
            unsigned char* w = words[n++];
            w[0] = 2;
            w[1] = e.initials[i];
            w[2] = '.';
            ODNormalizeName(w);
        }
    }
    unsigned char last[24];
    Fold(last, e.lastName, kODNameMax);
    n += SplitWords(last, words + n, 24 - n, kODNameMax);
    return n;
}

// The name rules of an entry whose key equals the search key. An entry is counted once: at the
// first of its last-name index entries that passes, and at its first-name index entry only when
// none of those does.
bool NamePasses(const ODRetrieval& s, const ODEntry& e, const PackedHead& h) {
    const int type = HeadIndexType(h);
    const int word = HeadWordNumber(h);
    unsigned char last[24], first[24], lastWords[16][24];
    Fold(last, e.lastName, kODNameMax);
    Fold(first, e.firstName, kODNameMax);
    const int lastCount = SplitWords(last, lastWords, 15, kODNameMax);
    // (b) a one-word last name.
    auto oneWord = [&] {
        // A last name that yields no words is compared as a whole.
        const unsigned char* lw = lastCount > 0 ? lastWords[0] : last;
        if (s.templ.lastName[0] && !TextMatches(s.templ.lastName, lw, s.exact)) return false;
        if (s.templ.firstName[0] && !TextMatches(s.templ.firstName, first, s.exact)) return false;
        return InitialsPass(s, e);
    };
    // (c) word n (from 1) of a longer last name.
    auto ofMany = [&](int n) {
        // In an exact search, word 1 must agree with the whole query word for word and in number,
        // if there is one. Otherwise word n alone is compared with the last-name template.
        if (s.exact) {
            if (n == 1 && s.wholeQuery[0]) {
                unsigned char q[7][24];
                const int qn = SplitWords(s.wholeQuery, q, 7, kODNameMax);
                if (qn != lastCount) return false;
                for (int i = 0; i < qn; ++i)
                    if (!PEqual(q[i], lastWords[i])) return false;
                return true;
            }
            return n <= lastCount && PEqual(s.templ.lastName, lastWords[n - 1]);
        }
        // Without a query text the entry of word 1 stands for the person, so the other words do
        // not repeat it.
        if (s.wholeQuery[0] == 0) return n == 1;
        unsigned char q[7][24], d[24][24];
        const int qn = SplitWords(s.wholeQuery, q, 7, kODNameMax);
        const int dn = DisplayWords(e, d);
        // Each query word must begin some word of the display name, in any order. "br jo" finds
        // John Smith Brown when "Smith Brown" is the last name.
        for (int i = 0; i < qn; ++i) {
            bool found = false;
            for (int j = 0; j < dn && !found; ++j) found = PPrefix(q[i], d[j]);
            if (!found) return false;
        }
        return true;
    };
    // Whether the last-name index entry of word n (0: a one-word last name) is met and passes.
    auto passesAt = [&](int n) {
        std::uint8_t k[kKeySize];
        // Rebuilds the key of that last-name word. If it does not fit the search key, the walk
        // does not count that index entry, so it cannot make this one a repeat.
        TextKey(lastWords[n > 0 ? n - 1 : 0], true, k);
        if (BlankKey(k) || !KeyMatches(k, s.key, s.exact)) return false;
        return n == 0 ? oneWord() : ofMany(n);
    };
    bool pass;
    if (IndexType(s) == kODFirstName) {
        pass = type == 1 && TextMatches(s.templ.firstName, first, s.exact) && InitialsPass(s, e);
    } else if (type == 1) {
        // (a) a first-name entry counts only in a single-word search.
        pass = s.singleWord && TextMatches(s.templ.lastName, first, s.exact) && InitialsPass(s, e);
        // A search for "Martin" fits both names of Martin Martinez. The last-name entry passes, so
        // the first-name entry is dropped and the person is found once.
        if (pass && lastCount == 1) pass = !passesAt(0);
        for (int n = 1; pass && lastCount > 1 && n <= lastCount; ++n) pass = !passesAt(n);
    } else if (word == 0) {
        pass = oneWord();
    } else {
        pass = ofMany(word);
        // If an earlier word of the last name already passed, the person has been counted there.
        // Exact searches skip this, as they may be after one particular word.
        for (int n = 1; pass && !s.exact && n < word; ++n) pass = !passesAt(n);
    }
    return pass && UserIdPasses(s, e, s.exact) && KindPasses(s, e);
}

// Whether the packed entry's first name (the second text) may match the first-name template;
// true when the texts run past the entry (the unpacking reports that).
bool FirstNameMayFit(const ODRetrieval& s, const std::uint8_t* entry, std::uint16_t length) {
    // A cheap look at the packed bytes: the last name comes first behind the fixed part, then the
    // first name, each led by its length.
    const std::size_t end = std::size_t(length) - 2;
    std::size_t at = kPackedFixed;
    if (at >= end || at + 1 + entry[at] >= end) return true;
    at += 1 + entry[at];
    const std::uint8_t n = entry[at];
    if (at + 1 + n > end || n > kODNameMax) return true;
    const unsigned char* t = s.templ.firstName;
    // An exact search needs equal lengths; a prefix search needs at least as many characters as
    // the template.
    if (s.exact ? n != t[0] : n < t[0]) return false;
    const std::uint8_t* map = CharMap();
    for (int i = 1; i <= t[0]; ++i) {
        // The entry's bytes are not folded yet, so each is mapped as it is compared; the template
        // already is.
        const std::uint8_t c = entry[at + std::size_t(i)];
        if ((map ? map[c] : c) != t[i]) return false;
    }
    return true;
}

// Tests the packed entry at the state's position and moves past it.
Result TestEntry(ODRetrieval& s, Outcome* outcome, ODEntry* hit) {
    const ODPage& page = *s.page;
    PackedHead h;
    if (Result r = PeekHead(page.bytes.data(), page.bytes.size(), s.position, &h)) return r;
    const int type = IndexType(s);
    int c;
    if (type == kODCid) {
        const std::uint32_t want = s.templ.cid;
        const std::uint32_t have = HeadCid(h);
        // CID keys define only equality; in a page whose keys ascend nothing matches past a
        // greater key, elsewhere the page is read to its end.
        c = want == 0 || want == have ? 0 : (page.sorted && std::memcmp(h.key, s.key, 4) > 0 ? 1 : -1);
    } else {
        c = ODKeyCompare(h.key, s.key);
    }
    if (fd::DebugLevel() >= 4) fd::DebugPrintf("Testing key: %.10s  Result=%d\n", h.key, c);
    const std::uint32_t at = s.position;
    // Moved on before the outcome is known, so the walk resumes behind this entry whatever the
    // answer, and a copied position after a hit points behind the hit.
    s.position += h.length;
    if (c == 1) {
        *outcome = kAbove;
        return 0;
    }
    if (c == -1) {
        *outcome = kBelow;
        return 0;
    }
    if (c == -2 && s.exact) {
        *outcome = kPrefixOnly;
        return 0;
    }
    // A one-word last name whose first name does not fit the template fails the name rules: known
    // from the packed first name without unpacking the entry.
    if (type == kODLastName && HeadIndexType(h) == 0 && HeadWordNumber(h) == 0 && s.templ.firstName[0] &&
        !FirstNameMayFit(s, page.bytes.data() + at, h.length)) {
        *outcome = kFiltered;
        return 0;
    }
    ODEntry& e = *hit;
    std::memset(&e, 0, sizeof e);  // nothing of an earlier entry stays in the unused bytes
    if (Result r = UnpackEntry(page.bytes.data(), page.bytes.size(), at, &h, &e, s.extended)) return r;
    bool pass;
    switch (type) {
    case kODLastName:
    case kODFirstName:
        // Last-name and first-name entries (types 0 and 1) are both let through here, because a
        // one-word query may be met by either; NamePasses sorts them out.
        pass = HeadIndexType(h) <= 1 && NamePasses(s, e, h);
        break;
    case kODUserId:
        pass = HeadIndexType(h) == 2 && KindPasses(s, e) && UserIdPasses(s, e, s.exact);
        break;
    default:
        pass = HeadIndexType(h) == 3 && KindPasses(s, e);
        break;
    }
    // A wanted word of 0, which ODFindFirst sets, accepts an entry of any word.
    if (pass && s.wantedWord && HeadWordNumber(h) != s.wantedWord) pass = false;
    *outcome = pass ? kHit : kFiltered;
    return 0;
}

// The walk has no page now (a page a walker holds is copied by the next write to it).
void ReleasePage(ODRetrieval& s) {
    s.page.reset();
    s.pageSet.reset();
}

// How many bytes of the search key a walk starts by: 0 when it starts at the page's beginning.
int StartPrefix(const ODRetrieval& s) {
    // A CID search compares four bytes. CID 0 fits every entry, so that walk starts at the
    // beginning.
    if (IndexType(s) == kODCid) return s.templ.cid == 0 ? 0 : 4;
    // A text key counts up to its first blank: a key of "smith" followed by blanks starts the walk
    // by 5 bytes, an all-blank key by 0.
    for (int i = 0; i < kKeySize; ++i)
        if (s.key[i] == ' ') return i;
    return kKeySize;
}

// The start of the walk in a run whose keys ascend: the first entry that is not below the key.
std::uint32_t WalkStart(const ODRetrieval& s) {
    const ODPage& page = *s.page;
    const int prefix = StartPrefix(s);
    // A binary search needs ascending keys; other pages are read from their start.
    if (!page.sorted || page.offsets.empty() || prefix == 0) return 0;
    // The key begins two bytes into a packed entry. The value passed to lower_bound is a dummy, as
    // the comparison uses the search key.
    auto it = std::lower_bound(page.offsets.begin(), page.offsets.end(), 0u, [&](std::uint32_t off, std::uint32_t) {
        return std::memcmp(page.bytes.data() + off + 2, s.key, std::size_t(prefix)) < 0;
    });
    // When every entry is below the key, the position is the end of the run, and Walk then goes on
    // to the next run or page.
    return it == page.offsets.end() ? std::uint32_t(page.bytes.size()) : *it;
}

// The run of a page whose keys ascend that the walk starts in: the first whose last entry is not
// below the key (the last run when none is).
int StartRun(const ODRetrieval& s, const ODPageSet& page) {
    const int prefix = StartPrefix(s);
    if (!page.sorted || page.runs.size() < 2 || prefix == 0) return 0;
    std::size_t lo = 0, hi = page.runs.size() - 1;
    // An empty run counts as below the key. The last run is not tested itself unless reached as
    // mid, and it remains the answer when all runs before it lie below.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const ODPage& run = *page.runs[mid];
        if (run.offsets.empty() ||
            std::memcmp(run.bytes.data() + run.offsets.back() + 2, s.key, std::size_t(prefix)) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return int(lo);
}

// The old page is let go first, so after an error the state has no page and Walk reports the end.
// The run must be chosen before the position, since WalkStart looks at s.page.
Result LoadPage(ODRetrieval& s, int p) {
    ReleasePage(s);
    std::shared_ptr<const ODPageSet> page;
    if (Result r = GetPage(s.indexNumber, p, &page)) return r;
    s.pageSet = page;
    s.pageNumber = p;
    s.run = StartRun(s, *page);
    s.page = page->runs[std::size_t(s.run)];
    s.position = WalkStart(s);
    return 0;
}

// Walks on from the state's position (steps 4 and 5 of the search). first: the answer of a
// first search (pending entry rules by mode); else the answer of a next.
Result Walk(ODRetrieval& s, int* status, ODEntry* out, bool first) {
    // Status 0 means nothing found, 1 a hit after which the walk is over, 2 a hit with the walk
    // still open. In mode 0 a first search holds back its first hit and looks for a second: 1 then
    // means the only hit, 2 that another is waiting. Mode 1 answers 1 with the first hit without
    // looking further; mode 2 answers 2 and stays there.
    ODEntry hit;
    for (;;) {
        if (!s.page) {
            *status = 0;
            return 0;
        }
        // After each change of run or page the loop starts over, so an empty one is simply passed.
        if (s.position >= s.page->bytes.size()) {
            // The next run of the page.
            if (s.pageSet && std::size_t(s.run) + 1 < s.pageSet->runs.size()) {
                ++s.run;
                s.page = s.pageSet->runs[std::size_t(s.run)];
                s.position = 0;
                continue;
            }
            // A search for update does not leave its page, and keeps it, so that the caller finds
            // page and position in the state.
            if (s.forUpdate) {
                *status = 0;
                return 0;
            }
            // A CID search stays in the page its key chose; the other searches go on through the
            // index.
            const bool last = IndexType(s) == kODCid || s.pageNumber + 1 >= s.index->count;
            if (last) {
                ReleasePage(s);
                *status = s.pending ? 1 : 0;
                if (s.pending && out) *out = s.pendingEntry;
                s.pending = false;
                return 0;
            }
            if (Result r = LoadPage(s, s.pageNumber + 1)) {
                ReleasePage(s);
                return r;
            }
            continue;
        }
        Outcome o;
        if (Result r = TestEntry(s, &o, &hit)) {
            ReleasePage(s);
            return r;
        }
        if (o == kHit) {
            // The second hit of a first search: the caller gets the first one and the second is
            // kept for ODRetrieveNext.
            if (first && s.pending) {
                if (out) *out = s.pendingEntry;
                s.pendingEntry = hit;
                *status = 2;
                return 0;
            }
            if (first && s.mode == 0) {
                s.pendingEntry = hit;
                s.pending = true;
                continue;
            }
            if (out) *out = hit;
            *status = (first && s.mode == 1) ? 1 : 2;
            if (*status == 1 && !s.forUpdate) ReleasePage(s);
            return 0;
        }
        if (o == kFiltered) continue;
        // The first key that no longer fits shows that the held hit was the only one.
        if (s.pending) {
            if (out) *out = s.pendingEntry;
            s.pending = false;
            *status = 1;
            if (!s.forUpdate) ReleasePage(s);
            return 0;
        }
        // Below or prefix-only entries fall through and the loop takes the next one.
        if (o == kAbove) {
            *status = 0;
            if (!s.forUpdate) ReleasePage(s);
            return 0;
        }
    }
}

// The search key of the state's template.
void BuildKey(ODRetrieval& s) {
    // Reads the index type from the tag and the folded template, so both must be set before.
    switch (IndexType(s)) {
    case kODLastName: TextKey(s.templ.lastName, true, s.key); break;
    case kODFirstName: TextKey(s.templ.firstName, true, s.key); break;
    case kODUserId: TextKey(s.templ.userId, false, s.key); break;
    default: CidKey(s.templ.cid, s.key); break;
    }
}

}  // namespace

// Kinds 0, 6, 7 and 9 are in every mask: flags of 0 give 0x2C1.
std::uint16_t ODKindMask(std::uint32_t flags) {
    std::uint16_t m = KindBit(0) | KindBit(6) | KindBit(7) | KindBit(9);
    if (flags & kODFlagKind1) m |= KindBit(1);
    if (flags & kODFlagKind2) m |= KindBit(2);
    if (flags & kODFlagKind3_12_13) m |= KindBit(3) | KindBit(12) | KindBit(13);
    if (flags & kODFlagKind4) m |= KindBit(4);
    if (flags & kODFlagKind5) m |= KindBit(5);
    if (flags & kODFlagKind8) m |= KindBit(8);
    if (flags & kODFlagKind10) m |= KindBit(10);
    if (flags & kODFlagKind11) m |= KindBit(11);
    // The full mask is more than the sum of the single flags: it adds kinds 14 and 15, and
    // KindPasses takes it as leave for kinds from 16 up.
    if ((flags & kODFlagAllKinds) == kODFlagAllKinds) m = 0xFFFF;
    return m;
}

// Hidden entries are let through by default, which the look-ups by CID and user id rely on; the
// name searches set this from their flags.
void ODInitRetrieval(ODRetrieval& s) {
    s = ODRetrieval();
    s.hidden = true;
}

// Lets go of the page and the held entry but keeps template and filters, so a following
// ODRetrieveNext reports the end.
void ODAbortRetrieval(ODRetrieval& s) {
    ReleasePage(s);
    s.pending = false;
    if (fd::DebugLevel() >= 4) fd::DebugPrintf("OD Retrieval Aborted\n");
}

// Starts a search from the template in the state. The template is folded in place, so the caller's
// texts change, while filters such as the kind mask must be set beforehand. An empty result is
// success with status 0, not an error.
Result ODFindFirst(int indexType, ODRetrieval& s, int* status, ODEntry* entry, bool forUpdate, bool exact, int mode,
                   bool extended) {
    *status = 0;
    ReleasePage(s);
    s.pending = false;
    if (!Dir().open) return kErrNotFound;
    if (indexType < 0 || indexType > 3) return kErrBadName;
    ODNormalizeName(s.templ.lastName);
    ODNormalizeName(s.templ.firstName);
    ODNormalizeName(s.templ.initials);
    ODNormalizeName(s.templ.userId);
    if (fd::DebugLevel() >= 4) fd::DebugPrintf("Template (lastname): %.*s\n", s.templ.lastName[0], s.templ.lastName + 1);
    s.templ.tag = std::uint8_t(indexType);
    s.wantedWord = 0;
    s.extended = extended;
    s.out = nullptr;
    s.exact = exact;
    s.forUpdate = forUpdate;
    s.mode = mode;
    s.indexNumber = IndexOfType(indexType);
    s.index = &Dir().index[s.indexNumber];
    // Needs the tag and the folded texts from above; the page is then chosen by this key.
    BuildKey(s);
    if (fd::DebugLevel() >= 4) fd::DebugPrintf("Search key is %.9s\n", s.key);
    const int p = PageForKey(s.indexNumber, s.key);
    // No page for the key is an empty result for a reader, but an error for a search that wants a
    // page to change.
    if (p < 0) return forUpdate ? kErrBadName : 0;
    if (Result r = LoadPage(s, p)) return r;
    return Walk(s, status, entry, true);
}

// A held second hit is handed out first, then the walk goes on behind it. Status stays 2 even for
// the last hit; the end shows as 0 on the following call.
Result ODRetrieveNext(ODRetrieval& s, int* status, ODEntry* entry) {
    if (s.pending) {
        s.pending = false;
        if (entry) *entry = s.pendingEntry;
        *status = 2;
        return 0;
    }
    // From here on the walk may pass into further pages, which an update search may not.
    s.forUpdate = false;
    Result r = Walk(s, status, entry, false);
    if (*status == 0) ReleasePage(s);
    return r;
}

Result ODParseNameQuery(ConstStringPtr query, int* status, ODEntry* entry, ODRetrieval& s, std::uint32_t flags) {
    *status = 0;
    unsigned char words[7][24];
    unsigned char raw[7][24];
    const int n0 = SplitWords(query, raw, 7, kODNameMax);
    int n = 0;
    for (int i = 0; i < n0; ++i) {
        std::uint8_t k[kKeySize];
        // Words that give a blank key could not be searched for and are dropped, apart from a lone
        // "*".
        TextKey(raw[i], true, k);
        if (!BlankKey(k) || (raw[i][0] == 1 && raw[i][1] == '*')) PCopy(words[n++], raw[i], kODNameMax);
    }
    // Built apart from s and assigned at the end, so nothing of an earlier search in s carries
    // over.
    ODRetrieval fresh;
    fresh.hidden = (flags & kODFlagHidden) != 0;
    fresh.kindMask = ODKindMask(flags);
    if ((flags & kODFlagKeepAttributes) && entry) {
        PCopy(fresh.templ.attributes, entry->attributes, kODAttrMax);
        fresh.filterAttributes = true;
    }
    if ((flags & kODFlagUserIdTemplate) && entry) PCopy(fresh.templ.userId, entry->userId, kODUserIdMax);
    // The whole query and the text after the second word, folded.
    {
        unsigned char whole[256];
        whole[0] = 0;
        for (int i = 0; i < n; ++i) {
            // The "*" is left out here so that ofMany does not look for it among the words of a
            // name.
            if (words[i][0] == 1 && words[i][1] == '*') continue;
            if (whole[0] && whole[0] < 41) whole[++whole[0]] = ' ';
            for (int j = 1; j <= words[i][0] && whole[0] < 41; ++j) whole[++whole[0]] = words[i][j];
        }
        Fold(fresh.wholeQuery, whole, 41);
        unsigned char rest[256];
        rest[0] = 0;
        for (int i = 2; i < n; ++i) {
            if (rest[0] && rest[0] < 41) rest[++rest[0]] = ' ';
            for (int j = 1; j <= words[i][0] && rest[0] < 41; ++j) rest[++rest[0]] = words[i][j];
        }
        Fold(fresh.restQuery, rest, 41);
    }
    // Without the final dot, "J." can match as the beginning of a first name such as "John".
    auto dropDot = [](unsigned char* w) {
        if (w[0] > 0 && w[w[0]] == '.') --w[0];
    };
    if (n == 1) {
        // A lone "*" leaves the templates empty, which matches any name. Another single word goes
        // into the last-name template, and singleWord lets first-name entries be compared with it
        // too.
        if (!(words[0][0] == 1 && words[0][1] == '*')) {
            PCopy(fresh.templ.lastName, words[0], kODNameMax);
            fresh.singleWord = true;
        }
    } else if (n >= 2) {
        PCopy(fresh.templ.firstName, words[0], kODNameMax);
        dropDot(fresh.templ.firstName);
        // First word, second word and last word become first name, initials and last name: "John Q
        // Public" gives "John", "Q" and "Public". Words between the second and the last take part
        // through wholeQuery.
        PCopy(fresh.templ.lastName, words[n - 1], kODNameMax);
        if (n >= 3) {
            PCopy(fresh.templ.initials, words[1], 23);
            ReduceInitials(fresh.templ.initials);
        }
    }
    s = fresh;
    s.nameRules = true;
    // A prefix search in mode 0, so the status tells a single match (1) from several (2).
    return ODFindFirst(kODLastName, s, status, entry, false, false, 0, flags & kODFlagExtended);
}

// An exact search in mode 0, so status 2 tells that a second entry has the same user id. The state
// is local and is released before the return.
Result ODFindByName(ConstStringPtr userId, int* status, ODEntry* entry, std::uint32_t flags) {
    *status = 0;
    ODRetrieval s;
    ODInitRetrieval(s);
    PCopy(s.templ.userId, userId, kODUserIdMax);
    Result r = ODFindFirst(kODUserId, s, status, entry, false, true, 0, flags & kODFlagExtended);
    ODAbortRetrieval(s);
    return r;
}

// Lists entries through the user-id index, from the given user-id prefix on. The name templates
// are cleared so they cannot narrow it. The attribute list is taken from the state's template, so
// the caller fills it before the call.
Result ODBeginNameSearch(int* status, ODEntry* entry, ODRetrieval& s, std::uint32_t flags) {
    s.kindMask = ODKindMask(flags);
    s.hidden = (flags & kODFlagHidden) != 0;
    s.filterAttributes = (flags & kODFlagKeepAttributes) != 0;
    if (!s.filterAttributes) s.templ.attributes[0] = 0;
    if ((flags & kODFlagUserIdTemplate) && entry) PCopy(s.templ.userId, entry->userId, kODUserIdMax);
    s.templ.lastName[0] = s.templ.firstName[0] = s.templ.initials[0] = 0;
    return ODFindFirst(kODUserId, s, status, entry, false, false, 0, flags & kODFlagExtended);
}

Result ODFindByUserID(std::uint32_t cid, int* status, ODEntry* entry, std::uint32_t flags) {
    *status = 0;
    // CID 0 in the template means "any" and would return an arbitrary entry, so it is answered as
    // not found.
    if (cid == 0) return 0;
    ODRetrieval s;
    ODInitRetrieval(s);
    s.templ.cid = cid;
    Result r = ODFindFirst(kODCid, s, status, entry, false, true, 0, flags & kODFlagExtended);
    ODAbortRetrieval(s);
    return r;
}

// Like ODFindByUserID, but the search stays in the caller's state, whose kind mask and hidden
// setting are overwritten.
Result ODFindByCIDInState(int* status, ODEntry* entry, ODRetrieval& s, std::uint32_t flags) {
    *status = 0;
    if (s.templ.cid == 0) return 0;
    s.kindMask = 0xFFFF;
    s.hidden = true;
    return ODFindFirst(kODCid, s, status, entry, false, true, 0, flags & kODFlagExtended);
}

// Sets the state's walk to just behind a known index entry, so ODRetrieveNext goes on from there.
// The work is done on a copy, and s changes only on success.
Result ODResumeAt(ODRetrieval& s, const ODEntry& entry) {
    const ODRetrieval saved = s;
    ODRetrieval r = s;
    r.templ = entry;
    r.templ.attributes[0] = 0;
    r.kindMask = 0xFFFF;
    r.hidden = true;
    r.filterAttributes = false;
    // The entry names its own place in the index: type in the high four bits of the tag, word
    // number in those of the flags.
    const int type = entry.tag >> 4;
    const int word = entry.flags >> 4;
    r.templ.flags &= 0x0F;
    if (type <= 1) {
        unsigned char w[16][24];
        const int n = SplitWords(entry.lastName, w, 15, kODNameMax);
        Fold(r.wholeQuery, entry.lastName, 41);
        // An entry of word n is keyed by that word, so the search must use it: word 2 of "Smith
        // Brown" is looked up as "Brown".
        if (word >= 1 && word <= n) PCopy(r.templ.lastName, w[word - 1], kODNameMax);
        else if (n > 0) PCopy(r.templ.lastName, w[0], kODNameMax);
    }
    // User id and initials are cleared where they are not the key, so they cannot reject the entry
    // sought.
    r.templ.userId[0] = type == 2 ? r.templ.userId[0] : 0;
    r.templ.initials[0] = 0;
    int status = 0;
    ODEntry found;
    // Mode 2 does not look ahead for a second hit, which leaves the position directly behind the
    // entry returned.
    Result rc = ODFindFirst(type, r, &status, &found, false, true, 2, true);
    while (rc == 0 && status != 0) {
        // The hit must be this very index entry.
        if (found.cid == entry.cid && (found.tag >> 4) == type && (found.flags >> 4) == word) break;
        rc = ODRetrieveNext(r, &status, &found);
    }
    if (rc != 0) return rc;
    if (status == 0) return kErrNotFound;
    // Only the place of the walk is taken over; template, key and filters stay those of the
    // interrupted search. A held entry belonged to the old position and is dropped.
    ODRetrieval back = saved;
    back.pageSet = r.pageSet;
    back.page = r.page;
    back.run = r.run;
    back.pageNumber = r.pageNumber;
    back.position = r.position;
    back.pending = false;
    back.index = r.index;
    back.indexNumber = r.indexNumber;
    s = back;
    return 0;
}

}  // namespace tw::directory
