/*
 * Keeps a sorted word list in memory and mirrors it in a text file: a sentinel line, then one
 * entry to a line, with a colon before the replacement where the type has one. Opening a file
 * parses and checks all of it, and one bad line refuses the whole lexicon. Each change to an open
 * lexicon is made in memory first and then saved by rewriting the file, unless the lexicon has no
 * path and lives in memory alone.
 */
#include "tw/spell/TextLexicon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "WordOrder.h"
#include "tw/spell/Engine.h"
#include "tw/spell/Trace.h"

namespace tw::spell {
namespace {

// A word or replacement fits a line: 1 to 63 characters, no control characters, no ':'.
bool ValidText(std::string_view s) {
    if (s.empty() || s.size() > kMaxWord) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F || c == ':') return false;
    return true;
}

// Reads the sentinel "#LID <language> <type> <number>"; true with the fields.
bool ParseSentinel(std::string_view line, std::int16_t* type, std::uint16_t* language) {
    std::string s(line.substr(0, 80));
    unsigned lang = 0, t = 0;
    unsigned long number = 0;
    int used = 0;
    // sscanf needs a zero-ended copy, and a line over 80 characters is caught because its copy is
    // shorter. used must reach the end, so trailing text is refused. The number is parsed but not
    // compared with the entries.
    if (s.size() != line.size() || std::sscanf(s.c_str(), "#LID %u %u %lu%n", &lang, &t, &number, &used) != 3 ||
        static_cast<std::size_t>(used) != s.size() || lang > 0xFFFF || t > 3)
        return false;
    *type = static_cast<std::int16_t>(t);
    *language = static_cast<std::uint16_t>(lang);
    return true;
}

std::string_view NextLine(std::string_view& image) {
    std::size_t end = image.find('\n');
    // Without a line feed, end is npos and substr takes all that is left, so the last line needs
    // no line end.
    std::string_view line = image.substr(0, end);
    image.remove_prefix(end == std::string_view::npos ? image.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// What a trace may show of a line from a file: at most 63 characters.
std::string Shown(std::string_view line) { return std::string(line.substr(0, kMaxWord)); }

}  // namespace

int TextLexicon::Parse(std::string_view image, const char* function) {
    std::string_view first = NextLine(image);
    if (!ParseSentinel(first, &type_, &language_)) {
        Trace("%s: bad sentinel line: %s", function, Shown(first).c_str());
        return kErrBadLexicon;
    }
    entries_.clear();
    while (!image.empty()) {
        std::string_view line = NextLine(image);
        if (line.empty()) continue;
        std::string_view word = line, replacement;
        if (hasReplacement()) {
            // The first colon splits the line; a second one lands in the replacement, where
            // ValidText refuses it.
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                Trace("%s: missing replacement: %s", function, Shown(line).c_str());
                return kErrBadLexicon;
            }
            word = line.substr(0, colon);
            replacement = line.substr(colon + 1);
        }
        if (!ValidText(word) || (hasReplacement() && !ValidText(replacement))) {
            Trace("%s: bad line: %s", function, Shown(line).c_str());
            return kErrBadLexicon;
        }
        // insert puts each word in its sorted place, so the file may be in any order; of two lines
        // with the same word, the later replacement wins.
        if (int rc = insert(word, replacement, function); rc < 0) return rc;
    }
    return 0;
}

int TextLexicon::GetInfo(const std::string& path, const std::string& display, std::int16_t* type,
                         std::uint16_t* language) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kErrFileOpen;
    // A sentinel may have 80 characters, so 81 bytes hold it with the first byte of its line end.
    char buffer[82] = {};
    in.read(buffer, sizeof buffer - 1);
    std::string_view image(buffer, static_cast<std::size_t>(in.gcount()));
    std::string_view line = NextLine(image);
    if (!ParseSentinel(line, type, language)) {
        Trace("TLex_GetInfo: bad sentinel line: %s", Shown(line).c_str());
        return kErrBadLexicon;
    }
    return 0;
}

int TextLexicon::Open(const std::string& path, const std::string& display, std::unique_ptr<TextLexicon>& out) {
    std::string image;
    if (!ReadWhole(path, image)) {
        Trace("TLex_Open: file open(%s) failed", display.c_str());
        return kErrFileOpen;
    }
    auto lex = std::unique_ptr<TextLexicon>(new (std::nothrow) TextLexicon);
    if (!lex) {
        Trace("growLex: out of memory");
        return kErrNoMemory;
    }
    if (int rc = lex->Parse(image, "loadLexFile"); rc < 0) return rc;
    lex->path_ = path;
    lex->display_ = display;
    out = std::move(lex);
    return 0;
}

