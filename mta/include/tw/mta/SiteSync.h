// The directory synchronisation of the running server: on the injected clock the
// gateway scheduler's pass finds a full sync due (daily from midnight) and posts to
// every gateway's mailbox a batch script for the partner: the gateway's password, then
// this site's users and volumes (MSSyncText). The partner's run takes it like any mail
// and its batch administration makes this site's users known there as remote names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/MultiSite.h"

namespace tw::mta {

// The folder of the system tables, where the volume list lives.
void SetSyncFolder(std::int16_t volume, std::uint32_t folder);
// The server's sync schedule; started (full sync daily, no demand sync) with the gateway table.
MSSchedule& ServerSyncSchedule();
void SiteSyncStart(std::uint32_t now);
// MSCheckSyncDue: posts the directory sync to every gateway when a sync is due at now: the number
// of gateways it was posted to.
int SiteSyncPass(std::uint32_t now);
// The sites a route sync to the partner of gateway index announces: every other gateway with
// a site id that takes part in multi-site (hops 0), then every route, the one through the
// partner's own gateway marked as leading back.
std::vector<MSSyncSite> RouteSyncSites(GatewayTable& table, const MSRouteTable& routes, int partner);
// Posts the route sync script (the gateway's password, "XS", an "AR" line per site with the
// gateway's remote limit added to its hops, "DELALL route") to the gateway's mailbox: 0 or the
// code (logged "Route Sync").
Result PostRouteSync(GatewayTable& table, int index, const MSRouteTable& routes);
// The volume list's values as a directory sync sends them (the list written afresh first).
std::vector<std::uint32_t> SyncVolumeValues();
// The directory sync text for the partner of gateway index partner, its "PW" line first (-1:
// for nobody, without one): 0 or the code.
Result DirectorySyncText(int partner, std::string* text);
// The route sync text for the partner of gateway index partner (-1: for nobody: an empty
// password, no route left out, no remote limit added): 0 or the code (1016 for a password
// it cannot carry).
Result RouteSyncText(int partner, std::string* text);
// This site's users as the directory sync lists them (kinds 1 and 5).
std::vector<MSSyncUser> SyncUsers();
// The script for one gateway's partner: "PW" with the password the partner logs in with (quoted
// when it holds a blank), then the directory text. 1016 when the password holds a carriage
// return, a line feed or a double quote (no script is made).
Result DirectorySyncScript(const std::string& password, std::uint32_t siteId, const std::vector<MSSyncUser>& users,
                           const std::vector<std::uint32_t>& volumeValues, std::string* script);
// Posts the script into the gateway's mailbox as mail from this site's name to the partner's
// "Remote Admin" (named "Remote Admin,<gateway name>": the partner reads a gateway's name as
// its site). 0 or the failure (logged "Dir Sync").
Result PostDirectorySync(const GatewayRecord& gateway, const std::vector<MSSyncUser>& users,
                         const std::vector<std::uint32_t>& volumeValues);

}  // namespace tw::mta
