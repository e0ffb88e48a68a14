/*
 * Collects the key and value pairs of one named INI section in a single pass, using a flag that
 * each header line switches on or off. A section that appears twice therefore contributes both
 * parts, and repeated keys are kept.
 */
#include "IniRead.h"

#include <strings.h>

#include <fstream>

namespace tw::platform {
namespace {

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& path,
                                                                 const std::string& section) {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(path, std::ios::binary);
    if (!in) return out;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            std::size_t close = t.find(']');
            // Without a ']' the name runs to the end of the line, so "[Drives" and "[ Drives ]"
            // both give Drives.
            std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inside = strcasecmp(name.c_str(), section.c_str()) == 0;
            continue;
        }
        if (!inside) continue;
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        // Only the first '=' splits the line: "a=b=c" gives key a and value b=c.
        out.emplace_back(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
    }
    return out;
}

}  // namespace tw::platform
