/*
 * Holds the members of open chats in memory and carries joins, texts, messages and departures
 * between their sessions. ChatOp stores an event's bytes once in gEvents and queues a small notice
 * for each live member, the sender included; RunChatNotice, run in the receiving session, takes
 * the bytes back and sends them to that client. Invitations travel whole in their notice and are
 * then kept in gInvitations under a new OCB of the invitee. CloseChatObject or ChatSessionEnds
 * must run before an OCB or session record goes away, since the maps hold raw pointers.
 */
#include "tw/sessions/Chat.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "WireFields.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;
using kernel::SessionRecord;

namespace {

constexpr int kInvitationType = 15;
// With its length byte a user name fills 24 bytes, which puts the chat name of an invitation at 8
// + 24 = 32 in SendChatStep.
constexpr std::size_t kNameMax = 23;
// Events waiting for their members' sessions; beyond this the oldest go.
constexpr std::size_t kEventLimit = 4096;

// One open chat object of one session. The user id is kept beside the session pointer because a
// session record can pass to another user, which Stale detects.
struct Member {
    SessionRecord* session = nullptr;
    std::uint32_t objId = 0;
    std::uint32_t userId = 0;
};
using ChatKey = std::pair<std::int16_t, std::uint32_t>;
// A member's position is the number sent to clients, so a departure renumbers those after it: when
// B leaves A, B, C, member C goes from 2 to 1.
std::map<ChatKey, std::vector<Member>> gChats;
// The kind each chat was made with (0 plain text); it goes with the chat's last member.
std::map<ChatKey, std::uint16_t> gChatKinds;

// An event's bytes, kept until every member it was queued for has taken it.
struct Event {
    std::vector<std::uint8_t> bytes;
    // Notices queued and not yet run; TakeEvent frees the entry when this reaches 0.
    int pending = 0;
};
std::map<std::uint32_t, Event> gEvents;
std::uint32_t gNextEvent = 1;

struct TW_PACKED ChatNotice {
    std::uint32_t ocbNumber;
    std::uint16_t operation;
    std::uint16_t sender;
    std::uint32_t eventId;
};

struct TW_PACKED InviteNotice {
    std::uint8_t inviter[kNameMax + 1];
    std::uint32_t inviterId;
    kernel::ObjSpec chat;
    std::uint32_t value;
    std::uint8_t chatName[32];
};
static_assert(sizeof(InviteNotice) <= kernel::kNoticeDataMax);

// The invitations a session holds, by OCB.
std::map<const OCB*, InviteNotice> gInvitations;

// An OCB without an ofr gets {0, 0}; ChatJoin and SetChatKind turn such OCBs away, so they file
// nothing under that key.
ChatKey KeyOf(const OCB& ocb) {
    if (!ocb.ofr) return {0, 0};
    std::int16_t volume = ocb.ofr->spec.volume;
    std::uint32_t file = ocb.ofr->spec.fileNumber;
    return {volume, file};
}

std::vector<Member>* TableOf(const OCB& ocb) {
    auto it = gChats.find(KeyOf(ocb));
    return it == gChats.end() ? nullptr : &it->second;
}

bool Stale(const Member& m) {
    return m.session->userId != m.userId || m.session->state < kernel::kSessLoggedIn;
}

void CopyName(std::uint8_t* out, ConstStringPtr name, std::size_t max) {
    std::size_t n = std::min<std::size_t>(name[0], max);
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, name + 1, n);
}

Result SendData(int length, std::uint8_t* body) {
    comm::CTWP* link = currentSession ? LinkOf(*currentSession) : nullptr;
    if (!link) return comm::kLinkFailed;
    return link->SendWithLength(kReplyData, body, length, true);
}

// The data head of reply 8.
void Head(std::uint8_t* body, const OCB& ocb, int dataType, int index) {
    Put16(body, ocb.objID);
    Put16(body + 2, dataType);
    Put16(body + 4, index);
    Put16(body + 6, 0);
}

// The name of member index of the chat (data type 23); nothing for a stale entry.
Result SendMemberName(const OCB& ocb, int index) {
    std::vector<Member>* table = TableOf(ocb);
    if (!table || index < 0 || index >= int(table->size())) return 0;
    const Member& m = (*table)[std::size_t(index)];
    if (Stale(m)) {
        kernel::ErrorLog("ChatName: User/CID mismatch", 0);
        return 0;
    }
    std::uint8_t body[kBodySize] = {};
    Head(body, ocb, kDataChatName, index);
    CopyName(body + 8, m.session->userName, kNameMax);
    return SendData(8 + 1 + body[8], body);
}

