/*
 * Answers two client requests for the current session: adding an entry picked from one open object
 * to a name list of an open document, and opening the system profile form. Both work on
 * kernel::currentSession, which must be set before the call. Picking runs as a chain of checks
 * sharing one result code, where a later step runs only while that code is 0, and one reply at the
 * end carries success or failure.
 */
#include "tw/sessions/SelectRequests.h"

#include <climits>
#include <cstring>

#include "WireFields.h"
#include "tw/directory/NameID.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/ObjectRequests.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SystemProfileForm.h"

namespace tw::sessions {

using kernel::OCB;

namespace {

constexpr std::uint8_t kAdministrator = 0x80;
constexpr int kNameRecordSize = int(sizeof(directory::NameID));

bool IsNameList(int dataType) { return dataType == 4 || dataType == 5 || dataType == 14 || dataType == 34; }

// The selected entry of the source object (ObjID from): 0 with *entry, or a code.
Result SelectedEntry(OCB& source, std::int16_t from, std::int32_t index, directory::NameID* entry) {
    // The sources are read differently: a directory list is asked by its ObjID, while a document
    // gives the record of its part 4 at index * kNameRecordSize.
    if (source.objType == kObjDirList) return GetDirListEntry(from, index, entry);
    if (!IsDocumentType(source.objType) || !source.ofr) return 1014;
    const kernel::DocHeader& h = kernel::DocHeaderOf(source.ofr);
    if (index < 0 || index >= std::int32_t(h.count4)) return 1020;
    return kernel::ObjReadData(source.ofr, source.objType, 4, index * kNameRecordSize, kNameRecordSize, entry);
}

std::int32_t NameCount(const kernel::DocHeader& h, int dataType) {
    switch (dataType) {
        case 4: return h.count4;
        case 5: return h.count5;
        case 14: return h.count14;
        // Stands for list 34: SessSelectItem has turned other numbers away through IsNameList
        // before it asks for a count.
        default: return h.count34;
    }
}

}  // namespace

Result SessSelectItem(const std::uint8_t* body) {
    kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return comm::kLinkFailed;
    BodyReader in(body);
    const std::int16_t from = in.Word(0), index = in.Word(2), to = in.Word(4);
    const int list = std::uint16_t(in.Word(6));
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Select item %d.%d\n", int(from), int(index));
    OCB* source = from > 0 ? FindOCBByNumber(from, nullptr) : nullptr;
    OCB* target = to > 0 ? FindOCBByNumber(to, nullptr) : nullptr;
    directory::NameID entry{};
    // Goes out as -1 unless the insertion succeeds.
    std::int32_t position = -1;
    Result r = 0;
    if (!source || !target) r = 1005;
    else if (!IsNameList(list)) r = 1023;
    else if (!IsDocumentType(target->objType) || !target->ofr) r = 1014;
    else if (kernel::ObjectStore().WriteProtected(target->ofr->spec.volume)) r = 1042;
    if (r == 0) r = SelectedEntry(*source, from, index, &entry);
    if (r == 0 && entry.id == 0) r = 1003;  // an entry that names nobody
    if (r == 0) {
        entry.flags = 0;
        entry.extendedName = 0;
        r = InsertObjectData(*target, list, INT32_MAX, reinterpret_cast<const std::uint8_t*>(&entry),
                             kNameRecordSize);
        // The header is read after the insertion: a list that held 3 names now counts 4, and the
        // new one is reported at position 3.
        if (r == 0) position = NameCount(kernel::DocHeaderOf(target->ofr), list) - 1;
    }
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    Put16(reply + 2, to);
    Put16(reply + 4, position);
    int length = 6;
    if (r == 0) {
        std::memcpy(reply + 6, &entry, sizeof entry);
        length += kNameRecordSize;
    }
    return SendReplyLength(LinkOf(*s), 34, length, reply);
}

Result SessOpenSystemProfile() {
    kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return comm::kLinkFailed;
    Result r = !(s->privileges & kAdministrator) ? 1030 : OpenSystemProfileForm();
    // Success sends nothing from here; a failure is answered as reply 46 with its code.
    return r == 0 ? 0 : SendResultReply(46, r);
}

}  // namespace tw::sessions
