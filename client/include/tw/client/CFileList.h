// An open container on the server (desktop, mailbox, folder, conference): its
// items as the server lists them, kept in the item store the list pane shows.
#pragma once

#include <cstdint>
#include <memory>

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
    // complete; an item removed leaves it.
    void Reply(int code, const std::uint8_t* body, int length) override;
    void Notify(int code, const std::uint8_t* body, int length) override;

    FLItemStore& Items() { return store_; }
    const FLItemStore& Items() const { return store_; }
    // True once the server has sent the end of the list.
    bool ListComplete() const { return complete_; }
    // Times the list asked to be fetched again.
    int RefreshesAsked() const { return refreshes_; }

    bool RequestPending() override { return RequestOutstanding(); }
    void AskRefresh() override { ++refreshes_; }

private:
    void TakeItem(const std::uint8_t* body, int length);

    FLItemStore store_;
    bool complete_ = false;
    int refreshes_ = 0;
};

// The client object made for a class: a file list for containers, a message for messages and
// form documents, the plain live object else.
std::unique_ptr<CServerObject> MakeServerObject(ObjClass cls);

}  // namespace tw::client
