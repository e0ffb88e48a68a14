/*
 * Keeps a table of gateway records and decides when a gateway runs and on which session. An idle
 * record waits until its nextRun is reached; Scheduler then obtains a session, marks the record
 * running and starts it, and the outcome comes back through OpenFailed, StartSucceeded or
 * Completed. Mail that reaches a threshold, a forced run and a call from the other side take the
 * same path by moving nextRun just before now and calling Scheduler. Init has to come first
 * because it sizes the slots, and used_ bounds the scans, so adding and removing records must keep
 * it right.
 */
#include "tw/mta/GatewayTable.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <new>

#include "GwFormat.h"
#include "tw/sessions/ServerTime.h"

namespace tw::mta {

namespace {

constexpr std::int64_t kDay = 86400;


// Letter case does not matter, so "Paris" and "PARIS" name one gateway. The comparison stops at
// the first NUL, as strcasecmp takes C strings.
bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

const char* ReasonWord(std::int32_t reason) {
    static const char* const kWords[] = {"Scheduled", "Demand", "TwoWay", "Forced"};
    // A number outside the table reads as "Scheduled", so a log line can be written whatever the
    // record holds.
    return reason >= 0 && reason < 4 ? kWords[reason] : "Scheduled";
}

// The name is the one text that must not be empty; the others are only bounded. The login user and
// the account name share one limit.
bool TextsFit(const GatewayRecord& g) {
    return g.name.size() <= kGwNameMax && !g.name.empty() && g.loginUser.size() <= kGwUserIdMax &&
           g.loginPassword.size() <= kGwPasswordMax && g.accountName.size() <= kGwUserIdMax &&
           g.primarySettings.size() <= kGwSettingsNameMax && g.alternateSettings.size() <= kGwSettingsNameMax &&
           g.dbExtension.size() <= kGwExtensionMax;
}

// Seconds from nowSec (of the day) to the next run of one timetable entry, or -1.
std::int64_t EntryWait(const GatewayTimetableEntry& e, std::int64_t nowSec, int today) {
    // Kind 1 is a daily entry and kind 2 a weekly one. Zero or negative runs have to be turned
    // away here, since runs is a divisor further down.
    if ((e.kind != 1 && e.kind != 2) || e.runs <= 0) return -1;
    std::int64_t start = (std::int64_t(e.startHour) * 60 + e.startMinute) * 60;
    std::int64_t end = (std::int64_t(e.endHour) * 60 + e.endMinute) * 60;
    // A window may end at 24:00, which is 86400, but it cannot start there.
    if (start < 0 || start >= kDay || end < 0 || end > kDay) return -1;
    bool weekly = e.kind == 2;
    if (weekly && (e.day < 1 || e.day > 7)) return -1;
    if (weekly && e.day != today) {
        // Days are numbered 1 to 7 and wrap: from day 6 to day 2 is 2 + 7 - 6 = 3 days. With a
        // start at 08:00 and now at 10:00 the wait is 3 * 86400 + 28800 - 36000 = 252000 seconds.
        int days = e.day > today ? e.day - today : e.day + 7 - today;
        return days * kDay + start - nowSec;
    }
    // An end before the start means a window over midnight. For 22:00 to 02:00 the length is 86400
    // - 79200 + 7200 = 14400 seconds, and 4 runs in it make a step of 3600.
    bool crosses = end < start;
    std::int64_t length = crosses ? kDay - start + end : end - start;
    // Whole minutes per step, as the window is kept in minutes.
    std::int64_t step = (length / 60 / e.runs) * 60;
    // The step is zero when there are more runs than minutes in the window; then just the start
    // time counts.
    if (step > 0) {
        // The time one step ahead has to lie in the window, start included and end excluded. With
        // 08:00 to 12:00 and 4 runs, 09:30 gives 3600 for a run at 10:30, while 11:30 would lead
        // to 12:30 and falls through to the next start.
        std::int64_t t = (nowSec + step) % kDay;
        bool inside = crosses ? (t >= start || t < end) : (t >= start && t < end);
        if (inside) return step;
    }
    // A start equal to nowSec counts as past, so the wait is never zero. For a daily start at
    // 08:00 seen at 12:00 it is 86400 - 43200 + 28800 = 72000 seconds.
    if (start > nowSec) return start - nowSec;
    return (weekly ? 7 * kDay : kDay) - nowSec + start;
}

}  // namespace

// Takes the shortest wait among the timetable entries and the plain interval. The result 0 is
// reserved for "no run planned", and Scheduler passes over such a record.
std::uint32_t GatewayNextRun(const GatewayRecord& record, std::uint32_t now) {
    sessions::CalendarFields f{};
    sessions::MacSecondsToDate(now, &f);
    std::int64_t nowSec = (std::int64_t(f.hour) * 60 + f.minute) * 60 + f.second;
    std::int64_t best = -1;
    for (const GatewayTimetableEntry& e : record.timetable) {
        std::int64_t w = EntryWait(e, nowSec, f.dayOfWeek);
        if (w > 0 && (best < 0 || w < best)) best = w;
    }
    // Widened before the multiplication so that the product cannot overflow 32 bits. An interval
    // of 30 units of 60 seconds gives 1800 and wins over a timetable wait of 7200.
    std::int64_t interval = std::int64_t(record.intervalCount) * record.intervalUnit;
    if (interval > 0 && (best < 0 || interval < best)) best = interval;
    if (best < 0) return 0;
    std::uint32_t next = now + std::uint32_t(best);
    // The 32-bit sum may wrap to exactly 0, which would read as no run at all, so it is moved on
    // by one second.
    return next == 0 ? 1 : next;
}

std::uint32_t GatewayClientOptions(const GatewayRecord& g) {
    // The base is 0x20400, and switch1000 adds 0x1000 to it. The tests below just set further
    // bits, so their order does not matter.
    std::uint32_t o = g.switch1000 ? 0x21400 : 0x20400;
    if (g.options1 & 0x80) o |= kGwOptConfirmByUpdate;
    if (g.switch4000) o |= kGwOptPass2;
    if (g.passMode == 1) o |= 0x8000;
    if (g.passMode == 2) o |= kGwOptPass4 | kGwOptPass3 | kGwOptPass5;
    return o;
}

// The connection number is the index, so a new type needs its word at its own position and a
// higher bound. Other numbers show as "?".
const char* GatewayConnWord(std::int32_t t) {
    static const char* const kWords[] = {"LAN", "Mdm", "Ser", "CTB", "TCP", "IPX", "Doc"};
    return t >= 0 && t < 7 ? kWords[t] : "?";
}

bool GatewaySessionSuits(std::int32_t lineKind, std::int32_t t, bool answering, bool free, bool waiting,
                         bool pendingCall, std::int32_t lineState) {
    // Doc counts as serial here because it is none of the three network types; that is why line
    // kind 2 has to let it in by name.
    bool serial = !(t == kGwConnLAN || t == kGwConnTCP || t == kGwConnIPX);
    switch (lineKind) {
        case 0:
        case 4:
            // A line that does not answer takes a modem gateway, which needs it free and without a
            // pending call. An answering line takes a serial gateway while it waits.
            if (!answering) return t == kGwConnModem && free && !pendingCall;
            return t == kGwConnSerial && waiting;
        case 2:
            return (!serial || t == kGwConnDoc) && waiting && lineState != 15;
        case 3:
            // The toolbox line's connection tools do not exist here: no gateway runs on it.
        default:
            return false;
    }
}

// Returns the number of a line that can carry the gateway now, or -1. A sessionNumber of 1 or more
// ties the gateway to that line; below 1, the first suitable line in list order is taken and
// illegal stays false.
int GatewayPickSession(const GatewayRecord& record, const std::vector<GatewayLine>& lines, bool* illegal) {
    *illegal = false;
    const std::int32_t t = record.connType;
    auto suits = [t](const GatewayLine& l) {
        return GatewaySessionSuits(l.lineKind, t, l.answering, l.free, l.waiting, l.pendingCall, l.lineState);
    };
    if (record.sessionNumber >= 1) {
        for (const GatewayLine& l : lines) {
            if (l.number != record.sessionNumber) continue;
            if (suits(l)) return l.number;
            // Busy now: the gateway stays due. A line that could never carry it is a fault.
            GatewayLine idle = l;
            // The copy gets the most favourable state while its kind and its answering mode stay.
            // A modem gateway tied to a non-answering line of kind 0 that is in use passes this
            // second test, so it merely waits; tied to an answering line it fails and is reported
            // as illegal.
            idle.free = idle.waiting = true;
            idle.pendingCall = false;
            idle.lineState = 0;
            *illegal = !suits(idle);
            return -1;
        }
        *illegal = true;
        return -1;
    }
    for (const GatewayLine& l : lines)
        if (suits(l)) return l.number;
    return -1;
}

// Drops whatever the table held. The services pointer is kept, so the object must outlive the
// table's use of it, and it may be null. A capacity of zero or less gives an empty table in which
// Add finds no slot.
Result GatewayTable::Init(int capacity, GatewayServices* services) {
    services_ = services;
    used_ = 0;
    try {
        slots_.assign(capacity > 0 ? std::size_t(capacity) : 0, GatewayRecord{});
    } catch (const std::bad_alloc&) {
        if (services_) services_->LogError("Gateways", 1002);
        return 1002;
    }
    return 0;
}

// The bound is the whole table and not used_, so the result can be a free slot: callers check
// slotState where that matters. The pointer holds until Init assigns the slots anew.
GatewayRecord* GatewayTable::At(int index) {
    return index >= 0 && index < int(slots_.size()) ? &slots_[std::size_t(index)] : nullptr;
}

// Takes the lowest free slot, so the indexes of other records never shift. State, session and
// request bits are set here whatever the given record says. Returns -1 when no slot is free.
int GatewayTable::Add(const GatewayRecord* record) {
    for (int i = 0; i < int(slots_.size()); ++i) {
        GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState != kGwSlotFree) continue;
        g = record ? *record : GatewayRecord{};
        g.slotState = kGwSlotIdle;
        g.session = -1;
        g.requestBits = 0;
        // used_ is one past the highest slot taken; filling a gap lower down leaves it as it is.
        if (i + 1 > used_) used_ = i + 1;
        return i;
    }
    return -1;
}

