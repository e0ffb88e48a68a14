// The start-up scan of the administrator's work folders: before any session or delivery
// runs, every file of the folders on the administrator's desktop whose names the server's
// message list 1230 gives ("Sync", "PrivGroups", "Gateways", "Stats", "CLUI", "Mail Lists")
// is read, so that a configuration file an unclean stop left unreadable, or a form that names
// a privilege group the directory no longer has, is reported before anyone meets it.
#pragma once

#include <cstdint>
#include <functional>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"

namespace tw::kernel {
struct OCB;
}  // namespace tw::kernel

namespace tw::sessions {

// Opens the desktop of the configured administrator name: exactly one directory entry must
// have that user id (else 1003). 0 with *desktop open (the caller closes it) and *id the
// entry's id; 4105 when the administrator never had a desktop (nothing is made); the store's
// or the directory's code.
Result OpenUserDesktopByName(kernel::OCB** desktop, std::uint32_t* id);

// Reads every item of the open folder and calls visit for each one not deleted; with
// syncOnly only the form documents (type 17). label names the folder in the console line
// "Reading files in %#s folder". 0, or the first read's code (the items before it visited).
Result ScanFolderItems(kernel::OCB& folder, const std::function<void(const kernel::ItemRec&)>& visit,
                       ConstStringPtr label, bool syncOnly);

// What the scan found.
struct StartupScanCounts {
    int folders = 0;     // work folders read
    int files = 0;       // items whose files were read
    int unreadable = 0;  // files that could not be read
    int orphans = 0;     // forms of privilege groups that no longer exist
};

// The scan itself ("Load: " on the console, then one line per folder and a summary); errors
// log "Loading Admin configuration files". (The built-in privilege groups are checked as
// their table loads, before this.)
StartupScanCounts CheckFilesLeftOpen();

}  // namespace tw::sessions
