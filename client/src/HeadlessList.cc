/*
 * Opens one container, waits until its list is complete and writes its items as text lines.
 * ListContainer sends the open request, and ListOpen copies the answer into that function's
 * variables, since the request object is gone once answered. The waits only call idle, so idle has
 * to let replies in; when it returns false they end with kRcReplyTimeout.
 */
#include "tw/client/HeadlessList.h"

#include <cstring>

#include "tw/client/CFileList.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/comm/CTWP.h"

namespace tw::client {

namespace {
// The open request that tells what it made (the request itself is deleted once answered).
class ListOpen : public COpenSendReply {
public:
    ListOpen(CServerObject** made, Result* result, bool* answered)
        : COpenSendReply(nullptr), made_(made), result_(result), answered_(answered) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        // The base handles the reply first, because Made() is read from it below. A reply shorter
        // than two bytes leaves the result at 0.
        bool done = COpenSendReply::Reply(app, code, body, length);
        std::int16_t result = 0;
        if (length >= 2) std::memcpy(&result, body, 2);
        *result_ = result;
        *made_ = Made();
        *answered_ = true;
        return done;
    }
    void TimedOut(CTWApp& app) override {
        COpenSendReply::TimedOut(app);
        *result_ = kRcReplyTimeout;
        *answered_ = true;
    }

private:
    CServerObject** made_;
    Result* result_;
    bool* answered_;
};
}  // namespace

Result ListContainer(CTWApp& app, std::int16_t objId, std::FILE* out, const std::function<bool()>& idle) {
    CServerObject* made = nullptr;
    Result result = 0;
    bool answered = false;
    std::uint8_t body[comm::kMaxMessage] = {};
    std::memcpy(body, &objId, 2);
    if (Result r = app.SendRequest(kMsgOpen, body, 4, std::make_unique<ListOpen>(&made, &result, &answered))) return r;
    while (!answered)
        if (!idle()) return kRcReplyTimeout;
    if (result) return result;
    // An open can succeed and still make something other than a list, which ends with 1014.
    auto* list = dynamic_cast<CFileList*>(made);
    if (!list) return 1014;
    while (!list->ListComplete())
        if (!idle()) return kRcReplyTimeout;
    const FLItemStore& items = list->Items();
    for (std::size_t i = 0; i < items.Count(); ++i) {
        const FLItem& it = items.At(i);
        std::fprintf(out, "item %d %d %d %s|%s\n", int(it.Key()), int(it.Type()), (it.Local() & kLocalUnread) ? 1 : 0,
                     it.NameText().c_str(), it.SubjectText().c_str());
    }
    std::fprintf(out, "items %zu\n", items.Count());
    return 0;
}

}  // namespace tw::client
