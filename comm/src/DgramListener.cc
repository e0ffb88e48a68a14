#include "tw/comm/DgramListener.h"

#include "tw/comm/CDLDgram.h"
#include "tw/comm/CSessDgram.h"
#include "tw/comm/CommErrors.h"
#include "ListeningStep.h"

namespace tw::comm {

DgramListener::~DgramListener() { Close(); }

Result DgramListener::OpenLink() {
    LinkSettings s;
    s.keys1 = keys_.c_str();
    return CreateTWPConnection(link_, kind_, s, {}, 0);
}

Result DgramListener::Open(int kind, const std::string& server, const std::string& extraKeys) {
    Close();
    kind_ = kind;
    keys_ = "ORIG 0 SERVER \"" + server + "\" " + extraKeys;
    return OpenLink();
}

Result DgramListener::Accept(std::unique_ptr<CTWP>& accepted) {
    accepted.reset();
    if (!link_) return kLinkFailed;
    bool arrived = false;
    if (Result r = StepListening(link_, arrived)) {
        Close();
        return r;
    }
    if (!arrived) return 0;
    static_cast<CSessDgram*>(link_->Session())->ForgetRegistration();
    accepted = std::move(link_);
    return OpenLink();
}

void DgramListener::Close() { link_.reset(); }

int DgramListener::Socket() const {
    if (!link_) return -1;
    return static_cast<CDLDgram*>(link_->Link())->Socket();
}

}  // namespace tw::comm
