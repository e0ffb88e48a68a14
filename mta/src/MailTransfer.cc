#include "tw/mta/MailTransfer.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "tw/directory/BatchAdmin.h"
#include "tw/mta/AdminMail.h"
#include "tw/directory/DBExtensions.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/RefCount.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/mta/GatewayDefinition.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MsgCB.h"
#include "tw/mta/MultiSiteSetup.h"
#include "tw/mta/PersonalServer.h"
#include "tw/mta/PersonalStatus.h"
#include "tw/mta/SendRequest.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/mta/SiteSync.h"
#include "tw/mta/SyncConferences.h"
#include "tw/mta/SyncObjects.h"
#include "tw/mta/TypedFolders.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/DirectoryItems.h"
#include "tw/sessions/SessionLog.h"
#include "tw/sessions/SysIDTable.h"

namespace tw::mta {

namespace {

// Messages delivered between two syncs of the files they wrote: one sync a container for
// all of them. A batch stays open while messages keep coming within 8 ticks (128 ms) of the
// last one, for at most 64 ticks (about a second); senders never wait for it (their messages
// are safe in the journal until it is done) and readers see the items at once.
constexpr int kDeliveryBatch = 64;
constexpr int kDeliveryLinger = 8;
constexpr int kDeliveryLongest = 64;

// The directory entry of id as a name record: 0, 1003 when there is none.
Result EntryOf(std::uint32_t id, NameID* out) {
    directory::ODEntry e{};
    int status = 0;
    if (!directory::ODIsOpen()) return 1003;
    if (Result r = directory::ODFindByUserID(id, &status, &e, directory::kODFlagExtended)) return r;
    if (status == 0) return 1003;
    directory::FillDirEntryInfo(e, out);
    SetEntryLink(*out, e.link);
    return 0;
}

int AddText(MsgCB& cb, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int r = MsgCBAddText(cb, format, args);
    va_end(args);
    return r;
}

// One message from from to the entry named name: 0, 1081 for a name the directory does not
// hold (exactly one entry), or the delivery's code.
Result SendTo(const NameID& from, const char* name, const char* subject, const char* text) {
    PString key;
    directory::ODSetText(key, directory::kODUserIdMax, name);
    directory::ODEntry e{};
    int status = 0;
    if (directory::ODFindByName(key, &status, &e, directory::kODFlagExtended) != 0 || status != 1) return 1081;
    NameID to{};
    directory::FillDirEntryInfo(e, &to);
    SetEntryLink(to, e.link);
    unsigned char title[82];
    const std::size_t n = std::min<std::size_t>(std::strlen(subject), 81);
    title[0] = std::uint8_t(n);
    std::memcpy(title + 1, subject, n);
    MsgCB cb;
    InitMsgCB(cb, to, nullptr, nullptr, from, title, 0, 0);
    if (!AddText(cb, "%s", text)) return 1002;
    return MTAFastSend(cb);
}

class MailTransferHooks : public kernel::TransferHooks {
public:
    bool Present() const override { return true; }
    Result SysIDTableReadWrite(std::int16_t volume, std::uint32_t folder, bool read) override {
        // The system folder: where the queue's journal lies too.
        volume_ = volume;
        folder_ = folder;
        placed_ = true;
        SetGatewayTableFolder(volume, folder);
        // The volume list the directory synchronisation reads is saved with the system tables
        // (at start-up the volumes are not known yet: the first sync writes it).
        if (!read) WriteVolumesFile(volume, folder);
        SetSyncFolder(volume, folder);
        return sessions::SysIDTable::Server().ReadWrite(volume, folder, read, false);
    }
    Result MTAAdminNotice(int list) override { return MTASendMessage(list, nullptr, nullptr, 0, nullptr); }
    Result MTASendNotice(std::uint32_t fromId, const char* subject, const char* text) override {
        NameID from{};
        if (fromId != 0)
            if (Result r = EntryOf(fromId, &from)) return r;
        return MTASendMessage(0, subject, fromId ? &from : nullptr, 0, "%s", text);
    }
    Result MTASendMessageTo(std::uint32_t fromId, const char* to, const char* cc, const char* subject,
                            const char* text) override {
        NameID from{};
        if (Result r = EntryOf(fromId, &from)) return r;
        Result r = SendTo(from, to, subject, text);
        if (r == 0 && cc && cc[0]) r = SendTo(from, cc, subject, text);
        return r;
    }
    Result MTAInitialize(int entries) override {
        std::unique_ptr<kernel::OFRFile> journal;
        if (placed_) {
            if (Result r = sessions::OpenFidSystemFile(volume_, folder_, kQueueJournalName, true, &journal)) {
                kernel::ErrorLog("MTA: queue journal cannot be opened", r);
                return r;
            }
        }
        Result r = ServerQueue().Initialize(entries, std::move(journal));
        if (r) kernel::ErrorLog("MTA: queue journal cannot be read", r);
        return r;
    }
    void MTADeliver() override {
        // Every ready message goes now; other tasks run between its recipients.
        ServerQueue().ReleaseTimed(false, platform::NowServerTime());
        while (mta::MTADeliverBatch(kDeliveryBatch, kDeliveryLinger, kDeliveryLongest)) {
        }
    }
    Result ConfTableSetNewest(std::int16_t volume, std::uint32_t folder, std::uint32_t newest) override {
        return sessions::SetConferenceNewest(volume, folder, newest);
    }
    void ConfTableCheckAll() override {
        // A volume that is not there now tells nothing of its conferences.
        auto exists = [](std::int16_t volume, std::uint32_t conference) {
            return !kernel::IsVolumeValid(volume) || directory::CheckFIDFileExists(volume, conference, "ENInfo");
        };
        if (sessions::SysIDTable::Server().CheckAll(exists) == 0 || !placed_) return;
        if (Result r = sessions::SysIDTable::Server().ReadWrite(volume_, folder_, false, false))
            kernel::ErrorLog("SysID table", r);
    }
    Result MTAAutoAddress(std::uint32_t directoryId, kernel::OCB& ocb) override {
        return mta::MTAAutoAddress(directoryId, ocb);
    }
    Result SendReceipt(kernel::OCB& message, int kind, const void* who) override {
        NameID name;
        std::memcpy(&name, who, sizeof name);
        return MTASendReceipt(&message, kind, name);
    }
    // The maintenance task's last work: everything still queued goes, then the journal closes
    // while the file system is still there.
    void MTADeliverQueued() override {
        mta::MTADeliverQueued();
        ServerQueue().CloseJournal();
    }

