// Multi-site routes and synchronisation texts. The route table holds, per site
// reached through a neighbour, the route with the fewest hops; sites reached by a
// gateway of their own never get a route. A synchronisation text is a script of
// batch-administration lines that describes this site's users, volumes and routes;
// the partner downloads it piece by piece and runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/NameID.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/RemoteStamp.h"

namespace tw::mta {

class GatewayTable;

// One route (44 bytes in the server's table).
struct MSRoute {
    std::string siteName;         // at most 23 characters
    std::int32_t hops = 0;
    std::uint32_t siteId = 0;
    std::int32_t volume = 0;      // the route's directory entry
    std::uint32_t id = 0;
    std::uint32_t link = 0;
};

class MSRouteTable {
public:
    // The maximum hop count (0: no limit) and whether a gateway serves a site id.
    void Configure(std::int32_t maxHops, std::function<bool(std::uint32_t siteId)> gatewayHasSite);
    // MSRouteUpdate: adds or replaces the route of its site; the word traced ("Add",
    // "Update"), or "" when the route was not taken (no site id, served by a gateway, too many
    // hops, or more hops than the route held).
    const char* Update(const MSRoute& route);
    // MSRouteDelete: removes the route of a site: its former index, or -1 when absent.
    int Delete(std::uint32_t siteId);
    // MSRouteFindBySiteID: the index of the site's route, or -1.
    int FindBySiteID(std::uint32_t siteId) const;
    // The route of a site name (without case): its index, or -1.
    int FindByName(const std::string& siteName) const;
    // MSRouteCheck: 1 when a new route record must be refused (no site id, a gateway has that
    // site, too many hops), else 0.
    int Check(const MSRoute& route) const;
    const std::vector<MSRoute>& Routes() const { return routes_; }
    // MSListRoutes: "%ld routes" and a line per route (name, site id, hops, the gateway
    // that carries it, named by gatewayName).
    std::vector<std::string> List(const std::function<std::string(const MSRoute&)>& gatewayName) const;
    void Clear() { routes_.clear(); }

private:
    std::vector<MSRoute> routes_;
    std::int32_t maxHops_ = 0;
    std::function<bool(std::uint32_t)> gatewayHasSite_;
};

// What reaches a site: a gateway of its own or a route (the directory's record kinds).
inline constexpr int kMSSiteUnknown = 0;
inline constexpr int kMSSiteGateway = 4;
inline constexpr int kMSSiteRoute = 10;

// The gateway a route runs through: the in-use gateway (not a caller's temporary record) whose
// mailbox the route's entry names (its volume and link): its index in the table, or -1.
int MSRouteGateway(GatewayTable& gateways, const MSRoute& route);
// MSRouteKind: site id -> 4 when one of the gateways serves it, 10 when a route leads there, 0
// when neither (or for site 0); *name (may be null) the gateway's or the route's name.
int MSRouteKind(GatewayTable& gateways, const MSRouteTable& routes, std::uint32_t siteId, std::string* name);
// MSRouteSiteID: site name (without case) -> the site id of the gateway of that name (in use,
// not a caller's record, with a partner's site id), else of the route of that name; 0 when
// neither names it.
std::uint32_t MSRouteSiteID(GatewayTable& gateways, const MSRouteTable& routes, const std::string& siteName);
// MSRouteSiteLink: site id -> the gateway whose mailbox carries the site's mail (its own, else
// the one its route runs through; its mailbox volume and id are the link): MSRouteKind's answer
// with *gateway its index, or 0 with *gateway -1 when no gateway here carries it.
int MSRouteSiteLink(GatewayTable& gateways, const MSRouteTable& routes, std::uint32_t siteId, int* gateway);
// MSRouteGetAddress: the address (gateway id and number, site, remote number, time) of a remote
// name or route entry (kinds 8 and 10): false for another kind or an entry that holds none.
bool MSRouteGetAddress(const directory::ODEntry& entry, directory::RemoteStamp* address);
// The gateway whose mailbox carries mail for a remote name or route entry (kinds 8 and 10):
// the one MSRouteSiteLink gives the site its stamp names, else the gateway the stamp names
// while that gateway is defined here. Its index, or -1 (also for another kind or an entry
// without a stamp). *siteName (may be null): the site as this server names it, the name of its
// gateway or route (for a stamp's gateway alone, that gateway's name).
int MSRouteCarrier(GatewayTable& gateways, const MSRouteTable& routes, const directory::ODEntry& entry,
                   std::string* siteName);
// MSRouteFillSession: a recipient entry for a route: its site's name, the route entry's address
// words (volume, id, link), the kind MSRouteKind gives its site, flags cleared.
void MSRouteFillSession(GatewayTable& gateways, const MSRouteTable& routes, const MSRoute& route,
                        directory::NameID* entry);

// The multi-site setup's periods and the sync times they give (server times).
class MSSchedule {
public:
    // A period of count units (0 minutes, 1 hours, 2 days, others seconds) in seconds.
    static std::uint32_t PeriodSeconds(std::uint32_t count, int unit);
    // LoadMultiSiteSetup: full and demand sync on, the full sync interval and the demand delay
    // (seconds); computes the next full sync from now.
    void Configure(bool fullOn, bool demandOn, std::uint32_t fullInterval, std::uint32_t demandDelay,
                   std::uint32_t now);
    // MSComputeNextFullSync: midnight of today stepped by the interval until after now; 0
    // when full sync is off (or has no interval).
    void ComputeNextFull(std::uint32_t now);
    // MSScheduleNextSync: with demand sync on and none pending, now + the delay.
    void ScheduleDemand(std::uint32_t now);
    // What MSCheckSyncDue finds due at now (bit 1 full, bit 2 demand); a due full sync gets
    // its next time, a due demand sync is cleared.
    int CheckDue(std::uint32_t now);
    std::uint32_t NextFull() const { return nextFull_; }
    std::uint32_t NextDemand() const { return nextDemand_; }

private:
    bool fullOn_ = false, demandOn_ = false;
    std::uint32_t fullInterval_ = 86400, demandDelay_ = 600;
    std::uint32_t nextFull_ = 0, nextDemand_ = 0;
};

// MSSyncCutoffTimes: now - days x 86,400 (0 for 0 days).
std::uint32_t MSSyncCutoff(std::uint32_t now, std::uint32_t days);

// MSNameHasBadChars: true when a name holds a double quote or a control character.
bool MSNameHasBadChars(const std::string& name);

// The "PW" line of a sync script: 0, or 1016 when the password holds a carriage return, a line
// feed or a double quote; one with a blank (or opening with a quote) goes quoted.
Result MSPasswordLine(const std::string& password, std::string* line);

// A user as the directory synchronisation lists it.
struct MSSyncUser {
    std::string name, initials, firstName;
    std::uint32_t number = 0;
    std::uint8_t kind = 1;       // 1 and 5 are listed
    std::uint8_t flags = 0;      // bit 0: the user is itself remote
};

// A site a route synchronisation announces: a direct gateway (hops 0) or a route.
struct MSSyncSite {
    std::string name;
    std::uint32_t siteId = 0;
    std::int32_t hops = 0;
    bool leadsBack = false;      // the route to the partner this text goes to
};

// The text of one sync object, handed out in pieces.
class MSSyncText {
public:
    // A directory synchronisation (type 33) of this site: users, then the volume values.
    void Directory(std::uint32_t siteId, const std::vector<MSSyncUser>& users,
                   const std::vector<std::uint32_t>& volumeValues);
    // A route synchronisation (type 34): 0, or 1016 when the password holds a carriage
    // return, a line feed or a double quote (no text is made).
    Result Routes(std::uint32_t siteId, const std::string& password, std::int32_t remoteLimit,
                  const std::vector<MSSyncSite>& sites);
    // WriteSyncCommands: the next piece, at most capacity bytes, ending at a line end where
    // a line fits; *last when the text is complete. False when nothing is left.
    bool NextPiece(int capacity, std::string& piece, bool* last);
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    std::size_t at_ = 0;
};

}  // namespace tw::mta
