/*
 * Builds a compressed lexicon from sorted word lists, holding the longer words of just one segment
 * in memory at a time. LexSqInit opens a temporary file, and LexSqFile passes each line to
 * AddWord, which keeps words of one or two bytes in a list and groups longer ones by their first
 * two bytes. When that pair changes, the finished group is prefix-compressed and appended to the
 * temporary file. LexSqEnd flushes the last group, puts header, small words, segment table and
 * data together in a second file and renames it to the target. Abort drops all of this at any
 * stage.
 */
#include "tw/spell/LexBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>

#include "WordOrder.h"
#include "tw/platform/Clock.h"
#include "tw/spell/Engine.h"
#include "tw/spell/Trace.h"

namespace tw::spell {
namespace {

// write may take fewer bytes than it was given, so the loop carries on from where it stopped. A
// size of 0 succeeds without a call, which covers an empty list of small words.
bool WriteAll(int fd, const void* data, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The bytes go out in the machine's own order, as do the structures LexSqEnd writes.
void Put32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// A file made with mkstemp beside path ("<folder>/<stem>XXXXXX"); -1 on failure.
int TempBeside(const std::string& path, const char* stem, std::string& temp) {
    // LexSqEnd renames such a file to the target, and rename cannot cross file systems, so the
    // file has to be in the target's folder. mkstemp replaces the X's in temp, which leaves the
    // caller with the real name.
    std::size_t slash = path.rfind('/');
    temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + stem + "XXXXXX";
    return mkstemp(temp.data());
}

}  // namespace

LexBuilder::~LexBuilder() { Abort(); }

// A tempFd_ of -1 means that no build is under way; LexSqFile and LexSqEnd test for it. This makes
// a repeated call harmless, and the destructor, LexSqInit and a successful LexSqEnd all use it to
// clean up.
void LexBuilder::Abort() {
    if (tempFd_ >= 0) {
        close(tempFd_);
        unlink(tempPath_.c_str());
    }
    tempFd_ = -1;
    small_.clear();
    segments_.clear();
    current_.clear();
    previous_.clear();
    tempSize_ = 0;
}

int LexBuilder::LexSqInit(const std::string& target, const std::string& maker) {
    Abort();
    tempFd_ = TempBeside(target, "LEXSQ", tempPath_);
    if (tempFd_ < 0) {
        Trace("LexSqInit: can't open %s", tempPath_.c_str());
        return kErrFileOpen;
    }
    target_ = target;
    maker_ = maker;
    DefaultCodingTable(coding_);
    std::fill(std::begin(allowed_), std::end(allowed_), false);
    // The first entry of the coding table is a count and the characters follow it. Only those may
    // occur in words.
    for (int i = 0; i < coding_[0]; ++i) allowed_[coding_[1 + i]] = true;
    // One flag for each two-byte key, 256 times 256.
    usedKeys_.assign(65536, false);
    return 0;
}

// Takes one non-empty word; LexSqFile skips blank lines before calling.
int LexBuilder::AddWord(std::string_view word) {
    std::string shown(word.substr(0, 80));
    if (word.size() > kMaxWord) {
        Trace("LexSqFile: word %s too long", shown.c_str());
        return kErrBadLexicon;
    }
    for (unsigned char c : word) {
        if (!allowed_[c]) {
            Trace("LexSqFile: invalid word: %s ", shown.c_str());
            return kErrBadLexicon;
        }
    }
    // Words must rise strictly in byte order, so a repeated word is refused too. The order keeps
    // words with the same first two bytes together, which the segments depend on.
    if (!previous_.empty() && word <= std::string_view(previous_)) {
        Trace("LexSqFile: %s <= %s", shown.c_str(), previous_.c_str());
        return kErrBadLexicon;
    }
    previous_.assign(word);
    auto u = [&](std::size_t i) { return static_cast<std::uint8_t>(word[i]); };
    if (word.size() <= 2) {
        if (small_.size() >= kMaxSmallWords) {
            Trace("LexSqFile: too many small words (%s)", shown.c_str());
            return kErrBadLexicon;
        }
        // Packs the word into 16 bits with the first byte on top: "ab" becomes 0x6162 and "a"
        // becomes 0x6100, so a single letter sorts before the pairs that begin with it.
        small_.push_back(static_cast<std::uint16_t>(u(0) << 8 | (word.size() == 2 ? u(1) : 0)));
        return 0;
    }
    if (segments_.empty() || segments_.back().key[0] != u(0) || segments_.back().key[1] != u(1)) {
        if (int rc = addSegment(u(0), u(1)); rc < 0) return rc;
    }
    // The first two bytes are already the segment's key, so "cat" is stored as "t" under "ca".
    current_.emplace_back(word.substr(2));
    return 0;
}

int LexBuilder::LexSqFile(const std::string& path) {
    if (tempFd_ < 0) return kErrFileOpen;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Trace("LexSqFile: can't open %s", path.c_str());
        return kErrFileOpen;
    }
    // Each list is in order on its own.
    previous_.clear();
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of lists with CR LF line ends; AddWord would otherwise see it
        // as part of the word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (int rc = AddWord(line); rc < 0) return rc;
    }
    return 0;
}

