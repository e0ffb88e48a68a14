// Sync objects: the item of type 33 in the directory's sync conference and of type 34 in
// the sites' one. Such an item names no stored file: opening it makes a document in memory
// (MSCreateSyncObject) whose body is this site's synchronisation text as it is at that
// moment (users and volumes for 33, routes for 34), addressed to "Remote Admin". Each due
// synchronisation renews the item (MSSyncItemUpdate), so that it reads as new to every member
// of the conference; a partner's gateway run takes it on its sync pass.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct OCB;
struct ItemRec;
}

namespace tw::mta {

inline constexpr std::int16_t kObjDirSync = 33;
inline constexpr std::int16_t kObjSiteSync = 34;

// MSMakeSyncRef: the reference of a new sync object of type: the in-memory volume, a running
// number, "Gen Msg".
kernel::ObjSpec MSMakeSyncRef(std::int16_t type);
// MSCreateSyncObject: fills the open sync object (its header cleared by the open): a storage
// map, this site as its origin and author, the current time, the recipient "Remote Admin"
// (kind 15), and the text as the body: for the session of a partner's gateway the script its
// batch administration runs ("PW" with the password it logs in with first), for anybody else
// the text alone. 0, 1014 for another type, or the map's or the text's code.
Result MSCreateSyncObject(kernel::OCB& ocb);
// MSSessionCleanup: frees what an open sync object holds.
void MSSessionCleanup(kernel::OCB& ocb);
// MSSyncItemUpdate: the sync item of sync conference which (1 type 33, 2 type 34), made when
// the conference holds none. Mode 0 stamps this site's id on it when it differs; mode 1 also
// renews its SysID (it reads as new) and the conference table's entry. 0; 1081 without the
// conference; the store's code ("Sync item update" logged).
Result MSSyncItemUpdate(int which, int mode);
// The sync item of sync conference which: 0 with the conference's reference, the item record
// and its index; 1081 without the conference or without an item in it; the store's code.
Result MSFindSyncItem(int which, kernel::ObjSpec* conference, kernel::ItemRec* item, std::int32_t* index);

}  // namespace tw::mta
