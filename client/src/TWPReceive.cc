#include "Fields.h"
#include "tw/client/TWPReceive.h"

#include <cstring>
#include <memory>

#include "tw/client/CFileList.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/CTWApp.h"
#include "tw/comm/CommErrors.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Services.h"
#include "tw/framework/Sounds.h"
#include "tw/platform/Home.h"
#include "tw/platform/Profile.h"

namespace tw::client {

using namespace detail;

namespace {

constexpr std::int16_t kNewMailSound = 133;  // 'WAVE' resource

// The new-mail notice's sound. TWCLIENT.INI [Sounds] NewMail may name a WAVE file (a path) or
// a sound resource of the program by name; left empty it silences the notice (stopping any sound
// still playing). Without the entry the program's own sound plays; whatever does not play gives
// the system beep.
void PlayNewMailSound() {
    constexpr char kUnset[] = "\x01";
    char value[260] = "";
    platform::GetPrivateProfileString("Sounds", "NewMail", kUnset, value, sizeof value, "TWCLIENT.INI");
    const std::string v = value;
    if (v == kUnset) return framework::Beep(kNewMailSound);
    const bool file = v.find('/') != std::string::npos || v.find('\\') != std::string::npos ||
                      (v.size() > 4 && (v.compare(v.size() - 4, 4, ".wav") == 0 || v.compare(v.size() - 4, 4, ".WAV") == 0));
    if (file ? framework::PlayWaveFile(platform::ResolveHomeFile(v)) == 0 : framework::PlaySoundOrStop(v) == 0 && !v.empty())
        foundation::SysBeep();
}

// Where the item's record lies in a new-mail notice (after the result and the notice's text).
constexpr int kNewMailRecordAt = 34;

bool gBlocked = false;
int gNesting = 0;
int gDropped = 0;
int gDispatched = 0;


// Codes whose reply goes to the oldest pending request.
bool RequestReply(int code) {
    switch (code) {
        case 7: case 21: case 22: case 25: case 27: case 30: case 42: case 43: case 52:
        case 55: case 57: case 59: case 62: case 63: case 64: case 65:
            return true;
        default:
            return false;
    }
}

// Codes a request of ours may wait for (a form document's subject tail, a create, a rename) but
// which the server also sends unasked; one nobody waits for is taken as any other message.
bool OfferedReply(int code) { return code == 9 || code == 13 || code == 26; }

// A message no one else takes: its failure is told; the server's going off-line ends the session.
void UntakenStatus(CTWApp& app, std::int16_t status) {
    if (status == 0) return;
    foundation::QueueAlert(status, nullptr);
    if (status == kRcOffline) app.SetState(kStateOffline);
}

// Opens an object the server sends data for while the client has no object of that id.
void OpenOnDemand(CTWApp& app, const std::uint8_t* body) {
    auto open = std::make_unique<COpenSendReply>(body + 8);
    open->SetOpenedFrom(Word(body, 0), Word(body, 4));
    std::uint8_t request[comm::kMaxMessage] = {};
    std::memcpy(request, body, 2);
    std::memcpy(request + 2, body + 4, 2);
    if (Result r = app.SendRequest(kMsgOpen, request, 4, std::move(open))) foundation::QueueAlert(r, nullptr);
}

}  // namespace

void SetReceiveBlocked(bool blocked) { gBlocked = blocked; }
bool ReceiveBlocked() { return gBlocked; }
int ShortMessagesDropped() { return gDropped; }
int MessagesDispatched() { return gDispatched; }

int MinimumLength(int code) {
    switch (code) {
        case 4: return 31;       // fields up to byte 30
        case 8: return 4;        // ObjID, data type
        case 22: return 4;       // result, ObjID (an unsolicited download is refused by it)
        case 10: case 11: case 14: case 15: case 54: return 4;
        case 12: return 4;
        case 38: return 6;
        case 60: return 12;      // object type, chat kind, form id
        default: return 2;       // the result word
    }
}

void DispatchMessage(CTWApp& app, int code, const std::uint8_t* body, int length) {
    ++gDispatched;
    if (length < MinimumLength(code)) {
        ++gDropped;
        foundation::DebugPrintf("TWPReceive: message %d of %d bytes is too short, dropped\n", code, length);
        return;
    }
    std::int16_t status = Word(body, 0);
    // The 10 after the last upload block answers the upload itself.
    if (code == 10 && app.Transfer().UploadReply(app, code, body, length)) return;
    if (code == 4 || code == 50) {
        if (app.State() == kStateLoginSent || app.State() == kStateLoginDialog) {
            if (code == 4 || status == 0) app.LoginReply(body, length);
            return;
        }
    }
    if (RequestReply(code)) {
        if (app.OfferReply(code, body, length)) return;
        if (code == 22) {
            foundation::DebugPrintf("Unsolicited Download\n");
            if (!app.Transfer().UnsolicitedDownload(app, body, length)) {
                std::uint8_t request[comm::kMaxMessage] = {};
                std::memcpy(request, body + 2, 2);
                request[2] = 1;
                app.SendRequest(kMsgClose, request, 3, nullptr);
            }
            return;
        }
        // A 30 nobody asked for is a back link of an open access list.
        if (code == kMsgDirectorySearch) {
            if (CServerObject* o = app.Objects().Find(Word(body, 0))) o->Reply(code, body, length);
            return;
        }
        foundation::QueueAlert(kRcUnexpectedReply, nullptr);
        return;
    }
    if (OfferedReply(code)) {
        if (!app.OfferReply(code, body, length)) UntakenStatus(app, status);
        return;
    }
    switch (code) {
        case 5:
            foundation::SysBeep();
            app.EndOfSession(body, length);
            return;
        case 8: {
            if (app.OfferReply(code, body, length)) return;
            // The pseudo-object -3 is no object of ours: the user's identity.
            if (Word(body, 0) == kIdentityObjId) {
                if (!app.Identity().Take(body, length)) foundation::DebugPrintf("Identity reply not taken\n");
                return;
            }
            if (CServerObject* o = app.Objects().Find(Word(body, 0))) {
                o->Reply(code, body, length);
                return;
            }
            if (app.Gateway().Take(body, length)) return;
            if (length >= 8 + kItemInfoSize && Word(body, 2) == 1 && (body[15] & 0x80)) OpenOnDemand(app, body);
            return;
        }
        case 24: {
            // The end of an object's data names the object; a 24 that answers a
            // forward goes to the request.
            if (CServerObject* o = app.Objects().Find(Word(body, 0))) {
                o->Reply(code, body, length);
                return;
            }
            if (app.OfferReply(code, body, length)) return;
            return;
        }
        case 10: case 11: case 14: case 15: {
            if (CServerObject* o = app.Objects().Find(Word(body, 2))) {
                o->Notify(code, body, length);
                return;
            }
            if (status != 0) foundation::QueueAlert(status, nullptr);
            return;
        }
        case 12: {
            if (status != 0 && status != 1005) foundation::QueueAlert(status, nullptr);
            std::int16_t id = Word(body, 2);
            if (id > 0 && !app.Objects().Close(id)) app.Gateway().ServerClosed(id);
            return;
        }
        case 18:
            return;
        case 19:
            if (status == 0) app.KeepLocate(body, length);
            return;
        case 38:
            app.KeepWarning(body, length);
            framework::CApp::PostCommand(kCmdLogoffWarning, 0);
            return;
        case 39: {
            PString text;
            int n = length - 2 > 100 ? 100 : length - 2;
            text[0] = std::uint8_t(n);
            std::memcpy(text + 1, body + 2, std::size_t(n));
            foundation::QueueAlert(39, text);
            return;
        }
        case kMsgAccessRecord:
            if (CServerObject* o = app.Objects().Find(Word(body, 0))) o->Reply(code, body, length);
            return;
        case 41: {
            if (app.OfferReply(code, body, length)) return;
            if (status != 0) {
                foundation::QueueAlert(status, nullptr);
                return;
            }
            auto list = std::make_unique<CServerObject>(ObjClass::kUserList);
            if (list->Setup(nullptr, 0, body, length) == 0) app.Objects().Add(std::move(list));
            return;
        }
        case 54: {
            // New mail: the notice's text at 2 and the item's record at 34, without its index.
            // An open mailbox that lists the item shows its flag; one that does not lists again.
            PlayNewMailSound();
            app.NoteNewMail();
            const std::uint8_t* record = status == 0 && length >= kNewMailRecordAt + kServerItemSize ? body + kNewMailRecordAt : nullptr;
            app.Objects().ForEach([&](CServerObject& o) {
                if (o.Class() != ObjClass::kFileList || o.ObjType() != kObjTypeMailbox) return;
                if (auto* list = dynamic_cast<CFileList*>(&o); list && list->TakeNoticeItem(record)) return;
                std::uint8_t again[comm::kMaxMessage] = {};
                Put16(again, 0, o.Id());
                Put16(again, 2, 1);
                app.SendRequest(kMsgListAgain, again, 4, nullptr);
            });
            return;
        }
        case 60: {
            if (app.Gateway().Open(body, length)) return;
            std::uint8_t open[kOpenRecordSize] = {};
            open[0] = body[2];
            app.CreateServerObject(open, kOpenRecordSize, body, length);
            return;
        }
        default:
            UntakenStatus(app, status);
            return;
    }
}

int TWPReceive(CTWApp& app) {
    if (gBlocked) {
        foundation::DebugPrintf("TWPReceive blocked. ");
        return 0;
    }
    std::int32_t state = app.State();
    if (state != kStateLoggedIn && state != kStateLoginSent && state != kStateLoginDialog) return 0;
    if (!app.Link()) return -1;
    ++gNesting;
    for (int i = 0; i < kMessagesPerCall && app.Link(); ++i) {
        std::uint8_t body[comm::kMaxMessage + 4] = {};
        int code = 0;
        bool packed = false;
        Result r = app.Link()->Receive(code, body, packed);
        int length = app.Link()->LastLength();
        if (r) {
            if (r == comm::kLinkFailed && app.Disconnecting()) {
                std::memset(body, 0, sizeof body);
                DispatchMessage(app, kMsgLogoff, body, 2);  // the end, without its times
                break;
            }
            app.LinkLost(r);
            break;
        }
        if (code == 0) break;
        if (length > comm::kMaxMessage) length = comm::kMaxMessage;
        DispatchMessage(app, code, body, length);
    }
    --gNesting;
    return 0;
}

}  // namespace tw::client
