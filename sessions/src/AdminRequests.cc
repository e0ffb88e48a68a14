#include "tw/sessions/AdminRequests.h"

#include "tw/directory/OrgDir.h"

#include <cstring>

#include "Accounts.h"
#include "ProfileFields.h"
#include "WireFields.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/Users.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/LoginDirectory.h"
#include "tw/sessions/SessionLog.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::SessionRecord;

namespace {

constexpr int kPasswordMax = 12;
constexpr int kUserObjType = 21;

const char* const kControlNames[] = {"Audit",   "FastShutDown", "PoliteShutDown",     "ReadSystemProfile",
                                     "Restart", "ForceLogoff",  "Disable",            "Enable",
                                     "WriteSystemProfile", "ResetModems"};

bool SamePString(ConstStringPtr a, ConstStringPtr b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

Result SendResultWithTag(int code, Result r, std::int16_t tag) {
    std::uint8_t body[kBodySize] = {};
    Put16(body, r);
    Put16(body + 2, tag);
    return SendReplyLength(LinkOf(*currentSession), code, 4, body);
}

// Every session that has a record, logged in or not.
template <class F>
void ForEachSession(F f) {
    for (int i = 0; i < kernel::sessionCount; ++i)
        if (SessionRecord* s = kernel::SessionAt(i).record) f(*s);
}

// ForceLogoff (arguments: user id, 0 for every user; administrators too when not 0): queues
// the end of the session for each logged-in session named. 0, 1051 when none was.
Result ForceLogoff(const BodyReader& in) {
    std::uint32_t userId = std::uint32_t(in.Long(2));
    std::uint8_t admins = in.Long(6) != 0 ? 1 : 0;
    int ended = 0;
    Result failed = 0;
    ForEachSession([&](SessionRecord& s) {
        if (s.state < kernel::kSessLoggedIn || (userId && s.userId != userId)) return;
        if (Result r = QueueControl(s, kControlEndSession, &admins, 1))
            failed = r;
        else
            ++ended;
    });
    if (failed) return failed;
    return ended || !userId ? 0 : 1051;
}

Result ReadProfileFromStore() {
    kernel::ServerStore& store = kernel::SystemStore();
    if (!store.volumeId) return 1039;
    kernel::SysProfile fresh{};
    if (Result r = kernel::SysProfileReadWrite(store.volumeId, store.rootFolder, nullptr, &fresh, true)) return r;
    // A damaged profile on disk leaves the running one as it is.
    if (!kernel::CheckSysProfile(fresh)) return 1019;
    kernel::ServerSysProfile() = fresh;
    return 0;
}

}  // namespace

Result SessChangePassword(const std::uint8_t* body) {
    SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    BodyReader in(body);
    PString oldPassword, newPassword;
    in.PString(0, kPasswordMax + 1, oldPassword);
    in.PString(kPasswordMax + 1, kPasswordMax + 1, newPassword);
    Result r = 0;
    if (!(s->rights[0] & kPrivChangePassword))
        r = 1030;
    else if (!SamePString(oldPassword, s->password))
        r = 1035;
    else if (newPassword[0] == 0 && !ProfileBytes()[kProfEmptyPassword])
        r = 1030;
    else if (LoginDirectory* dir = GetLoginDirectory())
        r = dir->ChangePassword(AccountOf(*s), newPassword);
    else
        r = 1003;
    if (r == 0) {
        std::memcpy(s->password, newPassword, std::size_t(newPassword[0]) + 1);
        std::memcpy(AccountOf(*s).password, newPassword, std::size_t(newPassword[0]) + 1);
    }
    SessionLog& log = SessionLog::Server();
    if (log.Wants(31)) log.Write(31, "%d", int(r));
    return SendResultReply(33, r);
}

Result SessBroadcastNotice(const std::uint8_t* body) {
    SessionRecord* s = currentSession;
    if (!s || !(s->privileges & 0x80)) return 0;
    BodyReader in(body);
    PString text;
    in.PString(0, kNoticeTextSize + 1, text);
    char data[kNoticeTextSize + 1] = {};
    std::size_t n = text[0] > kNoticeTextSize - 1 ? kNoticeTextSize - 1 : text[0];
    std::memcpy(data, text + 1, n);
    ForEachSession([&](SessionRecord& other) { QueueControl(other, 4, data, n + 1); });
    return 0;
}

Result SessControlRequest(const std::uint8_t* body) {
    BodyReader in(body);
    int selector = in.Word(0);
    Result r = 0;
    if (!kernel::CheckAdminRights(&r)) return SendResultReply(53, r ? r : 1029);
    switch (selector) {
        case kCtlAudit:
            kernel::auditRequested = 1;
            break;
        case kCtlFastShutDown:
            kernel::serverRunning = 0;
            break;
        case kCtlPoliteShutDown:
            kernel::MailTransfer().GatewayShutdownAll();
            break;
        case kCtlReadSystemProfile:
            r = ReadProfileFromStore();
            break;
        case kCtlRestart:
            kernel::restartRequested = 1;
            kernel::serverRunning = 0;
            break;
        case kCtlForceLogoff:
            r = ForceLogoff(in);
            break;
        case kCtlDisable:
            kernel::serverDisabled = 1;
            kernel::LogLine("Logins disabled");
            break;
        case kCtlEnable:
            kernel::serverDisabled = 0;
            kernel::LogLine("Logins enabled");
            break;
        case kCtlWriteSystemProfile:
            r = kernel::WriteSystemProfile();
            break;
        case kCtlResetModems:
            ForEachSession([](SessionRecord& s) { QueueControl(s, 8); });
            kernel::SessionSetup().TCPReopenPorts();
            break;
        case kCtlGatewayStop: {
            PString name;
            in.PString(2, 32, name);
            char text[33] = {};
            std::memcpy(text, name + 1, name[0]);
            r = kernel::MailTransfer().GatewaySetStopFlag(text, false);
            // Until gateways exist, every name is an unknown gateway.
            if (r == 1003) r = 1082;
            break;
        }
        default:
            kernel::ErrorLogf("Unknown control request: %d", long(selector), 0);
            r = 1017;
            break;
    }
    SessionLog& log = SessionLog::Server();
    if (log.Wants(34) && selector >= 0 && selector < int(std::size(kControlNames)))
        log.Write(34, "%s,%d", kControlNames[selector], int(r));
    return SendResultReply(53, r);
}

namespace {
// The user update: the user's directory entry and profile go through the user
// administration again, which writes them back with their indexes. 0, 1003 when no user
// has the id, or the directory's or the profile's code.
Result UpdateUserById(std::uint32_t userId) {
    int status = 0;
    directory::ODEntry entry;
    if (Result r = directory::ODFindByUserID(userId, &status, &entry, 0)) return r;
    if (status == 0 || !directory::ODIsUserKind(entry.kind)) return 1003;
    kernel::UserProfile profile;
    if (Result r = directory::ReadUserProfile(std::int16_t(entry.homeVolume), entry.link, &profile)) return r;
    return directory::UpdateUser(entry, profile);
}
}  // namespace

Result SessUserRequest(int code, const std::uint8_t* body) {
    SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    BodyReader in(body);
    std::int16_t tag = in.Word(6);
    std::uint32_t userId = std::uint32_t(in.Long(8));
    Result r = 0;
    if (in.Word(0) != kUserObjType)
        r = 1017;
    else if (!(s->rights[1] & kPrivManageUsers) && !(s->privileges & 0x80))
        r = 1030;
    else if (userId == 0)
        r = 1003;
    else if (code == 65)
        r = directory::RemoveUser(userId, nullptr);
    else
        r = UpdateUserById(userId);
    if (code == 64 && r == 0) return 0;
    return SendResultWithTag(code, r, tag);
}

}  // namespace tw::sessions
