/*
 * Finds the folders and files the program works from. InstallationHome and ApplicationFolder take
 * an environment variable first and fall back to the working folder and the executable's own
 * folder. ResolveHomeFile turns a file name into a host path, using the installation home for
 * plain names.
 */
#include "tw/platform/Home.h"

#include "tw/platform/HostPath.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tw::platform {

namespace {

// Folds only A to Z; bytes above 127 must match exactly.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string InstallationHome() {
    const char* env = std::getenv("TW_HOME");
    if (env && *env) {
        std::string home = env;
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        return home;
    }
    // With a null buffer getcwd allocates the result itself, so it has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

namespace {

std::string ExecutablePath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink writes no ending NUL, so the length comes from its result.
    return std::string(path, std::size_t(n));
}

}  // namespace

std::string ApplicationFolder() {
    const char* env = std::getenv("TW_APP_FOLDER");
    if (env && *env) {
        std::string folder = env;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    const std::string exe = ExecutablePath();
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/opt/tw/app" gives "/opt/tw", while "/app" has its only slash at 0 and gives "/" instead of
    // an empty string.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string ExecutableLeaf() {
    const std::string exe = ExecutablePath();
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole string is
    // returned.
    return exe.substr(exe.rfind('/') + 1);
}

// A name with a slash is taken as a host path unchanged. One with a drive letter or a backslash
// goes through ResolveHostPath, and an empty result means that failed.
std::string ResolveHomeFile(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return std::string(name);
    const bool hasDrive = name.size() >= 2 && name[1] == ':' &&
                          ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (hasDrive || name.find('\\') != std::string_view::npos) {
        std::string linuxPath;
        return ResolveHostPath(name, linuxPath) == 0 ? linuxPath : std::string();
    }
    std::string home = InstallationHome();
    if (home.empty()) home = ".";
    const std::string prefix = home == "/" ? home : home + "/";
    std::string exact = prefix + std::string(name);
    // An exact match wins over one that differs in case, and it saves reading the folder.
    if (access(exact.c_str(), F_OK) == 0) return exact;
    if (DIR* dir = opendir(home.c_str())) {
        std::string found;
        while (dirent* e = readdir(dir)) {
            if (SameIgnoringAsciiCase(e->d_name, name)) {
                found = prefix + e->d_name;
                break;
            }
        }
        closedir(dir);
        if (!found.empty()) return found;
    }
    // With no match the exact path is still returned, so a caller can create the file there.
    return exact;
}

}  // namespace tw::platform
