/*
 * Decides how mail for another site leaves this server, times the synchronisation with other sites
 * and writes its command text. MSRouteTable holds indirect routes, and the MSRoute functions
 * combine it with GatewayTable to turn a site or a stored name into a gateway index, -1 standing
 * for none. MSSchedule keeps the next full and demand times, with 0 meaning not scheduled.
 * MSSyncText builds a whole text in Directory or Routes, after which NextPiece is called until it
 * reports the last piece.
 */
#include "tw/mta/MultiSite.h"

#include <strings.h>

#include <cstdio>

#include "GwFormat.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/MsgCB.h"
#include "tw/sessions/ServerTime.h"

namespace tw::mta {

// Stores the rules that Check applies from now on. Routes already in the table are not tested
// again, so a caller that tightens the limit has to reload them.
void MSRouteTable::Configure(std::int32_t maxHops, std::function<bool(std::uint32_t)> gatewayHasSite) {
    maxHops_ = maxHops;
    gatewayHasSite_ = std::move(gatewayHasSite);
}

int MSRouteTable::FindBySiteID(std::uint32_t siteId) const {
    for (std::size_t i = 0; i < routes_.size(); ++i)
        if (routes_[i].siteId == siteId) return int(i);
    return -1;
}

int MSRouteTable::FindByName(const std::string& siteName) const {
    for (std::size_t i = 0; i < routes_.size(); ++i)
        if (strcasecmp(routes_[i].siteName.c_str(), siteName.c_str()) == 0) return int(i);
    return -1;
}

// Answers 1 for a route that must stay out. A limit of 0 or less means no limit; with a limit of
// 3, a route of 3 hops passes and one of 4 is refused.
int MSRouteTable::Check(const MSRoute& route) const {
    if (route.siteId == 0) return 1;
    if (gatewayHasSite_ && gatewayHasSite_(route.siteId)) return 1;
    if (maxHops_ > 0 && route.hops > maxHops_) return 1;
    return 0;
}

const char* MSRouteTable::Update(const MSRoute& route) {
    if (Check(route)) return "";
    int i = FindBySiteID(route.siteId);
    if (i < 0) {
        routes_.push_back(route);
        return "Add";
    }
    // An equal hop count replaces the stored route, so a new link or name at the same distance
    // gets through; with 2 hops stored, a route of 3 is ignored.
    if (route.hops > routes_[std::size_t(i)].hops) return "";
    routes_[std::size_t(i)] = route;
    return "Update";
}

int MSRouteTable::Delete(std::uint32_t siteId) {
    int i = FindBySiteID(siteId);
    if (i >= 0) routes_.erase(routes_.begin() + i);
    return i;
}

std::vector<std::string> MSRouteTable::List(const std::function<std::string(const MSRoute&)>& gatewayName) const {
    std::vector<std::string> out;
    out.push_back(GwFormat("%ld routes\n", long(routes_.size())));
    for (const MSRoute& r : routes_)
        out.push_back(GwFormat("%-23s %-10lu %-3d [%s]\n", r.siteName.c_str(), (unsigned long)r.siteId, int(r.hops),
                               gatewayName ? gatewayName(r).c_str() : ""));
    return out;
}

int MSRouteGateway(GatewayTable& gateways, const MSRoute& route) {
    // Link 0 names no mailbox and is refused first, so it cannot match a gateway whose mailboxId
    // is 0.
    if (route.link == 0) return -1;
    for (int i = 0; i < gateways.Count(); ++i) {
        const GatewayRecord* g = gateways.At(i);
        if (g && g->slotState != kGwSlotFree && !g->temporary && g->mailboxVolume == std::int16_t(route.volume) &&
            g->mailboxId == route.link)
            return i;
    }
    return -1;
}

int MSRouteKind(GatewayTable& gateways, const MSRouteTable& routes, std::uint32_t siteId, std::string* name) {
    if (siteId == 0) return kMSSiteUnknown;
    // A site's own gateway goes before any route to it.
    if (const GatewayRecord* g = gateways.At(gateways.FindBySiteID(siteId))) {
        if (name) *name = g->name;
        return kMSSiteGateway;
    }
    const int r = routes.FindBySiteID(siteId);
    if (r < 0) return kMSSiteUnknown;
    if (name) *name = routes.Routes()[std::size_t(r)].siteName;
    return kMSSiteRoute;
}

std::uint32_t MSRouteSiteID(GatewayTable& gateways, const MSRouteTable& routes, const std::string& siteName) {
    if (siteName.empty()) return 0;
    if (const GatewayRecord* g = gateways.At(gateways.Lookup(siteName)); g && g->siteId) return g->siteId;
    const int r = routes.FindByName(siteName);
    return r < 0 ? 0 : routes.Routes()[std::size_t(r)].siteId;
}

int MSRouteSiteLink(GatewayTable& gateways, const MSRouteTable& routes, std::uint32_t siteId, int* gateway) {
    *gateway = -1;
    const int kind = MSRouteKind(gateways, routes, siteId, nullptr);
    if (kind == kMSSiteGateway)
        *gateway = gateways.FindBySiteID(siteId);
    else if (kind == kMSSiteRoute)
        *gateway = MSRouteGateway(gateways, routes.Routes()[std::size_t(routes.FindBySiteID(siteId))]);
    // A route whose gateway cannot be found counts as unknown, so any other kind comes with a
    // *gateway of 0 or more.
    return *gateway < 0 ? kMSSiteUnknown : kind;
}

bool MSRouteGetAddress(const directory::ODEntry& entry, directory::RemoteStamp* address) {
    *address = directory::RemoteStamp{};
    if (entry.kind != directory::kODKindRemoteName && entry.kind != directory::kODKindRoute) return false;
    return directory::GetRemoteStamp(entry, address);
}

int MSRouteCarrier(GatewayTable& gateways, const MSRouteTable& routes, const directory::ODEntry& entry,
                   std::string* siteName) {
    directory::RemoteStamp stamp;
    if (!MSRouteGetAddress(entry, &stamp)) return -1;
    // The way to the site as it runs now goes first: routes change after a name was stored.
    int gateway = -1;
    if (MSRouteSiteLink(gateways, routes, stamp.site, &gateway) != kMSSiteUnknown) {
        if (siteName) MSRouteKind(gateways, routes, stamp.site, siteName);
        return gateway;
    }
    // No running way leads to the site: fall back on the gateway stored with the name, unless both
    // its parts are zero.
    if (stamp.gatewayId == 0 && stamp.gatewayNumber == 0) return -1;
    gateway = gateways.FindByMailbox(std::int16_t(stamp.gatewayId), stamp.gatewayNumber);
    const GatewayRecord* g = gateways.At(gateway);
    if (!g || g->temporary) return -1;
    if (siteName) *siteName = g->name;
    return gateway;
}

void MSRouteFillSession(GatewayTable& gateways, const MSRouteTable& routes, const MSRoute& route,
                        directory::NameID* entry) {
    RecipientEntryInit(route.siteName.c_str(), MSRouteKind(gateways, routes, route.siteId, nullptr), *entry);
    entry->number = std::uint16_t(route.volume);
    entry->id = route.id;
    SetEntryLink(*entry, route.link);
}

// Units 0, 1 and 2 are minutes, hours and days; another unit leaves the count as seconds. The
// product is formed in 64 bits and held at 0xFFFFFFFF: 50000 days are 4320000000 seconds, too many
// for 32 bits.
std::uint32_t MSSchedule::PeriodSeconds(std::uint32_t count, int unit) {
    std::uint64_t n = count;
    switch (unit) {
        case 0: n *= 60; break;
        case 1: n *= 3600; break;
        case 2: n *= 86400; break;
        default: break;
    }
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(n);
}

void MSSchedule::Configure(bool fullOn, bool demandOn, std::uint32_t fullInterval, std::uint32_t demandDelay,
                           std::uint32_t now) {
    fullOn_ = fullOn;
    demandOn_ = demandOn;
    fullInterval_ = fullInterval;
    demandDelay_ = demandDelay;
    if (!demandOn_) nextDemand_ = 0;
    ComputeNextFull(now);
}

void MSSchedule::ComputeNextFull(std::uint32_t now) {
    if (!fullOn_ || fullInterval_ == 0) {
        nextFull_ = 0;
        return;
    }
    sessions::CalendarFields f{};
    sessions::MacSecondsToDate(now, &f);
    std::uint32_t t = now - std::uint32_t((f.hour * 60 + f.minute) * 60 + f.second);
    // Steps of the interval from midnight: as many as lie at or before now, plus one.
    std::uint32_t since = now - t;
    // At 10:30 with an interval of 4 hours, since is 37800, 37800 / 14400 is 2, and 3 * 14400
    // gives 12:00. Exactly at 12:00 the result is 16:00, so a run that has just come due is not
    // set again for the same moment.
    t += (since / fullInterval_ + 1) * fullInterval_;
    // 0 is kept for not scheduled, so a sum that wraps to 0 becomes 1.
    nextFull_ = t == 0 ? 1 : t;
}

// The first request fixes the time and later ones join it, so a steady flow of changes cannot keep
// pushing the run back.
void MSSchedule::ScheduleDemand(std::uint32_t now) {
    if (demandOn_ && nextDemand_ == 0) {
        nextDemand_ = now + demandDelay_;
        if (nextDemand_ == 0) nextDemand_ = 1;
    }
}

// Answers a bit mask: 1 for full, 2 for demand, 3 for both. Asking uses up what is due: the full
// run moves to its next step after now, so steps missed meanwhile give one run, and the demand
// time is cleared for the next ScheduleDemand.
int MSSchedule::CheckDue(std::uint32_t now) {
    int due = 0;
    if (nextFull_ && !sessions::ServerTimeBefore(now, nextFull_)) {
        due |= 1;
        ComputeNextFull(now);
    }
    if (nextDemand_ && !sessions::ServerTimeBefore(now, nextDemand_)) {
        due |= 2;
        nextDemand_ = 0;
    }
    return due;
}

std::uint32_t MSSyncCutoff(std::uint32_t now, std::uint32_t days) {
    return days == 0 ? 0 : now - days * 86400u;
}

bool MSNameHasBadChars(const std::string& name) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // count as control characters, and accented names would be refused.
    for (unsigned char c : name)
        if (c == '"' || c < 0x20 || c == 0x7F) return true;
    return false;
}

