/*
 * Looks words up in a compressed lexicon file while keeping only part of it in memory. Opening
 * reads and checks the header, the small words and the segment table; a segment's data is read by
 * loadSeg when a lookup or walk first needs it, and may be dropped again to stay within the
 * budget. SegmentSound checks the data on each load, because the functions that walk entries do no
 * bounds checks of their own. Find sends words of one or two characters to the small-words table
 * and longer ones to the segments of their first two characters. Walk hands whole segments to a
 * visitor as candidate words.
 */
#include "tw/spell/CompressedLexicon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "WordOrder.h"
#include "tw/spell/CharSet.h"
#include "tw/spell/Engine.h"
#include "tw/spell/Trace.h"

namespace tw::spell {
namespace {

// A file descriptor closed on scope exit.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    // A failed open leaves a negative descriptor here, which is not closed; users test fd before
    // reading.
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Repeats pread until all bytes are there, since one call may return fewer. Reaching the end of
// the file early counts as failure, so a truncated file is noticed here.
bool ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, offset);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Copies the bytes rather than casting the pointer, so the address needs no alignment. The value
// is in host order, which LexFormat.h requires to be little-endian.
std::uint32_t Get32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Checks a segment's data: counts, restart offsets and every entry. True when sound.
bool SegmentSound(const std::uint8_t* data, std::uint32_t size, std::uint32_t interval) {
    if (size < 8) return false;
    std::uint32_t count = Get32(data), restarts = Get32(data + 4);
    // Dividing the remaining size by 4 avoids the overflow that multiplying a huge restart count
    // could cause. Words without any restart are refused because a walk has to begin at one.
    if (restarts > count || restarts > (size - 8) / 4 || (count > 0 && restarts == 0)) return false;
    const std::uint8_t* entries = data + 8 + 4 * std::size_t(restarts);
    const std::size_t length = size - 8 - 4 * std::size_t(restarts);
    std::size_t pos = 0, prevLen = 0, nextRestart = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pos + 2 > length) return false;
        std::size_t shared = entries[pos], rest = entries[pos + 1];
        bool isRestart = nextRestart < restarts && Get32(data + 8 + 4 * nextRestart) == pos;
        if (isRestart) ++nextRestart;
        // Restarts must fall on exactly every interval-th entry, since WalkEntries works out the
        // entry number as r * interval. With interval 8 and 20 words they are entries 0, 8 and 16.
        if (isRestart != (i % interval == 0)) return false;
        // A restart shares nothing, and other entries share no more than the previous word holds.
        // The two key characters are not stored, so at most 61 remain of 63, and an empty rest
        // would be a word that belongs in the small-words table.
        if ((isRestart && shared != 0) || shared > prevLen || shared + rest > kMaxWord - 2 ||
            shared + rest == 0 || pos + 2 + rest > length)
            return false;
        pos += 2 + rest;
        prevLen = shared + rest;
    }
    // All restarts must have been met and no bytes may be left over.
    return nextRestart == restarts && pos == length;
}

// Walks the entries of a sound segment from restart r on; visit(rest) returns false to stop.
template <typename Visit>
void WalkEntries(const std::uint8_t* data, std::uint32_t r, std::uint32_t interval, Visit&& visit) {
    // The segment must have passed SegmentSound. Starting at a restart needs no earlier word,
    // because its entry is stored whole.
    std::uint32_t count = Get32(data), restarts = Get32(data + 4);
    const std::uint8_t* entries = data + 8 + 4 * std::size_t(restarts);
    std::size_t pos = restarts ? Get32(data + 8 + 4 * std::size_t(r)) : 0;
    char word[kMaxWord + 1];
    for (std::uint32_t i = r * interval; i < count; ++i) {
        std::size_t shared = entries[pos], rest = entries[pos + 1];
        // The shared characters are still in the buffer from the previous word, so only the rest
        // is copied: after "ample", an entry with 4 shared and the rest "y" gives "amply". The
        // view passed to visit is valid only until the next entry.
        std::memcpy(word + shared, entries + pos + 2, rest);
        pos += 2 + rest;
        if (!visit(std::string_view(word, shared + rest))) return;
    }
}