    // The gateways (GatewayServer.h).
    void GatewayListGateways(int count) override { GatewayTableStart(count); }
    void GatewaySchedulerTick() override { GatewaySchedulerPass(); }
    void GatewayCheckSession() override { GatewayListConsole(); }
    Result GatewaySetStopFlag(const char* name, bool now) override { return GatewayStopOrReplicate(name, now); }
    Result GatewayNameCheck(ConstStringPtr name) override {
        if (!GatewaysEnabled()) return kGatewaysOff;
        const std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
        return ServerGateways().Table().Lookup(text) >= 0 ? 1080 : 0;
    }
    void GatewayShutdownAll() override { GatewayShutdownRequest(); }
    int GatewayGetKind(std::uint32_t userId) override {
        GatewayTable& table = ServerGateways().Table();
        for (int i = 0; userId != 0 && i < table.Count(); ++i) {
            const GatewayRecord* g = table.At(i);
            if (g && g->slotState != kGwSlotFree && !g->temporary && g->accountUserId == userId) return g->options1;
        }
        return -1;
    }
    bool GatewaySiteName(const void* entry, std::uint32_t accountUserId, std::string* text, bool* carried) override {
        NameID name;
        std::memcpy(&name, entry, sizeof name);
        return MSPartnerName(name, accountUserId, text, carried);
    }
    Result GatewayAccountOf(ConstStringPtr name, std::uint32_t* userId) override {
        if (!GatewaysEnabled()) return kGatewaysOff;
        GatewayTable& table = ServerGateways().Table();
        const GatewayRecord* g = table.At(table.Lookup(std::string(reinterpret_cast<const char*>(name + 1), name[0])));
        if (!g || g->temporary) return 1003;
        *userId = g->accountUserId;
        return 0;
    }
    Result RemoteAccessAction(int action) override {
        if (!GatewaysEnabled()) return kGatewaysOff;
        return PRAFormAction(ServerGateways().Table(), action, platform::NowServerTime());
    }
    bool GatewayDBExtension(std::uint32_t userId, std::string* name) override {
        GatewayTable& table = ServerGateways().Table();
        for (int i = 0; userId != 0 && i < table.Count(); ++i) {
            const GatewayRecord* g = table.At(i);
            if (g && g->slotState != kGwSlotFree && !g->temporary && g->accountUserId == userId) {
                *name = g->dbExtension;
                return true;
            }
        }
        return false;
    }
    Result MailListObject(const void* entry, kernel::ObjSpec* spec) override {
        NameID list;
        std::memcpy(&list, entry, sizeof list);
        return Services().MailListObject(list, spec);
    }
    void GatewayCalledIn(const unsigned char* userName) override { GatewayCallerLoggedIn(userName); }
    void GatewayStart(kernel::SessionRecord& session) override { GatewaySessionRun(session); }
    bool GatewayTurnaround(kernel::SessionRecord& session, Result (*reply)(Result)) override {
        return mta::GatewayTurnaround(session, reply);
    }
    // The remote-access gateway (PersonalServer.h, PersonalStatus.h).
    Result RASystemProfileForm() override { return PRAOpenConfigForm(); }
    Result RAWindowClosed(std::int16_t objId) override { return PRAWindowClosed(objId); }

