#include "tw/client/CFileList.h"
#include "tw/client/CCXChat.h"
#include "tw/client/CChat.h"
#include "tw/client/CListObjects.h"
#include "tw/client/CMessage.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/ItemCommands.h"
#include "tw/client/ItemListCommands.h"

#include <algorithm>
#include <cstring>

#include "Fields.h"
#include "tw/comm/Charset.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"

namespace tw::client {

using detail::Word;

namespace {
// The server's item record after the 8-byte reply head (all host order).
constexpr int kSrvKind = 0, kSrvDate = 1, kSrvFlags = 5, kSrvPosition = 7, kSrvIcon = 11, kSrvSize = 13, kSrvName = 15,
              kSrvText = 47;
constexpr int kNameMax = 23, kSubjectMax = 29;
constexpr int kUpdateRead = 15;  // the update that marks an item read for its reader
constexpr std::uint16_t kSrvUnread = 0x8000;

// A counted string of wire text copied as host text.
void CopyCounted(std::uint8_t* to, const std::uint8_t* from, int fieldSize, int max) {
    int n = std::min<int>({from[0], fieldSize - 1, max});
    to[0] = std::uint8_t(n);
    for (int i = 1; i <= n; ++i) to[i] = comm::WireToHostChar(from[i]);
}
}  // namespace

void ItemHeadFromServer(const std::uint8_t* r, std::uint8_t head[kFLItemHeadSize]) {
    std::memset(head, 0, kFLItemHeadSize);
    head[0] = r[kSrvKind];
    std::memcpy(head + 2, r + kSrvDate, 4);
    std::uint16_t flags;
    std::memcpy(&flags, r + kSrvFlags, 2);
    head[6] = std::uint8_t(flags & 0xFF);
    head[7] = std::uint8_t(((flags >> 8) & 0x7F & ~kFlagBRead) | ((flags & kSrvUnread) ? 0 : kFlagBRead));
    std::memcpy(head + 8, r + kSrvPosition, 4);
    std::memcpy(head + 12, r + kSrvIcon, 2);
    std::memcpy(head + 14, r + kSrvSize, 2);
    if (FLItem::IsMessageType(r[kSrvKind])) {
        // a message's item is named by its subject and shows its sender
        CopyCounted(head + 16, r + kSrvText, 42, kNameMax);
        CopyCounted(head + 40, r + kSrvName, 32, kSubjectMax);
    } else {
        CopyCounted(head + 16, r + kSrvName, 32, kNameMax);
        CopyCounted(head + 40, r + kSrvText, 42, kSubjectMax);
    }
}

namespace {
ObjectViews* gViews = nullptr;
}  // namespace

ObjectViews* SetObjectViews(ObjectViews* views) {
    ObjectViews* before = gViews;
    gViews = views;
    return before;
}

ObjectViews* CurrentObjectViews() { return gViews; }

CFileList::~CFileList() {
    if (gViews) gViews->Gone(*this);
}

void CFileList::TakeItem(const std::uint8_t* body, int length) {
    if (length < 8 + kServerItemSize) {
        foundation::DebugPrintf("Item record of %d bytes dropped\n", length);
        return;
    }
    std::uint8_t wire[kItemWireSize] = {};
    std::memcpy(wire, body, 8);
    ItemHeadFromServer(body + 8, wire + 8);
    const InsertResult r = store_.InsertItem(wire, sizeof wire);
    // an item the server changes or adds while the list is shown (an item released, renamed, read
    // elsewhere) comes alone, with no end of data after it: it is shown at once
    if (complete_ && !relisting_ && gViews && (r == InsertResult::kReplaced || r == InsertResult::kAdded))
        gViews->Completed(*this);
}

void CFileList::Reply(int code, const std::uint8_t* body, int length) {
    if (code == kMsgData && length >= 4 && Word(body, 2) == kDataItemRecord) TakeItem(body, length);
    if (code == kMsgItemRemoved && length >= 6) ItemRemoved(body, length);
    CServerObject::Reply(code, body, length);
    if (code == kMsgEndOfData) {
        complete_ = true;
        relisting_ = false;
        if (gViews) gViews->Completed(*this);
    }
}

void CFileList::Notify(int code, const std::uint8_t* body, int length) { Reply(code, body, length); }

void CFileList::ItemRemoved(const std::uint8_t* body, int) {
    // result, ObjID, index: the item goes only when the server removed it
    const Result result = Word(body, 0);
    const std::uint16_t key = std::uint16_t(Word(body, 4));
    const bool asked = deleting_.erase(key) != 0;
    if (asked) lastDeleteResult_ = result;
    if (result != 0) {
        foundation::QueueAlert(result, nullptr);
        return;
    }
    // the list's items are all counted in the first count (a pane of kind 0)
    if (!store_.DeleteItem(key)) return;
    if (counts_[0] > 0) --counts_[0];
    if (complete_ && gViews) gViews->Completed(*this);  // shown again without the item
}

namespace {
// How a container is shown, as the server keeps it: a value of 0 to 7 with the flag that it was
// chosen; the sort's 0x10 reverses; the view's 0x80 says the update carries these alone.
constexpr std::uint8_t kShownChosen = 0x08, kShownReversed = 0x10, kShownAlone = 0x80;
constexpr int kUpdateShown = 17;
constexpr int kShownLength = 16;

// The answer to keeping how a container is shown: only logged when refused.
class ShownRequest : public CSendReply {
public:
    ShownRequest() : CSendReply({kMsgUpdate}) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        if (replyResult_ != 0) foundation::DebugPrintf("View and sort not kept: %d\n", int(replyResult_));
        return true;
    }
};
}  // namespace

