/*
 * Finds the two conferences that carry directory and site synchronisation by their configured
 * names and remembers where they are. MSGetSyncRef asks the directory at each call; when the place
 * it finds differs from the one in gKept, it hands over to MSConferenceChanged, which records the
 * place, enters the conference in the server's SysID table and has its sync item brought up to
 * date. MSKeptSyncRef answers from gKept alone, without the directory, so it is only as fresh as
 * the last lookup or change notice.
 */
#include "tw/mta/SyncConferences.h"

#include "tw/mta/SyncObjects.h"

#include <strings.h>

#include <cstring>

#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/sessions/SysIDTable.h"
#include "MtaText.h"

namespace tw::mta {

namespace {

struct KeptRef {
    bool kept = false;
    kernel::ObjSpec spec{};
};
// Indexed directly by the which value; 0 is what MSSyncConferenceOf answers for a conference of
// any other name.
KeptRef gKept[3];

kernel::ObjSpec ConferenceSpec(std::int16_t volume, std::uint32_t folder) {
    kernel::ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = folder;
    SetPascal(spec.name, 31, "ENInfo");
    spec.kind = kernel::kObjConference;
    return spec;
}

}  // namespace

std::string MSSyncConferenceName(int which) {
    if (which != kSyncDirectory && which != kSyncSites) return "";
    std::string name = Text(kSyncNameList, which);
    // A server without its texts still knows its sync conferences.
    if (name.empty()) name = which == kSyncDirectory ? "_TW_DirSync" : "_TW_SiteSync";
    return name;
}

int MSSyncConferenceOf(const std::string& name) {
    for (int which : {kSyncDirectory, kSyncSites})
        if (strcasecmp(name.c_str(), MSSyncConferenceName(which).c_str()) == 0) return which;
    return 0;
}

int MSConferenceChanged(const std::string& name, const kernel::ObjSpec& spec) {
    const int which = MSSyncConferenceOf(name);
    if (which == 0) return 0;
    // Has to be set before MSSyncItemUpdate below: that call comes back through MSGetSyncRef,
    // which must find the kept place equal to the directory's, or the two would call each other
    // without end.
    gKept[which].kept = true;
    gKept[which].spec = ConferenceSpec(spec.volume, spec.fileNumber);
    if (kernel::DebugLevel() >= 1) kernel::DBPrint("MS: Sync conference '%s'\n", name.c_str());
    // Counted from its first item on, as every conference that mail reaches.
    sessions::SysIDTable& table = sessions::SysIDTable::Server();
    // Only a conference missing from the table is entered with 0, so an id already counted there
    // is not set back.
    if (table.Lookup2(spec.volume, spec.fileNumber) < 0)
        if (Result r = table.Update(spec.volume, spec.fileNumber, 0, true)) kernel::ErrorLog("Sync conference", r);
    // Its sync object is listed from now on.
    MSSyncItemUpdate(which, 0);
    return which;
}

Result MSGetSyncRef(int which, kernel::ObjSpec* spec) {
    if (which != kSyncDirectory && which != kSyncSites) return 1020;
    if (!directory::ODIsOpen()) return 1081;
    PString key;
    directory::ODSetText(key, directory::kODUserIdMax, MSSyncConferenceName(which).c_str());
    int status = 0;
    directory::ODEntry e{};
    if (Result r = directory::ODFindByName(key, &status, &e, 0)) return r;
    if (status == 0 || e.kind != directory::kODKindConference) {
        // Once the name is gone or belongs to another kind of entry, the old place is dropped, so
        // a conference found later counts as new.
        gKept[which] = KeptRef{};
        return 1081;
    }
    const kernel::ObjSpec found = ConferenceSpec(std::int16_t(e.homeVolume), e.link);
    if (!gKept[which].kept || gKept[which].spec.volume != found.volume ||
        gKept[which].spec.fileNumber != found.fileNumber)
        MSConferenceChanged(MSSyncConferenceName(which), found);
    *spec = found;
    return 0;
}

bool MSKeptSyncRef(int which, kernel::ObjSpec* spec) {
    if ((which != kSyncDirectory && which != kSyncSites) || !gKept[which].kept) return false;
    *spec = gKept[which].spec;
    return true;
}

void MSFindSyncConferences() {
    for (int which : {kSyncDirectory, kSyncSites}) {
        kernel::ObjSpec spec{};
        if (Result r = MSGetSyncRef(which, &spec); r != 0 && r != 1081) kernel::ErrorLog("Sync conference", r);
    }
}

void MSForgetSyncRefs() {
    for (KeptRef& k : gKept) k = KeptRef{};
}

}  // namespace tw::mta
