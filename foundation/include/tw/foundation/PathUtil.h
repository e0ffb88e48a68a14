// String routines on Windows-style path names ("C:\dir\leaf"). Paths are C
// strings of at most 255 characters in buffers of 256 bytes; a drive is "X:";
// a folder path has no trailing "\" except a drive root "X:\"; leaf names are
// at most 31 characters. Only IsDirectory and IsValidFolder look at the file
// system (through the drive table).
#pragma once

#include "tw/Types.h"

namespace tw::foundation {

inline constexpr int kMaxPathLength = 255;
inline constexpr int kMaxLeafLength = 31;
// Longest path with a fork suffix; such a path needs a buffer of kMaxForkPathLength + 1 bytes.
inline constexpr int kMaxForkPathLength = 276;
inline constexpr const char* kResourceForkSuffix = ":AFP_Resource";

// Appends name to path (a 256-byte buffer) with one "\" between them (none after a path ending
// in "\" or ":"; an empty path becomes name); returns path, or null (path unchanged) when
// length(path) + length(name) + 1 > 255. Does nothing and returns path when either is null.
char* JoinPath(char* path, const char* name);

// A path of exactly two characters with ":" second ("C:") becomes the drive root "C:\".
void NormaliseDriveRoot(char* path);

// Removes one trailing "\" from a path longer than 3 characters ("C:\" stays).
void StripTrailingSlash(char* path);

// For fork 1 appends ":AFP_Resource" (buffer of kMaxForkPathLength + 1 bytes); 4105 (path unchanged)
// when the result would pass kMaxForkPathLength characters. Any other fork: nothing, 0.
Result AddForkSuffix(char* path, int fork);

// True when the path names an existing folder (or a drive root); false otherwise.
bool IsDirectory(const char* path);

// The folder, with name joined when name is not null, is an existing folder: false when the join
// is too long or the path begins with a drive not in the drive table; exactly "X:" or "X:\" of a
// drive in the table is true without looking further.
bool IsValidFolder(const char* folder, const char* name);

// The first character of s that is in set; null when there is none, s is empty or either is null.
const char* FindFirstOf(const char* s, const char* set);

// False for the nine characters no name may hold: : / \ < > | " * ?
bool IsValidNameChar(char c);

// Cleans a name in place. keepSeparators false: drops every invalid character and cuts the rest
// to 31. keepSeparators true: each component, ended by a ":", "/" or "\" that is kept, is cleaned
// and cut to 31 characters.
void SanitiseName(char* name, bool keepSeparators);

// Splits a path at its last "\" (or just after its drive colon when it has no "\"): folder gets
// what precedes it (the "\" kept for a root, "C:\" or "\"), leaf what follows, cut to 31. Without
// either, folder is empty and leaf is the path. Either output may be null (256 and 32 bytes).
void SplitPath(const char* path, char* folder, char* leaf);

// Cuts the path at its last "\" (removing it; "C:\x" gives "C:\") or just after its drive colon,
// whichever comes last; a path with neither becomes empty.
void StripLeaf(char* path);

// A path that begins with a letter and ":" becomes that drive's root "X:\"; others stay.
void DriveRootOf(char* path);

// Copies component n (from 0) of the path, after a leading "X:" and "\", into out (256 bytes);
// 0, 4125 for a null argument, negative n or a path longer than 255, 4107 when there is no component n.
Result GetPathComponent(const char* path, int n, char* out);

}  // namespace tw::foundation