Result CFileList::Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord, int length) {
    if (Result r = CServerObject::Setup(openRecord, openLength, objRecord, length)) return r;
    if (length < 22) return 0;
    const std::uint16_t view = std::uint16_t(Word(objRecord, 18)), sort = std::uint16_t(Word(objRecord, 20));
    if ((view & ~0x0F) == 0 && (view & kShownChosen) && (view & 7) >= 1 && (view & 7) <= 2) shownView_ = view & 7;
    if ((sort & ~0x1F) == 0 && (sort & kShownChosen) && (sort & 7) <= kSortStatus) {
        shownSort_ = (sort & 7) | ((sort & kShownReversed) ? kSortReverse : 0);
        store_.SetSortKey(shownSort_);
    }
    return 0;
}

Result CFileList::ShowWith(int view, std::int32_t sortKey) {
    const std::int32_t key = sortKey & ~kSortReverse;
    if (view < 1 || view > 2 || key < 0 || key > kSortStatus) return 0;
    if (view == shownView_ && sortKey == shownSort_) return 0;
    CTWApp* app = CTWApp::Get();
    if (!app || app->State() != kStateLoggedIn) return 0;
    std::uint8_t body[comm::kMaxMessage] = {};
    detail::Put16(body, 0, Id());
    detail::Put16(body, 2, kUpdateShown);
    body[6] = std::uint8_t(kShownAlone | kShownChosen | view);
    body[7] = std::uint8_t(kShownChosen | key | ((sortKey & kSortReverse) ? kShownReversed : 0));
    // the icon word at 12 stays 0: the container keeps its icon
    if (Result r = app->SendRequest(kMsgUpdate, body, kShownLength, std::make_unique<ShownRequest>())) return r;
    shownView_ = view;
    shownSort_ = sortKey;
    return 0;
}

bool CFileList::Confirm(const char* verb, int count) { return AskConfirm(verb, count); }

void CFileList::WalkRefused() { foundation::QueueAlert(kAlertRequestPending, nullptr); }

void CFileList::OpenOnArrival(const FLItem& item) {
    CTWApp* app = CTWApp::Get();
    if (!app || app->State() != kStateLoggedIn) return;
    if (Result r = app->OpenItem(Id(), std::int16_t(item.Key()))) foundation::QueueAlert(r, nullptr);
}

void CFileList::CountsAdded(int first, int second) {
    counts_[0] += first;
    counts_[1] += second;
}

std::string CFileList::Summary() const { return SummaryText(counts_[0], counts_[1], 0); }

namespace {
// The answer to marking an item read (or unread): the list, when still open, shows it so. A
// refused read mark is only logged (the user asked for none); a refused unread mark is told.
class MarkReadRequest : public CSendReply {
public:
    MarkReadRequest(std::int16_t listId, std::uint16_t key, bool unread = false)
        : CSendReply({kMsgUpdate}), listId_(listId), key_(key), unread_(unread) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        if (replyResult_ != 0) {
            foundation::DebugPrintf("Item %d not marked %s: %d\n", int(key_), unread_ ? "unread" : "read",
                                    int(replyResult_));
            if (unread_) foundation::QueueAlert(replyResult_, nullptr);
            return true;
        }
        if (auto* list = dynamic_cast<CFileList*>(app.Objects().Find(listId_)))
            unread_ ? list->ItemUnread(key_) : list->ItemRead(key_);
        return true;
    }

private:
    std::int16_t listId_;
    std::uint16_t key_;
    bool unread_;
};
}  // namespace

