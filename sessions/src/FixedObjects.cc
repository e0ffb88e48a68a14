/*
 * Opens the objects a client asks for by a small reserved ObjID. A table gives each its name, type
 * and place; OpenFixedObject turns the row into an ObjSpec and opens that, except for ObjID 8,
 * which goes to OpenSessionList. The result is 0 or a code, and *ocb is cleared first, so an early
 * refusal leaves it null.
 */
#include <cstring>

#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/ObjectOpen.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

enum class Place : std::uint8_t { kMailbox, kUser, kSystem, kNone };

struct FixedRow {
    std::int16_t objId;
    const char* name;
    std::int16_t type;
    Place place;
};
constexpr FixedRow kFixed[] = {
    {1, "Resume", kernel::kObjDocument, Place::kMailbox},  {3, "Search", kernel::kObjFormDoc, Place::kUser},
    {4, "ENInfo", kernel::kObjFolder, Place::kSystem},     {5, "Welcome", kernel::kObjDocument, Place::kSystem},
    {6, "UserPref", kernel::kObjFormDoc, Place::kUser},    {7, "General", kernel::kObjDocument, Place::kSystem},
    {8, "SysInfo", kernel::kObjType16, Place::kNone},
};

// Compares the whole 32-bit ObjID, so a value too large for 16 bits matches no row instead of
// being cut down to one.
const FixedRow* Find(std::int32_t objId) {
    for (const FixedRow& r : kFixed)
        if (r.objId == objId) return &r;
    return nullptr;
}

}  // namespace

bool IsFixedObjID(std::int32_t objId) { return objId > 0 && objId < 10; }

Result OpenFixedObject(std::int32_t objId, OCB** ocb) {
    *ocb = nullptr;
    kernel::SessionRecord* s = currentSession;
    const FixedRow* row = Find(objId);
    // A reserved ObjID that names no fixed object (2; 9 is the multi-site object, opened by the
    // open request itself) is not supported.
    if (s && !row && IsFixedObjID(objId)) return 1008;
    // Without a session every ObjID gives 1005. With one, 2 has already returned 1008, while 12,
    // outside the reserved range, gives 1005 here.
    if (!s || !row) return 1005;
    if (objId == 6 && s->autoRegister) return 1030;
    // Has to come before the switch, where this row's kNone would answer 1008.
    if (objId == 8) return OpenSessionList(ocb);
    kernel::ObjSpec spec{};
    switch (row->place) {
        case Place::kMailbox: {
            OCB* mailbox = static_cast<OCB*>(s->mailboxOCB);
            // The mailbox must already be open, because its file supplies the volume and folder
            // number.
            if (!mailbox || !mailbox->ofr) return 1014;
            spec.volume = mailbox->ofr->spec.volume;
            spec.fileNumber = mailbox->ofr->spec.fileNumber;
            break;
        }
        case Place::kUser:
            spec = UserFolderSpec(*s);
            break;
        case Place::kSystem:
            spec.volume = kernel::SystemVolume();
            spec.fileNumber = kernel::SystemRootFolder();
            break;
        case Place::kNone:
            return 1008;
    }
    // The name is a Pascal string, a length byte and no terminator: "Resume" becomes 6 and its six
    // letters.
    spec.name[0] = std::uint8_t(std::strlen(row->name));
    std::memcpy(spec.name + 1, row->name, spec.name[0]);
    spec.kind = row->type;
    if (row->type == kernel::kObjFolder) {
        // A post office starts without the system's information folder: the first open makes
        // it, empty.
        Result r = kernel::ObjOpen(spec, ocb, 3, 0, 0);
        // Only 4105 leads to a second open, and if making the folder fails, that 4105 is returned.
        if (r == 4105 && MakeContainerFile(spec, row->type) == 0) r = kernel::ObjOpen(spec, ocb, 3, 0, 0);
        return r;
    }
    return kernel::ObjOpenOrCreate(spec, ocb, 3, 0, 0);
}

}  // namespace tw::sessions
