#include "tw/sessions/Login.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Accounts.h"
#include "ProfileFields.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/LoginRecord.h"
#include "tw/comm/RegisterRecord.h"
#include "tw/directory/SessionStart.h"
#include "tw/directory/DBExtensions.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/LineSessions.h"
#include "tw/sessions/LinkOps.h"
#include "tw/sessions/LoginDirectory.h"
#include "tw/sessions/NotifyTable.h"
#include "tw/sessions/UserPrefs.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/ServerTime.h"
#include "tw/sessions/SessionEnd.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/SessionStats.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::SessionRecord;

namespace {

LoginDirectory* gDirectory = nullptr;

// The login reply (code 4) is the session-start record with the result in its first
// word, the desktop's ObjID in its second and the offer of auto-registration in the word at 32.
constexpr int kReplyAutoRegister = 32;
// ... and the ObjID of the desktop in the word at 2.
constexpr int kReplyDesktop = 2;
// A request whose fields do not read soundly.
constexpr Result kBadRequest = 1017;
// The remote-name flag of a session that watches the gateways' status.
constexpr std::uint8_t kWatchesGatewayStatus = 1;
// Bit 7 of the third privilege byte: the right to log in with the restricted field mode.
constexpr std::uint8_t kRightRestrictedFieldMode = 0x80;
static_assert(offsetof(directory::SessionStartRecord, reserved32) == kReplyAutoRegister);

void Put16(std::uint8_t* b, int off, std::int32_t v) {
    std::int16_t x = std::int16_t(v);
    std::memcpy(b + off, &x, 2);
}

std::uint32_t Now(const SessionRecord& s) {
    std::uint32_t now = platform::NowServerTime();
    return ServerTimeBefore(now, s.timeNow) ? s.timeNow : now;
}

// Pascal passwords, compared in time that does not depend on where they differ.
bool SamePassword(ConstStringPtr a, ConstStringPtr b) {
    unsigned diff = a[0] ^ b[0];
    for (int i = 1; i <= 13; ++i) diff |= unsigned(i <= a[0] ? a[i] : 0) ^ unsigned(i <= b[0] ? b[i] : 0);
    return diff == 0;
}

bool IsUserKind(std::uint8_t kind) { return kind == 1 || kind == 4 || kind == 5; }
// A telecom user: the directory entry of one who calls in over a serial line or a modem.
constexpr std::uint8_t kTelecomUser = 5;
// A telecom user on a network line that came in on no listening port (AppleTalk, IPX, the
// local pipe) is refused with this code.
constexpr Result kTelecomNeedsRemoteLine = 1046;
// The icon of the mailbox's item on a desktop, and the first client version that shows it.
constexpr std::uint16_t kMailboxIcon = 23009;
constexpr std::uint32_t kMailboxIconClients = 1914;

// Gives the desktop's item of the mailbox the mailbox icon, once per user: the account keeps
// the mark, so an icon the user picks later stays. Only clients that know the icon ask for it;
// a failure is logged and the login goes on.
void SetMailboxIcon(const SessionRecord& s, kernel::OCB* desktop, const kernel::OCB* mailbox, LoginAccount& a) {
    if (a.mailboxIconSet || s.clientVersion < kMailboxIconClients) return;
    if (!desktop || !desktop->ofr || !mailbox || !mailbox->ofr) return;
    const kernel::DirHeader& h = kernel::DirHeaderOf(desktop->ofr);
    const std::int32_t count = std::int32_t(h.count1) + h.count2;
    Result r = kNoUser;
    for (std::int32_t i = 0; i < count; ++i) {
        kernel::ItemRec rec;
        std::uint32_t offset = 0;
        if ((r = kernel::ReadItemRec(*desktop->ofr, i, &offset, rec)) != 0) break;
        r = kNoUser;
        if (rec.kind != kernel::kObjConference || (rec.flags & kItemDeleted)) continue;
        if (rec.objVolume != mailbox->ofr->spec.volume || rec.objFile != mailbox->ofr->spec.fileNumber) continue;
        r = 0;
        if (rec.value20 != kMailboxIcon) {
            rec.value20 = kMailboxIcon;
            r = kernel::WriteItemRec(*desktop->ofr, offset, rec);
        }
        break;
    }
    if (r != 0) {
        kernel::ErrorLog("Mailbox Icon", r);
        return;
    }
    a.mailboxIconSet = true;
}

bool SameDay(std::uint32_t a, std::uint32_t b) {
    CalendarFields x, y;
    MacSecondsToDate(a, &x);
    MacSecondsToDate(b, &y);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

bool PlatformAdmitted(int platform, Result* result) {
    const std::uint8_t* p = ProfileBytes();
    std::uint8_t a = p[kProfAllowedA], b = p[kProfAllowedB];
    bool ok = true;
    switch (platform) {
        case 1: ok = a & 0x04; break;
        case 4: ok = a & 0x01; break;
        case 5: ok = b & 0x20; break;
        case 7: ok = b & 0x40; break;
        case 3:
            if (!(a & 0x20)) {
                *result = 1076;
                return false;
            }
            return true;
        default: return true;
    }
    if (!ok) *result = 1073;
    return ok;
}

// The login steps of the directory: finds the user and checks password, rights and
// the daily allowance; on success the session holds the user.
Result OpenUserMailbox(SessionRecord& s, ConstStringPtr name, ConstStringPtr password) {
    if (!gDirectory) return kNoUser;
    LoginAccount a;
    if (Result r = gDirectory->FindUser(name, &a)) return r;
    if (!IsUserKind(a.kind)) return kNoUser;
    if (a.kind == kTelecomUser && s.port == 0 && s.lineKind == kernel::kLineNetwork) return kTelecomNeedsRemoteLine;
    if (!s.clientGateway && !kernel::IsAdminName(a.name, nullptr)) {
        const SessionRecord* other = kernel::FindSessionByUser(a.userId);
        if (other && other != &s) return kAlreadyLoggedIn;
    }
    // The password is always compared, an empty one too.
    if (!SamePassword(a.password, password)) return 1035;
    // A system closed to users, by its profile or by an administrator's Disable, admits only
    // administrators.
    if (kernel::SystemClosedToUsers() && !a.administrator)
        return s.uiVersion < 13 ? kNotSupported : 1053;
    bool local = s.lineKind == kernel::kLineNetwork;
    if (!(a.rights[0] & (local ? 0x01 : 0x02))) return 1030;
    if ((s.fieldMode & comm::kFieldModeRestricted) && !(a.rights[2] & kRightRestrictedFieldMode)) return 1089;
    // A serial line is slow and keeps its caller long: its session gets four times the session
    // memory, and field mode 1, so that a form's fields go out as pieces of the stored stream (a
    // few full replies, not one a field) to every client that reads them so (version 2100 on).
    // A client that asked for a field a reply (mode 2) keeps it: mode 3 sends single fields.
    if (s.connType == kConnSerial) {
        s.memoryQuota = 4 * kernel::perSessionMemory;
        s.fieldMode |= comm::kFieldModePieces;
    }
    std::uint32_t now = Now(s);
    if (a.lastLogin && !SameDay(a.lastLogin, now)) a.usedToday = 0;
    std::uint32_t expiry = 0xFFFFFFFFu;
    if (!a.administrator && a.dailyAllowance <= kNoLimit) {
        if (a.usedToday >= a.dailyAllowance) return 1049;
        expiry = now + (a.dailyAllowance - a.usedToday);
    }
    // The rights come first: the desktop and the mailbox are granted by them.
    std::memcpy(s.rights, a.rights, sizeof s.rights);
    s.privileges = std::uint8_t(a.rights[0] | (a.administrator ? 0x80 : 0));
    kernel::OCB* desktop = nullptr;
    kernel::OCB* mailbox = nullptr;
    if (Result r = gDirectory->OpenDesktop(a, &desktop, &mailbox)) return r;
    // Every login counts ObjIDs from 10: the desktop is the session's first object, its
    // items go out on the polls after the login reply; the mailbox waits in the open list.
    s.nextObjId = 10;
    s.desktopOCB = desktop;
    s.mailboxOCB = mailbox;
    // The store numbers new objects from a count of its own: neither may hold an ObjID yet.
    if (desktop) desktop->objID = 0;
    if (mailbox) mailbox->objID = 0;
    if (desktop) {
        GrantContainerRights(s, *desktop, nullptr);
        QueueNewOCB(*desktop);
        desktop->sendFlags |= kSendBeforeLogin;
    }
    if (mailbox) {
        GrantContainerRights(s, *mailbox, nullptr);
        mailbox->objID = NextObjID(s);
        s.mailboxVolume = mailbox->ofr->spec.volume;
        s.mailboxFolder = mailbox->ofr->spec.fileNumber;
    }
    a.previousLogin = a.lastLogin;
    a.lastLogin = now;
    s.usedTime = expiry;
    s.userId = a.userId;
    s.userKind = a.kind;
    s.homeVolume = a.homeVolume;
    std::memcpy(s.userName, a.name, std::size_t(a.name[0]) + 1);
    std::memcpy(s.password, a.password, std::size_t(a.password[0]) + 1);
    s.profileVolume = a.profileVolume;
    s.profileFile = a.profileFile;
    s.idleTimeout = a.idleTimeout;
    AccountOf(s) = a;
    // Marks of mailbox slots that items no longer use (an item gone while its mark was set)
    // would keep the mailbox unread for good.
    if (mailbox) UnreadMaskContainer(s, *mailbox);
    GetUserPrefs();
    SetMailboxIcon(s, desktop, mailbox, a);
    AccountOf(s).mailboxIconSet = a.mailboxIconSet;
    // The day's time and the last login are kept at once: a session that never ends
    // cleanly still counts as today's login.
    if (Result r = gDirectory->SaveAccount(a)) kernel::ErrorLog("Unable to save user profile", r);
    return 0;
}

// The guest identity of a session that was offered auto-registration: the registration
// user's name, a user of the line's kind with the default group's rights, and the time the
// rights allow.
void SetSessionSystemUser(SessionRecord& s) {
    LoginAccount guest;
    guest.kind = s.lineKind == kernel::kLineNetwork ? 1 : 5;
    guest.dailyAllowance = 0xFFFFFFFFu;
    if (gDirectory) gDirectory->GuestAccount(&guest);
    s.state = kernel::kSessLoggedIn;
    s.autoRegister = 1;
    s.userKind = guest.kind;
    std::memcpy(s.rights, guest.rights, sizeof s.rights);
    s.privileges = std::uint8_t(guest.rights[0] & 0x7F);
    s.loginTime = platform::NowServerTime();
    s.usedTime = guest.dailyAllowance <= kNoLimit ? s.loginTime + guest.dailyAllowance : 0xFFFFFFFFu;
    char registering[32] = "";
    kernel::LookupMessage(1090, 17, registering, sizeof registering);
    std::size_t n = strnlen(registering, 15);
    s.userName[0] = std::uint8_t(n);
    std::memcpy(s.userName + 1, registering, n);
}

directory::SessionStartInput StartInput(const SessionRecord& s) {
    const std::uint8_t* p = ProfileBytes();
    directory::SessionStartInput in;
    in.linkKind = s.lineKind;
    in.connectionKind = s.platform;
    in.options0 = p[kProfAllowedA];
    in.options1 = p[kProfAllowedB];
    in.serverId = kernel::RecordGet32(p, kProfSiteId);
    in.siteName = p + kProfSiteName;
    in.commandLine = s.cluiFlag != 0;
    in.clientVersion = int(s.clientVersion);
    in.debugLevel = kernel::DebugLevel();
    return in;
}

// Fills the rest of the record at a successful login.
void LogSessionStart(const SessionRecord& s, directory::SessionStartInput& in, directory::SessionStartRecord& record) {
    const LoginAccount& a = AccountOf(s);
    in.fullAdministrator = kernel::IsAdminName(s.userName, nullptr) == 1;
    in.previousLogin = a.previousLogin;
    in.afterPrevious = a.afterLastLogin;
    in.loginTime = s.loginTime;
    in.endTime = s.usedTime == 0xFFFFFFFFu ? s.loginTime : s.usedTime;
    std::memcpy(&in.rightsWord, s.rights, sizeof in.rightsWord);
    directory::LogSessionStart(record, in);
}

bool DefaultVolumeWriteProtected() {
    const kernel::VolumeTable* t = kernel::ServerVolumeTable();
    if (!t || t->count < 1) return false;
    return !(t->entries[0].flags & kernel::kVolWritable);
}

void SendWarning(SessionRecord& s, int reason, std::uint32_t lead) {
    std::uint8_t body[kBodySize] = {};
    Put16(body, 2, reason);
    Put16(body, 4, std::int32_t(lead));
    SendReply(LinkOf(s), kReplyLogoffWarning, body);
}

}  // namespace

LoginDirectory* SetLoginDirectory(LoginDirectory* directory) {
    LoginDirectory* old = gDirectory;
    gDirectory = directory;
    return old;
}
LoginDirectory* GetLoginDirectory() { return gDirectory; }

LoginAccount& AccountOf(const SessionRecord& s) {
    static std::unordered_map<const SessionRecord*, LoginAccount> accounts;
    return accounts[&s];
}
void ForgetAccount(const SessionRecord& s) { AccountOf(s) = LoginAccount{}; }

bool AutoRegisterOffered() {
    const SessionRecord* s = currentSession;
    std::uint8_t options = ProfileBytes()[kProfOptions];
    bool network = s && s->lineKind == kernel::kLineNetwork;
    return options & (network ? 0x40 : 0x80);
}

std::uint32_t LogoffWarningLead() { return kernel::RecordGet16(ProfileBytes(), kProfWarningLead); }

Result SessLogin(const std::uint8_t* body) {
    SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    comm::CTWP* link = LinkOf(*s);
    BodyReader in(body);
    PString name, password;
    in.PString(offsetof(comm::LoginRecord, userId), sizeof(comm::LoginRecord::userId), name);
    in.PString(offsetof(comm::LoginRecord, password), sizeof(comm::LoginRecord::password), password);
    std::uint8_t reply[kBodySize] = {};
    int ui = in.Word(offsetof(comm::LoginRecord, uiVersion));
    if (ui == 10) {
        kernel::LogLine("Older UI version in use");
    } else if (ui < 11 || ui > 13) {
        kernel::LogLine("Login failure due to version mismatch");
        Put16(reply, 0, kNotSupported);
        StatCount(*s, kernel::kStatFailedUIs);
        return SendReply(link, comm::kLoginType, reply);
    }
    s->uiVersion = ui;
    int version = in.Word(offsetof(comm::LoginRecord, clientVersion));
    s->clientVersion = std::uint32_t(version);
    std::uint8_t flags = in.Byte(offsetof(comm::LoginRecord, flags));
    // The partner's run logging in on a line this server's own run handed over to it: it is
    // the way back of that call, which brings no run of this side's along.
    const bool turnedLine = s->state == kernel::kSessGateway;
    // A record of 35 bytes leaves the mode at 0: the receive buffer is cleared for every request.
    s->fieldMode = in.Byte(offsetof(comm::LoginRecord, fieldMode));
    if (version < 1671) {
        if (version >= 1658) flags |= comm::kLoginEncrypt;
        if (version == 1658)
            flags |= comm::kLoginGateway;
        else
            flags &= std::uint8_t(~comm::kLoginGateway);
    }
    if (link) link->SetSendVersion(version);
    Result result = 0;
    if (flags & comm::kLoginGateway) {
        if (ProfileBytes()[kProfAllowedA] & 0x80)
            s->clientGateway = 1;
        else
            result = 1064;
    }
    s->platform = (flags & comm::kLoginWindows) ? 3 : s->cluiFlag ? 2 : s->clientGateway ? 6 : 1;
    if (flags & comm::kLoginPlatform) s->platform = flags & comm::kLoginPlatform;
    if (result == 0) PlatformAdmitted(s->platform, &result);
    if (result == 0) result = OpenUserMailbox(*s, name, password);
    directory::SessionStartInput start = StartInput(*s);
    directory::SessionStartRecord record;
    std::uint16_t sessionFlags = 0;
    directory::InitSessionStartRecord(record, start, &sessionFlags);
    // The session's flag word keeps the line and admission bits the record starts with, so that
    // a successful login reports them as a refused one does (a client checks the admission bit).
    start.sessionFlags = std::uint16_t(sessionFlags | (record.flags & 0x07FF));
    AccountOf(*s).flagWord = start.sessionFlags;
    // A peer that asks for encryption keeps asking for it on this link.
    if ((flags & comm::kLoginEncrypt) && link) link->SetEncOption(true);
    s->topObjId = 0;
    s->nextObjId = 10;
    bool offered = false;
    if (result) {
        char text[80];
        kernel::FormatTextf(text, sizeof text, "Login by user %#s", name);
        kernel::ErrorLog(text, result);
        if (result == kNoUser && AutoRegisterOffered()) {
            if (DefaultVolumeWriteProtected())
                kernel::DBPrint("Autoregister not offered (%s)", "Write-Protect");
            else
                offered = version >= 2200 && !s->cluiFlag && !s->clientGateway;
        }
        if (result == 1035) result = kNoUser;
        StatCount(*s, kernel::kStatFailedUIs);
        ++s->loginFailures;
    } else {
        s->loginTime = platform::NowServerTime();
        s->timeNow = s->loginTime;
        s->timeNext = s->loginTime + 15;
        s->state = kernel::kSessLoggedIn;
        // A person's windowed client of an administrator watches the gateways' runs (their
        // status and progress displays, notice 13). A gateway login is a program that opens no
        // windows, and a command line shows none: neither watches.
        if (!s->clientGateway && !s->cluiFlag && kernel::IsAdminName(s->userName, &s->privileges))
            s->remoteNameFlags |= kWatchesGatewayStatus;
        else
            s->remoteNameFlags &= std::uint8_t(~kWatchesGatewayStatus);
        StatCount(*s, kernel::kStatLogins);
        NotifyTable::Server().UserSession(s->homeVolume, s->userId, false);
        LogSessionStart(*s, start, record);
        if (SessionLog::Server().Wants(1001)) SessionLog::Server().DescribeSession(*s, LinkPeerText(link).c_str());
    }
    std::memcpy(reply, &record, sizeof record);
    Put16(reply, 0, result);
    // The client opens its desktop by the ObjID the reply names.
    if (result == 0 && s->desktopOCB) Put16(reply, kReplyDesktop, static_cast<kernel::OCB*>(s->desktopOCB)->objID);
    Put16(reply, kReplyAutoRegister, offered ? 1 : 0);
    Result sent = SendReply(link, comm::kLoginType, reply);
    // A partner's gateway that calls in may take this server's own gateway run with it.
    if (result == 0 && s->clientGateway && !turnedLine) kernel::MailTransfer().GatewayCalledIn(s->userName);
    // Once the reply went out, the database extensions that asked for it hear of the login.
    if (result == 0 && sent == 0) directory::DBExtensions().NotifyLogin();
    if (result) {
        if (offered) {
            SetSessionSystemUser(*s);
        } else if (s->lineKind != kernel::kLineNetwork || s->cluiFlag) {
            s->state = kernel::kSessConnHold;
        } else {
            EndConnection(true);
        }
    }
    return sent;
}

void RefreshSessionDirEntry(SessionRecord& s, ConstStringPtr name) {
    if (!gDirectory || s.autoRegister) return;
    LoginAccount a;
    if (gDirectory->FindUser(name, &a) != 0 || a.userId != s.userId) return;
    LoginAccount& held = AccountOf(s);
    held.kind = a.kind;
    std::memcpy(held.name, a.name, std::size_t(a.name[0]) + 1);
    std::memcpy(held.rights, a.rights, sizeof held.rights);
    held.administrator = a.administrator;
    s.userKind = a.kind;
    std::memcpy(s.userName, a.name, std::size_t(a.name[0]) + 1);
    std::memcpy(s.rights, a.rights, sizeof s.rights);
    s.privileges = std::uint8_t(a.rights[0] | (a.administrator ? 0x80 : 0));
    // A password an administrator set is the one a change of password must name from now on:
    // the one the session logged in with would otherwise undo the administrator's.
    std::memcpy(held.password, a.password, std::size_t(a.password[0]) + 1);
    std::memcpy(s.password, a.password, std::size_t(a.password[0]) + 1);
    // The limits as they are now. The login kept its own time and the day's time used before
    // it (held.lastLogin, held.usedToday), so the day's allowance counts from there.
    held.dailyAllowance = a.dailyAllowance;
    held.idleTimeout = a.idleTimeout;
    s.idleTimeout = a.idleTimeout;
    if (a.administrator || a.dailyAllowance > kNoLimit)
        s.usedTime = 0xFFFFFFFFu;
    else
        s.usedTime = held.lastLogin + (a.dailyAllowance > held.usedToday ? a.dailyAllowance - held.usedToday : 0);
}

Result SessAutoRegister(const std::uint8_t* body) {
    SessionRecord* s = currentSession;
    if (!s) return comm::kLinkFailed;
    using comm::RegisterRecord;
    if (s->lineKind == kernel::kLineNetwork)
        if (comm::CTWP* link = LinkOf(*s)) link->SetEncOption(true);
    BodyReader in(body);
    Registration request, registered;
    in.PString(offsetof(RegisterRecord, userId), sizeof RegisterRecord::userId, request.userId);
    in.PString(offsetof(RegisterRecord, initials), sizeof RegisterRecord::initials, request.initials);
    in.PString(offsetof(RegisterRecord, firstName), sizeof RegisterRecord::firstName, request.firstName);
    in.PString(offsetof(RegisterRecord, lastName), sizeof RegisterRecord::lastName, request.lastName);
    // The address, the telephone and the fax number share one field; texts that run past
    // it are refused whole.
    bool textsSound = comm::ReadRegisterTexts(body + offsetof(RegisterRecord, address), request.address,
                                              request.telephone, request.fax);
    for (int i = 1; i <= request.address[0]; ++i)
        if (request.address[i] == 0) request.address[i] = '\r';
    in.PString(offsetof(RegisterRecord, password), 13, request.password);
    // While the system is closed nobody registers.
    Result r = kernel::SystemClosedToUsers() ? 1053
               : !textsSound                  ? kBadRequest
               : gDirectory                   ? gDirectory->AutoRegister(request, &registered)
                                              : kNotSupported;
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, 0, r);
    if (r == 0) {
        std::memcpy(reply + comm::kRegisterReplyUserId, registered.userId, std::size_t(std::min<int>(registered.userId[0], 15)) + 1);
        reply[comm::kRegisterReplyUserId] = std::uint8_t(std::min<int>(registered.userId[0], 15));
        std::memcpy(reply + comm::kRegisterReplyPassword, registered.password,
                    std::size_t(std::min<int>(registered.password[0], 12)) + 1);
        reply[comm::kRegisterReplyPassword] = std::uint8_t(std::min<int>(registered.password[0], 12));
    }
    return SendReply(LinkOf(*s), comm::kRegisterType, reply);
}

