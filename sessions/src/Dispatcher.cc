#include "tw/sessions/Dispatcher.h"

#include <cstring>

#include "ProfileFields.h"
#include "tw/comm/CDLink.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/Charset.h"
#include "tw/comm/MessageCodes.h"
#include "tw/comm/MessagePack.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/LinkOps.h"
#include "tw/sessions/Login.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/ObjectRequests.h"
#include "tw/sessions/RequestShape.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/SessionEnd.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/SessionStats.h"
#include "tw/sessions/Transfer.h"
#include "tw/sessions/AdminRequests.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/ChatRequests.h"
#include "tw/sessions/ItemRequests.h"
#include "tw/sessions/ItemBroadcast.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/SelectRequests.h"
#include "tw/sessions/FormTarget.h"
#include "tw/sessions/GatewayStatus.h"
#include "tw/sessions/OpenObjectsReport.h"
#include "tw/kernel/ObjTypes.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::SessionRecord;

namespace {

enum class Handler : std::uint8_t {
    kNone, kPoll, kLoginAgain, kLogout, kLater, kRaise, kMove, kClose, kOpen, kNotSupported, kKeepAlive, kIgnore,
    kUpdate, kInsert, kDelete, kCreate, kUpload, kDownload, kPassword, kNotice, kControl, kUser, kChat, kLocate,
    kItemOperation, kList, kSelect, kSystemProfile, kFormTarget
};

// The requests of a logged-in session. Codes without a row, and 67 and above, get 1011.
// Object requests answer 1001 until their handlers are here (kLater).
struct CodeRow {
    std::uint8_t code;
    Handler handler;
};
constexpr CodeRow kLoggedInCodes[] = {
    {0, Handler::kPoll},    {4, Handler::kLoginAgain}, {5, Handler::kLogout},  {7, Handler::kOpen},
    {9, Handler::kUpdate},  {10, Handler::kInsert},    {11, Handler::kDelete},  {12, Handler::kClose},
    {13, Handler::kCreate},  {15, Handler::kList},     {18, Handler::kRaise},  {19, Handler::kLocate},
    {20, Handler::kItemOperation},  {21, Handler::kUpload},    {22, Handler::kDownload},  {24, Handler::kLater},
    {25, Handler::kLater},  {26, Handler::kLater},     {27, Handler::kUpload},  {29, Handler::kList},
    {30, Handler::kList},  {33, Handler::kPassword},  {34, Handler::kSelect},  {39, Handler::kNotice},
    {41, Handler::kList},  {42, Handler::kDownload},  {43, Handler::kDownload},  {46, Handler::kSystemProfile},
    {47, Handler::kNotSupported}, {48, Handler::kKeepAlive}, {49, Handler::kIgnore}, {52, Handler::kOpen},
    {53, Handler::kControl},  {55, Handler::kList},     {57, Handler::kFormTarget},  {58, Handler::kChat},
    {59, Handler::kList},  {61, Handler::kOpen},     {63, Handler::kOpen},  {64, Handler::kUser},
    {65, Handler::kUser},  {66, Handler::kMove},
};

RequestHandler gHandlers[67] = {};

Handler HandlerOf(int code) {
    for (const CodeRow& r : kLoggedInCodes)
        if (r.code == code) return r.handler;
    return Handler::kNone;
}

bool LoggedIn(const SessionRecord& s) { return s.state == kernel::kSessLoggedIn || s.state == kernel::kSessLogoutWarn; }

bool BeforeLogin(const SessionRecord& s) {
    return s.state >= kernel::kSessConnected && s.state <= kernel::kSessConnCLUI;
}

// A request of a session before login.
Result HandleBeforeLogin(SessionRecord& s, int code, const std::uint8_t* body) {
    s.beforeLogin = 1;
    switch (code) {
        case 0:
            return SessLoginTimeout();
        case 4: {
            // A peer that opened with the parameters exchange has its link set already; any
            // other speaks the empty record's settings.
            // A line a gateway run of this server handed to the partner's run (state Gateway)
            // keeps the parameters of that call.
            if (!s.gatewayHandshake && !s.gateway && s.state != kernel::kSessGateway) ResetLinkParams(LinkOf(s));
            Result r = SessLogin(body);
            s.beforeLogin = 0;
            return r;
        }
        case 5:
            EndConnection(false);
            return 0;
        case 50: {
            if (!AutoRegisterOffered()) return kNotAllowed;
            Result r = SessAutoRegister(body);
            s.beforeLogin = 0;
            return r;
        }
        case 51:
            s.gatewayHandshake = 1;
            return SessGatewayHandshake(body);
        default:
            return kNotAllowed;
    }
}

// A partner's gateway run, its walk done, offers its line (request 71): this server's run to
// the partner goes over it, and the partner's login here ends with that run (the partner does
// not log out: the line is the run's until its own logout there ends the connection).
Result SessGatewayTurnaround(SessionRecord& s) {
    const bool ran = kernel::MailTransfer().GatewayTurnaround(
        s, [](Result r) { return SendResultReply(comm::kMsgTurnaround, r); });
    if (ran && kernel::currentSession == &s && LoggedIn(s)) SessEnd(false, false);
    return 0;
}

Result HandleLoggedIn(SessionRecord& s, int code, const std::uint8_t* body) {
    s.beforeLogin = 0;
    // A session logged in only to register a new user polls, registers or logs out.
    if (s.autoRegister && code != 0 && code != 5) return code == 50 ? SessAutoRegister(body) : kNotAllowed;
    if (code == comm::kMsgTurnaround && s.clientGateway) return SessGatewayTurnaround(s);
    Handler h = code < 67 ? HandlerOf(code) : Handler::kNone;
    switch (h) {
        case Handler::kNone:
            return SendResultReply(code, kUnknownCommand);
        case Handler::kPoll: {
            Result r = SessCheckTimeLimit();
            if (r != 0 || !LoggedIn(s)) return r;
            return SessBackgroundSend();
        }
        case Handler::kLoginAgain:
            // A client that logs in again waits for the answer: it is told, and the refusal is
            // logged as well.
            if (Result sent = SendResultReply(comm::kMsgLogin, kAlreadyLoggedIn)) return sent;
            return kAlreadyLoggedIn;
        case Handler::kLogout:
            SessEnd(true, false);
            return 0;
        case Handler::kRaise:
            return SessSetTopPriority(body);
        case Handler::kMove:
            return SessMoveOCB(body);
        case Handler::kClose:
            return SessCloseObject(body);
        case Handler::kOpen:
            return DoObjOpen(code, body);
        case Handler::kUpdate:
            return SessUpdateObject(body);
        case Handler::kInsert:
            if (IsUploadTarget(BodyReader(body).Word(0))) return SessUploadData(body);
            if (IsChatTarget(BodyReader(body).Word(0))) return SessChatInsert(body);
            if (IsAccessListTarget(BodyReader(body).Word(0))) return SessAccessInsert(body);
            return SessInsertObjectData(body);
        case Handler::kDelete:
            if (IsAccessListTarget(BodyReader(body).Word(0))) return SessAccessDelete(body);
            return SessDeleteObject(body);
        case Handler::kCreate:
            if (BodyReader(body).Byte(0) == kernel::kObjChat) return SessCreateChat(body);
            return SessCreateObject(body);
        case Handler::kLater:
            if (gHandlers[code]) return gHandlers[code](code, body);
            return SendResultReply(code, kNotSupported);
        case Handler::kNotSupported:
            return SendResultReply(code, kNotSupported);
        case Handler::kKeepAlive:
            return SendResultReply(kReplyKeepAlive, 0);
        case Handler::kIgnore:
            return 0;
        case Handler::kUpload:
            return SessUpload(code, body);
        case Handler::kDownload:
            return SessDownload(code, body);
        case Handler::kPassword:
            return SessChangePassword(body);
        case Handler::kNotice:
            return SessBroadcastNotice(body);
        case Handler::kControl:
            return SessControlRequest(body);
        case Handler::kUser:
            return SessUserRequest(code, body);
        case Handler::kChat:
            return SessChatRequest(body);
        case Handler::kLocate:
            return SessLocateItem(body);
        case Handler::kItemOperation:
            return SessItemOperation(body);
        case Handler::kList:
            return SessListRequest(code, body);
        case Handler::kSelect:
            return SessSelectItem(body);
        case Handler::kSystemProfile:
            return SessOpenSystemProfile();
        case Handler::kFormTarget:
            return SessFormTarget(body);
    }
    return 0;
}

// A request whose body holds less than its fields need or claim: answered 1017 with the reply
// that answers it (none for requests that have none), and no handler runs.
Result RefuseRequest(int code, int received, Result r) {
    if (kernel::DebugLevel() >= 4) kernel::DBPrint("Request %d cut short: %d bytes\n", code, received);
    int reply = RefusalReplyCode(code);
    if (reply >= 0) {
        if (Result sent = SendResultReply(reply, r)) return sent;
    }
    return r;
}

// The session-log event of a session ended by a fatal handler result.
constexpr int kLogFatalEnd = 39;

void HandleResult(SessionRecord& s, Result r) {
    if (r == 0) return;
    kernel::ErrorLog("", r);
    if (r == 1027 && SessionLog::Server().Wants(kLogFatalEnd)) SessionLog::Server().Write(kLogFatalEnd, "%d", s.number);
    if (!IsFatalResult(r)) return;
    // The statistics count the session as one that failed.
    StatCount(s, kernel::kStatFailedUIs);
    SessEnd(false, true);
}

}  // namespace

