// One gateway run on a protocol link: waits for the line, logs in to the partner
// with the gateway client, hands what arrives to the message transfer on this
// server's store, and tells the gateway table how the run ended. A run that
// failed on its line (no answer, nothing received, a failed connection) is
// retried after the gateway's retry delay, up to its retry limit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tw/Types.h"
#include "tw/comm/CTWP.h"
#include "tw/mta/GWClient.h"
#include "tw/mta/GWTWPLink.h"
#include "tw/mta/GWTransfer.h"
#include "tw/mta/GatewayTable.h"

namespace tw::mta {

class GatewayRun {
public:
    // The run of table record index over twp (connecting or connected) into site, logging in
    // as user/password; gatewayEntry is the gateway's own directory entry.
    GatewayRun(GatewayTable& table, int index, std::unique_ptr<comm::CTWP> twp, GWTransferServices& site,
               const directory::NameID& gatewayEntry, const std::string& user, const std::string& password);
    // The run resumed on a line that is up already (a partner's call that handed its line
    // over): it logs in at once, leaves the line to its owner at the end and never offers it
    // back.
    GatewayRun(GatewayTable& table, int index, comm::CTWP& line, GWTransferServices& site,
               const directory::NameID& gatewayEntry, const std::string& user, const std::string& password);
    // One round (now: server time): true while the run goes on; false once it has ended and
    // the table was told.
    bool Step(std::uint32_t now);
    // The run's result once ended (0, the client's failure, the line's or 3010 stopped).
    Result Outcome() const { return outcome_; }
    const GWClient& Client() const { return client_; }
    int Index() const { return index_; }
    // The run, its walk done, offers its line to the partner's own run (kGwOptTurnaround): only
    // a caller that can answer that run on the line (a server's session) asks for it. Before
    // the first Step.
    void OfferLine() { offer_ = true; }
    // Whether the last Step took a packet from the partner (more may follow at once).
    bool Busy() const { return busy_; }
    // Once ended: whether the partner's run took the line over (the run did not hang up).
    bool TurnedAround() const { return done_ && client_.TurnedAround(); }
    // The line the partner's run took over, for the session that answers it now (null when
    // the run did not turn around or the line is not the run's own).
    std::unique_ptr<comm::CTWP> TakeLine();

private:
    void Finish(Result result, std::uint32_t now);

    GatewayTable& table_;
    int index_;
    std::unique_ptr<comm::CTWP> owned_;
    comm::CTWP* twp_;
    bool resumed_ = false;
    bool offer_ = false;
    GWTWPLink link_;
    GWTransfer transfer_;
    GWClient client_;
    std::string user_;
    std::string password_;
    bool connecting_ = true;
    bool lineFailed_ = false;
    bool done_ = false;
    bool busy_ = false;
    std::int64_t startTick_ = 0;
    Result outcome_ = 0;
};

// Whether a run's result is a failure of its line (as is any error of the link during the
// run), for which the run is retried.
bool GatewayRunRetried(Result result);

}  // namespace tw::mta