// Temporary records are passed over, so one made for a caller cannot be redefined, renamed or
// deleted by name.
int GatewayTable::Lookup(const std::string& name) const {
    for (int i = 0; i < used_; ++i) {
        const GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState != kGwSlotFree && !g.temporary && SameName(g.name, name)) return i;
    }
    return -1;
}

// Puts the record back on its plain schedule and forgets earlier failures. The mail counts are
// left alone; callers that want them cleared do it themselves.
void GatewayTable::Recompute(GatewayRecord& g, std::uint32_t now) {
    g.nextRun = GatewayNextRun(g, now);
    g.runReason = kGwScheduled;
    g.retryCount = 0;
}

Result GatewayTable::Define(const GatewayRecord& def, std::uint32_t now) {
    if (!TextsFit(def)) return 1016;
    int index = Lookup(def.name);
    GatewayRecord g = def;
    if (services_) {
        // The account comes before any change to the table, so a failure here leaves the old
        // definition standing. Codes 1080 and 1030 go back to the caller without a log entry.
        if (Result r = services_->EnsureAccount(g)) {
            if (r != 1080 && r != 1030)
                services_->LogError(GwFormat("Error %d Creating gateway %s's mailbox", int(r), def.name.c_str()), r);
            return r;
        }
    }
    if (index >= 0) {
        GatewayRecord& old = slots_[std::size_t(index)];
        // A redefinition keeps the run in progress and its counts.
        g.slotState = old.slotState;
        g.session = old.session;
        g.demandCount = old.demandCount;
        g.urgentCount = old.urgentCount;
        old = g;
    } else {
        index = Add(&g);
        if (index < 0) return 1018;
    }
    GatewayRecord& stored = slots_[std::size_t(index)];
    stored.nextRun = GatewayNextRun(stored, now);
    // Has to follow the line above, since ForceRun replaces the nextRun computed there.
    if (def.runNow) ForceRun(index, now);
    return 0;
}