std::int16_t BodyReader::Word(int offset) const {
    if (offset < 0 || offset + 2 > kBodySize) return 0;
    std::int16_t v;
    std::memcpy(&v, body_ + offset, 2);
    return v;
}

std::int32_t BodyReader::Long(int offset) const {
    if (offset < 0 || offset + 4 > kBodySize) return 0;
    std::int32_t v;
    std::memcpy(&v, body_ + offset, 4);
    return v;
}

std::uint8_t BodyReader::Byte(int offset) const { return offset >= 0 && offset < kBodySize ? body_[offset] : 0; }

void BodyReader::PString(int offset, int fieldSize, StringPtr out) const {
    out[0] = 0;
    if (offset < 0 || offset >= kBodySize || fieldSize < 1) return;
    int n = body_[offset];
    if (n > fieldSize - 1) n = fieldSize - 1;
    if (n > 255) n = 255;
    if (offset + 1 + n > kBodySize) n = kBodySize - offset - 1;
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, body_ + offset + 1, std::size_t(n));
}

void BodyReader::HostText(int offset, int fieldSize, StringPtr out) const {
    PString(offset, fieldSize, out);
    comm::TranslatePStrIn(out);
}

comm::CTWP* LinkOf(const SessionRecord& s) { return static_cast<comm::CTWP*>(s.link); }