Result SendEvent(const OCB& ocb, int operation, int sender, const std::vector<std::uint8_t>& data) {
    std::uint8_t body[kBodySize] = {};
    if (operation == kChatMessage) {
        // Also the case of an event dropped from gEvents before its notice ran: the bytes come
        // back empty and nothing is sent.
        if (data.size() < 6) return 0;
        std::int16_t type, index;
        std::uint16_t length;
        std::memcpy(&type, data.data(), 2);
        std::memcpy(&index, data.data() + 2, 2);
        std::memcpy(&length, data.data() + 4, 2);
        // The smallest of the stated length, the bytes present and the reply's limit. A 5-byte
        // message arrives as 11 bytes of data, gives n = 5 and goes out as 10 + 5 = 15.
        std::size_t n = std::min<std::size_t>({std::size_t(length & 0x7FFF), data.size() - 6, std::size_t(kChatMessageMax)});
        Head(body, ocb, type, index);
        Put16(body + 8, std::int32_t(n));
        std::memcpy(body + 10, data.data() + 6, n);
        return SendData(10 + int(n), body);
    }
    Head(body, ocb, kDataChatEvent, 0);
    if (operation > kChatLeft) return SendData(8, body);
    Put16(body + 8, operation);
    Put16(body + 10, sender);
    if (operation != kChatLeft && !data.empty()) {
        std::size_t n = std::min<std::size_t>({std::size_t(data[0]), data.size() - 1, std::size_t(kChatTextMax)});
        body[12] = std::uint8_t(n);
        std::memcpy(body + 13, data.data() + 1, n);
    }
    return SendData(13 + body[12], body);
}

// Leaves bytes untouched when the event is gone. With three notices queued, the first two calls
// copy and count down, and the third copies and erases.
void TakeEvent(std::uint32_t id, std::vector<std::uint8_t>* bytes) {
    auto it = gEvents.find(id);
    if (it == gEvents.end()) return;
    *bytes = it->second.bytes;
    if (--it->second.pending <= 0) gEvents.erase(it);
}

// Needs the invitee's session as currentSession. The inviter already has its answer by now, so a
// failure here is only logged.
void DeliverChatInvite(const InviteNotice& n) {
    SessionRecord* s = currentSession;
    OCB* ci = kernel::NewOCB();
    std::uint16_t id = ci ? NextObjID(*s) : 0;
    if (!ci || id == 0) {
        if (ci) kernel::FreeOCB(ci);
        kernel::ErrorLog("Chat Invite", 1002);
        return;
    }
    ci->objType = kInvitationType;
    ci->objID = id;
    ci->sendState = kDataInvitation;
    // Filed before the OCB enters the send queue, so SendChatStep finds it however soon it runs.
    gInvitations[ci] = n;
    kernel::LinkSessionOCB(ci, kernel::kUnlinkSendQueue);
    std::uint8_t body[kBodySize] = {};
    Put16(body + 2, kInvitationType);
    Put16(body + 4, id);
    Put16(body + 6, -1);
    Put32(body + 30, n.value);
    if (comm::CTWP* link = LinkOf(*s)) link->SendWithLength(kReplyUnsolicitedOpen, body, kOpenReplySize, true);
}

}  // namespace

// Looks only for the current session. The object number is compared too, so a session that opens a
// chat twice counts as two members.
int ChatFindMember(const OCB& ocb) {
    const std::vector<Member>* table = TableOf(ocb);
    SessionRecord* s = currentSession;
    if (!table || !s) return -1;
    for (std::size_t i = 0; i < table->size(); ++i) {
        const Member& m = (*table)[i];
        if (m.session == s && m.objId == ocb.objID && m.userId == s->userId && m.userId) return int(i);
    }
    return -1;
}

int ChatMemberCount(const OCB& ocb) {
    const std::vector<Member>* table = TableOf(ocb);
    return table ? int(table->size()) : 0;
}

Result ChatJoin(OCB& ocb) {
    if (ocb.objType != kernel::kObjChat || !ocb.ofr) return 1014;
    SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    if (ChatFindMember(ocb) >= 0) return 0;
    try {
        // Added before the event because ChatOp refuses a sender that is not in the table; the
        // newcomer therefore gets its own join event too.
        gChats[KeyOf(ocb)].push_back(Member{s, ocb.objID, s->userId});
    } catch (const std::bad_alloc&) {
        return 1002;
    }
    return ChatOp(ocb, kChatJoined, nullptr, 0);
}

