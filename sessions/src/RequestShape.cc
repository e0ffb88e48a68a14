#include "tw/sessions/RequestShape.h"

#include <algorithm>
#include <cstring>

#include "tw/comm/CommErrors.h"
#include "tw/comm/RegisterRecord.h"

namespace tw::sessions {

namespace {

constexpr Result kBadArgument = 1017;

int U16(const std::uint8_t* b, int at) {
    std::uint16_t v;
    std::memcpy(&v, b + at, 2);
    return v;
}

// The end of the Pascal string at `at` in a field of at most `max` characters: its length byte
// and the characters the handler takes of what it claims (a longer claim is cut to the field).
int StringEnd(const std::uint8_t* b, int at, int max) { return at + 1 + std::min<int>(b[at], max); }

// A string a request may leave out: nothing past `at` when none arrived.
int OptionalStringEnd(const std::uint8_t* b, int at, int max, int received) {
    return received > at ? StringEnd(b, at, max) : at;
}

// Request 9: ObjID, kind, index, then the kind's data.
int UpdateNeeds(const std::uint8_t* b) {
    const int kind = U16(b, 2);
    switch (kind) {
        case 1:  // location at 8, the name at 22
            return StringEnd(b, 22, 23);
        case 3:  // the option word
            return 8;
        case 6:
        case 20:
        case 32:  // offset at 6, length at 10, the bytes from 12
            return 12 + U16(b, 10);
        case 9:  // a subject or a file's comment at 6
            return StringEnd(b, 6, 81);
        case 8010:  // the header name at 6
            return StringEnd(b, 6, 23);
        case 15:
        case 16:  // the index is all
            return 6;
        case 17:  // the attributes: through the word at 14
            return 16;
        case 29:  // an access record's rights word at 8
            return 12;
        default:
            if (kind >= 1000) return 10 + U16(b, 8);  // a field: its length at 8, the bytes from 10
            return 6;
    }
}

// Request 10: ObjID, data type, index; a file's block has its length at 6 and its bytes from
// 8, every other insert its length (15 bits) at 10 and its bytes from 12.
int InsertNeeds(const std::uint8_t* b) {
    const int kind = U16(b, 2);
    if (kind == 12 || kind == 13) return 8 + (U16(b, 6) & 0x7FFF);
    const int data = 12 + (U16(b, 10) & 0x7FFF);
    if (kind == 29) return std::max(data, StringEnd(b, 12, 23));  // an access entry: the user's id text at 12
    return data;
}

// Request 53: the selector, then its arguments.
int ControlNeeds(const std::uint8_t* b) {
    switch (U16(b, 0)) {
        case 5:  // ForceLogoff: five 32-bit arguments
            return 22;
        case 10:  // a gateway's name
            return StringEnd(b, 2, 31);
        default:
            return 2;
    }
}


}  // namespace

int RequestNeeds(int code, bool loggedIn, const std::uint8_t* b, int received) {
    if (!loggedIn) {
        switch (code) {
            case 4: return 35;  // the login record through its flags; its strings lie in their fields
            case 50: return comm::kRegisterLength;
            case 51: return 20;  // the session parameters through the link value at 14 and 18
            default: return 0;
        }
    }
    switch (code) {
        case 7:
        case 63: return 4;  // ObjID, index (a flags word at 4 may follow)
        case 9: return UpdateNeeds(b);
        case 10: return InsertNeeds(b);
        case 11: return U16(b, 2) == 6 || U16(b, 2) == 32 ? 10 : 6;  // kinds 6 and 32 have their offset at 6
        case 12: return 4;
        case 13: return std::max(32, StringEnd(b, 1, 31));  // type, name (a chat's of 31), container, tag, form
        case 15: return 8;
        case 18: return 2;
        case 19: return 4;
        case 20: return StringEnd(b, 16, 15);  // index, what, position, the name at 16
        case 21:
        case 27: return 64;  // the upload request with its file information
        case 22:
        case 42:
        case 43: return 12;  // the download request with its resume fork and offset
        case 24: return 4;
        case 25:
        case 26: return 6;
        case 29: return OptionalStringEnd(b, 4, 31, received);  // the conference's name
        case 30: return StringEnd(b, 10, 41);
        case 33: return std::max(StringEnd(b, 0, 12), StringEnd(b, 13, 12));
        case 34: return 8;
        case 39: return StringEnd(b, 0, 100);
        case 41: return StringEnd(b, 2, 41);
        case 50: return comm::kRegisterLength;
        case 52: return 46;  // the second object reference at 42
        case 53: return ControlNeeds(b);
        case 55: return 4;
        case 57: return 5;
        case 58: return StringEnd(b, 4, 231);
        case 61: return StringEnd(b, 4, 255);  // the path
        case 64:
        case 65: return 12;  // object type, client tag at 6, user id at 8
        case 66: return 4;
        default: return 0;
    }
}

Result CheckRequestShape(int code, bool loggedIn, const std::uint8_t* body, int received) {
    if (received < 0 || received > comm::kMaxMessage) return kBadArgument;
    return RequestNeeds(code, loggedIn, body, received) > received ? kBadArgument : 0;
}

void MoveLastBlockFlag(int code, std::uint32_t clientVersion, std::uint8_t* body) {
    constexpr std::uint32_t kFifteenBitLength = 2400;
    if (code != 10 || clientVersion >= kFifteenBitLength) return;
    // A file's block has its length at 6, every other insert at 10.
    const int kind = U16(body, 2);
    const int at = kind == 12 || kind == 13 ? 6 : 10;
    const int word = U16(body, at);
    const std::uint16_t moved = std::uint16_t((word & 0xFF) | ((word >> 8) ? 0x8000 : 0));
    std::memcpy(body + at, &moved, 2);
}

int RefusalReplyCode(int code) {
    switch (code) {
        case 0:
        case 5:
        case 39:
        case 49: return -1;
        case 52:
        case 61: return 7;
        default: return code;
    }
}

}  // namespace tw::sessions
