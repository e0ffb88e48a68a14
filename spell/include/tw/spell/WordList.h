// Word lists for the lexicon builder: a UTF-8 list (one word a line, as
// system dictionaries ship them) made into Windows-1252 words that the
// coding table holds, in ascending byte order without repeats.
#pragma once

#include <string>
#include <vector>

namespace tw::spell {

// Reads a UTF-8 word list; the words that convert to Windows-1252, hold only characters of the
// builder's coding table and have at most 63 characters, sorted by bytes. False when the file
// does not open; the number of words left out goes to *skipped (may be null).
bool ReadUtf8WordList(const std::string& path, std::vector<std::string>& words, std::size_t* skipped);

}  // namespace tw::spell
