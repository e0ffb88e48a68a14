// The installation home: the folder that plays the Windows directory (INI
// files, the post office, logs).
#pragma once

#include <string>
#include <string_view>

namespace tw::platform {

// $TW_HOME when it is set and not empty, else the working directory; "" when neither is known.
std::string InstallationHome();

// A file name as a Linux path. A host path (a drive "X:" or a "\\") goes through the drive table
// ("" when it cannot be resolved); a bare name lies in the installation home and matches an
// existing entry there whatever its case; a name with a '/' is a Linux path already.
std::string ResolveHomeFile(std::string_view name);

}  // namespace tw::platform
