/*
 * Compiles text declarations of strings, menus, dialogs, images, forms and raw data into one
 * binary resource container, and can wrap finished bytes in C++ source that registers them at
 * start-up. CompileFile reads a source and CompileText runs a Parser over it; the parser turns
 * each declaration into big-endian bytes and hands them to the Compiler's writer. An include
 * starts a further Parser on the same Compiler, so errors, dependencies and the records of used
 * ids and names span the whole include tree. Check compares the collected string and code records,
 * so it belongs after the last source has been compiled, and Finish then builds the container.
 */
#include "Rezc.h"

#include <iconv.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"
#include "tw/forms/CPropertyStream.h"
#include "tw/forms/PropertyTables.h"

namespace tw::rezc {

namespace {

// Reads in binary mode so image and picture bytes arrive unchanged. The result is false when the
// file cannot be opened, and out is then left as it was.
bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    // For an empty file this insertion marks the string stream as failed, but s.str() is still the
    // empty string, so an empty file counts as read.
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Text from one character set to another through iconv; false when a character has no place there.
bool Convert(const char* to, const char* from, const std::string& text, std::string& out) {
    out.clear();
    // An empty text needs no converter, so it succeeds even where iconv does not know the
    // character sets.
    if (text.empty()) return true;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return false;
    // iconv takes a non-const source pointer and advances it, so it works on a copy instead of the
    // caller's text.
    std::string in = text;
    char* src = in.data();
    std::size_t left = in.size();
    // Both targets in use here, Windows-1252 and Mac Roman, hold one byte per character, so the
    // result is no longer than the input and twice its size plus one is ample room.
    std::string buf(in.size() * 2 + 1, '\0');
    char* dst = buf.data();
    std::size_t room = buf.size();
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    if (rc == std::size_t(-1)) return false;
    // iconv lowers room by the bytes it wrote, so the difference from the buffer's size is the
    // length of the result.
    out.assign(buf.data(), buf.size() - room);
    return true;
}

// UTF-8 source text to the programs' host text (Windows-1252); false when a character has no place there.
bool ToHostText(const std::string& utf8, std::string& out) { return Convert("CP1252", "UTF-8", utf8, out); }

// Host text to the form streams' character set (Mac Roman); false when a character has no place there.
bool ToStreamText(const std::string& host, std::string& out) { return Convert("MACINTOSH", "CP1252", host, out); }

// Code is a quoted four-character type code and Hex is data written as $"...". End stands for the
// end of the text and also for a parser that has failed.
enum class Tok { End, Number, String, Code, Hex, Word, LBrace, RBrace, Semicolon };

// One lexical unit with the line on which it starts. The text may contain zero bytes, from \0 or
// hex data, so its length has to come from size() and not from a terminator.
struct Token {
    Tok kind = Tok::End;
    std::string text;    // word, or the bytes of a string (host text), code or hex data
    std::int64_t number = 0;
    int line = 0;
};

}  // namespace

// Recursive-descent parser with one token of lookahead in tok_. A handler starts with tok_ on the
// token after its keyword and leaves it on the first token after its declaration; a new handler
// has to keep to this, because Run calls Item again from wherever tok_ stands.
class Parser {
public:
    Parser(Compiler& c, const std::string& text, const std::string& name, const std::string& baseDir)
        : c_(c), s_(text), name_(name), base_(baseDir) {}

    // Success is judged by the shared error list, not by failed_, so an error added by an included
    // file or by this parser both end the loop. The first Next loads the lookahead that Item
    // expects.
    bool Run() {
        const std::size_t before = c_.errors_.size();
        Next();
        while (tok_.kind != Tok::End && c_.errors_.size() == before) Item();
        return c_.errors_.size() == before;
    }

private:
    std::string Where(int line) const { return name_ + ":" + std::to_string(line); }
    // Reports the first problem and silences the later ones. Setting the token to End makes the
    // handlers' loops stop and their next Expect fail, so the callers unwind without a check after
    // each step.
    void Fail(const std::string& message) {
        if (!failed_) c_.Error(Where(tok_.line), message);
        failed_ = true;
        tok_.kind = Tok::End;
    }

    // ---- lexer ----
    void SkipBlank() {
        // Blanks and comments can alternate, so the scan repeats until neither is found. A lone
        // slash is no comment and is left for Next to refuse.
        for (;;) {
            while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) {
                if (s_[p_] == '\n') ++line_;
                ++p_;
            }
            if (p_ < s_.size() && (s_[p_] == '#' || (s_[p_] == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '/'))) {
                while (p_ < s_.size() && s_[p_] != '\n') ++p_;
                // The newline that ends a comment is still unread here; the blank loop takes it on
                // the next round and counts the line.
                continue;
            }
            return;
        }
    }