// The whole word at restart r.
std::string_view RestartWord(const std::uint8_t* data, std::uint32_t r) {
    // A restart shares no characters, so its word can be viewed in place without a buffer. The
    // view dies with the segment's data.
    std::uint32_t restarts = Get32(data + 4);
    const std::uint8_t* e = data + 8 + 4 * std::size_t(restarts) + Get32(data + 8 + 4 * std::size_t(r));
    return std::string_view(reinterpret_cast<const char*>(e + 2), e[1]);
}

}  // namespace

void DefaultCodingTable(std::uint8_t table[234]) {
    std::memset(table, 0, 234);
    const CharSetTables& cs = CharSet(0);
    int n = 0;
    // Code 0 is left out of the words' characters; in the small-words table a zero low byte marks
    // a word of one character.
    for (int c = 1; c < 256; ++c) {
        if (cs.IsAlnum(static_cast<unsigned char>(c)) || IsApostrophe(static_cast<unsigned char>(c)) || c == '-' ||
            c == '.')
            table[1 + n++] = static_cast<std::uint8_t>(c);
    }
    table[0] = static_cast<std::uint8_t>(n);
}

// Tests just the header's size and magic number, so a file accepted here can still be refused by
// Open.
bool CompressedLexicon::GetInfo(const std::string& path) {
    Fd f(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    CLexHeader h;
    return f.fd >= 0 && ReadAt(f.fd, &h, sizeof h, 0) && h.magic == kLexMagic;
}

// Fills a new object and moves it to out only after all checks have passed, so a failure leaves
// out as it was.
int CompressedLexicon::Open(const std::string& path, const std::string& display, std::uint32_t budget,
                            std::unique_ptr<CompressedLexicon>& out) {
    Fd f(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) {
        Trace("CLex_Open: file open(%s) failed", display.c_str());
        return kErrFileOpen;
    }
    struct stat st {};
    fstat(f.fd, &st);
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    auto lex = std::unique_ptr<CompressedLexicon>(new (std::nothrow) CompressedLexicon);
    if (!lex) {
        Trace("CLex_Open: out of memory");
        return kErrNoMemory;
    }
    CLexHeader& h = lex->header_;
    if (!ReadAt(f.fd, &h, sizeof h, 0)) {
        Trace("CLex_Open: error reading index header");
        return kErrBadLexicon;
    }
    if (h.magic != kLexMagic) {
        Trace("CLex_Open: unexpected lex version");
        return kErrBadLexicon;
    }
    // An interval of 0 would make SegmentSound divide by zero.
    if (h.segmentParam == 0 || h.segmentParam > kMaxRestartInterval) {
        Trace("CLex_Open: bad segment parameter %hu", h.segmentParam);
        return kErrBadLexicon;
    }
    if (h.smallWordCount > kMaxSmallWords) {
        Trace("CLex_Open: lex contains %hu small words", h.smallWordCount);
        return kErrBadLexicon;
    }
    lex->small_.resize(h.smallWordCount);
    if (h.smallWordCount && !ReadAt(f.fd, lex->small_.data(), 2u * h.smallWordCount, kLexHeaderSize)) {
        Trace("CLex_Open: error reading small-words table");
        return kErrBadLexicon;
    }
    // The end of all tables, in 64 bits: 100 small words and 50 segments give 2806 + 200 + 500 =
    // 3506. Segment data may not begin before this offset.
    const std::uint64_t tableEnd = kLexHeaderSize + 2ull * h.smallWordCount + 10ull * h.segmentCount;
    if (tableEnd > fileSize) {
        Trace("CLex_Open: error reading CLexSegHeader");
        return kErrSegmentHeader;
    }
    std::vector<CLexSegHeader> raw(h.segmentCount);
    if (h.segmentCount && !ReadAt(f.fd, raw.data(), 10u * h.segmentCount, kLexHeaderSize + 2 * h.smallWordCount)) {
        Trace("CLex_Open: error reading CLexSegHeader");
        return kErrSegmentHeader;
    }
    lex->segments_.resize(h.segmentCount);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const CLexSegHeader& s = raw[i];
        // Each segment must lie behind the tables and inside the file. Keys must rise strictly,
        // compared as 16-bit numbers with the first character high, because findSegment searches
        // them by halves and expects each pair once.
        if (s.offset < tableEnd || std::uint64_t(s.offset) + s.size > fileSize ||
            (i > 0 && (raw[i - 1].key[0] << 8 | raw[i - 1].key[1]) >= (s.key[0] << 8 | s.key[1]))) {
            Trace("CLex_Open: bad segment %c%c", s.key[0], s.key[1]);
            return kErrBadLexicon;
        }
        // Refusing an oversized segment now means that loadSeg can fit any single segment once the
        // others are dropped.
        if (budget && s.size > budget) {
            Trace("CLex_Open: segment size %ld > budget %ld", long(s.size), long(budget));
            return kErrNoMemory;
        }
        Segment& seg = lex->segments_[i];
        seg.offset = s.offset;
        seg.size = s.size;
        seg.lastUse = 0;
        seg.key[0] = s.key[0];
        seg.key[1] = s.key[1];
    }
    // Where each first character's segments start.
    for (std::size_t i = 0, c = 0; c <= 256; ++c) {
        while (i < raw.size() && raw[i].key[0] < c) ++i;
        // Entry c + 1 ends the range of character c, hence the extra entry 256. For the keys "ab",
        // "ad", "ca" the entries for a, b, c, d are 0, 2, 2, 3, so b has an empty range.
        lex->firstIndex_[c] = static_cast<std::uint16_t>(i);
    }
    // The descriptor is closed on return; loadSeg opens the file again by this path, so the file
    // must stay in place while the lexicon is in use.
    lex->path_ = path;
    lex->budget_ = budget;
    out = std::move(lex);
    return 0;
}

