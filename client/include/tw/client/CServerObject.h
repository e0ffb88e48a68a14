// A live server object of the client: an object the server opened for this
// session, named by its 16-bit ObjID. The windows of each kind build on it;
// here it keeps what every kind shares and records what reaches it.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"

namespace tw::client {

// The client class made for an object type (the factory's table).
enum class ObjClass : std::uint8_t {
    kNone,
    kFileList,
    kMessage,
    kAcl,
    kHistory,
    kChat,
    kCXChat,
    kInviteChat,
    kSysInfo,
    kFormDoc,
    kTempObj,   // an unsolicited download
    kUserList,
};

inline constexpr int kItemInfoSize = 70;
inline constexpr int kOpenRecordSize = 110;
// The open reply: result, object type (byte 2), ObjID (4), index (6), header, flags (30).
inline constexpr int kOpenReplySize = 36;
inline constexpr std::uint8_t kObjTypeDesktop = 0;
inline constexpr std::uint8_t kObjTypeMailbox = 24;
inline constexpr std::uint8_t kObjTypeFormDoc = 17;
// Moves an open object to the server's send queue (ObjID, 1), so that its contents come again.
inline constexpr int kMsgListAgain = 66;
// A data reply (8) of data type 1 is an item record: ObjID, 1, index, 0, then the item's
// wire form (kind at 8, name at 23).
inline constexpr int kItemRecordType = 1;
inline constexpr int kItemHeadSize = 8;
inline constexpr int kItemNameOffset = 23;

class CServerObject {
public:
    explicit CServerObject(ObjClass cls) : cls_(cls) {}
    virtual ~CServerObject() = default;
    CServerObject(const CServerObject&) = delete;
    CServerObject& operator=(const CServerObject&) = delete;

    // Takes the open record (the item information, kOpenRecordSize bytes at most) and the
    // object record (the open reply or the create notice, length bytes); 0, or 1017 when
    // the object record is too short to name the object.
    virtual Result Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord,
                         int length);
    // A reply or a data block for this object.
    virtual void Reply(int code, const std::uint8_t* body, int length);
    // A notice about this object (item added, removed, changed).
    virtual void Notify(int code, const std::uint8_t* body, int length);
    // The connection is going: requests in flight will not be answered.
    virtual void ConnectionGoing();

    ObjClass Class() const { return cls_; }
    std::int16_t Id() const { return id_; }
    void SetId(std::int16_t id) { id_ = id; }
    std::uint8_t ObjType() const { return objType_; }
    const std::uint8_t* ItemInfo() const { return itemInfo_; }
    std::uint32_t StateFlags() const { return stateFlags_; }
    void SetStateFlags(std::uint32_t f) { stateFlags_ = f; }
    const std::uint8_t* Options() const { return options_; }
    bool RequestOutstanding() const { return outstanding_; }
    void SetRequestOutstanding(bool on) { outstanding_ = on; }
    std::uintptr_t OwnerWindow() const { return owner_; }
    void SetOwnerWindow(std::uintptr_t w) { owner_ = w; }
    bool Going() const { return going_; }
    // The container (ObjID) and its item index this object was opened from; 0 and -1 when the
    // server opened it on its own.
    std::int16_t ParentId() const { return parentId_; }
    std::int16_t ItemIndex() const { return itemIndex_; }
    void SetOpenedFrom(std::int16_t parent, std::int16_t index) { parentId_ = parent, itemIndex_ = index; }

    // The last item record received for item index: copies its kItemInfoSize bytes (from the
    // wire kind on) into info and returns true; false (info untouched) when none came.
    bool ItemRecord(std::int16_t index, std::uint8_t* info) const;
    // The index of the last item of wire kind received whose name is name (null: any name);
    // -1 when none.
    int FindItem(std::uint8_t kind, const char* name) const;
    // The number of item records received, and whether the end of data (24) came.
    int ItemCount() const;
    bool DataEnded() const;

    // What reached the object, in order: (code, body bytes).
    struct Event {
        int code;
        std::vector<std::uint8_t> body;
    };
    const std::vector<Event>& Events() const { return events_; }

protected:
    ObjClass cls_;
    std::int16_t id_ = 0;
    std::uint8_t objType_ = 0;
    std::uint8_t itemInfo_[kItemInfoSize] = {};
    std::uint32_t stateFlags_ = 0;
    std::uint8_t options_[4] = {};
    bool outstanding_ = false;
    bool going_ = false;
    std::int16_t parentId_ = 0, itemIndex_ = -1;
    std::uintptr_t owner_ = 0;
    std::vector<Event> events_;
};

// The class the factory makes for an object record: object type at byte 2, the form id
// (16-bit at 10) for types 12 and 17, the chat kind (16-bit at 6) for type 14. kNone for
// an unknown type or a record shorter than 12 bytes.
ObjClass ClassForObject(const std::uint8_t* objRecord, int length);

}  // namespace tw::client
