#include "tw/comm/CSessTWP.h"

#include <cstring>

#include "Bytes.h"
#include "tw/comm/CDLink.h"
#include "tw/comm/MessageSwap.h"

namespace tw::comm {

using namespace detail;

CSessTWP::CSessTWP() = default;
CSessTWP::~CSessTWP() = default;

Result CSessTWP::Attach(CDLink* link) {
    link_ = link;
    traceSession_ = 0;
    return 0;
}

Result CSessTWP::Open(int, const LinkSettings&, int) { return 0; }
Result CSessTWP::Hangup() { return 0; }

Result CSessTWP::GetStatus(std::int32_t& flags, LinkStatusRecord*) {
    flags |= 1;
    return 0;
}

Result CSessTWP::Step() { return 0; }

Result CSessTWP::ReadDebugKeys(const char* text) {
    LinkSettings s;
    s.keys1 = text;
    return ReadLinkKeys(s, kSessionTraceKeyTable, &traceSession_);
}

Result CSessTWP::SendParams() {
    if (!link_) return kNotSupported;
    std::uint8_t record[kMaxMessage] = {};
    const LinkKeys& c = link_->Config();
    PutH16(record + 12, c.winSize);
    PutH16(record + 10, c.pktSize);
    record[8] = std::uint8_t(((c.twp2 & 1) << 6) | ((c.encrypt & 1) << 7));
    PutH16(record + 18, c.lkpSize);
    link_->PrepareParams();
    link_->FillParams(record);
    return link_->Send(kParamsType, -1, record, {}, false);
}

Result CSessTWP::HandleParams(bool& handled, bool useDefaults) {
    handled = false;
    if (!link_) return kNotSupported;
    std::uint8_t record[kMaxMessage] = {};
    // Past the deadline, an answer that came while this side was not looking still holds:
    // the peer already runs on it. The line is read for it (a packet takes a few reads to come
    // in whole, behind the acknowledgement of the request) before the defaults are taken.
    constexpr int kLateReads = 16;
    int type = 0;
    bool packed = false;
    Result r = 0;
    for (int i = 0; i < (useDefaults ? kLateReads : 1) && type == 0 && r == 0; ++i)
        r = link_->Receive(type, record, packed);
    if (r && !useDefaults) return r;
    if (r == 0 && type == kParamsType) {
        // A packed answer was converted on receipt; a laid-out one of 22
        // bytes arrives in wire order.
        if (!packed) SwapRequestBody(record, kParamsType, SwapDir::kToHost);
        if (std::int16_t result = GetH16(record)) return result;
        useDefaults = false;
    } else if (!useDefaults) {
        return 0;
    } else {
        std::memset(record, 0, sizeof record);
    }
    link_->Negotiate(record, true, useDefaults, traceSession_ != 0);
    handled = true;
    return 0;
}

}  // namespace tw::comm
