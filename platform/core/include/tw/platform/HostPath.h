// Host paths ("C:\dir\leaf") to Linux paths and back.
//
// Each drive letter plays a Linux folder (Drives.h). Every component of a host
// path is matched without regard to case, an exact match first, and names are
// converted between Windows-1252 and UTF-8. The two streams a file may carry,
// its resource fork and its Finder information, are sibling files named with
// the suffixes below; folder listings never show them.
#pragma once

#include <string>
#include <string_view>

namespace tw::platform {

inline constexpr std::string_view kResourceForkSuffix = ":AFP_Resource";
inline constexpr std::string_view kFinderInfoSuffix = ":AFP_AfpInfo";

// Resolves a host path to a Linux path. A path without a drive is taken from the
// working folder ("\dir" from its drive root); "." and ".." are applied and never climb
// above the drive root; a final ":AFP_Resource" or ":AFP_AfpInfo" names the sibling
// file. Components that do not exist are converted as they stand.
// Returns 0, ENODEV for a drive not in the table, ENOENT for an invalid name
// (wildcards, control characters, another stream name), ENAMETOOLONG over 4095 bytes.
int ResolveHostPath(std::string_view hostPath, std::string& linuxPath);

// Converts a Linux path (absolute, or relative to the working folder) to a host path
// on the drive whose folder holds it (the longest match); false when no drive holds it
// or a name cannot be written in Windows-1252.
bool HostPathFromLinux(std::string_view linuxPath, std::string& hostPath);

// True when a Linux file name is a resource-fork or Finder-information sibling.
bool IsSidecarName(std::string_view name);

// The stream suffix (one of the two above) that ends a Linux path, or empty.
std::string_view SidecarSuffixOf(std::string_view linuxPath);

// Forgets the remembered folder listings used for case-insensitive matching.
void ForgetFolderListings();

}  // namespace tw::platform
