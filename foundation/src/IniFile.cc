// The INI text reader and writer.
#include "tw/foundation/IniFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/CFile.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/KeyWords.h"
#include "tw/foundation/PStr.h"

namespace tw::foundation {

namespace {

// Longer section names and keywords are cut to this length in the token's text, but the token's
// span still covers them whole.
constexpr std::size_t kMaxName = 99;

// The span and the text can differ: a quoted value's span includes its quotes and raw escapes,
// while its text holds the decoded characters. Edits must use the span.
struct Token {
    int kind = kIniEnd;
    std::size_t start = 0, end = 0;  // source span
    std::string text;                // names and values, escapes applied
    bool lineStart = false;          // first token of its line
};

bool NameEqual(const std::string& a, const char* b) { return StrEquals(a.c_str(), b, false) == 1; }

// Splits INI text into tokens from a given offset. It keeps a reference to the string, so the
// string must outlive the lexer and stay unchanged, and it adds the line breaks it passes to the
// caller's counter.
class Lexer {
public:
    Lexer(const std::string& s, std::size_t pos, int* lines) : s_(s), p_(pos), lines_(lines) {
        // Starting in the middle of a line, for example just after a section's closing bracket,
        // must not make the next token look like the first of its line.
        lineStart_ = pos == 0 || s[pos - 1] == '\n' || s[pos - 1] == '\r';
    }

    Token Next() {
        SkipBlank();
        Token t;
        t.start = p_;
        // Taken after blanks and comments are skipped, so an indented keyword or section still
        // counts as first on its line.
        t.lineStart = lineStart_;
        lineStart_ = false;
        if (p_ >= s_.size()) {
            t.kind = kIniEnd;
            t.end = p_;
            return t;
        }
        const char c = s_[p_];
        if (c == '\n' || c == '\r') {
            ++p_;
            // CR LF or LF CR is one break; two equal characters are two breaks.
            if (p_ < s_.size() && (s_[p_] == '\n' || s_[p_] == '\r') && s_[p_] != c) ++p_;
            ++*lines_;
            lineStart_ = true;
            t.kind = kIniLineBreak;
        } else if (c == '"') {
            ++p_;
            t.kind = kIniQuoted;
            // Quoted text has no length limit, and without a closing quote it ends at the line
            // break.
            t.text = Escaped('"', std::string::npos);
        } else if (c == '[') {
            ++p_;
            t.kind = kIniSection;
            t.text = Escaped(']', kMaxName);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && p_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_ + 1])))) {
            // Digits and dots are taken together, so 1.2.3 is one token, while 12abc gives the
            // number 12 and then the keyword abc. A minus sign starts a number only when a digit
            // follows it.
            t.kind = kIniNumber;
            ++p_;
            while (p_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[p_])) || s_[p_] == '.')) ++p_;
            t.text = s_.substr(t.start, p_ - t.start);
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.kind = kIniKeyword;
            ++p_;
            // Punctuation belongs to the word, the equals sign included, so "a=1" is a single
            // keyword while "a = 1" is a keyword and a number. This is why the writers below put a
            // space before the equals sign.
            while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || std::ispunct(static_cast<unsigned char>(s_[p_]))))
                ++p_;
            t.text = s_.substr(t.start, std::min(p_ - t.start, kMaxName));
        } else {
            // Any other character is a token of its own whose kind is its character code.
            t.kind = static_cast<unsigned char>(c);
            ++p_;
        }
        t.end = p_;
        return t;
    }

    std::size_t Position() const { return p_; }

