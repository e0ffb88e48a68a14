// The gateway table and its scheduler: one record per configured partner server,
// its timetable, the demand and urgent thresholds, retries after failed starts,
// forced, two-way and stop requests. The table decides when a gateway runs; the
// session that runs it and the administrator's notices are reached through
// GatewayServices, so the scheduler runs on the injected clock in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tw/Types.h"

namespace tw::mta {

// One window of a gateway's timetable (26 bytes as stored in the definition).
struct TW_PACKED GatewayTimetableEntry {
    std::int16_t kind = 0;        // 1 daily, 2 weekly, others ignored
    std::int32_t day = 2;         // weekly: 1 Sunday to 7 Saturday
    std::int32_t startHour = 4;
    std::int32_t startMinute = 0;
    std::int32_t endHour = 5;
    std::int32_t endMinute = 0;
    std::int32_t runs = 1;        // runs per window; 0 = entry unused
};
TW_ASSERT_SIZE(GatewayTimetableEntry, 26);

enum GatewayConnType : std::int32_t {
    kGwConnLAN = 0,
    kGwConnModem = 1,
    kGwConnSerial = 2,
    kGwConnCTB = 3,
    kGwConnTCP = 4,
    kGwConnIPX = 5,
    kGwConnDoc = 6,
};

enum GatewayRunReason : std::int32_t { kGwScheduled = 0, kGwDemand = 1, kGwTwoWay = 2, kGwForced = 3 };
enum GatewaySlotState : std::int32_t { kGwSlotFree = 0, kGwSlotIdle = 1, kGwSlotRunning = 2 };
enum GatewayStopReason : std::int32_t {
    kGwStopNone = 0,
    kGwStopNoDisk = 1,
    kGwStopLoop = 2,
    kGwStopQueueLow = 3,
    kGwStopRequested = 4,
};
// Request bits.
inline constexpr std::uint8_t kGwRequestRun = 1;
inline constexpr std::uint8_t kGwRequestStop = 2;

// Client options (the gateway client's option flags) a record asks for.
inline constexpr std::uint32_t kGwOptWholeParts = 0x400;
inline constexpr std::uint32_t kGwOptConfirmByUpdate = 0x800;
inline constexpr std::uint32_t kGwOptPass1 = 0x1000;
inline constexpr std::uint32_t kGwOptPass0 = 0x2000;
inline constexpr std::uint32_t kGwOptPass2 = 0x4000;
inline constexpr std::uint32_t kGwOptPass4 = 0x8000;
inline constexpr std::uint32_t kGwOptPass3 = 0x10000;
inline constexpr std::uint32_t kGwOptServerLogin = 0x20000;
inline constexpr std::uint32_t kGwOptRemoteAdmin = 0x40000;
// Pass 5 (depth 1): the partner's sites' sync conference, walked after its directory's (pass 3)
// by a gateway with pass mode 2. A partner that has no such pass answers 1020 and the walk
// goes on.
inline constexpr std::uint32_t kGwOptPass5 = 0x80000;
// The run, its walk done, offers the line to the partner's own run (request 71) before it
// would log out; a run that started on the partner's offer never offers it back.
inline constexpr std::uint32_t kGwOptTurnaround = 0x100000;
// The client version a gateway logs in with: a run that offers the line names the later one,
// so the partner knows at login that its own run may come back over this call.
inline constexpr std::int16_t kGwClientVersion = 3500;
inline constexpr std::int16_t kGwTurnaroundVersion = 3501;

// Limits of the record's texts (characters).
inline constexpr std::size_t kGwNameMax = 23;
inline constexpr std::size_t kGwUserIdMax = 15;
inline constexpr std::size_t kGwPasswordMax = 12;
inline constexpr std::size_t kGwSettingsNameMax = 255;
inline constexpr std::size_t kGwExtensionMax = 31;

struct GatewayRecord {
    std::string name;                                 // at most 23 characters
    std::vector<GatewayTimetableEntry> timetable;
    std::uint32_t nextRun = 0;                        // server time; 0 = not scheduled
    std::string loginUser;                            // at most 15
    std::string loginPassword;                        // at most 12; never logged
    std::string accountName;                          // at most 15: the mailbox account
    std::int32_t sessionNumber = 0;                   // below 1: any suitable session
    std::int32_t connType = kGwConnTCP;
    std::uint16_t demandThreshold = 0;
    std::uint32_t demandCount = 0;
    std::uint16_t urgentThreshold = 0;
    std::uint32_t urgentCount = 0;
    std::uint8_t options1 = 0;                        // bit 7: confirm by update
    std::uint8_t options2 = 0;                        // bits 0,1 periodic poll; bit 2 no multi-site
    std::uint16_t retryLimit = 0;
    std::uint16_t remoteLimit = 50;
    std::uint32_t retryDelay = 0;                     // seconds
    std::string primarySettings;                      // settings document names, at most 255
    std::string alternateSettings;
    std::string dbExtension;                          // at most 31: the database extension that
                                                      // answers the partner's query (ObjID -4)
    std::uint16_t passMode = 0;
    std::uint16_t intervalCount = 0;                  // interval = count x unit seconds
    std::uint16_t intervalUnit = 0;
    std::uint16_t switch1000 = 0;
    std::uint16_t switch4000 = 0;
    std::uint16_t runAtStart = 0;                     // force a run at start-up
    std::uint16_t runBeforeShutdown = 0;              // a last run before the server stops
    std::uint16_t runNow = 0;                         // the definition asks for a run now
    std::uint32_t downloadLimit = 0;                  // bytes; 0 = none
    std::int32_t slotState = kGwSlotFree;
    std::uint32_t accountUserId = 0;                  // link value of the gateway's own entry
    std::int16_t mailboxVolume = 0;
    std::uint32_t mailboxId = 0;
    std::int32_t runReason = kGwScheduled;
    std::uint8_t requestBits = 0;
    std::uint32_t siteId = 0;                         // the partner's site
    std::int32_t retryCount = 0;
    bool temporary = false;                           // made for an incoming call
    std::int32_t session = -1;                        // the session running it
    std::int32_t stopReason = kGwStopNone;            // set on the running session
};

// What the table asks of the running server.
class GatewayServices {
public:
    virtual ~GatewayServices() = default;
    // A free session suited to the record's connection type (its session number when
    // set): the session number, or -1 when none.
    virtual int FindSession(const GatewayRecord& record) = 0;
    // Starts the gateway run of table index on session: 0 or the start's result.
    virtual Result StartSession(int session, int index) = 0;
    // An error-log line with its code (0: none).
    virtual void LogError(const std::string& text, Result code) = 0;
    // A debug line.
    virtual void Debug(const std::string& text) = 0;
    // A notice to the administrator from string list and form, with the code.
    virtual void NotifyAdmin(int list, int form, Result code) = 0;
    // Creates the gateway's mailbox account when missing: 0, 1080 when the name belongs
    // to another kind of account, or the creation's result; fills volume, id and user id.
    virtual Result EnsureAccount(GatewayRecord& record) { return 0; }
};

// The wait-free next run of a record from now (server time): the earliest of its
// timetable windows and its interval; 0 when it has neither.
std::uint32_t GatewayNextRun(const GatewayRecord& record, std::uint32_t now);
// The client options the scheduler gives a run of the record.
std::uint32_t GatewayClientOptions(const GatewayRecord& record);
// The word of a connection type in the gateway list ("LAN" ... "Doc"; "?" out of range).
const char* GatewayConnWord(std::int32_t connType);
// Whether a session of a line kind suits a gateway of connection type t (the table of
// line kinds): answering = the line answers calls, free = no user, waiting = the session
// waits for a call, pendingCall = a call is being set up, lineState = the line's state.
bool GatewaySessionSuits(std::int32_t lineKind, std::int32_t t, bool answering, bool free, bool waiting,
                         bool pendingCall, std::int32_t lineState);

// A session line as the scheduler sees it when it looks for one to run a gateway on.
struct GatewayLine {
    std::int32_t number = 0;     // the session number a definition names
    std::int32_t lineKind = 0;
    bool answering = false;      // the line answers calls (else it dials out)
    bool free = false;           // no peer and no user on it
    bool waiting = false;        // the session's task waits for a call or a connection
    bool pendingCall = false;    // a call is being set up on it
    std::int32_t lineState = 0;
};

// The session a due gateway runs on: the number of the first line that suits its
// connection type (only the definition's session when it names one), or -1 when none does
// now. A named session that does not exist, or whose line can never carry the type, also
// sets *illegal.
int GatewayPickSession(const GatewayRecord& record, const std::vector<GatewayLine>& lines, bool* illegal);

class GatewayTable {
public:
    // Allocates capacity free slots: 0, or 1002 (logged "Gateways").
    Result Init(int capacity, GatewayServices* services);
    int Capacity() const { return int(slots_.size()); }
    // The used count: the highest used index + 1.
    int Count() const { return used_; }
    // The record of a slot (any state); null out of range.
    GatewayRecord* At(int index);

