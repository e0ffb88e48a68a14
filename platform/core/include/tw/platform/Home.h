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

// The application's folder: where the program's own documents lie beside it (the connection
// documents' "TWP", "scripts", "Plugins", the personal server). $TW_APP_FOLDER when it is set and
// not empty (a test gives each run a folder of its own this way), else the folder of the running
// executable; "." when that cannot be read.
std::string ApplicationFolder();
// The running executable's own file name, without its folder ("" when it cannot be read).
std::string ExecutableLeaf();

}  // namespace tw::platform
