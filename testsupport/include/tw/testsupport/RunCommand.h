// Runs a shell command (a real peer or an independent reader) and collects its
// standard output.
#pragma once

#include <cstdio>
#include <string>

namespace tw::testing {

// The command's standard output; *status gets pclose's status (-1 when it could not start).
inline std::string RunCommand(const std::string& command, int* status) {
    std::FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = p ? pclose(p) : -1;
    return out;
}

// ImageMagick's convert as a shell command's head. Every colour reduction it makes (-colors,
// a palette type, any GIF it writes) first clears a 128 MB table; on huge pages that takes a
// small part of the time it takes on 4 KB pages, which a loaded machine fills one fault each.
// The pictures it makes are the same either way.
inline constexpr const char* kConvert = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1 convert";

}  // namespace tw::testing