    // Copies record (null: a blank one) into the first free slot, state idle: the index,
    // -1 when the table is full.
    int Add(const GatewayRecord* record);
    // The in-use, not temporary record of that name (case-insensitive): the index or -1.
    int Lookup(const std::string& name) const;
    // Defines (or redefines) a gateway: 0; 1018 table full; 1016 a text over its limit;
    // the account's result (logged "Error %d Creating gateway %s's mailbox").
    Result Define(const GatewayRecord& definition, std::uint32_t now);
    // Renames: 0; 1003 not found; 1080 the new name is taken; 1016 too long.
    Result Rename(const std::string& oldName, const std::string& newName);
    // Frees the record: 0, or 1003 ("Gateway not found: %s").
    Result Delete(const std::string& name);
    // The in-use record for a partner site id: the index or -1.
    int FindBySiteID(std::uint32_t siteId) const;
    // The record whose mailbox is volume/id: the index, or -1 (1048 for callers).
    int FindByMailbox(std::int16_t volume, std::uint32_t id) const;
    // The remote limit of the gateway of that mailbox (50 when none).
    int RemoteLimit(std::int16_t volume, std::uint32_t id) const;
    // The first in-use gateway of connection type 6: the index or -1.
    int FindDocType() const;
    // The next in-use gateway after start that has a site id, takes part in multi-site and is
    // not the partner of exceptIndex: the index or -1.
    int NextForSync(int start, int exceptIndex) const;

