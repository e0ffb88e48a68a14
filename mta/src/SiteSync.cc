#include "tw/mta/SiteSync.h"

#include <cstring>

#include "tw/directory/NameID.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/Users.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/UserProfile.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/MsgCB.h"
#include "tw/mta/MultiSiteSetup.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/mta/SyncConferences.h"
#include "tw/mta/SyncObjects.h"
#include "tw/mta/SyncUpkeep.h"

namespace tw::mta {

namespace {

constexpr const char* kRemoteAdmin = "Remote Admin";
constexpr const char* kSyncSubject = "Dir Sync";
constexpr const char* kRouteSyncSubject = "Route Sync";

struct SyncFolder {
    std::int16_t volume = 0;
    std::uint32_t folder = 0;
    bool placed = false;
};
SyncFolder gFolder;

std::string Text(const unsigned char* p, std::size_t max) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0] < max ? p[0] : max);
}

void SetName(NameID& entry, const std::string& text) {
    std::size_t n = text.size() < sizeof entry.name - 1 ? text.size() : sizeof entry.name - 1;
    entry.name[0] = std::uint8_t(n);
    std::memcpy(entry.name + 1, text.data(), n);
}

// The gateway's account: its recipient entry, and the password the partner's gateway logs in
// here with.
Result GatewayAccount(const std::string& account, NameID* entry, std::string* password) {
    if (!directory::ODIsOpen()) return 1003;
    PString name;
    directory::ODSetText(name, directory::kODUserIdMax, account.c_str());
    directory::ODEntry record{};
    if (Result r = directory::FindUserEntry(name, &record)) return r;
    if (!directory::ODIsUserKind(record.kind)) return 1003;
    kernel::UserProfile profile{};
    if (Result r = directory::ReadUserProfile(std::int16_t(record.homeVolume), record.link, &profile)) return r;
    *password = Text(profile.secret, directory::kPasswordMax);
    directory::FillDirEntryInfo(record, entry);
    SetEntryLink(*entry, record.link);
    return 0;
}

}  // namespace

void SetSyncFolder(std::int16_t volume, std::uint32_t folder) {
    gFolder.volume = volume;
    gFolder.folder = folder;
    gFolder.placed = true;
}

MSSchedule& ServerSyncSchedule() {
    static MSSchedule schedule;
    return schedule;
}

void SiteSyncStart(std::uint32_t now) { LoadMultiSiteSetup(now); }

std::vector<MSSyncUser> SyncUsers() {
    std::vector<MSSyncUser> users;
    if (!directory::ODIsOpen()) return users;
    directory::ODRetrieval search;
    directory::ODInitRetrieval(search);
    int status = 0;
    directory::ODEntry e{};
    Result r = directory::ODBeginNameSearch(&status, &e, search, directory::kODFlagKind1 | directory::kODFlagKind5);
    while (r == 0 && status != 0) {
        MSSyncUser u;
        u.name = Text(e.lastName, directory::kODNameMax);
        u.initials = Text(e.initials, directory::kODInitialsMax);
        u.firstName = Text(e.firstName, directory::kODNameMax);
        u.number = e.cid;
        u.kind = e.kind;
        users.push_back(u);
        if (status == 1) break;
        r = directory::ODRetrieveNext(search, &status, &e);
    }
    directory::ODAbortRetrieval(search);
    if (r) kernel::ErrorLog("Dir Sync", r);
    return users;
}

Result DirectorySyncScript(const std::string& password, std::uint32_t siteId, const std::vector<MSSyncUser>& users,
                           const std::vector<std::uint32_t>& volumeValues, std::string* script) {
    std::string pw;
    if (Result r = MSPasswordLine(password, &pw)) return r;
    MSSyncText text;
    text.Directory(siteId, users, volumeValues);
    *script = pw + text.Text();
    return 0;
}

namespace {

// Posts a sync script to the gateway's mailbox as mail from this site's name to "Remote
// Admin,<gateway name>": the partner reads the name's site as its own and hands the script to
// batch administration. 0 or the code (logged with what).
Result PostSyncScript(const GatewayRecord& gateway, const NameID& account, const char* what, const std::string& script) {
    NameID to = account;
    SetName(to, std::string(kRemoteAdmin) + "," + gateway.name);
    NameID from{};
    RecipientEntryInit(ServerSiteName().c_str(), kRcptProcess, from);
    unsigned char subject[82];
    subject[0] = std::uint8_t(std::strlen(what));
    std::memcpy(subject + 1, what, subject[0]);
    MsgCB cb;
    InitMsgCB(cb, to, nullptr, nullptr, from, subject, 0, 0);
    // A line at a time: each is far shorter than a text piece of the block.
    for (std::size_t at = 0; at < script.size();) {
        std::size_t end = script.find('\r', at);
        end = end == std::string::npos ? script.size() : end + 1;
        if (!MsgCBAddLinef(cb, "%s", script.substr(at, end - at).c_str())) break;
        at = end;
    }
    Result r = cb.failed ? Result(1002) : MTAFastSend(cb);
    if (r) kernel::ErrorLog(what, r);
    return r;
}

}  // namespace