int LexBuilder::addSegment(std::uint8_t c0, std::uint8_t c1) {
    // Must come before the push_back below, because flushSegment writes its size into the last
    // header, which is still that of the old segment.
    if (int rc = flushSegment(); rc < 0) return rc;
    // A segment is one unbroken run in the temporary file and cannot be reopened. If an earlier
    // list went from "ca" on to "co", a later list with "cat" fails here.
    if (usedKeys_[c0 << 8 | c1]) {
        Trace("addSegment: duplicate segment %c%c", c0, c1);
        return kErrBadLexicon;
    }
    usedKeys_[c0 << 8 | c1] = true;
    // The offset counts from the start of the temporary file until LexSqEnd moves it; the size is
    // 0 until the flush.
    segments_.push_back(CLexSegHeader{static_cast<std::uint32_t>(tempSize_), 0, {c0, c1}});
    return 0;
}

int LexBuilder::flushSegment() {
    if (segments_.empty() || current_.empty()) return 0;
    // WordCompare sets the order within a segment, which need not be the byte order AddWord
    // checked.
    std::sort(current_.begin(), current_.end(),
              [](const std::string& a, const std::string& b) { return WordCompare(a, b) < 0; });
    const std::uint32_t count = static_cast<std::uint32_t>(current_.size());
    // Rounds up, so a last group that is not full still gets a restart: with an interval of 16, 33
    // words would need 3.
    const std::uint32_t restarts = (count + kRestartInterval - 1) / kRestartInterval;
    std::string entries, head;
    Put32(head, count);
    Put32(head, restarts);
    std::string_view prev;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view w = current_[i];
        std::size_t shared = 0;
        if (i % kRestartInterval == 0) {
            // The first word of each group is stored whole, with shared at 0, so reading can begin
            // there. The offset counts from the first entry, not from the start of the segment.
            Put32(head, static_cast<std::uint32_t>(entries.size()));
        } else {
            while (shared < prev.size() && shared < w.size() && prev[shared] == w[shared]) ++shared;
        }
        // An entry is the shared length, the remaining length and the remaining bytes: "ble" after
        // "bin" gives 1, 2 and "le". Each length has one byte, so kMaxWord must not go above 257,
        // two of which are the key.
        entries += static_cast<char>(shared);
        entries += static_cast<char>(w.size() - shared);
        entries.append(w.substr(shared));
        prev = w;
    }
    head += entries;
    // Offsets have 32 bits. This limit leaves 64 KiB for what goes in front of the data; LexSqEnd
    // tests the exact sum.
    if (tempSize_ + head.size() > 0xFFFF0000u || !WriteAll(tempFd_, head.data(), head.size())) {
        Trace("LexSqEnd: write error copying seg data");
        return kErrFileWrite;
    }
    segments_.back().size = static_cast<std::uint32_t>(head.size());
    tempSize_ += head.size();
    current_.clear();
    return 0;
}

