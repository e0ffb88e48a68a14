#include "tw/client/ItemListCommands.h"

#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "tw/client/AttachmentWindows.h"
#include "tw/client/Attachments.h"
#include "tw/client/CFileList.h"
#include "tw/client/CListObjects.h"
#include "tw/client/CMessage.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/Compose.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/ItemStore.h"
#include "tw/comm/CTWP.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CMenuBar.h"

namespace tw::client {

namespace {

void Put16(std::uint8_t* body, int at, std::int32_t v) {
    const std::int16_t x = std::int16_t(v);
    std::memcpy(body + at, &x, 2);
}

// A request whose reply is its result alone: a refusal is told.
class ResultRequest : public CSendReply {
public:
    explicit ResultRequest(int code) : CSendReply({code}) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        if (replyResult_) foundation::QueueAlert(replyResult_, nullptr);
        return true;
    }
};

// Request 26 for item `key` of the container: sent (flag 0) or taken back (1).
Result SendItem(CTWApp& app, std::int16_t container, std::uint16_t key, int flag) {
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, container);
    Put16(body, 2, key);
    Put16(body, 4, flag);
    return app.SendRequest(kMsgSendRequest, body, 6, std::make_unique<ResultRequest>(kMsgSendRequest));
}

// Requests 25 (a reply of kind) and 24 (a forward) for item `key`: the new message opens in a
// window of its own once the server has made it.
Result ReplyToItem(CTWApp& app, std::int16_t container, std::uint16_t key, int code, int kind) {
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, container);
    Put16(body, 2, key);
    Put16(body, 4, kind);
    return app.SendRequest(code, body, code == kMsgReplyRequest ? 6 : 4,
                           std::make_unique<CReplyRequest>(code, QuoteScrap{}, nullptr));
}

int KindOfReply(std::int32_t command) {
    switch (command) {
        case kCmdReplyAll: return kReplyAll;
        case kCmdReplySender: return kReplyOnlySender;
        case kCmdReplyConference: return kReplyConference;
        default: return kReplySender;
    }
}

constexpr std::int32_t kItemCommands[] = {kCmdGetInfo,      kCmdSendItem,        kCmdUnsendItem,  kCmdReply,
                                          kCmdReplyAll,     kCmdReplySender,     kCmdReplyConference,
                                          kCmdForwardItem,  kCmdMessageHistory,  kCmdUnreadItem,
                                          kCmdAttachFileItem, kCmdSaveAttachmentItem, kCmdApproveItem};

// An item held for approval: the server draws its label in face 2.
bool Held(const FLItem& item) { return (item.FlagsA() & kFlagAFace2) != 0; }

// Commands waiting for items the list opened: (container, key) -> command.
std::map<std::pair<std::int16_t, std::uint16_t>, std::int32_t>& ListActions() {
    static std::map<std::pair<std::int16_t, std::uint16_t>, std::int32_t> actions;
    return actions;
}

}  // namespace

void NoteListAction(std::int16_t container, std::uint16_t key, std::int32_t command) {
    ListActions()[{container, key}] = command;
}

std::int32_t TakeListAction(std::int16_t container, std::int16_t key) {
    auto it = ListActions().find({container, std::uint16_t(key)});
    if (it == ListActions().end()) return 0;
    const std::int32_t command = it->second;
    ListActions().erase(it);
    return command;
}

void RunListAction(std::int32_t command, CMessage& message, framework::CCommandHandler* window) {
    CTWApp* app = CTWApp::Get();
    if (!app) return;
    if (command == kCmdAttachFileItem) {
        if (window) framework::CApp::PostCommandTo(window, kCmdAttachFile, 0);
    } else if (command == kCmdSaveAttachmentItem) {
        if (Result r = SaveAttachmentsFrom(*app, message)) foundation::QueueAlert(r, nullptr);
    }
}

std::string ItemStatusText(const FLItem& item) {
    if (item.FlagsA() & kFlagAOutgoing) return (item.FlagsA() & kFlagASent) ? "Sent" : "Unsent";
    if (item.Local() & kLocalUnread) return "New";
    return (item.FlagsB() & kFlagBRead) ? "Read" : "";
}

