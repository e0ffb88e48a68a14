#include "FileSupport.h"

#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace tw::foundation {
namespace {

void (*gSink)(const char*) = nullptr;

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

std::string FileHomeFolder() {
    if (const char* home = std::getenv("TW_HOME"); home && *home) return home;
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

int FileProfileInt(const char* file, const char* section, const char* key, int dflt) {
    std::ifstream in(FileHomeFolder() + "/" + file, std::ios::binary);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            std::size_t close = t.find(']');
            inside = strcasecmp(Trim(t.substr(1, close - 1)).c_str(), section) == 0;
            continue;
        }
        std::size_t eq = t.find('=');
        if (!inside || eq == std::string::npos || strcasecmp(Trim(t.substr(0, eq)).c_str(), key) != 0)
            continue;
        std::string v = Trim(t.substr(eq + 1));
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        return (end == v.c_str()) ? dflt : int(n);
    }
    return dflt;
}

void FileDebugPrint(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (gSink) {
        gSink(buf);
    } else {
        std::fputs(buf, stderr);
    }
}

void SetFileDebugSink(void (*sink)(const char*)) { gSink = sink; }

std::uint32_t FileNowMacSeconds() {
    long long now = static_cast<long long>(std::time(nullptr)) + 2082844800LL;
    return now < 0 ? 0 : now > 0xFFFFFFFFLL ? 0xFFFFFFFFu : std::uint32_t(now);
}

}  // namespace tw::foundation