// Makes sure that a segment's data is in memory. Loading one segment can free the data of others,
// so pointers or views into another segment must not be kept across this call.
int CompressedLexicon::loadSeg(Segment& seg) {
    // Stamped before the early return, so that using a segment already in memory also counts as
    // recent use.
    seg.lastUse = ++useClock_;
    if (seg.data) return 0;
    if (budget_) {
        // Let go of the least recently used segments until this one fits.
        while (loadedBytes_ + seg.size > budget_) {
            // One segment goes per round. With a budget of 100000, segments of 40000 (older) and
            // 50000 loaded and 30000 wanted, the older one is dropped and the total becomes 80000.
            Segment* oldest = nullptr;
            for (Segment& s : segments_)
                if (s.data && &s != &seg && (!oldest || s.lastUse < oldest->lastUse)) oldest = &s;
            if (!oldest) break;
            oldest->data.reset();
            loadedBytes_ -= oldest->size;
        }
    }
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[seg.size ? seg.size : 1]);
    if (!data) {
        Trace("loadSeg: out of memory");
        return kErrNoMemory;
    }
    Fd f(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) {
        Trace("loadSeg: error opening %s", path_.c_str());
        return kErrFileOpen;
    }
    if (lseek(f.fd, seg.offset, SEEK_SET) < 0) {
        Trace("loadSeg: seek error");
        return kErrBadLexicon;
    }
    if (!ReadAt(f.fd, data.get(), seg.size, seg.offset)) {
        Trace("loadSeg: read error");
        return kErrBadLexicon;
    }
    if (!SegmentSound(data.get(), seg.size, header_.segmentParam)) {
        Trace("loadSeg: bad segment %c%c", seg.key[0], seg.key[1]);
        return kErrBadLexicon;
    }
    // The data is attached and counted only after it has passed the check. A failed load leaves
    // this segment unloaded, though segments dropped to make room stay dropped.
    seg.data = std::move(data);
    loadedBytes_ += seg.size;
    return 0;
}

