/*
 * Asks the server for the user's identity and turns the reply into a name, initials and last name.
 * AskUserIdentity sends the open request, and CIdentityOpen passes the result, or a time-out, to
 * the caller's callback. Take reads a reply body into the identity, and Shown gives display text
 * only once Take has succeeded.
 */
#include "tw/client/UserIdentity.h"

#include <algorithm>

#include "Fields.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/FieldData.h"
#include "tw/comm/Charset.h"

namespace tw::client {

using namespace detail;

namespace {

constexpr int kHead = 8;
constexpr std::int32_t kFieldName = 1004;
constexpr std::int32_t kFieldInitials = 1003;
constexpr std::int32_t kFieldLast = 1001;

class CIdentityOpen : public CSendReply {
public:
    explicit CIdentityOpen(std::function<void(Result)> done) : CSendReply({kMsgOpen}), done_(std::move(done)) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        if (done_) done_(replyResult_);
        return true;
    }
    void TimedOut(CTWApp& app) override {
        CSendReply::TimedOut(app);
        if (done_) done_(kRcReplyTimeout);
    }

private:
    std::function<void(Result)> done_;
};

}  // namespace

bool UserIdentity::Take(const std::uint8_t* body, int length) {
    if (!body || length < kHead + 2 || Word(body, 0) != kIdentityObjId || Word(body, 2) != kIdentityPart) return false;
    // Fields are gathered in a local object, so a reply refused below leaves the current identity
    // as it was.
    UserIdentity got;
    bool bad = false;
    FieldDataStream stream([&](std::int32_t id, const std::uint8_t* datum, std::size_t n) {
        FieldDatum d;
        if (!DecodeFieldDatum(datum, n, d) || !d.isText) {
            // The callback returns nothing, so a datum that does not decode or is not text is
            // noted here and refuses the whole reply after Finish.
            bad = true;
            return;
        }
        std::string text;
        for (std::uint8_t c : d.bytes) text.push_back(char(comm::WireToHostChar(c)));
        if (id == kFieldName) got.name = text;
        else if (id == kFieldInitials) got.initials = text;
        else if (id == kFieldLast) got.last = text;
    });
    bool last = false;
    // The identity must be complete in one reply; one that is not marked as the last is refused.
    if (!stream.AppendReply(body, std::size_t(length), &last) || !last) return false;
    if (stream.Finish() != 0 || bad || got.name.empty()) return false;
    got.known = true;
    *this = std::move(got);
    return true;
}

// Initials AB, last name Doe and name ab give "ab (A. B. Doe)". Without a last name the space
// after the final initial is trimmed, and with neither part the name stands alone.
std::string UserIdentity::Shown() const {
    if (!known) return {};
    std::string full;
    for (char c : initials)
        if (c != ' ') full += std::string(1, c) + ". ";
    full += last;
    while (!full.empty() && full.back() == ' ') full.pop_back();
    return full.empty() ? name : name + " (" + full + ")";
}

Result AskUserIdentity(CTWApp& app, std::function<void(Result)> done) {
    std::uint8_t request[comm::kMaxMessage] = {};
    Put16(request, 0, kIdentityObjId);
    Put16(request, 2, kIdentityPart);
    return app.SendRequest(kMsgOpen, request, 6, std::make_unique<CIdentityOpen>(std::move(done)));
}

}  // namespace tw::client
