/*
 * Keeps partners' subscriptions to the sync items and clears out what synchronisation leaves
 * behind. Subscribing or asking for a manual sync comes down to MSSubscribeSync, which changes the
 * unread marks of a gateway's account so that the sync item counts as unread for it. The SYNC
 * console command reaches it through MSManualSync, which picks the gateways by name. Separately,
 * MSDeleteOldNames removes remote directory names whose site is no longer reachable and withdraws
 * old posts from the two sync conferences, each by its own cutoff time.
 */
#include "tw/mta/SyncUpkeep.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <vector>

#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/RemoteStamp.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/CommandInterpreter.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/StoredObject.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/mta/SyncConferences.h"
#include "tw/mta/SyncObjects.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/UserUnread.h"

namespace tw::mta {

// kSubscribeSync resets the account's marks for the conference and then marks the sync item, if
// there is one. kManualSync leaves the other marks alone and only marks the item, so without an
// item it has nothing to do and returns 1081. Any other kind gives 1020.
Result MSSubscribeSync(int kind, int which, std::uint32_t userId) {
    if (kind != kSubscribeSync && kind != kManualSync) return 1020;
    const char* what = kind == kSubscribeSync ? "Subscribe sync" : "Manual sync";
    kernel::ObjSpec conference{};
    kernel::ItemRec item{};
    std::int32_t index = -1;
    Result r = MSFindSyncItem(which, &conference, &item, &index);
    if (r == 1081 && kind == kSubscribeSync) {
        // A conference without its sync item yet: the account's marks start from now.
        item = kernel::ItemRec{};
        // 1081 can mean that the conference or just its item is missing. Asking for the conference
        // alone tells them apart: if it exists, r becomes 0, and index -1 skips the marking below.
        r = MSGetSyncRef(which, &conference);
        index = -1;
    }
    // A missing conference is an ordinary state and is returned without an error in the log.
    if (r == 1081) return r;
    if (r == 0 && kind == kSubscribeSync)
        r = sessions::UserUnreadUpdate(sessions::kUnreadReset, userId, conference.volume, conference.fileNumber, 0, 0);
    if (r == 0 && index >= 0)
        r = sessions::UserUnreadUpdate(sessions::kUnreadMarkOne, userId, conference.volume, conference.fileNumber,
                                       item.id, item.unreadBit);
    if (r) kernel::ErrorLog(what, r);
    return r;
}

// The one test for whether a gateway takes part, used by both subscribing and manual sync. An
// account is required because the unread marks are kept per user id.
bool MSGatewaySyncs(const GatewayRecord& g) {
    return g.slotState != kGwSlotFree && !g.temporary && !(g.options2 & 4) && g.accountUserId != 0 &&
           g.connType != kGwConnDoc;
}

int MSSubscribeGateway(const GatewayRecord& g) {
    if (!MSGatewaySyncs(g)) return 0;
    int subscribed = 0;
    for (int which : {kSyncDirectory, kSyncSites})
        if (MSSubscribeSync(kSubscribeSync, which, g.accountUserId) == 0) ++subscribed;
    return subscribed;
}

// An empty name takes in every gateway that syncs. The result counts gateways, not items: one that
// has both items marked adds 1. -1 means that no gateway has the name, while 0 can also mean that
// the named gateway exists but doesn't sync or has no sync item.
int MSManualSync(const std::string& name) {
    GatewayTable& table = ServerGateways().Table();
    int requested = 0;
    bool named = false;
    for (int i = 0; i < table.Count(); ++i) {
        const GatewayRecord* g = table.At(i);
        if (!g || g->slotState == kGwSlotFree || g->temporary) continue;
        if (!name.empty() && strcasecmp(g->name.c_str(), name.c_str()) != 0) continue;
        // Set before the MSGatewaySyncs test, so that a known gateway which doesn't sync gives 0
        // and not -1.
        named = true;
        if (!MSGatewaySyncs(*g)) continue;
        bool any = false;
        for (int which : {kSyncDirectory, kSyncSites})
            if (MSSubscribeSync(kManualSync, which, g->accountUserId) == 0) any = true;
        if (any) {
            kernel::LogLine(("MS: Manual sync for " + g->name).c_str());
            ++requested;
        }
    }
    return !name.empty() && !named ? -1 : requested;
}

namespace {

int CmdSync(kernel::Cli& cli, char* args, std::int32_t) {
    const std::string name = kernel::CliNextWord(&args);
    const int n = MSManualSync(name);
    if (n < 0)
        kernel::CliPrintf(cli, "SYNC: no gateway '%s'\n", name.c_str());
    else
        kernel::CliPrintf(cli, "SYNC: %d partner(s) take this site's sync items again\n", n);
    return 0;
}

// Whether the remote names of a site stay: those of no named site (an administrator's own
// entries) do; this server's own site's never should have come; another site's stay while a
// gateway has its id or a route leads there.
bool SiteNamesStay(std::uint32_t site) {
    if (site == 0) return true;
    if (site == ServerSiteId()) return false;
    return MSRouteKind(ServerGateways().Table(), ServerRoutes(), site, nullptr) != kMSSiteUnknown;
}

// Collects the names whose stamp is older than cutoff and whose site is not kept by SiteNamesStay,
// then deletes them. If the walk breaks off with an error, the names gathered so far are still
// deleted; a name that can't be deleted is logged and passed over.
int DeleteOldRemoteNames(std::uint32_t cutoff) {
    struct Doomed {
        std::uint32_t cid;
        std::uint32_t site;
    };
    std::vector<Doomed> doomed;
    directory::ODRetrieval search;
    directory::ODInitRetrieval(search);
    int status = 0;
    directory::ODEntry e{};
    Result r = directory::ODBeginNameSearch(&status, &e, search,
                                            directory::kODFlagKind8 | directory::kODFlagHidden | directory::kODFlagExtended);
    while (r == 0 && status != 0) {
        directory::RemoteStamp stamp;
        if (e.kind == directory::kODKindRemoteName && MSRouteGetAddress(e, &stamp) && stamp.time < cutoff &&
            !SiteNamesStay(stamp.site))
            doomed.push_back({e.cid, stamp.site});
        // Status 1 ends the walk, but its entry is valid and has been tested above; stopping
        // before the test would miss it.
        if (status == 1) break;
        r = directory::ODRetrieveNext(search, &status, &e);
    }
    directory::ODAbortRetrieval(search);
    if (r) kernel::ErrorLog("MS: Delete old names", r);
    // Deleted after the walk: the walk never sees the directory change under it.
    std::map<std::uint32_t, int> bySite;
    int deleted = 0;
    for (const Doomed& d : doomed) {
        if (Result rd = directory::ODDelete(d.cid, nullptr)) {
            kernel::ErrorLog("MS: Delete old names", rd);
            continue;
        }
        ++bySite[d.site];
        ++deleted;
    }
    for (const auto& [site, count] : bySite)
        if (kernel::DebugLevel() >= 1) kernel::DBPrint("MS: Delete old '%lu' names (%d)\n", (unsigned long)site, count);
    return deleted;
}

int DeleteOldPosts(int which, std::uint32_t cutoff) {
    kernel::ObjSpec spec{};
    if (MSGetSyncRef(which, &spec) != 0) return 0;
    directory::OpenObject conference;
    Result r = kernel::ObjOpen(spec, &conference.ocb, 3, 0, 0);
    int removed = 0;
    if (r == 0) {
        const kernel::DirHeader& h = kernel::DirHeaderOf(conference.ocb->ofr);
        // Counted once, and i moves on after a withdrawal too, so the loop depends on WithdrawItem
        // leaving the later items at their positions.
        const std::int32_t count = std::int32_t(h.count1) + h.count2;
        for (std::int32_t i = 0; r == 0 && i < count; ++i) {
            kernel::ItemRec rec{};
            std::uint32_t offset = 0;
            r = kernel::ReadItemRec(*conference.ocb->ofr, i, &offset, rec);
            if (r) break;
            const std::uint16_t flags = rec.flags;
            std::uint32_t made = 0;
            // The time is taken bytewise from offset 2 of the record, as a four-byte value there
            // need not be aligned. With a cutoff of 5000, an item of 4999 is withdrawn and one of
            // 5000 stays; 0 counts as no time and stays too.
            std::memcpy(&made, reinterpret_cast<const std::uint8_t*>(&rec) + 2, sizeof made);
            // The sync item names no stored object and is renewed, never removed; a hidden
            // item and one already gone stay as they are.
            if (rec.objVolume == kernel::kNoFileVolume || (flags & (kernel::kItemHiddenMask | sessions::kItemDeleted)) ||
                made == 0 || made >= cutoff)
                continue;
            r = sessions::WithdrawItem(*conference.ocb, i);
            if (r == 0) ++removed;
        }
    }
    if (r) kernel::ErrorLog("MS: Delete sync posts", r);
    return removed;
}

}  // namespace

void InstallSyncConsole(kernel::Cli& cli) {
    kernel::CliDefineSymbol(cli, "SYNC", CmdSync, "[gateway] Partners take this site's sync items again",
                            kernel::kCliKindListed);
}

// A cutoff of 0 switches its half off. Names need an open directory, which is checked here; for
// posts MSGetSyncRef fails when it is closed, and DeleteOldPosts then returns 0. The result is
// names and posts added together.
int MSDeleteOldNames(std::uint32_t namesCutoff, std::uint32_t postsCutoff) {
    int removed = 0;
    if (namesCutoff != 0 && directory::ODIsOpen()) removed += DeleteOldRemoteNames(namesCutoff);
    if (postsCutoff != 0)
        for (int which : {kSyncDirectory, kSyncSites}) removed += DeleteOldPosts(which, postsCutoff);
    return removed;
}

}  // namespace tw::mta
