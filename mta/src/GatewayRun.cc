#include "tw/mta/GatewayRun.h"

#include "tw/comm/LinkStatus.h"
#include "tw/platform/Clock.h"

namespace tw::mta {

namespace {
constexpr Result kStopped = 3010;
}

bool GatewayRunRetried(Result result) { return result == 3002 || result == 3003 || (result >= 4006 && result <= 4009); }

GatewayRun::GatewayRun(GatewayTable& table, int index, std::unique_ptr<comm::CTWP> twp, GWTransferServices& site,
                       const directory::NameID& gatewayEntry, const std::string& user, const std::string& password)
    : table_(table),
      index_(index),
      owned_(std::move(twp)),
      twp_(owned_.get()),
      link_(*twp_),
      transfer_(site, gatewayEntry, table.At(index) ? table.At(index)->name : std::string(),
                table.At(index) && table.At(index)->temporary),
      user_(user),
      password_(password),
      startTick_(platform::NowTicks()) {}

GatewayRun::GatewayRun(GatewayTable& table, int index, comm::CTWP& line, GWTransferServices& site,
                       const directory::NameID& gatewayEntry, const std::string& user, const std::string& password)
    : table_(table),
      index_(index),
      twp_(&line),
      resumed_(true),
      link_(line),
      transfer_(site, gatewayEntry, table.At(index) ? table.At(index)->name : std::string(),
                table.At(index) && table.At(index)->temporary),
      user_(user),
      password_(password),
      startTick_(platform::NowTicks()) {}

std::unique_ptr<comm::CTWP> GatewayRun::TakeLine() {
    if (!TurnedAround() || !owned_) return nullptr;
    twp_ = nullptr;
    // From here on the line carries this side's replies: they go marked packed, as a called
    // server's do.
    owned_->SetPackedFlag(true);
    return std::move(owned_);
}

void GatewayRun::Finish(Result result, std::uint32_t now) {
    done_ = true;
    outcome_ = result;
    // A line the partner's run took over stays up for it; a borrowed line is its owner's, who
    // answers on it again.
    if (owned_ && !client_.TurnedAround()) owned_->Disconnect();
    if (resumed_) twp_->SetPackedFlag(true);
    // What this run took for other sites waited for its end: it goes on now.
    transfer_.Free();
    GatewayRecord* g = table_.At(index_);
    std::int32_t stop = g ? g->stopReason : kGwStopNone;
    if (stop == kGwStopRequested && result == kStopped) result = 0;
    table_.Completed(index_, result, stop);
    if (!g) return;
    if (GatewayRunRetried(result) || lineFailed_ || client_.SendFailed()) {
        table_.StartFailed(index_, result, now);
    } else if (result == 0) {
        g->retryCount = 0;
    }
}

bool GatewayRun::Step(std::uint32_t now) {
    if (done_) return false;
    const GatewayRecord* g = table_.At(index_);
    bool stopAsked = !g || g->stopReason == kGwStopRequested;
    if (connecting_) {
        if (stopAsked) {
            Finish(kStopped, now);
            return false;
        }
        // A resumed run's line is up already: its client logs in at once.
        if (!resumed_) {
            std::int32_t flags = 0;
            comm::LinkStatusRecord status{};
            Result state =
                twp_->Idle() || twp_->Poll(flags, &status) ? Result(4009) : GWConnectionState(flags, status.state);
            if (state == 1 && platform::NowTicks() - startTick_ > kGWTimeoutTicks) state = 4008;
            if (state == 1) return true;
            if (state) {
                Finish(state, now);
                return false;
            }
        }
        connecting_ = false;
        // The called server's line sends its requests laid out, as a caller's does.
        if (resumed_) twp_->SetPackedFlag(false);
        const std::uint32_t options = GatewayClientOptions(*g) | (offer_ && !resumed_ ? kGwOptTurnaround : 0);
        if (Result r = client_.Open(&link_, &transfer_, user_, password_, options)) {
            Finish(r, now);
            return false;
        }
        return true;
    }
    if (stopAsked && client_.State() != kGWLoggingOut && client_.State() != kGWFinished) client_.Stop(kStopped);
    Result error = 0;
    busy_ = false;
    while (client_.State() != kGWFinished && link_.Pump(client_, &error)) busy_ = true;
    if (error) {
        lineFailed_ = true;
        client_.Close();
        Finish(error, now);
        return false;
    }
    // A mail loop, a full disk or a queue running low stops the run once the message in hand
    // is done: what is left stays with the partner for a later run.
    if (int reason = transfer_.StopReason(); reason && client_.State() != kGWLoggingOut &&
                                            client_.State() != kGWFinished) {
        if (GatewayRecord* record = table_.At(index_); record && record->stopReason == kGwStopNone)
            record->stopReason = reason;
        client_.Stop(0);
    }
    client_.CheckTimeouts();
    if (client_.State() != kGWFinished) return true;
    Result result = 0;
    client_.State(&result);
    Finish(result, now);
    return false;
}

}  // namespace tw::mta