private:
    // Skips what carries no meaning between tokens. The equals sign counts as blank, so a keyword
    // is followed directly by its value. A # comment stops short of its line break, which still
    // becomes a token, whereas a block comment or a joined line swallows the breaks inside it.
    void SkipBlank() {
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == ' ' || c == '\t' || c == '=' || c == '\0') {
                ++p_;
            } else if (c == '#') {
                while (p_ < s_.size() && s_[p_] != '\n' && s_[p_] != '\r') ++p_;
            } else if (c == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '*') {
                p_ += 2;
                while (p_ < s_.size() && !(s_[p_] == '*' && p_ + 1 < s_.size() && s_[p_ + 1] == '/')) {
                    // For CR LF only the LF is counted, so the pair adds one line and not two.
                    if (s_[p_] == '\n' || (s_[p_] == '\r' && !(p_ + 1 < s_.size() && s_[p_ + 1] == '\n'))) ++*lines_;
                    ++p_;
                }
                // A comment left open runs to the end of the text; the clamp keeps the position
                // from passing it.
                p_ = std::min(p_ + 2, s_.size());
            } else if (c == '\\' && p_ + 1 < s_.size() && (s_[p_ + 1] == '\n' || s_[p_ + 1] == '\r')) {
                // A backslash at the end of a line joins the next line.
                const char b = s_[p_ + 1];
                p_ += 2;
                if (p_ < s_.size() && (s_[p_] == '\n' || s_[p_] == '\r') && s_[p_] != b) ++p_;
                ++*lines_;
            } else {
                return;
            }
        }
    }

    // Text up to close on this line, escapes applied; at most max characters kept.
    std::string Escaped(char close, std::size_t max) {
        std::string out;
        while (p_ < s_.size() && s_[p_] != close && s_[p_] != '\n' && s_[p_] != '\r') {
            char c = s_[p_++];
            // A backslash takes the next character with it, so an escaped closing character does
            // not end the text. A backslash right before a line break is kept as it is.
            if (c == '\\' && p_ < s_.size() && s_[p_] != '\n' && s_[p_] != '\r') {
                c = s_[p_++];
                switch (c) {
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'x': {
                        int v = 0;
                        // Takes at most two hex digits: \x41 gives the letter A, and \x4G gives
                        // the character with code 4 followed by G.
                        for (int n = 0; n < 2 && p_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[p_])); ++n) {
                            const char d = s_[p_++];
                            v = v * 16 + (std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10);
                        }
                        c = char(v);
                        break;
                    }
                    // An unknown escape stands for the character itself, which also covers the
                    // backslash and both quotes.
                    default: break;
                }
            }
            // Characters past max are dropped but still consumed, so the token ends at the real
            // closing character.
            if (out.size() < max) out += c;
        }
        if (p_ < s_.size() && s_[p_] == close) ++p_;
        return out;
    }

    const std::string& s_;
    std::size_t p_;
    int* lines_;
    bool lineStart_;
};

// The value text a number token stands for: "%ld" of a plain integer, else its text whole.
std::string NumberValue(const std::string& text) {
    // Plain integers are normalised, so 007 becomes 7, while 1.50 keeps its text.
    if (text.find('.') == std::string::npos) {
        // strtol sets errno on overflow but does not clear it, so an old error would be mistaken
        // for one. A number too large for long keeps its original text.
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (errno == 0 && *end == 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%ld", v);
            return buf;
        }
    }
    return text;
}