Result GatewayTable::Rename(const std::string& oldName, const std::string& newName) {
    int i = Lookup(oldName);
    if (i < 0) return 1003;
    if (newName.empty() || newName.size() > kGwNameMax) return 1016;
    int other = Lookup(newName);
    // Finding the record itself is allowed, so a rename may change nothing but the letter case, as
    // from "paris" to "Paris".
    if (other >= 0 && other != i) return 1080;
    slots_[std::size_t(i)].name = newName;
    return 0;
}

// Clears the slot, then pulls used_ back over the free slots at the end: with slots 0 and 2 taken,
// deleting slot 2 takes used_ from 3 to 1.
Result GatewayTable::Delete(const std::string& name) {
    int i = Lookup(name);
    if (i < 0) {
        if (services_) services_->Debug(GwFormat("Gateway not found: %s\n", name.c_str()));
        return 1003;
    }
    slots_[std::size_t(i)] = GatewayRecord{};
    while (used_ > 0 && slots_[std::size_t(used_ - 1)].slotState == kGwSlotFree) --used_;
    return 0;
}

int GatewayTable::FindBySiteID(std::uint32_t siteId) const {
    // Zero stands for no site; without this test it would match the first gateway that has no site
    // id.
    if (siteId == 0) return -1;
    for (int i = 0; i < used_; ++i) {
        const GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState != kGwSlotFree && !g.temporary && g.siteId == siteId) return i;
    }
    return -1;
}

