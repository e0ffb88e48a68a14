// The upkeep of multi-site synchronisation around the sync conferences. A partner's gateway
// takes a sync item while it is unread by the gateway's account here, so what a partner gets is
// steered by that account's unread marks: a gateway defined (or defined again) subscribes its
// account to the sync conferences, which makes the current sync items new to it, and an
// administrator's manual sync request ("SYNC" at the console) makes them new again, so the
// partner's next run takes this site's directory and routes whether or not anything changed.
// Each full sync also drops what has outlived the multi-site setup's keep periods: remote names
// of sites this server no longer reaches (or of this site itself), and sync posts.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::kernel {
struct Cli;
}

namespace tw::mta {

struct GatewayRecord;

inline constexpr int kSubscribeSync = 1;
inline constexpr int kManualSync = 2;

// MSSubscribeSync: kind 1 subscribes the account userId to sync conference which (1 the
// directory's, 2 the sites'): its marks of the conference are reset (its posts read) and the
// sync item made new to it; kind 2 posts a manual sync request: the sync item new to it again.
// 0; 1081 without the conference (or, kind 2, without its sync item); 1020 for another kind;
// the marks' code ("Subscribe sync" or "Manual sync" logged).
Result MSSubscribeSync(int kind, int which, std::uint32_t userId);
// Whether a gateway takes part in the synchronisation: a defined partner's gateway with an
// account, not kept out of multi-site, not the remote-access gateway of a personal server.
bool MSGatewaySyncs(const GatewayRecord& g);
// Subscribes the gateway's account to both sync conferences (those that exist): the number of
// conferences it was subscribed to.
int MSSubscribeGateway(const GatewayRecord& g);
// A manual sync request for the gateway named name (without case), or every gateway that takes
// part when name is empty: the number of gateways whose partner takes the sync items again; -1
// when no gateway has that name.
int MSManualSync(const std::string& name);
// The console command "SYNC [gateway]" for MSManualSync.
void InstallSyncConsole(kernel::Cli& cli);

// MSDeleteOldNames: remote names stored before namesCutoff (server time; 0: none) whose site is
// this one or is reached by no gateway and no route are deleted from the directory ("MS: Delete
// old '%s' names" per site); items of the sync conferences made before postsCutoff (0: none)
// that are not hidden and not the sync item are taken out ("MS: Delete sync posts" on error).
// The number of remote names and posts removed.
int MSDeleteOldNames(std::uint32_t namesCutoff, std::uint32_t postsCutoff);

}  // namespace tw::mta
