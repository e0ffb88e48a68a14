// A minimal reader of one INI section, for the file layer's own settings
// (drive table). Sections and keys match without regard to case; blanks
// around keys and values are trimmed; ';' starts a comment line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tw::platform {

// The key=value pairs of the section, in file order; empty when the file or section is missing.
std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& path,
                                                                 const std::string& section);

}  // namespace tw::platform