// The reverse of the lexer's Escaped: the result reads back as the same characters. Null gives a
// pair of empty quotes, and no raw line break is left in the output.
std::string Quote(const char* value) {
    std::string out = "\"";
    for (const char* p = value ? value : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    // Two digits are written each time, so a hex digit that follows in the value
                    // is not read as part of the escape.
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

// A text that would break the file's lines apart: it holds CR, LF or NUL.
bool BreaksLines(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

namespace {
// Writes the bytes over the file from its start and cuts it there; 0 or the first failing step's code.
Result WriteOver(CFile* file, const void* data, std::int32_t length) {
    file->Create();  // already there is as good
    Result rc = file->Open(fsWrite, kShareNone);
    if (rc != 0) return rc;
    // A failed seek must yield a nonzero code even when the file has recorded none, or the write
    // would go ahead.
    if (file->Seek(0, kSeekStart) != 0) rc = file->GetLastResult() ? file->GetLastResult() : kFileErrSeek;
    if (rc == 0 && length) rc = file->Write(data, length);
    // Cuts off the tail of the old contents when the new ones are shorter.
    if (rc == 0) rc = file->SetEOF(length);
    if (rc == 0) rc = file->Flush();
    // Closing is done on success and failure alike once the file is open. An earlier error takes
    // precedence over the one from closing.
    const Result closed = file->Close(rc == 0 ? 1 : 0);
    return rc ? rc : closed;
}
}  // namespace

Result ReplaceFileText(CFile* file, const void* data, std::int32_t length) {
    if (!file || length < 0 || (length && !data)) return kFileErrBadArgument;
    auto* disk = dynamic_cast<CDiskFile*>(file);
    if (!disk) return WriteOver(file, data, length);  // a file without a folder cannot be torn on a disk
    CDiskFile* temp = NewDiskFile();
    if (!temp) return kFileErrNoMemory;
    // the new text goes into a file of its own beside the old one, which the host's copy then replaces
    // whole: a failure or a crash half way leaves the old text as it was
    PString leaf{};
    // Starting from the target's own spec and then clearing the leaf name puts the new file in the
    // target's folder.
    Result rc = temp->CopySpecFrom(disk);
    if (rc == 0) rc = temp->SetLeafNameC(nullptr, false);
    if (rc == 0) rc = temp->CreateUnique(false, leaf);
    // Delete may run only once the separate file exists, because until then temp's spec comes from
    // the target itself.
    const bool made = rc == 0;
    if (rc == 0) rc = temp->SetLeafName(leaf, false);
    if (rc == 0) rc = WriteOver(temp, data, length);
    if (rc == 0) rc = temp->CopyTo(disk);
    if (made) temp->Delete();
    temp->Dispose();
    return rc;
}

CIniFile::CIniFile() = default;

// Releases only what this object owns: a handle passed to SetTextHandle or a file passed to Open
// stays with the caller.
CIniFile::~CIniFile() {
    if (ownsText_) DisposeHandle(&text_);
    if (ownsFile_ && file_) file_->Dispose();
}

// Borrows the caller's handle. Later changes are written into that same handle, so it has to stay
// valid and unlocked while it is in use here. The remembered section must go, since its offset
// belongs to the previous text.
Result CIniFile::SetTextHandle(LBHandle text) {
    if (!text) return kFileErrNotFound;
    if (ownsText_) DisposeHandle(&text_);
    text_ = text;
    ownsText_ = false;
    haveLastSection_ = false;
    lines_ = 0;
    return 0;
}

// Loads the whole file into a new handle. A file that is passed in is borrowed and the path is
// then ignored; otherwise a disk file is made from the path and owned here.
Result CIniFile::Open(const char* path, CFile* file) {
    if (!file && !(path && path[0])) return kFileErrNotFound;
    if (!file) {
        CDiskFile* disk = NewDiskFile();
        if (!disk) return kFileErrNoMemory;
        // The path is set before the current file is let go, so a bad path leaves the object as it
        // was.
        if (Result rc = disk->SetPathC(path); rc != 0) {
            disk->Dispose();
            return rc;
        }
        file = disk;
        if (ownsFile_ && file_) file_->Dispose();
        ownsFile_ = true;
    } else {
        // Passing the file already held must not dispose of it, although ownership goes back to
        // the caller.
        if (ownsFile_ && file_ && file_ != file) file_->Dispose();
        ownsFile_ = false;
    }
    file_ = file;
    Result rc = file->Open(fsRead, kShareRead);
    if (rc != 0) return rc;
    // Seeking to the end yields the length, and a negative result means failure.
    const std::int32_t size = file->Seek(0, kSeekEnd);
    LBHandle h = 0;
    if (size < 0 || file->Seek(0, kSeekStart) != 0) {
        rc = kFileErrSeek;
    } else if (!(h = NewHandle(std::uint32_t(size)))) {
        rc = kFileErrNoMemory;
    } else if (size > 0) {
        HandleState s;
        void* p = HLock(h, &s);
        std::int32_t got = size;
        rc = file->Read(p, &got);
        HUnlock(h, s);
        // A short read counts as an error, so a partly filled handle is not kept as text.
        if (rc == 0 && got != size) rc = kFileErrEOF;
    }
    file->Close(0);
    if (rc != 0) {
        // Also reached with h still 0, which DisposeHandle accepts.
        DisposeHandle(&h);
        return rc;
    }
    // The old text is dropped only after the new one has been read completely.
    if (ownsText_) DisposeHandle(&text_);
    text_ = h;
    ownsText_ = true;
    haveLastSection_ = false;
    lines_ = 0;
    return 0;
}

// Writes the text to the given path, or to the attached file when there is none. Success lets go
// of the text, so Open or SetTextHandle must come before further use. Failure keeps the text, so
// the call can be repeated.
Result CIniFile::WriteBack(const char* path) {
    if (!text_) return kFileErrNotOpen;
    CFile* target = file_;
    CDiskFile* made = nullptr;
    if (path && path[0]) {
        made = NewDiskFile();
        if (!made || made->SetPathC(path) != 0) {
            if (made) made->Dispose();
            return kFileErrNotOpen;
        }
        target = made;
    }
    if (!target) return kFileErrNotOpen;
    const std::string text = Text();
    Result rc = ReplaceFileText(target, text.data(), std::int32_t(text.size()));
    if (made) made->Dispose();
    // Whatever step of the write failed, the caller gets this one code.
    if (rc != 0) return kFileErrNotOpen;
    if (ownsText_) DisposeHandle(&text_);
    text_ = 0;
    ownsText_ = false;
    return 0;
}

// Returns a copy, which later changes do not affect. If the handle is missing or cannot be locked,
// the result is empty.
std::string CIniFile::Text() const {
    std::string out(GetHandleSize(text_), '\0');
    std::uint32_t n = std::uint32_t(out.size());
    if (GetHandleData(text_, out.data(), &n) != 0) out.clear();
    return out;
}

// Edits a copy and stores it back into the same handle. Out-of-range offsets and counts are
// clamped to the text. Offsets from an earlier Find are stale after any change that shifts the
// text.
Result CIniFile::Replace(std::size_t offset, std::size_t count, const std::string& text) {
    std::string all = Text();
    if (offset > all.size()) offset = all.size();
    all.replace(offset, std::min(count, all.size() - offset), text);
    haveLastSection_ = false;  // offsets after the change have moved
    return PtrToXHand(all.data(), text_, std::uint32_t(all.size()));
}

// Looks up a keyword and reports its place through found. A missing section or keyword is not an
// error: the result is 0 and the flags in found tell. It can also change the text, because a
// keyword without a value is given an empty one.
Result CIniFile::Find(const char* section, const char* keyword, Found* found) {
    *found = Found{};
    if (!text_ || !keyword) return 0;
    const std::string s = Text();

    if (keywordText_ && (!section || !section[0])) return FindPair(s, keyword, found);

    // The section: the first line that opens one of that name; no name (null or empty) is the text's
    // unnamed part, the lines before the first section.
    std::size_t body = 0;
    if (!section || !section[0]) {
        // from the start of the text
    } else if (haveLastSection_ && NameEqual(lastSection_, section) && lastSectionBody_ <= s.size()) {
        // Lookups repeated in the same section skip the scan for its header. Replace clears this
        // memory, so the offset always refers to the current text.
        body = lastSectionBody_;
    } else {
        Lexer lex(s, 0, &lines_);
        bool seen = false;
        for (Token t = lex.Next(); t.kind != kIniEnd; t = lex.Next())
            if (t.kind == kIniSection && t.lineStart && NameEqual(t.text, section)) {
                body = t.end;
                seen = true;
                break;
            }
        if (!seen) return 0;
        lastSection_ = section;
        lastSectionBody_ = body;
        haveLastSection_ = true;
    }
    found->section = true;
    found->sectionBody = body;
    // With no keyword lines yet, a new one goes directly behind the section header.
    found->lastLineEnd = body;

    // Its keyword lines: the last one of that name wins.
    Lexer lex(s, body, &lines_);
    bool inLine = false, valued = false;
    for (Token t = lex.Next(); t.kind != kIniEnd && !(t.kind == kIniSection && t.lineStart); t = lex.Next()) {
        if (t.kind == kIniLineBreak) {
            inLine = false;
            continue;
        }
        // Only the first token of a line can be its keyword. The remaining tokens are skipped here
        // and read separately by the second lexer below.
        if (inLine) continue;
        inLine = true;
        if (t.kind != kIniKeyword) continue;
        std::size_t e = t.end;  // the end of this line, before its break
        while (e < s.size() && s[e] != '\n' && s[e] != '\r') ++e;
        // Updated for each line that starts with a keyword, matching or not, so a new keyword goes
        // after the last of them and ahead of trailing blank lines.
        found->lastLineEnd = e;
        if (!NameEqual(t.text, keyword)) continue;
        found->keyword = true;
        found->keywordStart = t.start;
        found->valueStart = t.end;
        found->valueLength = 0;
        found->value.clear();
        // A later line of the same name replaces the earlier match entirely, so its value has to
        // be found anew.
        valued = false;
        Lexer rest(s, t.end, &lines_);  // the value: the first value token on the rest of the line
        for (Token v = rest.Next(); v.kind != kIniEnd && v.kind != kIniLineBreak; v = rest.Next()) {
            if (v.kind != kIniNumber && v.kind != kIniQuoted && v.kind != kIniKeyword && v.kind != kIniSection)
                continue;
            found->valueStart = v.start;
            // For "port = 080" at offset 0, the keyword ends at 4, the value starts at 7 with
            // length 3, and the value reported is 80.
            found->valueLength = v.end - v.start;
            found->value = v.kind == kIniNumber    ? NumberValue(v.text)
                           : v.kind == kIniSection ? "[" + v.text + "]"
                                                   : v.text;
            valued = true;
            break;
        }
    }
    return found->keyword && !valued ? GiveEmptyValue(found) : 0;
}

// Inserts an empty quoted value after a bare keyword and corrects the offsets in found. For "name"
// at offset 0 the text becomes name = "", valueStart goes from 4 to 7, where the opening quote
// stands, and lastLineEnd from 4 to 9.
Result CIniFile::GiveEmptyValue(Found* found) {
    const std::string repair = " = \"\"";
    if (Result rc = Replace(found->valueStart, 0, repair); rc != 0) return rc;
    if (found->lastLineEnd >= found->valueStart) found->lastLineEnd += repair.size();
    found->valueStart += 3;
    found->valueLength = 2;
    return 0;
}

// Handles the unnamed part of a keyword text, where ScanKeywordPairs decides what a pair is
// instead of the lexer. The section always counts as present, so a missing keyword can be added
// even to an empty text.
Result CIniFile::FindPair(const std::string& s, const char* keyword, Found* found) {
    found->section = true;
    // a new keyword goes after the last line that holds something
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == '\n' || s[end - 1] == '\r')) --end;
    found->lastLineEnd = end;
    const std::vector<KeywordPair> pairs = ScanKeywordPairs(s);
    if (!pairs.empty()) found->lastLineEnd = pairs.back().lineEnd;
    const KeywordPair* last = nullptr;
    // No early exit: the last pair of that name is the one that counts.
    for (const KeywordPair& p : pairs)
        if (NameEqual(p.keyword, keyword)) last = &p;
    if (!last) {
        // A line put there must be read as a pair, not swallowed by a "/*" comment left open on
        // the last pair's line or at the text's end: else right after that pair's value, else first.
        auto readAt = [&](std::size_t at) {
            // Tries the insertion on a copy and scans it again. The place is accepted only if
            // exactly one more pair appears and it is the last, bearing the new name.
            std::string t = s;
            t.insert(at, "\r\n" + std::string(keyword) + " = 0");
            const std::vector<KeywordPair> after = ScanKeywordPairs(t);
            return after.size() == pairs.size() + 1 && NameEqual(after.back().keyword, keyword);
        };
        // The fallback of 0 makes SetIniKWValue put the keyword at the very start of the text.
        if (found->lastLineEnd > 0 && !readAt(found->lastLineEnd))
            found->lastLineEnd = !pairs.empty() && readAt(pairs.back().valueEnd) ? pairs.back().valueEnd : 0;
        return 0;
    }
    found->keyword = true;
    found->keywordStart = last->keywordStart;
    found->valueStart = last->valueStart;
    found->valueLength = last->valueEnd - last->valueStart;
    found->value = last->value;
    return found->valueLength == 0 ? GiveEmptyValue(found) : 0;
}

// ---- reading ----

int GetIniKWValue(CIniFile* ini, const char* section, const char* keyword, char* dest, std::size_t size) {
    // The buffer holds an empty string on every failure. The result is 0 when found, 1 when the
    // section is missing or the lookup fails, and 2 when only the keyword is missing. A null dest
    // merely tests for presence.
    if (dest && size) dest[0] = 0;
    CIniFile::Found f;
    if (!ini || ini->Find(section, keyword, &f) != 0 || !f.section) return 1;
    if (!f.keyword) return 2;
    if (dest && size) StrNCopy(dest, f.value.c_str(), size - 1);
    return 0;
}

// The default applies only when the lookup fails. A value that is present but not a number gives
// 0, and 12abc gives 12.
int GetIniKWInt(CIniFile* ini, const char* section, const char* keyword, int def) {
    char buf[64];
    if (GetIniKWValue(ini, section, keyword, buf, sizeof buf) != 0) return def;
    return int(std::strtol(buf, nullptr, 10));
}

long GetIniKWLong(CIniFile* ini, const char* section, const char* keyword, long def) {
    char buf[64];
    if (GetIniKWValue(ini, section, keyword, buf, sizeof buf) != 0) return def;
    return std::strtol(buf, nullptr, 10);
}

// Returns the length of the string placed in dest. A keyword with an empty value yields an empty
// string, not the default.
int GetIniKWStr(CIniFile* ini, const char* section, const char* keyword, const char* def, char* dest,
                std::size_t size) {
    if (!dest || size == 0) return 0;
    if (GetIniKWValue(ini, section, keyword, dest, size) != 0) StrNCopy(dest, def ? def : "", size - 1);
    return int(std::strlen(dest));
}

// ---- changing ----

Result SetIniKWValue(CIniFile* ini, const char* section, const char* keyword, const char* value) {
    // The value is stored raw: callers wanting quotes must add them, as SetIniKWStr does.
    if (!ini || !ini->TextHandle() || !keyword) return kFileErrNotFound;
    if (!section) section = "";
    const std::string v = value ? value : "";
    // A line break in a name or a raw value would add lines, even sections, to the file.
    if (BreaksLines(section) || BreaksLines(keyword) || BreaksLines(v)) return kFileErrBadArgument;
    CIniFile::Found f;
    // Find may already have added an empty value to a bare keyword, so the text must be fetched
    // after it, not before.
    if (Result rc = ini->Find(section, keyword, &f); rc != 0) return rc;
    if (f.keyword) {
        const std::string text = ini->Text();
        // An identical value leaves the text untouched and keeps the remembered section.
        if (text.compare(f.valueStart, f.valueLength, v) == 0) return 0;
        return ini->Replace(f.valueStart, f.valueLength, v);
    }
    // The unnamed part's first keyword opens the text.
    if (!section[0] && f.lastLineEnd == 0) return ini->Replace(0, 0, std::string(keyword) + " = " + v + "\r\n");
    // The new line goes in front of the existing break. Adding y = 2 to section A in "[A]\r\nx =
    // 1\r\n[B]" inserts at offset 10, which puts it between x = 1 and [B].
    if (f.section) return ini->Replace(f.lastLineEnd, 0, "\r\n" + std::string(keyword) + " = " + v);
    const std::string text = ini->Text();
    std::string lead;
    // Leaves one blank line before the new section: a text that ends in a break needs one more,
    // and any other needs two.
    if (!text.empty()) lead = (text.back() == '\n' || text.back() == '\r') ? "\r\n" : "\r\n\r\n";
    return ini->Replace(text.size(), 0,
                        lead + "[" + section + "]\r\n" + std::string(keyword) + " = " + v + "\r\n");
}

Result SetIniKWInt(CIniFile* ini, const char* section, const char* keyword, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    return SetIniKWValue(ini, section, keyword, buf);
}

Result SetIniKWLong(CIniFile* ini, const char* section, const char* keyword, long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", value);
    return SetIniKWValue(ini, section, keyword, buf);
}

Result SetIniKWStr(CIniFile* ini, const char* section, const char* keyword, const char* value) {
    if (ini && ini->KeywordText() && (!section || !section[0])) {
        // quoted as the settings reader takes quotes: up to the same quote, nothing escaped
        const std::string v = value ? value : "";
        // This form has no escapes, so a value with double quotes is wrapped in single ones: say
        // "hi" becomes 'say "hi"'. A value holding both kinds cannot be written and is refused.
        const char quote = v.find('"') == std::string::npos ? '"' : '\'';
        if (v.find(quote) != std::string::npos) return kFileErrBadArgument;
        return SetIniKWValue(ini, section, keyword, (quote + v + quote).c_str());
    }
    // Quote turns line breaks into escapes, so such values pass the check in SetIniKWValue; the
    // unescaped form above has them refused.
    return SetIniKWValue(ini, section, keyword, Quote(value).c_str());
}

Result SetIniKWPStr(CIniFile* ini, const char* section, const char* keyword, ConstStringPtr value) {
    // A Pascal string has at most 255 characters after its length byte, so 256 bytes also hold the
    // terminator.
    char buf[256] = "";
    // A NUL inside the string would cut it short where it is stored.
    if (value && std::memchr(value + 1, 0, value[0])) return kFileErrBadArgument;
    if (value) PToCStrCopy(buf, value);
    return SetIniKWStr(ini, section, keyword, buf);
}

// Deleting something that is not there succeeds. If the name occurs several times, the last one
// goes, and an earlier one then becomes the value in force.
Result DeleteIniKW(CIniFile* ini, const char* section, const char* keyword) {
    CIniFile::Found f;
    if (!ini || ini->Find(section, keyword, &f) != 0 || !f.keyword) return 0;
    const std::string text = ini->Text();
    std::size_t end = f.valueStart + f.valueLength;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    // The line goes with the keyword when it held nothing else; a pair among others on its line
    // leaves the line to them.
    std::size_t lineStart = f.keywordStart;
    while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) --lineStart;
    const bool ownLine = lineStart == 0 || text[lineStart - 1] == '\n' || text[lineStart - 1] == '\r';
    // The break is removed only when nothing follows the value. "a = 1\r\nb = 2" loses 7
    // characters and leaves "b = 2", while a comment after the value stays on its line.
    if (ownLine && end < text.size() && (text[end] == '\n' || text[end] == '\r')) {
        const char b = text[end++];
        if (end < text.size() && (text[end] == '\n' || text[end] == '\r') && text[end] != b) ++end;
    }
    return ini->Replace(f.keywordStart, end - f.keywordStart, "");
}

}  // namespace tw::foundation