// Unlike Lookup this finds temporary records too. Volume and id must both match.
int GatewayTable::FindByMailbox(std::int16_t volume, std::uint32_t id) const {
    for (int i = 0; i < used_; ++i) {
        const GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState != kGwSlotFree && g.mailboxVolume == volume && g.mailboxId == id) return i;
    }
    return -1;
}

int GatewayTable::RemoteLimit(std::int16_t volume, std::uint32_t id) const {
    int i = FindByMailbox(volume, id);
    // A mailbox that belongs to no gateway gets a limit of 50.
    return i < 0 ? 50 : slots_[std::size_t(i)].remoteLimit;
}

int GatewayTable::FindDocType() const {
    for (int i = 0; i < used_; ++i) {
        const GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState != kGwSlotFree && g.connType == kGwConnDoc) return i;
    }
    return -1;
}

// Works as a cursor: begin at 0, then pass the last result plus one until -1 comes back. Temporary
// records, those without a site id and those with bit 4 in options2 are left out.
int GatewayTable::NextForSync(int start, int exceptIndex) const {
    for (int i = start < 0 ? 0 : start; i < used_; ++i) {
        const GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState == kGwSlotFree || g.temporary || g.siteId == 0 || (g.options2 & 4)) continue;
        if (i == exceptIndex) continue;
        return i;
    }
    return -1;
}

void GatewayTable::MailArrived(int index, bool urgent, std::uint32_t now) {
    GatewayRecord* g = At(index);
    if (!g || g->slotState == kGwSlotFree) return;
    ++g->demandCount;
    if (urgent) ++g->urgentCount;
    // A threshold of zero is switched off. An urgent message counts in both totals, so with
    // thresholds 5 and 1 a single urgent one makes the gateway due.
    bool due = (g->demandThreshold && g->demandCount >= g->demandThreshold) ||
               (g->urgentThreshold && g->urgentCount >= g->urgentThreshold);
    if (!due) return;
    // A running gateway keeps its next time and its reason; the message has been counted all the
    // same.
    if (g->slotState == kGwSlotIdle) {
        g->nextRun = now - 1;
        g->runReason = kGwDemand;
    }
    Scheduler(now);
}

Result GatewayTable::NewMail(std::int16_t volume, std::uint32_t id, bool urgent, std::uint32_t now) {
    int i = FindByMailbox(volume, id);
    if (i < 0) return 1048;
    MailArrived(i, urgent, now);
    return 0;
}

// A poll counts as one ordinary message, so it leads to a run through the thresholds alone.
void GatewayTable::PollAll(std::uint32_t now) {
    for (int i = 0; i < used_; ++i)
        if (slots_[std::size_t(i)].slotState != kGwSlotFree && (slots_[std::size_t(i)].options2 & 3))
            MailArrived(i, false, now);
}

// Zero means the gateway was made due, not that it started: without a session it stays due for a
// later pass of Scheduler.
Result GatewayTable::ForceRun(int index, std::uint32_t now) {
    GatewayRecord* g = At(index);
    if (!g || g->slotState == kGwSlotFree) return 1082;
    // Asked for while a run goes, the forced run follows it: what was written meanwhile may come
    // too late for the run going.
    g->nextRun = now - 1;
    g->runReason = kGwForced;
    Scheduler(now);
    return 0;
}

Result GatewayTable::Reset(int index, std::uint32_t now) {
    GatewayRecord* g = At(index);
    if (!g || g->slotState == kGwSlotFree) return 1082;
    // A running record is refused, since its counts and reasons belong to the run.
    if (g->slotState == kGwSlotRunning) return 1020;
    g->requestBits = 0;
    g->stopReason = kGwStopNone;
    g->demandCount = 0;
    g->urgentCount = 0;
    Recompute(*g, now);
    return 0;
}

// Sets the bit and nothing else; neither nextRun nor the scheduler is touched.
Result GatewayTable::RequestRun(const std::string& name) {
    int i = Lookup(name);
    if (i < 0) return 1082;
    slots_[std::size_t(i)].requestBits |= kGwRequestRun;
    return 0;
}

