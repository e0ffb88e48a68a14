#include "tw/platform/HostPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <unordered_map>
#include <vector>

#include "tw/platform/Drives.h"
#include "tw/platform/NameCodec.h"

namespace tw::platform {
namespace {

constexpr std::size_t kMaxLinuxPath = 4095;

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && SameNameNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool ValidComponentChar(unsigned char c) {
    if (c < 32) return false;
    switch (c) {
        case '<': case '>': case '"': case '|': case '?': case '*': case ':': case '/':
            return false;
        default:
            return true;
    }
}

std::string FoldedKey(std::string_view name) {
    std::string k(name);
    for (auto& c : k) c = char(FoldNameChar(static_cast<unsigned char>(c)));
    return k;
}

// Remembered listing of one folder: folded host name -> Linux name. It is used
// only while the folder's change time is what it was when the listing was made,
// and a remembered miss only when that listing was made well after the change
// (so a change within the same clock tick cannot hide behind an equal stamp).
struct Listing {
    ino_t ino = 0;
    struct timespec ctime {};
    struct timespec made {};
    std::unordered_map<std::string, std::string> names;
};

std::unordered_map<std::string, Listing>& Listings() {
    static std::unordered_map<std::string, Listing> m;
    return m;
}

// Resolutions that found every component as it was written: the drive and the components
// (ExactKey) -> the drive's root and the Linux path. One lstat of that path proves it again:
// the walk would find each component as written once more, so the answer is the same as a
// full walk's.
struct ExactPath {
    std::string root;
    std::string linuxPath;
};

std::unordered_map<std::string, ExactPath>& ExactPaths() {
    static std::unordered_map<std::string, ExactPath> m;
    return m;
}

// The key of a resolution: the drive and the first count components, as written.
std::string ExactKey(int drive, const std::vector<std::string_view>& comps, std::size_t count) {
    std::string key(1, char('a' + drive));
    key += ':';
    for (std::size_t i = 0; i < count; ++i) {
        key += '\\';
        key += comps[i];
    }
    return key;
}

void RememberExact(int drive, const std::vector<std::string_view>& comps, std::size_t count,
                   const std::string& root, const std::string& linuxPath) {
    auto& all = ExactPaths();
    if (all.size() > 4096) all.clear();
    all[ExactKey(drive, comps, count)] = ExactPath{root, linuxPath};
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

long long Nanos(const struct timespec& t) { return (long long)t.tv_sec * 1000000000LL + t.tv_nsec; }

// Finds the Linux name of the entry of folder dir that matches host name without
// regard to case; empty when there is none.
std::string MatchInFolder(const std::string& dir, std::string_view host) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    std::string key = FoldedKey(host);
    auto& all = Listings();
    auto it = all.find(dir);
    if (it != all.end() && it->second.ino == st.st_ino && SameTime(it->second.ctime, st.st_ctim)) {
        auto hit = it->second.names.find(key);
        if (hit != it->second.names.end()) return hit->second;
        if (Nanos(it->second.made) - Nanos(st.st_ctim) > 50'000'000LL) return {};
    }
    if (all.size() > 256) all.clear();
    Listing& l = all[dir];
    l.names.clear();
    l.ino = st.st_ino;
    l.ctime = st.st_ctim;
    clock_gettime(CLOCK_REALTIME, &l.made);
    DIR* d = opendir(dir.c_str());
    if (!d) {
        all.erase(dir);
        return {};
    }
    std::string hostName;
    while (struct dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == ".." || IsSidecarName(n)) continue;
        if (!NameFromUtf8(n, hostName)) continue;
        auto [pos, added] = l.names.emplace(FoldedKey(hostName), std::string(n));
        // Two names differing only in case: keep the smaller, so the choice is stable.
        if (!added && std::string(n) < pos->second) pos->second = std::string(n);
    }
    closedir(d);
    auto hit = l.names.find(key);
    return hit == l.names.end() ? std::string() : hit->second;
}

// Splits a host path into drive index and components (separators "\" and "/").
int SplitHost(std::string_view p, int& drive, std::vector<std::string_view>& comps) {
    comps.clear();
    drive = -1;
    bool absolute = false;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z')) {
        drive = (p[0] | 0x20) - 'a';
        p.remove_prefix(2);
        absolute = true;  // "X:rel" is taken from the drive root
    } else if (!p.empty() && (p[0] == '\\' || p[0] == '/')) {
        absolute = true;
    }
    if (!absolute || drive < 0) {
        // Take the drive (and, for a relative path, the folder) from the working folder.
        char buf[PATH_MAX];
        if (!getcwd(buf, sizeof buf)) return errno;
        std::string cwdHost;
        if (!HostPathFromLinux(buf, cwdHost)) return ENOENT;
        drive = (cwdHost[0] | 0x20) - 'a';
        if (!absolute) {
            static thread_local std::string keep;
            keep = cwdHost.substr(2);
            std::string_view rest = keep;
            while (!rest.empty()) {
                std::size_t s = rest.find('\\');
                std::string_view c = rest.substr(0, s);
                if (!c.empty()) comps.push_back(c);
                if (s == std::string_view::npos) break;
                rest.remove_prefix(s + 1);
            }
        }
    }
    while (!p.empty()) {
        std::size_t s = p.find_first_of("\\/");
        std::string_view c = p.substr(0, s);
        if (c.empty() || c == ".") {
        } else if (c == "..") {
            if (!comps.empty()) comps.pop_back();
        } else {
            comps.push_back(c);
        }
        if (s == std::string_view::npos) break;
        p.remove_prefix(s + 1);
    }
    return 0;
}

}  // namespace

bool IsSidecarName(std::string_view name) { return !SidecarSuffixOf(name).empty(); }

