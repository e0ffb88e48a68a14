/*
 * Joins a link, which carries packets, with a session, which sets up and ends the connection, and
 * builds the pair that fits a connection kind. Idle drives the session while connecting and the
 * link once connected; Poll notices when the session is ready. Disconnect lets queued output drain
 * before the session hangs up. New parameters agreed with the peer wait in applyRecord_ until the
 * answer has left, and for that reason the sending, receiving and idle paths all call
 * ApplyWhenLeft.
 */
#include "tw/comm/CTWP.h"

#include <cstring>
#include <new>

#include "Bytes.h"
#include "tw/comm/CDLPipe.h"
#include "tw/comm/CDLSerial.h"
#include "tw/comm/CDLStrm.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/Ticks.h"

namespace tw::comm {

using namespace detail;

namespace {
SessionFactory& Sessions() {
    static SessionFactory factory;
    return factory;
}
}  // namespace

void SetSessionFactory(SessionFactory factory) { Sessions() = std::move(factory); }

namespace {
LinkFactory& Links() {
    static LinkFactory factory;
    return factory;
}
}  // namespace

void SetLinkFactory(LinkFactory factory) { Links() = std::move(factory); }

CTWP::CTWP() = default;

CTWP::~CTWP() {
    // The session may hold the device the link reads: it goes first.
    session_.reset();
    link_.reset();
}

Result CTWP::Send(int type, void* message, bool pack) { return SendWithLength(type, message, -1, pack); }

Result CTWP::SendWithLength(int type, void* message, int length, bool pack) {
    Result r = link_->Send(type, length, message, {}, pack);
    // Sending may have pushed out a waiting answer, so its settings can be due now.
    ApplyWhenLeft();
    return r;
}

Result CTWP::Receive(int& type, void* buffer, bool& packed) {
    // Settings the peer already runs on apply before its packets are read.
    ApplyWhenLeft();
    Result r = link_->Receive(type, buffer, packed);
    ApplyWhenLeft();
    return r;
}

// Does one round of work for the current state and must be called repeatedly, as neither
// connecting nor disconnecting moves on without it.
Result CTWP::Idle() {
    ApplyWhenLeft();
    Result r = 0;
    if (state_ == kTWPConnected) {
        r = link_->Idle();
    } else if (state_ == kTWPDisconnecting) {
        // Drained: no packet waits, and the device holds none of their bytes either.
        if (TicksReached(NowTicks(), deadline_ + 1) || (link_->TxQueueEmpty() && !link_->OutputHeld())) {
            state_ = kTWPDisconnected;
            session_->Hangup();
        } else {
            // The result is dropped: a link error while draining does not stop the disconnect,
            // which the deadline ends anyway.
            link_->Idle();
        }
        return 0;
    } else {
        r = session_->Step();
    }
    ApplyWhenLeft();
    return r;
}

Result CTWP::Poll(std::int32_t& flags, LinkStatusRecord* record) {
    Result r = 0;
    if (state_ > 0) {
        std::int32_t s = 0;
        r = session_->GetStatus(s, record);
        if (r == 0 && (s & 1) && state_ == kTWPConnecting) state_ = kTWPConnected;
        flags = s;
    }
    // Tested afresh instead of with an else, because state_ may have changed just above; the
    // link's status then replaces the session's in the same call.
    if (state_ <= 0) r = link_->GetStatus(flags, record);
    // The line may fail while it is being taken down, so an error at this point is not passed on.
    if (r && state_ == kTWPDisconnecting) return 0;
    return r;
}

Result CTWP::Disconnect() {
    // Output a turn was gathering (a last reply among them) goes to the device now, so the
    // wait for the line to drain covers it.
    if (link_) link_->GatherOutput(false);
    state_ = kTWPDisconnecting;
    // Longest time Idle lets the output drain before it hangs up regardless.
    deadline_ = NowTicks() + 180;
    return 0;
}

int CTWP::GetPacketSize() const { return link_->CurPacketSize(); }

Result CTWP::Configure(const char* text) {
    session_->ReadDebugKeys(text);
    link_->ReadTraceKeys(text);
    return 0;
}

void CTWP::SetPackedFlag(bool on) { link_->SetCmdFlags(on ? 0x80 : 0); }
void CTWP::SetReceiveVersion(int version) { link_->SetRxMode(version); }
void CTWP::SetSendVersion(int version) { link_->SetTxMode(version); }

void CTWP::SetEncOption(bool on) { link_->SetEncryptWish(on); }
bool CTWP::EncOption() const { return link_->Config().encrypt != 0; }

Result CTWP::StartParams() { return session_->SendParams(); }

Result CTWP::PollParams(bool& done, bool useDefaults) { return session_->HandleParams(done, useDefaults); }

// Answers the peer's request and then arranges for the same settings to apply here. The answer and
// the applied record differ: the version goes into bytes 14 and 15 of both, while request bytes 14
// to 17 go into bytes 16 to 19 of the applied one only.
Result CTWP::AnswerParams(const std::uint8_t* request, int version) {
    std::uint8_t answer[kMaxMessage] = {};
    answer[8] = request[8];
    answer[9] = request[9];
    std::memcpy(answer + 10, request + 10, 4);
    std::memcpy(answer + 20, request + 18, 2);
    PutH16(answer + 14, std::int16_t(version));
    OfferParams(answer);
    std::uint8_t apply[kMaxMessage];
    // Copied after OfferParams, so that what it changes in the answer is also what this side
    // applies.
    std::memcpy(apply, answer, sizeof apply);
    std::memcpy(apply + 16, request + 14, 4);
    // Must come before ApplyParams, which needs the answer's sequence number to know what to wait
    // for.
    if (Result r = SendParamsAnswer(answer)) return r;
    ApplyParams(apply, session_->TraceSession());
    return 0;
}

void CTWP::OfferParams(std::uint8_t* record) { link_->Negotiate(record, false, false, false); }

Result CTWP::SendParamsAnswer(const std::uint8_t* record) {
    std::uint8_t answer[kMaxMessage] = {};
    std::memcpy(answer, record, kParamsAnswerSize);
    // The answer goes without the packed bit whatever the flag, so that the
    // caller takes it for the laid-out 22-byte form.
    link_->SetCmdFlags(0);
    // The peer sends under the answered settings as soon as the answer reaches it: its
    // packets wait until the answer has left and the settings apply (the sending of the
    // answer already reads input).
    link_->HoldInput(true);
    Result r = link_->Send(kParamsType, kParamsAnswerSize, answer, {}, true);
    if (r) {
        // No answer will leave, so ApplyWhenLeft would not release the input; it has to be done
        // here.
        link_->HoldInput(false);
        return r;
    }
    answerSeq_ = link_->LastQueuedSeq();
    return 0;
}

// Takes the settings into use, at once if no answer is under way, otherwise when the answer has
// left. The record is copied, so the caller's buffer may go away meanwhile.
void CTWP::ApplyParams(const std::uint8_t* record, bool trace) {
    std::memcpy(applyRecord_, record, kParamsAnswerSize);
    std::memset(applyRecord_ + kParamsAnswerSize, 0, sizeof applyRecord_ - kParamsAnswerSize);
    applyTrace_ = trace;
    if (answerSeq_ < 0) {
        // No answer on its way: the settings apply now.
        link_->Negotiate(applyRecord_, true, false, trace);
        return;
    }
    applySeq_ = answerSeq_;
    // Marks the answer as used, so a later call without a new answer applies directly.
    answerSeq_ = -1;
    applyPending_ = true;
    ApplyWhenLeft();
}

void CTWP::ResetParams() {
    // A reset during this wait is dropped, not postponed; the agreed settings still apply.
    if (applyPending_) return;
    std::uint8_t zero[kMaxMessage] = {};
    link_->Negotiate(zero, true, false, session_->TraceSession());
}

// Does nothing until the answer is gone. The order then matters: input is released only after
// Negotiate, so held packets are read under the new settings.
void CTWP::ApplyWhenLeft() {
    if (!applyPending_ || !link_->PacketLeft(applySeq_)) return;
    applyPending_ = false;
    link_->Negotiate(applyRecord_, true, false, applyTrace_);
    link_->HoldInput(false);
}

// Builds the pair for a kind and opens it. out is emptied first and set only at the end, so after
// an error it holds nothing and the half-built connection is freed.
Result CreateTWPConnection(std::unique_ptr<CTWP>& out, int kind, const LinkSettings& settings,
                           CDLink::WaitHook waitHook, int mode) {
    out.reset();
    std::unique_ptr<CTWP> twp(new (std::nothrow) CTWP);
    if (!twp) return kNoMemory;
    switch (kind) {
        case 0:
            twp->link_.reset(new (std::nothrow) CDLPipe);
            twp->session_.reset(new (std::nothrow) CSessTWP);
            break;
        case 4:
        case 13:
        case 14:
            twp->link_.reset(new (std::nothrow) CDLSerial);
            twp->session_.reset(new (std::nothrow) CSessMdm);
            break;
        case 8:
        case 9:
        case 15:
            if (kind == 9)
                twp->link_.reset(new (std::nothrow) CDLSerial);
            else
                twp->link_.reset(new (std::nothrow) CDLStrm);
            if (Sessions()) twp->session_ = Sessions()(kind);
            // Without a session factory, or if it returns nothing for this kind, the plain modem
            // session is used.
            if (!twp->session_) twp->session_.reset(new (std::nothrow) CSessMdm);
            break;
        default:
            if (!Links() || !Links()(kind, twp->link_, twp->session_)) return kBadConnectionKind;
            break;
    }
    if (!twp->link_ || !twp->session_) return kNoMemory;
    if (Result r = twp->link_->Open(std::move(waitHook), settings, mode)) return r;
    // Attach has to come before the session's Open, which hands its device to the link.
    if (Result r = twp->session_->Attach(twp->link_.get())) return r;
    if (Result r = twp->session_->Open(kind, settings, mode)) return r;
    out = std::move(twp);
    return 0;
}

// Connects two connections of this process directly. Both links must be CDLPipe, as made for kind
// 0, and each end is given the other with the same version.
Result JoinInProcess(CTWP& a, CTWP& b, int version) {
    auto* la = dynamic_cast<CDLPipe*>(a.Link());
    auto* lb = dynamic_cast<CDLPipe*>(b.Link());
    if (!la || !lb) return kNotSupported;
    if (Result r = la->AttachPeer(lb, version)) return r;
    return lb->AttachPeer(la, version);
}

}  // namespace tw::comm
