// A text lexicon: the user's own words, one entry a line under the sentinel
// line "#LID <language> <type> <count>". Types 0 and 2 carry a replacement
// ("word:replacement"). A lexicon with a file is saved after every change,
// through a temporary file renamed into place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw::spell {

class TextLexicon {
public:
    // Reads a text lexicon file; 0 and the lexicon in out, or -4, -6 (bad sentinel or line), -12.
    static int Open(const std::string& path, const std::string& display, std::unique_ptr<TextLexicon>& out);
    // Creates an empty lexicon, with its file when path is not empty; 0, or -4, -14 (file exists).
    static int Create(const std::string& path, const std::string& display, std::int16_t type, std::uint16_t language,
                      std::unique_ptr<TextLexicon>& out);
    // Reads the sentinel line of a file; 0 with type and language, -4 or -6.
    static int GetInfo(const std::string& path, const std::string& display, std::int16_t* type,
                       std::uint16_t* language);
    // Parses a whole file image; 0, or -6 with the offending line traced under the given function name.
    int Parse(std::string_view image, const char* function);

    // True when word is an entry (ignoring case unless caseSensitive); its replacement into *replacement.
    bool Find(std::string_view word, bool caseSensitive, std::string_view* replacement) const;
    // Adds word (or changes its replacement) and saves; 0, or -6 (bad word or replacement), -10, -23.
    int Add(std::string_view word, std::string_view replacement);
    // Removes word (exact match) and saves; 0, or -6 (not found), -23.
    int Delete(std::string_view word);
    // Removes every entry and saves; 0 or -23.
    int Clear();
    // The file image: sentinel and entries, each line ending in CR LF.
    std::string Image() const;
    // Calls visit with every word.
    void ForEach(const std::function<void(std::string_view)>& visit) const;

    std::int16_t type() const { return type_; }
    std::uint16_t language() const { return language_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string word;
        std::string replacement;
    };
    bool hasReplacement() const { return type_ == 0 || type_ == 2; }
    int insert(std::string_view word, std::string_view replacement, const char* function);
    int syncLexFile();
    int saveLexFile();

    std::string path_;
    std::string display_;
    std::int16_t type_ = 1;
    std::uint16_t language_ = 1033;
    std::vector<Entry> entries_;  // in segment word order
};

}  // namespace tw::spell
