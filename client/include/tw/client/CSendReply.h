// A request to the server that waits for its reply: the codes it expects, the
// deadline (now + 6900 ticks) and what it does with the reply. Pending
// requests wait in the application's ring; only the oldest is offered each reply.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tw/Types.h"
#include "tw/client/CServerObject.h"

namespace tw::client {

class CTWApp;

class CSendReply {
public:
    CSendReply(std::initializer_list<int> expected);
    virtual ~CSendReply() = default;
    CSendReply(const CSendReply&) = delete;
    CSendReply& operator=(const CSendReply&) = delete;

    // True when code is one of the reply codes this request waits for.
    bool Expects(int code) const;
    // The reply (body already in host order, length bytes). Returns true when the
    // request is done and may be deleted, false to keep waiting.
    virtual bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length);
    // No reply came by the deadline; the request is deleted afterwards.
    virtual void TimedOut(CTWApp& app);

    std::uint32_t Deadline() const { return deadline_; }
    void SetDeadline(std::uint32_t ticks) { deadline_ = ticks; }
    bool Replied() const { return replied_; }
    void SetReplied() { replied_ = true; }
    int ReplyCode() const { return replyCode_; }
    Result ReplyResult() const { return replyResult_; }

protected:
    std::vector<int> expected_;
    std::uint32_t deadline_ = 0;
    bool replied_ = false;
    int replyCode_ = 0;
    Result replyResult_ = 0;
};

// Opens an object: sends 7 (ObjID, index) and, on a successful open reply, makes
// the client object with the item information it was given and adds it to the
// live objects.
class COpenSendReply : public CSendReply {
public:
    // itemInfo: kItemInfoSize bytes or null; the codes of the open reply it waits for.
    COpenSendReply(const std::uint8_t* itemInfo, std::initializer_list<int> expected = {7, 63});
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override;
    // The object made by the reply (owned by the live objects), or null.
    CServerObject* Made() const { return made_; }
    // The container and the item index the object is opened from: the object made keeps them.
    void SetOpenedFrom(std::int16_t container, std::int16_t index) { container_ = container, index_ = index; }

private:
    std::uint8_t itemInfo_[kItemInfoSize] = {};
    CServerObject* made_ = nullptr;
    std::int16_t container_ = 0, index_ = -1;
};

}  // namespace tw::client
