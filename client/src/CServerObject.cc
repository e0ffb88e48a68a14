/*
 * Keeps what arrived for a server object as a log of events, each a code with a copy of its body,
 * and answers questions about the object's items by searching that log. Reply and Notify append to
 * it in the same way, and the lookups read it. ItemRecord and FindItem walk it backwards, so a
 * later record for an index or name wins over an earlier one. ClassForObject works on a bare
 * object record and tells which class to make from it.
 */
#include "Fields.h"
#include "tw/client/CServerObject.h"

#include <algorithm>
#include <cstring>

namespace tw::client {

using namespace detail;

namespace {

// The size test covers the name's length byte, so FindItem can read it without a test of its own.
bool IsItemRecord(const CServerObject::Event& e) {
    return e.code == 8 && e.body.size() >= std::size_t(kItemNameOffset + 1) && Word(e.body.data(), 2) == kItemRecordType;
}

}  // namespace

bool CServerObject::ItemRecord(std::int16_t index, std::uint8_t* info) const {
    for (auto e = events_.rbegin(); e != events_.rend(); ++e) {
        if (!IsItemRecord(*e) || Word(e->body.data(), 4) != index) continue;
        // A short body is copied as far as it goes and the rest of info stays zero.
        std::size_t n = std::min<std::size_t>(e->body.size() - kItemHeadSize, kItemInfoSize);
        std::memset(info, 0, kItemInfoSize);
        std::memcpy(info, e->body.data() + kItemHeadSize, n);
        return true;
    }
    return false;
}

int CServerObject::FindItem(std::uint8_t kind, const char* name) const {
    for (auto e = events_.rbegin(); e != events_.rend(); ++e) {
        if (!IsItemRecord(*e) || e->body[kItemHeadSize] != kind) continue;
        const std::uint8_t* p = e->body.data() + kItemNameOffset;
        std::size_t n = std::min<std::size_t>(p[0], e->body.size() - kItemNameOffset - 1);
        if (name && (std::strlen(name) != n || std::memcmp(name, p + 1, n) != 0)) continue;
        // Going through uint16 keeps a stored index of -1 apart from "not found": it comes back as
        // 65535.
        return std::uint16_t(Word(e->body.data(), 4));
    }
    return -1;
}

int CServerObject::ItemCount() const {
    int n = 0;
    for (const Event& e : events_) n += IsItemRecord(e) ? 1 : 0;
    return n;
}

bool CServerObject::DataEnded() const {
    for (const Event& e : events_)
        if (e.code == 24) return true;
    return false;
}

Result CServerObject::Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord,
                            int length) {
    if (!objRecord || length < 6) return 1017;
    if (openRecord && openLength > 0)
        std::memcpy(itemInfo_, openRecord, std::size_t(openLength < kItemInfoSize ? openLength : kItemInfoSize));
    objType_ = objRecord[2];
    // An id set earlier is kept.
    if (id_ == 0) id_ = Word(objRecord, 4);
    if (length >= 34) std::memcpy(&stateFlags_, objRecord + 30, 4);
    return 0;
}

void CServerObject::Reply(int code, const std::uint8_t* body, int length) {
    events_.push_back({code, std::vector<std::uint8_t>(body, body + length)});
}

void CServerObject::Notify(int code, const std::uint8_t* body, int length) {
    events_.push_back({code, std::vector<std::uint8_t>(body, body + length)});
}

void CServerObject::ConnectionGoing() { going_ = true; }

ObjClass ClassForObject(const std::uint8_t* r, int length) {
    if (!r || length < 12) return ObjClass::kNone;
    int form = std::uint16_t(Word(r, 10));
    switch (r[2]) {
        case 0: case 1: case 2: case 10: case 19: case 24: case 25: case 26: case 27: case 28:
            return ObjClass::kFileList;
        case 3: case 4: case 5: case 22:
            return ObjClass::kMessage;
        case 11:
            return ObjClass::kAcl;
        case 12:
            // With form 9000, type 12 is a message but type 17 a form document; below 128 both are
            // form documents.
            if (form >= 128) return ObjClass::kMessage;
            [[fallthrough]];
        case 17:
            return form >= 128 && form <= 7999 ? ObjClass::kMessage : ObjClass::kFormDoc;
        case 13:
            return ObjClass::kHistory;
        case 14:
            return Word(r, 6) == 0 ? ObjClass::kChat : ObjClass::kCXChat;
        case 15:
            return ObjClass::kInviteChat;
        case 16:
            return ObjClass::kSysInfo;
        default:
            return ObjClass::kNone;
    }
}

}  // namespace tw::client
