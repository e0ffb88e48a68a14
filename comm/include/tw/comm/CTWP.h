// The protocol object: the one object through which a program talks to a
// peer. It owns a session and a packet link built together for a
// connection kind, and offers sending, receiving, the time slice, the
// connection state and the orderly end.
#pragma once

#include <cstdint>
#include <memory>

#include "tw/comm/CDLink.h"
#include "tw/comm/CSessTWP.h"

namespace tw::comm {

// Connection states.
enum : std::int32_t { kTWPConnected = 0, kTWPConnecting = 1, kTWPDisconnected = 2, kTWPDisconnecting = -1 };

class CTWP : public CDRoot {
public:
    CTWP();
    ~CTWP() override;

    // Sends a message with the length of its type; the record is left in
    // wire order. Returns 0 or the link's error (kMessageTooLarge: nothing sent).
    Result Send(int type, void* message, bool pack);
    // As Send with an explicit data length.
    Result SendWithLength(int type, void* message, int length, bool pack);
    // Delivers the next message (type 0 when none) into buffer (at least
    // kMaxMessage bytes); 0 or the link's error.
    Result Receive(int& type, void* buffer, bool& packed);
    // Data length of the message the last Receive delivered, as it arrived (0 when none).
    int LastLength() const { return link_->LastLength(); }
    // The time slice: the link while connected or ending, else the session.
    Result Idle();
    // The connection state into flags (session while connecting, then the
    // link's state), optional status record. 0 or an error.
    Result Poll(std::int32_t& flags, LinkStatusRecord* record);
    // Starts an orderly end: the session hangs up once every sent packet is
    // acknowledged or 180 ticks have passed; 0.
    Result Disconnect();
    // The link's current packet size, the data bytes callers put into one piece.
    int GetPacketSize() const;
    // Reads the session's and the link's trace keys from a settings text; 0.
    Result Configure(const char* text);
    // From now on packed sends carry bit 7 in Cm (on) or not.
    void SetPackedFlag(bool on);
    void SetReceiveVersion(int version);
    void SetSendVersion(int version);
    // The link's encryption option: whether it asks for scrambled data (option bit 0x80) in
    // its next parameter exchange. The data path of the running exchange stays as agreed.
    void SetEncOption(bool on);
    bool EncOption() const;

    // Calling side of the parameter exchange: sends the request.
    Result StartParams();
    // Calling side: takes and applies the answer (or the defaults); done once applied.
    Result PollParams(bool& done, bool useDefaults);
    // Answering side: answers a request (host order, as received) for a
    // program of the given version, and applies the answer to its own link
    // once the answer has left (never before: the link's reset would drop it).
    // Returns 0 or the send error (then nothing is applied).
    Result AnswerParams(const std::uint8_t* request, int version);
    // The steps of an answer. OfferParams hands a parameter record to the link without
    // applying it: the link puts in the window and packet size it takes and its own seed.
    void OfferParams(std::uint8_t* record);
    // Sends a record as the answer (message 51, laid out); the peer's packets wait until
    // the settings apply. 0 or the send error.
    Result SendParamsAnswer(const std::uint8_t* record);
    // Applies a record: once the answer sent last has left, or at once when none was sent.
    void ApplyParams(const std::uint8_t* record, bool trace);
    // Answering side, for a peer that logs in without the exchange: applies the all-zero
    // parameter record (window 4, packets of 232, the first protocol, no scrambling), the
    // settings such a peer speaks. Nothing while an answer waits to be applied.
    void ResetParams();
    // True while an answer waits to leave before it is applied.
    bool ParamsPending() const { return applyPending_; }

    std::int32_t State() const { return state_; }
    CDLink* Link() const { return link_.get(); }
    CSessTWP* Session() const { return session_.get(); }

private:
    friend Result CreateTWPConnection(std::unique_ptr<CTWP>&, int, const LinkSettings&, CDLink::WaitHook, int);
    void ApplyWhenLeft();

    std::unique_ptr<CSessTWP> session_;
    std::unique_ptr<CDLink> link_;
    std::int32_t state_ = kTWPConnecting;
    std::uint32_t deadline_ = 0;
    bool applyPending_ = false;
    int applySeq_ = -1;
    int answerSeq_ = -1;
    bool applyTrace_ = false;
    std::uint8_t applyRecord_[kMaxMessage] = {};
};

// Builds the protocol object for a connection kind: 0 in-process link, 4,
// 13, 14 serial link, 8 and 15 stream link, 9 serial framing over TCP.
// Returns 0 and the object, kBadConnectionKind for a kind without a link
// here, kNoMemory, or the error of the link's or the session's Open (the
// half-built object is destroyed).
Result CreateTWPConnection(std::unique_ptr<CTWP>& out, int kind, const LinkSettings& settings,
                           CDLink::WaitHook waitHook, int mode);

// Joins the in-process links of two kind-0 objects back to back, each
// unpacking with version. Returns 0 or kNotSupported (not both kind 0, or
// windows of different sizes).
Result JoinInProcess(CTWP& a, CTWP& b, int version);

// Creates the link and the session for connection kinds a transport adds
// beside the built-in ones (AppleTalk 1 and 6, IPX 5); false when the kind
// has none.
using LinkFactory =
    std::function<bool(int kind, std::unique_ptr<CDLink>& link, std::unique_ptr<CSessTWP>& session)>;
void SetLinkFactory(LinkFactory factory);

// Creates the session for connection kinds whose session a transport
// supplies (8, 9, 15); null keeps the byte-device session.
using SessionFactory = std::function<std::unique_ptr<CSessTWP>(int kind)>;
void SetSessionFactory(SessionFactory factory);

}  // namespace tw::comm
