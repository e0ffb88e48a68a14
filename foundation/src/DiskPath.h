// Path routines of the disk file on host paths ("C:\dir\leaf"): C strings of
// at most 255 characters, leaf names of at most 31.
#pragma once

#include <string>

#include "tw/Types.h"

namespace tw::foundation::diskpath {

inline constexpr std::size_t kMaxPath = 255;
inline constexpr std::size_t kMaxLeaf = 31;

// Appends name to path with one "\" between them (none after "\" or ":"); false when the
// result would pass 255 characters (path unchanged). An empty path becomes the name.
bool Join(std::string& path, const std::string& name);

// "X:" becomes "X:\"; anything else stays.
std::string NormaliseDriveRoot(const std::string& path);

// Removes one trailing "\" from a path longer than 3 characters.
void StripTrailingSlash(std::string& path);

// Cuts the path at its last "\" (removed) or just after its drive colon, whichever is last;
// a path with neither becomes empty.
void StripLeaf(std::string& path);

// Splits at the last "\" after any drive colon: folder before it, leaf after it.
void SplitPath(const std::string& path, std::string& folder, std::string& leaf);

// True when c may appear in a name (not one of : / \ < > | " * ?).
bool IsValidNameChar(unsigned char c);

// Drops the characters that may not appear in a name and cuts it to 31 characters.
std::string SanitiseName(const std::string& name);

// True when the host path names an existing folder (a bare drive root of an existing drive included).
bool IsDirectory(const std::string& path);

// True when folder (joined with name when given) is an existing folder; "X:" and "X:\" of an
// existing drive are.
bool IsValidFolder(const std::string& folder, const char* name);

// Component n of a folder path ("C:\a\b": 0 "C:", 1 "a", 2 "b"); -1 the last component.
// Returns 0, 4107 when there are too few, 4125 for another negative n.
Result Component(const std::string& folder, int n, std::string& out);

}  // namespace tw::foundation::diskpath
