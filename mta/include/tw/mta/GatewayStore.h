// Message transfer on this server's store: names are looked up in the user
// directory, a rebuilt message is written beside its first local recipient's mail
// and queued for delivery, and non-delivery notices go out as the server's own mail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tw/directory/DBResultStream.h"

#include "tw/mta/GWTransfer.h"
#include "tw/mta/MultiSite.h"

namespace tw::mta {

// AutoCreateConf: a conference of that name in the typed folder of conferences, with its
// directory entry: 0, or the code (logged "Create conference: name").
Result AutoCreateConf(const std::string& name);

class GWServerSite : public GWTransferServices {
public:
    // This server's site id and name, and the routes to other sites (may be null).
    GWServerSite(std::uint32_t siteId, const std::string& siteName, const MSRouteTable* routes)
        : siteId_(siteId), siteName_(siteName), routes_(routes) {}
    std::uint32_t SiteId() override { return siteId_; }
    std::string SiteName() override { return siteName_; }
    // The directory's entry of that user id (any kind of kind's family); two entries when
    // several have it.
    std::vector<directory::NameID> LookupName(const std::string& name, int kind, int max) override;
    // A conference of that name from the directory, made by AutoCreateConf when there is none:
    // 0, or the code of the failed creation.
    Result FindOrCreateConference(const std::string& name, directory::NameID* entry) override;
    bool RouteTo(const std::string& site, directory::NameID* entry) override;
    // Writes the message (names, text, form data, history, attachments) and queues it. Each
    // attachment that came whole becomes a file beside the message, named by a record of part
    // 7; one that did not is left out. A message with a large part is not taken (1014): it
    // stays with the partner.
    Result Submit(const GWMessage& message) override;
    // The notice as the server's mail: one line per name with its reason.
    Result SendNotice(const GWNotice& notice) override;
    void ReleaseHeld(std::uint32_t partnerSite) override;
    // The server's memory of taken messages (GatewayServer.h), kept on disk.
    bool AlreadyTaken(const GWSeenKey& key) override;
    Result RememberTaken(const GWSeenKey& key) override;
    void ForgetTaken(const GWSeenKey& key) override;
    void Log(const std::string& line) override;
    // 3 (queue low) when the delivery queue has fewer than 50 free places, else 0.
    int ResourceCheck(const directory::NameID* home) override;
    bool MultiSiteDelivery() override;
    // On the remote-access gateway's run: the main server's entry of this server's user, whose
    // names the administrator takes (PRAVerifyUserName).
    void PartnerDirectoryEntry(const directory::ODEntry& entry) override;
    void SetRemoteAccess(bool on) { remoteAccess_ = on; }
    bool TakesPartnerIdentity() override { return remoteAccess_; }
    // The partner's database result goes into a transaction of the extension the gateway's
    // definition names (empty: none), which runs at its end.
    void SetDatabase(const std::string& extension) { database_ = extension; }
    void PartnerDatabasePart(std::uint16_t partId, std::uint16_t index, const std::uint8_t* data, int length,
                             bool end) override;
    void PartnerDatabaseEnd() override;

private:
    std::string database_;
    std::unique_ptr<directory::DBGatewayIntake> intake_;
    std::uint32_t siteId_;
    std::string siteName_;
    const MSRouteTable* routes_;
    bool remoteAccess_ = false;
};

}  // namespace tw::mta