std::string_view SidecarSuffixOf(std::string_view path) {
    if (path.size() > kResourceForkSuffix.size() && path.substr(path.size() - kResourceForkSuffix.size()) == kResourceForkSuffix)
        return kResourceForkSuffix;
    if (path.size() > kFinderInfoSuffix.size() && path.substr(path.size() - kFinderInfoSuffix.size()) == kFinderInfoSuffix)
        return kFinderInfoSuffix;
    return {};
}

void ForgetFolderListings() {
    Listings().clear();
    ExactPaths().clear();
}

int ResolveHostPath(std::string_view hostPath, std::string& linuxPath) {
    linuxPath.clear();
    if (hostPath.find('\0') != std::string_view::npos) return ENOENT;
    // A stream suffix on the last component selects the sibling file.
    std::string_view stream;
    if (EndsWithNoCase(hostPath, kResourceForkSuffix)) {
        stream = kResourceForkSuffix;
    } else if (EndsWithNoCase(hostPath, kFinderInfoSuffix)) {
        stream = kFinderInfoSuffix;
    }
    hostPath.remove_suffix(stream.size());
    if (!stream.empty()) {
        // A stream belongs to a named file: never to a drive, ".", "..", or a folder path.
        std::size_t sep = hostPath.find_last_of("\\/:");
        std::string_view last = sep == std::string_view::npos ? hostPath : hostPath.substr(sep + 1);
        if (last.empty() || last == "." || last == "..") return ENOENT;
    }

    int drive;
    std::vector<std::string_view> comps;
    if (int e = SplitHost(hostPath, drive, comps)) return e;
    const DriveEntry* d = GetDrive(drive);
    if (!d) return ENODEV;
    // The walk starts past the longest of the path and its folder that a walk found as written
    // before and one lstat proves still there: a new file in a known folder costs two lstats,
    // not one for every folder on the way.
    std::string cur = d->root == "/" ? std::string() : d->root;
    std::size_t done = 0;
    for (std::size_t k = comps.size(); k > 0 && k + 1 >= comps.size() && done == 0; --k) {
        auto hit = ExactPaths().find(ExactKey(drive, comps, k));
        struct stat st;
        if (hit != ExactPaths().end() && d->root == hit->second.root &&
            lstat(hit->second.linuxPath.c_str(), &st) == 0) {
            cur = hit->second.linuxPath;
            done = k;
        }
    }
    bool parentExists = true;
    bool exact = !comps.empty();
    for (std::size_t i = done; i < comps.size(); ++i) {
        std::string_view c = comps[i];
        for (unsigned char ch : c)
            if (!ValidComponentChar(ch)) return ENOENT;
        std::string utf8 = NameToUtf8(c);
        std::string candidate = cur + "/" + utf8;
        if (candidate.size() > kMaxLinuxPath) return ENAMETOOLONG;
        struct stat st;
        if (parentExists && lstat(candidate.c_str(), &st) != 0) {
            exact = false;
            std::string found = MatchInFolder(cur.empty() ? std::string("/") : cur, c);
            if (!found.empty()) {
                candidate = cur + "/" + found;
            } else {
                parentExists = false;
            }
        }
        cur = std::move(candidate);
        // Each folder on the way found as written is remembered too, for its next new file.
        if (exact && parentExists && i + 2 == comps.size()) RememberExact(drive, comps, i + 1, d->root, cur);
    }
    if (cur.empty()) cur = "/";
    if (cur.size() + stream.size() > kMaxLinuxPath) return ENAMETOOLONG;
    if (exact && parentExists && done < comps.size()) RememberExact(drive, comps, comps.size(), d->root, cur);
    cur += stream;
    linuxPath = std::move(cur);
    return 0;
}

bool HostPathFromLinux(std::string_view linuxPath, std::string& hostPath) {
    hostPath.clear();
    std::string abs;
    if (linuxPath.empty() || linuxPath[0] != '/') {
        char buf[PATH_MAX];
        if (!getcwd(buf, sizeof buf)) return false;
        abs = buf;
        abs += '/';
    }
    abs += linuxPath;
    // Lexical normalisation: ".", "..", repeated "/".
    std::vector<std::string_view> comps;
    std::string_view p = abs;
    while (!p.empty()) {
        std::size_t s = p.find('/');
        std::string_view c = p.substr(0, s);
        if (c == "..") {
            if (!comps.empty()) comps.pop_back();
        } else if (!c.empty() && c != ".") {
            comps.push_back(c);
        }
        if (s == std::string_view::npos) break;
        p.remove_prefix(s + 1);
    }
    std::string norm;
    for (auto c : comps) (norm += '/') += c;
    if (norm.empty()) norm = "/";

    int best = -1;
    std::size_t bestLen = 0;
    for (int i = 0; i < 26; ++i) {
        const DriveEntry* d = GetDrive(i);
        if (!d) continue;
        const std::string& r = d->root;
        bool holds = r == "/" || norm == r ||
                     (norm.size() > r.size() && norm.compare(0, r.size(), r) == 0 && norm[r.size()] == '/');
        if (holds && (best < 0 || r.size() > bestLen)) best = i, bestLen = r.size();
    }
    if (best < 0) return false;
    std::string rest = GetDrive(best)->root == "/" ? norm : norm.substr(bestLen);
    std::string host;
    if (!NameFromUtf8(rest, host)) return false;
    for (auto& c : host) {
        if (c == '\\') return false;  // a Linux name holding "\" cannot be named
        if (c == '/') c = '\\';
    }
    if (host.empty()) host = "\\";
    hostPath = std::string(1, char('A' + best)) + ":" + host;
    return true;
}

}  // namespace tw::platform
