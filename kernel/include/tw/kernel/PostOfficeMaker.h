// Creates a fresh post office that the server accepts at start-up: the master
// and volume files, the system folders, a valid system profile, the volume
// table and the statistics record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tw/Types.h"

namespace tw::kernel {

// The folders of the system root.
inline constexpr const char* kSystemFolders[] = {"Server", "U", "LogFiles", "OrgDir", "Stats.Dir"};
// The label given to a volume whose disk has none.
inline constexpr const char* kUntitledVolume = "Untitled";

struct PostOfficeOptions {
    // The volume-table label of the system volume; empty: the disk's label.
    std::string label;
    // Builds the organisation directory in the system folder rootFolder of the system volume
    // (a FID volume id); 0 or its code. Unset: no directory is made.
    std::function<Result(std::int16_t volume, std::uint32_t rootFolder)> makeDirectory;
};

// Creates the post office of the installation home (home: a Linux folder, "" for the current
// installation home), in its post-office folder (TWPO of its TWSERVER.INI, else the default).
// 0; 4106 when a post office is there already; else the first failing step's code. The FID
// system is closed again afterwards.
Result CreatePostOffice(const std::string& home, const PostOfficeOptions& options);

}  // namespace tw::kernel