std::string ItemInfoText(const FLItem& item) {
    std::string status = ItemStatusText(item);
    return "Name: " + item.NameText() + "\nSubject: " + item.SubjectText() + "\nSize: " +
           std::to_string(item.Size()) + "K\nDate: " + DateText(item.Date()) + "\nStatus: " +
           (status.empty() ? "-" : status);
}

bool RunItemCommand(CFileList& list, std::int32_t command) {
    FLItemStore& items = list.Items();
    if (command == kCmdSelectAllItems) {
        items.SelectAll();
        return true;
    }
    bool known = false;
    for (std::int32_t c : kItemCommands) known = known || c == command;
    if (!known) return false;
    CTWApp* app = CTWApp::Get();
    if (!app) return true;
    const std::int16_t container = list.Id();
    items.RunCommand(command, [&](FLItem& item) {
        Result r = 0;
        switch (command) {
            case kCmdGetInfo:
                foundation::ShowMessageBox("Get Info", ItemInfoText(item), foundation::BoxButtons::kOk,
                                           foundation::BoxIcon::kInformation);
                return int(kWalkGoOn);
            case kCmdSendItem:
            case kCmdUnsendItem:
                r = SendItem(*app, container, item.Key(), command == kCmdSendItem ? 0 : 1);
                break;
            case kCmdApproveItem:
                // approving a held item sends it on: the item's send request; others are passed
                if (!Held(item)) return int(kWalkSkip);
                r = SendItem(*app, container, item.Key(), 0);
                break;
            case kCmdForwardItem:
                r = ReplyToItem(*app, container, item.Key(), kMsgForwardRequest, 0);
                break;
            case kCmdUnreadItem:
                r = list.MarkItemUnread(item.Key());
                break;
            case kCmdAttachFileItem:
            case kCmdSaveAttachmentItem:
                // opened in its window (or found open), the message takes the command there
                NoteListAction(container, item.Key(), command);
                r = app->OpenItem(container, std::int16_t(item.Key()));
                if (r) TakeListAction(container, std::int16_t(item.Key()));
                break;
            case kCmdMessageHistory:
                r = OpenHistory(*app, container, std::int16_t(item.Key()), [](Result rc, CServerObject*) {
                    if (rc) foundation::QueueAlert(rc, nullptr);
                });
                break;
            default:
                r = ReplyToItem(*app, container, item.Key(), kMsgReplyRequest, KindOfReply(command));
                break;
        }
        if (r) foundation::QueueAlert(r, nullptr);
        return r ? int(kWalkStop) : int(kWalkGoOn);
    });
    return true;
}

void EnableItemCommands(const CFileList& list) {
    framework::CMenuBar* bar = framework::gMenuBar;
    CTWApp* app = CTWApp::Get();
    if (!bar || !app || app->State() != kStateLoggedIn) return;
    if (list.Items().Count() > 0) bar->EnableCommand(kCmdSelectAllItems);
    if (list.Items().SelectedCount() == 0 || list.RequestOutstanding()) return;
    // A file can be attached only to a message still being written: one of the user's own that
    // has not gone out (the server keeps a sent message as it was sent).
    // Approve is offered while an item held for approval is among those selected.
    bool drafts = true, held = false;
    const FLItemStore& items = list.Items();
    for (std::size_t i = 0; i < items.Count(); ++i) {
        const FLItem& item = items.At(i);
        if (!(item.Local() & kLocalSelected)) continue;
        drafts = drafts && (item.FlagsA() & kFlagAOutgoing) && !(item.FlagsA() & kFlagASent);
        held = held || Held(item);
    }
    for (std::int32_t c : kItemCommands)
        if ((c != kCmdAttachFileItem || drafts) && (c != kCmdApproveItem || held)) bar->EnableCommand(std::uint32_t(c));
    // the list's own words for the attachment entry it shares with the message window
    bar->SetCommandIndString(kCmdSaveAttachmentItem, kStringsAttachment, 4);
}

}  // namespace tw::client