// An empty name addresses every gateway in use, temporary ones included, while a given name skips
// the temporary ones. With stop false the call forces runs instead.
Result GatewayTable::SetStopFlag(const std::string& name, bool stop, std::uint32_t now) {
    bool any = false;
    for (int i = 0; i < used_; ++i) {
        GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState == kGwSlotFree || (!name.empty() && (g.temporary || !SameName(g.name, name)))) continue;
        any = true;
        if (stop) {
            g.requestBits |= kGwRequestStop;
            if (g.slotState == kGwSlotRunning) g.stopReason = kGwStopRequested;
        } else {
            // A forced run, as ForceRun makes it: asked for during a run, it follows that run.
            g.nextRun = now - 1;
            g.runReason = kGwForced;
        }
    }
    if (!any) return 1003;
    // Called once after the loop, so that the matching records are all due before the first one
    // starts.
    if (!stop) Scheduler(now);
    return 0;
}

void GatewayTable::Scheduler(std::uint32_t now) {
    for (int i = 0; i < used_; ++i) {
        GatewayRecord& g = slots_[std::size_t(i)];
        // Both 0 and a time still ahead keep a record out. ServerTimeBefore does the comparison
        // instead of a plain less-than.
        if (g.slotState != kGwSlotIdle || g.nextRun == 0 || sessions::ServerTimeBefore(now, g.nextRun)) continue;
        if (g.connType == kGwConnCTB) {
            // No line can carry it: said once per due time, then the next window.
            if (services_)
                services_->LogError(GwFormat("Gateway %s: CTB connections are not available", g.name.c_str()), 4009);
            Recompute(g, now);
            continue;
        }
        int session = services_ ? services_->FindSession(g) : -1;
        if (session < 0) {
            if (services_) services_->Debug("No available sessions for gateway to run\n");
            // nextRun stays in the past, so the next pass tries this gateway again.
            continue;
        }
        // The record has to be complete before StartSession, as that call gets its index and
        // OpenFailed undoes this state when it fails.
        g.slotState = kGwSlotRunning;
        g.session = session;
        g.stopReason = kGwStopNone;
        g.demandCount = 0;
        g.urgentCount = 0;
        std::int32_t reason = g.runReason;
        // The next regular time is fixed at the start of the run, while runReason goes on saying
        // why this run began, which StartSucceeded reads.
        g.nextRun = GatewayNextRun(g, now);
        g.runReason = reason;
        if (Result r = services_->StartSession(session, i)) OpenFailed(i, r, now);
    }
}

void GatewayTable::StartFailed(int index, Result code, std::uint32_t now) {
    GatewayRecord* g = At(index);
    if (!g) return;
    // These two codes are neither retried nor logged; the gateway just waits for its next regular
    // time.
    if (code != 1090 && code != 3010) {
        ++g->retryCount;
        // With a retryLimit of 3 the first and second failures set a new try about retryDelay
        // seconds ahead. The third is logged and reported to the administrator, and Recompute then
        // clears the count.
        if (g->retryCount < g->retryLimit) {
            g->nextRun = now - 1 + g->retryDelay;
            return;
        }
        if (services_) {
            services_->LogError(GwFormat("Gateway %s could not be started", g->name.c_str()), code);
            services_->NotifyAdmin(1250, 829, code);
        }
    }
    Recompute(*g, now);
}

void GatewayTable::OpenFailed(int index, Result code, std::uint32_t now) {
    GatewayRecord* g = At(index);
    if (!g) return;
    // The record must be idle again before StartFailed sets its next time, or Scheduler would pass
    // it over.
    g->slotState = kGwSlotIdle;
    g->session = -1;
    StartFailed(index, code, now);
}

void GatewayTable::StartSucceeded(int index, std::uint32_t now) {
    GatewayRecord* g = At(index);
    if (!g) return;
    // Logged before Recompute, which would replace the reason by kGwScheduled. Code 0 marks a line
    // that reports no error.
    if (services_) services_->LogError(GwFormat("Gateway %s start (%s)", g->name.c_str(), ReasonWord(g->runReason)), 0);
    if (g->runReason != kGwScheduled) Recompute(*g, now);
}

