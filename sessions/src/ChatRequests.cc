#include "tw/sessions/ChatRequests.h"

#include <cstring>

#include "WireFields.h"
#include "tw/directory/NameID.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ObjectRequests.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

constexpr int kChatNameMax = 31;
// The chats made here: each a new number on the in-memory volume.
std::uint32_t gLastChat = 0;

// Opens the in-memory chat spec names into a new OCB of the session, queued to be sent.
Result OpenChatSpec(kernel::ObjSpec spec, ConstStringPtr name, OCB** out) {
    *out = nullptr;
    spec.volume = kernel::kNoFileVolume;
    spec.kind = kernel::kObjChat;
    OCB* ocb = nullptr;
    if (Result r = kernel::ObjOpen(spec, &ocb, 3, 0, 0)) return r;
    if (name && name[0]) {
        std::uint8_t n = name[0] > kChatNameMax ? std::uint8_t(kChatNameMax) : name[0];
        ocb->name[0] = n;
        std::memcpy(ocb->name + 1, name + 1, n);
    }
    if (Result r = QueueNewOCB(*ocb)) {
        kernel::CloseObj(ocb, ocb->list, 0, 0);
        return r;
    }
    *out = ocb;
    return 0;
}

// The user id of the user a name record names: by its user id text, else by its id. 0 or
// 1003 when the directory has no such user.
Result InviteeOf(const std::uint8_t* data, std::uint32_t* userId) {
    directory::NameID n;
    std::memcpy(&n, data, sizeof n);
    int length = n.name[0] > sizeof n.name - 1 ? int(sizeof n.name - 1) : n.name[0];
    if (length == 0) {
        *userId = n.id;
        return n.id ? 0 : 1003;
    }
    PString name = {std::uint8_t(length)};
    std::memcpy(name + 1, n.name + 1, std::size_t(length));
    int status = 0;
    directory::ODEntry entry;
    if (!directory::ODIsOpen()) return 1003;
    if (Result r = directory::ODFindByName(name, &status, &entry, 0)) return r;
    if (status != 1 || entry.cid == 0) return 1003;
    *userId = entry.cid;
    return 0;
}

Result ReplyInsert(Result r, std::int16_t objId, std::int16_t index) {
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    Put16(reply + 2, objId);
    Put16(reply + 4, index);
    return SendReplyLength(LinkOf(*currentSession), 10, 6, reply);
}

}  // namespace

Result SessCreateChat(const std::uint8_t* body) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    BodyReader in(body);
    PString name = {0};
    in.PString(1, kChatNameMax + 1, name);
    std::int16_t tag = in.Word(kCreateTagAt);
    // The form word names the chat's kind: 0 plain text, else the code of the client extension
    // that serves it; invitations carry it.
    const std::uint16_t kind = std::uint16_t(in.Word(kCreateFormAt));
    OCB* ocb = nullptr;
    Result r = 0;
    if (s->userKind == 4 || !((s->rights[0] & kPrivChat) || (s->privileges & 0x80))) {
        r = 1030;
    } else {
        kernel::ObjSpec spec{};
        spec.fileNumber = ++gLastChat;
        kernel::SetObjSpecName(spec, "PrivateChat");
        r = OpenChatSpec(spec, name, &ocb);
        if (r == 0) SetChatKind(*ocb, kind);
    }
    if (r == 0 && kernel::DebugLevel() >= 4) kernel::DBPrint("Chat %lu made\n", static_cast<unsigned long>(gLastChat));
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    Put16(reply + 2, tag);
    Put16(reply + 4, ocb ? ocb->objID : 0);
    return SendReplyLength(LinkOf(*s), 13, 6, reply);
}

bool IsChatTarget(std::int32_t objId) {
    OCB* ocb = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    return ocb && ocb->objType == kernel::kObjChat;
}

Result SessChatInsert(const std::uint8_t* body) {
    BodyReader in(body);
    std::int16_t objId = in.Word(0);
    std::int16_t dataType = in.Word(2);
    std::int16_t index = in.Word(4);
    int length = in.Word(10) & 0x7FFF;
    OCB* ocb = FindOCBByNumber(objId, nullptr);
    if (!ocb || ocb->objType != kernel::kObjChat) return ReplyInsert(1005, objId, index);
    if (12 + length > kBodySize) return ReplyInsert(1017, objId, index);
    if (dataType == kChatInviteData) {
        std::uint32_t userId = 0;
        Result r = length < int(sizeof(directory::NameID)) ? 1017 : InviteeOf(body + 12, &userId);
        if (r == 0) r = ChatInvite(userId, *ocb);
        return ReplyInsert(r, objId, index);
    }
    Result r = ChatMessage(*ocb, dataType, index, body + 12, std::size_t(length));
    return r == 0 ? 0 : ReplyInsert(r, objId, index);
}

bool OpenInvitedChat(std::int32_t objId, OCB** ocb, Result* r) {
    OCB* invitation = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    kernel::ObjSpec spec{};
    if (!invitation || !InvitationChat(*invitation, &spec)) return false;
    *ocb = nullptr;
    // A chat whose last member has left is closed: it cannot be joined again.
    *r = ChatIsOpen(spec) ? OpenChatSpec(spec, nullptr, ocb) : 1030;
    return true;
}

}  // namespace tw::sessions