    // The multi-site routes (ServerRoutes.h).
    // The gateway table's definitions and counts are kept for the next start.
    void SaveTablesOnShutdown() override { SaveGatewayTable(); }

    void MSReloadRoutes() override {
        // The gateways defined before the last stop come back first: the routes skip the
        // sites they reach, and the batch interpreter and the database extensions learn
        // this server's site name.
        // The typed folders hold the definitions and configuration the table reads.
        MakeTypedFolders();
        LoadGatewayTable();
        PRALoadConfig();
        directory::BatchSite site;
        site.siteName = ServerSiteName();
        directory::SetBatchSite(site);
        InstallServerBatchSites();
        directory::DBSetSiteName(site.siteName);
        // The multi-site setup: the sync schedule, the sync site, the routes' hop limit.
        LoadMultiSiteSetup(platform::NowServerTime());
        LoadRoutes(ServerRoutes());
        // The sync conferences the directory names.
        MSFindSyncConferences();
    }
    void MSScheduleNextSync() override { ServerSyncSchedule().ScheduleDemand(platform::NowServerTime()); }
    void MSListRoutes() override { kernel::ConsolePrintf("%s", RouteListText().c_str()); }
    void MSRoutesChanged() override {
        if (directory::ODIsOpen()) LoadRoutes(ServerRoutes());
    }
    Result MSGetSyncRef(int which, kernel::ObjSpec* spec) override { return mta::MSGetSyncRef(which, spec); }
    Result MSListOpen(kernel::OCB& ocb) override { return MSCreateSyncObject(ocb); }
    void MSSessionCleanup(kernel::OCB& ocb) override { mta::MSSessionCleanup(ocb); }
    void MSConferenceChanged(ConstStringPtr name, const kernel::ObjSpec& spec) override {
        mta::MSConferenceChanged(std::string(reinterpret_cast<const char*>(name + 1), name[0]), spec);
    }

private:
    std::int16_t volume_ = 0;
    std::uint32_t folder_ = 0;
    bool placed_ = false;
};

// Deliveries write their lines (mail 9, conference 16) to the server's session log.
class LoggingMTAServices : public MTAServices {
public:
    void SessionLog(int kind, const char* text) override {
        sessions::SessionLog& log = sessions::SessionLog::Server();
        if (log.Wants(kind)) log.Write(kind, "%s", text ? text : "");
    }
};

}  // namespace

namespace {

// A gateway's form renamed over a session: the gateway of the old name takes the new one.
Result RenameGatewayOfForm(ConstStringPtr oldName, ConstStringPtr newName) {
    if (!GatewaysEnabled()) return kGatewaysOff;
    return RenameGateway(std::string(reinterpret_cast<const char*>(oldName + 1), oldName[0]),
                         std::string(reinterpret_cast<const char*>(newName + 1), newName[0]));
}

Result RemoveGatewayOfForm(ConstStringPtr name) {
    return RemoveGateway(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
}

}  // namespace

void InstallMailTransfer() {
    sessions::SetGatewayRenamer(&RenameGatewayOfForm);
    sessions::SetGatewayRemover(&RemoveGatewayOfForm);
    static MailTransferHooks hooks;
    kernel::SetTransferHooks(&hooks);
    static LoggingMTAServices services;
    SetMTAServices(&services);
    InstallMailRequests();
}

}  // namespace tw::mta