// Ends a run and frees the record for the next one. The reason logged is the argument, not the one
// stored in the record, and the name is written before a temporary record is wiped.
void GatewayTable::Completed(int index, Result result, std::int32_t stopReason) {
    GatewayRecord* g = At(index);
    if (!g || g->slotState == kGwSlotFree) return;
    if (services_) {
        if (result != 0) {
            services_->LogError("Gateway", result);
            services_->NotifyAdmin(1280, 832, result);
        }
        if (stopReason == kGwStopNoDisk) {
            services_->LogError("Gateway stopped. No disk space.", 0);
            services_->NotifyAdmin(1260, 831, 0);
        } else if (stopReason == kGwStopLoop) {
            services_->LogError("Gateway stopped. Loop detected.", 0);
        } else if (stopReason == kGwStopQueueLow) {
            services_->LogError("Gateway stopped. Message queue low.", 0);
        }
        services_->LogError(GwFormat("Gateway %s completed.", g->name.c_str()), 0);
    }
    // Just the stop request is spent; a run request made in the meantime survives.
    g->requestBits = std::uint8_t(g->requestBits & ~kGwRequestStop);
    g->session = -1;
    g->stopReason = kGwStopNone;
    if (g->temporary) {
        *g = GatewayRecord{};
        while (used_ > 0 && slots_[std::size_t(used_ - 1)].slotState == kGwSlotFree) --used_;
    } else {
        g->slotState = kGwSlotIdle;
    }
}

// Ties a session that already exists to a gateway record, so it does not go through Scheduler. The
// account name decides the match, and a caller without a record gets a temporary one unless it is
// itself a gateway.
int GatewayTable::TwoWay(const std::string& callerName, int session, bool callerIsGateway) {
    int index = -1;
    for (int i = 0; i < used_; ++i) {
        const GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState == kGwSlotIdle && !g.temporary && SameName(g.accountName, callerName)) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        if (callerIsGateway) return -1;
        GatewayRecord t;
        // Cut to the limits by hand, since Add does not check the lengths as Define does.
        t.name = callerName.substr(0, kGwNameMax);
        t.accountName = callerName.substr(0, kGwUserIdMax);
        t.loginUser = "_OY_SUH";
        t.temporary = true;
        index = Add(&t);
        if (index < 0) {
            if (services_) services_->LogError("Gateway table is full", 1018);
            return -1;
        }
    }
    GatewayRecord& g = slots_[std::size_t(index)];
    g.slotState = kGwSlotRunning;
    g.runReason = kGwTwoWay;
    g.session = session;
    g.stopReason = kGwStopNone;
    return index;
}

// Returns the index when the caller's gateway started at once, else -1. The first idle match
// decides, and with no mail waiting on either side nothing is started.
int GatewayTable::CalledIn(const std::string& callerName, std::uint32_t now, bool callerHoldsMail) {
    for (int i = 0; i < used_; ++i) {
        GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState != kGwSlotIdle || g.temporary || !SameName(g.accountName, callerName)) continue;
        if (g.demandCount == 0 && g.urgentCount == 0 && !callerHoldsMail) return -1;
        g.nextRun = now - 1;
        g.runReason = kGwTwoWay;
        Scheduler(now);
        // The state tells whether the pass above found a session and started it; a gateway that
        // did not start stays due.
        return g.slotState == kGwSlotRunning ? i : -1;
    }
    return -1;
}

// The first line gives the number of records in use. The bracket at the end of each further line
// shows the ordinary count against its threshold, then the urgent one.
std::vector<std::string> GatewayTable::List() const {
    std::vector<std::string> out;
    int n = 0;
    for (int i = 0; i < used_; ++i)
        if (slots_[std::size_t(i)].slotState != kGwSlotFree) ++n;
    out.push_back(GwFormat("%d Gateways\n", n));
    for (int i = 0; i < used_; ++i) {
        const GatewayRecord& g = slots_[std::size_t(i)];
        if (g.slotState == kGwSlotFree) continue;
        char when[32] = "-";
        // A record with no planned run shows "-" in place of a time.
        if (g.nextRun) {
            sessions::CalendarFields f{};
            sessions::MacSecondsToDate(g.nextRun, &f);
            std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
        }
        out.push_back(GwFormat("%-23s %-10lu %s/%s @%s [%u:%u,%u:%u]\n", g.name.c_str(), (unsigned long)g.siteId,
                             GatewayConnWord(g.connType), g.slotState == kGwSlotRunning ? "Run " : "Idle", when,
                             unsigned(g.demandCount), unsigned(g.demandThreshold), unsigned(g.urgentCount),
                             unsigned(g.urgentThreshold)));
    }
    return out;
}

}  // namespace tw::mta
