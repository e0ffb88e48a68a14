#include "tw/client/CSendReply.h"

#include <algorithm>
#include <cstring>

#include "tw/client/CMessage.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ItemStore.h"
#include "tw/foundation/Messages.h"

namespace tw::client {

namespace {
constexpr int kItemFlagsA = 6;  // where an item's head keeps its first flags
}  // namespace

CSendReply::CSendReply(std::initializer_list<int> expected) : expected_(expected) {}

bool CSendReply::Expects(int code) const {
    return std::find(expected_.begin(), expected_.end(), code) != expected_.end();
}

bool CSendReply::Reply(CTWApp&, int code, const std::uint8_t* body, int length) {
    replyCode_ = code;
    std::int16_t rc = 0;
    if (length >= 2) std::memcpy(&rc, body, 2);
    replyResult_ = rc;
    return true;
}

void CSendReply::TimedOut(CTWApp&) { foundation::QueueAlert(kRcReplyTimeout, nullptr); }

COpenSendReply::COpenSendReply(const std::uint8_t* itemInfo, std::initializer_list<int> expected)
    : CSendReply(expected) {
    if (itemInfo) std::memcpy(itemInfo_, itemInfo, sizeof itemInfo_);
}

bool COpenSendReply::Reply(CTWApp& app, int code, const std::uint8_t* body, int length) {
    CSendReply::Reply(app, code, body, length);
    if (replyResult_ != 0) {
        foundation::QueueAlert(replyResult_, nullptr);
        return true;
    }
    made_ = app.CreateServerObject(itemInfo_, kItemInfoSize, body, length);
    if (made_) made_->SetOpenedFrom(container_, index_);
    // a message of the user's own that has not gone out (outgoing, without the sent mark: never
    // sent, or taken back) is written on
    if (auto* m = dynamic_cast<CMessage*>(made_); m && (itemInfo_[kItemFlagsA] & kFlagAOutgoing) &&
                                                  !(itemInfo_[kItemFlagsA] & kFlagASent))
        m->SetComposing(true);
    return true;
}

}  // namespace tw::client
