#include "tw/client/CSendReply.h"

#include <algorithm>
#include <cstring>

#include "tw/client/CTWApp.h"
#include "tw/foundation/Messages.h"

namespace tw::client {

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

COpenSendReply::COpenSendReply(const std::uint8_t* itemInfo) : CSendReply({7, 63}) {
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
    return true;
}

}  // namespace tw::client
