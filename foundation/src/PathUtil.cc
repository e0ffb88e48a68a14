/*
 * Edits and inspects backslash-separated paths with an optional drive letter, held as C strings
 * that are mostly changed in the caller's own buffer. IsValidFolder builds its path in a local
 * copy with NormaliseDriveRoot and JoinPath, then asks the platform layer about the drive or the
 * folder. SplitPath and StripLeaf both take their cut from LeafStart, so they agree on where the
 * leaf begins and both keep the backslash of a root.
 */
#include "tw/foundation/PathUtil.h"

#include <cctype>
#include <cstring>
#include <string>

#include "tw/foundation/FileErrors.h"
#include "tw/platform/Drives.h"
#include "tw/platform/HostFiles.h"
#include "tw/platform/HostPath.h"

namespace tw::foundation {

namespace {

// The cast keeps isalpha defined for bytes above 0x7F. An empty string fails at p[0], so p[1] is
// not read past the terminator.
bool HasDrive(const char* p) { return std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':'; }

bool IsSeparator(char c) { return c == ':' || c == '/' || c == '\\'; }

// Where the leaf begins: after the last "\", or after the drive colon; 0 when there is neither.
std::size_t LeafStart(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    if (slash) return static_cast<std::size_t>(slash - path) + 1;
    return HasDrive(path) ? 2 : 0;
}

// out needs room for max + 1 bytes. memmove lets out overlap from.
void CopyCut(char* out, const char* from, std::size_t n, std::size_t max) {
    if (n > max) n = max;
    std::memmove(out, from, n);
    out[n] = '\0';
}

}  // namespace

char* JoinPath(char* path, const char* name) {
    if (!path || !name) return path;
    const std::size_t pathLength = std::strlen(path), nameLength = std::strlen(name);
    // Counts a separator even if none gets added, so the result fits a buffer of kMaxPathLength +
    // 1 bytes. On nullptr the path is unchanged.
    if (pathLength + nameLength + 1 > kMaxPathLength) return nullptr;
    if (pathLength == 0) {
        std::memcpy(path, name, nameLength + 1);
        return path;
    }
    char* end = path + pathLength;
    if (end[-1] != '\\' && end[-1] != ':') *end++ = '\\';
    // "C:\a" and "\b" would otherwise get two backslashes. After a bare colon the name keeps its
    // own, so "C:" and "\b" give "C:\b".
    if (end[-1] == '\\' && name[0] == '\\') ++name;
    std::strcpy(end, name);
    return path;
}

void NormaliseDriveRoot(char* path) {
    if (path && std::strlen(path) == 2 && path[1] == ':') std::strcpy(path + 2, "\\");
}

void StripTrailingSlash(char* path) {
    if (!path) return;
    const std::size_t n = std::strlen(path);
    // The length test spares "C:\", whose backslash is part of the root.
    if (n > 3 && path[n - 1] == '\\') path[n - 1] = '\0';
}

Result AddForkSuffix(char* path, int fork) {
    if (fork != 1 || !path) return 0;
    if (std::strlen(path) + std::strlen(kResourceForkSuffix) > kMaxForkPathLength) return kFileErrNotFound;
    std::strcat(path, kResourceForkSuffix);
    return 0;
}

bool IsDirectory(const char* path) {
    if (!path || !*path) return false;
    std::string linuxPath;
    platform::HostStatInfo info;
    return platform::ResolveHostPath(path, linuxPath) == 0 && platform::HostStat(linuxPath, &info) == 0 && info.folder;
}

bool IsValidFolder(const char* folder, const char* name) {
    if (!folder) return false;
    char path[kMaxPathLength + 1] = {};
    if (std::strlen(folder) > kMaxPathLength) return false;
    std::strcpy(path, folder);
    NormaliseDriveRoot(path);
    if (name && !JoinPath(path, name)) return false;
    if (HasDrive(path)) {
        // Drives count from 0, so "c:" and "C:" both give 2.
        const int drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
        if (!platform::GetDrive(drive)) return false;
        // A root needs no folder lookup once the drive exists. The form without a backslash still
        // occurs when folder is empty and name is "C:", because the path was normalised before the
        // join.
        if (path[2] == '\0' || (path[2] == '\\' && path[3] == '\0')) return true;
    }
    return IsDirectory(path);
}

const char* FindFirstOf(const char* s, const char* set) {
    if (!s || !set || !*s) return nullptr;
    const char* hit = s + std::strcspn(s, set);
    return *hit ? hit : nullptr;
}

// strchr also matches the terminator, so '\0' needs its own test to count as valid.
bool IsValidNameChar(char c) { return !std::strchr(":/\\<>|\"*?", c) || c == '\0'; }

// Works in place, since out cannot overtake in. "a<b\c" becomes "ab\c" with keepSeparators and
// "abc" without; the length limit restarts after a kept separator.
void SanitiseName(char* name, bool keepSeparators) {
    if (!name) return;
    char* out = name;
    int kept = 0;  // valid characters of the current component
    for (const char* in = name; *in; ++in) {
        if (keepSeparators && IsSeparator(*in)) {
            *out++ = *in;
            kept = 0;
        } else if (IsValidNameChar(*in) && kept < kMaxLeafLength) {
            *out++ = *in;
            ++kept;
        }
    }
    *out = '\0';
}

void SplitPath(const char* path, char* folder, char* leaf) {
    if (!path) path = "";
    const std::size_t start = LeafStart(path);
    if (leaf) CopyCut(leaf, path + start, std::strlen(path + start), kMaxLeafLength);
    if (folder) {
        // For "C:\a\b" start is 5, so the leaf is "b" and the folder is cut to 4 characters,
        // "C:\a". For "C:\b" start is 3 and the folder stays "C:\".
        std::size_t n = start;
        // Drop the separating "\" unless it is the root's own.
        if (n > 0 && path[n - 1] == '\\' && !(n == 1 || (n == 3 && HasDrive(path)))) --n;
        CopyCut(folder, path, n, kMaxPathLength);
    }
}

void StripLeaf(char* path) {
    if (!path) return;
    std::size_t n = LeafStart(path);
    if (n > 0 && path[n - 1] == '\\' && !(n == 1 || (n == 3 && HasDrive(path)))) --n;
    path[n] = '\0';
}

void DriveRootOf(char* path) {
    // The buffer must hold at least 4 bytes, even when path is just "C:".
    if (path && HasDrive(path)) std::strcpy(path + 2, "\\");
}

// Counts from 0 after the drive and one leading backslash: in "C:\a\b", 1 gives "b". A doubled
// backslash further on gives an empty component, while a trailing one gives kFileErrEOF.
Result GetPathComponent(const char* path, int n, char* out) {
    if (!path || !out || n < 0 || std::strlen(path) > kMaxPathLength) return kFileErrBadArgument;
    const char* p = path;
    if (HasDrive(p)) p += 2;
    if (*p == '\\') ++p;
    for (; n > 0; --n) {
        const char* slash = std::strchr(p, '\\');
        if (!slash) return kFileErrEOF;
        p = slash + 1;
    }
    if (!*p) return kFileErrEOF;
    CopyCut(out, p, std::strcspn(p, "\\"), kMaxPathLength);
    return 0;
}

}  // namespace tw::foundation