    // Reads a quoted text after its opening quote, escapes applied; UTF-8 runs become host text.
    bool Quoted(char quote, std::string& out) {
        // Plain characters gather here as UTF-8 because a character may span several bytes and
        // cannot be converted byte by byte. Escapes yield host bytes directly and must not go
        // through the conversion.
        std::string run;  // UTF-8 waiting for conversion
        auto flush = [&]() -> bool {
            std::string host;
            if (!ToHostText(run, host)) {
                Fail("text has a character that Windows-1252 cannot hold");
                return false;
            }
            out += host;
            run.clear();
            return true;
        };
        // An escaped quote does not end the text, since the backslash branch below consumes the
        // character after it before this test runs again.
        while (p_ < s_.size() && s_[p_] != quote) {
            char ch = s_[p_++];
            if (ch == '\n') {
                Fail("text runs past the end of the line");
                return false;
            }
            if (ch != '\\') {
                run += ch;
                continue;
            }
            // A backslash as the very last character has nothing to escape; leaving the loop leads
            // to the "not closed" error below.
            if (p_ >= s_.size()) break;
            char e = s_[p_++];
            // The text before the escape is converted first so the output keeps its order. For é
            // followed by \x80, the bytes C3 A9 become E9 and then 80 is appended as it stands.
            if (!flush()) return false;
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case '0': out += '\0'; break;
                case 'x': {
                    int v = 0, n = 0;
                    // At most two digits are taken, so \x41B gives the byte 0x41 and then a plain
                    // B.
                    while (n < 2 && p_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[p_]))) {
                        v = v * 16 + std::stoi(std::string(1, s_[p_++]), nullptr, 16);
                        ++n;
                    }
                    if (n == 0) {
                        Fail("\\x needs hexadecimal digits");
                        return false;
                    }
                    out += char(v);
                    break;
                }
                // Any other escaped character stands for itself, which is how a quote or a
                // backslash is written inside a text.
                default: out += e;
            }
        }
        if (p_ >= s_.size()) {
            Fail("text is not closed");
            return false;
        }
        // Steps over the closing quote, then converts what is left since the last escape.
        ++p_;
        return flush();
    }

    // Replaces tok_ with the next token and moves p_ past it. Callers must copy what they need
    // from tok_ before calling this.
    void Next() {
        SkipBlank();
        tok_ = Token{};
        tok_.line = line_;
        // The fresh token already has kind End, so the end of the text and a failed parser look
        // the same to the handlers.
        if (failed_ || p_ >= s_.size()) return;
        const char ch = s_[p_];
        if (ch == '{' || ch == '}' || ch == ';') {
            tok_.kind = ch == '{' ? Tok::LBrace : ch == '}' ? Tok::RBrace : Tok::Semicolon;
            ++p_;
            return;
        }
        if (ch == '"') {
            ++p_;
            // The kind is set before Quoted runs because a failure inside it changes the kind to
            // End, and that must not be overwritten afterwards.
            tok_.kind = Tok::String;
            Quoted('"', tok_.text);
            return;
        }
        if (ch == '\'') {
            ++p_;
            tok_.kind = Tok::Code;
            if (!Quoted('\'', tok_.text)) return;
            // The length is counted in host bytes after escapes, so '\x01abc' has four. Type
            // relies on this when it indexes the four bytes.
            if (tok_.text.size() != 4) Fail("a type code has four characters");
            return;
        }
        if (ch == '$' && p_ + 1 < s_.size() && s_[p_ + 1] == '"') {
            p_ += 2;
            tok_.kind = Tok::Hex;
            // Digits are collected first and paired later, so blanks and line breaks may fall
            // anywhere, even between the two digits of one byte. Comments are not recognised
            // inside the quotes.
            std::string digits;
            while (p_ < s_.size() && s_[p_] != '"') {
                const char d = s_[p_++];
                if (std::isxdigit(static_cast<unsigned char>(d)))
                    digits += d;
                else if (d == '\n')
                    ++line_;
                else if (!std::isspace(static_cast<unsigned char>(d)))
                    return Fail("hexadecimal data holds a character that is not a digit");
            }
            // Two digits make a byte: "0A FF" gives the bytes 0A and FF, while "0AF" is refused.
            // Empty quotes give no bytes and are accepted.
            if (p_ >= s_.size() || digits.size() % 2) return Fail("hexadecimal data is not closed or is odd");
            ++p_;
            for (std::size_t i = 0; i < digits.size(); i += 2) tok_.text += char(std::stoi(digits.substr(i, 2), nullptr, 16));
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(ch)) || (ch == '-' && p_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_ + 1])))) {
            // Takes the whole run of letters and digits, so 12ab is refused as one bad number
            // instead of being read as 12 followed by the word ab.
            std::size_t end = p_ + 1;
            while (end < s_.size() && std::isalnum(static_cast<unsigned char>(s_[end]))) ++end;
            const std::string text = s_.substr(p_, end - p_);
            errno = 0;
            char* stop = nullptr;
            // Base 0 follows C notation: 0x1F is 31 and 010 is 8, while 08 stops at the 8 and is
            // refused. A value beyond 64 bits sets errno, which is why errno is cleared first.
            tok_.number = std::strtoll(text.c_str(), &stop, 0);
            if (errno || *stop) return Fail("bad number " + text);
            tok_.kind = Tok::Number;
            p_ = end;
            return;
        }
        if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
            std::size_t end = p_;
            while (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_')) ++end;
            tok_.kind = Tok::Word;
            tok_.text = s_.substr(p_, end - p_);
            p_ = end;
            return;
        }
        Fail(std::string("unexpected character '") + ch + "'");
    }

    // ---- helpers ----
    bool IsWord(const char* w) const { return tok_.kind == Tok::Word && tok_.text == w; }
    // Tests the current token without moving past it, so the caller still can read its text and
    // has to call Next itself. After a failure the token is End, so this returns false and a
    // declaration cut short is not added.
    bool Expect(Tok kind, const char* what) {
        if (tok_.kind != kind) {
            Fail(std::string("expected ") + what);
            return false;
        }
        return true;
    }
    // Accepts a number from lo to hi, both included, and moves on. On failure *out is not written,
    // so callers have to return before using it.
    bool Number(std::int64_t lo, std::int64_t hi, const char* what, std::int64_t* out) {
        if (!Expect(Tok::Number, what)) return false;
        if (tok_.number < lo || tok_.number > hi) {
            Fail(std::string(what) + " out of range: " + std::to_string(tok_.number));
            return false;
        }
        *out = tok_.number;
        Next();
        return true;
    }
    // Copies the string before Next replaces the token. True means that this string was read; if
    // the token after it is malformed, that shows in failed_, not in this result.
    bool Text(std::string* out, const char* what) {
        if (!Expect(Tok::String, what)) return false;
        *out = tok_.text;
        Next();
        return true;
    }
    // Appends the low 16 bits, high byte first, whatever the byte order of the machine: 0x1234
    // becomes 12 34. Higher bits of v drop out in the narrowing to char.
    static void Be16(std::string& d, std::uint32_t v) {
        d += char(v >> 8);
        d += char(v);
    }
    static void Be32(std::string& d, std::uint32_t v) {
        Be16(d, v >> 16);
        Be16(d, v & 0xFFFF);
    }
    static void CStr(std::string& d, const std::string& s) {
        d += s;
        d += '\0';
    }
    // A relative name is resolved against the folder of the source that mentions it, not the
    // working directory, so an included file can name its images relative to itself.
    std::string Path(const std::string& rel) const {
        std::filesystem::path p(rel);
        return p.is_absolute() ? rel : (std::filesystem::path(base_) / p).string();
    }
    bool ReadFile(const std::string& rel, std::string& out) {
        // The path has to be worked out before out is written, because Resource passes the same
        // string as the name and as the result.
        const std::string path = Path(rel);
        if (!ReadWhole(path, out)) {
            Fail("cannot read " + path);
            return false;
        }
        // Files pulled in as data join the compiled sources in the dependency list, but only once
        // they have been read.
        c_.deps_.push_back(path);
        return true;
    }

    // Records the text with its origin for Check and passes it to the writer. Two texts with one
    // id are not refused here; Check reports them once the sources have been read.
    void AddString(std::uint32_t id, const std::string& what, const std::string& text, int line) {
        if (text.size() > 0xFFFF) return Fail("string too long");
        c_.strings_.insert({id, {what, Where(line), text}});
        c_.writer_.AddString(id, text);
    }

    // Refuses a second resource with the same key and stores the rest. An unnamed resource is
    // keyed by type and id, a named one by type and name, and the recorded position lets the error
    // point at the first declaration.
    void AddResource(std::uint32_t type, std::int64_t id, const std::string& name, const std::string& data,
                     int line) {
        if (name.empty()) {
            auto [it, fresh] = c_.ids_.insert({{type, std::int32_t(id)}, Where(line)});
            if (!fresh) return Fail("resource " + std::to_string(id) + " of this type is also at " + it->second);
        } else {
            if (name.size() > 255) return Fail("resource name longer than 255 characters");
            auto [it, fresh] = c_.names_.insert({{type, name}, Where(line)});
            if (!fresh) return Fail("resource \"" + name + "\" of this type is also at " + it->second);
        }
        // Id 0 means that the resource has only a name, so there is no number under which to keep
        // its data.
        if (id) c_.data_[{type, std::int32_t(id)}] = data;
        c_.writer_.Add(type, std::int32_t(id), name, data);
    }

    // ---- items ----
    void Item() {
        if (tok_.kind != Tok::Word) return Fail("expected a declaration");
        const std::string w = tok_.text;
        const int line = tok_.line;
        // Moves past the keyword before the dispatch; its text and line were copied above because
        // this call overwrites them.
        Next();
        if (w == "strings") return Strings(false);
        if (w == "entries") return Strings(true);
        if (w == "string") {
            std::int64_t id;
            std::string text;
            // The limit is the id of the last place in the last list that Strings accepts: list
            // 0xFFFE, index 16 gives 0xFFFE0 + 15 = 0xFFFEF.
            if (Number(0, 0xFFFEF, "string id", &id) && Text(&text, "the string"))
                AddString(std::uint32_t(id), "string " + std::to_string(id), text, line);
            return;
        }
        if (w == "codes") return Codes();
        if (w == "known") return Known();
        if (w == "include") {
            std::string rel;
            if (!Text(&rel, "a file name")) return;
            // The nested parser has already recorded its error, so this one is stopped by hand;
            // Fail would add a second message for the same problem.
            if (!c_.CompileFile(Path(rel))) failed_ = true, tok_.kind = Tok::End;
            return;
        }
        if (w == "resource") return Resource();
        if (w == "menu") return Menu();
        if (w == "accelerators") return Accelerators();
        if (w == "dialog") return Dialog();
        if (w == "icon" || w == "bitmap") return Image(w == "icon");
        if (w == "form") return Form();
        if (w == "cicn") return ColourIcon();
        Fail("unknown declaration " + w);
    }

    // strings L { I "text" ... }: a list of at most 16; entries L { ... }: a list whose indexes
    // run on into the following lists (string id L * 16 + I - 1 all the same).
    void Strings(bool wide) {
        std::int64_t list;
        if (!Number(0, 0xFFFE, "string list", &list) || !Expect(Tok::LBrace, "{")) return;
        Next();
        while (tok_.kind == Tok::Number) {
            const int line = tok_.line;
            std::int64_t index;
            std::string text;
            // In a wide list the index may run past 16: list 2, index 20 is string 2 * 16 + 20 - 1
            // = 51, the same string as list 3, index 4. Its upper bound keeps the id at or below
            // 0xFFFE, which leaves no valid index from list 4096 on.
            if (!Number(1, wide ? 0xFFFF - list * 16 : 16, wide ? "index" : "index (a list holds 16 strings)", &index) ||
                !Text(&text, "the string"))
                return;
            // A string written by number, by list and index or by result code ends up in the same
            // id space, so Check can find clashes between the different ways of writing it.
            AddString(foundation::StringId(int(list), int(index)),
                      "list " + std::to_string(list) + " index " + std::to_string(index), text, line);
        }
        if (Expect(Tok::RBrace, "an index or }")) Next();
    }

    void Codes() {
        if (!Expect(Tok::LBrace, "{")) return;
        Next();
        while (tok_.kind == Tok::Number) {
            const int line = tok_.line;
            std::int64_t code;
            std::string text;
            if (!Number(1, 32767, "result code", &code) || !Text(&text, "the text")) return;
            // List indexes start at 1, so a multiple of 100 has no place of its own and is
            // refused.
            if (code % 100 == 0) return Fail("code " + std::to_string(code) + " would take index 0 of its list");
            // A repeated code is caught at once with its own message, before its text reaches the
            // string records.
            if (!c_.codes_.insert(std::int32_t(code)).second) return Fail("code " + std::to_string(code) + " twice");
            AddString(foundation::MessageStringId(std::int32_t(code)), "code " + std::to_string(code), text, line);
        }
        if (Expect(Tok::RBrace, "a code or }")) Next();
    }

    // Reads single codes and ranges up to a semicolon: "5 10 to 20;" gives the pairs 5-5 and
    // 10-20. Nothing is checked here, because the texts for these codes may come later or from
    // another file; Check does it.
    void Known() {
        while (tok_.kind == Tok::Number) {
            std::int64_t lo, hi;
            if (!Number(1, 32767, "result code", &lo)) return;
            hi = lo;
            if (IsWord("to")) {
                Next();
                if (!Number(lo, 32767, "end of the range", &hi)) return;
            }
            c_.known_.push_back({std::int32_t(lo), std::int32_t(hi)});
        }
        // The semicolon may be left out, since the first token that is not a number ends the list
        // anyway.
        if (tok_.kind == Tok::Semicolon) Next();
    }

    // TYPE := 'code' | number
    bool Type(std::uint32_t* type) {
        if (tok_.kind == Tok::Code) {
            const auto& t = tok_.text;
            // Packs the characters with the first in the highest byte, so 'ABCD' becomes
            // 0x41424344. The casts to unsigned bytes keep characters from 0x80 up from spreading
            // their sign into the other bytes.
            const std::uint32_t code = std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
                                       std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
            *type = foundation::ModuleTypeForCode(code);
            Next();
            return true;
        }
        std::int64_t n;
        if (!Number(1, 0xFFFF, "resource type", &n)) return false;
        *type = std::uint32_t(n);
        return true;
    }

    // ID and/or NAME: a number, a quoted name, or both.
    bool IdName(std::int64_t* id, std::string* name) {
        *id = 0;
        name->clear();
        // An explicit 0 passes here but counts as no id, so it is accepted only when a name
        // follows.
        if (tok_.kind == Tok::Number && !Number(0, 0xFFFF, "resource id", id)) return false;
        if (tok_.kind == Tok::String) Text(name, "a name");
        if (*id == 0 && name->empty()) {
            Fail("a resource needs an id from 1 to 65535 or a name");
            return false;
        }
        // The result of reading the name is not tested above, so failed_ tells whether that token
        // or the one after it was bad.
        return !failed_;
    }

    // Builds a resource field by field in source order, with no padding between fields. Nothing is
    // stored until the closing brace has been seen, so an error in the middle adds no partial
    // resource.
    void Resource() {
        const int line = tok_.line;
        std::uint32_t type;
        std::int64_t id;
        std::string name, data;
        if (!Type(&type) || !IdName(&id, &name) || !Expect(Tok::LBrace, "{")) return;
        Next();
        while (tok_.kind == Tok::Word) {
            const std::string f = tok_.text;
            Next();
            std::int64_t n;
            std::string s;
            if (f == "u8" || f == "i8") {
                if (!Number(f[0] == 'u' ? 0 : -128, f[0] == 'u' ? 255 : 127, f.c_str(), &n)) return;
                // Signed and unsigned fields share one path because negative values are stored in
                // two's complement: i8 -1 writes FF, and i16 -2 below writes FF FE.
                data += char(n);
            } else if (f == "u16" || f == "i16") {
                if (!Number(f[0] == 'u' ? 0 : -32768, f[0] == 'u' ? 65535 : 32767, f.c_str(), &n)) return;
                Be16(data, std::uint32_t(n) & 0xFFFF);
            } else if (f == "u32" || f == "i32") {
                if (!Number(f[0] == 'u' ? 0 : INT32_MIN, f[0] == 'u' ? UINT32_MAX : INT32_MAX, f.c_str(), &n)) return;
                Be32(data, std::uint32_t(n));
            } else if (f == "pstring") {
                if (!Text(&s, "a string")) return;
                if (s.size() > 255) return Fail("pstring longer than 255 characters");
                // The length is one byte, hence the limit of 255; an empty string writes a single
                // zero byte.
                data += char(s.size());
                data += s;
            } else if (f == "cstring") {
                if (!Text(&s, "a string")) return;
                CStr(data, s);
            } else if (f == "text") {
                if (!Text(&s, "a string")) return;
                // Unlike pstring and cstring, this adds neither a length nor a terminator, so the
                // reader has to know the extent in some other way.
                data += s;
            } else if (f == "bytes") {
                if (!Expect(Tok::Hex, "$\"hexadecimal data\"")) return;
                data += tok_.text;
                Next();
            } else if (f == "fourcc") {
                if (!Expect(Tok::Code, "a type code")) return;
                data += tok_.text;
                Next();
            } else if (f == "file") {
                if (!Text(&s, "a file name") || !ReadFile(s, s)) return;
                data += s;
            } else {
                return Fail("unknown field " + f);
            }
        }
        if (!Expect(Tok::RBrace, "a field or }")) return;
        Next();
        AddResource(type, id, name, data, line);
    }

    // Menu: u16 0, u16 0, then items: u16 flags (popup 0x10, grayed 0x01, checked 0x08,
    // separator 0x800, last of its level 0x80), u16 id unless a popup, the text as a C string.
    bool MenuItems(std::string& data) {
        if (!Expect(Tok::LBrace, "{")) return false;
        Next();
        // Offsets are kept instead of pointers because data grows, and may move, while nested
        // popups are written into it.
        std::vector<std::size_t> starts;
        while (tok_.kind == Tok::Word) {
            const std::string w = tok_.text;
            Next();
            // Noted before the item is written, so it is the offset of the item's flags word. A
            // popup's children go through their own call with their own list, so each level marks
            // its own last item.
            starts.push_back(data.size());
            if (w == "separator") {
                // A separator has the layout of an ordinary item, with command id 0 and an empty
                // text, so a reader can step over it in the same way.
                Be16(data, 0x800);
                Be16(data, 0);
                CStr(data, "");
                continue;
            }
            std::string text;
            std::int64_t id = 0;
            if (w != "item" && w != "popup") return Fail("expected item, popup or separator"), false;
            if (!Text(&text, "the item's text")) return false;
            if (w == "item" && !Number(0, 0xFFFF, "command id", &id)) return false;
            std::uint32_t flags = w == "popup" ? 0x10 : 0;
            // The state words come after the command id, in any order, and both may be given:
            // grayed and checked together set 0x09.
            while (IsWord("grayed") || IsWord("checked")) {
                flags |= IsWord("grayed") ? 0x01 : 0x08;
                Next();
            }
            Be16(data, flags);
            if (w == "item") Be16(data, std::uint32_t(id));
            CStr(data, text);
            // The children follow their popup's text directly, before the next item of this level.
            if (w == "popup" && !MenuItems(data)) return false;
        }
        if (!Expect(Tok::RBrace, "an item or }")) return false;
        Next();
        // Without an item there is no record to carry the end-of-level flag, so an empty level is
        // refused.
        if (starts.empty()) return Fail("a menu needs at least one item"), false;
        // Flags are stored high byte first, so 0x80 belongs in the second byte of the last item. A
        // single item "A" with command 5 becomes 00 80 00 05 41 00.
        data[starts.back() + 1] = char(std::uint8_t(data[starts.back() + 1]) | 0x80);
        return true;
    }

    void Menu() {
        const int line = tok_.line;
        std::int64_t id;
        std::string name, data;
        if (!IdName(&id, &name)) return;
        // These two zero words form the menu's header and have to come before the first item.
        Be16(data, 0);
        Be16(data, 0);
        if (MenuItems(data)) AddResource(4, id, name, data, line);
    }

    // Accelerators: per entry u16 flags (virtual key 0x01, shift 0x04, control 0x08, alt 0x10,
    // last 0x80), u16 key, u16 command id, u16 0.
    void Accelerators() {
        const int line = tok_.line;
        std::int64_t id;
        std::string name, data;
        if (!IdName(&id, &name) || !Expect(Tok::LBrace, "{")) return;
        Next();
        while (IsWord("key")) {
            Next();
            std::uint32_t flags = 0, key = 0;
            if (tok_.kind == Tok::String) {
                // The length is measured in host bytes after conversion, so é counts as one
                // character although it takes two bytes in the source.
                if (tok_.text.size() != 1) return Fail("a key is one character or a virtual-key number");
                key = std::uint8_t(tok_.text[0]);
                Next();
            } else {
                std::int64_t k;
                if (!Number(0, 0xFFFF, "virtual key", &k)) return;
                key = std::uint32_t(k);
                // This flag tells a virtual-key number from a character code, as both are stored
                // in the same 16-bit field.
                flags |= 0x01;
            }
            std::int64_t cmd;
            if (!Number(0, 0xFFFF, "command id", &cmd)) return;
            // Modifiers follow the command id in any order, and a repeated one changes nothing
            // because the bits are combined with OR.
            for (;;) {
                if (IsWord("shift")) flags |= 0x04;
                else if (IsWord("ctrl")) flags |= 0x08;
                else if (IsWord("alt")) flags |= 0x10;
                else break;
                Next();
            }
            Be16(data, flags);
            Be16(data, key);
            Be16(data, std::uint32_t(cmd));
            Be16(data, 0);
        }
        if (!Expect(Tok::RBrace, "key or }")) return;
        Next();
        if (data.empty()) return Fail("an accelerator table needs at least one key");
        // An entry is 8 bytes, so the last one starts at size - 8 and the low byte of its flags is
        // at size - 7. The single entry key "S" 12 ctrl becomes 00 88 00 53 00 0C 00 00.
        data[data.size() - 7] = char(std::uint8_t(data[data.size() - 7]) | 0x80);
        AddResource(9, id, name, data, line);
    }

    // Dialog: u32 style, u16 item count, i16 x, y, width, height, u16 font size, C strings
    // font name and caption; per item u32 style, i16 x, y, width, height, u16 id, C strings
    // class and text.
    void Dialog() {
        const int line = tok_.line;
        std::int64_t id;
        // Controls are gathered in items, apart from the header, because the header holds their
        // count and comes first in the data. This also lets caption, style, font and position
        // stand before, between or after the controls.
        std::string name, caption, font, items;
        // A dialog entry that is not given stays 0 or empty in the header.
        std::int64_t style = 0, size = 0, x = 0, y = 0, w = 0, h = 0;
        int count = 0;
        if (!IdName(&id, &name) || !Expect(Tok::LBrace, "{")) return;
        Next();
        while (tok_.kind == Tok::Word) {
            const std::string k = tok_.text;
            Next();
            if (k == "caption") {
                if (!Text(&caption, "the caption")) return;
            } else if (k == "style") {
                if (!Number(0, UINT32_MAX, "style", &style)) return;
            } else if (k == "font") {
                if (!Number(1, 72, "point size", &size) || !Text(&font, "the font name")) return;
            } else if (k == "at") {
                if (!Number(-32768, 32767, "x", &x) || !Number(-32768, 32767, "y", &y) ||
                    !Number(0, 32767, "width", &w) || !Number(0, 32767, "height", &h))
                    return;
            } else if (k == "control") {
                std::int64_t cid, cx, cy, cw, ch, cs;
                std::string cls, text;
                // Control id -1 is allowed as another way to write 0xFFFF; masking to 16 bits
                // below turns it into FF FF.
                if (!Number(-1, 0xFFFF, "control id", &cid) || !Text(&cls, "the class") || !Text(&text, "the text") ||
                    !Number(-32768, 32767, "x", &cx) || !Number(-32768, 32767, "y", &cy) ||
                    !Number(0, 32767, "width", &cw) || !Number(0, 32767, "height", &ch) ||
                    !Number(0, UINT32_MAX, "style", &cs))
                    return;
                Be32(items, std::uint32_t(cs));
                for (auto v : {cx, cy, cw, ch}) Be16(items, std::uint32_t(v) & 0xFFFF);
                Be16(items, std::uint32_t(cid) & 0xFFFF);
                CStr(items, cls);
                CStr(items, text);
                ++count;
            } else {
                return Fail("unknown dialog entry " + k);
            }
        }
        if (!Expect(Tok::RBrace, "a dialog entry or }")) return;
        Next();
        std::string data;
        Be32(data, std::uint32_t(style));
        Be16(data, std::uint32_t(count));
        for (auto v : {x, y, w, h}) Be16(data, std::uint32_t(v) & 0xFFFF);
        Be16(data, std::uint32_t(size));
        CStr(data, font);
        CStr(data, caption);
        // Joined only now that the header has the final count; controls stay in the order in which
        // they were declared.
        AddResource(5, id, name, data + items, line);
    }

    // icon ID "file.ico": the icon file as it is; bitmap ID "file.bmp": the bitmap without
    // its 14-byte file header.
    void Image(bool icon) {
        const int line = tok_.line;
        std::int64_t id;
        std::string name, file, data;
        // Images take a number only, so name stays empty and duplicates are looked for by id.
        if (!Number(1, 0xFFFF, "resource id", &id) || !Text(&file, "an image file") || !ReadFile(file, data)) return;
        if (icon) {
            // The expected start contains zero bytes, so its length of 4 is given explicitly; as a
            // plain C string it would end before its first byte.
            if (data.size() < 6 || data.compare(0, 4, std::string("\0\0\1\0", 4)) != 0)
                return Fail(file + " is not an icon file");
            return AddResource(3, id, name, data, line);
        }
        // Asks for the 14-byte file header plus 12 bytes, the size of the smallest bitmap
        // information header, so the data left after the cut is not empty.
        if (data.size() < 14 + 12 || data.compare(0, 2, "BM") != 0) return Fail(file + " is not a bitmap file");
        AddResource(2, id, name, data.substr(14), line);
    }

    // cicn ID "file.png": a colour icon from a PNG with transparency. Pixels whose alpha is at least
    // 128 are opaque; their colours (at most 256) make the colour table of an 8-bit pixel map, the
    // mask and the one-bit image mark them.
    void ColourIcon() {
        const int line = tok_.line;
        std::int64_t id;
        std::string file, bytes;
        if (!Number(1, 0xFFFF, "resource id", &id) || !Text(&file, "a PNG file") || !ReadFile(file, bytes)) return;
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
            return Fail(file + " is not a PNG image");
        // Asks libpng for four bytes per pixel whatever the file holds, so palette, grey and
        // opaque images all take the same path through CIconData.
        img.format = PNG_FORMAT_RGBA;
        const std::uint32_t w = img.width, h = img.height;
        // Checked before the pixel buffer is allocated, which bounds it to 256 * 256 * 4 = 262144
        // bytes however large the size that the file claims.
        if (w == 0 || h == 0 || w > 256 || h > 256) {
            // png_image_finish_read releases the decoder's state itself; this return comes between
            // begin and finish, so the state has to be freed here.
            png_image_free(&img);
            return Fail(file + ": an icon is 1 to 256 pixels wide and high");
        }
        std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
        if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return Fail(file + " cannot be decoded");
        std::string data = CIconData(rgba, w, h);
        if (data.empty()) return Fail(file + " has more than 256 opaque colours");
        AddResource(foundation::ModuleTypeForCode(0x6369636Eu), id, "", data, line);
    }

    // The colour-icon layout: pixel map, mask and image bit maps, the icon data word, mask bits,
    // image bits, colour table, pixels; all big-endian. Empty when the colours do not fit.
    static std::string CIconData(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint32_t> colours;
        std::vector<std::uint8_t> index(std::size_t(w) * h, 0);
        // Rows are padded to an even number of bytes: a width of 17 gives 4 bytes per mask row and
        // 18 per pixel row.
        const std::uint32_t bitRow = ((w + 15) / 16) * 2, pixRow = ((w + 1) / 2) * 2;
        std::string mask(std::size_t(bitRow) * h, '\0');
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
                // A transparent pixel keeps index 0 and a clear mask bit. It shares that index
                // with the first opaque colour, so the mask alone tells them apart, and its own
                // colour takes no place in the table.
                if (p[3] < 128) continue;
                const std::uint32_t c = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
                auto it = std::find(colours.begin(), colours.end(), c);
                if (it == colours.end()) {
                    // Tested only when a new colour turns up, so an image with exactly 256 colours
                    // passes and indexes stay within 0 to 255.
                    if (colours.size() == 256) return "";
                    it = colours.insert(colours.end(), c);
                }
                index[std::size_t(y) * w + x] = std::uint8_t(it - colours.begin());
                // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with the bit 0x80
                // >> 2 = 0x20.
                mask[std::size_t(y) * bitRow + x / 8] |= char(0x80 >> (x % 8));
            }
        // A fully transparent image has no colours, but the table stores its size less one, which
        // needs at least one entry; black fills that place.
        if (colours.empty()) colours.push_back(0);
        std::string d;
        // Rectangles are written as top, left, bottom, right, hence height before width.
        auto bounds = [&] { Be16(d, 0), Be16(d, 0), Be16(d, h), Be16(d, w); };
        // Pixel map: base address, row bytes with the pixel-map bit, bounds, version, pack type, pack
        // size, resolutions (72 dpi), pixel type, pixel size 8, one component of 8 bits, plane bytes,
        // table and reserved words.
        Be32(d, 0), Be16(d, 0x8000 | pixRow), bounds(), Be16(d, 0), Be16(d, 0), Be32(d, 0);
        Be32(d, 0x00480000), Be32(d, 0x00480000), Be16(d, 0), Be16(d, 8), Be16(d, 1), Be16(d, 8);
        Be32(d, 0), Be32(d, 0), Be32(d, 0);
        Be32(d, 0), Be16(d, bitRow), bounds();  // mask
        Be32(d, 0), Be16(d, bitRow), bounds();  // one-bit image
        // With this word the fixed part is 82 bytes: 50 for the pixel map, 14 for each of the two
        // bit maps and 4 here. The mask bits start right after it.
        Be32(d, 0);                              // icon data
        d += mask;
        d += mask;  // the one-bit image: black where the icon is opaque
        Be32(d, 0), Be16(d, 0), Be16(d, std::uint32_t(colours.size() - 1));
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const std::uint32_t c = colours[i];
            Be16(d, std::uint32_t(i));
            // Table colours have 16 bits per component; multiplying by 0x101 repeats the byte, so
            // 0xFF becomes 0xFFFF and 0x80 becomes 0x8080, which keeps full white at full scale.
            for (int shift : {16, 8, 0}) Be16(d, ((c >> shift) & 0xFF) * 0x101);
        }
        for (std::uint32_t y = 0; y < h; ++y) {
            // The row starts filled with zeros, so the padding byte of an odd width has a fixed
            // value and equal input gives equal output.
            std::string row(pixRow, '\0');
            for (std::uint32_t x = 0; x < w; ++x) row[x] = char(index[std::size_t(y) * w + x]);
            d += row;
        }
        return d;
    }

    // form TYPE ID ["name"] { form-level entries, root properties, elements }
    // Form-level: number N, divider N, title "text", font N "face"; a toolbar's position N and style N. An element is a class name and
    // braces holding its properties (by the names of its class's table) and, in a group, its children.
    // Written as the property stream forms are built from: the version record, the checksum,
    // the form-level records, the root (250 13, its properties, 251, the elements, 252), the end.
    void Form() {
        // Form-level entries go to the stream as they are read, while root properties and elements
        // wait in a tree until the closing brace. The form-level records therefore come before the
        // root, even where the source mixes them.
        const int line = tok_.line;
        std::uint32_t type;
        std::int64_t id;
        std::string name;
        if (!Type(&type) || !IdName(&id, &name) || !Expect(Tok::LBrace, "{")) return;
        Next();
        forms::CPropertyStream out;
        const std::int16_t zero = 0;
        // A zero holds the place of the checksum, which cannot be known until the rest of the
        // stream has been written.
        out.WriteProperty(forms::pid::kChecksum, &zero, 2, forms::kTypeShort);
        const std::uint32_t checksumAt = 5 + 3;  // after the version record and the checksum's header
        Element root;
        root.cls = forms::FindClass(forms::code::kPaneBox);
        while (tok_.kind == Tok::Word) {
            const std::string k = tok_.text;
            // These words are tested before the element lookup, so at this level they mean the
            // form-level records; inside an element's braces they go through ElementEntry like any
            // other name.
            if (k == "number" || k == "divider" || k == "position" || k == "style") {
                Next();
                std::int64_t n;
                if (!Number(-32768, 32767, k.c_str(), &n)) return;
                const std::int16_t v = std::int16_t(n);
                const std::uint16_t pid = k == "number"     ? forms::pid::kFormNumber
                                          : k == "divider"  ? forms::pid::kDivider
                                          : k == "position" ? forms::pid::kToolBarPosition
                                                            : forms::pid::kToolBarStyle;
                out.WriteProperty(pid, &v, 2, forms::kTypeShort);
            } else if (k == "title") {
                Next();
                std::string t, st;
                if (!Text(&t, "the form's name")) return;
                if (t.size() > 255) return Fail("a form's name has at most 255 characters");
                if (!ToStreamText(t, st)) return Fail("the form's name has a character the form streams cannot hold");
                // The text starts with a one-byte length. Host text and Mac Roman both use one
                // byte per character, so the limit of 255 tested before the conversion still holds
                // after it.
                std::string p(1, char(st.size()));
                p += st;
                out.WriteEncoded(forms::pid::kFormName, p.data(), std::uint32_t(p.size()), forms::kTypePString);
            } else if (k == "font") {
                Next();
                std::int64_t n;
                std::string face, st;
                if (!Number(2, 32767, "font number", &n) || !Text(&face, "the face name")) return;
                if (!ToStreamText(face, st)) return Fail("the face name has a character the form streams cannot hold");
                const std::int16_t v = std::int16_t(n);
                out.WriteProperty(forms::pid::kFaceNumber, &v, 2, forms::kTypeShort);
                // WriteProperty gets numbers in the machine's own byte order, while WriteEncoded
                // takes bytes that are already in the stream's form, as here.
                out.WriteEncoded(forms::pid::kFaceName, st.data(), std::uint32_t(st.size()), forms::kTypeCString);
            } else if (!ElementEntry(root)) {
                return;
            }
        }
        if (!Expect(Tok::RBrace, "a form entry or }")) return;
        Next();
        if (!WriteElement(out, root)) return;
        out.WriteEnd();
        // Taken after the end record and while the checksum's field still holds zero. Moving this
        // before WriteEnd, or patching first, would give a different sum.
        const std::uint16_t sum = out.Checksum();
        // The patch overwrites raw stream bytes, so the sum is put into big-endian order by hand.
        const std::uint8_t be[2] = {std::uint8_t(sum >> 8), std::uint8_t(sum)};
        out.Patch(checksumAt, be, 2);
        AddResource(type, id, name, std::string(reinterpret_cast<const char*>(out.Bytes()), out.Length()), line);
    }

    // A parsed element, held until its form is complete. Property values are already encoded, so
    // WriteElement needs the class table only for their order, type and initial value.
    struct Element {
        const forms::ClassDef* cls = nullptr;
        std::map<std::uint16_t, std::string> values;  // property id -> record data in the stream's form
        std::vector<Element> children;
        int line = 0;
    };

    // One entry inside an element's braces: a property, or (in a group) a child element.
    bool ElementEntry(Element& e) {
        const std::string k = tok_.text;
        // Class names are looked up before property names, so a name that were both would start a
        // child element.
        if (const forms::ClassDef* child = forms::FindClassByName(k)) {
            // Only a group is written with the 251 and 252 markers that enclose children, so an
            // element of another class has no place for them.
            if (!e.cls->group) return Fail(std::string(e.cls->name) + " holds no elements, so not " + k), false;
            Element c;
            c.cls = child;
            c.line = tok_.line;
            Next();
            if (child->code == forms::code::kPaneBox) return Fail("a CPaneBox is the form itself"), false;
            if (!Expect(Tok::LBrace, "{")) return false;
            Next();
            while (tok_.kind == Tok::Word)
                if (!ElementEntry(c)) return false;
            if (!Expect(Tok::RBrace, "a property, an element or }")) return false;
            Next();
            // Added after its closing brace, so children keep the order of the source and a
            // half-read child does not enter the tree.
            e.children.push_back(std::move(c));
            return true;
        }
        const forms::PropertyDef* def = forms::FindPropertyByName(*e.cls, k);
        if (!def) {
            if (k.size() > 1 && k[0] == 'C' && std::isupper(static_cast<unsigned char>(k[1])))
                return Fail("unknown element class " + k), false;
            return Fail(std::string(e.cls->name) + " has no property " + k), false;
        }
        // Moves past the property's name; the lookahead is now its value, and def->type decides
        // which form that value must have.
        Next();
        std::string data;
        std::int64_t n;
        switch (def->type) {
            case forms::kTypeShort:
                if (!Number(-32768, 32767, def->name, &n)) return false;
                Be16(data, std::uint32_t(n) & 0xFFFF);
                break;
            case forms::kTypeLong:
                // The range covers signed and unsigned spellings, so -1 and 0xFFFFFFFF are both
                // accepted and give the same four bytes.
                if (!Number(INT32_MIN, UINT32_MAX, def->name, &n)) return false;
                Be32(data, std::uint32_t(n));
                break;
            case forms::kTypeRect: {
                std::int64_t v[4];  // left top right bottom
                for (auto& x : v)
                    if (!Number(-32768, 32767, "a coordinate (Bounds is left top right bottom)", &x)) return false;
                // The source gives left, top, right, bottom but the stream wants top, left,
                // bottom, right: 10 20 110 40 is written as 20 10 40 110.
                for (int i : {1, 0, 3, 2}) Be16(data, std::uint32_t(v[i]) & 0xFFFF);
                break;
            }
            case forms::kTypeLBTextHandle: {
                std::string t;
                if (!Text(&t, (std::string(def->name) + " text").c_str())) return false;
                if (!ToStreamText(t, data))
                    return Fail(std::string(def->name) + " has a character the form streams cannot hold"), false;
                break;
            }
            case forms::kTypeLBHandle:
                if (IsWord("file")) {
                    Next();
                    std::string f, bytes;
                    if (!Text(&f, "a picture file") || !ReadFile(f, bytes)) return false;
                    // A picture file starts with a 512-byte header that is not part of the
                    // picture. The 10 further bytes are the picture's size word and its 8-byte
                    // frame.
                    if (bytes.size() < 512 + 10) return Fail(f + " is not a picture file"), false;
                    data = bytes.substr(512);
                } else {
                    if (!Expect(Tok::Hex, "file \"name\" or $\"hexadecimal data\"")) return false;
                    data = tok_.text;
                    Next();
                }
                break;
            default:
                return Fail(std::string("property ") + def->name + " cannot be written"), false;
        }
        // WriteElement leaves zeros out, and a new element starts from the initial value, so a
        // stored 0 would come back as that value. It is refused here with an error instead. Empty
        // data also counts as zero in this test.
        if (def->initial != 0 && data.find_first_not_of('\0') == std::string::npos)
            return Fail(std::string(def->name) + " 0 cannot be stored: a new element holds " +
                        std::to_string(def->initial) + " and 0 is never written"), false;
        if (!e.values.insert({def->id, data}).second) return Fail(std::string(def->name) + " twice"), false;
        return true;
    }

    // The element as the forms library writes it back: 250, the table's properties in order (numbers
    // that are 0 and empty texts left out, Bounds always), then a group's 251, children, 252.
    bool WriteElement(forms::CPropertyStream& out, const Element& e) {
        Result rc = 0;
        const std::int16_t code = e.cls->code;
        rc = out.WriteProperty(forms::pid::kElementType, &code, 2, forms::kTypeShort);
        // Follows the class table and not the source, so the order in which a form's author lists
        // properties has no effect on the stream.
        for (std::uint8_t i = 0; rc == 0 && i < e.cls->count; ++i) {
            const forms::PropertyDef& def = e.cls->props[i];
            auto it = e.values.find(def.id);
            std::string d = it == e.values.end() ? std::string() : it->second;
            if (it == e.values.end() && def.initial != 0) {
                // Not given: the element keeps its initial value, so the stream says it.
                if (def.type == forms::kTypeShort) Be16(d, std::uint32_t(def.initial) & 0xFFFF);
                else Be32(d, std::uint32_t(def.initial));
            }
            if (def.type == forms::kTypeRect) {
                // Bounds that were not given are written as eight zero bytes, because a rectangle
                // is the one type that is not left out when empty.
                if (d.empty()) d.assign(8, '\0');
            } else if (d.empty() || d.find_first_not_of('\0') == std::string::npos) {
                // Zero numbers and empty data are skipped. Non-empty data made up of zero bytes,
                // such as hex data $"0000", is still written, since its length carries meaning.
                if (def.type == forms::kTypeShort || def.type == forms::kTypeLong || d.empty()) continue;
            }
            rc = RawRecord(out, def.id, def.type, d);
        }
        if (e.cls->group) {
            // A group gets both markers even when it has no children, so the reader can rely on
            // the pair.
            if (rc == 0) rc = out.WriteMarker251();
            for (const Element& c : e.children)
                if (rc == 0 && !WriteElement(out, c)) return false;
            if (rc == 0) rc = out.WriteMarker252();
        }
        if (rc != 0) return Fail("the form cannot be written (result " + std::to_string(rc) + ")"), false;
        return true;
    }

    // A record whose data is already in the stream's form.
    static Result RawRecord(forms::CPropertyStream& out, std::uint16_t id, std::uint8_t type, const std::string& d) {
        return out.WriteEncoded(id, d.data(), std::uint32_t(d.size()), type);
    }

    // Shared by the parsers of one include tree; they reach into its error list, records and
    // writer directly.
    Compiler& c_;
    // A reference and not a copy, so the text has to outlive the parser. CompileText meets this by
    // running the parser before it returns.
    const std::string& s_;
    std::string name_, base_;
    // Offset of the first character after tok_. Because of the lookahead it is usually ahead of
    // what the handlers have dealt with.
    std::size_t p_ = 0;
    int line_ = 1;
    Token tok_;
    // Once set it stays set: Next then yields End and Fail adds no more messages.
    bool failed_ = false;
};

