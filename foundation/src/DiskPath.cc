#include "DiskPath.h"

#include <cstring>

#include "tw/foundation/FileErrors.h"
#include "tw/foundation/LBFile.h"

namespace tw::foundation::diskpath {
namespace {

bool HasDrive(const std::string& p) {
    return p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z');
}

}  // namespace

bool Join(std::string& path, const std::string& name) {
    if (path.empty()) {
        if (name.size() > kMaxPath) return false;
        path = name;
        return true;
    }
    std::string n = name;
    bool endsSep = path.back() == '\\' || path.back() == ':';
    if (!n.empty() && n[0] == '\\' && path.back() == '\\') n.erase(0, 1);
    std::size_t total = path.size() + n.size() + ((endsSep || (!n.empty() && n[0] == '\\')) ? 0 : 1);
    if (total > kMaxPath) return false;
    if (!endsSep && !(n.size() && n[0] == '\\')) path += '\\';
    path += n;
    return true;
}

std::string NormaliseDriveRoot(const std::string& path) {
    return (path.size() == 2 && path[1] == ':') ? path + "\\" : path;
}

void StripTrailingSlash(std::string& path) {
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
}

void StripLeaf(std::string& path) {
    std::size_t slash = path.rfind('\\');
    std::size_t afterColon = HasDrive(path) ? 2 : 0;
    if (slash != std::string::npos && slash >= afterColon) {
        path.resize(slash);
    } else if (afterColon) {
        path.resize(2);
    } else {
        path.clear();
    }
}

void SplitPath(const std::string& path, std::string& folder, std::string& leaf) {
    std::size_t slash = path.rfind('\\');
    std::size_t afterColon = HasDrive(path) ? 2 : 0;
    if (slash != std::string::npos && slash >= afterColon) {
        folder = path.substr(0, slash);
        leaf = path.substr(slash + 1);
    } else if (afterColon) {
        folder = path.substr(0, 2);
        leaf = path.substr(2);
    } else {
        folder.clear();
        leaf = path;
    }
}

bool IsValidNameChar(unsigned char c) { return std::strchr(":/\\<>|\"*?", c) == nullptr; }

std::string SanitiseName(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        if (c && IsValidNameChar(c) && out.size() < kMaxLeaf) out += char(c);
    return out;
}

bool IsDirectory(const std::string& path) { return LBIsFolder(NormaliseDriveRoot(path).c_str()); }

bool IsValidFolder(const std::string& folder, const char* name) {
    std::string p = NormaliseDriveRoot(folder);
    if (name && !Join(p, name)) return false;
    if (HasDrive(p) && !LBDriveExists((p[0] | 0x20) - 'a')) return false;
    if (p.size() == 3 && HasDrive(p) && p[2] == '\\') return true;
    return IsDirectory(p);
}

Result Component(const std::string& folder, int n, std::string& out) {
    out.clear();
    if (folder.empty()) return kFileErrEOF;
    if (n == -1) {
        std::size_t slash = folder.rfind('\\');
        out = slash == std::string::npos ? folder : folder.substr(slash + 1);
        return 0;
    }
    if (n < 0) return kFileErrBadArgument;
    // Component 0 is the drive part; the rest follow, separated by "\".
    std::size_t at = 0;
    for (int i = 0;; ++i) {
        std::size_t slash = folder.find('\\', at);
        if (i == n) {
            out = folder.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            return 0;
        }
        if (slash == std::string::npos || slash + 1 >= folder.size()) return kFileErrEOF;
        at = slash + 1;
    }
}

}  // namespace tw::foundation::diskpath