Result MSPasswordLine(const std::string& password, std::string* line) {
    for (char c : password)
        if (c == '\r' || c == '\n' || c == '"') return 1016;
    // A password with a blank (or one that opens with a quote) travels quoted, as one word.
    bool quote = password.find(' ') != std::string::npos || password.find('\t') != std::string::npos ||
                 (!password.empty() && password[0] == '\'');
    *line = "PW " + (quote ? "\"" + password + "\"" : password) + "\r";
    return 0;
}

void MSSyncText::Directory(std::uint32_t siteId, const std::vector<MSSyncUser>& users,
                           const std::vector<std::uint32_t>& volumeValues) {
    text_ = "XS " + std::to_string(siteId) + "\r";
    for (const MSSyncUser& u : users) {
        if ((u.kind != 1 && u.kind != 5) || (u.flags & 1)) continue;
        // Names are written between quotes without escaping, so a user with a bad character in one
        // of them is left out whole rather than breaking the line.
        if (MSNameHasBadChars(u.name) || MSNameHasBadChars(u.initials) || MSNameHasBadChars(u.firstName)) continue;
        text_ += "AN \"" + u.name + "\" \"" + u.initials + "\" \"" + u.firstName + "\" \"\" " +
                 std::to_string(u.number) + "\r";
    }
    text_ += "DELALL remote " + std::to_string(siteId) + " +t\r";
    // Volume 1 is the system volume; the others are listed from index 2.
    for (std::size_t i = 2; i < volumeValues.size(); ++i)
        if (volumeValues[i] != 1) text_ += "LC " + std::to_string(volumeValues[i]) + "\r";
    at_ = 0;
}