bool Compiler::CompileFile(const std::string& path) {
    // The canonical path makes different spellings of one file, such as a/../b and b, compare
    // equal in the cycle test. It also accepts a path that does not exist, which is left for
    // ReadWhole to report.
    const std::string canonical = std::filesystem::weakly_canonical(path).string();
    if (including_.count(canonical)) {
        Error(path, "includes itself");
        return false;
    }
    std::string text;
    if (!ReadWhole(path, text)) {
        Error(path, "cannot read the file");
        return false;
    }
    deps_.push_back(path);
    // Holds the files now being compiled, from the outermost to this one. It is filled before
    // parsing, so an include further down that leads back here is caught instead of recursing
    // without end.
    including_.insert(canonical);
    const bool ok = CompileText(text, path, std::filesystem::path(path).parent_path().string());
    // Removed whatever the result, so the same file may be included again later; only a file that
    // includes itself, directly or through others, is refused.
    including_.erase(canonical);
    return ok;
}

bool Compiler::CompileText(const std::string& text, const std::string& name, const std::string& baseDir) {
    // A source named without a folder has an empty parent path, which is taken as the current
    // directory.
    Parser p(*this, text, name, baseDir.empty() ? "." : baseDir);
    return p.Run();
}

// Finds clashes that cannot be judged while declarations are still arriving. Unlike the parser it
// does not stop at the first problem, and its result covers only the errors it adds itself.
bool Compiler::Check() {
    const std::size_t before = errors_.size();
    // Two declarations of one string id: one of them would show the other's text.
    for (auto it = strings_.begin(); it != strings_.end();) {
        auto range = strings_.equal_range(it->first);
        // Later holders of an id are compared with the first one, so three declarations of the
        // same string give two errors.
        auto first = range.first;
        for (auto other = std::next(first); other != range.second; ++other)
            Error(other->second.where, other->second.what + " is string " + std::to_string(it->first) +
                                           ", which " + first->second.what + " at " + first->second.where +
                                           " holds already");
        // Jumps past the whole group of equal ids, so a clash is not reported again for its later
        // members.
        it = range.second;
    }
    // A known result code without a text of its own would show whatever string holds its id.
    for (const auto& [lo, hi] : known_) {
        for (std::int32_t code = lo; code <= hi; ++code) {
            // A code declared in a codes block has its own text, and a clash over that text has
            // been reported above.
            if (codes_.count(code)) continue;
            const std::uint32_t id = foundation::MessageStringId(code);
            auto found = strings_.find(id);
            // A known code whose string id is free is no error here; it is reported only when an
            // unrelated string sits at that id and would be shown as its text.
            if (found != strings_.end())
                Error(found->second.where, found->second.what + " is string " + std::to_string(id) +
                                               ", where result code " + std::to_string(code) +
                                               " looks for its text");
        }
    }
    return errors_.size() == before;
}

