/*
 * Brings one line up through repeated calls of Step: each call opens a line if none is held, runs
 * it and polls it once. A failure drops the line and sets retryAt_, before which Step only answers
 * kWaiting. Once Step reports kConnected, Take hands the line over and leaves the connector ready
 * to set up the next one.
 */
#include "tw/sessions/LineConnector.h"

#include <algorithm>
#include <cstring>

#include "tw/comm/LinkSettings.h"
#include "tw/comm/LinkStatus.h"
#include "tw/kernel/Log.h"
#include "tw/platform/Clock.h"

namespace tw::sessions {

namespace {
constexpr std::int32_t kStatusConnected = 0x01;
constexpr std::int32_t kStatusSetupFailed = 0x08;
constexpr std::int32_t kStatusLineReady = 0x20;
constexpr int kPipeKind = 15;
// The set-up failure code of a peer that hung up normally.
constexpr int kNormalHangUp = 13;
// The texts of set-up failures, entry code + 1.
constexpr int kSetupTextList = 1210;
}  // namespace

LineConnector::LineConnector(int kind, std::string setup, bool modem, std::string modemText)
    : kind_(kind), setup_(std::move(setup)), modem_(modem), modemText_(std::move(modemText)) {}

// Drops a line still being set up and clears the wait, so the next Step opens a new one at once;
// failures_ keeps its count. A connected line stays until Take.
void LineConnector::Restart() {
    if (connected_) return;
    line_.reset();
    retryAt_ = 0;
}

LineConnector::~LineConnector() = default;

void LogSetupFailure(int code, const std::uint8_t* lineText) {
    char text[256];
    // Entry numbers are one above the codes: code 13 reads entry 14.
    kernel::LookupMessage(kSetupTextList, code + 1, text, sizeof text);
    PString cause = {0};
    std::size_t n = std::min<std::size_t>(std::strlen(text), 255);
    cause[0] = std::uint8_t(n);
    std::memcpy(cause + 1, text, n);
    PString line = {0};
    std::memcpy(line, lineText, std::size_t(std::min<int>(lineText[0], 80)) + 1);
    char out[400];
    kernel::FormatTextf(out, sizeof out, "Connection setup: %#s (%#s)", cause, line);
    kernel::LogLine(out);
}

LineConnector::Outcome LineConnector::Fail(Result r) {
    line_.reset();
    // Only the first failure of a run is logged, and the callback fires just when the count
    // reaches kReportedFailure, so a line that stays down does not repeat either at every retry.
    if (failures_ == 0) kernel::ErrorLog("Init session", r);
    ++failures_;
    retryAt_ = platform::NowTicks() + kRetryTicks;
    if (failures_ == kReportedFailure && onReportedFailure) onReportedFailure(modem_ ? 1170 : 1180);
    return kFailed;
}

LineConnector::Outcome LineConnector::Step() {
    if (connected_) return kConnected;
    if (!line_) {
        if (platform::NowTicks() < retryAt_) return kWaiting;
        comm::LinkSettings s;
        s.keys1 = setup_.c_str();
        s.modemText = modemText_.empty() ? nullptr : modemText_.c_str();
        // The pipe's server end answers; a serial line's role comes from its ORIG.
        if (Result r = comm::CreateTWPConnection(line_, kind_, s, {}, kind_ == kPipeKind ? 1 : 0)) return Fail(r);
    }
    if (Result r = line_->Idle()) return Fail(r);
    std::int32_t flags = 0;
    comm::LinkStatusRecord status{};
    if (Result r = line_->Poll(flags, &status)) return Fail(r);
    if (flags & kStatusConnected) {
        connected_ = true;
        return kConnected;
    }
    if (flags & kStatusSetupFailed) {
        // A peer that hung up normally is no failure: the line is set up again at once.
        if (status.state == kNormalHangUp) {
            line_.reset();
            retryAt_ = 0;
            return kWaiting;
        }
        LogSetupFailure(status.state, status.lineText);
        return Fail(0);
    }
    // Zeroing the count makes the next failure the first of a new run, which is logged again.
    if (failures_ != 0 && (flags & kStatusLineReady)) {
        kernel::LogLine("Session now available");
        failures_ = 0;
    }
    return kWaiting;
}

std::unique_ptr<comm::CTWP> LineConnector::Take() {
    if (!connected_) return nullptr;
    connected_ = false;
    return std::move(line_);
}

}  // namespace tw::sessions