Result SessCmdLineLogin() {
    SessionRecord* s = currentSession;
    if (!s) return 0;
    if (ProfileBytes()[kProfCmdLineLogin]) {
        s->cluiFlag = 1;
        s->state = kernel::kSessConnCLUI;
        return 0;
    }
    // The peer is told in plain text before the line drops.
    char text[256];
    kernel::LookupMessage(1090, 8, text, sizeof text);
    comm::CTWP* link = LinkOf(*s);
    if (Result r = WriteLineBytes(link, text, int(strnlen(text, sizeof text)))) {
        kernel::ErrorLog("Command line login", r);
    } else if (Result w = WaitLineDrained(link, nullptr, 0)) {
        kernel::ErrorLog("Command line login", w);
    }
    kernel::LogLine("Command line login attempted while disabled.");
    EndConnection(true);
    return 0;
}

namespace {
constexpr std::uint8_t kSerialLinkTrace = 0x20;  // SLDBG among the trace categories
}  // namespace

Result SessLoginTimeout() {
    SessionRecord* s = currentSession;
    if (!s) return 0;
    SessRunControlMessages();
    if (++s->pollCounter < 100) return 0;
    s->pollCounter = 0;
    std::uint32_t now = Now(*s);
    std::uint32_t elapsed = now - s->timeNow;
    bool network = s->lineKind == kernel::kLineNetwork;
    bool offeredAnywhere = ProfileBytes()[kProfOptions] & 0xC0;
    if (s->state == kernel::kSessConnected) {
        // The response time-out is a line's: a network line (the local pipe, which waits
        // connected for its peer) has none.
        if (network) return 0;
        if (elapsed > 1000) elapsed = 0;
        if (s->lineKind == kernel::kLineSerial && s->directLine) return 0;
        std::uint32_t limit = kernel::RecordGet16(ProfileBytes(), kProfResponseTimeout);
        if (elapsed > limit) {
            kernel::LogLine("No response. Disconnecting...");
            EndConnection(true);
        }
    } else if (s->state == kernel::kSessConnHold || s->state == kernel::kSessConnCLUI) {
        std::uint32_t limit = offeredAnywhere ? 240 : 60;
        if (s->state == kernel::kSessConnHold && network) limit = 20;
        if (elapsed > limit) {
            // Logged under the serial-link trace switch (SLDBG) of the console's categories.
            if (kernel::Switches().categories & kSerialLinkTrace) kernel::LogLine("Login timeout");
            EndConnection(false);
        }
    }
    return 0;
}