// Turns what the writer has collected into bytes. A failure is added to the error list under the
// name "container", as it belongs to no source line.
bool Compiler::Finish(std::vector<std::uint8_t>* out) {
    const Result rc = writer_.Finish(out);
    if (rc != 0) Error("container", "cannot be built (result " + std::to_string(rc) + ")");
    return rc == 0;
}

// Produces a source file whose static object registers the array while static objects are
// constructed, so a program that links it needs no call of its own. The array has static storage
// and stays valid while the program runs.
std::string EmbedSource(const std::vector<std::uint8_t>& bytes) {
    std::string out =
        "// Generated by rezc: the program's compiled resources.\n"
        "#include <cstddef>\n\n"
        "#include \"tw/foundation/CWinResFile.h\"\n\n"
        "namespace {\n\n"
        "alignas(8) const unsigned char kResources[] = {";
    // The longest entry is " 255,", five characters and a terminator, so eight bytes are enough.
    char buf[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Starts a new line before the first number and after each 20, which keeps the generated
        // lines short.
        if (i % 20 == 0) out += "\n   ";
        std::snprintf(buf, sizeof buf, " %u,", bytes[i]);
        out += buf;
    }
    out +=
        "\n};\n\n"
        "struct Register {\n"
        "    Register() { tw::foundation::SetProgramResources(kResources, sizeof kResources); }\n"
        "} registerResources;\n\n"
        "}  // namespace\n";
    return out;
}

}  // namespace tw::rezc
