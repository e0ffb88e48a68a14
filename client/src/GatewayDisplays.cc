/*
 * Keeps the state of two gateway displays, a running status text and a progress record, and tells
 * one registered view when either changes. Server messages enter through Open, Take and
 * ServerClosed, the user's closing through UserClosed, and the loss of the connection through
 * ConnectionGoing. State is updated before the view is told, since the view reads it back during
 * the call. Data that arrives for a closed display opens it.
 */
#include "tw/client/GatewayDisplays.h"

#include <cstring>

#include "Fields.h"
#include "tw/client/CTWApp.h"
#include "tw/comm/Charset.h"
#include "tw/comm/MessageCodes.h"
#include "tw/foundation/Debug.h"

namespace tw::client {

using detail::Put16;
using detail::Word;

namespace {

// The data length word sits at offset 8, right after the head, so the data itself begins at 10.
constexpr int kHead = 8, kDataHead = 10;
constexpr int kStatusText = 6, kProgressData = 20;
constexpr std::uint8_t kStatusType = 5, kProgressType = 17;

std::string HostText(const std::uint8_t* wire, std::size_t n) {
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i) s.push_back(char(comm::WireToHostChar(wire[i])));
    return s;
}

// The Pascal string at *at of data (size bytes): false when it runs past them.
bool TakeText(const std::uint8_t* data, std::size_t size, std::size_t* at, std::string* text) {
    // The first test keeps the subtraction from wrapping below zero. A length byte of 5 at offset
    // 2 needs a size of at least 8; on failure neither the offset nor the text moves.
    if (*at >= size || size - *at - 1 < data[*at]) return false;
    *text = HostText(data + *at + 1, data[*at]);
    *at += 1 + std::size_t(data[*at]);
    return true;
}

}  // namespace

// Hands back the earlier view so the caller can restore it later. With a null view the state is
// still kept, but nobody is told.
GatewayDisplayViews* GatewayDisplays::SetViews(GatewayDisplayViews* views) {
    GatewayDisplayViews* old = views_;
    views_ = views;
    return old;
}

void GatewayDisplays::Changed(GatewayDisplay which, bool open) {
    if (views_) views_->DisplayChanged(which, open);
}

// Both the id and the type byte must match, otherwise false leaves the record to others. Opening
// progress resets its record, while opening status keeps the text gathered so far.
bool GatewayDisplays::Open(const std::uint8_t* record, int length) {
    if (!record || length < 6) return false;
    const std::int16_t id = Word(record, 4);
    if (id == kGatewayStatusId && record[2] == kStatusType) {
        statusOpen_ = true;
        Changed(GatewayDisplay::kStatus, true);
        return true;
    }
    if (id == kGatewayProgressId && record[2] == kProgressType) {
        progressOpen_ = true;
        progress_ = GatewayProgressRecord{};
        Changed(GatewayDisplay::kProgress, true);
        return true;
    }
    return false;
}

// True means the message belonged to a display, even when its data was malformed and dropped;
// false means it was not for one.
bool GatewayDisplays::Take(const std::uint8_t* body, int length) {
    if (!body || length < kHead) return false;
    const std::int16_t id = Word(body, 0);
    const int type = Word(body, 2);
    const bool status = id == kGatewayStatusId && type == kStatusText;
    const bool progress = id == kGatewayProgressId && type == kProgressData;
    if (!status && !progress) return false;
    // The top bit of the length word is masked off, so 0x8005 counts as 5 bytes. A message too
    // short to hold the word gets 0 here and is dropped below.
    const std::size_t n = length >= kDataHead ? std::size_t(std::uint16_t(Word(body, kHead)) & 0x7FFF) : 0;
    if (length < kDataHead || n > std::size_t(length - kDataHead)) {
        foundation::DebugPrintf("Gateway display data of %d bytes dropped\n", length);
        return true;
    }
    const std::uint8_t* data = body + kDataHead;
    if (status) {
        // the lines come whether or not the window was asked for: the display opens with them
        std::string text = HostText(data, n);
        for (char& c : text)
            if (c == '\r') c = '\n';
        status_ += text;
        if (status_.size() > kGatewayStatusKept) {
            // Drops the oldest text, going on to the next line end so the rest starts with a full
            // line: with 10 characters too many and a newline at index 14, 15 go. Without a
            // newline exactly the excess is cut.
            std::size_t cut = status_.size() - kGatewayStatusKept;
            const std::size_t line = status_.find('\n', cut);
            status_.erase(0, line == std::string::npos ? cut : line + 1);
        }
        statusOpen_ = true;
        Changed(GatewayDisplay::kStatus, true);
        return true;
    }
    // Parsed into a local record, so a malformed one leaves the shown progress unchanged. The
    // strings start at 2, behind the state word.
    GatewayProgressRecord r;
    std::size_t at = 2;
    if (n < 2 || !TakeText(data, n, &at, &r.first) || !TakeText(data, n, &at, &r.second)) {
        foundation::DebugPrintf("Gateway progress record of %zu bytes dropped\n", n);
        return true;
    }
    // The state is big-endian and signed: 00 01 is 1, FF FE is -2.
    r.state = std::int16_t(data[0] << 8 | data[1]);
    progress_ = std::move(r);
    progressOpen_ = true;
    Changed(GatewayDisplay::kProgress, true);
    return true;
}

// Acts on an open progress display alone; for the status id it returns false and the text stays.
bool GatewayDisplays::ServerClosed(std::int16_t id) {
    if (id != kGatewayProgressId || !progressOpen_) return false;
    progressOpen_ = false;
    Changed(GatewayDisplay::kProgress, false);
    return true;
}

// Closing one that isn't open does nothing and returns 0. Closing status also forgets its text, so
// later lines start afresh.
Result GatewayDisplays::UserClosed(CTWApp& app, GatewayDisplay which) {
    if (!IsOpen(which)) return 0;
    (which == GatewayDisplay::kStatus ? statusOpen_ : progressOpen_) = false;
    if (which == GatewayDisplay::kStatus) status_.clear();
    Changed(which, false);
    // The local close is complete by now; the server is told only while logged in with a link, and
    // the result is that of the request.
    if (app.State() != kStateLoggedIn || !app.Link()) return 0;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, which == GatewayDisplay::kStatus ? kGatewayStatusId : kGatewayProgressId);
    return app.SendRequest(comm::kMsgClose, body, 3, nullptr);
}

// Closes what is open without sending a request, and clears the status text even if its display
// was already closed.
void GatewayDisplays::ConnectionGoing() {
    for (GatewayDisplay which : {GatewayDisplay::kStatus, GatewayDisplay::kProgress}) {
        if (!IsOpen(which)) continue;
        (which == GatewayDisplay::kStatus ? statusOpen_ : progressOpen_) = false;
        Changed(which, false);
    }
    status_.clear();
}

std::string GatewayDisplays::ProgressText(const GatewayProgressRecord& record) {
    static const char* const kStates[] = {"Idle", "Running", "Failed", "Done"};
    // States outside 0 to 3 are shown by number, such as "State 7", which also guards the table
    // index.
    std::string text = record.state >= 0 && record.state < 4 ? kStates[record.state]
                                                              : "State " + std::to_string(record.state);
    if (!record.first.empty()) text += "\n" + record.first;
    if (!record.second.empty()) text += "\n" + record.second;
    return text;
}

}  // namespace tw::client
