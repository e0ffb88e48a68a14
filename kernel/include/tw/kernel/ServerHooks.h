// What the server main, the maintenance run and the console actions call of the
// later server subsystems: the directory and database (users, extensions, audits),
// the sessions and protocol modules, and mail transfer with gateways and
// multi-site routes. Each subsystem installs its implementation before the server
// starts; until then the stand-ins below answer, and start-up says in the log which
// of them are still stand-ins (ReportStandIns).
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::kernel {

struct SessionRecord;
struct OCB;
struct ObjSpec;

// The directory, users and database.
class DirectoryHooks {
public:
    virtual ~DirectoryHooks() = default;
    // False for the stand-in.
    virtual bool Present() const { return false; }
    // Opens the user directory on the system volume: 0 or a result code.
    virtual Result OpenUserDirectory(std::int16_t systemVolume) { return 0; }
    virtual void CloseUserDirectory() {}
    // Loads and unloads the database extensions.
    virtual void LoadExtensions() {}
    virtual void UnloadExtensions() {}
    // Ends the database transactions that wait (each poll pump).
    virtual void EndWaitingTransactions() {}
    // The privilege-group table with n entries: 0 or a result code.
    virtual Result PrivilegeTableInit(int entries) { return 0; }
    virtual void PrivilegeTableDump() {}
    // The nightly audit, its report in the named file of "Stats.Dir": 0 or a result code.
    virtual Result RunAudit(const char* reportName) { return 0; }
    // Applies the privilege-group models that wait, a few users a round.
    virtual void ModelStep() {}
};

// The sessions and the protocol modules.
class SessionHooks {
public:
    virtual ~SessionHooks() = default;
    virtual bool Present() const { return false; }
    // Fills the object-type flag table.
    virtual void InitObjTypeFlags() {}
    // The serial and modem sessions of the session files (countOnly: counted into *count,
    // nothing created); creating also makes the local-pipe session through SessCreate.
    // The stand-in counts none and creates only the pipe session, whose task waits.
    virtual Result ProcessSerial(bool countOnly, int* count);
    // The network sessions to create for the profile's network-session groups (the
    // stand-in: one a group).
    virtual int NetworkSessionCount(int groups) { return groups; }
    virtual Result NotifyTableInit(int users) { return 0; }
    virtual void NotifyTableExpire() {}
    virtual void NotifyTableDump() {}
    // Opens the network listeners and creates the network sessions: whether any listener
    // could be opened.
    virtual bool StartProtocolModules() { return true; }
    virtual std::uint32_t TCPMemoryNeeded() { return 0; }
    virtual void TCPShutdown() {}
    virtual void TCPReopenPorts() {}
    virtual void ATPollConnections() {}
    // Gives back the listening port's connection the session came in on (its reset).
    virtual void TCPReleasePort(SessionRecord& session) {}
    virtual void ProtocolIdle() {}
    // The connection phase of the current session: returns when the connection is over.
    // The stand-in has no line: it waits until the server stops or the session is removed.
    virtual void SessionTask(SessionRecord& session);
    // Receives and dispatches one packet of the current session.
    virtual void SessDispatch(SessionRecord& session) {}
    virtual void SessEnd(SessionRecord& session, int reason, bool saveProfile) {}
    virtual void SessCloseLink(SessionRecord& session) {}
    virtual void SessDumpState(SessionRecord& session) {}
    virtual void CheckFilesLeftOpen() {}
    // Queues notice kind (with text, may be null) for every session.
    virtual void QueueNoticeAll(int kind, const char* text) {}
    virtual void SendServerNotice(const char* text) {}
    virtual void OpenSessionLog() {}
    virtual void CloseSessionLog() {}
    // The statistics report into the text file at path: 0 or a result code.
    virtual Result WriteServerStatistics(const char* path);
    // The sessions list and the statistics report on the console.
    virtual void ListSessions();
    virtual void ShowStatistics();
    // The open-file table on the console, and its check.
    virtual void ListOpenFiles();
    // An item was linked onto the desktop of user userId outside that user's sessions (the
    // console's link), at index of the open desktop: the user's sessions showing the desktop
    // are told, and a gateway's account has its marks of a linked conference cleared. The
    // stand-in has no sessions and no marks to keep.
    virtual void DesktopItemLinked(std::uint32_t userId, OCB& desktop, std::int32_t index) {}
};

// Mail transfer, gateways and multi-site routes.
class TransferHooks {
public:
    virtual ~TransferHooks() = default;
    virtual bool Present() const { return false; }
    // Reads (read) or writes the SysID table in the folder: 0 or a result code.
    virtual Result SysIDTableReadWrite(std::int16_t volume, std::uint32_t folder, bool read) { return 0; }
    // Frees the SysID table's entries of conferences that exist no more (the store audit).
    virtual void ConfTableCheckAll() {}
    // The audit's count of a conference (or mailbox) folder: its SysID table entry takes the
    // highest SysID of the documents it still lists (0: none). 0 or the table's code; the
    // stand-in has no table.
    virtual Result ConfTableSetNewest(std::int16_t volume, std::uint32_t folder, std::uint32_t newest) { return 0; }
    virtual Result MTAInitialize(int entries) { return 0; }
    virtual void MTADeliver() {}
    virtual void MTADeliverQueued() {}
    // Mails the administrator the notice of a string list (subject at 1, text at 2 and 3):
    // 0 or the delivery's code. The stand-in has no mail: 1001.
    virtual Result MTAAdminNotice(int list) { return 1001; }
    // Mails the administrator a message from the directory entry fromId (0: from the server)
    // with subject and text (lines ended by carriage returns): 0, 1003 when the entry is not
    // found, or the delivery's code. The stand-in has no mail: 1001.
    virtual Result MTASendNotice(std::uint32_t fromId, const char* subject, const char* text) { return 1001; }
    // Mails the directory entry named to (and a copy to the one named cc, when not empty) a
    // message from the entry fromId with subject and text: 0, 1081 when a name is no entry of
    // the directory, or the delivery's code. The stand-in has no mail: 1001.
    virtual Result MTASendMessageTo(std::uint32_t fromId, const char* to, const char* cc, const char* subject,
                                    const char* text) {
        return 1001;
    }
    // Makes the directory entry directoryId the new object's only recipient (a message
    // written in a conference); leaves the object as it was when there is no such entry.
    // Always 0: a failure is logged. The stand-in has no mail and addresses nothing.
    virtual Result MTAAutoAddress(std::uint32_t directoryId, OCB& ocb) { return 0; }
    // A receipt of kind (1 read, 3 read by a calling server) for the open message to its
    // author, naming who (a 58-byte name record): 0 or the send's code. The stand-in has no
    // mail and sends none.
    virtual Result SendReceipt(OCB& message, int kind, const void* who) { return 0; }
    // The first option byte of the gateway whose mailbox account is the user userId (its bit 5
    // asks for short names): the byte, or -1 when no gateway has that account. The stand-in has
    // no gateways.
    virtual int GatewayGetKind(std::uint32_t userId) { return -1; }
    // A message's name (a 58-byte name record) as the partner whose gateway logs in here as the
    // user accountUserId reads it: for a remote name or a route, true with *text, the name with
    // its site ("name,site"), and *carried, whether that partner's gateway carries the site
    // (else the partner shows the name and delivers nothing for it); false for any other name.
    // The stand-in has no sites.
    virtual bool GatewaySiteName(const void* entry, std::uint32_t accountUserId, std::string* text, bool* carried) {
        return false;
    }
    // The database extension named by the gateway whose mailbox account is the user userId,
    // which answers that partner's query (ObjID -4): true with *name (empty when the
    // definition names none), false when no gateway has that account. The stand-in has no
    // gateways.
    virtual bool GatewayDBExtension(std::uint32_t userId, std::string* name) { return false; }
    // The stored list object a distribution-list entry (a 58-byte name record of kind 12)
    // names: 0 with *spec, or 4105 when there is none. The stand-in has no lists.
    virtual Result MailListObject(const void* entry, ObjSpec* spec) { return 4105; }
    // Saves the system tables when a shut-down asked for it (the maintenance task's end).
    virtual void SaveTablesOnShutdown() {}
    virtual void GatewayListGateways(int count) {}
    virtual void GatewayStartupPass() {}
    virtual void GatewaySchedulerTick() {}
    virtual void GatewayFindSession() {}
    // Runs, in the session's own task, the gateway call the scheduler reserved the session
    // for (state GateHold) until it ends. The stand-in has no gateways: it frees the session.
    virtual void GatewayStart(SessionRecord& session);
    // A partner's gateway logged in here as userName (a Pascal string).
    virtual void GatewayCalledIn(const unsigned char* userName) {}
    // The partner logged in on session as a gateway offers its line once its run is done
    // (request 71): this server's own run to it goes over that line now. reply sends the
    // request's answer (0: the run goes) before the run starts. True when the run went. The
    // stand-in has no gateways: it answers 1011, as for a request it does not know.
    virtual bool GatewayTurnaround(SessionRecord& session, Result (*reply)(Result)) {
        reply(1011);
        return false;
    }
    virtual void GatewayCheckSession() {}
    // Whether a new gateway may be named name (a Pascal string): 0; 1064 while gateways are
    // off; 1080 when a gateway has the name. The stand-in has no gateways: 1064.
    virtual Result GatewayNameCheck(ConstStringPtr name) { return 1064; }
    // The gateway of that name (empty: replicate now); 1003 when not found.
    virtual Result GatewaySetStopFlag(const char* name, bool now) { return 1003; }
    // The directory id of the mailbox account of the gateway name (a Pascal string): 0 with
    // *userId; 1003 when no gateway has the name; 1064 while gateways are off. The stand-in has
    // no gateways: 1064.
    virtual Result GatewayAccountOf(ConstStringPtr name, std::uint32_t* userId) { return 1064; }
    // An action of the remote-access configuration's form on the remote-access gateway (1 the
    // run going finishes, 2 the next run now, 3 its schedule starts over): 0; 1081 without that
    // gateway; 1064 while gateways are off; 1020 when the run's state refuses; 1017 another
    // action. The stand-in has no gateways: 1064.
    virtual Result RemoteAccessAction(int action) { return 1064; }
    // Stops the running gateway, or posts the shut-down notice and sets the shut-down
    // flag. The stand-in has no gateway and no sessions to tell: it stops the server.
    virtual void GatewayShutdownAll();
    virtual void MSReloadRoutes() {}
    virtual void MSCheckSyncDue() {}
    // The directory changed: the next demand synchronisation is scheduled (when the setup syncs
    // on demand and none is pending). The stand-in has no sites.
    virtual void MSScheduleNextSync() {}
    virtual void MSListRoutes() {}
    // A route entry of the directory was added, changed or deleted: the route table follows
    // at once. The stand-in has no sites.
    virtual void MSRoutesChanged() {}
    // The sync conference which (1 the directory's, 2 the sites'): 0 with *spec (its folder,
    // "ENInfo", a conference); 1081 when the directory names none; 1020 for another which.
    // The stand-in has no sites: 1081.
    virtual Result MSGetSyncRef(int which, ObjSpec* spec) { return 1081; }
    // A conference is now named name (a Pascal string) and stored at spec (made or renamed):
    // a sync conference's reference is kept. The stand-in has no sites.
    virtual void MSConferenceChanged(ConstStringPtr name, const ObjSpec& spec) {}
    // An object of type 33 or 34 (a sync object) opens: its contents are made. 0 or a code.
    // The stand-in has no sites: 1014, nothing to open.
    virtual Result MSListOpen(OCB& ocb) { return 1014; }
    // It closes: what it holds goes.
    virtual void MSSessionCleanup(OCB& ocb) {}
    // Opens the remote-access configuration form for an administrator who is not the full
    // administrator and asked for the system profile: 0 or a code. The stand-in has no such
    // form: 1029, not for this session.
    virtual Result RASystemProfileForm() { return 1029; }
    // The client closed a window of an ObjID the session has no object of (the remote-access
    // gateway's displays): 0 when it was one, else 1005.
    virtual Result RAWindowClosed(std::int16_t objId) { return 1005; }
};

DirectoryHooks& Directory();
SessionHooks& SessionSetup();
TransferHooks& MailTransfer();
// Install (null: back to the stand-in); return the previous one (null for the stand-in).
DirectoryHooks* SetDirectoryHooks(DirectoryHooks* hooks);
SessionHooks* SetSessionHooks(SessionHooks* hooks);
TransferHooks* SetTransferHooks(TransferHooks* hooks);

// Logs one line for each subsystem that is still a stand-in ("Not available yet: ...").
void ReportStandIns();

}  // namespace tw::kernel
