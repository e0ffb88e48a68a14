/*
 * Edits text made of [section] headers and key=value lines while leaving the rest alone. The
 * constructor cuts the text into lines that each keep their own terminator, and Text joins them
 * again, so an unedited text comes back byte for byte. Queries and edits walk those lines,
 * classify them afresh and track whether the last header matched the wanted section. The views
 * that classifying yields point into the line, so they must not outlive a change to it.
 */
#include "tw/platform/ProfileText.h"

namespace tw::platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Lower case of a Windows-1252 character.
unsigned char Fold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is a sign amid the letters and has no lower case; adding 32 would make it equal to
    // 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    switch (c) {
        case 0x8A: return 0x9A;  // S caron
        case 0x8C: return 0x9C;  // OE
        case 0x8E: return 0x9E;  // Z caron
        case 0x9F: return 0xFF;  // Y diaeresis
        default: return c;
    }
}

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

// The first equals sign splits the line: " Key = a=b " gives the name "Key" and the value "a=b".
Parsed Classify(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return {};
    if (t.front() == '[') {
        t.remove_prefix(1);
        std::size_t close = t.find(']');
        // Without a closing bracket close is npos and substr takes the rest, so "[abc" still opens
        // section abc. Text after the bracket is ignored.
        return {Kind::Section, Trim(t.substr(0, close)), {}};
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view key = Trim(t.substr(0, eq));
    if (key.empty()) return {};
    return {Kind::Key, key, Trim(t.substr(eq + 1))};
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool ProfileNamesEqual(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so names of different length cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The characters a, CR, LF, b give two lines: "a" ending in CR LF, and "b" with an empty end. A
// text ending in LF gets no extra empty line.
ProfileText::ProfileText(std::string_view text) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        Line line;
        if (nl == std::string_view::npos) {
            line.text = std::string(text);
            text = {};
        } else {
            std::size_t end = nl;
            if (end > 0 && text[end - 1] == '\r') --end;
            line.text = std::string(text.substr(0, end));
            line.end = std::string(text.substr(end, nl + 1 - end));
            text.remove_prefix(nl + 1);
        }
        lines_.push_back(std::move(line));
    }
}

// Repeated sections are searched too, and the first match in text order wins. Keys above the first
// header belong to no section and are not found.
std::optional<std::string> ProfileText::Get(std::string_view section, std::string_view key) const {
    section = Trim(section);
    key = Trim(key);
    bool inside = false;
    for (const Line& line : lines_) {
        Parsed p = Classify(line.text);
        if (p.kind == Kind::Section) inside = ProfileNamesEqual(p.name, section);
        else if (inside && p.kind == Kind::Key && ProfileNamesEqual(p.name, key)) return std::string(p.value);
    }
    return std::nullopt;
}

std::vector<std::string> ProfileText::Sections() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        Parsed p = Classify(line.text);
        if (p.kind != Kind::Section) continue;
        // Spellings that differ only in case count as one name, listed as first written.
        bool seen = false;
        for (const std::string& n : names) seen = seen || ProfileNamesEqual(n, p.name);
        if (!seen) names.emplace_back(p.name);
    }
    return names;
}

std::vector<std::string> ProfileText::Keys(std::string_view section) const {
    section = Trim(section);
    std::vector<std::string> names;
    bool inside = false;
    for (const Line& line : lines_) {
        Parsed p = Classify(line.text);
        if (p.kind == Kind::Section) {
            inside = ProfileNamesEqual(p.name, section);
        } else if (inside && p.kind == Kind::Key) {
            bool seen = false;
            for (const std::string& n : names) seen = seen || ProfileNamesEqual(n, p.name);
            if (!seen) names.emplace_back(p.name);
        }
    }
    return names;
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // Refuse names that would read back as something else: a line break splits the entry, a
    // bracket ends the section name early, and a leading [ or ; turns the key into a header or
    // comment. The emptiness tests come first because front needs a non-empty key.
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
        key.front() == '[' || key.front() == ';') {
        return false;
    }
    // The line end this file uses, for the lines we add.
    std::string end = "\n";
    for (const Line& line : lines_) {
        if (!line.end.empty()) {
            end = line.end;
            break;
        }
    }
    const std::string entry = std::string(key) + "=" + std::string(value);

    // Replace the first matching key of the matching sections.
    bool inside = false;
    // Setting "Key = old" to new gives "Key =new". Later duplicates stay as they are, since Get
    // stops at the first match too.
    for (Line& line : lines_) {
        Parsed p = Classify(line.text);
        if (p.kind == Kind::Section) {
            inside = ProfileNamesEqual(p.name, section);
        } else if (inside && p.kind == Kind::Key && ProfileNamesEqual(p.name, key)) {
            // Keep the key as it was written and whatever precedes it on the line.
            line.text = line.text.substr(0, line.text.find('=') + 1) + std::string(value);
            return true;
        }
    }
    // Otherwise add it after the last non-blank line of the first matching section.
    std::size_t firstSection = lines_.size();
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Parsed p = Classify(lines_[i].text);
        if (firstSection == lines_.size()) {
            if (p.kind == Kind::Section && ProfileNamesEqual(p.name, section)) {
                firstSection = i;
                insertAt = i + 1;
            }
        } else if (p.kind == Kind::Section) {
            break;
        } else if (!Trim(lines_[i].text).empty()) {
            // With the lines "[A]", "x=1", "", "[B]", a new key for A gets insertAt 1, then 2. The
            // blank line leaves it at 2, so the entry lands before the gap.
            insertAt = i + 1;
        }
    }
    if (firstSection == lines_.size()) {
        if (!lines_.empty()) {
            // An unterminated last line would otherwise run into the new header.
            if (lines_.back().end.empty()) lines_.back().end = end;
            if (!Trim(lines_.back().text).empty()) lines_.push_back({"", end});
        }
        lines_.push_back({"[" + std::string(section) + "]", end});
        lines_.push_back({entry, end});
        return true;
    }
    // insertAt is at least 1, having been set just past the header. The line before it may be the
    // unterminated last one.
    if (lines_[insertAt - 1].end.empty()) lines_[insertAt - 1].end = end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{entry, end});
    return true;
}

bool ProfileText::RemoveKey(std::string_view section, std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    bool inside = false, removed = false;
    // Duplicates go as well, or the next one would become the value Get returns. After an erase
    // the following line has moved to i, so i stays.
    for (std::size_t i = 0; i < lines_.size();) {
        Parsed p = Classify(lines_[i].text);
        if (p.kind == Kind::Section) inside = ProfileNamesEqual(p.name, section);
        if (inside && p.kind == Kind::Key && ProfileNamesEqual(p.name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

bool ProfileText::RemoveSection(std::string_view section) {
    section = Trim(section);
    bool inside = false, removed = false;
    for (std::size_t i = 0; i < lines_.size();) {
        Parsed p = Classify(lines_[i].text);
        if (p.kind == Kind::Section) inside = ProfileNamesEqual(p.name, section);
        // The header has already set inside, so it is erased too, along with comments and blank
        // lines up to the next header of another name.
        if (inside) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

std::string ProfileText::Text() const {
    std::string text;
    for (const Line& line : lines_) text += line.text + line.end;
    return text;
}

}  // namespace tw::platform
