// Batch administration: scripts of text commands that change the directory,
// run by the console command interpreter with the verbs of an access level.
// Level 0 defines nothing but PW; level 1 (a gateway) the remote-name and
// route verbs; level 2 (an administrator) every verb. What the verbs print
// is the reply.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tw/Types.h"

namespace tw::kernel {
struct Cli;
}

namespace tw::directory {

enum BatchLevel : int { kBatchNone = 0, kBatchGateway = 1, kBatchAdmin = 2 };

// Where a script comes from, as the mail transfer reports it.
struct BatchSender {
    bool gatewayKnown = false;        // the message came through a gateway of the table
    std::string gatewayPassword;      // that gateway's password
    bool addressedToSite = false;     // a To entry of kind 2 names this server's site
    bool authorIsAdministrator = false;  // the author is the administrator's entry, of kind 1
    bool submittedHere = false;       // the message was submitted on this server
    std::uint16_t gatewayId = 0;      // the gateway's ids as the message carries them
    std::uint32_t gatewayNumber = 0;
    std::uint32_t gatewaySite = 0;    // the site that gateway leads to
    std::string author;               // the name the message gives its author
};

// A gateway of the multi-site table as the verbs see it.
struct BatchGateway {
    std::uint16_t id = 0;
    std::uint32_t number = 0;
    std::uint32_t site = 0;
    std::string name;
};

// What the verbs need of the gateway table and the routes; the default knows no gateway,
// no site and no route.
class BatchMultiSite {
public:
    virtual ~BatchMultiSite() = default;
    // The gateway of those ids: true with *out.
    virtual bool FindGateway(std::uint16_t id, std::uint32_t number, BatchGateway* out) { return false; }
    // The gateway of that name (without regard to case): true with *out.
    virtual bool FindGatewayByName(const std::string& name, BatchGateway* out) { return false; }
    // The site of that name: true with *site.
    virtual bool FindSite(const std::string& name, std::uint32_t* site) { return false; }
    // The name of a site: true with *name.
    virtual bool SiteName(std::uint32_t site, std::string* name) { return false; }
    // The gateway the route to site runs through: true with *via.
    virtual bool SiteRoute(std::uint32_t site, BatchGateway* via) { return false; }
    // Starts a synchronisation of site through the gateway.
    virtual void StartGatewaySync(std::uint32_t site, const BatchGateway& via) {}
    // True when a new route to site over that many hops must be refused (no site, a site a
    // gateway here reaches, more hops than allowed).
    virtual bool RouteRefused(std::uint32_t site, std::int32_t hops) { return site == 0; }
    // A script a gateway addressed to this site has run to its end: the sessions hear of it.
    virtual void SyncScriptEnded() {}
};
// Installs the multi-site services (null: the default); returns the previous ones.
BatchMultiSite* SetBatchMultiSite(BatchMultiSite* services);
// The installed multi-site services (the default when none).
BatchMultiSite& BatchMultiSites();

// What the verbs need of the multi-site setting.
struct BatchSite {
    std::string syncSiteName;         // the configured sync site name ("" when none)
    std::string siteName;             // this server's site
    bool multiSite = false;           // multi-site synchronisation is on
};
void SetBatchSite(const BatchSite& site);

// The access level of a sender: 2 for the administrator's own mail submitted here, 1 for a
// gateway message addressed to this site, else 0.
int BatchAccessLevel(const BatchSender& sender);

// Defines the verbs of a level in the interpreter (each with an empty help text).
void BatchAdminRegisterCommands(kernel::Cli& cli, int level);
// Defines the empty command, RUN (does nothing) and PW.
void BatchAdminRegisterBase(kernel::Cli& cli);

// What a run did, for callers that judge it by more than its reply.
struct BatchRunInfo {
    int level = 0;  // the level the run ended at (raised by a right PW)
    int verbs = 0;  // lines run by a verb other than the empty one, RUN and PW
};

// Runs a script at a level for a sender (the gateway whose password PW checks); the reply text
// (lines ended by a carriage return). echo (may be empty) sees each piece of the reply as it is
// made, also when REPLY drops it; info (may be null) gets what the run did.
std::string BatchAdminRun(const std::string& script, int level, const BatchSender& sender, bool* ran = nullptr,
                          const std::function<void(const std::string&)>& echo = {}, BatchRunInfo* info = nullptr);
// Runs a message's body for its sender: the level from BatchAccessLevel; a sender without a
// level while multi-site synchronisation is off is ignored.
std::string BatchAdminProcessMessage(const std::string& body, const BatchSender& sender, bool* ran = nullptr);

// Defines the console verb BATCH <file>: runs the script file at level 2 and prints the reply.
void InstallBatchConsole(kernel::Cli& cli);

}  // namespace tw::directory
