#include "tw/sessions/FormTarget.h"

#include <cstring>

#include "WireFields.h"
#include "tw/directory/FormTables.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/DirectoryAccounts.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SessionLog.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

constexpr std::uint8_t kAdministrator = 0x80;
constexpr int kLogGetInfo = 28;

// The form number of the stored form document: 0 or the open's code.
Result FormOf(const kernel::ObjSpec& spec, int* form) {
    OCB* doc = nullptr;
    if (Result r = kernel::ObjOpen(spec, &doc, 3, 0, 0)) return r;
    *form = doc->ofr ? kernel::DocHeaderOf(doc->ofr).formId : 0;
    kernel::CloseObjDefault(doc, kernel::kUnlinkNone);
    return 0;
}

// The mailbox of the user the form names (its id field): 0 with *spec, 1003 when the form names
// no user, or the store's code.
Result UserMailboxOf(const kernel::ObjSpec& form, kernel::ObjSpec* spec) {
    directory::ODEntry named{};
    int stored = 0;
    if (Result r = directory::GetObjectFields(form, -1,
                                              directory::FieldTarget{&named, sizeof named, directory::DirRecordFields()},
                                              directory::FieldTarget{}, &stored))
        return r;
    directory::ODEntry e{};
    int status = 0;
    if (named.cid == 0 || !directory::ODIsOpen() || directory::ODFindByUserID(named.cid, &status, &e, 0) != 0 ||
        status == 0 || !directory::ODIsUserKind(e.kind))
        return 1003;
    std::uint32_t folder = 0;
    if (Result r = MailboxFolder(std::int16_t(e.homeVolume), e.link, &folder)) return r;
    *spec = kernel::ObjSpec{};
    spec->volume = std::int16_t(e.homeVolume);
    spec->fileNumber = folder;
    static constexpr char kInfo[] = "ENInfo";
    spec->name[0] = sizeof kInfo - 1;
    std::memcpy(spec->name + 1, kInfo, sizeof kInfo - 1);
    spec->kind = kernel::kObjConference;
    return 0;
}

}  // namespace

Result SessFormTarget(const std::uint8_t* body) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    BodyReader in(body);
    const std::int16_t objId = in.Word(0), index = in.Word(2);
    const std::uint8_t action = in.Byte(4);
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    OCB* parent = nullptr;
    OCB* ocb = nullptr;
    int form = 0;
    Result r = ResolveItemRef(objId, index, &spec, &parent, &item);
    if (r == 0 && spec.kind != kernel::kObjFormDoc) r = 1014;
    if (r == 0 && !(s->privileges & kAdministrator)) r = 1030;
    if (r == 0) r = FormOf(spec, &form);
    if (r == 0 && (!directory::IsUserForm(form) || action != kFormTargetMailbox)) r = 1017;
    kernel::ObjSpec target{};
    if (r == 0) r = UserMailboxOf(spec, &target);
    if (r == 0) r = kernel::ObjOpen(target, &ocb, 3, 0, 0);
    if (r == 0) {
        GrantContainerRights(*s, *ocb, nullptr);
        r = QueueNewOCB(*ocb);
    }
    std::uint8_t reply[kBodySize] = {};
    Put16(reply + 6, index);
    if (r != 0) {
        if (ocb) kernel::CloseObj(ocb, ocb->list, 0, 0);
        Put16(reply, r);
        return SendReplyLength(LinkOf(*s), 57, kOpenReplySize, reply);
    }
    SessionLog& log = SessionLog::Server();
    if (log.Wants(kLogGetInfo)) log.Write(kLogGetInfo, "%#s,%ld,%s", item.name, long(ocb->objID), "Mailbox");
    reply[2] = ToldObjType(ocb->objType, s->clientVersion, false);
    Put16(reply + 4, ocb->objID);
    if (ocb->ofr) {
        const kernel::DirHeader& h = kernel::DirHeaderOf(ocb->ofr);
        Put16(reply + 8, h.count1);
        Put16(reply + 10, h.count2);
    }
    Put32(reply + 30, ocb->flags);
    return SendReplyLength(LinkOf(*s), 57, kOpenReplySize, reply);
}

}  // namespace tw::sessions
