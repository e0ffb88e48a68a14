/*
 * Converts message records between host form and the two forms used on the wire, laid-out for
 * replies and packed for requests. On the way out, LayOutMessage and PackMessage take the length
 * and kind from the host-order record, swap that record in place, then copy it to the caller's
 * buffer. On the way in, ConvertLaidOutIn and UnpackMessage swap the received buffer itself. The
 * P-string, word and long helpers each return the position after what they handled, so calls can
 * be chained.
 */
#include "tw/comm/MessagePack.h"

#include <cstring>

#include "Bytes.h"
#include "tw/comm/Charset.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/MessageSwap.h"

namespace tw::comm {

using namespace detail;

namespace {

// Laid-out and packed data lengths by message type, two bytes a type.
struct Lengths {
    std::uint8_t laidOut;
    std::uint8_t packed;
};
constexpr int kTypeCount = 72;
// Indexed by message type, so the fifth pair belongs to type 4. Where the length depends on the
// contents, LaidOutLengthOf and PackedLengthOf work it out instead: a packed type 4 whose byte 46
// is 5 takes 52 bytes, not the 70 given here.
constexpr Lengths kLengths[kTypeCount] = {
    {0, 0},     {0, 0},     {0, 0},     {0, 0},     {36, 70},   {0, 14},    {0, 2},     {6, 36},
    {0, 250},   {244, 2},   {244, 6},   {10, 6},    {4, 4},     {42, 6},    {10, 6},    {14, 6},
    {32, 6},    {2, 2},     {2, 2},     {4, 235},   {233, 2},   {64, 10},   {12, 66},   {0, 2},
    {6, 2},     {6, 2},     {6, 2},     {64, 10},   {0, 2},     {20, 2},    {0, 34},    {0, 2},
    {0, 2},     {26, 2},    {8, 2},     {124, 2},   {124, 2},   {124, 2},   {0, 6},     {101, 101},
    {0, 2},     {48, 22},   {132, 66},  {132, 10},  {0, 2},     {0, 2},     {0, 2},     {0, 2},
    {0, 2},     {0, 2},     {225, 31},  {20, 22},   {48, 2},    {26, 2},    {0, 98},    {6, 2},
    {37, 2},    {6, 2},     {236, 2},   {0, 34},    {0, 36},    {28, 2},    {0, 36},    {0, 44},
    {36, 2},    {36, 4},    {12, 2},    {0, 98},    {117, 50},  {68, 0},    {7, 32},    {0, 0},
};

// The cast keeps a word with its top bit set from coming out negative: 0x8000 reads as 32768.
int U16(const std::uint8_t* p) { return std::uint16_t(GetH16(p)); }

int LaidOutLengthOf(int type, const std::uint8_t* r) {
    switch (type) {
        case 4: return 36;
        case 50: return 225;
        case 9: {
            int kind = U16(r + 2);
            // The wire form has 22 fixed bytes and two P-strings back to back, hence 24 with their
            // length bytes: texts of 3 and 4 characters give 31. In the record the strings sit in
            // fixed places at 22 and 46.
            if (kind == 1) return 24 + r[22] + r[46];
            // The word at 10 counts the bytes from 12 onward, so a count of 8 gives 20.
            if (kind == 6 || kind == 20 || kind == 32) return U16(r + 10) + 12;
            if (kind == 9 || kind == kUpdateHeaderName) return r[6] + 7;
            if (kind == 15 || kind == 16) return 8;
            if (kind == 17) return 16;
            if (kind == 29) return 10;
            if (kind >= 1000) return U16(r + 8) + 10;
            return LaidOutLength(9);
        }
        case 10: {
            int kind = U16(r + 2);
            if (kind == 6 || kind == 32 || kind >= 1000) return U16(r + 10) + 12;
            // The top bit is not part of the count: 0x8005 means 5 bytes, for a length of 13.
            if (kind == 12 || kind == 13) return (U16(r + 6) & 0x7FFF) + 8;
            return LaidOutLength(10);
        }
        case 20: return 32;
        case 30:
        case 59: return r[10] + 11;
        case 58: return r[4] + 5;
        case 63: return r[14] + 15;
        default: return LaidOutLength(type);
    }
}

int PackedLengthOf(int type, const std::uint8_t* r, int sendVersion) {
    switch (type) {
        case 8: return Type8DataLength(r, sendVersion);
        case 4: return r[46] + 47;
        case 19: return r[34] + 35;
        case 30:
        case 59: return r[9] + 10;
        default: return PackedLength(type);
    }
}

}  // namespace

// A type outside the table has length 0.
int LaidOutLength(int type) { return type >= 0 && type < kTypeCount ? kLengths[type].laidOut : 0; }
int PackedLength(int type) { return type >= 0 && type < kTypeCount ? kLengths[type].packed : 0; }

// The record is left in wire order, so the caller must not read it as host data afterwards. Both
// buffers need kMaxMessage bytes, as that much is copied whatever the length. A result above
// kMaxMessage means that out was not written.
int LayOutMessage(int type, std::uint8_t* record, std::uint8_t* out) {
    // The length comes from the host-order record: some counts share bytes
    // with fields the table swaps.
    int length = LaidOutLengthOf(type, record);
    // Read before the swap, which may change the byte order of this word.
    int kind = U16(record + 2);
    SwapReplyBody(record, type, SwapDir::kToWire, length);
    if (length > kMaxMessage) return length;
    std::memcpy(out, record, kMaxMessage);
    if (type == 4) PutH16(out + 30, 13);
    if (type == 50) PutH16(out + 29, 13);
    if (type == 9 && kind == 1) {
        std::uint8_t first[256], second[256];
        // Closes the gap between the fixed places: with a first string of 3 characters, the second
        // moves from 46 to 26. The 256-byte copies hold the longest P-string, 255 characters and
        // its length byte.
        std::memcpy(first, record + 22, std::size_t(record[22]) + 1);
        std::memcpy(second, record + 46, std::size_t(record[46]) + 1);
        PackPString(PackPString(out + 22, first), second);
    }
    SwapLaidOutSpecial(out, type, SwapDir::kToWire);
    return length;
}

// A negative explicitLength asks for the length to be worked out from the record. As in
// LayOutMessage, the record is swapped even when the result is too long to copy.
int PackMessage(int type, std::uint8_t* record, int explicitLength, int sendVersion, std::uint8_t* out) {
    int length = explicitLength >= 0 ? explicitLength : PackedLengthOf(type, record, sendVersion);
    int kind = U16(record + 2);
    SwapRequestBody(record, type, SwapDir::kToWire);
    if (length > kMaxMessage) return length;
    std::memcpy(out, record, kMaxMessage);
    // Peers of every version read the word at 8 as it is sent to the newest.
    if (type == 8) SwapType8Field(out, kind, sendVersion < 2441 ? 2500 : sendVersion);
    return length;
}

void UnpackMessage(int type, std::uint8_t* buffer, int length, int receiveVersion) {
    // This comes before the body swap, while the kind at 2 is still big-endian. PackMessage goes
    // the other way round, body first.
    if (type == 8) SwapType8Field(buffer, GetBE16(buffer + 2), receiveVersion);
    SwapRequestBody(buffer, type, SwapDir::kToHost);
}

void ConvertLaidOutIn(int type, std::uint8_t* buffer, int length) {
    if (type == 51 && length == 22) return;  // the parameters answer, read with the packed table
    SwapLaidOutSpecial(buffer, type, SwapDir::kToHost);
    SwapReplyBody(buffer, type, SwapDir::kToHost, length);
    if (type == 9 && U16(buffer + 2) == 1) {
        std::uint8_t first[256], second[256];
        const std::uint8_t* p = UnpackPString(buffer + 22, first);
        // The second string is taken only if it ends within the message buffer; otherwise both
        // strings stay in their packed places.
        if (p + 1 + *p <= buffer + kMaxMessage) {
            UnpackPString(p, second);
            // Both strings are unpacked before either is written back, because the place at 46 can
            // lie inside the packed second string.
            std::memcpy(buffer + 22, first, std::size_t(first[0]) + 1);
            std::memcpy(buffer + 46, second, std::size_t(second[0]) + 1);
        }
    }
}

// Translates the characters after copying, so s is left unchanged unless it overlaps out. A string
// of 3 characters advances the position by 4.
std::uint8_t* PackPString(std::uint8_t* out, ConstStringPtr s) {
    std::memmove(out, s, std::size_t(s[0]) + 1);
    TranslatePStrOut(out);
    return out + 1 + out[0];
}

const std::uint8_t* UnpackPString(const std::uint8_t* in, StringPtr s) {
    std::memmove(s, in, std::size_t(in[0]) + 1);
    TranslatePStrIn(s);
    // The step uses the length after translation, so it relies on TranslatePStrIn leaving the
    // length byte alone.
    return in + 1 + s[0];
}

// Unlike PackPString, this copies the characters without translating them.
std::uint8_t* CopyPString(std::uint8_t* out, ConstStringPtr s) {
    std::memmove(out, s, std::size_t(s[0]) + 1);
    return out + 1 + out[0];
}

std::uint8_t* PackWord(std::uint8_t* out, std::uint16_t v) {
    // The bytes go out in the order they have in memory, so a caller wanting wire order must swap
    // first. Copying bytewise lets out be unaligned.
    std::memcpy(out, &v, 2);
    return out + 2;
}

const std::uint8_t* UnpackWord(const std::uint8_t* in, std::uint16_t& v) {
    std::memcpy(&v, in, 2);
    return in + 2;
}

std::uint8_t* PackLong(std::uint8_t* out, std::uint32_t v) {
    std::memcpy(out, &v, 4);
    return out + 4;
}

const std::uint8_t* UnpackLong(const std::uint8_t* in, std::uint32_t& v) {
    std::memcpy(&v, in, 4);
    return in + 4;
}

const std::uint8_t* UnpackWordPString(const std::uint8_t* in, std::uint16_t& v, StringPtr s) {
    return UnpackPString(UnpackWord(in, v), s);
}

// Only kind 8 has a size here; any other is logged and gives 0.
int GetFixedSize(int kind) {
    if (kind == 8) return 8;
    CommLog("GetFixedSize error");
    return 0;
}

}  // namespace tw::comm