bool IsFatalResult(Result r) { return r == 1027 || r == 1061 || (r >= 1600 && r <= 1699); }

Result MapReplyResult(int code, Result result) {
    if (result == 0 || code == kReplyData || code == kReplyNotice) return result;
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("Reply [%d] rc = %d\n", code, int(result));
    if (result >= 0 && (result < 4100 || result > 4199)) return result;
    if (result == 4105) return 1048;
    if (result == 4117) return 1030;
    if (result == 4119) return 1070;
    kernel::ErrorLogf("File Error on Reply %d", long(code), result);
    return kFileErrorReply;
}

namespace {
void MapHead(int code, std::uint8_t* body) {
    std::int16_t r;
    std::memcpy(&r, body, 2);
    r = std::int16_t(MapReplyResult(code, r));
    std::memcpy(body, &r, 2);
}
}  // namespace

Result SendReply(comm::CTWP* link, int code, std::uint8_t* body) {
    if (!link) return comm::kLinkFailed;
    MapHead(code, body);
    return link->Send(code, body, true);
}

Result SendReplyLength(comm::CTWP* link, int code, int length, std::uint8_t* body) {
    if (!link) return comm::kLinkFailed;
    MapHead(code, body);
    return link->SendWithLength(code, body, length, true);
}

Result SendResultReply(int code, Result result) {
    SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    std::uint8_t body[kBodySize] = {};
    std::int16_t r = std::int16_t(result);
    std::memcpy(body, &r, 2);
    // Codes whose packed form has no body still carry their result.
    int length = comm::PackedLength(code);
    return SendReplyLength(LinkOf(*s), code, length < 2 ? 2 : length, body);
}

