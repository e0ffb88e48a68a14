// The two sync conferences of multi-site synchronisation, named by the server's string
// list 1200: 1 "_TW_DirSync" (the directory's) and 2 "_TW_SiteSync" (the sites'). The
// directory is what names them: a conference of that name, made or renamed by anybody,
// becomes the sync conference, and its reference is kept for the sync work and for the
// sessions that ask for it (GetMultiSiteObject).
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::mta {

inline constexpr int kSyncDirectory = 1;
inline constexpr int kSyncSites = 2;
inline constexpr int kSyncNameList = 1200;

// The name of sync conference which (string 1200:which), "" for another which.
std::string MSSyncConferenceName(int which);
// Which sync conference a name is (compared without case): 1, 2, or 0.
int MSSyncConferenceOf(const std::string& name);

// MSConferenceChanged: a conference named name now lies at spec. A sync conference's reference
// is kept, and the conference gets an entry of the conference table when it has none, so its
// items are counted unread for its members. Which sync conference it is (0: none).
int MSConferenceChanged(const std::string& name, const kernel::ObjSpec& spec);

// The sync conference which as the directory names it now: 0 with *spec (the conference's
// folder, "ENInfo", a conference) and its reference kept; 1081 when the directory names none
// (a kept reference is then forgotten); 1020 for another which; the directory's code.
Result MSGetSyncRef(int which, kernel::ObjSpec* spec);
// MSGetSyncRefPrimary / Secondary: the directory's and the sites' sync conference.
inline Result MSGetSyncRefPrimary(kernel::ObjSpec* spec) { return MSGetSyncRef(kSyncDirectory, spec); }
inline Result MSGetSyncRefSecondary(kernel::ObjSpec* spec) { return MSGetSyncRef(kSyncSites, spec); }
// The reference kept for which, without asking the directory: true with *spec.
bool MSKeptSyncRef(int which, kernel::ObjSpec* spec);
// At start-up: the sync conferences the directory names are taken as changed (kept, counted).
void MSFindSyncConferences();
// Forgets the kept references (a server's stop, a test's new store).
void MSForgetSyncRefs();

}  // namespace tw::mta