Result CFileList::MarkRead(std::uint16_t key) {
    const int at = store_.Find(key);
    if (at < 0 || !(store_.At(std::size_t(at)).Local() & kLocalUnread)) return 0;
    CTWApp* app = CTWApp::Get();
    if (!app || app->State() != kStateLoggedIn) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    detail::Put16(body, 0, Id());
    detail::Put16(body, 2, kUpdateRead);
    detail::Put16(body, 4, std::int16_t(key));
    return app->SendRequest(kMsgUpdate, body, 6, std::make_unique<MarkReadRequest>(Id(), key));
}

void CFileList::AskRefresh() {
    ++refreshes_;
    CTWApp* app = CTWApp::Get();
    if (relisting_ || !app || app->State() != kStateLoggedIn) return;
    std::uint8_t body[comm::kMaxMessage] = {};
    detail::Put16(body, 0, Id());
    detail::Put16(body, 2, 1);
    // the answer is only a result: a refusal is told as any message nobody waits for
    relisting_ = app->SendRequest(kMsgListAgain, body, 4, nullptr) == 0;
}

namespace {
// The answer to a rename: the list, when still open, shows the new name; a refusal is told.
class RenameRequest : public CSendReply {
public:
    RenameRequest(std::int16_t listId, std::uint16_t key, std::string name)
        : CSendReply({kMsgUpdate}), listId_(listId), key_(key), name_(std::move(name)) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        if (replyResult_ != 0) {
            foundation::QueueAlert(replyResult_, nullptr);
            return true;
        }
        if (auto* list = dynamic_cast<CFileList*>(app.Objects().Find(listId_))) list->ItemRenamed(key_, name_);
        return true;
    }

private:
    std::int16_t listId_;
    std::uint16_t key_;
    std::string name_;
};
constexpr int kUpdatePlace = 1;  // the update that places and renames an item
constexpr int kRenameAt = 22;    // where the update carries the new name
}  // namespace

Result CFileList::RenameItem(std::uint16_t key, const std::string& name) {
    const int at = store_.Find(key);
    if (at < 0) return 0;
    const FLItem& item = store_.At(std::size_t(at));
    if (name == item.ServerName()) return 0;
    if (name.empty()) return 1028;
    CTWApp* app = CTWApp::Get();
    if (!app || app->State() != kStateLoggedIn) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    detail::Put16(body, 0, Id());
    detail::Put16(body, 2, kUpdatePlace);
    detail::Put16(body, 4, std::int16_t(key));
    // the place as the server keeps it (72 dots to the inch): the item stays where it is
    const auto [v, h] = store_.ServerPlace(item);
    detail::Put16(body, 8, v);
    detail::Put16(body, 10, h);
    const std::size_t n = std::min<std::size_t>(name.size(), kNameMax);
    body[kRenameAt] = std::uint8_t(n);
    for (std::size_t i = 0; i < n; ++i) body[kRenameAt + 1 + i] = comm::HostToWireChar(std::uint8_t(name[i]));
    return app->SendRequest(kMsgUpdate, body, kRenameAt + 1 + int(n),
                            std::make_unique<RenameRequest>(Id(), key, name.substr(0, n)));
}

void CFileList::ItemRenamed(std::uint16_t key, const std::string& name) {
    const int at = store_.Find(key);
    if (at < 0) return;
    FLItem& item = store_.At(std::size_t(at));
    // what the server names the item by: a message's subject, any other item's name
    const bool message = item.IsMessage();
    std::uint8_t* field = item.bytes + (message ? 40 : 16);
    const std::size_t n = std::min<std::size_t>(name.size(), message ? kSubjectMax : kNameMax);
    std::memset(field, 0, std::size_t(message ? 30 : 24));
    field[0] = std::uint8_t(n);
    std::memcpy(field + 1, name.data(), n);
    if (complete_ && gViews) gViews->Completed(*this);  // shown again, renamed
}

