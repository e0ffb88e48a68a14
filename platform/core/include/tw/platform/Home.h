// The installation home: the folder that plays the Windows directory (INI
// files, the post office, logs).
#pragma once

#include <string>
#include <string_view>

namespace tw::platform {

// $TW_HOME when it is set and not empty, else the working directory; "" when neither is known.
std::string InstallationHome();

// A file name as a Linux path. A bare name (no '/') lies in the installation home and
// matches an existing entry there whatever its case; any other name is returned unchanged.
std::string ResolveHomeFile(std::string_view name);

}  // namespace tw::platform
