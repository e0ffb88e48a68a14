/*
 * Opens the administrator's desktop, goes through the work folders named in a server message list,
 * and opens and closes the items' files to find those that can't be read and the forms whose
 * privilege group is missing. CheckFilesLeftOpen drives the scan: it gets the desktop from
 * OpenUserDesktopByName, has ScanFolderItems walk each folder, and passes the items to
 * ReadWorkFile, which adds to one shared set of counts. A folder or file that fails is logged and
 * the scan goes on with the next.
 */
#include "tw/sessions/StartupScan.h"

#include <cstring>

#include "tw/directory/OrgDir.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/DirectoryItems.h"

namespace tw::sessions {

namespace {

// The server's message list of the administrator's work folders.
constexpr int kWorkFolders = 1230;
constexpr int kWorkFolderCount = 6;

void Console(const char* format, ConstStringPtr name) {
    char line[128];
    kernel::FormatTextf(line, sizeof line, format, name);
    // Printed through "%s" because the finished line holds a folder's name, in which a percent
    // sign would be taken for a format.
    kernel::ConsolePrintf("%s", line);
}

void LogNamed(const char* format, ConstStringPtr name, Result code) {
    char text[128];
    kernel::FormatTextf(text, sizeof text, format, name);
    kernel::ErrorLog(text, code);
}

bool Container(int type) {
    return type == kernel::kObjDeskTop || type == kernel::kObjConference || type == kernel::kObjFolder;
}

// Reads the file of one item of a work folder: its object opens and, for a form document, its
// header's form names what it stands for.
void ReadWorkFile(const kernel::ItemRec& rec, StartupScanCounts& counts) {
    // An item without a file has nothing to open and isn't counted.
    if (rec.objVolume == kernel::kNoFileVolume || rec.objFile == 0) return;
    kernel::OCB* ocb = nullptr;
    ++counts.files;
    kernel::ObjSpec spec = directory::ItemObjSpec(rec);
    if (Container(rec.Type())) spec.kind = std::int16_t(rec.Type());
    if (Result r = kernel::ObjOpen(spec, &ocb, 1, 0, 0)) {
        ++counts.unreadable;
        LogNamed("Loading Admin configuration files: '%#s'", rec.name, r);
        return;
    }
    int form = 0;
    // The header is reached through the open object, so the form id must be taken before the close
    // below. Other types leave it 0, which skips the group check.
    if (rec.Type() == kernel::kObjFormDoc) form = kernel::DocHeaderOf(ocb->ofr).formId;
    kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    if ((form == 88 || form == 124) && FormRefMissing(form, rec.name)) {
        ++counts.orphans;
        char text[128];
        kernel::FormatTextf(text, sizeof text, "Privilege group form '%#s' names no privilege group", rec.name);
        kernel::LogLine(text);
    }
}

}  // namespace

// On success the caller owns the open desktop and must close it. The id is set only then; on
// failure it stays 0. The result is 1003 when there is no administrator name, the directory is
// closed or the name doesn't match exactly one entry.
Result OpenUserDesktopByName(kernel::OCB** desktop, std::uint32_t* id) {
    *desktop = nullptr;
    *id = 0;
    ConstStringPtr name = kernel::AdministratorName();
    if (!name || name[0] == 0 || !directory::ODIsOpen()) return 1003;
    directory::ODEntry e{};
    int status = 0;
    if (Result r = directory::ODFindByName(name, &status, &e, 0)) return r;
    // Exactly one entry: two of that user id leave it open whose desktop is meant.
    if (status != 1) return 1003;
    kernel::ObjSpec desk{};
    desk.volume = std::int16_t(e.homeVolume);
    desk.fileNumber = e.link;
    // A length-prefixed name: the 6 here and in the copy below must both match the text.
    desk.name[0] = 6;
    std::memcpy(desk.name + 1, "ENInfo", 6);
    desk.kind = kernel::kObjConference;
    if (Result r = kernel::ObjOpen(desk, desktop, 1, 0, 0)) return r;
    *id = e.cid;
    return 0;
}

Result ScanFolderItems(kernel::OCB& folder, const std::function<void(const kernel::ItemRec&)>& visit,
                       ConstStringPtr label, bool syncOnly) {
    Console("Reading files in %#s folder\n", label);
    return kernel::ForEachVisibleItem(*folder.ofr, [&](const kernel::ItemRec& rec) {
        // With syncOnly only form documents reach the visitor; the other items are passed over
        // unopened and uncounted.
        if (!syncOnly || rec.Type() == kernel::kObjFormDoc) visit(rec);
        return false;
    });
}

StartupScanCounts CheckFilesLeftOpen() {
    StartupScanCounts counts;
    kernel::ConsolePrintf("Load: ");
    kernel::OCB* desktop = nullptr;
    std::uint32_t admin = 0;
    Result r = OpenUserDesktopByName(&desktop, &admin);
    if (r == 0) {
        for (int i = 1; i <= kWorkFolderCount; ++i) {
            char text[64] = "";
            kernel::LookupMessage(kWorkFolders, i, text, sizeof text);
            // An empty message leaves its folder out. A name that isn't on the desktop, or isn't a
            // container, is skipped below without a log line.
            if (!text[0]) continue;
            kernel::ItemRec rec;
            if (directory::FindItemNamed(*desktop, text, &rec) != 0 || !Container(rec.Type())) continue;
            kernel::ObjSpec spec = directory::ItemObjSpec(rec);
            spec.kind = std::int16_t(rec.Type());
            kernel::OCB* folder = nullptr;
            if (Result f = kernel::ObjOpen(spec, &folder, 1, 0, 0)) {
                LogNamed("Loading Admin configuration files: '%#s'", rec.name, f);
                continue;
            }
            ++counts.folders;
            // The sync folder holds its schedules as forms; its other items are the partners' mail.
            const bool syncOnly = i == 1;
            // A walk that breaks off is logged, but what was counted so far stays and the folder
            // is still closed.
            if (Result s = ScanFolderItems(*folder, [&](const kernel::ItemRec& item) { ReadWorkFile(item, counts); },
                                           rec.name, syncOnly))
                LogNamed("Loading Admin configuration files: '%#s'", rec.name, s);
            kernel::CloseObjDefault(folder, kernel::kUnlinkNone);
        }
        kernel::CloseObjDefault(desktop, kernel::kUnlinkNone);
    } else if (r != 4105 && r != 1003) {
        // Codes 1003 and 4105 pass without an entry here; 1003 covers a server whose administrator
        // can't be told for certain.
        kernel::ErrorLog("Loading Admin configuration files", r);
    }
    // Runs without a desktop too, where it completes the console line that "Load: " began.
    kernel::ConsolePrintf("%d files in %d folders, %d not readable, %d forms of missing groups\n", counts.files,
                          counts.folders, counts.unreadable, counts.orphans);
    // The built-in privilege groups were checked as their table loaded, just before.
    return counts;
}

}  // namespace tw::sessions
