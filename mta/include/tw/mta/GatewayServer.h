// The gateways of the running server: the gateway table behind the kernel's gateway
// hooks (table start, scheduler pass, console list, stop and replicate requests) and
// the polite shutdown, which gives the remote-access gateway a last run first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tw/Types.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/mta/GatewaySeen.h"
#include "tw/mta/GatewayTable.h"

namespace tw::mta {

// The longest a shutdown waits for the last run (seconds).
inline constexpr std::uint32_t kGwShutdownWait = 60;
// The last seconds of that wait, in which the run is asked to stop and log out.
inline constexpr std::uint32_t kGwShutdownGrace = 10;

class GatewayRunner {
public:
    // Starts the table with capacity records over services: 0 or 1002.
    Result Start(int capacity, GatewayServices* services);
    GatewayTable& Table() { return table_; }
    // GatewayShutdownAll: with the remote-access gateway's last-run switch set, forces its run
    // and answers false (the shutdown waits); otherwise, or when that run could not start, true:
    // the server stops now.
    bool ShutdownAll(std::uint32_t now);
    // True, once, when a waiting shutdown may go on: its run has ended or kGwShutdownWait has
    // passed. A run still going kGwShutdownGrace before then is asked to stop (PRAStopRun).
    bool ShutdownDue(std::uint32_t now);
    bool ShutdownPending() const { return pending_; }
    // The waiting shutdown goes no further: true when one was waiting.
    bool CancelShutdown();
    // The console lines of the table.
    std::string ListText() const;

private:
    GatewayTable table_;
    bool pending_ = false;
    int lastRun_ = -1;
    bool sawRunning_ = false;
    bool stopAsked_ = false;
    std::uint32_t deadline_ = 0;
};

// GatewayFinishCurrent: the remote-access gateway (connection type "Doc") runs now; asked for
// while it runs, the forced run follows that run. 1081 when there is none.
Result GatewayFinishCurrent(GatewayTable& table, std::uint32_t now);
// PRAStopRun: the remote-access gateway's run going is asked to stop (stop reason 4: the
// message in hand is finished first). 1081 when there is no such gateway.
Result PRAStopRun(GatewayTable& table);

// What the remote-access configuration's form (89) asks of the remote-access gateway (request
// 57): 1 the run going finishes the message in hand and ends (1020 when none runs), 2 the next
// run starts now (after the run going, when one is), 3 its schedule starts over (Reset; 1020
// while it runs). 0 when done; 1081 when there is no remote-access gateway; 1017 for another
// action.
Result PRAFormAction(GatewayTable& table, int action, std::uint32_t now);

// The login of a gateway's run, and with twp its line: from the gateway's settings document (the
// alternate one on a retry, when the record has one), the login the record holds when the documents name
// none. 0 or the documents' (or the line's) failure.
Result GatewayLogin(const GatewayRecord& g, std::unique_ptr<comm::CTWP>* twp, std::string* user,
                    std::string* password);

// Runs, in the session's task, the gateway call the scheduler reserved the session for
// (its gateway index) to its end; the session is idle afterwards. Failures go to the table.
// When the partner's run took the line over at the end, the session holds that line in
// session.link: it answers the partner's run as a called server does.
void GatewaySessionRun(kernel::SessionRecord& session);
// The partner logged in on session (a gateway login) offers its line once its run is done
// (request 71): this server's idle gateway whose account the partner used runs over that line
// with reason TwoWay (GatewayTable::TwoWay), logging in there on the line as it is. reply sends
// the request's answer first: 0 when the run goes, 1082 when no such gateway is idle. True when the run went (the partner's login here is over then).
bool GatewayTurnaround(kernel::SessionRecord& session, Result (*reply)(Result));

// The server's runner, installed behind the kernel's hooks by InstallMailTransfer.
GatewayRunner& ServerGateways();
// The kernel's hooks.
void GatewayTableStart(int capacity);
// A closed gateway definition (form 126) of the running server: GatewayProcessFile into its table.
Result ProcessGatewayForm(const kernel::ObjSpec& spec);
// Defines the gateway of the stored definition spec in the server's table, which keeps the
// document for the next start: 0 or GatewayProcessFile's code. *name (may be null) gets its name.
Result DefineGatewayDocument(const kernel::ObjSpec& spec, std::string* name = nullptr);
// While one lives, the closes of the form documents the server writes itself (gateway
// definitions, the remote-access configuration) are no edits to process.
class ServerFormWrite {
public:
    ServerFormWrite();
    ~ServerFormWrite();
    ServerFormWrite(const ServerFormWrite&) = delete;
    ServerFormWrite& operator=(const ServerFormWrite&) = delete;
};
bool WritingServerForms();

// Renames a gateway of the server's table, its stored definition kept with it: 0, or the
// table's Rename code.
Result RenameGateway(const std::string& oldName, const std::string& newName);
// The stored definition of the gateway named name (without regard to case): false when it has none.
bool GatewayDocument(const std::string& name, kernel::ObjSpec* spec);
// Removes the gateway name with its stored definition from the table and the saved table (its
// form was deleted): 0, also when no gateway has the name; 1020 while the gateway runs.
Result RemoveGateway(const std::string& name);
void GatewaySchedulerPass();
void GatewayListConsole();
// GatewayNewMail: a message was delivered into the mailbox volume/id; when a gateway's account
// owns it, the message counts towards that gateway's demand (and urgent) threshold.
void GatewayMailDelivered(std::int16_t volume, std::uint32_t id, bool urgent);
// No name: every gateway runs now; a name: that gateway stops (now: runs now instead).
// 0, or 1003 when no gateway has the name.
Result GatewayStopOrReplicate(const char* name, bool now);
void GatewayShutdownRequest();
// A partner's gateway logged in as userName (Pascal) on the current session: GatewayTable::CalledIn,
// unless the partner's run offers its line at its end (it logged in as a client of
// kGwTurnaroundVersion): this side's run then goes over that line (GatewayTurnaround).
void GatewayCallerLoggedIn(const unsigned char* userName);

// BroadcastSessNotice: queues notice kind 13 (value, then the two texts as Pascal strings of at
// most 81 characters each) to every logged-in session whose remote name has flag 1 (those that
// watch the gateway's status; each shows it as its progress record, sessions::GatewayStatus.h):
// the number of sessions it was queued for.
int BroadcastSessNotice(std::int16_t value, const std::string& first, const std::string& second);

// This server's site id (system profile 1078) and site name (a Pascal string of at most 23
// characters at 1164; empty when none is set).
std::uint32_t ServerSiteId();
std::string ServerSiteName();
// The system folder the gateway table file lives in (set when the server places its tables).
void SetGatewayTableFolder(std::int16_t volume, std::uint32_t folder);
// Writes the table file: every defined gateway with its definition document and counts. 0, or
// the file's code (logged "Gateway table not saved").
Result SaveGatewayTable();
// Defines again the gateways of the table file from their documents (once, at start-up): the
// number defined. A document that is gone or no longer a definition is logged and left out.
int LoadGatewayTable();

// The messages taken from partners (GatewaySeen.h), kept in the file "GWSeen" beside the
// table file and read at the first question after start-up. Without a placed folder nothing
// is remembered.
bool GatewayMessageTaken(const GWSeenKey& key);
// Remembers key: the line is on disk when this returns 0; else the file's code (logged).
Result GatewayRememberTaken(const GWSeenKey& key);
// Forgets key (the partner answered its confirmation).
void GatewayForgetTaken(const GWSeenKey& key);

}  // namespace tw::mta