// firstIndex_ narrows the search to segments with the first character c0; the second character is
// then found by halving. Null means that no word of three or more characters begins with this
// exact pair.
CompressedLexicon::Segment* CompressedLexicon::findSegment(std::uint8_t c0, std::uint8_t c1) {
    auto begin = segments_.begin() + firstIndex_[c0], end = segments_.begin() + firstIndex_[c0 + 1];
    auto it = std::lower_bound(begin, end, c1, [](const Segment& s, std::uint8_t k) { return s.key[1] < k; });
    return it != end && it->key[1] == c1 ? &*it : nullptr;
}

// An entry is the first character times 256 plus the second: "at" is 0x6174 and "a" is 0x6100. The
// search relies on the table's ascending order.
bool CompressedLexicon::findSmall(std::uint16_t entry) const { return std::binary_search(small_.begin(), small_.end(), entry); }

// Takes the word without its two key characters and returns 1, 0 or a negative load error. Find
// has limited the length, so the folded form fits its buffer.
int CompressedLexicon::findInSegment(Segment& seg, std::string_view rest, bool caseSensitive) {
    if (int rc = loadSeg(seg); rc < 0) return rc;
    const std::uint8_t* data = seg.data.get();
    char foldedText[kMaxWord + 1];
    const std::uint8_t* lower = CharSet(0).lower;
    for (std::size_t i = 0; i < rest.size(); ++i) foldedText[i] = static_cast<char>(lower[static_cast<unsigned char>(rest[i])]);
    const std::string_view folded(foldedText, rest.size());
    std::uint32_t restarts = Get32(data + 4);
    // The last restart whose word sorts before rest's lower-case form.
    std::uint32_t lo = 0, hi = restarts;
    while (hi - lo > 1) {
        std::uint32_t mid = (lo + hi) / 2;
        // A restart equal to the word moves hi, not lo, because other spellings that differ only
        // in case may stand just before it. Among the restarts "able", "mile", "tone", a search
        // for "mile" therefore starts its walk at "able".
        if (FoldCompareToFolded(RestartWord(data, mid), folded) < 0)
            lo = mid;
        else
            hi = mid;
    }
    bool found = false;
    WalkEntries(data, lo, header_.segmentParam, [&](std::string_view w) {
        int d = FoldCompareToFolded(w, folded);
        // Words are ordered by lower-case form, so the first one beyond the target ends the walk.
        // Equal forms are all tried, as a case-sensitive search may need the second of "Mile" and
        // "mile".
        if (d > 0) return false;
        if (d == 0 && (!caseSensitive || w == rest)) found = true;
        return !found;
    });
    return found ? 1 : 0;
}

