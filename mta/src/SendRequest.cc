// The send request of a logged-in session: the message named by the request
// goes to the queue, and the answer 0 means it is in the journal.
#include "tw/mta/SendRequest.h"

#include <cstring>

#include "MtaText.h"
#include "tw/directory/DirectoryServices.h"
#include "tw/directory/NameID.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/mta/MTADeliver.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ObjectOpen.h"

namespace tw::mta {

namespace {

// The sender entry of the session's user: from the directory, else from the session.
NameID SessionSender(const kernel::SessionRecord& s) {
    NameID from{};
    directory::ODEntry record{};
    int status = 0;
    if (s.userId && directory::ODFindByUserID(s.userId, &status, &record, 0) == 0) {
        directory::FillDirEntryInfo(record, &from);
        SetEntryLink(from, record.link);
        return from;
    }
    int n = s.userName[0] > 39 ? 39 : s.userName[0];
    from.name[0] = std::uint8_t(n);
    std::memcpy(from.name + 1, s.userName + 1, std::size_t(n));
    from.id = s.userId;
    from.number = std::uint16_t(s.homeVolume);
    from.kind = kRcptPerson;
    return from;
}

}  // namespace

Result SendMessageRequest(const kernel::SessionRecord& s, std::int32_t objId, std::int32_t index, std::uint16_t flags) {
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    kernel::OCB* parent = nullptr;
    if (Result r = sessions::ResolveItemRef(objId, index, &spec, &parent, &item)) return r;
    if (spec.kind != kernel::kObjMessage && spec.kind != kernel::kObjFormDoc) return 1014;
    if ((flags & kSendDeliver) && !(s.rights[0] & kPrivSend)) return 1030;
    kernel::OCB* message = nullptr;
    if (Result r = kernel::ObjOpen(spec, &message, 3, 0, 0)) return r;
    kernel::DocHeader& h = kernel::DocHeaderOf(message->ofr);
    Result r = 0;
    if (h.sentTime) r = 1026;
    else if (h.count4 + h.count5 + h.count14 == 0) r = 1077;
    if (r == 0) {
        // The sender is the session's user, whatever the client wrote.
        NameID from = SessionSender(s);
        std::memcpy(h.from, &from, sizeof from);
        message->ofr->headerChanged = true;
        r = kernel::ObjFlush(message, nullptr, nullptr);
    }
    kernel::CloseObjDefault(message, kernel::kUnlinkNone);
    if (r) return r;
    return MTASubmitFile(spec, 0, platform::NowServerTime(), 0, nullptr, false, 0, 1, 0, false);
}

namespace {

Result HandleSend(int code, const std::uint8_t* body) {
    kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return 1005;
    sessions::BodyReader in(body);
    std::int16_t objId = in.Word(0), index = in.Word(2);
    std::uint16_t flags = std::uint16_t(in.Word(4));
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Send ObjID=%d Index=%d\n", int(objId), int(index));
    return sessions::SendResultReply(code, SendMessageRequest(*s, objId, index, flags));
}

}  // namespace

void InstallMailRequests() { sessions::SetRequestHandler(kSendRequest, HandleSend); }

}  // namespace tw::mta
