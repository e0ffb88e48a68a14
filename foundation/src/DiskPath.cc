/*
 * Lets std::string callers use the C-string path routines of tw::foundation. Most functions copy
 * the path into a 256-byte buffer, have the routine edit it there and copy the result back. A path
 * over 255 characters never reaches a buffer, and each function has its own outcome for it.
 */
#include "DiskPath.h"

#include <cstring>

#include "tw/foundation/FileErrors.h"
#include "tw/foundation/PathUtil.h"

namespace tw::foundation::diskpath {
namespace {

bool HasDrive(const std::string& p) {
    // Setting bit 0x20 folds capitals to small letters, so "C:" and "c:" both pass.
    return p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z');
}

// The path in a 256-byte buffer; false when it does not fit.
bool ToBuffer(const std::string& s, char (&buf)[kMaxPath + 1]) {
    if (s.size() > kMaxPath) return false;
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return true;
}

}  // namespace

bool Join(std::string& path, const std::string& name) {
    char buf[kMaxPath + 1];
    if (!ToBuffer(path, buf) || !JoinPath(buf, name.c_str())) return false;
    path = buf;
    return true;
}

std::string NormaliseDriveRoot(const std::string& path) {
    char buf[kMaxPath + 1];
    if (!ToBuffer(path, buf)) return path;
    // The qualification matters: an unqualified call would pick this wrapper again and recurse
    // without end.
    tw::foundation::NormaliseDriveRoot(buf);
    return buf;
}

void StripTrailingSlash(std::string& path) {
    // The length limit keeps the slash of a drive root such as "C:\".
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
}

void StripLeaf(std::string& path) {
    char buf[kMaxPath + 1];
    if (!ToBuffer(path, buf)) return;
    tw::foundation::StripLeaf(buf);
    path = buf;
}

void SplitPath(const std::string& path, std::string& folder, std::string& leaf) {
    char buf[kMaxPath + 1], f[kMaxPath + 1];
    // A path too long to split is handed back whole as the leaf, with an empty folder.
    if (!ToBuffer(path, buf)) {
        folder.clear();
        leaf = path;
        return;
    }
    tw::foundation::SplitPath(buf, f, nullptr);
    folder = f;
    // The leaf in full, so that a caller can refuse one too long to keep.
    std::size_t slash = path.rfind('\\');
    // With no slash the leaf starts after the drive, so "C:leaf" gives "leaf".
    std::size_t start = slash != std::string::npos ? slash + 1 : HasDrive(path) ? 2 : 0;
    leaf = path.substr(start);
}

bool IsValidNameChar(unsigned char c) { return c != 0 && tw::foundation::IsValidNameChar(char(c)); }

std::string SanitiseName(const std::string& name) {
    // Text after an embedded NUL is dropped, because the C routine would not see it.
    std::string s = name.substr(0, name.find('\0'));
    tw::foundation::SanitiseName(s.data(), false);
    // The routine shortens the text in place without changing the string's size, so it is adjusted
    // here.
    s.resize(std::strlen(s.c_str()));
    return s;
}

bool IsDirectory(const std::string& path) {
    return tw::foundation::IsDirectory(NormaliseDriveRoot(path).c_str());
}

bool IsValidFolder(const std::string& folder, const char* name) {
    return folder.size() <= kMaxPath && tw::foundation::IsValidFolder(folder.c_str(), name);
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
    // Component 0 is the drive part; the folders follow.
    if (HasDrive(folder)) {
        if (n == 0) {
            out = folder.substr(0, 2);
            return 0;
        }
        // The drive took number 0, so the folders shift down by one: in "C:\a\b", component 1 is
        // requested as 0. Without a drive, n is passed on as it is.
        --n;
    }
    char buf[kMaxPath + 1];
    if (!ToBuffer(folder, buf)) return kFileErrBadArgument;
    char part[kMaxPath + 1];
    Result r = GetPathComponent(buf, n, part);
    // On failure out stays empty, as cleared at the start.
    if (r == 0) out = part;
    return r;
}

}  // namespace tw::foundation::diskpath