Result PostDirectorySync(const GatewayRecord& gateway, const std::vector<MSSyncUser>& users,
                         const std::vector<std::uint32_t>& volumeValues) {
    std::string password, script;
    NameID to{};
    Result r = GatewayAccount(gateway.accountName, &to, &password);
    if (r == 0) r = DirectorySyncScript(password, ServerSiteId(), users, volumeValues, &script);
    if (r) {
        kernel::ErrorLog(kSyncSubject, r);
        return r;
    }
    return PostSyncScript(gateway, to, kSyncSubject, script);
}

std::vector<MSSyncSite> RouteSyncSites(GatewayTable& table, const MSRouteTable& routes, int partner) {
    std::vector<MSSyncSite> sites;
    const GatewayRecord* to = table.At(partner);
    for (int i = 0; i < table.Count(); ++i) {
        const GatewayRecord* g = table.At(i);
        if (i == partner || !g || g->slotState == kGwSlotFree || g->temporary || g->siteId == 0 ||
            (g->options2 & 4) || g->connType == kGwConnDoc)
            continue;
        MSSyncSite s;
        s.name = g->name;
        s.siteId = g->siteId;
        sites.push_back(s);
    }
    for (const MSRoute& route : routes.Routes()) {
        MSSyncSite s;
        s.name = route.siteName;
        s.siteId = route.siteId;
        s.hops = route.hops;
        // The route through the partner's own gateway leads back to it.
        s.leadsBack = to && MSRouteGateway(table, route) == partner;
        sites.push_back(s);
    }
    return sites;
}

Result PostRouteSync(GatewayTable& table, int index, const MSRouteTable& routes) {
    const GatewayRecord* gateway = table.At(index);
    if (!gateway) return 1048;
    std::string password;
    NameID to{};
    MSSyncText text;
    Result r = GatewayAccount(gateway->accountName, &to, &password);
    if (r == 0) r = text.Routes(ServerSiteId(), password, gateway->remoteLimit, RouteSyncSites(table, routes, index));
    if (r) {
        kernel::ErrorLog(kRouteSyncSubject, r);
        return r;
    }
    return PostSyncScript(*gateway, to, kRouteSyncSubject, text.Text());
}

std::vector<std::uint32_t> SyncVolumeValues() {
    std::vector<std::uint32_t> volumes;
    if (gFolder.placed) {
        const int count = int(VolumeListValues().size());
        if (WriteVolumesFile(gFolder.volume, gFolder.folder) == 0)
            ReadVolumesFile(gFolder.volume, gFolder.folder, count, &volumes);
    }
    return volumes;
}

Result DirectorySyncText(int partner, std::string* text) {
    const GatewayRecord* gateway = partner >= 0 ? ServerGateways().Table().At(partner) : nullptr;
    if (!gateway) {
        MSSyncText sync;
        sync.Directory(ServerSiteId(), SyncUsers(), SyncVolumeValues());
        *text = sync.Text();
        return 0;
    }
    std::string password;
    NameID to{};
    if (Result r = GatewayAccount(gateway->accountName, &to, &password)) return r;
    return DirectorySyncScript(password, ServerSiteId(), SyncUsers(), SyncVolumeValues(), text);
}

Result RouteSyncText(int partner, std::string* text) {
    GatewayTable& table = ServerGateways().Table();
    const GatewayRecord* gateway = partner >= 0 ? table.At(partner) : nullptr;
    std::string password;
    NameID to{};
    if (gateway) {
        if (Result r = GatewayAccount(gateway->accountName, &to, &password)) return r;
    }
    MSSyncText sync;
    if (Result r = sync.Routes(ServerSiteId(), password, gateway ? gateway->remoteLimit : 0,
                               RouteSyncSites(table, ServerRoutes(), partner)))
        return r;
    *text = sync.Text();
    return 0;
}

int SiteSyncPass(std::uint32_t now) {
    const int due = ServerSyncSchedule().CheckDue(now);
    if (due == 0 || ServerSiteId() == 0) return 0;
    GatewayTable& table = ServerGateways().Table();
    std::vector<MSSyncUser> users = SyncUsers();
    // The volume list is written afresh and read back as the partner gets it.
    std::vector<std::uint32_t> volumes = SyncVolumeValues();
    kernel::LogLine(due & 1 ? "MS: Full sync" : "MS: Demand sync");
    // The sync items read as new to the members of the sync conferences.
    for (int which : {kSyncDirectory, kSyncSites})
        if (Result r = MSSyncItemUpdate(which, 1); r != 0 && r != 1081) kernel::ErrorLog("Sync item update", r);
    // What has outlived the setup's keep periods goes with each full sync.
    if (due & 1) {
        const MSSetup& setup = ServerMultiSiteSetup();
        MSDeleteOldNames(MSSyncCutoff(now, setup.keepNamesDays), MSSyncCutoff(now, setup.keepPostsDays));
    }
    int posted = 0;
    for (int i = 0; i < table.Count(); ++i) {
        const GatewayRecord* g = table.At(i);
        // Not to a call-in's record, nor to a gateway kept out of multi-site, nor to the
        // remote-access gateway: a personal server follows its main server's directory and
        // never sends its own there, though its gateway knows the main server's site id.
        if (!g || g->slotState == kGwSlotFree || g->temporary || (g->options2 & 4) || g->accountName.empty() ||
            g->connType == kGwConnDoc)
            continue;
        if (PostDirectorySync(*g, users, volumes) == 0) ++posted;
        // The sites this site reaches, so that the partner reaches them through it.
        PostRouteSync(table, i, ServerRoutes());
    }
    return posted;
}

}  // namespace tw::mta
