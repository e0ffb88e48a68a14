// File names between the host character set (Windows-1252) and the
// Linux file system (UTF-8), and the case folding used to match them.
#pragma once

#include <string>
#include <string_view>

namespace tw::platform {

// Converts Windows-1252 text to UTF-8; every byte has a character, so this never fails.
std::string NameToUtf8(std::string_view host);

// Converts UTF-8 text to Windows-1252 into out; false (out undefined) when the text is
// not valid UTF-8 or holds a character Windows-1252 cannot show.
bool NameFromUtf8(std::string_view utf8, std::string& out);

// The upper-case form of one Windows-1252 character (letters with accents included).
unsigned char FoldNameChar(unsigned char c);

// True when two Windows-1252 names are equal without regard to case.
bool SameNameNoCase(std::string_view a, std::string_view b);

}  // namespace tw::platform
