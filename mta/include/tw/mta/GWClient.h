// The gateway client: during a gateway run this server logs in to the partner as
// a client of the object protocol, walks the views that hold mail waiting for it,
// opens each message, takes its parts and attachments, hands every part to the
// message transfer (GWReceiver) and confirms the message on the partner once it
// is stored here. Every packet from the partner is untrusted: lengths are checked
// against what arrived, and a bad part fails its message, never the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/comm/MessageCodes.h"

namespace tw::mta {

// Where the client's requests go (the run's protocol link).
class GWLink {
public:
    virtual ~GWLink() = default;
    // Sends request code with length bytes of body: 0 or the link's error.
    virtual Result Send(int code, const std::uint8_t* body, int length) = 0;
};

// What the partner said at login.
struct GWLoginInfo {
    std::int16_t desktop = 0;
    std::int32_t partnerVersion = 0;
    std::int32_t timeDiff = 0;      // seconds to add to the partner's times
    std::uint32_t siteId = 0;       // the partner's site id
    std::string siteName;           // the partner's site name
};

// The message transfer's side of a run (the run tree and its builder).
class GWReceiver {
public:
    virtual ~GWReceiver() = default;
    // The partner logged in: 0, or the run's failure (1063 same site id, 3001 no tree).
    virtual Result TreeCreate(const GWLoginInfo& info) = 0;
    // A message (kind: the partner's object type) begins.
    virtual void BeginMessage(int kind) = 0;
    // One data part of the message being built (data type, bytes, last piece of its part):
    // 0 or the part's failure (the message is then failed, the run goes on).
    virtual Result Part(int type, const std::uint8_t* data, int length, bool last) = 0;
    // The message is complete (result 0) or cut off: 0 when it was stored here.
    virtual Result MessageDone(Result result) = 0;
    // The partner answered the confirmation of the message last stored: it no longer holds it
    // (done) or refused to let it go (not done).
    virtual void Confirmed(bool done) {}
    // Data of the partner's desktop (ObjID -3) and of its administration object.
    virtual void DesktopData(const std::uint8_t* data, int length) {}
    // True when the user's identity (ObjID -3) is to be asked for after the login.
    virtual bool WantsIdentity() { return false; }
    virtual void AdminData(int type, const std::uint8_t* data, int length) {}
};

// The client's states.
enum GWState : std::int32_t {
    kGWOpeningDesktop = 0,
    kGWWaitReply = 1,
    kGWReceiving = 2,
    kGWAttachment = 3,
    kGWFinished = 4,
    kGWWaiting = 5,
    kGWLoggingIn = 6,
    kGWLoggingOut = 7,
    kGWDownloading = 8,
    kGWOpeningAdmin = 9,
    kGWAdminWait = 10,
    kGWTurning = 11,  // the walk is done; the partner is asked to take the line over
    kGWOpeningIdentity = 12,  // the user's identity (ObjID -3) is asked for after the login
};

// Requests the client sends.
enum : int {
    kGWReqLogin = comm::kMsgLogin,
    kGWReqLogout = comm::kMsgLogoff,
    kGWReqOpen = comm::kMsgOpen,
    kGWReqUpdate = comm::kMsgUpdate,
    kGWReqRemove = comm::kMsgDelete,
    kGWReqClose = comm::kMsgClose,
    kGWReqDownload = comm::kMsgDownload,
    kGWReqOpenSpecial = comm::kMsgOpenSpecial,
    kGWReqTurnaround = comm::kMsgTurnaround,
};

inline constexpr int kGWPieceSize = 232;     // text pieces handed on
inline constexpr int kGWMaxDepth = 4;        // levels below the desktop
inline constexpr int kGWTimeoutTicks = 3600; // about a minute
inline constexpr int kGWMaxAttachments = 32000;

class GWClient {
public:
    // GWClientOpen: sends the login (user id, password, options) and waits in state 6.
    // 0, or the send's error (the client is then finished with it).
    Result Open(GWLink* link, GWReceiver* receiver, const std::string& user, const std::string& password,
                std::uint32_t options);
    // GWClientClose: a message being built is cut off (3006); logs out when logged in.
    void Close();
    // GWClientStop: logs out when logged in (state 7), else finishes; keeps result. With a
    // non-zero result a message being built is dropped (the builder gets that result).
    void Stop(Result result);
    void SetSizeLimit(std::uint32_t bytes) { sizeLimit_ = bytes; }
    // GWClientCheckTimeouts: stops with 3002 (no reply) or 3003 (nothing received) after
    // 3,600 ticks of the injected clock.
    void CheckTimeouts();
    // GWClientDispatch: handles one packet of length bytes from the partner.
    void Dispatch(int code, const std::uint8_t* packet, int length);
    // GWClientState: the state, the run's result into *result (may be null).
    GWState State(Result* result = nullptr) const;
    bool LoggedIn() const { return loggedIn_; }
    int Depth() const { return depth_; }
    std::uint32_t Options() const { return options_; }
    const GWLoginInfo& Login() const { return login_; }
    // Messages stored and confirmed, and messages failed, in this run.
    int MessagesStored() const { return stored_; }
    int MessagesFailed() const { return failed_; }
    // Whether the run ended because a request could not be sent (its line failed).
    bool SendFailed() const { return sendFailed_; }
    // Whether the run ended by handing the line to the partner's own run (still logged in
    // there: the partner ends that login once its run is over).
    bool TurnedAround() const { return turned_; }

private:
    struct Level {
        std::int16_t objId = 0;
        std::int32_t index = 0;
        std::int16_t kind = 0;
    };
    Result Send(int code, const std::uint8_t* body, int length);
    void LoginReply(const std::uint8_t* p, int n);
    // After the login (and the identity): opens the administration object or starts the walk.
    void OpenAfterLogin();
    void OpenReply(int code, const std::uint8_t* p, int n);
    void ObjectData(const std::uint8_t* p, int n, bool endCode);
    void MessagePart(int type, const std::uint8_t* p, int n);
    void AttachmentPart(int type, const std::uint8_t* p, int n);
    void DownloadReply(const std::uint8_t* p, int n);
    void Walk();
    // The current level is done: closes and pops it; the parent goes on at nextIndex (-1:
    // the next index).
    void LevelDone(std::int32_t nextIndex);
    // The walk is over: offers the line to the partner when the run may (kGwOptTurnaround),
    // else logs out.
    void WalkDone();
    void TurnaroundReply(const std::uint8_t* p, int n);
    void DownloadNextAttachment();
    void MessageComplete();
    void EmitHeader();
    void Pieces(int type, const std::uint8_t* data, int length, bool last);
    void FailMessage(Result code);
    // Ends the message being built, if any, unstored: the builder gets result.
    void DropMessage(Result result);
    void Close(std::int16_t objId);
    // A reply to a removal or update: the answer to the confirmation in flight, if it is one.
    void ConfirmReply(int code, const std::uint8_t* p, int n);
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    GWLink* link_ = nullptr;
    GWReceiver* receiver_ = nullptr;
    GWState state_ = kGWFinished;
    int lastCode_ = 0;
    std::int64_t lastRequestTick_ = 0;
    std::int64_t lastPacketTick_ = 0;
    Level levels_[kGWMaxDepth + 2];  // the desktop, four levels, an attachment
    int depth_ = 0;
    // The views this run closed last: their data still on the way is no stranger's.
    static constexpr int kClosedKept = 8;
    std::int16_t closed_[kClosedKept] = {};
    int closedNext_ = 0;
    bool RecentlyClosed(std::int16_t objId) const;
    std::vector<std::vector<std::uint8_t>> attachments_;
    bool loggedIn_ = false;
    Result result_ = 0;
    GWLoginInfo login_;
    // The message being received.
    bool inMessage_ = false;
    bool sendFailed_ = false;
    bool turned_ = false;
    bool headerSent_ = false;
    bool bodyComplete_ = false;
    Result messageResult_ = 0;
    std::string subject_;
    std::string itemName_;  // the subject's head, from the item record
    // The head parts the message is stored only with: its item record (the name) and its
    // envelope (date and author). A message missing either is left with the partner.
    bool haveItem_ = false;
    bool haveEnvelope_ = false;
    std::string author_;
    std::uint8_t header_[8] = {};
    std::vector<std::uint8_t> pending_;  // bytes of a part not yet handed on
    int pendingType_ = -1;
    std::string user_;
    std::string password_;
    std::uint32_t options_ = 0;
    std::uint32_t passBit_ = 0;
    int passStartDepth_ = 0;
    int passDepthLimit_ = 0;
    bool restart_ = false;
    std::int16_t adminObjId_ = 0;
    std::uint32_t sizeLimit_ = 0;
    int stored_ = 0;
    int failed_ = 0;
    // The confirmation sent last and not answered yet: its request code (0: none), view and index.
    int confirmCode_ = 0;
    // The code of the end of data being handled (0: the object came whole).
    Result endError_ = 0;
    std::int16_t confirmObjId_ = 0;
    std::int16_t confirmIndex_ = 0;
};

}  // namespace tw::mta
