// The directory's part of the server: installs the kernel's directory hooks
// (opening the user directory, the privilege-group table) and the directory
// side of the object services.
#pragma once

#include "tw/Types.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

// Installs the directory hooks and the directory's object services for the server.
void InstallDirectory();
// Takes them out again (the kernel's stand-ins answer).
void RemoveDirectory();

// The "OrgDir" system folder's number on the system volume; 0 and the file code when missing.
Result FindOrgDirFolder(std::int16_t volume, std::uint32_t* folder);
// Creates the directory of a new post office on the system volume: "OrgDir", the built-in
// privilege groups and the administrator's entry (user id "admin", CID of the system profile's
// administrator). 0 or the first failure.
Result CreateOrgDirectory(std::int16_t volume, std::uint32_t rootFolder);

}  // namespace tw::directory
