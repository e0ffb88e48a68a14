// Gateway services for tests whose gateways never run: no session is free, starting
// one succeeds without doing anything, and nothing is logged or told; and the table record
// of a gateway such a test defines.
#pragma once

#include <cstdint>
#include <string>

#include "tw/mta/GatewayTable.h"

namespace tw::mta {

class QuietServices : public GatewayServices {
public:
    int FindSession(const GatewayRecord&) override { return -1; }
    Result StartSession(int, int) override { return 0; }
    void LogError(const std::string&, Result) override {}
    void Debug(const std::string&) override {}
    void NotifyAdmin(int, int, Result) override {}
};

// A gateway's table record: its name, its mailbox (volume and id), its account's user id and
// its partner's site (0: none named).
inline GatewayRecord TestGateway(const char* name, std::int16_t mailboxVolume, std::uint32_t mailboxId,
                                 std::uint32_t accountUserId, std::uint32_t siteId) {
    GatewayRecord g;
    g.name = name;
    g.mailboxVolume = mailboxVolume;
    g.mailboxId = mailboxId;
    g.accountUserId = accountUserId;
    g.siteId = siteId;
    return g;
}

}  // namespace tw::mta