Result SessCheckTimeLimit() {
    SessionRecord* s = currentSession;
    if (!s) return 0;
    if (++s->pollCounter < 200) return 0;
    s->pollCounter = 0;
    std::uint32_t now = Now(*s);
    std::uint32_t lead = LogoffWarningLead();
    std::uint32_t idle = now - s->timeNow;
    if (s->idleTimeout > 15) {
        if (idle > std::uint32_t(s->idleTimeout)) {
            kernel::LogLine("Session Timeout.");
            StatCount(*s, kernel::kStatTimeouts);
            SessEnd(true, false);
            return 0;
        }
        if (s->state != kernel::kSessLogoutWarn && std::int64_t(idle) > std::int64_t(s->idleTimeout) - lead) {
            SendWarning(*s, 0, lead);
            s->state = kernel::kSessLogoutWarn;
            if (kernel::DebugLevel() >= 5) kernel::DBPrint("Logoff Warning\n");
        }
    }
    if (!s->cluiFlag && ServerTimeBefore(s->timeNext, now)) {
        SendResultReply(kReplyKeepAlive, 0);
        s->timeNext = now + 15;
    }
    if (s->state == kernel::kSessLogoutWarn) {
        if (s->usedTime != 0xFFFFFFFFu && ServerTimeBefore(s->usedTime, now)) {
            kernel::LogLine("Time limit expired.");
            StatCount(*s, kernel::kStatTimeouts);
            SessEnd(true, false);
        }
    } else if (s->usedTime != 0xFFFFFFFFu && kernel::SessTimeExceeded(now)) {
        s->state = kernel::kSessLogoutWarn;
        SendWarning(*s, 1, lead);
    }
    if (s->refreshOCBs && s->state != kernel::kSessIdle) RefreshTimedOCBs(now);
    return 0;
}

bool CheckTimeLimitForTransfer(Result* result) {
    const SessionRecord* s = currentSession;
    if (!s || s->usedTime == 0xFFFFFFFFu || !kernel::SessTimeExceeded(platform::NowServerTime())) return false;
    *result = 1049;
    return true;
}

}  // namespace tw::sessions