Result CFileList::MarkItemUnread(std::uint16_t key) {
    const int at = store_.Find(key);
    if (at < 0 || (store_.At(std::size_t(at)).Local() & kLocalUnread)) return 0;
    CTWApp* app = CTWApp::Get();
    if (!app || app->State() != kStateLoggedIn) return kRcOffline;
    std::uint8_t body[comm::kMaxMessage] = {};
    detail::Put16(body, 0, Id());
    detail::Put16(body, 2, kUpdateRead);
    detail::Put16(body, 4, std::int16_t(key));
    detail::Put16(body, 6, 1);
    return app->SendRequest(kMsgUpdate, body, 8, std::make_unique<MarkReadRequest>(Id(), key, true));
}

void CFileList::ItemUnread(std::uint16_t key) {
    const int at = store_.Find(key);
    if (at < 0) return;
    FLItem& item = store_.At(std::size_t(at));
    item.bytes[7] &= std::uint8_t(~kFlagBRead);
    if (FLItemStore::CanShowUnread(item, MarkUnread())) item.Local() |= kLocalUnread;
    if (complete_ && gViews) gViews->Completed(*this);  // shown again, unread
}

void CFileList::ItemRead(std::uint16_t key) {
    const int at = store_.Find(key);
    if (at < 0) return;
    FLItem& item = store_.At(std::size_t(at));
    item.Local() &= std::uint8_t(~kLocalUnread);
    item.bytes[7] |= kFlagBRead;
    if (complete_ && gViews) gViews->Completed(*this);  // shown again, read
}

bool CFileList::TakeNoticeItem(const std::uint8_t* record) {
    if (!record) return false;
    std::uint8_t head[kFLItemHeadSize];
    ItemHeadFromServer(record, head);
    for (std::size_t p = 0; p < store_.Count(); ++p) {
        FLItem& item = store_.At(p);
        // an outgoing item's name lost its "To " in the list: the kind, date and text decide
        const bool outgoing = (item.FlagsA() & kFlagAOutgoing) != 0;
        if (item.bytes[0] != head[0] || std::memcmp(item.bytes + 2, head + 2, 4) != 0 ||
            std::memcmp(item.bytes + 40, head + 40, std::size_t(head[40]) + 1) != 0 ||
            (!outgoing && std::memcmp(item.bytes + 16, head + 16, std::size_t(head[16]) + 1) != 0))
            continue;
        item.FlagsA() = head[6];
        item.bytes[7] = std::uint8_t((item.bytes[7] & kFlagBOpen) | (head[7] & ~kFlagBOpen));
        const bool mail = item.Type() == 1 || item.Type() == 4 || item.Type() == 17;
        if (!(item.FlagsB() & kFlagBRead) && mail && !(item.FlagsA() & kFlagANoUnread)) item.Local() |= kLocalUnread;
        else item.Local() &= std::uint8_t(~kLocalUnread);
        if (complete_ && gViews) gViews->Completed(*this);  // shown again with its flag
        return true;
    }
    return false;
}

Result CFileList::DeleteKey(std::uint16_t key) {
    CTWApp* app = CTWApp::Get();
    if (!app) return kRcOffline;
    Result r = SendDeleteRequest(*app, Id(), std::int16_t(key));
    if (r == 0) deleting_.insert(key);
    return r;
}

int CFileList::DeleteSelected() {
    CTWApp* app = CTWApp::Get();
    if (!app || app->State() != kStateLoggedIn) {
        foundation::QueueAlert(kRcOffline, nullptr);
        return 0;
    }
    if (store_.SelectedCount() == 0 || RequestPending()) return 0;
    if (!AskDelete()) return -1;
    Result failure = 0;
    int sent = 0;
    store_.WalkSelection([&](FLItem& item) {
        if (DeletePending(item.Key())) return int(kWalkSkip);
        if ((failure = DeleteKey(item.Key())) != 0) return int(kWalkStop);
        ++sent;
        return int(kWalkGoOn);
    });
    if (failure) foundation::QueueAlert(failure, nullptr);
    return sent;
}

std::unique_ptr<CServerObject> MakeServerObject(ObjClass cls) {
    if (cls == ObjClass::kFileList) return std::make_unique<CFileList>(cls);
    if (cls == ObjClass::kMessage) return std::make_unique<CMessage>(cls);
    if (cls == ObjClass::kFormDoc) return std::make_unique<CFormDoc>(cls);
    if (cls == ObjClass::kChat) return std::make_unique<CChat>(cls);
    if (cls == ObjClass::kCXChat) return std::make_unique<CCXChat>(cls);
    if (cls == ObjClass::kInviteChat) return std::make_unique<CInviteChat>(cls);
    if (auto list = MakeListObject(cls)) return list;
    return std::make_unique<CServerObject>(cls);
}

}  // namespace tw::client