int CompressedLexicon::Find(std::string_view word, bool caseSensitive) {
    if (word.empty() || word.size() > kMaxWord) return 0;
    const CharSetTables& cs = CharSet(0);
    auto u = [](char c) { return static_cast<std::uint8_t>(c); };
    // Slot 0 is the character as written and slot 1 its other case. When both are equal, as for a
    // digit or a case-sensitive search, there is one variant.
    std::uint8_t v0[2] = {u(word[0]), caseSensitive ? u(word[0]) : cs.Lower(u(word[0]))};
    if (!caseSensitive && v0[1] == v0[0]) v0[1] = cs.Upper(v0[0]);
    // Small words are compared whole, with 0 standing for the missing second character of a
    // one-character word.
    if (word.size() <= 2) {
        std::uint8_t c1 = word.size() == 2 ? u(word[1]) : 0;
        std::uint8_t v1[2] = {c1, caseSensitive ? c1 : cs.Lower(c1)};
        if (!caseSensitive && v1[1] == v1[0]) v1[1] = cs.Upper(c1);
        for (std::uint8_t a : v0)
            for (std::uint8_t b : v1)
                if (findSmall(static_cast<std::uint16_t>(a << 8 | b))) return 1;
        return 0;
    }
    std::uint8_t v1[2] = {u(word[1]), caseSensitive ? u(word[1]) : cs.Lower(u(word[1]))};
    if (!caseSensitive && v1[1] == v1[0]) v1[1] = cs.Upper(v1[0]);
    // Segment keys keep their case, so ignoring case can mean up to four segments: "Paris" tries
    // Pa, PA, pa and pA.
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && v0[1] == v0[0]) break;
        for (int j = 0; j < 2; ++j) {
            if (j == 1 && v1[1] == v1[0]) break;
            if (Segment* seg = findSegment(v0[i], v1[j])) {
                int rc = findInSegment(*seg, word.substr(2), caseSensitive);
                // A load error ends the search as a hit does, so the caller does not take an
                // unreadable segment for a missing word.
                if (rc != 0) return rc;
            }
        }
    }
    return 0;
}

// Puts the key characters back in front of each stored rest. The segment must already be loaded,
// and visit must copy a word it wants to keep, because the buffer is reused.
void CompressedLexicon::walkSegment(const Segment& seg, const std::function<void(std::string_view)>& visit) const {
    char word[kMaxWord + 1];
    word[0] = static_cast<char>(seg.key[0]);
    word[1] = static_cast<char>(seg.key[1]);
    WalkEntries(seg.data.get(), 0, header_.segmentParam, [&](std::string_view rest) {
        std::memcpy(word + 2, rest.data(), rest.size());
        visit(std::string_view(word, rest.size() + 2));
        return true;
    });
}

// Visits all small words whatever the depth. Depth 0 adds the segments with the same two first
// letters or those two swapped, depth 1 those with the same first letter, and depth 2 all of them.
// So "hte" at depth 0 also reaches the "th" words.
int CompressedLexicon::Walk(std::string_view word, int depth, const std::function<void(std::string_view)>& visit) {
    for (std::uint16_t e : small_) {
        char w[2] = {static_cast<char>(e >> 8), static_cast<char>(e & 0xFF)};
        visit(std::string_view(w, w[1] ? 2 : 1));
    }
    const CharSetTables& cs = CharSet(0);
    auto low = [&](char c) { return cs.Lower(static_cast<unsigned char>(c)); };
    for (Segment& seg : segments_) {
        // Must come first: a word shorter than two characters takes all segments, so the tests
        // below can read word[0] and word[1].
        bool chosen = depth >= 2 || word.size() < 2;
        if (!chosen && low(word[0]) == cs.Lower(seg.key[0]))
            chosen = depth >= 1 || low(word[1]) == cs.Lower(seg.key[1]);
        // Two first letters swapped.
        if (!chosen && low(word[1]) == cs.Lower(seg.key[0]) && low(word[0]) == cs.Lower(seg.key[1])) chosen = true;
        if (!chosen) continue;
        // Visit must not look words up in this lexicon, as loading another segment under a budget
        // could free the one being walked. An error here comes after earlier words have already
        // been visited.
        if (int rc = loadSeg(seg); rc < 0) return rc;
        walkSegment(seg, visit);
    }
    return 0;
}

// With a budget smaller than the whole lexicon, later segments push out earlier ones, so success
// does not mean that all are in memory at once.
int CompressedLexicon::LoadAll() {
    for (Segment& seg : segments_)
        if (int rc = loadSeg(seg); rc < 0) return rc;
    return 0;
}

// An estimate that leaves out the path's text and spare vector capacity; loadedBytes_ makes it
// rise and fall as segments come and go.
std::size_t CompressedLexicon::MemoryBytes() const {
    return sizeof *this + small_.size() * 2 + segments_.size() * sizeof(Segment) + loadedBytes_;
}

}  // namespace tw::spell