int LexBuilder::LexSqEnd() {
    if (tempFd_ < 0) return kErrFileOpen;
    if (int rc = flushSegment(); rc < 0) return rc;
    // Lists read one after another may each start over in the alphabet.
    std::sort(small_.begin(), small_.end());
    small_.erase(std::unique(small_.begin(), small_.end()), small_.end());
    // Only the headers are put in key order. The data stays in the order it was written, and each
    // header's offset still leads to it.
    std::sort(segments_.begin(), segments_.end(), [](const CLexSegHeader& a, const CLexSegHeader& b) {
        return (a.key[0] << 8 | a.key[1]) < (b.key[0] << 8 | b.key[1]);
    });
    CLexHeader h{};
    char date[16];
    std::time_t now = static_cast<std::time_t>(tw::platform::CurrentClock().UnixSeconds());
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    std::snprintf(h.banner, sizeof h.banner, "SPE Lexicon %lx %s\r%.180s\r\n", static_cast<unsigned long>(kLexMagic),
                  date, maker_.c_str());
    h.magic = kLexMagic;
    h.smallWordCount = static_cast<std::uint16_t>(small_.size());
    h.segmentCount = static_cast<std::uint16_t>(segments_.size());
    h.segmentParam = kRestartInterval;
    std::memcpy(h.codingTable1, coding_, sizeof coding_);
    if (segments_.size() > 0xFFFF) {
        Trace("LexSqEnd: error writing hdr");
        return kErrBadLexicon;
    }

    std::string out;
    // The target is not touched until the rename, so a failure before that leaves an existing
    // lexicon as it was.
    int fd = TempBeside(target_, ".lexnew", out);
    if (fd < 0) {
        Trace("LexSqEnd: can't open %s", target_.c_str());
        return kErrFileOpen;
    }
    auto fail = [&](const char* text) {
        Trace("%s", text);
        close(fd);
        unlink(out.c_str());
        return kErrFileWrite;
    };
    if (!WriteAll(fd, &h, sizeof h)) return fail("LexSqEnd: error writing hdr");
    if (!WriteAll(fd, small_.data(), small_.size() * 2)) return fail("LexSqEnd: error writing smallWords");
    const std::uint64_t dataStart = sizeof h + small_.size() * 2 + segments_.size() * sizeof(CLexSegHeader);
    if (dataStart + tempSize_ > 0xFFFFFFFFu) return fail("LexSqEnd: error writing segHeader");
    std::vector<CLexSegHeader> final = segments_;
    // The data follows the header, the small words and the table, so a segment at offset 0 of the
    // temporary file begins at dataStart in the finished one.
    for (CLexSegHeader& s : final) s.offset += static_cast<std::uint32_t>(dataStart);
    if (!WriteAll(fd, final.data(), final.size() * sizeof(CLexSegHeader)))
        return fail("LexSqEnd: error writing segHeader");
    std::vector<char> buffer(1 << 16);
    for (std::uint64_t pos = 0; pos < tempSize_;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), tempSize_ - pos));
        if (pread(tempFd_, buffer.data(), n, static_cast<off_t>(pos)) != static_cast<ssize_t>(n))
            return fail("LexSqEnd: error reading segHdr");
        if (!WriteAll(fd, buffer.data(), n)) return fail("LexSqEnd: write error copying seg data");
        pos += n;
    }
    // mkstemp makes files that only their owner can read; the finished lexicon is to be readable
    // by others as well.
    fchmod(fd, 0644);
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    if (fsync(fd) != 0 || close(fd) != 0) {
        unlink(out.c_str());
        Trace("LexSqEnd: write error copying seg data");
        return kErrFileWrite;
    }
    if (rename(out.c_str(), target_.c_str()) != 0) {
        unlink(out.c_str());
        Trace("LexSqEnd: can't open %s", target_.c_str());
        return kErrFileOpen;
    }
    // Removes the segment file and clears the lists; the next build has to begin with LexSqInit.
    Abort();
    return 0;
}

}  // namespace tw::spell
