// The multi-site object a session opens by the reserved ObjID 9: the sync conference the open
// request's index names (1 the directory's, 2 the sites'), or, on a server without one, the
// administrator's "Offline Conferences" folder on the desktop.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// The reserved ObjID of the open request that opens the multi-site object.
inline constexpr std::int16_t kMultiSiteObjID = 9;

// The reference of multi-site object which for the current session: the sync conference which
// (1 the directory's, 2 the sites') as the directory names it; when none is configured, the
// folder named by string 2729 ("Offline Conferences") among the items of the administrator's
// desktop, made there (a folder with icon 26093) when missing and name is given (null: not
// given). 0 with *spec; 1020 for another which; 1081 when missing and no name is given, or the
// session is not an administrator; 1019 when the session's desktop is not open; the store's code.
Result GetMultiSiteObject(kernel::ObjSpec* spec, int which, ConstStringPtr name);

// Open request 7 with ObjID 9 and index which: an administrator's open names the folder (so it is
// made on first use); any other session gets the sync conference alone. Opens the object into
// *ocb: 0, or GetMultiSiteObject's or the store's code.
Result OpenMultiSiteObject(int which, kernel::OCB** ocb);

}  // namespace tw::sessions