void SessDispatch() {
    SessionRecord* s = currentSession;
    if (!s) return;
    comm::CTWP* link = LinkOf(*s);
    if (!link) {
        EndConnection(true);
        return;
    }
    int code = 0;
    bool reply = false;
    // Cleared for every message: what a short request leaves out reads as zero, never as
    // the bytes of an earlier request or another connection.
    std::uint8_t body[kBodySize] = {};
    Result r = link->Receive(code, body, reply);
    if (r == comm::kWatchNotice) {
        SessCmdLineLogin();
        return;
    }
    if (r == comm::kWatchAlert || r == comm::kLinkFailed || r == comm::kCarrierLost) {
        // The line is gone: the login ends without a reply, its time accounted.
        kernel::LogLine(r == comm::kCarrierLost ? "Carrier Lost" : "Link Dropped");
        constexpr int kLogCarrierLoss = 38, kLogLinkFail = 39;
        int event = r == comm::kCarrierLost ? kLogCarrierLoss : kLogLinkFail;
        if (LoggedIn(*s) && SessionLog::Server().Wants(event)) SessionLog::Server().Write(event, "%d", int(r));
        SessEnd(false, true);
        return;
    }
    bool arrived = r == 0 && code != 0;
    if (r == 0) {
        if (reply && code != 0) {
            kernel::DBPrint("Unexpected reply packet %d", code);
        } else if (BeforeLogin(*s)) {
            Result shape = CheckRequestShape(code, false, body, link->LastLength());
            if (shape) {
                s->beforeLogin = 1;
                r = RefuseRequest(code, link->LastLength(), shape);
            } else {
                r = HandleBeforeLogin(*s, code, body);
            }
        } else if (LoggedIn(*s)) {
            MoveLastBlockFlag(code, s->clientVersion, body);
            Result shape = CheckRequestShape(code, true, body, link->LastLength());
            if (shape) {
                s->beforeLogin = 0;
                r = RefuseRequest(code, link->LastLength(), shape);
            } else {
                r = HandleLoggedIn(*s, code, body);
            }
            SessRunControlMessages();
        }
        // Activity is a request that arrived after login (the poll of an idle line is none).
        if (arrived && !s->beforeLogin && LoggedIn(*s)) kernel::SessUpdateTimeLimit();
    }
    HandleResult(*s, r);
    // A round with no request and nothing queued to send is idle: the session task's
    // yield after it lets the kernel wait for the line or the next tick. Objects still
    // queued keep the session busy, so their replies follow one another at once.
    if (!arrived && s->link && !(LoggedIn(*s) && s->sendQueue)) {
        // Input the line has already taken in wakes no poll: it is work too.
        comm::CDLink* line = s->link ? LinkOf(*s)->Link() : nullptr;
        if (!line || !line->InputWaiting()) kernel::TaskMarkIdle(std::uint64_t(platform::NowTicks()) + 1);
    }
}