    // Counts one message (and one urgent message) queued for the record; a reached
    // threshold makes it due now with reason Demand and runs the scheduler.
    void MailArrived(int index, bool urgent, std::uint32_t now);
    // MailArrived for the gateway of mailbox volume/id: 0, or 1048 when none.
    Result NewMail(std::int16_t volume, std::uint32_t id, bool urgent, std::uint32_t now);
    // MailArrived without urgency for every gateway of the periodic poll.
    void PollAll(std::uint32_t now);
    // Makes the gateway due now with reason Forced and runs the scheduler: 0, 1082 none.
    Result ForceRun(int index, std::uint32_t now);
    // Starts the record's schedule over: its retries, waiting requests and demand counts are
    // cleared and its next run is computed again from its timetable. 0; 1082 when absent; 1020
    // while it runs (its run keeps its state).
    Result Reset(int index, std::uint32_t now);
    // Sets request bit 1: 0 or 1082 when absent.
    Result RequestRun(const std::string& name);
    // stop: sets stop reason 4 on the gateway's run; else forces a run now. An empty name
    // means every gateway. 0, or 1003 when absent.
    Result SetStopFlag(const std::string& name, bool stop, std::uint32_t now);
    // Starts every idle record whose next run time has passed.
    void Scheduler(std::uint32_t now);
    // A run's start failed with code on the record: counts a retry (none for 1090 and 3010)
    // and reschedules; at the retry limit logs, notifies (1250/829) and recomputes.
    void StartFailed(int index, Result code, std::uint32_t now);
    // A run started: logs "Gateway %s start (%s)" and, unless scheduled, recomputes.
    // The run's line could not be opened (code): the record is idle again and retried as
    // a failed start is.
    void OpenFailed(int index, Result code, std::uint32_t now);
    void StartSucceeded(int index, std::uint32_t now);
    // The run ended with result and stop reason: logs and notifies as its end asks, then
    // sets the record idle or frees a temporary one.
    void Completed(int index, Result result, std::int32_t stopReason);
    // An incoming gateway call from callerName on session: the index of the record that runs
    // it (a temporary one when none matches and allowed), -1 when the table is full.
    int TwoWay(const std::string& callerName, int session, bool callerIsGateway);
    // A partner's gateway logged in here as callerName: this server's idle gateway whose account
    // that is runs now with reason TwoWay when mail waits for the partner (its demand or urgent
    // count is not 0), so the mail goes both ways; a personal server calling (callerHoldsMail)
    // may hold mail for here that this side cannot count, so its call always takes the run back.
    // The index started, or -1.
    int CalledIn(const std::string& callerName, std::uint32_t now, bool callerHoldsMail = false);
    // The console list of the first count (all when 0) records.
    std::vector<std::string> List() const;

private:
    void Recompute(GatewayRecord& g, std::uint32_t now);
    std::vector<GatewayRecord> slots_;
    int used_ = 0;
    GatewayServices* services_ = nullptr;
};

}  // namespace tw::mta
