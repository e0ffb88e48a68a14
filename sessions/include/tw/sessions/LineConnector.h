// The connection part of a serial, modem or pipe session: opens the line with
// its set-up text, waits for a peer, and after a failed set-up waits 4 seconds
// on the server clock before the next try.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tw/Types.h"
#include "tw/comm/CTWP.h"

namespace tw::sessions {

// Logs "Connection setup: %#s (%#s)" with the text of a set-up failure code (its entry in
// the server's list of set-up failures) and the line's own text (Pascal).
void LogSetupFailure(int code, const std::uint8_t* lineText);

class LineConnector {
public:
    enum Outcome { kWaiting, kConnected, kFailed };
    // Ticks between a failed set-up and the next try.
    static constexpr std::int64_t kRetryTicks = 4 * 60;
    // The failure whose count tells the mail transfer agent.
    static constexpr int kReportedFailure = 50;

    // kind: 4 serial or modem line, 15 local pipe; setup: the set-up text; modemText: the
    // line's modem description (empty for none or a built-in modem).
    LineConnector(int kind, std::string setup, bool modem, std::string modemText = {});
    ~LineConnector();

    // One round: opens the line when none is open and its retry time has come,
    // else steps and polls it. kConnected once a peer is there (Take the line);
    // kFailed for a set-up that failed this round (the line is dropped).
    Outcome Step();
    // Drops the line being set up (the hang-up flag): the next Step opens it again at once.
    void Restart();
    // The connected line; null before kConnected.
    std::unique_ptr<comm::CTWP> Take();
    int Failures() const { return failures_; }
    // The server tick before which no new try is made.
    std::int64_t RetryAt() const { return retryAt_; }
    // Told the notice text (1180 direct line, 1170 modem line) at the 50th failure.
    std::function<void(int text)> onReportedFailure;

private:
    Outcome Fail(Result r);

    int kind_;
    std::string setup_;
    bool modem_;
    std::string modemText_;
    std::unique_ptr<comm::CTWP> line_;
    int failures_ = 0;
    std::int64_t retryAt_ = 0;
    bool connected_ = false;
};

}  // namespace tw::sessions
