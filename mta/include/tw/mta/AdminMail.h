// Mail for and from the administrator: notices the server sends to the
// administrator, and batch administration scripts that arrive as mail.
#pragma once

#include <cstdint>
#include <functional>

#include "tw/Types.h"
#include <string>
#include <vector>

#include "tw/directory/BatchAdmin.h"
#include "tw/directory/NameID.h"

namespace tw::kernel {
struct OCB;
struct DocHeader;
}

namespace tw::mta {
class GatewayTable;
class MSRouteTable;
}

namespace tw::mta {

using directory::NameID;

// The administrator's directory entry as a recipient: 0, 1003 when the administrator's name is
// not in the directory or not a user, or the directory's code.
Result MTAFindAdmin(NameID* admin);
// A notice to the administrator, delivered at once: subject (null: string list:1), sender (null:
// the server, string 2705), form number (0: the default), text from format and its arguments
// (null: strings list:2 and list:3 trimmed and joined by a blank, as the format). 0,
// MTAFindAdmin's code, or the delivery's.
Result MTASendMessage(int list, const char* subject, const NameID* sender, std::uint16_t form, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// A notice of strings list to the administrator on form, its text list:2 and list:3 taking code
// and the code's message ("%d %#s"): 0 or MTASendMessage's code (logged).
Result MTANoticeWithCode(int list, std::uint16_t form, Result code);
// The strings of the notice the gateway table sends as list 1260 (a full disk): list 1260 holds
// the built-in privilege groups' names.
inline constexpr int kNoticeDiskFullList = 1266;
// Runs the body of a message addressed to the batch-administration name as a script for its
// sender (the administrator's own mail submitted here runs every verb) and mails the reply back
// to the sender: 0 when nothing was run or the reply went, else the delivery's code.
Result BatchAdminMail(kernel::OCB& message, std::uint32_t siteId);
// What a message tells of a gateway that sent it: the gateway of the table whose account wrote
// it (its mailbox is the home of the message's creator entry, or its account is that entry)
// makes it known, with its password, its ids as the message carries them and its site; a To
// entry of kind 2 named siteName (not empty) addresses it to this site. False when no gateway
// of the table wrote it.
bool BatchGatewaySender(const kernel::DocHeader& header, const std::vector<NameID>& to, GatewayTable& table,
                        const std::string& siteName, directory::BatchSender* sender);

// What batch administration learns of the gateways and routes: gateways by their mailbox or
// name, sites by a route's or a gateway's name, the way to a site (its own gateway, else the
// gateway its route runs through), and a synchronisation started as a forced run of that
// gateway. now gives the server time.
class BatchSites : public directory::BatchMultiSite {
public:
    BatchSites(GatewayTable& gateways, MSRouteTable& routes, std::function<std::uint32_t()> now);
    bool FindGateway(std::uint16_t id, std::uint32_t number, directory::BatchGateway* out) override;
    bool FindGatewayByName(const std::string& name, directory::BatchGateway* out) override;
    bool FindSite(const std::string& name, std::uint32_t* site) override;
    bool SiteName(std::uint32_t site, std::string* name) override;
    bool SiteRoute(std::uint32_t site, directory::BatchGateway* via) override;
    void StartGatewaySync(std::uint32_t site, const directory::BatchGateway& via) override;
    bool RouteRefused(std::uint32_t site, std::int32_t hops) override;
    void SyncScriptEnded() override;

private:
    bool Fill(int index, directory::BatchGateway* out) const;
    GatewayTable& gateways_;
    MSRouteTable& routes_;
    std::function<std::uint32_t()> now_;
};
// The server's BatchSites (its gateway table and routes), installed for batch administration.
void InstallServerBatchSites();

}  // namespace tw::mta