Result MSSyncText::Routes(std::uint32_t siteId, const std::string& password, std::int32_t remoteLimit,
                          const std::vector<MSSyncSite>& sites) {
    // Cleared before the password is checked, so after a refusal NextPiece has nothing to send
    // instead of an earlier text.
    text_.clear();
    at_ = 0;
    std::string pw;
    if (Result r = MSPasswordLine(password, &pw)) return r;
    text_ = pw + "XS " + std::to_string(siteId) + "\r";
    for (const MSSyncSite& s : sites) {
        if (s.leadsBack || s.siteId == 0 || MSNameHasBadChars(s.name)) continue;
        text_ += "AR \"" + s.name + "\" " + std::to_string(s.siteId) + " " + std::to_string(remoteLimit + s.hops) + "\r";
    }
    text_ += "DELALL route " + std::to_string(siteId) + " +t\r";
    return 0;
}

bool MSSyncText::NextPiece(int capacity, std::string& piece, bool* last) {
    piece.clear();
    if (at_ >= text_.size() || capacity <= 0) {
        if (last) *last = at_ >= text_.size();
        return false;
    }
    std::size_t room = std::size_t(capacity);
    // With the text AB, return, CDEF, return and a capacity of 4, the pieces are AB with its
    // return, then CDEF, then the lone return.
    std::size_t end = at_;
    // Whole lines while they fit; a line longer than a piece is cut where the piece ends.
    while (end < text_.size()) {
        std::size_t eol = text_.find('\r', end);
        std::size_t next = eol == std::string::npos ? text_.size() : eol + 1;
        if (next - at_ > room) {
            // Nothing was taken yet, so this line alone is too long. Cutting it keeps each call
            // moving forward, where an empty piece would repeat for ever.
            if (end == at_) end = at_ + room;
            break;
        }
        end = next;
    }
    piece.assign(text_, at_, end - at_);
    at_ = end;
    if (last) *last = at_ >= text_.size();
    return true;
}

}  // namespace tw::mta
