/*
 * Ends the current session in two stages. For a logged-in session, SessEnd tells the chats and
 * database objects, books the connect time, saves the account and may send a logout reply;
 * EndConnection then clears the session's state. That order is needed, because the second stage
 * forgets the account and unread marks that the first one reads.
 */
#include "tw/sessions/SessionEnd.h"

#include <cstring>

#include "Accounts.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/DBObjects.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/LoginDirectory.h"
#include "tw/sessions/NotifyTable.h"
#include "tw/sessions/ServerTime.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/SessionStats.h"
#include "tw/sessions/SysIDTable.h"
#include "tw/sessions/UnreadTable.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::SessionRecord;

// Works in 64 bits so that overuse turns negative instead of wrapping. An allowance of 3600 with
// 600 used gives 3000, with 4000 used it gives 1, and more than 86400 left gives 0.
std::int32_t RemainingToday(std::uint32_t allowance, std::uint32_t usedToday) {
    std::int64_t remaining = std::int64_t(allowance) - std::int64_t(usedToday);
    if (remaining < 0) return 1;
    if (remaining > 86400) return 0;
    return std::int32_t(remaining);
}

namespace {
// Whether the session's mailbox holds mail its user has not read.
bool MailboxHasUnread(SessionRecord& s) {
    if (!s.mailboxVolume) return false;
    std::uint32_t highest = SysIDTable::Server().Lookup(s.mailboxVolume, s.mailboxFolder);
    return SessionUnread(s).Test(s.mailboxVolume, s.mailboxFolder, 0, 0, UnreadTable::kContainer, highest) != 0;
}
}  // namespace

void SessEnd(bool sendReply, bool linkLost) {
    SessionRecord* s = currentSession;
    if (!s) return;
    // A session in another state has no connect time to book and goes straight to EndConnection.
    if (s->state == kernel::kSessLoggedIn || s->state == kernel::kSessLogoutWarn) {
        if (kernel::DebugLevel() >= 2) kernel::DBPrint("Session Ended.");
        // The other members of the session's chats see it leave.
        ChatSessionEnds(*s);
        DBSessionEnds(*s);
        std::int32_t t = ServerTimeDiff(s->loginTime, platform::NowServerTime());
        // A clock that was set back gives a negative difference, which counts as no time.
        std::uint32_t sessionTime = t > 0 ? std::uint32_t(t) : 0;
        std::uint32_t total = sessionTime;
        std::int32_t remaining = 1;
        // A session with autoRegister set touches no account: its reply carries the session time
        // as the total and 1 as the remaining time.
        if (!s->autoRegister) {
            // The user's notification clients wake; with mail still unread they hear of it.
            NotifyTable::Server().UserSession(s->homeVolume, s->userId, true, MailboxHasUnread(*s));
            LoginAccount& a = AccountOf(*s);
            a.totalConnect += sessionTime;
            a.usedToday += sessionTime;
            StatCount(*s, kernel::kStatConnectSeconds, sessionTime);
            if (SessionLog::Server().Wants(1002)) SessionLog::Server().Write(1002, "%lu", static_cast<unsigned long>(sessionTime));
            total = a.totalConnect;
            // Read after usedToday has grown, so this session is already counted in.
            remaining = RemainingToday(a.dailyAllowance, a.usedToday);
            if (!s->noProfileSave) {
                if (LoginDirectory* d = GetLoginDirectory()) {
                    // A failed save is only logged; the logout goes on.
                    if (Result r = d->SaveAccount(a)) kernel::ErrorLog("Unable to save user profile", r);
                }
            }
        }
        if (sendReply && !s->cluiFlag) {
            std::uint8_t body[kBodySize] = {};
            // The three 32-bit numbers follow a leading word that stays zero.
            std::memcpy(body + 2, &sessionTime, 4);
            std::memcpy(body + 6, &total, 4);
            std::memcpy(body + 10, &remaining, 4);
            SendReply(LinkOf(*s), kReplyLogout, body);
        }
    }
    EndConnection(linkLost);
}

void EndConnection(bool linkLost) {
    SessionRecord* s = currentSession;
    if (!s) return;
    if (!s->gateway) {
        s->state = kernel::kSessIdle;
        if (s->memoryInUse) kernel::DBPrint("Memory used %ld", long(s->memoryInUse));
    } else {
        // A gateway session stays in the gateway state for further use unless its link is gone.
        s->state = linkLost ? kernel::kSessIdle : kernel::kSessGateway;
    }
    ForgetAccount(*s);
    DropSessionUnread(*s);
    // The mailbox closes with the session's other objects at the line's reset.
    s->mailboxOCB = nullptr;
    s->desktopOCB = nullptr;
    s->mailboxVolume = 0;
    s->mailboxFolder = 0;
    kernel::TaskNoteWork();
}

}  // namespace tw::sessions