Result ChatOp(OCB& ocb, int operation, const void* data, std::size_t size) {
    int sender = ChatFindMember(ocb);
    if (sender < 0) return 1030;
    if (size > std::size_t(kChatMessageMax) + 6) return 1017;
    std::uint32_t id = gNextEvent++;
    if (gNextEvent == 0) gNextEvent = 1;
    Event& e = gEvents[id];
    if (size) e.bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    for (const Member& m : *TableOf(ocb)) {
        if (!m.userId) continue;
        if (Stale(m)) {
            kernel::ErrorLog("ChatOp: User/CID mismatch", 0);
            continue;
        }
        ChatNotice n{m.objId, std::uint16_t(operation), std::uint16_t(sender), id};
        // Without a control-message record the event stops here.
        if (QueueControl(*m.session, 9, &n, sizeof n) != 0) break;
        ++e.pending;
    }
    // With no notice queued, no TakeEvent call would ever free the entry.
    if (e.pending == 0) gEvents.erase(id);
    while (gEvents.size() > kEventLimit) gEvents.erase(gEvents.begin());
    return 0;
}

// Puts type, index and length in front of the bytes, two bytes each, the layout SendEvent takes
// apart for kChatMessage.
Result ChatMessage(OCB& ocb, std::int16_t dataType, std::int16_t index, const void* bytes, std::size_t length) {
    if (length > std::size_t(kChatMessageMax)) return 1017;
    std::uint8_t event[6 + kChatMessageMax];
    std::uint16_t n = std::uint16_t(length);
    std::memcpy(event, &dataType, 2);
    std::memcpy(event + 2, &index, 2);
    std::memcpy(event + 4, &n, 2);
    if (length) std::memcpy(event + 6, bytes, length);
    return ChatOp(ocb, kChatMessage, event, 6 + length);
}

void CloseChatObject(OCB& ocb) {
    // Done for every object type, since the map is keyed by address: a later OCB at the same
    // address would otherwise inherit the invitation.
    gInvitations.erase(&ocb);
    if (ocb.objType != kernel::kObjChat) return;
    int index = ChatFindMember(ocb);
    if (index < 0) {
        // A chat closed before anyone joined it is gone with its kind.
        if (!TableOf(ocb)) gChatKinds.erase(KeyOf(ocb));
        return;
    }
    // The event goes out while the leaver is still in the table: ChatOp needs it there as sender,
    // and the number sent is its position before the others move down.
    ChatOp(ocb, kChatLeft, nullptr, 0);
    std::vector<Member>& table = *TableOf(ocb);
    table.erase(table.begin() + index);
    if (table.empty()) {
        gChatKinds.erase(KeyOf(ocb));
        gChats.erase(KeyOf(ocb));
    }
}

void SetChatKind(const OCB& ocb, std::uint16_t kind) {
    if (ocb.objType != kernel::kObjChat || !ocb.ofr) return;
    if (kind) gChatKinds[KeyOf(ocb)] = kind;
    else gChatKinds.erase(KeyOf(ocb));
}

std::uint16_t ChatKind(const OCB& ocb) {
    auto it = gChatKinds.find(KeyOf(ocb));
    return it == gChatKinds.end() ? 0 : it->second;
}

void ChatSessionEnds(SessionRecord& session) {
    // CloseChatObject finds members through currentSession, so departures are announced only if
    // the ending session is the current one; the sweep below removes entries without any event.
    for (void* head : {session.openList, session.sendQueue})
        for (auto* o = static_cast<OCB*>(head); o; o = o->next) CloseChatObject(*o);
    // Entries left by a user the session served before.
    for (auto it = gChats.begin(); it != gChats.end();) {
        std::erase_if(it->second, [&](const Member& m) { return m.session == &session; });
        if (it->second.empty()) gChatKinds.erase(it->first);
        it = it->second.empty() ? gChats.erase(it) : std::next(it);
    }
}

// Only a failure is answered here. On success the sender gets its own text as a chat event, like
// the other members.
Result SessChatRequest(const std::uint8_t* body) {
    BodyReader in(body);
    OCB* ocb = FindOCBByNumber(in.Word(0), nullptr);
    Result r = 0;
    if (!ocb)
        r = 1005;
    else if (ocb->objType != kernel::kObjChat)
        r = 1014;
    else if (in.Word(2) != 0)
        r = 1017;
    if (r == 0) {
        PString text;
        in.PString(4, kChatTextMax + 1, text);
        r = ChatOp(*ocb, kChatText, text, std::size_t(text[0]) + 1);
    }
    return r == 0 ? 0 : SendResultReply(58, r);
}