void SetRequestHandler(int code, RequestHandler handler) {
    if (code >= 0 && code < 67) gHandlers[code] = handler;
}

Result QueueControl(SessionRecord& s, int kind, const void* data, std::size_t size) {
    if (kernel::SessNoticeCount(s) >= kControlListLimit) return 1018;
    Result r = kernel::AppendSessNotice(s, kind, data, size);
    if (r == 0) kernel::TaskNoteWork();
    return r;
}

void SessRunControlMessages() {
    SessionRecord* s = currentSession;
    if (!s || kernel::SessNoticeCount(*s) == 0) return;
    comm::CTWP* link = LinkOf(*s);
    // A command-line peer gets its messages only while its line is ready to send; an end of its
    // session (kind 7) does not wait for the line.
    if (s->cluiFlag && kernel::FirstSessNoticeKind(*s) != kControlEndSession) {
        std::int32_t flags = 2;
        if (!link || link->Poll(flags, nullptr) != 0 || !(flags & 2)) return;
    }
    kernel::SessNotice* taken = kernel::TakeSessNotice(*s);
    if (!taken) return;
    kernel::SessNotice m = *taken;
    kernel::FreeSessNotice(taken);
    int number = s->number;
    switch (m.kind) {
        case 0:
            kernel::ConsolePrintf("Session %d is alive\n", number);
            break;
        case 1:
            kernel::ConsolePrintf("Session %d state %d\n", number, int(s->state));
            break;
        case 2:
            if (s->memoryInUse) kernel::ConsolePrintf("Session %d memory used = %ld\n", number, long(s->memoryInUse));
            if (link) kernel::ConsolePrintf("Session %d Adaptive Packet size: %d\n", number, link->GetPacketSize());
            break;
        case 3:
            PrintSessionObjects(*s);
            break;
        case 4:
            if (LoggedIn(*s) && link) {
                std::uint8_t body[kBodySize] = {};
                std::size_t n = strnlen(reinterpret_cast<const char*>(m.data), m.size);
                if (n > std::size_t(kNoticeTextSize - 1)) n = std::size_t(kNoticeTextSize - 1);
                body[0] = std::uint8_t(n);
                std::memcpy(body + 1, m.data, n);
                link->SendWithLength(kReplyNotice, body, kNoticeTextSize, true);
            }
            break;
        case 5:
            s->stopFlag = 1;
            s->removal = 1;
            break;
        case kNoticeItemChanged:
        case kNoticeItemRemoved:
            RunItemNotice(m.kind, m.data, m.size);
            break;
        case kControlEndSession:
            if (s->state == kernel::kSessConnHold || s->state == kernel::kSessConnCLUI) {
                EndConnection(false);
            } else if (LoggedIn(*s)) {
                bool admin = s->privileges & 0x80;
                // The data's first byte set: administrators' sessions end too.
                if (!admin || (m.size > 0 && m.data[0])) SessEnd(true, false);
            }
            break;
        case 8:
            if (BeforeLogin(*s) && s->lineKind != kernel::kLineNetwork) s->hangUp = 1;
            break;
        case 9:
        case 10:
            if (LoggedIn(*s)) RunChatNotice(m.kind, m.data, m.size);
            break;
        case kNoticeDirectoryEntry:
            if (LoggedIn(*s)) RunDirectoryNotice(m.data, m.size);
            break;
        case kNoticeGatewayStatus:
            if (LoggedIn(*s) && link && RunGatewayStatusNotice(m.data, m.size) == 1017)
                kernel::ErrorLog("Gateway status notice", 1017);
            break;
        case kNoticeGatewayDisplay:
            if (LoggedIn(*s) && link && RunGatewayDisplayNotice(m.data, m.size) == 1017)
                kernel::ErrorLog("Gateway display notice", 1017);
            break;
        default:
            break;
    }
}

}  // namespace tw::sessions