int TextLexicon::Create(const std::string& path, const std::string& display, std::int16_t type,
                        std::uint16_t language, std::unique_ptr<TextLexicon>& out) {
    auto lex = std::make_unique<TextLexicon>();
    lex->type_ = type;
    lex->language_ = language;
    if (!path.empty()) {
        // O_EXCL makes the test for an existing file and its creation one step, so a lexicon
        // already there is not overwritten.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) {
            Trace("TLex_Create: %s exists", display.c_str());
            return kErrFileExists;
        }
        if (fd < 0) {
            Trace("TLex_Create: file open(%s) error", display.c_str());
            return kErrFileOpen;
        }
        char line[64];
        // This has the form Image gives an empty lexicon, such as "#LID 1033 1 0" for type 1.
        int n = std::snprintf(line, sizeof line, "%cLID %04hu %hd %d\r\n", '#', language, type, 0);
        bool ok = write(fd, line, static_cast<std::size_t>(n)) == n;
        close(fd);
        if (!ok) {
            // A file left behind here would make the next Create report that it exists.
            unlink(path.c_str());
            Trace("saveLexFile: file write err");
            return kErrFileWrite;
        }
        lex->path_ = path;
        lex->display_ = display;
    }
    out = std::move(lex);
    return 0;
}

bool TextLexicon::Find(std::string_view word, bool caseSensitive, std::string_view* replacement) const {
    // The entries are sorted by WordCompare, so that order must keep words equal under FoldCompare
    // side by side for this search to work. The loop walks that run: with caseSensitive only the
    // exact spelling counts, otherwise the first one is taken.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), word,
                               [](const Entry& e, std::string_view w) { return FoldCompare(e.word, w) < 0; });
    for (; it != entries_.end() && FoldCompare(it->word, word) == 0; ++it) {
        if (!caseSensitive || it->word == word) {
            // The view points into the entry, so it holds only until the list changes.
            if (replacement) *replacement = it->replacement;
            return true;
        }
    }
    return false;
}

int TextLexicon::insert(std::string_view word, std::string_view replacement, const char* function) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), word,
                               [](const Entry& e, std::string_view w) { return WordCompare(e.word, w) < 0; });
    // An exact match takes the new replacement in place; another capitalisation becomes an entry
    // of its own.
    if (it != entries_.end() && it->word == word) {
        it->replacement = replacement;
        return 0;
    }
    try {
        entries_.insert(it, Entry{std::string(word), std::string(replacement)});
    } catch (const std::bad_alloc&) {
        Trace("growLex: out of memory");
        return kErrNoMemory;
    }
    return 0;
}

int TextLexicon::Add(std::string_view word, std::string_view replacement) {
    if (!ValidText(word) || (hasReplacement() && !ValidText(replacement))) {
        Trace("TLex_Add: bad word %s", Shown(word).c_str());
        return kErrBadLexicon;
    }
    // A replacement passed for a type without one is dropped. The word is in memory before the
    // save, so an error from the save doesn't take it out again.
    if (int rc = insert(word, hasReplacement() ? replacement : std::string_view(), "TLex_Add"); rc < 0) return rc;
    return syncLexFile();
}

int TextLexicon::Delete(std::string_view word) {
    // Deletes by exact spelling, capitals included, even where Find would accept another case.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.word == word; });
    if (it == entries_.end()) {
        Trace("TLex_Delete: %s not found", Shown(word).c_str());
        return kErrBadLexicon;
    }
    entries_.erase(it);
    return syncLexFile();
}

int TextLexicon::Clear() {
    entries_.clear();
    return syncLexFile();
}

std::string TextLexicon::Image() const {
    char sentinel[64];
    std::snprintf(sentinel, sizeof sentinel, "%cLID %04hu %hd %lu\r\n", '#', language_, type_,
                  static_cast<unsigned long>(entries_.size()));
    std::string image = sentinel;
    for (const Entry& e : entries_) {
        image += e.word;
        if (hasReplacement()) image += ":" + e.replacement;
        image += "\r\n";
    }
    return image;
}

void TextLexicon::ForEach(const std::function<void(std::string_view)>& visit) const {
    for (const Entry& e : entries_) visit(e.word);
}

int TextLexicon::syncLexFile() { return path_.empty() ? 0 : saveLexFile(); }

int TextLexicon::saveLexFile() {
    std::size_t slash = path_.rfind('/');
    // The temporary file goes in the lexicon's own directory, because rename can replace a file in
    // one step only within a file system. A reader then finds either the old list or the new one.
    std::string temp = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + "AAAASPE.XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        Trace("saveLexFile: error opening %s", temp.c_str());
        return kErrFileOpen;
    }
    const std::string image = Image();
    // mkstemp makes the file readable by its owner alone, and rename would carry that mode over to
    // the lexicon.
    fchmod(fd, 0644);
    // The data must reach the disk before the rename, or a crash could leave the lexicon's name on
    // an incomplete file.
    bool ok = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) && fsync(fd) == 0;
    // close stands first in the expression so that it runs even when the write has failed.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path_.c_str()) != 0) {
        unlink(temp.c_str());
        Trace("saveLexFile: file write err");
        return kErrFileWrite;
    }
    return 0;
}

}  // namespace tw::spell