// A result of 0 means the invitation was queued, not that it was shown or accepted. The inviter
// need not be a member of the chat.
Result ChatInvite(std::uint32_t userId, OCB& chat) {
    SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    if (!(s->rights[0] & kPrivChat)) return 1030;
    SessionRecord* invitee = kernel::FindSessionByUser(userId);
    if (!invitee) return 1051;
    if (invitee->clientVersion < 1550) return 1052;
    // A user in mail only mode is invited by an administrator only.
    if (invitee->mailOnly && !(s->privileges & 0x80)) return 1059;
    InviteNotice n{};
    CopyName(n.inviter, s->userName, kNameMax);
    n.inviterId = s->userId;
    if (chat.ofr) n.chat = chat.ofr->spec;
    n.chat.kind = kernel::kObjChat;
    n.value = ChatKind(chat);
    CopyName(n.chatName, chat.name, 31);
    return QueueControl(*invitee, 10, &n, sizeof n);
}

void RunChatNotice(int kind, const std::uint8_t* data, std::size_t size) {
    if (kind == 10) {
        if (size < sizeof(InviteNotice)) return;
        InviteNotice n;
        std::memcpy(&n, data, sizeof n);
        DeliverChatInvite(n);
        return;
    }
    if (kind != 9 || size < sizeof(ChatNotice)) return;
    ChatNotice n;
    std::memcpy(&n, data, sizeof n);
    std::vector<std::uint8_t> bytes;
    // Taken before the chat is looked up, so the count falls even if this session has closed the
    // chat meanwhile; otherwise the bytes would stay in gEvents.
    TakeEvent(n.eventId, &bytes);
    OCB* ocb = FindOCBByNumber(std::int32_t(n.ocbNumber), nullptr);
    if (!ocb || ocb->objType != kernel::kObjChat) return;
    Result r = 0;
    // The newcomer's name goes ahead of the join event, and the event is not sent if sending the
    // name fails.
    if (n.operation == kChatJoined) r = SendMemberName(*ocb, n.sender);
    if (r == 0) r = SendEvent(*ocb, n.operation, n.sender, bytes);
    if (r != 0) kernel::ErrorLog("Chat event", r);
}

// Sends at most one invitation or name per call. With three members the first call joins and sends
// name 0, the next two send names 1 and 2, and the fourth finishes.
Result SendChatStep(OCB& ocb) {
    if (ocb.objType == kInvitationType) {
        auto it = gInvitations.find(&ocb);
        Result r = 0;
        if (it != gInvitations.end()) {
            std::uint8_t body[kBodySize] = {};
            Head(body, ocb, kDataInvitation, 0);
            CopyName(body + 8, it->second.inviter, kNameMax);
            CopyName(body + 32, it->second.chatName, 31);
            r = SendData(32 + 1 + body[32], body);
        }
        Result done = SessOCBDone(ocb, false);
        return r ? r : done;
    }
    // A chat: the session joins, then the members' names go out one a poll.
    if (ChatFindMember(ocb) < 0) {
        ocb.blockCounter = 0;
        if (Result r = ChatJoin(ocb)) {
            SessOCBDone(ocb, false);
            return r;
        }
    }
    if (ocb.blockCounter < ChatMemberCount(ocb)) return SendMemberName(ocb, ocb.blockCounter++);
    return SessOCBDone(ocb, false);
}

bool ChatIsOpen(const kernel::ObjSpec& spec) {
    std::int16_t volume = spec.volume;
    std::uint32_t file = spec.fileNumber;
    auto it = gChats.find({volume, file});
    return it != gChats.end() && !it->second.empty();
}

// On false userId is left as it was; a stale entry still gives the user it was made for.
bool ChatMemberUser(const OCB& ocb, int index, std::uint32_t* userId) {
    const std::vector<Member>* table = TableOf(ocb);
    if (!table || index < 0 || std::size_t(index) >= table->size()) return false;
    *userId = (*table)[std::size_t(index)].userId;
    return true;
}

bool InvitationInviter(const OCB& ocb, std::uint32_t* userId) {
    auto it = gInvitations.find(&ocb);
    if (it == gInvitations.end()) return false;
    *userId = it->second.inviterId;
    return true;
}

bool InvitationChat(const OCB& ocb, kernel::ObjSpec* chat) {
    auto it = gInvitations.find(&ocb);
    if (it == gInvitations.end()) return false;
    *chat = it->second.chat;
    return true;
}

}  // namespace tw::sessions
