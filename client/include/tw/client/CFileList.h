// An open container on the server (desktop, mailbox, folder, conference): its
// items as the server lists them, kept in the item store the list pane shows.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "tw/client/CServerObject.h"
#include "tw/client/ItemStore.h"

namespace tw::client {

inline constexpr int kDataItemRecord = 1;      // data type of an item record in a data reply
inline constexpr int kServerItemSize = 89;     // the server's item record after the reply head
inline constexpr int kMsgItemRemoved = 11;

// The 70-byte item head from the server's item record (kind, date, flags, position, icon,
// size, name and text): names are cut to 23 and 29 characters; an item the server marks
// unread (bit 15 of its flags) has the read bit of flags B clear, any other has it set.
void ItemHeadFromServer(const std::uint8_t* record, std::uint8_t head[kFLItemHeadSize]);

// What shows the objects: told when an object's data is complete and when it goes.
class ObjectViews {
public:
    virtual ~ObjectViews() = default;
    virtual void Completed(CServerObject&) {}
    virtual void Gone(CServerObject&) {}
    // The object's progress line changed (CFormDoc::ProgressMark).
    virtual void Progress(CServerObject&) {}
    // Brings the object's window to the front: false when no window shows it.
    virtual bool Show(CServerObject&) { return false; }
    // What the complete object holds changed (a file attached): a window showing it shows it again.
    virtual void Changed(CServerObject&) {}
};
// Installs the views (null: none); the previous ones.
ObjectViews* SetObjectViews(ObjectViews* views);
ObjectViews* CurrentObjectViews();

class CFileList : public CServerObject, public FLOwner {
public:
    explicit CFileList(ObjClass cls = ObjClass::kFileList) : CServerObject(cls), store_(*this, 0) {
        store_.SetSortKey(kSortNone);
    }
    ~CFileList() override;

    // Item records (data replies of type 1) go into the store; the end of data marks the list
    // complete; an item removed (reply 11 with result 0) leaves it, while a refused deletion
    // keeps the item and the user is told why.
    void Reply(int code, const std::uint8_t* body, int length) override;
    void Notify(int code, const std::uint8_t* body, int length) override;

    // Takes the open reply as every object does, and the view (word 18) and the sort order (20)
    // the container is shown with: the sort order goes to the store.
    Result Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord, int length) override;
    // The view the container was last shown with (1 icons, 2 list), 0 when never chosen.
    int ShownView() const { return shownView_; }
    // The user chose how the list shows its container: the server keeps the view and the sort
    // key (kSortReverse included) for the container's next open (update 17, the attributes
    // alone, 16 bytes: the view at 6 and the sort at 7, each with the flag 0x08 that says it
    // was chosen, 0x10 on the sort for reversed, 0x80 on the view for "attributes alone").
    // Nothing goes when they did not change, or offline; a refusal (1030 for a container the
    // user may not change) is only logged: the window shows what the user chose all the same.
    // 0, or the send's code.
    Result ShowWith(int view, std::int32_t sortKey);

    FLItemStore& Items() { return store_; }
    const FLItemStore& Items() const { return store_; }
    // True once the server has sent the end of the list.
    bool ListComplete() const { return complete_; }
    // Times the list asked to be fetched again.
    int RefreshesAsked() const { return refreshes_; }
    // True while the server was asked to list the container again and has not ended that list.
    bool Relisting() const { return relisting_; }

    bool RequestPending() override { return RequestOutstanding(); }
    // Alert 4068: the container still waits for the server's answer.
    void WalkRefused() override;
    // An item that asks to be opened when it arrives is opened (request 7).
    void OpenOnArrival(const FLItem& item) override;
    // An item came out of order: the server is asked to list the container again from its first
    // item (request 66, direction 1, which keeps the ObjID), once until that list has ended.
    void AskRefresh() override;
    // Asks "Do you really want to ^1 ^2 items?" (string list 1200): true on OK.
    bool Confirm(const char* verb, int count) override;
    void CountsAdded(int first, int second) override;

    // Delete (command 144) on the selected items: asks alert 151 first, then sends one delete
    // request for each selected item that has none on its way, so a second Delete before the
    // answers asks nothing more of the server. The items sent, -1 when the user declined, or
    // 0 with an alert (offline: 1010).
    int DeleteSelected();
    // Sends the delete request of one item (no question); 0, or the send's code.
    Result DeleteKey(std::uint16_t key);
    // The item with that server index was read: an item shown unread asks the server to mark it
    // read for this user (update 15); once the server took it the list shows it read. 0 (also
    // for an item not unread or unknown), or the send's code.
    Result MarkRead(std::uint16_t key);
    // The server marked the item read: it is shown read.
    void ItemRead(std::uint16_t key);
    // A new-mail notice names an item by its record alone (the server's 89 bytes, no index): the
    // listed item of the same kind, date, name and text takes the record's flags and is shown
    // again (unread when the record says so). False when no listed item is the same.
    bool TakeNoticeItem(const std::uint8_t* record);
    // Asks the server to rename the item (update 1: its place kept, the new name); once the server
    // took it the list shows the new name, a refusal (1080 the name is taken, 1030 no right) is
    // told. 0 (also for a name that did not change or an unknown item), 1028 for an empty name,
    // 1010 offline, or the send's code.
    Result RenameItem(std::uint16_t key, const std::string& name);
    // The server renamed the item: it shows the new name (host text, cut to its field).
    void ItemRenamed(std::uint16_t key, const std::string& name);
    // Asks the server to mark the item unread again for this user (update 15, word 6 = 1); once
    // the server took it the list shows it unread. 0 (also for an item shown unread already or
    // unknown), 1010 offline, or the send's code.
    Result MarkItemUnread(std::uint16_t key);
    // The server marked the item unread: it is shown unread (when unread items are marked).
    void ItemUnread(std::uint16_t key);
    // True while a delete request for that item waits for its answer.
    bool DeletePending(std::uint16_t key) const { return deleting_.count(key) != 0; }
    // The answer to the last delete request (0 once an item went).
    Result LastDeleteResult() const { return lastDeleteResult_; }

    // The summary strip's counts (items of the first and second kind) and its text.
    int FirstCount() const { return counts_[0]; }
    int SecondCount() const { return counts_[1]; }
    std::string Summary() const;

private:
    void TakeItem(const std::uint8_t* body, int length);
    void ItemRemoved(const std::uint8_t* body, int length);

    FLItemStore store_;
    bool complete_ = false;
    int refreshes_ = 0;
    bool relisting_ = false;
    int counts_[2] = {0, 0};
    std::set<std::uint16_t> deleting_;
    Result lastDeleteResult_ = 0;
    int shownView_ = 0;
    std::int32_t shownSort_ = -1;  // -1: none chosen yet
};

// The client object made for a class: a file list for containers, a message for messages and
// form documents, the plain live object else.
std::unique_ptr<CServerObject> MakeServerObject(ObjClass cls);

}  // namespace tw::client
