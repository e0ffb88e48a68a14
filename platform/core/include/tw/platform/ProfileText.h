// The text of one profile (INI) file held in memory: "[section]" lines,
// "key=value" lines, and anything else (comments, blank lines) kept as it is.
// Section and key names match without regard to case (Windows-1252 letters)
// and without their surrounding blanks; values are read with their blanks
// trimmed. Editing touches only the lines concerned, so the rest of the text
// (order, comments, line ends) comes back byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform {

class ProfileText {
public:
    ProfileText() = default;
    explicit ProfileText(std::string_view text);

    // The value of the first matching key of the matching sections, blanks trimmed; nullopt when there is none.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    // The section names in file order, each name once (as first written).
    std::vector<std::string> Sections() const;

    // The key names of the matching sections in file order, each name once; empty when there is no such section.
    std::vector<std::string> Keys(std::string_view section) const;

    // Sets a key, adding the section and the key as needed; false (text unchanged) when a name is
    // empty, a section name holds ']', a key holds '=' or begins with '[' or ';', or any holds a line break.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // Removes every line of the key in the matching sections; false when there was none.
    bool RemoveKey(std::string_view section, std::string_view key);

    // Removes the matching sections with all their lines; false when there was none.
    bool RemoveSection(std::string_view section);

    // The whole text.
    std::string Text() const;

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\n", "\r\n" or "" for a last line without one
    };
    std::vector<Line> lines_;
};

// True when two names are equal without regard to case (ASCII and Windows-1252 letters).
bool ProfileNamesEqual(std::string_view a, std::string_view b);

}  // namespace tw::platform
