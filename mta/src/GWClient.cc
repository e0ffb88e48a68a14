#include "tw/mta/GWClient.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "tw/comm/LoginRecord.h"
#include "tw/kernel/Log.h"
#include "tw/mta/GatewayTable.h"
#include "tw/platform/Clock.h"
#include "tw/platform/LocalTime.h"

namespace tw::mta {

namespace {

// A reply from the partner that does not hold what its code promises.
constexpr Result kBadReply = 3005;
// The partner's pseudo-object of the user's identity, and its part of the user's fields.
constexpr std::int16_t kGWIdentityObjID = -3;
constexpr std::int16_t kGWIdentityPart = 20;
constexpr Result kCutOff = 3006;

constexpr int kHeadSize = 8;        // ObjID, data type, index, fourth word
constexpr int kBlockLength = 8;     // a block's length word (bit 15: last block)
constexpr int kBlockData = 10;
// An item record's name: after the head, kind, two times, flags, a word and the size.
constexpr int kItemName = kHeadSize + 15;
constexpr std::size_t kItemNameMax = 29;
constexpr std::size_t kSubjectMax = 81;
constexpr int kAttachmentRecord = 242;
constexpr int kAttachmentName = 24;
constexpr int kEnvelopeDate = 8;
// An envelope's author: a user's name, or a sender at another site with the site's name.
constexpr std::size_t kAuthorMax = 200;
constexpr int kEnvelopeKindVersion = 1670;
// Data types from here on are form fields by their ids.
constexpr int kFirstField = 1000;
constexpr std::int32_t kMaxIndex = 32767;
// The kind of the level an attachment's file is received on (no object kind of the partner).
constexpr std::int16_t kFileLevel = -1;

std::int16_t Word(const std::uint8_t* p, int at) {
    std::int16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
}
std::uint32_t Long(const std::uint8_t* p, int at) {
    std::uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
void PutWord(std::uint8_t* p, int at, std::int32_t v) {
    std::int16_t w = std::int16_t(v);
    std::memcpy(p + at, &w, 2);
}
void PutLong(std::uint8_t* p, int at, std::uint32_t v) { std::memcpy(p + at, &v, 4); }

// A Pascal string at of a packet of n bytes, at most max characters: false when it
// leaves the packet.
bool PascalAt(const std::uint8_t* p, int n, int at, std::size_t max, std::string& out) {
    if (at >= n) return false;
    int len = p[at];
    if (at + 1 + len > n) return false;
    out.assign(reinterpret_cast<const char*>(p + at + 1), std::size_t(len) < max ? std::size_t(len) : max);
    return true;
}

bool IsMessageKind(int kind) {
    switch (kind) {
        case 3: case 4: case 5: case 6: case 12: case 17: case 22: case 31: case 32: case 33: case 34:
            return true;
        default:
            return false;
    }
}
bool IsContainerKind(int kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 24; }

// The code an end of data (reply 24) carries in its fourth word when the partner could not
// send the object whole (0: it is whole).
Result EndError(const std::uint8_t* p, int n) { return n >= kHeadSize ? Result(Word(p, 6)) : 0; }

}  // namespace

void GWClient::Trace(const char* format, ...) {
    if (!(kernel::DebugLevel() >= 10)) return;
    char text[300];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    kernel::DBPrint("Gateway[%s]: %s", user_.c_str(), text);
}

Result GWClient::Send(int code, const std::uint8_t* body, int length) {
    lastCode_ = code;
    lastRequestTick_ = platform::NowTicks();
    if (state_ != kGWLoggingIn && state_ != kGWOpeningAdmin && state_ != kGWLoggingOut && state_ != kGWTurning)
        state_ = kGWWaitReply;
    Result r = link_ ? link_->Send(code, body, length) : Result(kBadReply);
    if (r && code != kGWReqLogout) {
        sendFailed_ = true;
        state_ = kGWFinished;
        if (!result_) result_ = r;
        DropMessage(r);
    }
    return r;
}

Result GWClient::Open(GWLink* link, GWReceiver* receiver, const std::string& user, const std::string& password,
                      std::uint32_t options) {
    *this = GWClient{};
    link_ = link;
    receiver_ = receiver;
    user_ = user;
    password_ = password;
    options_ = options;
    lastPacketTick_ = platform::NowTicks();
    Trace("Tarnwick%c Gateway Client Version 1.45%c\n", char(0xAE), char(0xDF));
    comm::LoginRecord rec{};
    std::uint8_t flags = std::uint8_t(comm::kLoginEncrypt | comm::kLoginGateway | ((options & 0x20000) ? 8 : 6));
    // A run that may offer the line says so by its version: the partner then waits for the
    // offer instead of starting its own run at the login.
    comm::FillLoginRecord(rec, user, password,
                          (options & kGwOptTurnaround) ? kGwTurnaroundVersion : kGwClientVersion, flags);
    state_ = kGWLoggingIn;
    return Send(kGWReqLogin, reinterpret_cast<const std::uint8_t*>(&rec), comm::kLoginLength);
}

void GWClient::Stop(Result result) {
    if (result && !result_) result_ = result;
    // A run that fails in the middle of a message drops what it has of it: parts that still
    // come in while it logs out must not complete it. The partner, which has had no
    // confirmation, offers it again on the next run.
    if (result) DropMessage(result);
    if (loggedIn_ && state_ != kGWLoggingOut && state_ != kGWFinished) {
        loggedIn_ = false;
        state_ = kGWLoggingOut;
        Send(kGWReqLogout, nullptr, 0);
        state_ = kGWLoggingOut;
    } else if (state_ != kGWLoggingOut) {
        state_ = kGWFinished;
    }
}

void GWClient::DropMessage(Result result) {
    if (!inMessage_) return;
    inMessage_ = false;
    attachments_.clear();
    pending_.clear();
    pendingType_ = -1;
    if (receiver_) receiver_->MessageDone(result);
    ++failed_;
}

void GWClient::Close() {
    DropMessage(kCutOff);
    if (loggedIn_) {
        loggedIn_ = false;
        Send(kGWReqLogout, nullptr, 0);
    }
    state_ = kGWFinished;
}

GWState GWClient::State(Result* result) const {
    if (result) *result = result_;
    return state_;
}

void GWClient::CheckTimeouts() {
    std::int64_t now = platform::NowTicks();
    switch (state_) {
        case kGWOpeningDesktop:
        case kGWWaitReply:
        case kGWLoggingIn:
        case kGWDownloading:
        case kGWOpeningAdmin:
        case kGWTurning:
            if (now - lastRequestTick_ > kGWTimeoutTicks) {
                kernel::DBPrint("Reply timeout\n");
                Stop(3002);
            }
            break;
        case kGWAdminWait:
            if (!adminObjId_) WalkDone();
            break;
        case kGWFinished:
            break;
        case kGWLoggingOut:
            // A partner that never confirms the logout ends the run all the same.
            if (now - lastRequestTick_ > kGWTimeoutTicks) state_ = kGWFinished;
            break;
        default:
            if (now - lastPacketTick_ > kGWTimeoutTicks) Stop(3003);
            break;
    }
}

void GWClient::Dispatch(int code, const std::uint8_t* p, int n) {
    lastPacketTick_ = platform::NowTicks();
    if (!p || n < 0) n = 0;
    if (state_ == kGWFinished) return;
    switch (code) {
        case comm::kMsgLogin:
            LoginReply(p, n);
            break;
        case comm::kMsgLogoff:
            loggedIn_ = false;
            state_ = kGWFinished;
            break;
        case comm::kMsgOpen:
        case comm::kMsgOpenSpecial:
            OpenReply(code, p, n);
            break;
        case comm::kMsgData:
            ObjectData(p, n, false);
            break;
        case comm::kMsgEndOfData:
            ObjectData(p, n, true);
            break;
        case comm::kMsgUpdate:
        case comm::kMsgDelete:
            ConfirmReply(code, p, n);
            break;
        case comm::kMsgClose:
        case comm::kMsgKeepAlive:
            break;
        case comm::kMsgDownload:
            DownloadReply(p, n);
            break;
        case comm::kMsgNewMail:
            Trace("cNewNotify\n");
            break;
        case comm::kMsgTurnaround:
            TurnaroundReply(p, n);
            break;
        default:
            kernel::DBPrint("Packet not handled %d\n", code);
            break;
    }
}

void GWClient::ConfirmReply(int code, const std::uint8_t* p, int n) {
    if (code != confirmCode_ || n < 2) return;
    // A removal is answered with its view and index (as is the notice of an item removed,
    // which tells the same); an update with its result only.
    if (code == kGWReqRemove && (n < 6 || Word(p, 2) != confirmObjId_ || Word(p, 4) != confirmIndex_)) return;
    confirmCode_ = 0;
    if (receiver_) receiver_->Confirmed(Word(p, 0) == 0);
}

void GWClient::LoginReply(const std::uint8_t* p, int n) {
    if (state_ != kGWLoggingIn) return;
    if (n < 2) return Stop(kBadReply);
    std::int16_t rc = Word(p, 0);
    if (rc != 0) return Stop(rc);
    // The session start record: server version 22, zone 26 (quarter hours), site id 42, site 46.
    // The partner sends the site name only as long as it is.
    if (n < 47 || !PascalAt(p, n, 46, 23, login_.siteName)) return Stop(kBadReply);
    loggedIn_ = true;
    login_.desktop = Word(p, 2);
    login_.partnerVersion = std::uint16_t(Word(p, 22));
    std::int32_t partnerZone = Word(p, 26);
    std::int64_t unixNow = platform::CurrentClock().UnixSeconds();
    std::int32_t ownZone = std::int32_t(platform::LocalOffsetAt(unixNow) / 900);
    login_.timeDiff = (ownZone - partnerZone) * 900;
    login_.siteId = Long(p, 42);
    if (receiver_) {
        if (Result r = receiver_->TreeCreate(login_)) return Stop(r);
    }
    depth_ = 0;
    levels_[0] = Level{login_.desktop, 0, 0};
    std::fill(std::begin(closed_), std::end(closed_), std::int16_t(0));
    closedNext_ = 0;
    if ((options_ & 0x20000) && receiver_ && receiver_->WantsIdentity()) {
        // The user's identity as the partner knows it: its fields come as data of ObjID -3,
        // then the open's answer.
        std::uint8_t body[4] = {};
        PutWord(body, 0, kGWIdentityObjID);
        PutWord(body, 2, kGWIdentityPart);
        state_ = kGWOpeningIdentity;
        Send(kGWReqOpen, body, sizeof body);
        return;
    }
    OpenAfterLogin();
}

void GWClient::OpenAfterLogin() {
    if (options_ & 0x40000) {
        std::uint8_t body[4] = {};
        PutWord(body, 0, -4);
        state_ = kGWOpeningAdmin;
        Send(kGWReqOpen, body, sizeof body);
        state_ = kGWOpeningAdmin;
    } else {
        state_ = kGWOpeningDesktop;
        Walk();
    }
}

void GWClient::Walk() {
    if (state_ == kGWFinished || state_ == kGWLoggingOut) return;
    if (passBit_ == 0) {
        static const struct { std::uint32_t bit; int pass; int depth; } kPasses[] = {
            {0x8000, 4, 1}, {0x10000, 3, 1}, {0x80000, 5, 1}, {0x1000, 1, 1}, {0x4000, 2, 3}, {0x2000, 0, 2}};
        int pass = -1, limit = 0;
        for (const auto& p : kPasses) {
            if (options_ & p.bit) {
                passBit_ = p.bit;
                pass = p.pass;
                limit = p.depth;
                break;
            }
        }
        if (pass < 0) {
            depth_ = 0;
            return LevelDone(-1);
        }
        passDepthLimit_ = limit;
        if (pass != 0) {
            // A new walk from the partner's view of mail for this pass.
            restart_ = true;
            passStartDepth_ = depth_ + 1;
            std::uint8_t body[8 + 12] = {};
            PutWord(body, 0, 1);
            PutWord(body, 2, pass);
            body[4] = 128;
            Trace("OpenSpecial of ObjID %d, Index %d\n", 1, pass);
            Send(kGWReqOpenSpecial, body, 6);
            return;
        }
        passStartDepth_ = depth_;
    }
    const Level& top = levels_[depth_];
    std::uint8_t body[6 + 16] = {};
    PutWord(body, 0, top.objId);
    PutWord(body, 2, std::int16_t(top.index));
    std::uint8_t f1 = 64, f2 = 64;
    int length = 6;
    if (sizeLimit_) {
        f1 |= 8;
        int len = std::snprintf(reinterpret_cast<char*>(body + 7), 15, "SZ %lu", (unsigned long)(sizeLimit_ / 1024));
        body[6] = std::uint8_t(len);
        length = 7 + len;
    }
    if (depth_ >= passDepthLimit_) f1 |= 16;
    f1 = std::uint8_t((f1 | 128) & ~32);
    f2 = std::uint8_t(f2 & ~(128 | 32));
    body[4] = f1;
    body[5] = f2;
    Trace("OpenSpecial of ObjID %d, Index %d\n", int(top.objId), int(top.index));
    Send(kGWReqOpenSpecial, body, length);
}

void GWClient::Close(std::int16_t objId) {
    std::uint8_t body[2];
    PutWord(body, 0, objId);
    Trace("Closing ObjID %d\n", int(objId));
    closed_[closedNext_] = objId;
    closedNext_ = (closedNext_ + 1) % kClosedKept;
    Send(kGWReqClose, body, sizeof body);
}

bool GWClient::RecentlyClosed(std::int16_t objId) const {
    for (std::int16_t id : closed_)
        if (id != 0 && id == objId) return true;
    return false;
}

void GWClient::OpenReply(int code, const std::uint8_t* p, int n) {
    if (n < 8) return Stop(kBadReply);
    std::int16_t rc = Word(p, 0);
    int kind = p[2];
    std::int16_t objId = Word(p, 4);
    Trace("ObjOpenReply ObjID %d ParentIndex %d rc %d\n", int(objId), int(Word(p, 6)), int(rc));
    if (state_ == kGWOpeningIdentity) {
        if (rc) kernel::ErrorLog("Could not open the user's identity.", rc);
        return OpenAfterLogin();
    }
    if (state_ == kGWOpeningAdmin) {
        if (rc) {
            kernel::ErrorLog("Could not open remote admin object.", rc);
        } else {
            adminObjId_ = objId;
            if (receiver_) receiver_->BeginMessage('$');
        }
        state_ = kGWOpeningDesktop;
        return Walk();
    }
    if ((state_ != kGWWaitReply && state_ != kGWOpeningDesktop) || inMessage_) {
        kernel::DBPrint("Not expecting an open reply\n");
        return;
    }
    bool restart = restart_;
    restart_ = false;
    if (rc == 1020) {
        // Past the last item: this level (or a pass that found nothing) is done.
        if (restart) {
            options_ &= ~passBit_;
            passBit_ = 0;
            return Walk();
        }
        return LevelDone(-1);
    }
    if (rc != 0) {
        kernel::DBPrint("%d on open. Skipped.\n", int(rc));
        if (restart) {
            options_ &= ~passBit_;
            passBit_ = 0;
            return Walk();
        }
        if (++levels_[depth_].index > kMaxIndex) return LevelDone(-1);
        return Walk();
    }
    if (depth_ >= kGWMaxDepth) {
        kernel::DBPrint("Nested conference skipped\n");
        Close(objId);
        ++levels_[depth_].index;
        return Walk();
    }
    levels_[++depth_] = Level{objId, 0, std::int16_t(kind)};
    if (IsMessageKind(kind)) {
        state_ = kGWReceiving;
        inMessage_ = true;
        headerSent_ = false;
        bodyComplete_ = false;
        messageResult_ = 0;
        subject_.clear();
        itemName_.clear();
        haveItem_ = false;
        haveEnvelope_ = false;
        author_.clear();
        std::memset(header_, 0, sizeof header_);
        pending_.clear();
        pendingType_ = -1;
        attachments_.clear();
        if (receiver_) receiver_->BeginMessage(kind);
        return;
    }
    Walk();
}

void GWClient::WalkDone() {
    if (!(options_ & kGwOptTurnaround) || !loggedIn_ || result_ || state_ == kGWLoggingOut ||
        state_ == kGWFinished)
        return Stop(0);
    Trace("Offering the line to the partner\n");
    state_ = kGWTurning;
    Send(kGWReqTurnaround, nullptr, 0);
}

void GWClient::TurnaroundReply(const std::uint8_t* p, int n) {
    if (state_ != kGWTurning) return;
    // Any result but 0 (an older partner answers 1011) leaves the line with this run: it logs
    // out as it always did.
    if (n < 2 || Word(p, 0) != 0) {
        Trace("The partner keeps to its own line (%d)\n", n < 2 ? -1 : int(Word(p, 0)));
        return Stop(0);
    }
    // The partner's run logs in on this line now; the login here is the partner's to end.
    Trace("The partner's run takes the line\n");
    turned_ = true;
    state_ = kGWFinished;
}

void GWClient::LevelDone(std::int32_t nextIndex) {
    if (depth_ == 0) {
        if (adminObjId_) {
            state_ = kGWAdminWait;
            return;
        }
        return WalkDone();
    }
    Close(levels_[depth_].objId);
    if (depth_ == passStartDepth_ && passBit_) {
        options_ &= ~passBit_;
        passBit_ = 0;
    }
    --depth_;
    Level& parent = levels_[depth_];
    parent.index = nextIndex >= 0 ? nextIndex : parent.index + 1;
    if (parent.index > kMaxIndex) return LevelDone(-1);
    Walk();
}

void GWClient::ObjectData(const std::uint8_t* p, int n, bool endCode) {
    if (n < (endCode ? 2 : 4)) return;
    std::int16_t objId = Word(p, 0);
    int type = endCode ? 24 : std::uint16_t(Word(p, 2));
    endError_ = endCode ? EndError(p, n) : 0;
    const std::uint8_t* data = p;
    Trace("GWObjDataReply ObjID %d DataType %d\n", int(objId), type);
    if (objId == kGWIdentityObjID) {
        if ((options_ & 0x20000) && receiver_) receiver_->DesktopData(p, n);
        return;
    }
    if (adminObjId_ && objId == adminObjId_) {
        if (!(options_ & 0x40000)) return;
        if (receiver_) receiver_->AdminData(type, data, n);
        if (type == 24) {
            adminObjId_ = 0;
            if (state_ == kGWAdminWait) WalkDone();
        }
        return;
    }
    int level = -1;
    for (int i = depth_; i >= 1; --i)
        if (levels_[i].objId == objId) {
            level = i;
            break;
        }
    // The desktop's own parts, and the rest of a view this run has closed (the partner's
    // sender may have had it queued before the close arrived), are not for the walk.
    if (level < 0 && (objId == levels_[0].objId || RecentlyClosed(objId))) {
        Trace("GWObjDataReply ObjID %d left\n", int(objId));
        return;
    }
    if (level < 0) {
        kernel::DBPrint("ObjID of ObjData not found.\n");
        return;
    }
    int kind = levels_[level].kind;
    if (level != depth_) return;  // a part of an object the walk has left behind
    if (IsContainerKind(kind)) {
        if (type == 27) {
            std::string name;
            PascalAt(p, n, kItemName, kItemNameMax, name);
            Trace("Conference Constructor: ObjName %s\n", name.c_str());
        } else if (type != 1) {
            Trace("Not expecting packet: ObjDataType=%d\n", type);
        }
        return;
    }
    if (kind == kFileLevel) return AttachmentPart(type, p, n);
    if (IsMessageKind(kind)) return MessagePart(type, p, n);
    kernel::DBPrint("Object not supported - ignored\n");
    kernel::DBPrint("ObjType=%d ObjDatatype=%d\n", kind, type);
}

void GWClient::FailMessage(Result code) {
    if (!messageResult_) messageResult_ = code;
}

void GWClient::EmitHeader() {
    if (headerSent_ || !receiver_) return;
    headerSent_ = true;
    // The header goes to the builder once, before the first part after it: a message whose
    // item record or envelope has not come by then would be stored without its name or date.
    if (!haveItem_ || !haveEnvelope_) {
        kernel::DBPrint("Message without its %s: left with the partner\n", haveItem_ ? "envelope" : "item record");
        FailMessage(kBadReply);
    }
    std::uint8_t text[1 + 255];
    text[0] = std::uint8_t(subject_.size());
    std::memcpy(text + 1, subject_.data(), subject_.size());
    if (Result r = receiver_->Part(9, text, 1 + int(subject_.size()), true)) FailMessage(r);
    text[0] = std::uint8_t(author_.size());
    std::memcpy(text + 1, author_.data(), author_.size());
    if (Result r = receiver_->Part(8, text, 1 + int(author_.size()), true)) FailMessage(r);
    if (Result r = receiver_->Part(3, header_, sizeof header_, true)) FailMessage(r);
}

void GWClient::Pieces(int type, const std::uint8_t* data, int length, bool last) {
    if (!receiver_) return;
    if (options_ & 0x400) {
        if (Result r = receiver_->Part(type, data, length, last)) FailMessage(r);
        return;
    }
    if (pendingType_ != type) {
        // A part of another type ends the one before it.
        if (pendingType_ >= 0 && !pending_.empty())
            if (Result r = receiver_->Part(pendingType_, pending_.data(), int(pending_.size()), true)) FailMessage(r);
        pending_.clear();
        pendingType_ = type;
    }
    pending_.insert(pending_.end(), data, data + length);
    std::size_t at = 0;
    while (pending_.size() - at > std::size_t(kGWPieceSize) ||
           (!last && pending_.size() - at == std::size_t(kGWPieceSize))) {
        if (Result r = receiver_->Part(type, pending_.data() + at, kGWPieceSize, false)) FailMessage(r);
        at += kGWPieceSize;
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(at));
    if (last) {
        if (Result r = receiver_->Part(type, pending_.data(), int(pending_.size()), true)) FailMessage(r);
        pending_.clear();
        pendingType_ = -1;
    }
}

void GWClient::MessagePart(int type, const std::uint8_t* p, int n) {
    // Once the body is in, only attachments are awaited.
    if (!inMessage_ || bodyComplete_) return;
    switch (type) {
        case 3: {
            // The envelope: date, the two counts, kind and flags, the author's name.
            if (n < kEnvelopeDate + 4) return FailMessage(kBadReply);
            std::uint32_t date = Long(p, kEnvelopeDate) + std::uint32_t(login_.timeDiff);
            PutLong(header_, 0, date);
            int nameAt = login_.partnerVersion >= kEnvelopeKindVersion ? 18 : 16;
            if (login_.partnerVersion >= kEnvelopeKindVersion && n >= 18) {
                header_[4] = p[16];
                header_[5] = p[17];
            }
            if (!PascalAt(p, n, nameAt, kAuthorMax, author_)) return FailMessage(kBadReply);
            haveEnvelope_ = true;
            return;
        }
        case 4:
        case 5:
        case 14:
        case 34: {
            EmitHeader();
            if (n < kHeadSize + 2) return FailMessage(kBadReply);
            int count = Word(p, kHeadSize);
            int at = kHeadSize + 2;
            for (int i = 0; i < count; ++i) {
                if (at + 3 > n || at + 3 + p[at + 2] > n) return FailMessage(kBadReply);
                int len = 3 + p[at + 2];
                if (receiver_)
                    if (Result r = receiver_->Part(type, p + at, len, true)) FailMessage(r);
                at += len;
            }
            return;
        }
        case 6:
        case 20:
        case 32:
        case 35: {
            EmitHeader();
            if (n < kBlockData) return FailMessage(kBadReply);
            std::uint16_t word = std::uint16_t(Word(p, kBlockLength));
            int length = word & 0x7FFF;
            if (kBlockData + length > n) return FailMessage(kBadReply);
            return Pieces(type, p + kBlockData, length, (word & 0x8000) != 0);
        }
        case 7: {
            // The record counts from the reply's start, head included; its name is at 24.
            std::string name;
            if (!PascalAt(p, n, kAttachmentName, 31, name)) return FailMessage(kBadReply);
            if (attachments_.size() >= std::size_t(kGWMaxAttachments)) {
                kernel::DBPrint("Failure to add attachment\n");
                return FailMessage(kBadReply);
            }
            attachments_.emplace_back(p, p + (n < kAttachmentRecord ? n : kAttachmentRecord));
            attachments_.back().resize(kAttachmentRecord);
            return;
        }
        case 27:
            // The item record: its name holds the subject's first characters.
            if (!PascalAt(p, n, kItemName, kItemNameMax, itemName_)) return FailMessage(kBadReply);
            subject_ = itemName_;
            haveItem_ = true;
            // The builder knows a message it has taken before by its item record, among others.
            if (receiver_)
                if (Result r = receiver_->Part(27, p + kHeadSize, n - kHeadSize, true)) FailMessage(r);
            return;
        case 9: {
            // The rest of a subject longer than the item's name.
            std::string tail;
            if (!PascalAt(p, n, kHeadSize, kSubjectMax, tail)) return FailMessage(kBadReply);
            subject_ = (itemName_ + tail).substr(0, kSubjectMax);
            return;
        }
        case 21: {
            if (n < 14) return FailMessage(kBadReply);
            std::vector<std::uint8_t> copy(p + kHeadSize, p + n);
            PutLong(copy.data(), 2, Long(p, 10) + std::uint32_t(login_.timeDiff));
            EmitHeader();
            if (receiver_)
                if (Result r = receiver_->Part(21, copy.data(), int(copy.size()), true)) FailMessage(r);
            return;
        }
        case 24:
            if (Result cut = endError_) {
                // The partner could not send all of it: left with the partner, not stored short.
                kernel::DBPrint("Message cut short by the partner (%d): left with the partner\n", int(cut));
                FailMessage(cut);
                attachments_.clear();
            }
            EmitHeader();
            if (pendingType_ >= 0) Pieces(pendingType_, nullptr, 0, true);
            if (attachments_.empty()) return MessageComplete();
            bodyComplete_ = true;
            levels_[depth_].index = 0;
            return DownloadNextAttachment();
        default:
            if (type >= kFirstField) {
                // A form field, as a partner sends the fields to a client older than the
                // fields' block: its length word, then its data.
                EmitHeader();
                if (n < kBlockData) return FailMessage(kBadReply);
                int length = std::uint16_t(Word(p, kBlockLength)) & 0x7FFF;
                if (kBlockData + length > n) return FailMessage(kBadReply);
                if (receiver_)
                    if (Result r = receiver_->Part(type, p + kBlockData, length, true)) FailMessage(r);
                return;
            }
            if (type < 36 && receiver_) {
                EmitHeader();
                if (Result r = receiver_->Part(type, p + kHeadSize, n > kHeadSize ? n - kHeadSize : 0, true))
                    FailMessage(r);
            }
            return;
    }
}

void GWClient::DownloadNextAttachment() {
    if (!inMessage_ || depth_ < 1) return;
    Level& msg = levels_[depth_];
    Trace("DownloadNextAttachment: GCB->NodeIndex %d\n", int(msg.index));
    if (msg.index >= std::int32_t(attachments_.size())) return MessageComplete();
    std::uint8_t body[12] = {};
    PutWord(body, 0, msg.objId);
    PutWord(body, 2, std::int16_t(msg.index));
    Trace("cDownload: ObjID %d Index %d\n", int(msg.objId), int(msg.index));
    Send(kGWReqDownload, body, sizeof body);
    state_ = kGWDownloading;
}

void GWClient::DownloadReply(const std::uint8_t* p, int n) {
    if (state_ != kGWDownloading || !inMessage_ || depth_ > kGWMaxDepth) return;
    Level& msg = levels_[depth_];
    std::int16_t rc = n >= 4 ? Word(p, 0) : kBadReply;
    Trace("DownloadReply ObjID %d rc %d\n", n >= 4 ? int(Word(p, 2)) : 0, int(rc));
    if (rc != 0 || n < 4) {
        kernel::DBPrint("Skip bad attachment\n");
        ++msg.index;
        return DownloadNextAttachment();
    }
    state_ = kGWAttachment;
    const std::vector<std::uint8_t>& rec = attachments_[std::size_t(msg.index)];
    levels_[++depth_] = Level{Word(p, 2), 0, kFileLevel};
    // The attachment's header for the builder: its record, whose name is the file's.
    std::string name;
    PascalAt(rec.data(), int(rec.size()), kAttachmentName, 31, name);
    Trace("Attachment [%d]: '%s'\n", int(msg.index), name.c_str());
    if (receiver_)
        if (Result r = receiver_->Part(7, rec.data(), int(rec.size()), true)) FailMessage(r);
}

void GWClient::AttachmentPart(int type, const std::uint8_t* p, int n) {
    if (state_ != kGWAttachment || !inMessage_) return;
    Trace("eDownloadingAttachment:ObjData type=%d\n", type);
    bool end = type == 24;
    if (!end) {
        if (type != 12 && type != 13) {
            kernel::DBPrint("Illegal part in file\n");
            return;
        }
        if (n < kBlockData) return FailMessage(kBadReply);
        std::uint16_t word = std::uint16_t(Word(p, kBlockLength));
        int length = word & 0x7FFF;
        if (kBlockData + length > n) return FailMessage(kBadReply);
        bool last = (word & 0x8000) != 0;
        Pieces(type, p + kBlockData, length, last);
        end = last && type == 13;
    } else if (Result cut = endError_) {
        // The partner could not send the whole file: it stays incomplete and is skipped.
        kernel::DBPrint("Attachment cut short by the partner (%d): skipped\n", int(cut));
        pending_.clear();
        pendingType_ = -1;
    } else {
        if (pendingType_ >= 0) Pieces(pendingType_, nullptr, 0, true);
        // A file that ends without a last piece of its resource fork (it has none): an empty
        // last piece tells the builder the file is whole.
        if (receiver_)
            if (Result r = receiver_->Part(13, nullptr, 0, true)) FailMessage(r);
    }
    if (!end) return;
    // The file is in: back to the message for the next attachment.
    --depth_;
    ++levels_[depth_].index;
    state_ = kGWReceiving;
    DownloadNextAttachment();
}

void GWClient::MessageComplete() {
    if (!inMessage_ || depth_ < 1) return;
    inMessage_ = false;
    Result r = receiver_ ? receiver_->MessageDone(messageResult_) : Result(kBadReply);
    Trace("Message AllIn Result=%d, Destructor=%d\n", int(messageResult_), int(r));
    attachments_.clear();
    std::int32_t index = levels_[depth_ - 1].index;
    std::int32_t next = -1;
    if (r == 0 && messageResult_ == 0) {
        ++stored_;
        const Level& parent = levels_[depth_ - 1];
        confirmObjId_ = parent.objId;
        confirmIndex_ = std::int16_t(index);
        if (parent.kind == 24 && !(options_ & 0x800)) {
            std::uint8_t body[6];
            PutWord(body, 0, parent.objId);
            PutWord(body, 2, 1);
            PutWord(body, 4, std::int16_t(index));
            confirmCode_ = kGWReqRemove;
            Send(kGWReqRemove, body, sizeof body);
            // The items after it move up into its place.
            next = index;
        } else {
            std::uint8_t body[8];
            PutWord(body, 0, parent.objId);
            PutWord(body, 2, 15);
            PutWord(body, 4, std::int16_t(index));
            PutWord(body, 6, 0);
            confirmCode_ = kGWReqUpdate;
            Send(kGWReqUpdate, body, sizeof body);
        }
    } else {
        ++failed_;
    }
    LevelDone(next);
}

}  // namespace tw::mta
